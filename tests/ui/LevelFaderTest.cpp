#include "UiTestSupport.h"

#include "engine/PluginParameters.h"
#include "ui/HorzLevelFader.h"

#include <atomic>
#include <cmath>

using namespace quillet::test;
using Fader = cmn::LevelFader;
using Volume = cmn::LevelFader::VolumeSlider;

namespace
{
/** Writes a peak into the fader's client record as the measurer would (a fake measurer). */
void feed (Fader& fader, int channels, float db)
{
    const juce::SpinLock::ScopedLockType sl (fader.spinLock);
    fader.numChannels = channels;
    for (int c = 0; c < channels; ++c)
        fader.entries[c] = { 1, db };
}

/** A render layer without a render thread that counts the frames asked for. */
struct RequestCounter : juce::Render3DDriver
{
    explicit RequestCounter (std::atomic<int>& r) : requests (r) {}
    void attach (juce::Component&, juce::OpenGLRenderer&) override {}
    void detach() override {}
    bool runOnRenderThread (std::function<void()>, int) override { return true; }
    void requestFrame() override { ++requests; }
    double getRenderScale() const override { return 1.0; }
    juce::Rectangle<int> getViewport() const override { return {}; }
    bool hasNativeContext() const override { return false; }
    void clearSurface (juce::Rectangle<int>, juce::Colour) override {}
    juce::NanoVGGraphicsContext* getGraphicsContext() const override { return nullptr; }

    std::atomic<int>& requests;
};

/** A fader in an editor whose render layer counts the frames asked for. */
struct CountingEditor
{
    CountingEditor()
    {
        editor.addAndMakeVisible (fader);
        fader.setSize (300, 30);
    }

    std::atomic<int> requests { 0 };
    juce::Component editor;
    juce::Render3DManager manager { editor, std::make_unique<RequestCounter> (requests) };
    Fader fader { &manager };
};

juce::AudioBuffer<float> constantBuffer (int channels, float amplitude)
{
    juce::AudioBuffer<float> b (channels, 64);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), amplitude, 64);
    return b;
}
} // namespace

TEST (LevelFaderText, TextsFollowThePositionLaw)
{
    struct Case { double position; const char* text; };
    for (auto c : { Case { 1.0, "+6.0 dB" }, Case { cmn::defaultLevelPosition, "0 dB" },
                    Case { cmn::levelDbToPosition (-0.05f), "0 dB" }, Case { 0.0, "-inf" },
                    Case { 0.5, "-7.9 dB" }, Case { cmn::levelDbToPosition (3.0f), "+3.0 dB" },
                    Case { 1.0e-6, "-inf" } })
        EXPECT_EQ (Volume::textForPosition (c.position), c.text) << c.position;
}

TEST (LevelFaderText, DraggedValuesSnapToTenthsAndToZeroDbWithinAnEighthOfADb)
{
    const auto zero = (double) cmn::defaultLevelPosition;
    struct Case { float db; double expectedDb; };
    for (auto c : { Case { 0.12f, 0.0 }, Case { -0.14f, 0.0 }, Case { 0.2f, 0.2 }, Case { -3.04f, -3.0 },
                    Case { 5.96f, 6.0 }, Case { -40.26f, -40.3 } })
    {
        const auto snapped = Volume::snapPosition (cmn::levelDbToPosition (c.db));
        EXPECT_NEAR (20.0 * std::log (snapped) + 6.0, c.expectedDb, 1.0e-4) << c.db;
    }

    EXPECT_EQ (Volume::snapPosition (cmn::levelDbToPosition (0.1f)), zero);
    EXPECT_EQ (Volume::snapPosition (1.0e-7), 0.0);
    EXPECT_EQ (Volume::snapPosition (0.0), 0.0);

    Volume slider;
    EXPECT_EQ (slider.getValue(), zero);
    EXPECT_EQ (slider.getTextFromValue (1.0), "+6.0 dB");
    slider.setValue (0.2);
    slider.mouseDoubleClick ({ juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                               &slider, &slider, juce::Time(), {}, juce::Time(), 2, false });
    EXPECT_TRUE (pumpUntil ([&] { return slider.getValue() == zero; }));
}

TEST (LevelFaderMeter, BarsFollowTheMeasurersChannelCountUpToTwo)
{
    Fader fader (nullptr);
    fader.setSize (300, 30);
    EXPECT_FALSE (fader.isUpdateTimerRunning());

    cmn::LevelMeasurer::Ptr measurer (new cmn::LevelMeasurer());
    measurer->mode = 1;
    fader.setLevelMeasurer (measurer);
    EXPECT_EQ (measurer->mode, 0);
    EXPECT_TRUE (fader.isUpdateTimerRunning());

    struct Case { int channels, bars; };
    for (auto c : { Case { 1, 1 }, Case { 2, 2 }, Case { 6, 2 }, Case { 1, 1 } })
    {
        auto buffer = constantBuffer (c.channels, 0.5f);
        measurer->measure (buffer, 64);
        fader.updateMeters();
        EXPECT_EQ (fader.getNumBars(), c.bars) << c.channels;
    }

    // Two bars share the height: a quarter-bar gap above, between and below, 3 pixels of margin.
    measurer->measure (constantBuffer (2, 0.5f), 64);
    fader.updateMeters();
    auto* top = fader.getBar (0);
    auto* bottom = fader.getBar (1);
    EXPECT_LT (top->getBottom(), bottom->getY());
    EXPECT_GE (top->getY(), 3);
    EXPECT_LE (bottom->getBottom(), 27);
    EXPECT_EQ (top->getWidth(), bottom->getWidth());
    bool clicks = true, childClicks = true;
    top->getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
    EXPECT_TRUE (top->isOpaque());

    fader.setLevelMeasurer (nullptr);
    EXPECT_EQ (fader.getNumBars(), 0);
    EXPECT_FALSE (fader.isUpdateTimerRunning());
}

TEST (LevelFaderMeter, AFullScalePeakFillsTheFadersZeroDbPositionAndSixDbAboveFillsTheBar)
{
    Fader fader (nullptr);
    cmn::LevelMeasurer::Ptr measurer (new cmn::LevelMeasurer());
    fader.setLevelMeasurer (measurer);

    measurer->measure (constantBuffer (1, 1.0f), 64);
    fader.updateMeters();
    EXPECT_NEAR (fader.getBar (0)->getShownLevel(), std::exp (-0.3f), 1.0e-5f);
    EXPECT_EQ (fader.getBar (0)->getClipHold(), 0.0f);

    measurer->measure (constantBuffer (1, 2.0f), 64);
    fader.updateMeters();
    EXPECT_GE (fader.getBar (0)->getShownLevel(), 1.0f);   // +6.02 dBFS: the whole bar
    EXPECT_EQ (fader.getBar (0)->getClipHold(), 1.0f);
}

TEST (LevelFaderMeter, BarsDecayThreePercentPerTickAndTheClipMarkHoldsTwentyThreeTicks)
{
    Fader fader (nullptr);
    feed (fader, 2, 6.0f);   // gain 1.0: above the clip gain
    fader.updateMeters();
    auto* bar = fader.getBar (0);
    ASSERT_NE (bar, nullptr);
    EXPECT_EQ (bar->getShownLevel(), 1.0f);

    // Each peak is taken once: the next tick sees nothing and decays.
    int ticks = 0;
    while (bar->getClipHold() > 0.5f)
    {
        fader.updateMeters();
        ++ticks;
    }
    EXPECT_EQ (ticks, 23);
    EXPECT_NEAR (bar->getShownLevel(), std::pow (0.97f, 23.0f), 1.0e-4f);

    // A peak below the shown level does not raise it; a louder one does at once.
    feed (fader, 2, -20.0f);
    fader.updateMeters();
    EXPECT_NEAR (bar->getShownLevel(), std::pow (0.97f, 24.0f), 1.0e-4f);
    feed (fader, 2, 0.0f);
    fader.updateMeters();
    EXPECT_NEAR (bar->getShownLevel(), std::exp (-0.3f), 1.0e-5f);

    // Once at or below 0.01 it drops to empty.
    while (bar->getShownLevel() > 0.01f)
        fader.updateMeters();
    fader.updateMeters();
    EXPECT_EQ (bar->getShownLevel(), 0.0f);
}

// A meter asks the render layer for a frame only when it moved: every tick of a falling bar does,
// and the tick that takes the clip mark away; a still meter (empty bars, no mark) never does, so
// the render thread can sleep while the transport is stopped.
TEST (LevelFaderMeter, AsksForAFrameOnlyWhenABarMoves)
{
    CountingEditor counting;
    auto& fader = counting.fader;
    auto& requests = counting.requests;

    feed (fader, 2, 6.0f);
    auto ticks = [&] (int n)
    {
        int moved = 0;
        for (int i = 0; i < n; ++i)
        {
            const auto before = requests.load();
            fader.updateMeters();
            moved += requests.load() > before ? 1 : 0;
        }
        return moved;
    };
    EXPECT_EQ (ticks (1), 1);

    // Falling: the level drops 3 % a tick until it is empty, about 150 ticks from a full bar;
    // the clip mark goes after 23 of them.
    int fallingTicks = 0, stillFallingTicks = 0;
    while (fader.getBar (0)->getShownLevel() > 0.0f && fallingTicks < 1000)
    {
        ++fallingTicks;
        stillFallingTicks += 1 - ticks (1);
    }
    EXPECT_GT (fallingTicks, 100);
    EXPECT_EQ (stillFallingTicks, 0) << "a tick of a falling bar asked for no frame";

    EXPECT_EQ (ticks (50), 0) << "a still meter asked for frames";

    // The next peak moves it again.
    feed (fader, 2, -20.0f);
    EXPECT_EQ (ticks (1), 1);
}

// What a host sends while its transport is stopped but it keeps processing: silence reads -96 dB
// every block, and a steady signal the same peak every tick. Neither moves a bar once it is
// shown, so neither asks for frames; silence leaves the bars empty and lets the meter rest.
TEST (LevelFaderMeter, SilenceAndASteadyPeakAskForNoFrames)
{
    struct Case
    {
        const char* what;
        float db;
        int framesAtFirst;
        bool rests;
    };
    const Case cases[] = {
        { "silence", cmn::LevelMeasurer::silenceDb, 0, true },
        { "a level below the bar's floor", -90.0f, 0, true },
        { "a steady -20 dB", -20.0f, 1, false },
        { "a steady full scale", 6.0f, 1, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CountingEditor counting;
        auto& fader = counting.fader;
        auto& requests = counting.requests;
        feed (fader, 2, cmn::LevelMeasurer::emptyDb);   // the bars come, empty
        fader.updateMeters();

        int first = 0;
        for (int tick = 0; tick < 60; ++tick)
        {
            const auto before = requests.load();
            feed (fader, 2, c.db);
            fader.updateMeters();
            if (tick == 0)
                first = requests.load() - before;
            else
                EXPECT_EQ (requests.load(), before) << "tick " << tick;
        }
        EXPECT_EQ (first, c.framesAtFirst);
        EXPECT_EQ (fader.isAtRest(), c.rests);
        EXPECT_EQ (fader.getBar (0)->getShownLevel() > 0.0f, ! c.rests);
    }
}

// A meter at rest (a second of ticks without a peak or a move) looks for peaks every 200 ms
// instead of every 40 ms; the first peak brings the 40 ms tick back. Faders share the clock: it
// slows only while every one of them rests.
TEST (LevelFaderMeter, AMeterAtRestTicksSlowerUntilAPeakComes)
{
    Fader first (nullptr), second (nullptr);
    cmn::LevelMeasurer::Ptr measurer (new cmn::LevelMeasurer()), other (new cmn::LevelMeasurer());
    first.setLevelMeasurer (measurer);
    second.setLevelMeasurer (other);
    EXPECT_EQ (first.getUpdateIntervalMs(), Fader::updateIntervalMs);

    feed (first, 2, -6.0f);
    for (int i = 0; i < 400 && ! (first.isAtRest() && second.isAtRest()); ++i)
    {
        first.updateMeters();
        second.updateMeters();
    }
    ASSERT_TRUE (first.isAtRest() && second.isAtRest());
    EXPECT_EQ (first.getBar (0)->getShownLevel(), 0.0f);
    EXPECT_TRUE (pumpUntil ([&] { return first.getUpdateIntervalMs() == Fader::restingIntervalMs; }, 2000));

    feed (second, 1, -20.0f);
    EXPECT_TRUE (pumpUntil ([&] { return second.getUpdateIntervalMs() == Fader::updateIntervalMs; }, 2000));
    EXPECT_FALSE (second.isAtRest());
}

TEST (LevelFaderMeter, TheTimerConsumesPeaksEveryFortyMilliseconds)
{
    Fader fader (nullptr);
    cmn::LevelMeasurer::Ptr measurer (new cmn::LevelMeasurer());
    fader.setLevelMeasurer (measurer);
    measurer->measure (constantBuffer (2, 1.0f), 64);
    EXPECT_TRUE (pumpUntil ([&] { return fader.getNumBars() == 2; }, 1000));
    EXPECT_NEAR (fader.getBar (1)->getShownLevel(), std::exp (-0.3f), 0.05f);
    EXPECT_TRUE (pumpUntil ([&] { return fader.getBar (1)->getShownLevel() < 0.7f; }, 1000));
}

TEST (HorzLevelFaderLayout, TheLabelTakesItsWidthOnTheLeftAndTheSliderAndBarsTheRest)
{
    cmn::HorzLevelFader fader (nullptr, nullptr, "INP", juce::Colour (0xff3e82a6));
    fader.setSize (240, 24);
    EXPECT_TRUE (fader.isOpaque());

    const auto& font = cmn::PluginLookAndFeel::getInstance()->boldFont;
    const int lw = juce::roundToInt (std::ceil (font.getStringWidthFloat ("INP")) * 1.25f);
    EXPECT_EQ (fader.getBarsArea(), juce::Rectangle<int> (lw, 0, 240 - lw, 24));
    EXPECT_EQ (fader.getSlider().getBounds(), fader.getBarsArea());

    // The thumb is the 63 x 74 image scaled to the slider's height, centred on the value.
    const auto thumb = fader.getSlider().getThumbBounds();
    EXPECT_NEAR (thumb.getWidth(), 63.0f * 24.0f / 74.0f, 1.0e-4f);
    EXPECT_NEAR (thumb.getCentreX(), fader.getSlider().getPositionOfValue (fader.getSlider().getValue()), 1.0e-4f);

    // Painted: the status-bar colour and the label in its colour on the left.
    auto image = fader.createComponentSnapshot (fader.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (1, 1), cmn::PluginLookAndFeel::getInstance()->barBackgroundColour);
    bool labelDrawn = false;
    for (int x = 0; x < lw; ++x)
        for (int y = 0; y < 24; ++y)
            labelDrawn |= image.getPixelAt (x, y).getBlue() > 0x80;
    EXPECT_TRUE (labelDrawn);
}
