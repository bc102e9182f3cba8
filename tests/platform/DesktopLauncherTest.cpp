/*
 * Tests DesktopLauncher's check of web addresses and how it hands web addresses and folders to
 * xdg-open. RecordingRunner swaps in a runner that records each argument vector instead of
 * starting anything, so a test can see exactly which items got through the checks. Other tests use
 * FakeXdgOpen or ScopedXdgOpen as the launcher, to check that a path arrives as one argument with
 * no shell expanding it. They also check that a launcher that cannot start is reported before the
 * call returns, and that one exiting with an error is reported later while the message loop is
 * pumped.
 */
#include "platform/DesktopLauncher.h"
#include "FakeXdgOpen.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using quillet::platform::DesktopLauncher;

namespace
{
/** Records what would have been started instead of starting it. */
struct RecordingRunner
{
    RecordingRunner()
    {
        // setRunner returns the runner it replaced, kept so the destructor can put it back;
        // without that, later tests would go on recording instead of launching. Returning true
        // reports every start as successful.
        previous = DesktopLauncher::setRunner ([this] (const std::vector<std::string>& argv)
        {
            calls.push_back (argv);
            return true;
        });
    }

    ~RecordingRunner() { DesktopLauncher::setRunner (previous); }

    std::vector<std::vector<std::string>> calls;
    DesktopLauncher::Runner previous;
};

/** Counts the calls of a failure handler. */
struct FailureCount
{
    // The lambda captures this, so the FailureCount must outlive any report that arrives later
    // through the message loop.
    DesktopLauncher::FailureHandler handler() { return [this] { ++calls; }; }
    int calls = 0;
};
} // namespace

TEST (DesktopLauncher, WebAddressesAreHttpOrHttpsWithAHost)
{
    // Each address is paired with what isWebAddress must return. Only http or https followed by
    // "//" and a host passes, in any letter case. Spaces, newlines and a leading dash are refused.
    // The shell-like query passes because, as the test below shows, the text reaches xdg-open as a
    // single argument.
    const std::pair<const char*, bool> cases[] = {
        { "https://marvane.invalid/updates", true },
        { "http://127.0.0.1:8080/x?y=1", true },
        { "HTTPS://MARVANE.INVALID", true },
        { "https://marvane.invalid/a?q=$(touch${IFS}marker)", true },   // only characters to xdg-open
        { "", false },
        { "marvane.invalid", false },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "ftp://marvane.invalid/x", false },
        { "https:marvane.invalid", false },
        { "https:///path", false },
        { "https://marvane.invalid/a b", false },
        { "https://marvane.invalid/\n--help", false },
        { "-https://marvane.invalid", false },
    };

    for (auto& [address, expected] : cases)
        EXPECT_EQ (DesktopLauncher::isWebAddress (address), expected) << address;
}

TEST (DesktopLauncher, OpensOnlyWhatItMayAsOneArgument)
{
    RecordingRunner runner;
    juce::TemporaryFile temp;
    const auto folder = temp.getFile();
    ASSERT_TRUE (folder.createDirectory());

    EXPECT_TRUE (DesktopLauncher::openWebAddress ("https://marvane.invalid/get?x=1&y=2"));
    EXPECT_TRUE (DesktopLauncher::openFolder (folder));
    EXPECT_FALSE (DesktopLauncher::openWebAddress ("file:///etc"));
    EXPECT_FALSE (DesktopLauncher::openFolder (folder.getChildFile ("missing")));
    EXPECT_FALSE (DesktopLauncher::openFolder (juce::File()));

    // The refused web address, the missing folder and the default File never reach the runner, so
    // only the two allowed opens are recorded, each as "xdg-open" plus exactly one argument.
    ASSERT_EQ (runner.calls.size(), 2u);
    EXPECT_EQ (runner.calls[0], (std::vector<std::string> { "xdg-open", "https://marvane.invalid/get?x=1&y=2" }));
    EXPECT_EQ (runner.calls[1], (std::vector<std::string> { "xdg-open", folder.getFullPathName().toStdString() }));
    folder.deleteRecursively();
}

TEST (DesktopLauncher, NoShellSeesTheText)
{
    quillet::test::FakeXdgOpen fake;
    const juce::String markerName ("quillet-launcher-marker");
    const auto marker = juce::File::getCurrentWorkingDirectory().getChildFile (markerName);
    marker.deleteFile();

    // A folder whose name a shell would run: quotes, a command substitution and backticks.
    const auto nasty = fake.getFolder().getChildFile ("a b \"c\" $(touch " + markerName + ") `touch " + markerName + "`");
    ASSERT_TRUE (nasty.createDirectory());

    ASSERT_TRUE (DesktopLauncher::openFolder (nasty));
    // The fake reports its argument count first and then each argument, so "1" means the whole
    // name arrived as a single argument.
    const auto args = fake.waitForArguments();
    ASSERT_EQ (args.size(), 2);
    EXPECT_EQ (args[0], "1");
    EXPECT_EQ (args[1], nasty.getFullPathName());
    // Had a shell parsed the name, the $(touch …) or the backticks would have created the marker
    // in the working directory.
    EXPECT_FALSE (marker.exists());
}

TEST (DesktopLauncher, AMissingLauncherIsReportedAtOnce)
{
    const quillet::test::ScopedXdgOpen missing ({});
    FailureCount failures;

    EXPECT_FALSE (DesktopLauncher::openWebAddress ("https://marvane.invalid/", failures.handler()));
    // When the launcher cannot be started, the handler runs synchronously inside the call.
    EXPECT_EQ (failures.calls, 1) << "before the call returned";
    EXPECT_FALSE (DesktopLauncher::openFolder (juce::File::getSpecialLocation (juce::File::tempDirectory), failures.handler()));
    EXPECT_EQ (failures.calls, 2);

    // What may not be opened is reported the same way.
    EXPECT_FALSE (DesktopLauncher::openWebAddress ("file:///etc", failures.handler()));
    EXPECT_FALSE (DesktopLauncher::openFolder (juce::File(), failures.handler()));
    EXPECT_EQ (failures.calls, 4);
    // With no handler, a failure only shows as the false return value.
    EXPECT_FALSE (DesktopLauncher::openWebAddress ("https://marvane.invalid/"));   // no handler: nothing to call
}

TEST (DesktopLauncher, ALauncherThatExitsWithAnErrorIsReportedLaterWithoutBlocking)
{
    const struct { const char* script; bool fails; } cases[] = {
        { "exit 3", true },                 // xdg-open found no application for the item
        { "kill -KILL $$", true },          // ended by a signal
        { "exit 0", false },
        { "sleep 0.3; exit 0", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.script);
        const quillet::test::ScopedXdgOpen launcher (c.script);
        FailureCount failures;

        const auto start = juce::Time::getMillisecondCounterHiRes();
        EXPECT_TRUE (DesktopLauncher::openWebAddress ("https://marvane.invalid/", failures.handler()));
        // The "sleep 0.3" case shows the call returns before the launcher ends, so its exit status
        // can only be reported later.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0) << "the caller does not wait for the launcher";
        EXPECT_EQ (failures.calls, 0);

        // Failing scripts are pumped for up to 5000 ms until the handler runs. Succeeding ones are
        // pumped for 1000 ms to show that no late report arrives.
        if (c.fails)
            EXPECT_TRUE (quillet::test::pumpUntil ([&] { return failures.calls > 0; }, 5000));
        else
            quillet::test::pumpFor (1000);   // long enough for the launcher to end and be reaped
        EXPECT_EQ (failures.calls, c.fails ? 1 : 0);
    }
}
