// The product editor draws a frame only when something it shows changed: with the transport
// stopped and nothing moving its render thread sleeps; a parameter change, new analyser data, a
// resize and a release of the processor each bring frames; when the audio stops, the frames stop
// once the curve lies flat.
#include "EditorTestSupport.h"
#include "XInput.h"

#include "editor/PluginStatusBar.h"
#include "editor/PluginToolbar.h"
#include "editor/SpectrumView.h"
#include "ui/HousekeepingClock.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace quillet::test;

namespace
{
class EditorRedrawTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        if (IsSkipped())
            return;

        processor->setPlayConfigDetails (2, 2, 48000.0, 512);
        processor->prepareToPlay (48000.0, 512);
        auto& e = openProductEditor();
        showOnDesktop (e, { 20, 20, e.getWidth(), e.getHeight() });
        manager = e.getRenderManager();
        ASSERT_NE (manager, nullptr);
        auto* panel = dynamic_cast<cmn::SpectrumPanel*> (e.getMainPanel());
        ASSERT_NE (panel, nullptr);
        view = panel->getSpectrumComp();
        ASSERT_TRUE (pumpUntil ([&] { return manager->isContextAlive() && view->getNumRenderPasses() > 0; }, 20000));
    }

    void TearDown() override
    {
        editor.reset();
        if (processor != nullptr)
            processor->releaseResources();
        EditorTest::TearDown();
    }

    int frames() const { return manager->getNumFramesRendered(); }

    bool noFramesFor (int ms)
    {
        const auto before = frames();
        pumpFor (ms);
        return frames() == before;
    }

    /** Waits until frames have stopped coming: the editor's first frames, the analysers' start,
        and JUCE's own look at the window's place (every 400 ms) after it moved. */
    bool framesSettle() { return pumpUntil ([this] { return noFramesFor (500); }, 20000); }

    bool framesCome()
    {
        const auto before = frames();
        return pumpUntil ([&] { return frames() > before; }, 5000);
    }

    /** Blocks of a 1 kHz tone at the given amplitude, as the host's audio thread would send them. */
    void feed (int blocks, float amplitude)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 512; ++i)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, amplitude * std::sin (0.1309f * (float) (fed + i)));
            fed += 512;
            processor->processBlock (buffer, midi);
        }
    }

    juce::Render3DManager* manager = nullptr;
    cmn::SpectrumComp* view = nullptr;
    int fed = 0;
};

/** A host's audio thread: 512-sample blocks of a 1 kHz tone at the amplitude set (0: silence),
    one every 512/48000 s. */
class RealTimeFeeder
{
public:
    RealTimeFeeder (juce::AudioProcessor& p, float initialAmplitude) : processor (p), amplitude (initialAmplitude)
    {
        thread = std::thread ([this]
        {
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            auto deadline = std::chrono::steady_clock::now();
            for (long long n = 0; running; n += 512)
            {
                const float a = amplitude.load();
                for (int i = 0; i < 512; ++i)
                    for (int c = 0; c < 2; ++c)
                        buffer.setSample (c, i, a * std::sin (0.1309f * (float) ((n + i) % 48000)));
                processor.processBlock (buffer, midi);
                deadline += std::chrono::microseconds (10667);
                std::this_thread::sleep_until (deadline);
            }
        });
    }

    ~RealTimeFeeder()
    {
        running = false;
        thread.join();
    }

    std::atomic<float>& level() { return amplitude; }

private:
    juce::AudioProcessor& processor;
    std::atomic<float> amplitude;
    std::atomic<bool> running { true };
    std::thread thread;
};
} // namespace

TEST_F (EditorRedrawTest, StillWithTheTransportStoppedAndAFrameForEachChange)
{
    ASSERT_TRUE (framesSettle());
    EXPECT_TRUE (noFramesFor (600)) << "frames while nothing changed";

    // A parameter the host automates: its knob moves.
    auto* semitones = processor->parameterState.getParameter ("semitones");
    ASSERT_NE (semitones, nullptr);
    semitones->setValueNotifyingHost (0.8f);
    EXPECT_TRUE (framesCome()) << "parameter";
    EXPECT_TRUE (framesSettle());

    // The window resized by the host.
    editor->setSize (editor->getWidth() + 40, editor->getHeight());
    EXPECT_TRUE (framesCome()) << "resize";
    EXPECT_TRUE (framesSettle());
}

TEST_F (EditorRedrawTest, NewAnalyserDataBringsFramesAndTheyStopOnceTheCurveLiesFlat)
{
    // With the meters disconnected only the analysers see the tone.
    disconnectMeters (*editor);
    ASSERT_TRUE (framesSettle());

    const auto rebuilds = view->getNumPathRebuilds();
    const auto before = frames();
    feed (40, 0.01f);
    EXPECT_TRUE (pumpUntil ([&] { return view->getNumPathRebuilds() > rebuilds; }, 5000)) << "no frame drew the new curve";
    EXPECT_GT (frames(), before);

    // The audio stops: the analysers fall to silence over a few frames, then nothing moves.
    EXPECT_TRUE (framesSettle());
    EXPECT_TRUE (noFramesFor (600)) << "frames after the curve fell flat";

    // The same with the host still sending blocks, of silence: nothing moves once the curve lies
    // flat, and the first block that is not silent brings frames at once.
    for (int i = 0; i < 40; ++i)
        feed (1, 0.0f);
    EXPECT_TRUE (framesSettle());
    {
        const auto still = frames();
        for (int i = 0; i < 60; ++i)
        {
            feed (1, 0.0f);
            pumpFor (10);
        }
        EXPECT_EQ (frames(), still) << "frames while the host sent silence";
    }
    const auto rebuildsBeforeTone = view->getNumPathRebuilds();
    feed (12, 0.01f);
    EXPECT_TRUE (pumpUntil ([&] { return view->getNumPathRebuilds() > rebuildsBeforeTone; }, 5000)) << "the tone after silence";
    EXPECT_TRUE (framesSettle());

    // Released by the host, the processor drops its analysers: a frame shows the view without them.
    processor->releaseResources();
    EXPECT_TRUE (framesCome()) << "release";
}

// Many hosts keep calling the plug-in with silence while their transport is stopped. Once the
// meters have fallen and the curves lie flat, silence changes nothing on screen: no frames; the
// first block of a tone brings them back at once.
TEST_F (EditorRedrawTest, SilenceFromTheHostDrawsNothingOnceThePictureSettled)
{
    RealTimeFeeder feeder (*processor, 0.1f);
    EXPECT_TRUE (framesCome()) << "the tone";
    pumpFor (300);

    feeder.level() = 0.0f;
    ASSERT_TRUE (framesSettle()) << "frames kept coming with the host sending silence";
    EXPECT_TRUE (noFramesFor (1500)) << "frames while the host sent silence";

    const auto rebuilds = view->getNumPathRebuilds();
    feeder.level() = 0.1f;
    EXPECT_TRUE (framesCome()) << "the tone after silence";
    EXPECT_TRUE (pumpUntil ([&] { return view->getNumPathRebuilds() > rebuilds; }, 5000));
}

// At rest (the host sending silence, the picture settled, the mouse away) the editor's timers
// rest too: the housekeeping clock of meters and timelines only looks for sound, five times a
// second, and the tooltip window's timer and the parameter trees' flush timers are stopped. The
// first blocks of a tone bring the meters back to their quick tick, and a parameter change
// reaches the tree (the undo history) without a timer.
TEST_F (EditorRedrawTest, AtRestTheTimersRestAndAToneWakesTheMeters)
{
    juce::SharedResourcePointer<cmn::HousekeepingClock> clock;
    auto& input = editor->getStatusBar()->getInputFader();
    auto* tooltips = editor->getTooltipRest();
    ASSERT_NE (tooltips, nullptr);
    auto treeTimerRuns = [&] { return ((juce::Timer*) &processor->parameterState)->isTimerRunning(); };

    RealTimeFeeder feeder (*processor, 0.0f);
    ASSERT_TRUE (framesSettle());
    ASSERT_TRUE (pumpUntil ([&] { return clock->getInterval() == cmn::HousekeepingClock::restingIntervalMs; }, 5000));
    ASSERT_TRUE (pumpUntil ([&] { return ! tooltips->isTooltipTimerRunning(); }, 5000));
    EXPECT_FALSE (treeTimerRuns());

    // Timer callbacks over a second of silence: five, one more at most for where the second
    // starts (the clock never catches up on ticks it missed, so a loaded machine only gives fewer).
    const int ticksBefore = clock->getNumTicks();
    pumpFor (1000);
    EXPECT_LE (clock->getNumTicks() - ticksBefore, 1000 / cmn::HousekeepingClock::restingIntervalMs + 1);
    EXPECT_EQ (clock->getInterval(), cmn::HousekeepingClock::restingIntervalMs);
    EXPECT_FALSE (tooltips->isTooltipTimerRunning());
    EXPECT_FALSE (treeTimerRuns());

    feeder.level() = 0.1f;
    EXPECT_TRUE (pumpUntil ([&] { return input.getNumBars() > 0 && input.getBar (0)->getShownLevel() > 0.0f; }, 5000)) << "the meter after silence";
    EXPECT_EQ (clock->getInterval(), cmn::HousekeepingClock::busyIntervalMs);
    EXPECT_FALSE (input.isAtRest());

    auto* semitones = processor->parameterState.getParameter ("semitones");
    ASSERT_NE (semitones, nullptr);
    semitones->setValueNotifyingHost (0.75f);
    const auto child = processor->parameterState.state.getChildWithProperty ("id", "semitones");
    EXPECT_TRUE (pumpUntil ([&] { return std::abs ((float) child.getProperty ("value") - semitones->convertFrom0to1 (0.75f)) < 1.0e-4f; }, 5000));
    EXPECT_FALSE (treeTimerRuns());
}

// The tooltip window's timer rests while the mouse is away, and the real pointer brings it back:
// a tip shows over a button, hides when the pointer leaves the editor, and shows again after the
// timer had stopped.
TEST_F (EditorRedrawTest, TooltipsShowAgainAfterTheirTimerRested)
{
    auto* tooltips = editor->getTooltipRest();
    auto* window = editor->getTooltipWindow();
    ASSERT_NE (tooltips, nullptr);
    ASSERT_NE (window, nullptr);
    const auto save = editor->getToolbar()->getSaveButton().getScreenBounds().getCentre();
    const auto away = editor->getScreenBounds().getBottomRight() + juce::Point<int> (40, 40);

    // JUCE shows tips only while the process has the keyboard focus.
    editor->getTopLevelComponent()->toFront (true);
    ASSERT_TRUE (pumpUntil ([] { return juce::Process::isForegroundProcess(); }, 5000));

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        ASSERT_TRUE (XInput::moveTo (save + juce::Point<int> (round, 0)));
        EXPECT_TRUE (pumpUntil ([&] { return tooltips->isTooltipTimerRunning(); }, 5000));
        EXPECT_TRUE (pumpUntil ([&] { return window->isVisible(); }, 5000)) << "no tip over the save button";

        ASSERT_TRUE (XInput::moveTo (away));
        EXPECT_TRUE (pumpUntil ([&] { return ! window->isVisible(); }, 5000)) << "the tip stayed";
        EXPECT_TRUE (pumpUntil ([&] { return ! tooltips->isTooltipTimerRunning(); }, 5000)) << "the timer kept running";
    }
}

//==============================================================================
// With frames drawn only on change, a change that asks for no frame stays invisible to every test
// but one that looks at the screen. Each change below must show on screen, and the picture it
// settles to must equal the one a full redraw of everything gives.
namespace
{
class EditorPicturesTest : public EditorWithPresetsTest
{
protected:
    void SetUp() override
    {
        EditorWithPresetsTest::SetUp();
        if (IsSkipped())
            return;

        processor->setPlayConfigDetails (2, 2, 48000.0, 512);
        processor->prepareToPlay (48000.0, 512);
        auto& e = openProductEditor();
        showOnDesktop (e, { 0, 0, e.getWidth(), e.getHeight() });
        manager = e.getRenderManager();
        ASSERT_NE (manager, nullptr);
        // The editor owes one frame once its context is alive: the renderers are initialised as
        // the context is created, before that frame, and their own request for a frame may be
        // served by it. Whatever comes later (the preset list handed over in turns) brings its
        // own frames; settle() waits for them.
        ASSERT_TRUE (pumpUntil ([&] { return manager->isContextAlive() && manager->getNumFramesRendered() > 0; }, 20000));
        ASSERT_TRUE (settle());
    }

    void TearDown() override
    {
        editor.reset();
        if (processor != nullptr)
            processor->releaseResources();
        EditorWithPresetsTest::TearDown();
    }

    /** Waits until no frame has come for 400 ms, then for the last one to reach the screen. */
    bool settle()
    {
        const bool still = pumpUntil ([this]
        {
            const auto before = manager->getNumFramesRendered();
            pumpFor (400);
            return manager->getNumFramesRendered() == before;
        }, 20000);
        pumpFor (50);
        return still;
    }

    /** The editor's window as the screen shows it. */
    juce::Image picture() const { return captureScreen().getClippedImage (editor->getScreenBounds()); }

    /** The picture after everything was painted and drawn again from what it shows now. */
    juce::Image redrawnPicture()
    {
        editor->repaint();
        manager->requestFrame();
        settle();
        return picture();
    }

    /** Pixels that differ by more than a rounding's worth in any colour; -1 for pictures of
        different sizes. */
    static int differences (const juce::Image& a, const juce::Image& b, juce::Rectangle<int>* where = nullptr)
    {
        if (a.getBounds() != b.getBounds() || ! a.isValid())
            return -1;
        int n = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (! isColourNear (a.getPixelAt (x, y), b.getPixelAt (x, y), 6))
                {
                    ++n;
                    if (where != nullptr)
                        *where = where->isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : where->getUnion ({ x, y, 1, 1 });
                }
        return n;
    }

    /** The change must alter the picture, and what it settles to must be what a full redraw
        shows. */
    void expectShows (const char* what, const std::function<void()>& change)
    {
        SCOPED_TRACE (what);
        ASSERT_TRUE (settle());
        const auto before = picture();
        change();
        ASSERT_TRUE (settle());
        const auto after = picture();
        EXPECT_GT (differences (before, after), 0) << "the change did not reach the screen";
        juce::Rectangle<int> stale;
        EXPECT_EQ (differences (after, redrawnPicture(), &stale), 0) << "stale pixels in " << stale.toString();
    }

    juce::RangedAudioParameter& parameter (const juce::String& id) { return *processor->parameterState.getParameter (id); }

    juce::Render3DManager* manager = nullptr;
};
} // namespace

// However few frames the opening took (one, when the renderers' own request was served by the
// first frame), the window shows the whole editor, not a blank or partial picture.
TEST_F (EditorPicturesTest, AFreshlyOpenedEditorShowsItsWholePicture)
{
    const auto first = picture();
    juce::Rectangle<int> stale;
    EXPECT_EQ (differences (first, redrawnPicture(), &stale), 0) << "stale pixels in " << stale.toString();
}

TEST_F (EditorPicturesTest, HostParameterChangesReachTheScreenFromAnyThread)
{
    expectShows ("message thread", [&] { parameter ("semitones").setValueNotifyingHost (0.8f); });

    expectShows ("another thread", [&]
    {
        std::thread host ([&] { parameter ("bass").setValueNotifyingHost (0.9f); });
        host.join();
    });

    // Automation: many changes in a row from the audio thread, the last one differing.
    expectShows ("a burst", [&]
    {
        std::thread host ([&]
        {
            for (int i = 0; i < 500; ++i)
                for (const char* id : { "mid", "treble", "pan" })
                    parameter (id).setValueNotifyingHost ((float) ((i * 37) % 100) / 100.0f);
            for (const char* id : { "mid", "treble", "pan" })
                parameter (id).setValueNotifyingHost (0.15f);
        });
        host.join();
    });
}

TEST_F (EditorPicturesTest, AStateSetByTheHostAPresetAndAnABSwitchReachTheScreen)
{
    expectShows ("setStateInformation", [&]
    {
        QuillProcessor other;
        other.parameterState.getParameter ("semitones")->setValueNotifyingHost (0.1f);
        other.parameterState.getParameter ("mix")->setValueNotifyingHost (0.3f);
        juce::MemoryBlock state;
        other.getStateInformation (state);
        processor->setStateInformation (state.getData(), (int) state.getSize());
    });

    expectShows ("a preset loaded", [&]
    {
        auto& presets = *editor->getPresetManager();
        ASSERT_TRUE (presets.loadPresetByItemId (itemIdOf (presets, "Mine")));
    });

    // A differs from B once an edit is made; switching shows B's values and the toggled buttons.
    parameter ("cents").setValueNotifyingHost (0.9f);
    expectShows ("switch to B", [&] { processor->switchToStateB(); });
    expectShows ("switch back to A", [&] { processor->switchToStateA(); });
}

TEST_F (EditorPicturesTest, UncoveredAndRestoredWindowsShowWhatChangedMeanwhile)
{
    // Another window over the whole editor, then taken away: the exposed editor draws again.
    juce::Component cover;
    cover.setOpaque (true);
    expectShows ("uncovered", [&]
    {
        showOnDesktop (cover, editor->getScreenBounds());
        cover.toFront (false);
        settle();
        parameter ("semitones").setValueNotifyingHost (0.3f);
        cover.removeFromDesktop();
    });

    // Minimised (its window unmapped, as a window manager does), changed meanwhile, restored.
    const auto window = juce::String ((juce::pointer_sized_uint) editor->getWindowHandle());
    expectShows ("restored", [&]
    {
        ASSERT_TRUE (XInput::xdotool ({ "windowunmap", "--sync", window }));
        settle();
        parameter ("semitones").setValueNotifyingHost (0.6f);
        ASSERT_TRUE (XInput::xdotool ({ "windowmap", "--sync", window }));
    });
}

TEST_F (EditorPicturesTest, HoverAndPressFeedbackReachTheScreen)
{
    auto& button = *editor->getToolbar()->getBButton();
    ASSERT_TRUE (XInput::moveTo (editor->getScreenBounds().getBottomRight() - juce::Point<int> (4, 4)));
    expectShows ("hover", [&] { ASSERT_TRUE (XInput::moveTo (button.getScreenBounds().getCentre())); });
    expectShows ("press", [&] { ASSERT_TRUE (XInput::xdotool ({ "mousedown", "1" })); });
    expectShows ("release", [&] { ASSERT_TRUE (XInput::xdotool ({ "mouseup", "1" })); });
}

// A spectrum that settled with the host's audio stopped (its curve fell to the floor) is built again
// for a resized plot: nothing of the curve built for the old plot stays on screen.
TEST_F (EditorPicturesTest, AResizedEditorRedrawsASettledSpectrumAtItsNewSize)
{
    auto& view = *dynamic_cast<cmn::SpectrumPanel&> (*editor->getMainPanel()).getSpectrumComp();
    disconnectMeters (*editor);

    // Pixels of either curve (line or fill) in the lower part of the plot, below the control panel.
    auto curvePixels = [&] (const juce::Image& shot)
    {
        const auto plot = view.localAreaToGlobal (view.getPlotArea()) - editor->getScreenPosition();
        const auto band = plot.withTrimmedTop (plot.getHeight() * 3 / 5).reduced (4, 0);
        int n = 0;
        for (int y = band.getY(); y < band.getBottom(); ++y)
            for (int x = band.getX(); x < band.getRight(); ++x)
                if (const auto c = shot.getPixelAt (x, y); c.getBlue() > c.getRed() + 45 || (c.getRed() > c.getBlue() + 60 && c.getGreen() > c.getBlue() + 40))
                    ++n;
        return n;
    };

    {
        RealTimeFeeder feeder (*processor, 0.25f);
        ASSERT_TRUE (pumpUntil ([&] { return view.getNumPathRebuilds() > 8; }, 10000));
        pumpFor (200);
        EXPECT_GT (curvePixels (picture()), 1000) << "the tone's curve shows";
    }
    ASSERT_TRUE (settle());
    ASSERT_EQ (curvePixels (picture()), 0) << "the curve fell to the floor";

    // Larger (the window manager or the host), then smaller again: the screen is 1280 wide and
    // the editor at least 1024.
    for (const auto grow : { juce::Point<int> (200, 120), juce::Point<int> (-150, -90) })
    {
        editor->setSize (editor->getWidth() + grow.x, editor->getHeight() + grow.y);
        ASSERT_TRUE (settle());
        const auto shot = picture();
        EXPECT_EQ (curvePixels (shot), 0) << "the curve built for the old plot, after growing by " << grow.toString();
        EXPECT_EQ (differences (shot, redrawnPicture()), 0);
    }
}
