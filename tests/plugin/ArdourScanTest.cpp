// A second, independent host: Ardour's VST 2.4 and VST 3 scanners load the built plug-ins in a
// process of their own and must find them. Skipped where Ardour is not installed.
#include <unistd.h>
#include "TempFolder.h"
#include "HostedQuillet.h"

#include <cstdio>
#include <sys/wait.h>

namespace
{
using namespace quillet::test;

const juce::File ardourLibs ("/usr/lib/ardour7");

juce::String shellQuoted (const juce::String& s)
{
    return "'" + s.replace ("'", "'\\''") + "'";
}

struct ScanResult
{
    int exitCode = -1;
    juce::String output;
    juce::String cache;   // the scanner's cache file, which holds what it read from the plug-in
};

/** Runs a scanner on one plug-in with HOME in a fresh temporary folder (the scanner writes its
    cache there), bounded by a time-out. */
ScanResult scan (const juce::String& scanner, const juce::File& plugin)
{
    // A home of this scan's own: the two formats' tests run at once in separate processes.
    const auto homeDir = quillet::test::createUniqueTempFolder ("quillet-ardour-home-" + scanner);

    const auto command = "HOME=" + shellQuoted (homeDir.getFullPathName())
                       + " LD_LIBRARY_PATH=" + shellQuoted (ardourLibs.getFullPathName())
                       + " timeout 60 " + shellQuoted (ardourLibs.getChildFile (scanner).getFullPathName())
                       + " -f " + shellQuoted (plugin.getFullPathName()) + " 2>&1";

    ScanResult result;
    if (auto* pipe = popen (command.toRawUTF8(), "r"))
    {
        char chunk[512];
        size_t n;
        while ((n = fread (chunk, 1, sizeof (chunk), pipe)) > 0)
            result.output += juce::String::fromUTF8 (chunk, (int) n);
        const int status = pclose (pipe);
        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }

    for (const auto& f : homeDir.findChildFiles (juce::File::findFiles, true, "*.v2i;*.v3i"))
        result.cache += f.loadFileAsString();

    homeDir.deleteRecursively();
    return result;
}

class ArdourScan : public testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        if (builtPlugin (GetParam()) == juce::File())
            GTEST_SKIP() << "This build has no plug-in targets";
        if (! ardourLibs.getChildFile (scannerName()).existsAsFile())
            GTEST_SKIP() << "Ardour's scanners are not installed";
    }

    juce::String scannerName() const
    {
        return GetParam() == Format::vst3 ? "ardour-vst3-scanner" : "ardour-vst-scanner";
    }
};

TEST_P (ArdourScan, FindsThePlugin)
{
    const auto result = scan (scannerName(), builtPlugin (GetParam()));

    EXPECT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("Found Plugin")) << result.output;
    EXPECT_TRUE (result.output.contains ("MV Quillet")) << result.output;

    // What the scanner read from the plug-in: identity and a stereo effect without MIDI.
    const auto& c = result.cache;
    EXPECT_TRUE (c.contains ("name=\"MV Quillet\"")) << c;
    EXPECT_TRUE (c.contains ("n_inputs=\"2\"") && c.contains ("n_outputs=\"2\"")) << c;
    EXPECT_TRUE (c.contains ("n_midi_inputs=\"0\"")) << c;

    if (GetParam() == Format::vst3)
    {
        EXPECT_TRUE (c.contains ("vendor=\"Marvane\"")) << c;
        EXPECT_TRUE (c.contains ("version=\"1.1.0\"")) << c;
        EXPECT_TRUE (c.contains ("category=\"Fx")) << c;
    }
    else
    {
        EXPECT_TRUE (c.contains ("creator=\"Marvane\"")) << c;
        EXPECT_TRUE (c.contains ("id=\"" + juce::String (0x4d76716c) + "\"")) << c; // Mvql
        EXPECT_TRUE (c.contains ("is_instrument=\"0\"")) << c;
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, ArdourScan, testing::Values (Format::vst3, Format::vst2), formatName);
} // namespace
