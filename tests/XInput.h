#pragma once

// Real input for interface tests: xdotool sends mouse and key events through the X server of the
// test's display (XvfbSession), so they reach the windows as a user's would, with the server's
// own pointer position, focus and grabs, whichever JUCE (the test's, or a hosted plug-in's) owns
// the window.

#include "TestSupport.h"

#include <juce_core/juce_core.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace quillet::test
{
/** Runs a program to its end (at most timeoutMs) while the message loop goes on; true when it
    exited with 0. */
inline bool runProgram (const juce::StringArray& arguments, int timeoutMs = 20000)
{
    juce::ChildProcess process;
    if (! process.start (arguments, 0))
        return false;
    if (! pumpUntil ([&] { return ! process.isRunning(); }, timeoutMs))
    {
        process.kill();
        return false;
    }
    return process.getExitCode() == 0;
}

/** Input as the user's mouse and keyboard give it: events the X server itself makes (xdotool,
    through the XTEST extension) on the test's own display, delivered to whichever window is
    under the pointer or has the focus, hit-tested by the server and then by JUCE. Each call
    returns once the events are sent and the message loop has had a moment to take them; what
    they lead to is for the test to wait for. Points are in screen coordinates. */
struct XInput
{
    /** Runs xdotool with the arguments; false when it could not run or failed. */
    static bool xdotool (const juce::StringArray& arguments)
    {
        // By its path where it is installed: a test may have emptied PATH (ScopedXdgOpen).
        const juce::File installed ("/usr/bin/xdotool");
        juce::StringArray command { installed.existsAsFile() ? installed.getFullPathName() : juce::String ("xdotool") };
        command.addArray (arguments);
        const bool done = runProgram (command);
        pumpFor (30);
        return done;
    }

    static juce::String at (int v) { return juce::String (v); }

    /** Moves the pointer there and waits until the server has moved it. Where it already is,
        nothing is sent: xdotool's --sync would then wait many seconds for a move that never comes. */
    static bool moveTo (juce::Point<int> p)
    {
        if (juce::Desktop::getMousePosition() == p)
            return true;
        return xdotool ({ "mousemove", "--sync", at (p.x), at (p.y) });
    }

    /** Moves there first, as a hand does, then presses and releases the left button. */
    static bool click (juce::Point<int> p) { return moveTo (p) && xdotool ({ "click", "1" }); }

    /** Clicks the centre of a showing component. */
    static bool click (juce::Component& c) { return click (c.getScreenBounds().getCentre()); }

    /** Presses at `from`, moves to `to` in a few steps with the button held, and releases. */
    static bool drag (juce::Point<int> from, juce::Point<int> to)
    {
        if (! (moveTo (from) && xdotool ({ "mousedown", "1" })))
            return false;
        for (int step = 1; step <= 4; ++step)
            if (! moveTo (from + (to - from) * step / 4))
                return false;
        return xdotool ({ "mouseup", "1" });
    }

    /** Types text into whatever has the keyboard focus, a key every delayMs. */
    static bool type (const juce::String& text, int delayMs = 10) { return xdotool ({ "type", "--delay", at (delayMs), text }); }

    /** Presses keys by name, one after the other: "Return", "Escape", "ctrl+a". */
    static bool key (const juce::String& keys) { return xdotool ({ "key", keys }); }
};
} // namespace quillet::test
