/*
 * Builds alert-style message boxes as the content of a FullClientDialog shown over a plugin
 * editor, and installs the presenter through which the processor opens its own dialogs. A
 * MessageBox sizes its text and button row from the available area. Each button click is posted to
 * the message loop and handled by deliverResult, which closes the dialog and hands the button's
 * return value to the box's owned callback at most once. The free show functions build a box with
 * makeBox and give it the callback before checking for an editor, so a box that cannot be shown
 * deletes the callback when it is destroyed.
 */
#include "ui/MessageBox.h"

#include "engine/PluginProcessor.h"
#include "ui/PluginLookAndFeel.h"

#include <cmath>

namespace cmn
{
namespace
{
// Scans the desktop-level components from last to first and returns true at the first one that is
// always on top; an empty desktop gives false.
bool anyAlwaysOnTopWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->isAlwaysOnTop())
            return true;
    return false;
}

// Pixels between neighbouring buttons, used both for the row's minimum width and for placing each
// button.
constexpr int buttonGap = 16;
} // namespace

//==============================================================================
FullClientDialog::MessageBox::MessageBox (const juce::String& message, int icon)
    : iconType (icon)
{
    // The box floats above other windows whenever any desktop window already does.
    setAlwaysOnTop (anyAlwaysOnTopWindow());

    if (message.isEmpty())
        text = " ";   // so that an empty message is laid out too

    // Messages longer than maxMessageLength are cut, so a 3000-character message keeps its first
    // 2048 characters.
    const auto newText = message.substring (0, maxMessageLength);
    // text starts empty, so any non-empty message differs here and gets laid out; with true, the
    // layout cannot shrink the box below its current size.
    if (newText != text)
    {
        text = newText;
        updateLayout (true);
        repaint();
    }
}

FullClientDialog::MessageBox::~MessageBox()
{
    buttons.clear();
    resultCallback.reset();   // never delivered: released unused
}

void FullClientDialog::MessageBox::setResultCallback (juce::ModalComponentManager::Callback* callback)
{
    // reset deletes any callback already held before keeping the new one; null just clears it.
    resultCallback.reset (callback);
}

void FullClientDialog::MessageBox::addButton (const juce::String& buttonText, int returnValue,
                                              const juce::KeyPress& key1, const juce::KeyPress& key2)
{
    auto* button = buttons.add (new juce::TextButton (buttonText));
    button->setWantsKeyboardFocus (true);
    // Every button gets focus order 1, so buttons are ordered only among themselves.
    button->setExplicitFocusOrder (1);
    button->setMouseClickGrabsKeyboardFocus (false);
    // There is no command manager; the command ID only stores returnValue, which deliverResult
    // reads back through getCommandID.
    button->setCommandToTrigger (nullptr, returnValue, false);
    button->setEnabled (true);
    KeyboardFocusIndicator::answerReturnOnlyWhenRinged (*button);

    // Escape is never registered as a shortcut, and the last button added with Escape becomes
    // escapeButton; default (invalid) keys are skipped.
    for (auto& key : { key1, key2 })
    {
        if (key == juce::KeyPress (juce::KeyPress::escapeKey))
            escapeButton = button;   // pressed by keyPressed, wherever the focus is in the box
        else if (key.isValid())
            button->addShortcut (key);
    }

    juce::Component::SafePointer<juce::TextButton> safeButton (button);
    // The click only posts the delivery; the safe pointer and the parent cast drop it if the
    // button is deleted, or is no longer inside a MessageBox, before the message loop runs it.
    button->onClick = [safeButton]
    {
        juce::MessageManager::callAsync ([safeButton]
        {
            if (auto* b = safeButton.getComponent())
                if (auto* box = dynamic_cast<MessageBox*> (b->getParentComponent()))
                    box->deliverResult (*b);
        });
    };

    // Every existing button is resized, because with one or two buttons a new, wider label changes
    // the width they all share.
    const int height = getLookAndFeel().getAlertWindowButtonHeight();
    const auto widths = getButtonWidths();
    for (int i = 0; i < buttons.size(); ++i)
        buttons.getUnchecked (i)->setSize (widths[i], height);

    // Inserted at the back of the z-order; updateLayout then brings each button to the front in
    // order.
    addAndMakeVisible (button, 0);
    updateLayout (false);
}

// Each width fits the button's text at the alert button height. For example, fits of 60 and 90
// both become 90, while three buttons keep 60, 90 and 75.
juce::Array<int> FullClientDialog::MessageBox::getButtonWidths()
{
    auto& lf = getLookAndFeel();
    const int height = lf.getAlertWindowButtonHeight();

    juce::Array<int> widths;
    int widest = 0;
    for (auto* b : buttons)
    {
        widths.add (lf.getTextButtonWidthToFitText (*b, height));
        widest = juce::jmax (widest, widths.getLast());
    }

    if (buttons.size() <= 2)
        for (auto& w : widths)
            w = widest;

    return widths;
}

// Falls back from the parent's bounds, to the primary display's user area, to a fixed 1024 by 768
// rectangle.
juce::Rectangle<int> FullClientDialog::MessageBox::getAvailableArea() const
{
    if (auto* parent = getParentComponent())
        return parent->getLocalBounds();

    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea;

    return { 0, 0, 1024, 768 };
}

void FullClientDialog::MessageBox::updateLayout (bool onlyIncreaseSize)
{
    auto& lf = getLookAndFeel();
    const auto area = getAvailableArea();
    const int maxWidth = (int) (0.7 * area.getWidth());

    const auto font = lf.getAlertWindowMessageFont();
    const auto textWidth = font.getStringWidthFloat (text);
    // Text width grows with the square root of the text's area. For example, a font height of 16
    // and a text width of 1600 give sw 160, so the layout is 620 wide unless 70% of the area is
    // narrower.
    const int sw = (int) std::sqrt (font.getHeight() * textWidth);
    const int layoutWidth = juce::jmin (maxWidth, 300 + 2 * sw);

    juce::AttributedString attributed;
    // The line breaks before and after the text pad it vertically inside the layout.
    attributed.append ("\n" + text + "\n", font, juce::Colour (PluginLookAndFeel::getInstance()->textColour));
    attributed.setJustification (iconType != 0 ? juce::Justification::topLeft : juce::Justification::centredTop);
    textLayout.createLayoutWithBalancedLineLengths (attributed, (float) juce::jmax (1, layoutWidth));

    const int iconSpace = iconType != 0 ? 80 : 0;
    // At least 350 wide, otherwise the text's width plus the icon space and a 40-pixel margin, and
    // never wider than maxWidth.
    int w = juce::jmax (350, (int) textLayout.getWidth() + iconSpace + 40);
    w = juce::jmin (w, maxWidth);

    const int textBottom = (int) textLayout.getHeight() + 40;
    int h = textBottom;
    if (! buttons.isEmpty())
        h += 20 + buttons.getFirst()->getHeight();

    const auto widths = getButtonWidths();
    int buttonsWidth = 40;
    for (auto bw : widths)
        buttonsWidth += buttonGap + bw;

    // Widens the box for the button row, which needs 40 plus gap and width per button: two 90-wide
    // buttons need 40 + 2 × (16 + 90) = 252.
    w = juce::jmin (juce::jmax (w, buttonsWidth), maxWidth);
    // Adds 20% to the height, but never exceeds the area's height minus 50.
    h = juce::jmin (juce::roundToInt (h * 1.2), area.getHeight() - 50);

    if (onlyIncreaseSize)
    {
        w = juce::jmax (w, getWidth());
        h = juce::jmax (h, getHeight());
    }

    // Keeps the old centre: a box at (0,0) of size 0×0 that grows to 400 wide moves to x = −200.
    setBounds (getX() + (getWidth() - w) / 2, getY() + (getHeight() - h) / 2, w, h);
    textArea.setBounds (10, 10, w - 20, h - 10);

    // Row width is the gaps plus the widths: widths of 90 and 90 give 196, so in a 400-wide box
    // the first button starts at x = 102.
    int total = buttonGap * (buttons.size() - 1);
    for (auto bw : widths)
        total += bw;

    int x = (w - total) / 2;
    for (int i = 0; i < buttons.size(); ++i)
    {
        auto* b = buttons.getUnchecked (i);
        // Button bottoms sit at 95% of the box height.
        b->setTopLeftPosition (x, juce::roundToInt (h * 0.95) - b->getHeight());
        x += widths[i] + buttonGap;
        b->toFront (false);
    }

    // The box takes keyboard focus itself only when it has no child components.
    setWantsKeyboardFocus (getNumChildComponents() == 0);
}

void FullClientDialog::MessageBox::paint (juce::Graphics& g)
{
    auto& palette = *PluginLookAndFeel::getInstance();

    g.setColour (palette.outlineColour);
    g.drawRoundedRectangle (getLocalBounds().toFloat(), 6.0f, 2.0f);

    const auto inner = getLocalBounds().reduced (1);
    g.reduceClipRegion (inner);
    g.setColour (palette.windowBackgroundColour);
    g.fillRoundedRectangle (inner.toFloat(), 6.0f);

    // The icon in the one style of every alert, alert windows' and these boxes'.
    palette.drawAlertIcon (g, *this, iconType);
    const int iconSpace = iconType != noIcon ? PluginLookAndFeel::alertIconSpace : 0;

    g.setColour (palette.textColour);
    // Text is drawn from y = 30, in a rectangle that leaves out the button row's height plus 20.
    textLayout.draw (g, juce::Rectangle<int> (1 + iconSpace, 30, inner.getWidth(),
                                              inner.getHeight() - getLookAndFeel().getAlertWindowButtonHeight() - 20)
                            .toFloat());
}

// Falls back to the sole button, so with two buttons and no Escape key this returns null and
// Escape does nothing.
juce::TextButton* FullClientDialog::MessageBox::getEscapeButton() const noexcept
{
    if (escapeButton != nullptr)
        return escapeButton;
    return buttons.size() == 1 ? buttons.getFirst() : nullptr;
}

juce::Component* FullClientDialog::MessageBox::getDefaultFocusComponent()
{
    if (auto* button = getEscapeButton())
        return button;
    return buttons.getFirst();
}

// Other keys return false so they pass on; triggerClick goes through onClick, and so through the
// posted delivery.
bool FullClientDialog::MessageBox::keyPressed (const juce::KeyPress& key)
{
    if (key != juce::KeyPress (juce::KeyPress::escapeKey))
        return false;

    auto* button = getEscapeButton();
    if (button == nullptr)
        return false;

    button->triggerClick();
    return true;
}

void FullClientDialog::MessageBox::deliverResult (juce::TextButton& button)
{
    auto* dialog = findParentComponentOfClass<FullClientDialog>();
    // Outside a FullClientDialog nothing is delivered, and the callback stays until the box is
    // destroyed.
    if (dialog == nullptr)
        return;

    closeFullClientDialog (dialog);   // posted: this box lives until the callback below returns

    // Moving the pointer out clears resultCallback before the call, so a second delivery finds
    // none, and the callback is deleted when this scope ends.
    if (auto callback = std::move (resultCallback))
        callback->modalStateFinished (button.getCommandID());
}

//==============================================================================
namespace
{
// The callback goes to the box first, so on a null processor or a missing editor the box is
// destroyed on return and deletes the callback unused; on success the box is released to the
// dialog.
juce::Component::SafePointer<FullClientDialog> showBox (PluginProcessor* processor,
                                                        std::unique_ptr<FullClientDialog::MessageBox> box,
                                                        juce::ModalComponentManager::Callback* callback)
{
    box->setResultCallback (callback);

    if (processor == nullptr)
        return nullptr;

    auto* editor = processor->getActiveEditor();
    if (editor == nullptr)
        return nullptr;

    return showFullClientDialog (editor, processor->getProductDisplayName(), box.release(), true, false, 0.25f);
}

// Buttons are added in list order without shortcut keys.
std::unique_ptr<FullClientDialog::MessageBox> makeBox (const juce::String& message, int icon,
                                                       std::initializer_list<std::pair<juce::String, int>> buttonList)
{
    auto box = std::make_unique<FullClientDialog::MessageBox> (message, icon);
    for (auto& [label, value] : buttonList)
        box->addButton (label, value);
    return box;
}
} // namespace

juce::Component::SafePointer<FullClientDialog> showMessageBox (PluginProcessor* processor, const juce::String& message,
                                                               juce::ModalComponentManager::Callback* callback,
                                                               const juce::String& buttonText)
{
    return showBox (processor, makeBox (message, FullClientDialog::MessageBox::warningIcon, { { buttonText, 1 } }), callback);
}

juce::Component::SafePointer<FullClientDialog> showOkCancelMessageBox (PluginProcessor* processor, const juce::String& message,
                                                                       juce::ModalComponentManager::Callback* callback,
                                                                       const juce::String& okText)
{
    auto box = makeBox (message, FullClientDialog::MessageBox::questionIcon, { { okText, 1 } });
    // Cancel returns 0, is pressed by Escape, and so also gets the initial focus.
    box->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    return showBox (processor, std::move (box), callback);
}

juce::Component::SafePointer<FullClientDialog> showOkMessageBox (PluginProcessor* processor, const juce::String& message,
                                                                 juce::ModalComponentManager::Callback* callback)
{
    return showBox (processor, makeBox (message, FullClientDialog::MessageBox::warningIcon, { { "OK", 1 } }), callback);
}

juce::Component::SafePointer<FullClientDialog> showMessageBox (const juce::String& message,
                                                               juce::ModalComponentManager::Callback* callback,
                                                               const juce::String& buttonText)
{
    // The current processor may be null; then nothing is shown and the callback is deleted.
    return showMessageBox (PluginProcessor::getCurrentProcessor(), message, callback, buttonText);
}

juce::Component::SafePointer<FullClientDialog> showOkCancelMessageBox (const juce::String& message,
                                                                       juce::ModalComponentManager::Callback* callback,
                                                                       const juce::String& okText)
{
    return showOkCancelMessageBox (PluginProcessor::getCurrentProcessor(), message, callback, okText);
}

juce::Component::SafePointer<FullClientDialog> showOkMessageBox (const juce::String& message,
                                                                 juce::ModalComponentManager::Callback* callback)
{
    return showOkMessageBox (PluginProcessor::getCurrentProcessor(), message, callback);
}

//==============================================================================
namespace
{
/** How the processor, which cannot see this layer, shows its dialogs in its own editor. */
struct EditorDialogPresenter : public PluginProcessor::DialogPresenter
{
    bool showEditorDialog (juce::AudioProcessorEditor& editor, const juce::String& title, juce::Component* content,
                           bool showDismissButton, bool closeOnOutsideClick) override
    {
        // True only when a dialog was created.
        return showFullClientDialog (&editor, title, content, showDismissButton, closeOnOutsideClick, 0.25f) != nullptr;
    }

    void showOkCancelMessageBox (PluginProcessor& processor, const juce::String& message,
                                 juce::ModalComponentManager::Callback* callback, const juce::String& okButtonText) override
    {
        cmn::showOkCancelMessageBox (&processor, message, callback, okButtonText);
    }

    void showOkMessageBox (PluginProcessor& processor, const juce::String& message,
                           juce::ModalComponentManager::Callback* callback) override
    {
        cmn::showOkMessageBox (&processor, message, callback);
    }
};
} // namespace

void installDialogPresenter()
{
    // Never destroyed: processors may outlive static destruction order guarantees.
    static auto* presenter = new EditorDialogPresenter();
    // Repeated calls register the same single instance again.
    PluginProcessor::setDialogPresenter (presenter);
}
} // namespace cmn
