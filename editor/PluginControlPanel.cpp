#include "editor/PluginControlPanel.h"

#include "editor/PluginEditor.h"
#include "ui/BinResManager.h"
#include "ui/PluginLookAndFeel.h"

#include <cmath>

namespace cmn
{
namespace
{
PluginControlPanel::Clock& seasonalClock()
{
    static PluginControlPanel::Clock clock;
    return clock;
}

std::tm localDateNow()
{
    const auto& clock = seasonalClock();
    const std::time_t now = clock ? clock() : std::time (nullptr);

    std::tm date {};
    if (localtime_r (&now, &date) == nullptr)
        date = std::tm {};   // a failed conversion counts as an all-zero date
    return date;
}

/** The panel's picture. Decoding it takes tens of milliseconds, so an editor opened again soon
    after (JUCE's image cache keeps unused images for a few seconds) takes it from the cache. */
juce::Image loadBackground()
{
    constexpr juce::int64 cacheKey = 0x4d56514c00000000LL + ResId::controlPanel;
    auto image = juce::ImageCache::getFromHashCode (cacheKey);
    if (! image.isValid())
    {
        image = BinResManager::getImage (ResId::controlPanel);
        if (image.isValid())
            juce::ImageCache::addImageToCache (image, cacheKey);
    }
    return image;
}

bool mainMouseSourceIsTouch()
{
    static const bool touch = juce::Desktop::getInstance().getMainMouseSource().isTouch();
    return touch;
}
} // namespace

void PluginControlPanel::setSeasonalClock (Clock clock)
{
    seasonalClock() = std::move (clock);
}

int PluginControlPanel::seasonalDecorationIdFor (const std::tm& date)
{
    if (date.tm_mon == 11 && date.tm_mday > 20)
        return ResId::winterDecoration;
    if (date.tm_mon == 9 && date.tm_mday > 20)
        return ResId::autumnDecoration;
    return 0;
}

//==============================================================================
PluginControlPanel::PluginControlPanel (PluginEditor& owner, int, float factor)
    : editor (owner), sizeFactor (factor)
{
    if (const int decorationId = seasonalDecorationIdFor (localDateNow()); decorationId != 0)
        seasonalDecoration = BinResManager::getDrawable (decorationId);

    setOpaque (false);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    backgroundImage = loadBackground();
    if (backgroundImage.isValid())
    {
        backgroundWidth = backgroundImage.getWidth();
        backgroundHeight = backgroundImage.getHeight();
    }

    setSize (juce::roundToInt ((float) backgroundWidth * sizeFactor), juce::roundToInt ((float) backgroundHeight * sizeFactor));
}

PluginControlPanel::~PluginControlPanel()
{
    stopTimer();
    controls.clear (true);   // last first
}

ParamControlBase* PluginControlPanel::findControl (const juce::String& name) const
{
    for (auto* control : controls)
        if (control->controlName == name)
            return control;
    return nullptr;
}

bool PluginControlPanel::isTouchInput (const juce::MouseEvent& event) const
{
    return event.source.isTouch() || mainMouseSourceIsTouch();
}

//==============================================================================
void PluginControlPanel::mouseDown (const juce::MouseEvent& event)
{
    toFront (true);
    dragStartCentre = localPointToGlobal (juce::Point<int> (getWidth() / 2, getHeight() / 2));

    if (isTouchInput (event))
    {
        longPressStartMs = juce::Time::getMillisecondCounterHiRes();
        startTimer (longPressMs);
        return;
    }

    if (event.mods.isRightButtonDown())
        onLongPressOrRightClick();
}

void PluginControlPanel::mouseDrag (const juce::MouseEvent& event)
{
    const auto offset = event.position - event.mouseDownPosition;

    if (isTouchInput (event) && juce::roundToInt (std::hypot (offset.x, offset.y)) > longPressSlopPx)
        stopTimer();

    if (event.mods.isRightButtonDown())
        return;

    // Both positions are in the panel's coordinates as it stands now, so their difference is the
    // whole drag since the press.
    editor.moveControlPanelTo ({ juce::roundToInt (offset.x) + dragStartCentre.x,
                                 juce::roundToInt (offset.y) + dragStartCentre.y });
}

void PluginControlPanel::mouseUp (const juce::MouseEvent& event)
{
    if (! isTouchInput (event))
        return;

    stopTimer();
    juce::Timer::callAfterDelay (250, [] { juce::PopupMenu::dismissAllActiveMenus(); });
}

void PluginControlPanel::timerCallback()
{
    // JUCE's timers can fire early: a timer started while the timer thread waits for the message
    // thread loses that wait from its first interval. The rest of the time is waited out.
    const int remaining = longPressMs - (int) (juce::Time::getMillisecondCounterHiRes() - longPressStartMs);
    if (remaining > 0)
    {
        startTimer (remaining);
        return;
    }

    stopTimer();
    onLongPressOrRightClick();
}

//==============================================================================
void PluginControlPanel::paint (juce::Graphics& g)
{
    if (! backgroundImage.isValid())
    {
        g.fillAll (PluginLookAndFeel::getInstance()->baseColour);
        return;
    }

    // The expensive rescale runs only when the size changed.
    if (! scaledBackground.isValid() || scaledBackground.getWidth() != getWidth() || scaledBackground.getHeight() != getHeight())
    {
        scaledBackground = resizeImageHighQuality (backgroundImage, getWidth(), getHeight());
        ++backgroundRescales;
    }

    if (scaledBackground.isValid() && ! g.getClipBounds().isEmpty())
        g.drawImage (scaledBackground, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}

void PluginControlPanel::resized()
{
    for (auto* control : controls)
    {
        const auto* strip = control->getImageStrip();
        control->setBounds (strip != nullptr ? strip->getBoundsInPanel (getWidth(), getHeight()) : juce::Rectangle<int>());
    }
}
} // namespace cmn
