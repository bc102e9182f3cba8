#pragma once

// Shared by the benchmark programs: blocks delivered at their real-time moments, as a host
// delivers them.

#include <time.h>

namespace quillet::bench
{
/** Sleeps until the moment sample `firstSample` is due at `rate`, counted from `start` on the
    monotonic clock. */
inline void sleepUntilSampleIsDue (const timespec& start, long long firstSample, double rate) noexcept
{
    const auto offsetNs = (long long) ((double) firstSample * 1.0e9 / rate);
    timespec due = start;
    due.tv_sec += (time_t) (offsetNs / 1000000000LL);
    due.tv_nsec += (long) (offsetNs % 1000000000LL);
    if (due.tv_nsec >= 1000000000L)
    {
        due.tv_nsec -= 1000000000L;
        ++due.tv_sec;
    }
    clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
}
} // namespace quillet::bench
