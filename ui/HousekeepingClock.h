#pragma once

#include <juce_events/juce_events.h>

namespace cmn
{
/** One message-thread timer for the editors' housekeeping: the meters' ticks and the level
    timelines' watch. Every registered client steps in the same callback, so all the editors of a
    process wake the message thread once a tick: every 40 ms while any client is busy (a meter
    moves), every 200 ms while all of them rest, when a tick only looks whether sound came back (a
    new peak, a reading off the flat line): a meter or a timeline then comes alive at most 200 ms
    after the first sound. With no client the timer stops.

    Clients hold the clock through a juce::SharedResourcePointer. Message thread only. */
class HousekeepingClock : private juce::Timer
{
public:
    class Client
    {
    public:
        virtual ~Client() = default;
        /** One step; may add or remove clients (each client still registered steps once). */
        virtual void tick() = 0;
        /** Whether this client has nothing to do until something comes from outside. */
        virtual bool isAtRest() const = 0;
    };

    static constexpr int busyIntervalMs = 40;
    static constexpr int restingIntervalMs = 200;

    ~HousekeepingClock() override;

    /** Registers a client (ticking at the busy rate until the next tick has looked). */
    void add (Client&);
    void remove (Client&);
    bool contains (const Client& c) const { return clients.contains (const_cast<Client*> (&c)); }

    /** The interval now: busyIntervalMs, restingIntervalMs, or 0 when stopped. */
    int getInterval() const { return isTimerRunning() ? getTimerInterval() : 0; }
    /** Timer callbacks since the clock was made (each steps every client once). */
    int getNumTicks() const noexcept { return numTicks; }

private:
    void timerCallback() override;

    juce::Array<Client*> clients;
    int numTicks = 0;
};
} // namespace cmn
