#pragma once

// A stand-in for the desktop's `xdg-open`, found first in PATH while it lives, so that tests can
// make the launcher succeed, fail or be missing on any machine. PATH goes back when it ends: make
// it before any window or thread of the test starts, and let those end before it does (the
// environment is not safe to change while other threads read it).

#include "TempFolder.h"

#include <cstdlib>
#include <string>

namespace quillet::test
{
class ScopedXdgOpen
{
public:
    /** An `xdg-open` that runs the shell script `body` (for example "exit 3"); PATH also keeps
        /usr/bin and /bin for the commands the script uses. An empty body: no `xdg-open` at all,
        and nothing else in PATH either. */
    explicit ScopedXdgOpen (const juce::String& body)
    {
        if (const char* old = std::getenv ("PATH"))
            oldPath = old;

        juce::String path = folder.getFullPathName();
        if (body.isNotEmpty())
        {
            auto script = folder.getChildFile ("xdg-open");
            script.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n");
            script.setExecutePermission (true);
            path << ":/usr/bin:/bin";
        }
        ::setenv ("PATH", path.toRawUTF8(), 1);
    }

    ~ScopedXdgOpen()
    {
        ::setenv ("PATH", oldPath.c_str(), 1);
        folder.deleteRecursively();
    }

    ScopedXdgOpen (const ScopedXdgOpen&) = delete;
    ScopedXdgOpen& operator= (const ScopedXdgOpen&) = delete;

    /** A folder of the stand-in's own, for files its script writes. */
    const juce::File folder { createUniqueTempFolder ("quillet_xdg_open") };

private:
    std::string oldPath;
};
} // namespace quillet::test
