/*
 * Drives a level meter that sits under a volume slider, all inside getBarsArea. There is one
 * LevelBar per channel, up to maxBars, stacked behind the slider. While a measurer is set, the
 * UpdateTimer is registered with the shared HousekeepingClock. updateMeters reads each channel's
 * level, decays the shown bar and its clip hold, and asks the render manager for a frame only when
 * something visibly changed. Each bar is drawn twice. paint draws a bevelled frame on the message
 * thread. render3D fills the bar through NanoVG from its atomic size, level and hold.
 */
#include "ui/LevelFader.h"

#include "engine/PluginParameters.h"
#include "ui/BinResManager.h"

#include <algorithm>
#include <cmath>

namespace cmn
{
namespace
{
/** The bar length for a peak: 0 for none, and for a peak at the bar's floor (below 1 % of the
    bar, about -86 dB: silence reads -96 dB), which draws no whole pixel and, were it shown, would
    keep a silent meter from ever coming to rest. */
float gainForDb (float db)
{
    const float gain = db > LevelMeasurer::emptyDb ? levelDbToPosition (db) : 0.0f;
    return gain >= LevelFader::floorGain ? gain : 0.0f;
}

float dbForPosition (double position)
{
    // A zero position reads -100 dB. snapPosition turns that back into exactly 0, so the slider's
    // bottom stays silent.
    return position > 0.0 ? levelPositionToDb ((float) position) : -100.0f;
}
} // namespace

//==============================================================================
LevelFader::LevelFader (juce::Render3DManager* manager)
    : renderManager (manager)
{
    Client::reset();
    updateTimer = std::make_unique<UpdateTimer> (*this);
    setOpaque (false);
    // The fader itself lets clicks through and only its children take them: the slider does, and
    // each bar is set to ignore them too.
    setInterceptsMouseClicks (false, true);

    slider = std::make_unique<VolumeSlider> (horizontal);
    addAndMakeVisible (*slider);
}

LevelFader::~LevelFader()
{
    // The timer leaves the clock first, so no tick can step bars or a slider that are being
    // destroyed.
    updateTimer.reset();

    if (measurer != nullptr)
        measurer->removeClient (this);

    // Each bar's destructor takes it out of the render manager.
    bars.clear();
    slider.reset();
    measurer = nullptr;
}

LevelFader::LevelBar* LevelFader::getBar (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, (int) bars.size()) ? bars[(size_t) index].get() : nullptr;
}

bool LevelFader::isUpdateTimerRunning() const
{
    return updateTimer != nullptr && updateTimer->isRunning();
}

int LevelFader::getUpdateIntervalMs() const
{
    // Reports 0 while stopped; otherwise it reports the clock's current interval, busy or resting.
    return isUpdateTimerRunning() ? updateTimer->getClockIntervalMs() : 0;
}

void LevelFader::setLevelMeasurer (LevelMeasurer::Ptr newMeasurer)
{
    // The fader stops ticking and leaves the old measurer before the pointer changes, so no update
    // reads a measurer halfway through the swap.
    updateTimer->stop();
    updateTimerRunning = false;

    if (measurer != nullptr)
        measurer->removeClient (this);
    Client::reset();

    measurer = std::move (newMeasurer);
    quietTicks = 0;

    if (measurer != nullptr)
    {
        // A measurer left in another mode is reset and put back to mode 0 before this fader
        // listens to it.
        if (measurer->mode != 0)
        {
            measurer->reset();
            measurer->mode = 0;
        }

        measurer->addClient (this);
        updateTimer->start();
        updateTimerRunning = true;
    }
    else
    {
        // Without a measurer the bars go; with one, updateMeters builds them to match
        // getNumChannels.
        bars.clear();
    }

    resized();
}

void LevelFader::updateMeters()
{
    const int target = juce::jmin (maxBars, getNumChannels());
    bool countChanged = false;

    while ((int) bars.size() < target)
    {
        // New bars are opaque, ignore clicks and go behind the slider. They are added to the
        // render manager when there is one, and leave it again in their destructor on pop_back.
        auto bar = std::make_unique<LevelBar> (renderManager, *this);
        bar->setOpaque (true);
        bar->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*bar);
        bar->toBack();
        if (renderManager != nullptr)
            renderManager->addRenderer (bar.get());
        bars.push_back (std::move (bar));
        countChanged = true;
    }

    while ((int) bars.size() > target)
    {
        bars.pop_back();
        countChanged = true;
    }

    bool barsMoved = false, peaks = false;
    for (int i = 0; i < (int) bars.size(); ++i)
    {
        auto& bar = *bars[(size_t) i];
        const float gain = gainForDb (takeLevel (i).levelDb);
        peaks = peaks || gain > 0.0f;

        // A peak holds the bar where the decay would take it below: a steady signal keeps a still
        // bar (no frames), instead of one that falls a step and jumps back every other tick.
        const float previous = bar.getShownLevel();
        // With no new peak, the bar shrinks by decayPerTick each tick. Once it is at or under
        // floorGain it drops straight to 0, so a silent meter reaches rest instead of shrinking
        // forever.
        const float decayed = previous > floorGain ? previous * decayPerTick : 0.0f;
        const float shown = juce::jmax (gain, decayed);
        const float previousHold = bar.getClipHold();
        // A peak above clipGain restarts the hold at 1. After that it decays by the same factor as
        // the bar.
        const float hold = gain > clipGain ? 1.0f : previousHold * decayPerTick;
        bar.setLevels (shown, hold);

        // The clip mark shows above half its hold; below that the hold changes nothing visible.
        barsMoved = barsMoved || shown != previous || (hold > LevelBar::clipMarkHold) != (previousHold > LevelBar::clipMarkHold);
    }

    if (countChanged)
        resized();

    // Counts consecutive ticks with no movement, no peak and no change in the number of bars; any
    // of these sets it back to 0.
    quietTicks = barsMoved || peaks || countChanged ? 0 : quietTicks + 1;

    // Bars that did not move need no new frame: a still meter lets the render thread sleep.
    if (barsMoved && renderManager != nullptr)
        renderManager->requestFrame();
}

juce::Rectangle<int> LevelFader::getBarsArea() const
{
    return getLocalBounds();
}

void LevelFader::resized()
{
    const auto area = getBarsArea();
    slider->setBounds (area);

    const int n = (int) bars.size();
    if (n == 0)
        return;

    // Bars are inset by half the thumb width on each side, so their ends match the thumb centre's
    // travel, and by 3 px top and bottom.
    const float t = slider->getThumbBounds().getWidth();
    const auto a = area.toFloat();
    auto region = juce::Rectangle<float> (a.getX() + t / 2.0f, a.getY() + 3.0f,
                                          juce::jmax (a.getWidth() - t, 0.0f), juce::jmax (a.getHeight() - 6.0f, 0.0f));

    // n bars share the height with n+1 gaps of a quarter bar each. For example, 30 px and 2 bars
    // give b = 30 / 2.75 = 10.91 and gap = 2.73. That lays out gap, bar, gap, bar and leaves the
    // last gap below.
    const float b = region.getHeight() / ((float) (n + 1) * 0.25f + (float) n);
    const float gap = b * 0.25f;

    for (auto& bar : bars)
    {
        region.removeFromTop (gap);
        bar->setBounds (region.removeFromTop (b).toNearestInt());
    }
}

//==============================================================================
LevelFader::UpdateTimer::UpdateTimer (LevelFader& f) : fader (f) {}

LevelFader::UpdateTimer::~UpdateTimer()
{
    stop();
}

void LevelFader::UpdateTimer::start()
{
    // The clock ignores a second add of the same client and switches to the busy interval.
    running = true;
    clock->add (*this);
}

void LevelFader::UpdateTimer::stop()
{
    running = false;
    // Removing the last client stops the clock.
    clock->remove (*this);
}

int LevelFader::UpdateTimer::getClockIntervalMs() const
{
    return clock->getInterval();
}

//==============================================================================
LevelFader::VolumeSlider::VolumeSlider (bool horizontal)
    : juce::Slider (horizontal ? juce::Slider::LinearHorizontal : juce::Slider::LinearVertical, juce::Slider::NoTextBox)
{
    setOpaque (false);
    thumbImage = BinResManager::getImage (horizontal ? ResId::faderThumbHorizontal : ResId::faderThumbVertical);

    // The pop-up has no parent here; HorzLevelFader enables it again with the editor as its
    // parent.
    setPopupDisplayEnabled (true, true, nullptr, 2000);
    setTextValueSuffix (" dB");
    setNumDecimalPlacesToDisplay (0);
    setScrollWheelEnabled (true);

    // All three range functions clamp to 0..1, so the value is the position itself and nothing
    // outside the range gets through.
    auto clamp = [] (double, double, double v) { return juce::jlimit (0.0, 1.0, v); };
    setNormalisableRange (juce::NormalisableRange<double> (0.0, 1.0, clamp, clamp, clamp));
    setValue (defaultLevelPosition, juce::dontSendNotification);
}

juce::String LevelFader::VolumeSlider::textForPosition (double position)
{
    return levelPositionText (position);
}

double LevelFader::VolumeSlider::snapPosition (double position)
{
    // The dB value is rounded to tenths, and anything within 0.15 dB of 0 becomes exactly 0 dB.
    // For example, -0.12 dB snaps to 0, and -3.46 dB becomes -3.5.
    float db = (float) juce::roundToInt (dbForPosition (position) * 10.0f) / 10.0f;

    if (db >= -0.15f && db <= 0.15f)
        db = 0.0f;
    else
        db = (float) juce::roundToInt (db * 10.0f) / 10.0f;

    if (db <= -100.0f)
        return 0.0;

    return levelDbToPosition (db);
}

juce::String LevelFader::VolumeSlider::getTextFromValue (double value)
{
    return textForPosition (value);
}

double LevelFader::VolumeSlider::snapValue (double attemptedValue, juce::Slider::DragMode)
{
    return snapPosition (attemptedValue);
}

void LevelFader::VolumeSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    // A double-click returns to the default position, and listeners hear about it asynchronously.
    setValue (defaultLevelPosition, juce::sendNotificationAsync);
}

juce::Rectangle<float> LevelFader::VolumeSlider::getThumbBounds()
{
    // Without a thumb image or a height there is no thumb, and resized then insets the bars by 0.
    if (! thumbImage.isValid() || getHeight() <= 0)
        return {};

    const float h = (float) getHeight();
    // The thumb image is scaled to the slider's height and keeps its aspect ratio. For example, a
    // 20 x 40 image in a 16 px slider is drawn 8 px wide.
    const float w = (float) thumbImage.getWidth() * h / (float) thumbImage.getHeight();
    const float centre = isHorizontal() ? getPositionOfValue (getValue()) : (float) getWidth() / 2.0f;
    return { centre - w / 2.0f, ((float) getHeight() - h) / 2.0f, w, h };
}

void LevelFader::VolumeSlider::paint (juce::Graphics& g)
{
    const auto thumb = getThumbBounds();
    // Only the thumb is painted; the bars beneath act as the track.
    if (! thumb.isEmpty())
        g.drawImage (thumbImage, thumb);
}

//==============================================================================
LevelFader::LevelBar::LevelBar (juce::Render3DManager* manager, LevelFader& owner)
    : renderManager (manager),
      fader (owner),
      background (owner.getBarBackgroundColour()),
      source (BinResManager::getImage (owner.horizontal ? ResId::levelBarHorizontal : ResId::levelBarVertical))
{
}

LevelFader::LevelBar::~LevelBar()
{
    if (renderManager != nullptr)
        renderManager->removeRenderer (this);
}

void LevelFader::LevelBar::resized()
{
    // The size is stored in atomics because render3D reads it on the render thread.
    width.store (getWidth());
    height.store (getHeight());
}

void LevelFader::LevelBar::paint (juce::Graphics& g)
{
    // Both edge colours come from the background. Dark is two-thirds of each channel, and light
    // moves each channel 1/11 toward white. For example, 66 gives a dark 44 and a light 84.
    auto scaled = [this] (auto f)
    {
        return juce::Colour::fromRGBA ((juce::uint8) f (background.getRed()), (juce::uint8) f (background.getGreen()),
                                       (juce::uint8) f (background.getBlue()), background.getAlpha());
    };
    const auto dark = scaled ([] (juce::uint8 c) { return (int) c * 2 / 3; });
    const auto light = scaled ([] (juce::uint8 c) { return 255 - (int) ((255 - (int) c) * 0.9090909f); });

    const int w = getWidth(), h = getHeight();
    // The top and left edges are dark and the bottom and right edges light, giving a sunken frame.
    g.setColour (dark);
    g.fillRect (0, 0, w, 1);
    g.fillRect (0, 0, 1, h);
    g.setColour (light);
    g.fillRect (0, h - 1, w, 1);
    g.fillRect (w - 1, 0, 1, h);
}

void LevelFader::LevelBar::init3D()
{
    image = std::make_unique<juce::NvgImage> (source);
}

void LevelFader::LevelBar::release3D()
{
    // The image is freed inside the NanoVG context only while that context still exists; the
    // wrapper is dropped either way.
    if (image != nullptr && renderManager != nullptr)
        if (auto* context = renderManager->getNanoVGContext())
            image->release (context->getNvgContext());

    image.reset();
}

void LevelFader::LevelBar::render3D()
{
    auto* context = renderManager != nullptr ? renderManager->getNanoVGContext() : nullptr;
    auto* canvas = context != nullptr ? context->getNvgContext() : nullptr;
    if (canvas == nullptr)
        return;

    const float w = (float) width.load(), h = (float) height.load();
    const juce::Rectangle<float> bounds (w, h);
    juce::fillRectangleNvg (canvas, bounds, background);

    if (image != nullptr)
    {
        const float level = juce::jmin (shown.load(), 1.0f);
        // The image is clipped to the level's width less 1 px, and the level is capped at 1. For
        // example, w = 100 and level 0.5 show 49 px.
        const float visible = juce::jmax (w * level - 1.0f, 0.0f);

        if (visible > 0.0f && h > 0.0f)
        {
            canvas->save();
            canvas->intersectScissor (0.0f, 0.0f, visible, h);
            image->draw (canvas, bounds, 1.0f);
            canvas->restore();
        }
    }

    if (clipHold.load() > clipMarkHold)
    {
        // The clip mark is a red strip up to 4 px wide at the bar's right end.
        const float mark = juce::jmin (w, 4.0f);
        juce::fillRectangleNvg (canvas, { w - mark, 0.0f, mark, h }, juce::Colour (0xffff0000));
    }
}
} // namespace cmn
