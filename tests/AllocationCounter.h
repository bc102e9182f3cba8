#pragma once

// Counts heap allocations made on any thread while a counting scope is open. Include this header
// in exactly one source file of a test executable: it replaces the global operator new.

#include <atomic>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <new>

namespace quillet::test
{
inline std::atomic<bool> countingAllocations { false };
inline std::atomic<long> allocationCount { 0 };
inline std::atomic<bool> countingOnAllThreads { true };
inline thread_local bool isCountingThread = false;

/** Counts allocations for as long as it lives: on every thread (the default, which covers worker
    pools), or only on the thread that opened it (where other threads may allocate freely). */
struct AllocationScope
{
    enum Threads { allThreads, thisThreadOnly };

    explicit AllocationScope (Threads threads = allThreads)
    {
        allocationCount = 0;
        countingOnAllThreads = threads == allThreads;
        isCountingThread = true;
        countingAllocations = true;
    }

    ~AllocationScope()
    {
        countingAllocations = false;
        isCountingThread = false;
    }

    long count() const { return allocationCount.load(); }
};
/** Waits (up to about a second) until the whole process goes 10 ms without allocating: threads
    that are still starting (a worker pool's, say) allocate their own bookkeeping after whoever
    started them has returned. */
inline void waitForAllocationsToSettle()
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const AllocationScope idle;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        if (idle.count() == 0)
            return;
    }
}
} // namespace quillet::test

inline void* quilletCountedAlloc (std::size_t size)
{
    using namespace quillet::test;
    if (countingAllocations.load (std::memory_order_relaxed)
        && (countingOnAllThreads.load (std::memory_order_relaxed) || isCountingThread))
        allocationCount.fetch_add (1, std::memory_order_relaxed);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new (std::size_t size) { return quilletCountedAlloc (size); }
void* operator new[] (std::size_t size) { return quilletCountedAlloc (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { try { return quilletCountedAlloc (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { try { return quilletCountedAlloc (size); } catch (...) { return nullptr; } }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
