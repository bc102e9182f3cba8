// Input that arrives while some code waits for an answer from the X server: Xlib takes it off the
// connection into its own queue, where the message loop, which waits for the connection to become
// readable, does not look. Timers ask the server where the pointer is many times a second (the
// tooltip window, the desktop's mouse watch) and the OpenGL render thread waits on every frame, so
// without care a click could wait for the next mouse move.

#include "UiTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

using namespace quillet::test;

namespace
{
class ReadAheadInput : public DisplayTest
{
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        if (IsSkipped())
            return;
        button.onClick = [this] { ++clicks; };
        window.setContentNonOwned (&button, false);
        window.setBounds (100, 100, 300, 200);
        window.setVisible (true);
        ASSERT_TRUE (pumpUntil ([this] { return window.isShowing() && window.getPeer() != nullptr; }));
        pumpFor (300);
    }

    /** Runs xdotool to its end without letting the message loop see what it sends. */
    static bool xdotoolUnseen (const juce::StringArray& arguments)
    {
        juce::ChildProcess process;
        juce::StringArray command { "xdotool" };
        command.addArray (arguments);
        return process.start (command, 0) && process.waitForProcessToFinish (20000) && process.getExitCode() == 0;
    }

    juce::TextButton button { "Press" };
    juce::DocumentWindow window { "Read ahead", juce::Colours::black, 0 };
    int clicks = 0;
};
} // namespace

TEST_F (ReadAheadInput, AClickTakenOffTheConnectionByATimersPointerQueryStillArrives)
{
    const auto centre = button.getScreenBounds().getCentre();
    ASSERT_TRUE (XInput::moveTo (centre));
    pumpFor (200);

    for (int attempt = 1; attempt <= 3; ++attempt)
    {
        SCOPED_TRACE (attempt);
        const auto before = clicks;

        // The click is on the connection when something on the message thread asks where the
        // pointer is, before the loop has looked: the answer comes after the click, so Xlib queues
        // the click to read it. Then a message comes, as a timer's tick does.
        ASSERT_TRUE (xdotoolUnseen ({ "click", "1" }));
        juce::Thread::sleep (100);
        juce::Desktop::getMousePosition();
        juce::MessageManager::callAsync ([] {});

        EXPECT_TRUE (pumpUntil ([&] { return clicks == before + 1; }, 2000)) << "the click waited for the next event";
    }
}
