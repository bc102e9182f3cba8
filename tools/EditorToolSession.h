#pragma once
// What a tool that opens plug-in editors runs in: a private X server, and a temporary home so
// that the plug-ins' settings and presets never touch the user's own.
#include "tests/XvfbSession.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>

namespace quillet::tools
{
class EditorToolSession
{
public:
    explicit EditorToolSession (const char* toolName)
        : home (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (toolName, {}))
    {
        displayReady = quillet::test::XvfbSession::ensure (1280, 1024);
        if (! displayReady)
        {
            std::fprintf (stderr, "Xvfb is not available\n");
            return;
        }

        home.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::unsetenv ("XDG_CONFIG_HOME");
    }

    ~EditorToolSession()
    {
        if (displayReady)
            home.deleteRecursively();
    }

    bool isReady() const noexcept { return displayReady; }

    /** The working directory the tool was started in, where plug-ins named on its command line are. */
    const juce::File startFolder = juce::File::getCurrentWorkingDirectory();

private:
    const juce::File home;
    bool displayReady = false;

    JUCE_DECLARE_NON_COPYABLE (EditorToolSession)
};
} // namespace quillet::tools
