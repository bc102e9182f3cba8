#pragma once

// A stand-in `xdg-open` first in PATH for the lifetime of the object, reached through the desktop
// launcher's real way of starting programs (any runner a test installed is set aside meanwhile).
// Each call records its argument count and arguments, one per line, in a file of its own. Made
// with `runsFiles`, it also runs a file it is handed with sh, as a desktop that runs scripts
// would: a test can then show that what a download saved is never opened.

#include "TestSupport.h"
#include "platform/DesktopLauncher.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace quillet::test
{
class FakeXdgOpen
{
public:
    explicit FakeXdgOpen (bool runsFiles = false)
    {
        folder.createDirectory();
        calls.createDirectory();

        const auto record = calls.getFullPathName().quoted();
        auto script = folder.getChildFile ("xdg-open");
        script.replaceWithText ("#!/bin/sh\n"
                                "part=$(mktemp " + record + "/.part.XXXXXX)\n"
                                "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$part\"\n"
                                "mv \"$part\" " + record + "/call.$(date +%s%N).$$\n"
                                + (runsFiles ? "[ -f \"$1\" ] && exec sh \"$1\"\n" : "")
                                + "exit 0\n",
                                false, false, "\n");
        script.setExecutePermission (true);

        oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
        ::setenv ("PATH", (folder.getFullPathName() + ":/usr/bin:/bin").toRawUTF8(), 1);
        previousRunner = quillet::platform::DesktopLauncher::setRunner ({});
    }

    ~FakeXdgOpen()
    {
        quillet::platform::DesktopLauncher::setRunner (previousRunner);
        ::setenv ("PATH", oldPath.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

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

    juce::TemporaryFile temp;
    const juce::File folder { temp.getFile() };

private:
    const juce::File calls { folder.getChildFile ("calls") };
    juce::String oldPath;
    quillet::platform::DesktopLauncher::Runner previousRunner;
};
} // namespace quillet::test
