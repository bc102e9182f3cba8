/*
 * Switches the tooltip window's own timer on and off according to mouse activity. Each mouse event
 * inside the watched component records the time and starts the timer. The shared housekeeping
 * clock's tick stops the timer once awakeAfterMouseMs has passed without an event.
 */
#include "ui/TooltipRest.h"

#include <type_traits>

namespace cmn
{
TooltipRest::TooltipRest (juce::Component& c, juce::TooltipWindow& w)
    : watched (c), window (w)
{
    watched.addMouseListener (this, true);
    clock->add (*this);

    if (watched.isMouseOver (true))
        wake();
    else
        tooltipTimer().stopTimer();
}

TooltipRest::~TooltipRest()
{
    clock->remove (*this);
    watched.removeMouseListener (this);
}

juce::Timer& TooltipRest::tooltipTimer() const
{
    // The window's timer is a private base of it.
    static_assert (std::is_base_of_v<juce::Timer, juce::TooltipWindow>);
    return *(juce::Timer*) &window;
}

bool TooltipRest::isTooltipTimerRunning() const
{
    return tooltipTimer().isTimerRunning();
}

void TooltipRest::wake()
{
    lastMouseEvent = juce::Time::getMillisecondCounter();
    if (! tooltipTimer().isTimerRunning())
        tooltipTimer().startTimer (tooltipIntervalMs);
}

void TooltipRest::tick()
{
    // Unsigned subtraction keeps the elapsed time right across the wrap-around of the millisecond
    // counter.
    if (tooltipTimer().isTimerRunning() && juce::Time::getMillisecondCounter() - lastMouseEvent > awakeAfterMouseMs)
        tooltipTimer().stopTimer();
}
} // namespace cmn
