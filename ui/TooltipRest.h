#pragma once

#include "ui/HousekeepingClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{
/** Lets an editor's tooltip window rest. JUCE's TooltipWindow looks at the mouse every 123 ms for
    as long as it exists, wherever the mouse is. This keeps its timer running only while mouse
    events reach the watched component (or any component inside it) and for two seconds after the
    last one: long enough to show a tip after its delay, and the event that moves the mouse away
    from a tip starts the timer that hides it. A tip shown when the timer stops stays until the
    mouse moves.

    Every tooltip of the editor must live inside the watched component. Message thread. */
class TooltipRest : private juce::MouseListener,
                    private HousekeepingClock::Client
{
public:
    TooltipRest (juce::Component& watched, juce::TooltipWindow& window);
    ~TooltipRest() override;

    /** Whether the tooltip window's own timer runs. */
    bool isTooltipTimerRunning() const;

    static constexpr juce::uint32 awakeAfterMouseMs = 2000;
    static constexpr int tooltipIntervalMs = 123;   // the window's own interval

private:
    void wake();

    void mouseMove (const juce::MouseEvent&) override { wake(); }
    void mouseEnter (const juce::MouseEvent&) override { wake(); }
    void mouseExit (const juce::MouseEvent&) override { wake(); }
    void mouseDown (const juce::MouseEvent&) override { wake(); }
    void mouseDrag (const juce::MouseEvent&) override { wake(); }
    void mouseUp (const juce::MouseEvent&) override { wake(); }
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { wake(); }

    void tick() override;
    bool isAtRest() const override { return true; }

    juce::Timer& tooltipTimer() const;

    juce::Component& watched;
    juce::TooltipWindow& window;
    juce::uint32 lastMouseEvent = 0;
    juce::SharedResourcePointer<HousekeepingClock> clock;
};
} // namespace cmn
