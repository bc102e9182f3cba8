// The built application, started as a user starts it, on a private display with no sound card:
// it opens its window, and Ctrl+C ends it cleanly with the window position and the processor
// state saved in the user's configuration folder. Two users can run it at once; a user's second
// start says the application is already running, in the product's alert style, and ends, and
// brings the running window back under a window manager when it was minimised, also with another
// user's listener in wait on a socket name it could once compute; and it ends promptly, saying so,
// when the running one does not answer (stopped). Other programs find its window by name.

#include "TestSupport.h"
#include "TempFolder.h"
#include "XvfbSession.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
/** Starts argv[0] (found on the PATH unless it names a path) with its output and errors thrown
    away. Returns its process id, or -1. */
pid_t startQuietly (char* const argv[], char* const envp[])
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (::posix_spawnp (&pid, argv[0], &actions, nullptr, argv, envp) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy (&actions);
    return pid;
}

/** One run of the application with its own home folder. */
class AppRun
{
public:
    /** With the runtime folder given ($XDG_RUNTIME_DIR), or none. */
    explicit AppRun (const juce::File& homeFolder, const juce::File& runtimeFolder = {}) : home (homeFolder)
    {
        home.createDirectory();

        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp (*e, "HOME=", 5) != 0 && std::strncmp (*e, "XDG_CONFIG_HOME=", 16) != 0
                && std::strncmp (*e, "XDG_RUNTIME_DIR=", 16) != 0)
                env.emplace_back (*e);
        env.push_back ("HOME=" + home.getFullPathName().toStdString());
        env.push_back ("XDG_CONFIG_HOME=" + configFolder().getFullPathName().toStdString());
        if (runtimeFolder != juce::File())
            env.push_back ("XDG_RUNTIME_DIR=" + runtimeFolder.getFullPathName().toStdString());

        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back (e.data());
        envp.push_back (nullptr);

        char* argv[] = { const_cast<char*> (QUILLET_APP_PATH), nullptr };
        pid = startQuietly (argv, envp.data());
    }

    ~AppRun()
    {
        if (pid > 0 && ! exited)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
    }

    juce::File configFolder() const { return home.getChildFile (".config"); }
    juce::File settingsFile() const { return configFolder().getChildFile ("Marvane/MV_Quillet_standalone.cfg"); }
    juce::File lockFile() const { return settingsFile().withFileExtension ("lock"); }

    /** True once the application is up (it has taken its instance lock) and still running. */
    bool waitUntilStarted()
    {
        return quillet::test::pumpUntil ([&] { return lockFile().existsAsFile() || hasExited(); }, 20000) && ! hasExited();
    }

    /** Sends Ctrl+C and returns the exit status, or -1 when it neither exits nor ends in time. */
    int interruptAndWait()
    {
        ::kill (pid, SIGINT);
        quillet::test::pumpUntil ([this] { return hasExited(); }, 20000);
        return exitStatus();
    }

    /** The exit status once it has ended by itself, else -1. */
    int exitStatus() { return hasExited() && WIFEXITED (status) ? WEXITSTATUS (status) : -1; }

    bool hasExited()
    {
        if (! exited && pid > 0 && ::waitpid (pid, &status, WNOHANG) == pid)
            exited = true;
        return exited;
    }

    const juce::File home;
    pid_t pid = -1;

private:
    int status = 0;
    bool exited = false;
};
} // namespace

TEST (StndlApp, OpensWithoutASoundCardAndSavesItsSettingsOnCtrlC)
{
    if (! quillet::test::XvfbSession::ensure())
        GTEST_SKIP() << "Xvfb is not available";

    const auto root = quillet::test::createUniqueTempFolder ("quillet_app");
    {
        // Two users at once: each has a home, a settings file and an instance of its own.
        AppRun first (root.getChildFile ("first")), second (root.getChildFile ("second"));
        ASSERT_GT (first.pid, 0);
        ASSERT_GT (second.pid, 0);
        ASSERT_TRUE (first.waitUntilStarted());
        ASSERT_TRUE (second.waitUntilStarted());

        for (auto* run : { &first, &second })
        {
            EXPECT_EQ (run->interruptAndWait(), 0);

            juce::PropertiesFile::Options options;
            const juce::PropertiesFile settings (run->settingsFile(), options);
            EXPECT_TRUE (settings.containsKey ("posX")) << run->settingsFile().getFullPathName();
            EXPECT_TRUE (settings.containsKey ("posY"));
            EXPECT_TRUE (settings.containsKey ("filterState"));
            EXPECT_TRUE (settings.getBoolValue ("shouldMuteInput", false));
        }
    }
    root.deleteRecursively();
}

namespace
{
/** The first window a process shows, in screen coordinates, as the X server has it. */
juce::Rectangle<int> findWindowOf (pid_t pid)
{
    juce::Rectangle<int> found;
    quillet::test::pumpUntil ([&]
    {
        juce::ChildProcess search;
        if (! search.start (juce::StringArray { "xdotool", "search", "--onlyvisible", "--pid", juce::String (pid) }))
            return false;
        const auto ids = juce::StringArray::fromLines (search.readAllProcessOutput().trim());
        if (ids.isEmpty() || ids[0].isEmpty())
            return false;

        juce::ChildProcess geometry;
        if (! geometry.start (juce::StringArray { "xdotool", "getwindowgeometry", "--shell", ids[0] }))
            return false;
        juce::StringPairArray values;
        for (const auto& line : juce::StringArray::fromLines (geometry.readAllProcessOutput()))
            values.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));
        found = { values["X"].getIntValue(), values["Y"].getIntValue(), values["WIDTH"].getIntValue(), values["HEIGHT"].getIntValue() };
        return ! found.isEmpty();
    }, 20000);
    return found;
}
} // namespace

TEST (StndlApp, ASecondStartSaysItIsRunningInTheProductsAlertStyleAndEnds)
{
    using namespace quillet::test;
    if (! XvfbSession::ensure())
        GTEST_SKIP() << "Xvfb is not available";

    const auto root = createUniqueTempFolder ("quillet_app");
    {
        AppRun first (root.getChildFile ("user"));
        ASSERT_TRUE (first.waitUntilStarted());
        AppRun second (root.getChildFile ("user"));
        ASSERT_GT (second.pid, 0);

        const auto alert = findWindowOf (second.pid);
        ASSERT_FALSE (alert.isEmpty()) << "the second start shows no window";

        // The box as the screen shows it: the product's background and outline, the icon whole
        // inside it, above the button.
        auto& lf = *cmn::PluginLookAndFeel::getInstance();
        const auto box = captureOnceDrawn (alert, lf.windowBackgroundColour);
        ASSERT_TRUE (box.isValid()) << "not in the product's colours";
        EXPECT_TRUE (isColourNear (box.getPixelAt (box.getWidth() / 2, 0), lf.outlineColour, 8));

        const int buttonTop = juce::roundToInt (box.getHeight() * 0.95f) - lf.getAlertWindowButtonHeight();
        const auto icon = findAlertIcon (box, lf.windowBackgroundColour);
        EXPECT_GE (icon.getWidth(), 30) << icon.toString();
        EXPECT_GE (icon.getY(), 15) << icon.toString();
        EXPECT_LE (icon.getBottom(), buttonTop - 5) << icon.toString();
        EXPECT_NEAR (icon.getWidth(), icon.getHeight(), 3) << icon.toString() << ": clipped";

        // "OK" ends the second start; the first goes on.
        ASSERT_TRUE (XInput::click ({ alert.getCentreX(), alert.getY() + buttonTop + lf.getAlertWindowButtonHeight() / 2 }));
        EXPECT_TRUE (pumpUntil ([&] { return second.hasExited(); }, 20000));
        EXPECT_EQ (second.exitStatus(), 0);
        EXPECT_FALSE (first.hasExited());
        EXPECT_EQ (first.interruptAndWait(), 0);
    }
    root.deleteRecursively();
}

namespace
{
/** A window manager on the test's display for as long as it lives: openbox, as a user's desktop
    runs one. */
class WindowManagerRun
{
public:
    WindowManagerRun()
    {
        char* argv[] = { const_cast<char*> ("openbox"), const_cast<char*> ("--sm-disable"), nullptr };
        pid = startQuietly (argv, environ);
    }

    ~WindowManagerRun()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            ::waitpid (pid, nullptr, 0);
        }
    }

    pid_t pid = -1;
};

/** The test's own X connection, reading what the window manager made of the application's
    windows. */
class XView
{
public:
    XView() : display (XOpenDisplay (nullptr)) {}
    ~XView()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    /** True once a window manager says it runs (EWMH's check window on the root). */
    bool windowManagerRuns()
    {
        return quillet::test::pumpUntil ([this] { return ! longs (DefaultRootWindow (display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty(); }, 10000);
    }

    /** The top-level window the window manager manages for the process (the one with WM_STATE),
        or 0. */
    ::Window managedWindowOf (pid_t pid)
    {
        ::Window found = 0;
        quillet::test::pumpUntil ([&] { return (found = findManaged (DefaultRootWindow (display), pid)) != 0; }, 20000);
        return found;
    }

    /** WM_STATE's state: 1 normal, 3 iconic, -1 none. */
    long wmState (::Window w)
    {
        const auto atom = XInternAtom (display, "WM_STATE", False);
        const auto values = longs (w, "WM_STATE", atom);
        return values.empty() ? -1 : values[0];
    }

    bool isHidden (::Window w)
    {
        const auto hidden = (long) XInternAtom (display, "_NET_WM_STATE_HIDDEN", False);
        const auto states = longs (w, "_NET_WM_STATE", XA_ATOM);
        return std::find (states.begin(), states.end(), hidden) != states.end();
    }

    bool isViewable (::Window w)
    {
        XWindowAttributes attributes {};
        return XGetWindowAttributes (display, w, &attributes) != 0 && attributes.map_state == IsViewable;
    }

    void iconify (::Window w)
    {
        XIconifyWindow (display, w, DefaultScreen (display));
        XSync (display, False);
    }

    /** A text property as another program reads it: its bytes when it has the given type. */
    std::string text (::Window w, const char* property, Atom type)
    {
        std::string result;
        Atom actualType = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty (display, w, XInternAtom (display, property, False), 0, 1024, False, type, &actualType, &format,
                                &count, &after, &data) == Success && data != nullptr)
        {
            if (format == 8 && actualType == type)
                result.assign ((const char*) data, count);
            XFree (data);
        }
        return result;
    }

    /** The windows the window manager lists for pagers and task bars (_NET_CLIENT_LIST). */
    std::vector<long> clientList() { return longs (DefaultRootWindow (display), "_NET_CLIENT_LIST", XA_WINDOW); }

    ::Display* const display;

private:
    std::vector<long> longs (::Window w, const char* property, Atom type)
    {
        std::vector<long> result;
        Atom actualType = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty (display, w, XInternAtom (display, property, False), 0, 64, False, type, &actualType, &format,
                                &count, &after, &data) == Success && data != nullptr)
        {
            if (format == 32)
                result.assign ((const long*) data, (const long*) data + count);
            XFree (data);
        }
        return result;
    }

    ::Window findManaged (::Window parent, pid_t pid)
    {
        ::Window root = 0, up = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, parent, &root, &up, &children, &count) == 0)
            return 0;

        ::Window found = 0;
        for (unsigned int i = 0; i < count && found == 0; ++i)
        {
            const auto pids = longs (children[i], "_NET_WM_PID", XA_CARDINAL);
            if (! pids.empty() && pids[0] == (long) pid && wmState (children[i]) >= 0)
                found = children[i];
            else
                found = findManaged (children[i], pid); // inside the window manager's frames
        }
        if (children != nullptr)
            XFree (children);
        return found;
    }
};

/** openbox on the test's display and the test's own connection to it, once started. */
struct Desktop
{
    bool start()
    {
        if (! quillet::test::XvfbSession::ensure())
            return false;
        openbox = std::make_unique<WindowManagerRun>();
        x = std::make_unique<XView>();
        return openbox->pid > 0 && x->display != nullptr && x->windowManagerRuns();
    }

    std::unique_ptr<WindowManagerRun> openbox;
    std::unique_ptr<XView> x;
};

/** Another user's program (run as "nobody" through setpriv) that listens on an abstract socket
    name and never accepts, its queue already full: a connect to it waits for good. */
class ForeignListener
{
public:
    explicit ForeignListener (const juce::String& abstractName)
    {
        const juce::StringArray command {
            "/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "/usr/bin/perl", "-e",
            "use Socket; my $a = pack_sockaddr_un (\"\\0\" . $ARGV[0]); my ($s, $c);"
            " socket ($s, AF_UNIX, SOCK_STREAM, 0) and bind ($s, $a) and listen ($s, 0) or die;"
            " socket ($c, AF_UNIX, SOCK_STREAM, 0) and connect ($c, $a) or die;"
            " $| = 1; print \"listening\\n\"; sleep 600;",
            abstractName
        };
        if (! process.start (command, juce::ChildProcess::wantStdOut))
            return;
        char said[16] {};
        listening = process.readProcessOutput (said, 9) == 9 && juce::String (said, 9) == "listening";
    }

    ~ForeignListener() { process.kill(); }

    juce::ChildProcess process;
    bool listening = false;
};
} // namespace

// A user minimised the application and starts it again from the menu: the running window comes
// back, shown and no longer minimised, as the second start says it is already running. Another
// user who listens first on the abstract socket name an earlier version used (a hash of the lock
// file's path and the user id, which anyone can compute) changes nothing; nor does where the
// user's runtime folder is.
TEST (StndlApp, ASecondStartBringsBackTheMinimisedWindow)
{
    using namespace quillet::test;
    Desktop desktop;
    if (! desktop.start())
        GTEST_SKIP() << "Xvfb or openbox is not available";
    auto& x = *desktop.x;

    struct Case
    {
        const char* what;
        int runtimeFolderMode;   // 0: no runtime folder
        bool foreignListener;
    };
    for (const auto& c : { Case { "in a private runtime folder", 0700, false },
                           Case { "beside a runtime folder others may write", 0777, false },
                           Case { "with another user listening first, no runtime folder", 0, true } })
    {
        SCOPED_TRACE (c.what);
        if (c.foreignListener && ::getuid() != 0)
        {
            std::cout << "Skipped (needs root for another user's program): " << c.what << "\n";
            continue;
        }

        const auto root = createUniqueTempFolder ("quillet_app");
        {
            const auto home = root.getChildFile ("user");
            const auto runtime = c.runtimeFolderMode != 0 ? root.getChildFile ("runtime") : juce::File();
            if (c.runtimeFolderMode != 0)
            {
                ASSERT_TRUE (runtime.createDirectory());
                ASSERT_EQ (::chmod (runtime.getFullPathName().toRawUTF8(), (mode_t) c.runtimeFolderMode), 0);
            }

            std::unique_ptr<ForeignListener> squatter;
            if (c.foreignListener)
            {
                const auto lockPath = home.getChildFile (".config/Marvane/MV_Quillet_standalone.lock").getFullPathName();
                squatter = std::make_unique<ForeignListener> ("MV Quillet instance " + juce::String::toHexString (lockPath.hashCode64())
                                                              + " " + juce::String ((int) ::getuid()));
                ASSERT_TRUE (squatter->listening) << "setpriv and perl could not listen as nobody";
            }

            AppRun first (home, runtime);
            ASSERT_TRUE (first.waitUntilStarted());
            const auto window = x.managedWindowOf (first.pid);
            ASSERT_NE (window, 0u) << "the window manager manages no window of the application";

            // The running one's socket is in the runtime folder only when that is private.
            if (runtime != juce::File())
                EXPECT_EQ (runtime.findChildFiles (juce::File::findDirectories, false, "mv-quillet-*").size(),
                           c.runtimeFolderMode == 0700 ? 1 : 0);
            ASSERT_TRUE (pumpUntil ([&] { return x.wmState (window) == NormalState && x.isViewable (window); }, 10000));
            pumpFor (2000); // settled: a window minimised while the application still starts can come back by itself

            x.iconify (window);
            ASSERT_TRUE (pumpUntil ([&] { return x.wmState (window) == IconicState && ! x.isViewable (window); }, 10000))
                << "openbox did not minimise the window";
            // It stays minimised by itself.
            pumpFor (1000);
            ASSERT_EQ (x.wmState (window), IconicState);
            EXPECT_TRUE (x.isHidden (window));

            AppRun second (home, runtime);
            ASSERT_GT (second.pid, 0);
            EXPECT_TRUE (pumpUntil ([&] { return x.wmState (window) == NormalState && x.isViewable (window) && ! x.isHidden (window); }, 20000))
                << "WM_STATE " << x.wmState (window) << ", viewable " << x.isViewable (window) << ", hidden " << x.isHidden (window);

            // The second start still says so and ends when told to; the first goes on.
            EXPECT_FALSE (findWindowOf (second.pid).isEmpty());
            EXPECT_EQ (second.interruptAndWait(), 0);
            EXPECT_FALSE (first.hasExited());
            EXPECT_EQ (first.interruptAndWait(), 0);
        }
        root.deleteRecursively();
    }
}

// Task bars, pagers and wmctrl find the window by its EWMH name among the window manager's
// clients, and tell the machine its program runs on.
TEST (StndlApp, OtherProgramsFindTheWindowByItsName)
{
    using namespace quillet::test;
    Desktop desktop;
    if (! desktop.start())
        GTEST_SKIP() << "Xvfb or openbox is not available";
    auto& x = *desktop.x;

    const auto root = createUniqueTempFolder ("quillet_app");
    {
        AppRun app (root.getChildFile ("user"));
        ASSERT_TRUE (app.waitUntilStarted());
        const auto window = x.managedWindowOf (app.pid);
        ASSERT_NE (window, 0u);

        // As `wmctrl -l` and `wmctrl -r "MV Quillet"` look: the client list, then each one's
        // _NET_WM_NAME in UTF-8.
        const auto utf8 = XInternAtom (x.display, "UTF8_STRING", False);
        std::vector<::Window> named;
        pumpUntil ([&]
        {
            named.clear();
            for (const auto client : x.clientList())
                if (x.text ((::Window) client, "_NET_WM_NAME", utf8) == "MV Quillet")
                    named.push_back ((::Window) client);
            return ! named.empty();
        }, 10000);
        ASSERT_EQ (named.size(), 1u);
        EXPECT_EQ (named[0], window);
        EXPECT_EQ (x.text (window, "_NET_WM_ICON_NAME", utf8), "MV Quillet");

        char host[256] {};
        ASSERT_EQ (::gethostname (host, sizeof (host) - 1), 0);
        EXPECT_EQ (x.text (window, "WM_CLIENT_MACHINE", XA_STRING), std::string (host));

        EXPECT_EQ (app.interruptAndWait(), 0);
    }
    root.deleteRecursively();
}

// The running instance does not answer (stopped here; a message thread stuck for long is the same
// to a second start): the second start says so within moments and ends, also when so many starts
// came before it that the running one's queue of requests is full; the running one, once it goes
// on, finds the requests it missed and carries on unharmed.
TEST (StndlApp, SecondStartsEndPromptlyWhenTheRunningOneDoesNotAnswer)
{
    using namespace quillet::test;
    if (! XvfbSession::ensure())
        GTEST_SKIP() << "Xvfb is not available";

    const auto root = createUniqueTempFolder ("quillet_app");
    {
        AppRun first (root.getChildFile ("user"));
        ASSERT_TRUE (first.waitUntilStarted());
        ASSERT_FALSE (findWindowOf (first.pid).isEmpty());
        pumpFor (2000); // settled: past its start-up, which goes on after the window shows
        ASSERT_EQ (::kill (first.pid, SIGSTOP), 0);

        // Ten at once: more than the running one's queue holds.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        std::vector<std::unique_ptr<AppRun>> later;
        for (int i = 0; i < 10; ++i)
            later.push_back (std::make_unique<AppRun> (root.getChildFile ("user")));

        double slowest = 0.0;
        for (auto& run : later)
        {
            ASSERT_GT (run->pid, 0);
            const bool said = ! findWindowOf (run->pid).isEmpty();
            slowest = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
            ASSERT_TRUE (said) << "a later start shows no window";
        }
        std::cout << "Ten later starts at once all said so within " << slowest << " s\n";
        ::kill (first.pid, SIGCONT);

        // Each waits two seconds for an answer; the rest is their own start-up, ten at once on a
        // loaded machine. Before, a start that found the queue full waited for good.
        EXPECT_LT (slowest, 30.0);
        for (auto& run : later)
            EXPECT_EQ (run->interruptAndWait(), 0);

        pumpFor (1000);
        EXPECT_FALSE (first.hasExited()) << "the running one ended when it went on";
        EXPECT_EQ (first.interruptAndWait(), 0);
    }
    root.deleteRecursively();
}
