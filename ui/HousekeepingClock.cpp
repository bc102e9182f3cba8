#include "ui/HousekeepingClock.h"

#include <algorithm>

namespace cmn
{
HousekeepingClock::~HousekeepingClock()
{
    stopTimer();
}

void HousekeepingClock::add (Client& c)
{
    clients.addIfNotAlreadyThere (&c);
    if (getTimerInterval() != busyIntervalMs)
        startTimer (busyIntervalMs);
}

void HousekeepingClock::remove (Client& c)
{
    clients.removeFirstMatchingValue (&c);
    if (clients.isEmpty())
        stopTimer();
}

void HousekeepingClock::timerCallback()
{
    ++numTicks;

    // A tick may add or remove clients: each of those still registered ticks once.
    const auto due = clients;
    for (auto* c : due)
        if (clients.contains (c))
            c->tick();

    if (clients.isEmpty())
        return;

    // While every client rests, nothing moves until sound comes back: looking for it five times a
    // second is quick enough for a meter to look live and wakes the message thread far less.
    const bool resting = std::all_of (clients.begin(), clients.end(), [] (const Client* c) { return c->isAtRest(); });
    const int interval = resting ? restingIntervalMs : busyIntervalMs;
    if (getTimerInterval() != interval)
        startTimer (interval);
}
} // namespace cmn
