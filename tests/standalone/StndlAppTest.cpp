// The built application, started as a user starts it, on a private display with no sound card:
// it opens its window, and Ctrl+C ends it cleanly with the window position and the processor
// state saved in the user's configuration folder. Two users can run it at once; a user's second
// start says the application is already running, in the product's alert style, and ends.

#include "TestSupport.h"
#include "TempFolder.h"
#include "XvfbSession.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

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
/** One run of the application with its own home folder. */
class AppRun
{
public:
    explicit AppRun (const juce::File& homeFolder) : home (homeFolder)
    {
        home.createDirectory();

        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp (*e, "HOME=", 5) != 0 && std::strncmp (*e, "XDG_CONFIG_HOME=", 16) != 0)
                env.emplace_back (*e);
        env.push_back ("HOME=" + home.getFullPathName().toStdString());
        env.push_back ("XDG_CONFIG_HOME=" + configFolder().getFullPathName().toStdString());

        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back (e.data());
        envp.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);

        const char* path = QUILLET_APP_PATH;
        char* argv[] = { const_cast<char*> (path), nullptr };
        if (::posix_spawn (&pid, path, &actions, nullptr, argv, envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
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

    /** True once the application is up (it has taken its instance lock) and still running. */
    bool waitUntilStarted()
    {
        const auto lock = settingsFile().withFileExtension ("lock");
        return quillet::test::pumpUntil ([&] { return lock.existsAsFile() || hasExited(); }, 20000) && ! hasExited();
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
