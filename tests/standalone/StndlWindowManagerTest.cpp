// The standalone window under real window managers on a private display: openbox maximises and
// restores it as a pager asks, i3 tiles it below its minimum size without a fight, and the audio
// settings' mute toggle stays under the pointer through twenty clicks at one spot while the
// banner it controls shows and hides.

#include "StandaloneWindowTest.h"

#include "standalone/StndlPluginHolderSettings.h"
#include "ui/FullClientDialog.h"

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
    cmn::PluginEditor* openUnderOpenbox()
    {
        if (! startWindowManager (WindowManagerSession::Kind::openbox))
            return nullptr;
        open();
        auto* editor = editorOnScreen();
        EXPECT_TRUE (client().isNotificationShowing());
        return editor;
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

    cmn::FullClientDialog* dialog = nullptr;
    ASSERT_TRUE (XInput::click (client().getNotificationArea().getButton()));
    ASSERT_TRUE (pumpUntil ([&] { return (dialog = findComponent<cmn::FullClientDialog> (client())) != nullptr; }, 5000));
    auto* panel = dynamic_cast<cmn::StndlPluginHolder::SettingsComponent*> (dialog->getContent());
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

    // Maximised, the banner hides and shows: the window stays maximised and the editor takes the
    // banner's room and gives it back.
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
    ~AppProcess() { process.kill(); }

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
