// The standalone window under real window managers on a private display: openbox maximises and
// restores it as a pager asks, i3 tiles it below its minimum size without a fight, and the audio
// settings' mute toggle stays under the pointer through twenty clicks at one spot while the
// banner it controls shows and hides; under openbox and i3 alike, the screen sampled every few
// milliseconds through those clicks shows neither the window nor the dialog move at any moment.

#include "StandaloneWindowTest.h"

#include "ScreenCapture.h"
#include "standalone/StndlPluginHolderSettings.h"
#include "ui/FullClientDialog.h"

#include <atomic>
#include <thread>
#include <vector>

// Xlib last: its macros (KeyPress, Bool, ...) clash with JUCE's names.
#include "WindowManagerSession.h"

using namespace quillet::test;

class StndlWindowManager : public StandaloneWindowTest
{
protected:
    void TearDown() override
    {
        frame = nullptr;
        pumpFor (50);
        windowManager = nullptr;
        StandaloneWindowTest::TearDown();
    }

    bool startWindowManager (WindowManagerSession::Kind kind)
    {
        windowManager = std::make_unique<WindowManagerSession> (kind);
        return windowManager->isRunning();
    }

    /** The window under openbox, muted (the banner showing), with the product's editor drawn. */
    cmn::PluginEditor* openUnderOpenbox() { return openUnder (WindowManagerSession::Kind::openbox); }

    /** The same under either window manager. */
    cmn::PluginEditor* openUnder (WindowManagerSession::Kind kind)
    {
        if (! startWindowManager (kind))
            return nullptr;
        open();
        auto* editor = editorOnScreen();
        EXPECT_TRUE (client().isNotificationShowing());
        return editor;
    }

    /** Clicks the banner as the user does; the audio settings panel once its dialog shows. */
    cmn::StndlPluginHolder::SettingsComponent* openAudioSettingsFromTheBanner()
    {
        cmn::FullClientDialog* dialog = nullptr;
        if (! XInput::click (client().getNotificationArea().getButton())
            || ! pumpUntil ([&] { return (dialog = findComponent<cmn::FullClientDialog> (client())) != nullptr; }, 5000))
            return nullptr;
        return dynamic_cast<cmn::StndlPluginHolder::SettingsComponent*> (dialog->getContent());
    }

    ::Window windowId() const { return (::Window) (juce::pointer_sized_int) frame->getWindowHandle(); }

    std::unique_ptr<WindowManagerSession> windowManager;
};

//==============================================================================
TEST_F (StndlWindowManager, TheMuteToggleStaysUnderThePointerThroughTwentyClicksFastAndSlow)
{
    auto* editor = openUnderOpenbox();
    if (windowManager == nullptr || ! windowManager->isRunning())
        GTEST_SKIP() << "openbox is not installed";
    ASSERT_NE (editor, nullptr);

    auto* panel = openAudioSettingsFromTheBanner();
    ASSERT_NE (panel, nullptr);
    auto& toggle = panel->getMuteButton();
    pumpFor (300);

    // One spot on the screen, where the toggle first showed. Whether the toggle is under it is
    // asked as the X server and JUCE's hit test answer it: the spot in the window's own
    // coordinates, as the server has the window now, inside the toggle's area in the window.
    const ForeignWindow view (windowId());
    const auto spot = toggle.getScreenBounds().getCentre();
    auto toggleUnderSpot = [&]
    {
        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates (view.getDisplay(), DefaultRootWindow (view.getDisplay()), view.getWindow(), spot.x, spot.y, &x, &y, &child);
        const auto inWindow = frame->getLocalArea (&toggle, toggle.getLocalBounds());
        return inWindow.reduced (2).contains (x, y);
    };
    ASSERT_TRUE (toggleUnderSpot());

    struct Pace
    {
        const char* what;
        int intervalMs;
    };
    for (const auto& pace : { Pace { "fast", 100 }, Pace { "slow", 1000 } })
    {
        SCOPED_TRACE (pace.what);
        for (int click = 1; click <= 20; ++click)
        {
            SCOPED_TRACE ("click " + std::to_string (click));
            const bool wasMuted = (bool) holder().shouldMuteInput.getValue();
            const auto start = juce::Time::getMillisecondCounter();
            ASSERT_TRUE (XInput::click (spot));
            ASSERT_TRUE (pumpUntil ([&] { return (bool) holder().shouldMuteInput.getValue() != wasMuted; }, 5000))
                << "the click did not reach the toggle";
            const auto elapsed = (int) (juce::Time::getMillisecondCounter() - start);
            pumpFor (juce::jmax (1, pace.intervalMs - elapsed));
            ASSERT_TRUE (toggleUnderSpot()) << "the toggle is at " << toggle.getScreenBounds().toString()
                                            << ", the window at " << view.screenBounds().toString();
            EXPECT_EQ (toggle.getToggleState(), ! wasMuted);
        }
    }
}

//==============================================================================
namespace
{
/** What the screen shows, read every few milliseconds on a thread and an X connection of its own
    while the test clicks: where a window is, and the first row of a one-pixel column of the
    screen that shows a colour (the top edge of whatever of that colour the column crosses). */
class ScreenSampler
{
public:
    struct Sample
    {
        double ms;
        juce::Rectangle<int> window;
        int edgeRow;   // -1: none in the column
    };

    ScreenSampler (::Window windowToWatch, juce::Rectangle<int> columnArea, juce::Colour edgeColour)
        : window (windowToWatch), column (columnArea), colour (edgeColour)
    {
        thread = std::thread ([this] { run(); });
    }

    ~ScreenSampler() { stop(); }

    std::vector<Sample> stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
        return samples;
    }

private:
    void run()
    {
        const ForeignWindow view (window);
        auto* display = view.getDisplay();
        if (display == nullptr)
            return;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        while (running)
        {
            Sample sample { juce::Time::getMillisecondCounterHiRes() - start, view.screenBounds(), -1 };
            if (auto* image = XGetImage (display, DefaultRootWindow (display), column.getX(), column.getY(), 1,
                                         (unsigned int) column.getHeight(), AllPlanes, ZPixmap))
            {
                for (int row = 0; row < column.getHeight() && sample.edgeRow < 0; ++row)
                {
                    const auto pixel = (juce::uint32) XGetPixel (image, 0, row);
                    if (isColourNear (juce::Colour ((juce::uint8) (pixel >> 16), (juce::uint8) (pixel >> 8), (juce::uint8) pixel), colour, 3))
                        sample.edgeRow = column.getY() + row;
                }
                XDestroyImage (image);
            }
            samples.push_back (sample);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    }

    const ::Window window;
    const juce::Rectangle<int> column;
    const juce::Colour colour;
    std::atomic<bool> running { true };
    std::vector<Sample> samples;
    std::thread thread;
};
} // namespace

// Muting and unmuting in the audio settings shows and hides the banner above the editor. Under
// openbox and i3 (which answer a window's change of size each in its own way, and late), clicks
// on the mute toggle, fast and slow, while the screen is read every few milliseconds: at no moment
// does the window change its place or size, nor the dialog (the top edge of its title strip) its
// place, so no click can land on another control.
TEST_F (StndlWindowManager, NothingOnTheScreenMovesWhileTheMuteToggleIsClicked)
{
    struct Manager
    {
        const char* what;
        WindowManagerSession::Kind kind;
    };
    for (const auto& manager : { Manager { "openbox", WindowManagerSession::Kind::openbox }, Manager { "i3", WindowManagerSession::Kind::i3 } })
    {
        SCOPED_TRACE (manager.what);
        auto* editor = openUnder (manager.kind);
        if (windowManager == nullptr || ! windowManager->isRunning())
        {
            std::cout << "Skipped: " << manager.what << " is not installed\n";
            continue;
        }
        ASSERT_NE (editor, nullptr);

        auto* panel = openAudioSettingsFromTheBanner();
        ASSERT_NE (panel, nullptr);
        auto* dialog = findComponent<cmn::FullClientDialog> (client());
        auto& toggle = panel->getMuteButton();
        pumpFor (500);

        // A column across the top edge of the dialog's title strip, with room above and below for
        // a move of the banner's height.
        const auto& lf = *cmn::PluginLookAndFeel::getInstance();
        const auto titleTop = panel->getScreenY() - dialog->getTitleHeight();
        const juce::Rectangle<int> column (panel->getScreenX() + 4, titleTop - 60, 1, 120);
        ASSERT_TRUE (pumpUntil ([&] { return isColourNear (captureScreen().getPixelAt (column.getX(), titleTop + 2), lf.panelBackgroundColour, 3); }, 5000))
            << "the title strip is not drawn";
        const auto spot = toggle.getScreenBounds().getCentre();

        ScreenSampler sampler (windowId(), column, lf.panelBackgroundColour);
        pumpFor (100);
        int clicks = 0;
        for (const int intervalMs : { 150, 150, 150, 150, 150, 600, 600, 600, 600, 600 })
        {
            const bool wasMuted = (bool) holder().shouldMuteInput.getValue();
            const auto start = juce::Time::getMillisecondCounter();
            ASSERT_TRUE (XInput::click (spot));
            ASSERT_TRUE (pumpUntil ([&] { return (bool) holder().shouldMuteInput.getValue() != wasMuted
                                                 && client().isNotificationShowing() != wasMuted; }, 5000))
                << "click " << clicks + 1 << " did not reach the toggle";
            ++clicks;
            pumpFor (juce::jmax (1, intervalMs - (int) (juce::Time::getMillisecondCounter() - start)));
        }
        const auto samples = sampler.stop();

        ASSERT_GT (samples.size(), 200u) << "the screen was read too rarely to see a move";
        const auto& first = samples.front();
        EXPECT_GE (first.edgeRow, titleTop - 5); // the frame's outline may come first
        EXPECT_LE (first.edgeRow, titleTop + 5);
        int moved = 0;
        for (const auto& sample : samples)
        {
            if (sample.window != first.window || sample.edgeRow != first.edgeRow)
            {
                if (moved++ < 5)
                    ADD_FAILURE() << "at " << sample.ms << " ms the window is at " << sample.window.toString() << " (was "
                                  << first.window.toString() << ") and the dialog's top edge at " << sample.edgeRow << " (was "
                                  << first.edgeRow << ")";
            }
        }
        EXPECT_EQ (moved, 0) << "of " << samples.size() << " samples";
        std::cout << manager.what << ": " << clicks << " clicks, " << samples.size() << " samples over "
                  << juce::roundToInt (samples.back().ms) << " ms (one every "
                  << juce::String (samples.back().ms / (double) samples.size(), 1) << " ms), " << moved << " with a move\n";

        frame = nullptr;
        pumpFor (50);
        windowManager = nullptr;
    }
}

//==============================================================================
TEST_F (StndlWindowManager, OpenboxMaximisesAndRestoresTheWindowAndTheEditorFollows)
{
    auto* editor = openUnderOpenbox();
    if (windowManager == nullptr || ! windowManager->isRunning())
        GTEST_SKIP() << "openbox is not installed";
    ASSERT_NE (editor, nullptr);

    // The window manager is told the real minimum (the editor's, with the banner, the title bar
    // and the border) and no maximum it could ever reach.
    ForeignWindow view (windowId());
    const auto limits = view.sizeLimits();
    ASSERT_TRUE (limits.minimum.has_value());
    const auto border = frame->getContentComponentBorder();
    const juce::Point<int> minimum (editor->getConstrainer()->getMinimumWidth() + border.getLeftAndRight(),
                                    editor->getConstrainer()->getMinimumHeight() + cmn::StndlPluginClientWnd::bannerHeight
                                        + border.getTopAndBottom());
    EXPECT_EQ (*limits.minimum, minimum);
    const juce::Rectangle<int> screen (0, 0, DisplayWidth (view.getDisplay(), 0), DisplayHeight (view.getDisplay(), 0));
    if (limits.maximum.has_value())
        EXPECT_TRUE (limits.maximum->x >= screen.getWidth() && limits.maximum->y >= screen.getHeight()) << limits.maximum->toString();

    const auto restored = view.screenBounds();
    ASSERT_GT (restored.getWidth(), minimum.x);
    ASSERT_LT (restored.getWidth(), screen.getWidth());
    const auto editorRestored = editor->getBounds();

    // The editor fills the window under the banner, as after a corner drag.
    auto editorFillsTheWindow = [&]
    {
        return editor->getWidth() == frame->getWidth() - border.getLeftAndRight()
            && editor->getHeight() == frame->getHeight() - border.getTopAndBottom() - cmn::StndlPluginClientWnd::bannerHeight;
    };

    struct Way
    {
        const char* what;
        std::function<void (bool)> request;
    };
    const Way ways[] = {
        { "a pager's _NET_WM_STATE message", [&] (bool maximised) { view.requestMaximised (maximised); } },
        { "openbox's keys", [&] (bool maximised) { XInput::key (maximised ? "super+Up" : "super+Down"); } },
    };
    for (const auto& way : ways)
    {
        SCOPED_TRACE (way.what);
        way.request (true);
        EXPECT_TRUE (pumpUntil ([&] { return view.screenBounds() == screen && frame->getScreenBounds() == screen; }, 5000))
            << view.screenBounds().toString() << " on the server, " << frame->getScreenBounds().toString() << " in the window";
        EXPECT_TRUE (view.hasState ("_NET_WM_STATE_MAXIMIZED_VERT") && view.hasState ("_NET_WM_STATE_MAXIMIZED_HORZ"));
        EXPECT_TRUE (editorFillsTheWindow()) << editor->getBounds().toString();
        EXPECT_EQ (editor->getScreenBounds().getBottomRight(), screen.getBottomRight() - juce::Point<int> (border.getRight(), border.getBottom()));

        way.request (false);
        EXPECT_TRUE (pumpUntil ([&] { return view.screenBounds() == restored && frame->getScreenBounds() == restored; }, 5000))
            << view.screenBounds().toString() << " on the server, " << frame->getScreenBounds().toString() << " in the window";
        EXPECT_FALSE (view.hasState ("_NET_WM_STATE_MAXIMIZED_VERT"));
        EXPECT_EQ (editor->getBounds(), editorRestored);
    }

    // Maximised, the banner hides and shows in its row: the window stays maximised and the editor
    // where it is.
    view.requestMaximised (true);
    ASSERT_TRUE (pumpUntil ([&] { return view.screenBounds() == screen && frame->getScreenBounds() == screen; }, 5000));
    for (const bool muted : { false, true })
    {
        SCOPED_TRACE (muted ? "muted" : "unmuted");
        holder().shouldMuteInput = muted;
        ASSERT_TRUE (pumpUntil ([&] { return client().isNotificationShowing() == muted; }));
        pumpFor (500);
        EXPECT_TRUE (pumpUntil ([&] { return view.screenBounds() == screen && frame->getScreenBounds() == screen; }, 5000))
            << view.screenBounds().toString() << " on the server, " << frame->getScreenBounds().toString() << " in the window";
        EXPECT_TRUE (view.hasState ("_NET_WM_STATE_MAXIMIZED_VERT"));
        EXPECT_EQ (editor->getScreenBounds().getBottomRight(), screen.getBottomRight() - juce::Point<int> (border.getRight(), border.getBottom()));
        EXPECT_EQ (editor->getWidth(), frame->getWidth() - border.getLeftAndRight());
    }
}

//==============================================================================
// The built application under i3.

namespace
{
/** The built application, started with the test's environment (its temporary home) on the
    test's display. */
class AppProcess
{
public:
    AppProcess() { started = process.start (juce::StringArray { QUILLET_APP_PATH }, 0); }
    /** Ended as Ctrl+C ends it, so it tidies up after itself (its socket's folder); killed when
        it does not end in time. */
    ~AppProcess()
    {
        if (pid > 0)
            ::kill (pid, SIGINT);
        pumpUntil ([this] { return ! process.isRunning(); }, 5000);
        process.kill();
    }

    /** Its visible top-level window, the only one of that name on the private display, once it
        shows one; its process id from the window. */
    ::Window findWindow()
    {
        ::Window found = 0;
        pumpUntil ([&]
        {
            found = (::Window) xdotool ({ "search", "--onlyvisible", "--name", "^MV Quillet$" })[0].getLargeIntValue();
            return found != 0;
        }, 20000);
        if (found != 0)
            pid = xdotool ({ "getwindowpid", juce::String ((juce::int64) found) })[0].getIntValue();
        return found;
    }

    /** Seconds on the CPU so far, user and system (/proc/<pid>/stat). */
    double cpuSeconds() const
    {
        const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", "");
        // After the name: the state is the first field, utime the 12th and stime the 13th.
        return (fields[12].getDoubleValue() + fields[13].getDoubleValue()) / (double) ::sysconf (_SC_CLK_TCK);
    }

    bool started = false;
    int pid = 0;

private:
    static juce::StringArray xdotool (const juce::StringArray& arguments)
    {
        juce::StringArray command { "/usr/bin/xdotool" };
        command.addArray (arguments);
        juce::ChildProcess child;
        return child.start (command) ? juce::StringArray::fromLines (child.readAllProcessOutput().trim()) : juce::StringArray();
    }

    juce::ChildProcess process;
};

/** Another program's window (xlogo), for as long as it is in scope. */
struct OtherWindow
{
    OtherWindow() { started = process.start (juce::StringArray { "/usr/bin/xlogo" }, 0); }
    ~OtherWindow() { process.kill(); }

    juce::ChildProcess process;
    bool started = false;
};
} // namespace

TEST_F (StndlWindowManager, UnderI3ATileNarrowerThanTheMinimumIsAcceptedAndNeverFought)
{
    if (! startWindowManager (WindowManagerSession::Kind::i3))
        GTEST_SKIP() << "i3 is not installed";
    if (! juce::File ("/usr/bin/xlogo").existsAsFile())
        GTEST_SKIP() << "xlogo (x11-apps) is not installed";

    AppProcess app;
    ASSERT_TRUE (app.started);
    const auto window = app.findWindow();
    ASSERT_NE (window, (::Window) 0);
    ASSERT_GT (app.pid, 0);
    ForeignWindow view (window);
    const juce::Rectangle<int> screen (0, 0, DisplayWidth (view.getDisplay(), 0), DisplayHeight (view.getDisplay(), 0));

    // Alone on the workspace, the window fills it: i3 needed no leave to resize it.
    ASSERT_TRUE (pumpUntil ([&] { return view.screenBounds() == screen; }, 10000)) << view.screenBounds().toString();
    const auto minimum = view.sizeLimits().minimum;
    ASSERT_TRUE (minimum.has_value());

    // A second window halves the workspace: the tile is narrower than the window's minimum.
    auto other = std::make_unique<OtherWindow>();
    ASSERT_TRUE (other->started);
    const int tileWidth = screen.getWidth() / 2;
    ASSERT_LT (tileWidth, minimum->x);
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (view.screenBounds().getWidth() - tileWidth) <= 1; }, 10000))
        << view.screenBounds().toString();

    // The window takes the tile and keeps it: no size of its own in answer. A fight shows as a
    // stream of ConfigureNotify events from i3, dozens a second for as long as the tile stays (i3
    // answers each request of a tiled window with one); once i3 has done laying out (a second
    // without one, which a fight never gives), at most a stray one may come on a busy machine.
    view.watchConfigures();
    bool settled = false;
    for (int second = 0; second < 10 && ! settled; ++second)
    {
        pumpFor (1000);
        settled = view.configures() == 0;
    }
    ASSERT_TRUE (settled) << "the window and i3 keep resizing it";

    const auto cpuBefore = app.cpuSeconds();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    pumpFor (3000);
    const auto cpuShare = (app.cpuSeconds() - cpuBefore) / ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);
    EXPECT_LE (view.configures(), 1) << "the window and i3 keep resizing it";
    EXPECT_LE (std::abs (view.screenBounds().getWidth() - tileWidth), 1) << view.screenBounds().toString();
    RecordProperty ("applicationCpuShareInNarrowTile", juce::String (cpuShare * 100.0, 2).toStdString());
    std::cout << "The application at rest in a tile below its minimum: " << juce::String (cpuShare * 100.0, 2) << " % of a core\n";

    // The other window goes: the window fills the workspace again.
    other = nullptr;
    EXPECT_TRUE (pumpUntil ([&] { return view.screenBounds() == screen; }, 10000)) << view.screenBounds().toString();
}
