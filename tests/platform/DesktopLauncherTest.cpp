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
} // namespace

TEST (DesktopLauncher, WebAddressesAreHttpOrHttpsWithAHost)
{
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
    const auto nasty = fake.folder.getChildFile ("a b \"c\" $(touch " + markerName + ") `touch " + markerName + "`");
    ASSERT_TRUE (nasty.createDirectory());

    ASSERT_TRUE (DesktopLauncher::openFolder (nasty));
    const auto args = fake.waitForArguments();
    ASSERT_EQ (args.size(), 2);
    EXPECT_EQ (args[0], "1");
    EXPECT_EQ (args[1], nasty.getFullPathName());
    EXPECT_FALSE (marker.exists());
}

TEST (DesktopLauncher, AMissingLauncherIsReportedNotRun)
{
    const auto oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    juce::TemporaryFile temp;
    ASSERT_TRUE (temp.getFile().createDirectory());
    ::setenv ("PATH", temp.getFile().getFullPathName().toRawUTF8(), 1);

    EXPECT_FALSE (DesktopLauncher::openWebAddress ("https://marvane.invalid/"));

    ::setenv ("PATH", oldPath.toRawUTF8(), 1);
    temp.getFile().deleteRecursively();
}
