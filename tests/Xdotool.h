#pragma once

// Real input for interface tests: xdotool sends mouse and key events through the X server of the
// test's display (XvfbSession), so they reach the windows as a user's would, with the server's
// own pointer position, focus and grabs, whichever JUCE (the test's, or a hosted plug-in's) owns
// the window.

#include "TestSupport.h"

#include <juce_core/juce_core.h>

namespace quillet::test
{
/** Runs xdotool with the arguments and pumps the message loop until it has finished. False when
    it could not run or failed. */
inline bool xdotool (const juce::StringArray& arguments, int timeoutMs = 5000)
{
    juce::StringArray command { "xdotool" };
    command.addArray (arguments);

    juce::ChildProcess process;
    if (! process.start (command, 0))
        return false;

    pumpUntil ([&] { return ! process.isRunning(); }, timeoutMs);
    const bool finished = ! process.isRunning();
    if (! finished)
        process.kill();
    pumpFor (20);
    return finished && process.getExitCode() == 0;
}

/** Moves the pointer to a point of the screen and clicks the left button. */
inline bool xdotoolClickAt (int x, int y)
{
    return xdotool ({ "mousemove", juce::String (x), juce::String (y), "click", "1" });
}
} // namespace quillet::test
