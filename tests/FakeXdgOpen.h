#pragma once

// A recording `xdg-open` first in PATH for the lifetime of the object (a ScopedXdgOpen), reached
// through the desktop launcher's real way of starting programs (any runner a test installed is set
// aside meanwhile). Each call records its argument count and arguments, one per line, in a file of
// its own. Made with `runsFiles`, it also runs a file it is handed with sh, as a desktop that runs
// scripts would: a test can then show that what a download saved is never opened.

#include "ScopedXdgOpen.h"
#include "TestSupport.h"
#include "platform/DesktopLauncher.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <vector>

namespace quillet::test
{
class FakeXdgOpen
{
public:
    explicit FakeXdgOpen (bool runsFiles = false)
        : launcher (script (runsFiles)),
          previousRunner (quillet::platform::DesktopLauncher::setRunner ({}))
    {
    }

    ~FakeXdgOpen() { quillet::platform::DesktopLauncher::setRunner (previousRunner); }

    /** The calls recorded so far, in order: each its argument count, then its arguments. */
    std::vector<juce::StringArray> getCalls() const
    {
        auto files = calls.findChildFiles (juce::File::findFiles, false, "call.*");
        std::sort (files.begin(), files.end(), [] (auto& a, auto& b) { return a.getFileName() < b.getFileName(); });

        std::vector<juce::StringArray> result;
        for (auto& f : files)
        {
            juce::StringArray lines;
            lines.addLines (f.loadFileAsString());
            lines.removeEmptyStrings (false);
            result.push_back (lines);
        }
        return result;
    }

    /** Pumps the message loop until `count` calls are recorded (or 5 s pass); the calls. */
    std::vector<juce::StringArray> waitForCalls (size_t count)
    {
        pumpUntil ([&] { return getCalls().size() >= count; }, 5000);
        return getCalls();
    }

    /** The first call's lines: its argument count, then its arguments. */
    juce::StringArray waitForArguments()
    {
        const auto recorded = waitForCalls (1);
        return recorded.empty() ? juce::StringArray() : recorded.front();
    }

    /** The stand-in's own folder, for files a test wants to hand it. */
    juce::File getFolder() const { return launcher.folder; }

private:
    // The calls are kept in a folder beside the script.
    static juce::String script (bool runsFiles)
    {
        const juce::String record = "calls=\"$(dirname \"$0\")/calls\"\n"
                                    "mkdir -p \"$calls\"\n"
                                    "part=$(mktemp \"$calls/.part.XXXXXX\")\n"
                                    "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$part\"\n"
                                    "mv \"$part\" \"$calls/call.$(date +%s%N).$$\"\n";
        return record + (runsFiles ? "[ -f \"$1\" ] && exec sh \"$1\"\n" : "") + "exit 0";
    }

    ScopedXdgOpen launcher;
    const juce::File calls { launcher.folder.getChildFile ("calls") };
    quillet::platform::DesktopLauncher::Runner previousRunner;
};
} // namespace quillet::test
