#pragma once

// Shared by the benchmark programs: the calling thread run the way a host runs its audio thread.

#include <pthread.h>
#include <sched.h>

namespace quillet::bench
{
/** Runs the calling thread as a host's audio thread: real-time round-robin at the highest
    priority, when the system allows it (it needs CAP_SYS_NICE or an rtprio limit). Without this
    the render pool's real-time workers could preempt an ordinary benchmark thread on its own
    core. */
class ScopedAudioThreadPriority
{
public:
    ScopedAudioThreadPriority()
    {
        pthread_getschedparam (pthread_self(), &oldPolicy, &oldParam);
        sched_param param {};
        param.sched_priority = sched_get_priority_max (SCHED_RR);
        raised = pthread_setschedparam (pthread_self(), SCHED_RR, &param) == 0;
    }

    ~ScopedAudioThreadPriority()
    {
        if (raised)
            pthread_setschedparam (pthread_self(), oldPolicy, &oldParam);
    }

    ScopedAudioThreadPriority (const ScopedAudioThreadPriority&) = delete;
    ScopedAudioThreadPriority& operator= (const ScopedAudioThreadPriority&) = delete;

    bool isRaised() const noexcept { return raised; }

private:
    int oldPolicy = SCHED_OTHER;
    sched_param oldParam {};
    bool raised = false;
};
} // namespace quillet::bench
