#pragma once

// Counts heap allocations made on any thread while a counting scope is open. Include this header
// in exactly one source file of a test executable: it replaces the global operator new.

#include <atomic>
#include <cstdlib>
#include <new>

namespace quillet::test
{
inline std::atomic<bool> countingAllocations { false };
inline std::atomic<long> allocationCount { 0 };

/** Counts allocations for as long as it lives. */
struct AllocationScope
{
    AllocationScope() { allocationCount = 0; countingAllocations = true; }
    ~AllocationScope() { countingAllocations = false; }
    long count() const { return allocationCount.load(); }
};
} // namespace quillet::test

inline void* quilletCountedAlloc (std::size_t size)
{
    if (quillet::test::countingAllocations.load (std::memory_order_relaxed))
        quillet::test::allocationCount.fetch_add (1, std::memory_order_relaxed);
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
