/*
 * Defines the plug-in's look-and-feel: fonts from embedded typefaces with fallbacks, a palette,
 * and drawing for buttons, alert windows, popup menus, combo boxes, sliders, window title bars,
 * tooltips, tabs and focus rings. A process-wide instance is built lazily by getInstance with
 * double-checked locking over an atomic pointer. It is deleted by deleteInstance or by a
 * DeletedAtShutdown helper registered when it is first created. The destructor clears the atomic
 * only when it holds the object being destroyed, so separately owned instances, such as the ones
 * sliders own, leave it alone. Alert windows are built as a subclass that works with the keyboard
 * focus indicator.
 */
#include "ui/PluginLookAndFeel.h"

#include "ui/BinResManager.h"
#include "ui/KeyboardFocusIndicator.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>

namespace cmn
{
namespace
{
// Read without the lock on getInstance's fast path, and set or swapped under instanceLock.
std::atomic<PluginLookAndFeel*> instance { nullptr };
juce::CriticalSection instanceLock;
// Lets getInstance detect a request made while the instance is still being constructed.
bool instanceBeingConstructed = false;   // guarded by instanceLock
// Keeps at most one shutdown deleter registered; it is reset when the deleter runs, so a later
// getInstance registers a fresh one.
bool shutdownDeleterRegistered = false;  // guarded by instanceLock

/** Deletes the process-wide instance when JUCE shuts its GUI support down. Only the process-wide
    instance goes this way: look-and-feels derived from PluginLookAndFeel belong to their owners. */
struct InstanceShutdownDeleter : public juce::DeletedAtShutdown
{
    ~InstanceShutdownDeleter() override
    {
        {
            // The flag is reset and the lock released before deleteInstance, which takes the lock
            // itself.
            const juce::ScopedLock sl (instanceLock);
            shutdownDeleterRegistered = false;
        }

        PluginLookAndFeel::deleteInstance();
    }
};

//==============================================================================
class PluginLookAndFeel_DocWindowButton : public juce::Button
{
public:
    PluginLookAndFeel_DocWindowButton (const juce::String& name, juce::Colour c, const juce::Path& normal, const juce::Path& toggled)
        : juce::Button (name), colour (c), normalShape (normal), toggledShape (toggled)
    {
    }

    // Colours come from the PluginLookAndFeel of the enclosing window. Without one, the button
    // gets a grey fill and keeps its own glyph colour, and only the button named "close" uses the
    // close highlight.
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override
    {
        auto glyph = colour;
        PluginLookAndFeel* plugin = nullptr;

        if (auto* window = findParentComponentOfClass<juce::ResizableWindow>())
            plugin = dynamic_cast<PluginLookAndFeel*> (&window->getLookAndFeel());

        if (plugin != nullptr)
        {
            if (highlighted)
            {
                g.fillAll (getName() == "close" ? plugin->closeHighlightColour : plugin->baseHighlightColour);
                glyph = plugin->textColour;
            }
            else
            {
                g.fillAll (plugin->baseColour);
                glyph = plugin->secondaryTextColour;
            }
        }
        else
        {
            g.fillAll (juce::Colours::grey);
        }

        // A disabled or pressed glyph is drawn at alpha 0x99, about 60 %.
        if (! isEnabled() || down)
            glyph = glyph.withAlpha ((juce::uint8) 0x99);

        g.setColour (glyph);

        const auto& shape = getToggleState() ? toggledShape : normalShape;
        // The glyph sits in a square the size of the button's height, centred and inset 30 % per
        // side. For example, height 20 gives a 20×20 square reduced by 6 on each side to 8×8.
        const auto area = juce::Justification (juce::Justification::centred)
                              .appliedToRectangle (juce::Rectangle<int> (getHeight(), getHeight()), getLocalBounds())
                              .toFloat()
                              .reduced ((float) getHeight() * 0.3f);

        g.fillPath (shape, shape.getTransformToScaleToFit (area, true));
    }

private:
    juce::Colour colour;
    juce::Path normalShape, toggledShape;
};

// Both branches give 16 px fonts; styleFlags applies only when there is no typeface.
juce::Font fontOrFallback (const juce::Typeface::Ptr& typeface, int styleFlags)
{
    if (typeface != nullptr)
        return juce::Font (typeface).withHeight (16.0f);

    return juce::Font (16.0f, styleFlags);
}
} // namespace

//==============================================================================
PluginLookAndFeel::PluginLookAndFeel()
{
    // The typefaces are made once per process and shared by every instance.
    auto regular = BinResManager::getSharedTypeface (ResId::robotoRegular);

    if (regular != nullptr)
    {
        // The embedded regular face also becomes the default sans-serif, so JUCE text drawn
        // without an explicit font uses it.
        setDefaultSansSerifTypeface (regular);
        regularFont = fontOrFallback (regular, juce::Font::plain);

        auto bold = BinResManager::getSharedTypeface (ResId::robotoBold);
        // A missing bold face falls back to a synthesised bold of the regular font.
        boldFont = bold != nullptr ? fontOrFallback (bold, juce::Font::bold) : regularFont.boldened();
    }
    else
    {
        regularFont = juce::Font (16.0f, juce::Font::plain);
        boldFont = regularFont.boldened();
    }

    // Derived from member colours that are already initialised, so these lines must stay after
    // those members.
    extraColour3 = extraColour2.darker (0.4f);
    extraColour4 = textColour.withAlpha (0.75f);

    setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff17212b));
    setColour (juce::ComboBox::backgroundColourId, windowBackgroundColour);
    setColour (juce::ComboBox::textColourId, textColour);
}

PluginLookAndFeel::~PluginLookAndFeel()
{
    auto* self = this;
    // Only the registered instance clears the atomic; an owned instance that is destroyed leaves
    // it untouched.
    instance.compare_exchange_strong (self, nullptr);
}

PluginLookAndFeel* PluginLookAndFeel::getInstance()
{
    // Fast path without the lock once the instance exists.
    if (auto* existing = instance.load (std::memory_order_acquire))
        return existing;

    const juce::ScopedLock sl (instanceLock);

    // Checked again under the lock because another thread may have created the instance between
    // the two loads.
    if (auto* existing = instance.load (std::memory_order_acquire))
        return existing;

    // Callers must therefore cope with nullptr while the instance is under construction.
    if (instanceBeingConstructed)
        return nullptr;   // asked for from within its own construction

    instanceBeingConstructed = true;
    auto* created = new PluginLookAndFeel();
    // Published only after the constructor returns, so readers on the fast path never see a
    // half-built object.
    instance.store (created, std::memory_order_release);
    instanceBeingConstructed = false;

    if (! shutdownDeleterRegistered)
    {
        shutdownDeleterRegistered = true;
        // The helper derives from DeletedAtShutdown, so JUCE deletes it when GUI support shuts
        // down, and it deletes the instance in turn.
        new InstanceShutdownDeleter();
    }

    return created;
}

void PluginLookAndFeel::deleteInstance()
{
    PluginLookAndFeel* old = nullptr;

    {
        const juce::ScopedLock sl (instanceLock);
        // The pointer is swapped out under the lock and the object deleted outside it. The
        // destructor's compare-exchange then finds a different value and does nothing.
        old = instance.exchange (nullptr, std::memory_order_acq_rel);
    }

    delete old;
}

//==============================================================================
int PluginLookAndFeel::getButtonHeight()
{
    // Adds 0.5 before rounding, then scales by 1.8; for example, a 14.7 px font gives 15 and then
    // 27.
    return juce::roundToInt ((float) juce::roundToInt (regularFont.getHeight() + 0.5f) * 1.8f);
}

const juce::Colour& PluginLookAndFeel::getExtraColour1() { return extraColour1; }
const juce::Colour& PluginLookAndFeel::getExtraColour2() { return extraColour2; }
const juce::Colour& PluginLookAndFeel::getExtraColour3() { return extraColour3; }
const juce::Colour& PluginLookAndFeel::getExtraColour4() { return extraColour4; }

//==============================================================================
void PluginLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    constexpr float cornerSize = 3.0f;
    const auto bounds = button.getLocalBounds().toFloat().reduced (0.5f, 0.5f);

    // Pressed uses extra colour 3, hovered uses 2, and the rest use 1. Saturation is raised when
    // focused and alpha is halved when disabled, and then hover or press shifts the fill slightly
    // towards contrast.
    auto fill = shouldDrawButtonAsDown ? getExtraColour3()
                                       : (shouldDrawButtonAsHighlighted ? getExtraColour2() : getExtraColour1());

    fill = fill.withMultipliedSaturation (button.hasKeyboardFocus (true) ? 1.3f : 0.9f)
               .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f);

    if (shouldDrawButtonAsDown || shouldDrawButtonAsHighlighted)
        fill = fill.contrasting (shouldDrawButtonAsDown ? 0.2f : 0.05f);

    const auto outline = outlineColour.withAlpha ((juce::uint8) 0x80);
    const bool flatOnLeft = button.isConnectedOnLeft(), flatOnRight = button.isConnectedOnRight();
    const bool flatOnTop = button.isConnectedOnTop(), flatOnBottom = button.isConnectedOnBottom();

    // Corners on a connected side are squared so grouped buttons join flush. For example,
    // connected on the left only keeps the top-right and bottom-right corners rounded. The
    // connected path is outlined 1 px thick, and the plain rectangle 2 px.
    if (flatOnLeft || flatOnRight || flatOnTop || flatOnBottom)
    {
        juce::Path path;
        path.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(),
                                  cornerSize, cornerSize,
                                  ! (flatOnLeft || flatOnTop), ! (flatOnRight || flatOnTop),
                                  ! (flatOnLeft || flatOnBottom), ! (flatOnRight || flatOnBottom));
        g.setColour (fill);
        g.fillPath (path);
        g.setColour (outline);
        g.strokePath (path, juce::PathStrokeType (1.0f));
    }
    else
    {
        g.setColour (fill);
        g.fillRoundedRectangle (bounds, cornerSize);
        g.setColour (outline);
        g.drawRoundedRectangle (bounds, cornerSize, 2.0f);
    }
}

juce::Font PluginLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Text height is at most 60 % of the button's height, and never above regularFont's height.
    return regularFont.withHeight (juce::jmin ((float) buttonHeight * 0.6f, regularFont.getHeight()));
}

int PluginLookAndFeel::getTextButtonWidthToFitText (juce::TextButton& button, int buttonHeight)
{
    // The button's height is added to the text width as padding.
    return buttonHeight + (int) std::ceil (getTextButtonFont (button, buttonHeight).getStringWidthFloat (button.getButtonText()));
}

void PluginLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);
    g.setColour (getExtraColour4().withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));

    // Vertical inset is 30 % of the height, at most 4 px. Side insets come from the corner size,
    // halved again on a connected side, and are capped at 60 % of the font height.
    const int yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
    const int cornerSize = juce::jmin (button.getHeight(), button.getWidth()) / 2;
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    const int leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const int textWidth = button.getWidth() - leftIndent - rightIndent;

    // Nothing is drawn when the insets leave no width.
    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(), leftIndent, yIndent, textWidth, button.getHeight() - yIndent * 2,
                          juce::Justification::centred, 2);
}

void PluginLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                          bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const float tickSize = regularFont.getHeight() * 1.1f;

    // The tick box is 1.1× the font height, 4 px from the left and vertically centred.
    drawTickBox (g, button, 4.0f, ((float) button.getHeight() - tickSize) * 0.5f, tickSize, tickSize,
                 button.getToggleState(), button.isEnabled(), shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    g.setColour (getExtraColour4());
    g.setFont (regularFont);

    if (! button.isEnabled())
        g.setOpacity (0.5f);

    // Text starts 10 px past the tick box and keeps 2 px clear on the right.
    const int textX = juce::roundToInt (tickSize) + 10;
    g.drawFittedText (button.getButtonText(),
                      juce::Rectangle<int> (textX, 0, juce::jmax (0, button.getWidth() - textX - 2), button.getHeight()),
                      juce::Justification::centredLeft, 10);
    // Restores full opacity after the dimming for a disabled button.
    g.setOpacity (1.0f);
}

void PluginLookAndFeel::drawDrawableButton (juce::Graphics& g, juce::DrawableButton& button,
                                            bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const bool toggled = button.getToggleState();
    juce::Colour background;

    // JUCE reports a pressed button as highlighted too, so the press is tested first: pressed
    // shows the pressed fill, hovered the hover fill, toggled on the pressed fill again.
    if (shouldDrawButtonAsDown)
        background = getExtraColour3();
    else if (shouldDrawButtonAsHighlighted)
        background = getExtraColour2();
    else if (toggled)
        background = getExtraColour3();
    else if (button.isOpaque())
        background = getExtraColour1();

    // A default Colour is transparent black and means nothing was chosen: a button that is not
    // pressed, hovered, toggled or opaque gets no background.
    if (background != juce::Colour())
    {
        const auto bounds = button.getLocalBounds().toFloat();
        juce::Path shape;
        shape.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(),
                                   bounds.getWidth() / 8.0f, bounds.getHeight() / 8.0f, true, true, true, true);
        g.setColour (background);
        g.fillPath (shape);
    }

    // Only the ImageAboveTextLabel style draws a label: along the bottom, at most 16 px high or a
    // quarter of the height.
    const int textH = button.getStyle() == juce::DrawableButton::ImageAboveTextLabel
                          ? juce::jmin (16, button.proportionOfHeight (0.25f)) : 0;

    if (textH > 0)
    {
        g.setFont ((float) textH);
        g.setColour (button.findColour (toggled ? juce::DrawableButton::textColourOnId : juce::DrawableButton::textColourId)
                         .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.4f));
        g.drawFittedText (button.getButtonText(), 2, button.getHeight() - textH - 1, button.getWidth() - 4, textH,
                          juce::Justification::centred, 1);
    }
}

//==============================================================================
namespace
{
/** An alert window whose keyboard focus shows: the ring goes on the control that takes the focus
    when it opens, and Tab in it brings the ring back after a mouse press. */
class RingedAlertWindow : public juce::AlertWindow
{
public:
    RingedAlertWindow (const juce::String& title, const juce::String& message, juce::MessageBoxIconType iconType,
                       juce::Component* associatedComponent)
        : juce::AlertWindow (title, message, iconType, associatedComponent)
    {
        // The focus indicator is a SharedResourcePointer, so every window holding one shares a
        // single KeyboardFocusIndicator.
        focusIndicator->attachTo (*this);
    }

    ~RingedAlertWindow() override { focusIndicator->detachFrom (*this); }

    void focusOfChildComponentChanged (FocusChangeType cause) override
    {
        juce::AlertWindow::focusOfChildComponentChanged (cause);
        // The ring is shown once per window, on the first time the focus enters it.
        if (! ringed && hasKeyboardFocus (true))
        {
            ringed = true;
            KeyboardFocusIndicator::ringFocusedControl();
        }
    }

    // Returns the first child TextButton with that text, so two buttons with the same label
    // resolve to the first.
    juce::TextButton* findButton (const juce::String& text)
    {
        for (auto* child : getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == text)
                return button;
        return nullptr;
    }

private:
    juce::SharedResourcePointer<KeyboardFocusIndicator> focusIndicator;
    bool ringed = false;
};
} // namespace

juce::AlertWindow* PluginLookAndFeel::createAlertWindow (const juce::String& title, const juce::String& message,
                                                         const juce::String& button1, const juce::String& button2,
                                                         const juce::String& button3, juce::MessageBoxIconType iconType,
                                                         int numButtons, juce::Component* associatedComponent)
{
    auto* window = new RingedAlertWindow (title, message, iconType, associatedComponent);
    // With one button, both Escape and Return answer it with result 0.
    if (numButtons == 1)
    {
        // The keys JUCE gives a single button; the window rings it, so the space bar presses it too.
        window->addButton (button1, 0, juce::KeyPress (juce::KeyPress::escapeKey), juce::KeyPress (juce::KeyPress::returnKey));
        return window;
    }
    // Any count other than one or two adds three buttons returning 1, 2 and 0, and Escape answers
    // the third.
    if (numButtons != 2)
    {
        window->addButton (button1, 1);
        window->addButton (button2, 2);
        window->addButton (button3, 0, juce::KeyPress (juce::KeyPress::escapeKey));
        return window;
    }

    // With two buttons, the first returns 1 and the second returns 0 and answers Escape.
    window->addButton (button1, 1);
    window->addButton (button2, 0, juce::KeyPress (juce::KeyPress::escapeKey));

    auto* ok = window->findButton (button1);
    auto* cancel = window->findButton (button2);
    // ok == cancel happens when both labels match, since findButton then returns the same button
    // twice.
    if (ok != nullptr && cancel != nullptr && ok != cancel)
    {
        ok->setExplicitFocusOrder (2);   // the focus starts on Cancel
        KeyboardFocusIndicator::answerReturnOnlyWhenRinged (*ok);
        KeyboardFocusIndicator::answerReturnOnlyWhenRinged (*cancel);
    }
    return window;
}

void PluginLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert,
                                      const juce::Rectangle<int>&, juce::TextLayout& textLayout)
{
    constexpr float cornerSize = 6.0f;

    g.setColour (outlineColour);
    // The outline is drawn on the full bounds first. The fill is then clipped to a 1 px inset so
    // it does not cover the outline.
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat(), cornerSize, 2.0f);

    const auto bounds = alert.getLocalBounds().reduced (1);
    g.reduceClipRegion (bounds);
    g.setColour (windowBackgroundColour);
    g.fillRoundedRectangle (bounds.toFloat(), cornerSize);

    drawAlertIcon (g, alert, (int) alert.getAlertType());
    const bool hasIcon = alert.getAlertType() != juce::MessageBoxIconType::NoIcon;

    g.setColour (textColour);
    // Text starts 30 px down and shifts right by alertIconSpace when an icon is drawn.
    textLayout.draw (g, juce::Rectangle<int> (bounds.getX() + (hasIcon ? alertIconSpace : 0), 30, bounds.getWidth(),
                                              bounds.getHeight() - getAlertWindowButtonHeight() - 20).toFloat());
}

void PluginLookAndFeel::drawAlertIcon (juce::Graphics& g, const juce::Component& box, int iconType)
{
    if (iconType == (int) juce::MessageBoxIconType::NoIcon)
        return;

    // The room above the buttons: a short box (one line, one button) has little of it, and an
    // icon sized from the box's height alone would run into the buttons or out of the box.
    int bottom = box.getHeight();
    for (auto* child : box.getChildren())
        if (dynamic_cast<const juce::Button*> (child) != nullptr && child->isVisible())
            bottom = juce::jmin (bottom, child->getY());

    constexpr int edge = 20;
    // For example, buttons at y 90 leave 90 - 10 - 20 = 60 px, so the icon size is the smaller of
    // alertIconSize and 60.
    const int size = juce::jmin (alertIconSize, bottom - 10 - edge);
    // Icons that would be under 8 px are not drawn at all.
    if (size < 8)
        return;

    const juce::Rectangle<float> area ((float) edge, (float) edge, (float) size, (float) size);
    juce::Path icon;
    juce::String glyph;
    juce::Colour colour;

    if (iconType == (int) juce::MessageBoxIconType::WarningIcon)
    {
        glyph = "!";
        icon.addTriangle (area.getCentreX(), area.getY(), area.getRight(), area.getBottom(), area.getX(), area.getBottom());
        icon = icon.createPathWithRoundedCorners (5.0f);
        // A warning is a rounded triangle; every other type is a circle, with "i" for info and "?"
        // otherwise.
        colour = juce::Colour (0x66ff2a00);
    }
    else
    {
        glyph = iconType == (int) juce::MessageBoxIconType::InfoIcon ? "i" : "?";
        icon.addEllipse (area);
        colour = juce::Colour (0x6600b0b9);
    }

    // The glyph is cut out of the shape.
    juce::GlyphArrangement ga;
    ga.addFittedText (boldFont.withHeight (area.getHeight() * 0.9f), glyph, area.getX(), area.getY(),
                      area.getWidth(), area.getHeight(), juce::Justification::centred, 1);
    ga.createPath (icon);
    // With even-odd winding, the glyph outline added inside the shape becomes a hole.
    icon.setUsingNonZeroWinding (false);

    g.setColour (colour);
    g.fillPath (icon);
}

int PluginLookAndFeel::getAlertWindowButtonHeight() { return getButtonHeight(); }
juce::Font PluginLookAndFeel::getAlertWindowMessageFont() { return regularFont; }
juce::Font PluginLookAndFeel::getAlertWindowFont() { return boldFont; }

//==============================================================================
void PluginLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (menuBackgroundColour);
    g.setColour (textColour.withAlpha ((juce::uint8) 0x40));
    // The 1 px border uses the text colour at alpha 0x40.
    g.drawRect (0, 0, width, height, 1);
}

void PluginLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                           bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                                           bool hasSubMenu, const juce::String& text, const juce::String& shortcutKeyText,
                                           const juce::Drawable* icon, const juce::Colour* textColourToUse)
{
    if (isSeparator)
    {
        // A separator is a 1 px line at the vertical middle, inset 5 px on each side.
        auto r = area.reduced (5, 0);
        r.removeFromTop (juce::roundToInt (((float) r.getHeight() * 0.5f) - 0.5f));
        g.setColour (textColour.withAlpha (0.3f));
        g.fillRect (r.removeFromTop (1));
        return;
    }

    const auto itemTextColour = textColourToUse != nullptr ? *textColourToUse : textColour;
    auto r = area.reduced (1);

    // The highlight fill applies only to active items; inactive ones are drawn at half alpha.
    if (isHighlighted && isActive)
    {
        g.setColour (menuHighlightColour.brighter (0.05f));
        g.fillRect (r);
        g.setColour (textColour);
    }
    else
    {
        g.setColour (itemTextColour.withMultipliedAlpha (isActive ? 1.0f : 0.5f));
    }

    // The horizontal inset is 5 px, or 1/20 of the width on narrow menus.
    r.reduce (juce::jmin (5, area.getWidth() / 20), 0);

    auto font = getPopupMenuFont();
    // The font is capped at the row height over 1.3; for example, a 28 px item reduced to 26 px
    // allows 20 px.
    const auto maxFontHeight = (float) r.getHeight() / 1.3f;

    if (font.getHeight() > maxFontHeight)
        font.setHeight (maxFontHeight);

    g.setFont (font);

    // A square-ish column of that width is kept for the icon or tick, even when neither is drawn.
    const auto iconArea = r.removeFromLeft (juce::roundToInt (maxFontHeight)).toFloat();

    if (icon != nullptr)
    {
        icon->drawWithin (g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
        // An icon gets an extra gap after it; a tick does not.
        r.removeFromLeft (juce::roundToInt (maxFontHeight * 0.5f));
    }
    else if (isTicked)
    {
        juce::Path dot;
        dot.addEllipse (0.0f, 0.0f, 1.0f, 1.0f);
        g.fillPath (dot, dot.getTransformToScaleToFit (iconArea.reduced (iconArea.getWidth() / 3.5f, 0.0f), true));
    }

    if (hasSubMenu)
    {
        // The arrow is 0.6 of the font ascent, taken from the right end of the text area.
        const auto arrowH = 0.6f * getPopupMenuFont().getAscent();
        const auto x = (float) r.removeFromRight ((int) arrowH).getX();
        const auto halfH = (float) r.getCentreY();

        juce::Path path;
        path.startNewSubPath (x, halfH - arrowH * 0.5f);
        path.lineTo (x + arrowH * 0.6f, halfH);
        path.lineTo (x, halfH + arrowH * 0.5f);
        g.strokePath (path, juce::PathStrokeType (2.0f));
    }

    r.removeFromRight (3);
    g.drawFittedText (text, r, juce::Justification::centredLeft, 1);

    // The shortcut is drawn right-aligned over the same area at 75 % height, so long text and a
    // shortcut can overlap.
    if (shortcutKeyText.isNotEmpty())
    {
        auto f2 = font;
        f2.setHeight (f2.getHeight() * 0.75f);
        f2.setHorizontalScale (0.95f);
        g.setFont (f2);
        g.drawText (shortcutKeyText, r, juce::Justification::centredRight, true);
    }
}

void PluginLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                    const juce::String& sectionName)
{
    // The header is bold, indented 12 px, and sits in the top 80 % of its area, aligned to the
    // bottom.
    g.setFont (getPopupMenuFont().boldened());
    g.setColour (textColour);
    g.drawFittedText (sectionName, area.getX() + 12, area.getY(), area.getWidth() - 16,
                      (int) ((float) area.getHeight() * 0.8f), juce::Justification::bottomLeft, 1);
}

void PluginLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                                   int& idealWidth, int& idealHeight)
{
    // A separator is 50 px wide and a tenth of the standard height, or 10 px when no standard
    // height is given.
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight / 10 : 10;
        return;
    }

    auto font = getPopupMenuFont();

    if (standardMenuItemHeight > 0 && font.getHeight() > (float) standardMenuItemHeight / 1.5f)
        font.setHeight ((float) standardMenuItemHeight / 1.5f);

    // The height is the standard height if one is given, else 1.5× the font; the width is the text
    // plus twice the height. For example, a 16 px font with no standard height gives 24 high, and
    // 100 px of text gives 148 wide.
    idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight : juce::roundToInt (font.getHeight() * 1.5f);
    idealWidth = (int) std::ceil (font.getStringWidthFloat (text)) + idealHeight * 2;
}

//==============================================================================
juce::Font PluginLookAndFeel::getComboBoxFont (juce::ComboBox&) { return regularFont; }

void PluginLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // 30 px on the right are left for the combo box's arrow.
    label.setBounds (1, 1, box.getWidth() - 30, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

juce::PopupMenu::Options PluginLookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    auto options = juce::LookAndFeel_V2::getOptionsForComboBoxPopupMenu (box, label);

    // Inside a plug-in, open the list inside the editor rather than as a desktop window.
    if (auto* editor = box.findParentComponentOfClass<juce::AudioProcessorEditor>())
        options = options.withParentComponent (editor);

    return options;
}

//==============================================================================
juce::Font PluginLookAndFeel::getLabelFont (juce::Label&) { return regularFont; }
juce::Font PluginLookAndFeel::getSliderPopupFont (juce::Slider&) { return regularFont; }

juce::Slider::SliderLayout PluginLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    return juce::LookAndFeel_V2::getSliderLayout (slider);
}

int PluginLookAndFeel::getSliderThumbRadius (juce::Slider& slider)
{
    // A slider that supplies a thumb image gets a radius from the image's aspect ratio, scaled to
    // the slider's cross size. For example, a 30×40 thumb on a 20 px high horizontal slider gives
    // 30 × 20 / 40 × 0.5 = 7.5, rounded to 8.
    if (auto* source = dynamic_cast<SliderThumbImageSource*> (&slider))
    {
        const auto& thumb = source->getThumbImage();

        if (thumb.isValid())
        {
            if (slider.isHorizontal())
                return juce::roundToInt ((double) thumb.getWidth() * slider.getHeight() / thumb.getHeight() * 0.5);

            return juce::roundToInt ((double) thumb.getHeight() * slider.getWidth() / thumb.getWidth() * 0.5);
        }
    }

    return juce::LookAndFeel_V4::getSliderThumbRadius (slider);
}

//==============================================================================
void PluginLookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                                    int titleSpaceX, int titleSpaceW, const juce::Image* icon,
                                                    bool drawTitleTextOnLeft)
{
    // A zero-area title bar draws nothing.
    if (w * h == 0)
        return;

    const bool isActive = window.isActiveWindow();
    g.setColour (isActive ? baseColour : baseColour.darker (0.2f));
    g.fillAll();

    const juce::Font font ((float) h * 0.65f, juce::Font::plain);
    g.setFont (font);

    int textW = (int) std::ceil (font.getStringWidthFloat (window.getName()));
    int iconW = 0, iconH = 0;

    if (icon != nullptr)
    {
        iconH = (int) font.getHeight();
        // The icon keeps its aspect ratio at the font's height, plus a 4 px gap.
        iconW = icon->getWidth() * iconH / icon->getHeight() + 4;
    }

    // Text and icon are clamped to the title space, centred unless drawn on the left, then pulled
    // back if they overflow. For example, w 400, title space from 40 with width 200, and textW 100
    // give 150, which is moved back to 140.
    textW = juce::jmin (titleSpaceW, textW + iconW);
    int textX = drawTitleTextOnLeft ? titleSpaceX : juce::jmax (titleSpaceX, (w - textW) / 2);

    if (textX + textW > titleSpaceX + titleSpaceW)
        textX = titleSpaceX + titleSpaceW - textW;

    if (icon != nullptr)
    {
        g.setOpacity (isActive ? 1.0f : 0.6f);
        g.drawImageWithin (*icon, textX, (h - iconH) / 2, iconW, iconH, juce::RectanglePlacement::centred, false);
        textX += iconW;
        textW -= iconW;
    }

    // An explicit text colour on the window or on this look-and-feel overrides textColour.
    if (window.isColourSpecified (juce::DocumentWindow::textColourId) || isColourSpecified (juce::DocumentWindow::textColourId))
        g.setColour (window.findColour (juce::DocumentWindow::textColourId));
    else
        g.setColour (textColour);

    g.drawText (window.getName(), textX, 0, textW, h, juce::Justification::centredLeft, true);
    g.setOpacity (1.0f);
}

juce::Button* PluginLookAndFeel::createDocumentWindowButton (int buttonType)
{
    // Close and minimise are drawn in a unit square and scaled to fit at paint time.
    constexpr float crossThickness = 0.15f;
    juce::Path shape;

    if (buttonType == juce::DocumentWindow::closeButton)
    {
        shape.addLineSegment ({ 0.0f, 0.0f, 1.0f, 1.0f }, crossThickness);
        shape.addLineSegment ({ 1.0f, 0.0f, 0.0f, 1.0f }, crossThickness);
        return new PluginLookAndFeel_DocWindowButton ("close", juce::Colour (0xff9a131d), shape, shape);
    }

    if (buttonType == juce::DocumentWindow::minimiseButton)
    {
        shape.addLineSegment ({ 0.0f, 0.5f, 1.0f, 0.5f }, crossThickness);
        return new PluginLookAndFeel_DocWindowButton ("minimise", juce::Colour (0xffaa8811), shape, shape);
    }

    if (buttonType == juce::DocumentWindow::maximiseButton)
    {
        juce::Path square;
        // The maximise shape is a square outline stroked 30 units wide. Its toggled shape is an
        // open corner plus a square offset by 45 units, stroked the same way.
        square.addRectangle (0.0f, 0.0f, 100.0f, 100.0f);
        juce::PathStrokeType (30.0f).createStrokedPath (shape, square);

        juce::Path fullscreen;
        fullscreen.startNewSubPath (45.0f, 100.0f);
        fullscreen.lineTo (0.0f, 100.0f);
        fullscreen.lineTo (0.0f, 0.0f);
        fullscreen.lineTo (100.0f, 0.0f);
        fullscreen.lineTo (100.0f, 45.0f);
        fullscreen.addRectangle (45.0f, 45.0f, 100.0f, 100.0f);
        juce::PathStrokeType (30.0f).createStrokedPath (fullscreen, fullscreen);

        return new PluginLookAndFeel_DocWindowButton ("maximise", juce::Colour (0xff0a830a), shape, fullscreen);
    }

    return nullptr;
}

//==============================================================================
juce::TextLayout PluginLookAndFeel::layoutTooltipText (const juce::String& text, juce::Colour colour) const
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::centred);
    s.append (text, regularFont, colour);

    juce::TextLayout layout;
    // Centred lines balanced to at most 400 px. drawTooltip and getTooltipBounds share this
    // layout, so the measured size matches what is drawn.
    layout.createLayoutWithBalancedLineLengths (s, 400.0f);
    return layout;
}

void PluginLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const juce::Rectangle<float> bounds ((float) width, (float) height);

    g.setColour (getExtraColour3());
    g.fillRoundedRectangle (bounds, 3.0f);
    g.setColour (outlineColour);
    g.drawRoundedRectangle (bounds.reduced (0.5f, 0.5f), 3.0f, 1.0f);

    layoutTooltipText (text, textColour).draw (g, bounds);
}

juce::Rectangle<int> PluginLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                          juce::Rectangle<int> parentArea)
{
    // The colour does not affect the size, so any colour works for measuring.
    const auto layout = layoutTooltipText (tipText, juce::Colours::black);
    const auto w = (int) (layout.getWidth() + 14.0f);
    const auto h = (int) (layout.getHeight() + 6.0f);

    // The tip is placed left of the cursor when the cursor is past the area's centre, else 24 px
    // to its right, and above it when below the centre, else 6 px under it. It is then kept inside
    // the area.
    return juce::Rectangle<int> (screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + 12) : screenPos.x + 24,
                                 screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + 6) : screenPos.y + 6,
                                 w, h)
        .constrainedWithin (parentArea);
}

//==============================================================================
int PluginLookAndFeel::getTabButtonBestWidth (juce::TabBarButton& button, int tabDepth)
{
    // Trimmed text width plus twice the overlap plus 20, plus an extra component's size along the
    // bar, clamped to 2–8× the tab depth; for example, a depth of 30 gives 60..240.
    int width = (int) std::ceil (regularFont.getStringWidthFloat (button.getButtonText().trim()))
              + getTabButtonOverlap (tabDepth) * 2 + 20;

    if (auto* extra = button.getExtraComponent())
        width += button.getTabbedButtonBar().isVertical() ? extra->getHeight() : extra->getWidth();

    return juce::jlimit (tabDepth * 2, tabDepth * 8, width);
}

//==============================================================================
std::unique_ptr<juce::FocusOutline> PluginLookAndFeel::createFocusOutlineForComponent (juce::Component&)
{
    struct Ring : public juce::FocusOutline::OutlineWindowProperties
    {
        explicit Ring (juce::Colour c) : colour (c) {}

        juce::Rectangle<int> getOutlineBounds (juce::Component& focused) override
        {
            // The outline window covers the focused component's screen bounds.
            return focused.getScreenBounds();
        }

        void drawOutline (juce::Graphics& g, int width, int height) override
        {
            // The ring is inset by half its thickness so the whole stroke lands inside the window.
            const auto area = juce::Rectangle<float> ((float) width, (float) height).reduced (focusOutlineThickness * 0.5f);
            g.setColour (colour);
            g.drawRoundedRectangle (area, 4.0f, focusOutlineThickness);
        }

        juce::Colour colour;
    };

    // highlightColour is captured when the outline is created; later changes reach only outlines
    // created afterwards.
    return std::make_unique<juce::FocusOutline> (std::make_unique<Ring> (highlightColour));
}
} // namespace cmn
