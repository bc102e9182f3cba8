#pragma once

// The memory of the host process: what it holds resident, and the heap of a host that has run
// for a while.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quillet::test
{
/** The process's resident memory in MB. */
inline double residentMegabytes()
{
    long pages = 0, resident = 0;
    if (auto* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return (double) resident * (double) ::sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

/** Many threads' arenas full of small and middling blocks, half of them free and scattered
    between the live ones. Whatever walks or trims the heap (malloc_trim, malloc_stats) or frees
    into it pays for its size here, as it would in a real host. */
class FragmentedHeap
{
public:
    /** `threads` threads each allocate blocks of 32 bytes to 64 KiB (sizes spread evenly on a
        logarithmic scale, so below the allocator's mmap threshold) until together they have
        allocated `megabytes`, then each frees every other one of its blocks. The threads end;
        their arenas stay, and threads started later may be given them. */
    explicit FragmentedHeap (std::size_t megabytes, int threads = 8)
        : blocks ((std::size_t) std::max (threads, 1))
    {
        const auto share = (megabytes << 20) / blocks.size();
        std::vector<std::thread> workers;
        for (std::size_t t = 0; t < blocks.size(); ++t)
            workers.emplace_back ([this, t, share] { fill (blocks[t], share, (unsigned) t + 1); });
        for (auto& w : workers)
            w.join();
    }

    ~FragmentedHeap()
    {
        for (auto& list : blocks)
            for (auto* p : list)
                std::free (p);
    }

    /** What the live blocks hold, in bytes. */
    std::size_t liveBytes() const noexcept { return live; }

    FragmentedHeap (const FragmentedHeap&) = delete;
    FragmentedHeap& operator= (const FragmentedHeap&) = delete;

private:
    void fill (std::vector<void*>& kept, std::size_t budget, unsigned seed)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<double> logSize (std::log (32.0), std::log (65536.0));
        std::vector<std::pair<void*, std::size_t>> all;
        for (std::size_t total = 0; total < budget;)
        {
            const auto size = (std::size_t) std::exp (logSize (random));
            auto* p = static_cast<char*> (std::malloc (size));
            if (p == nullptr)
                break;
            for (std::size_t i = 0; i < size; i += 4096)
                p[i] = 1; // resident, as a host's data is
            all.emplace_back (p, size);
            total += size;
        }

        std::size_t held = 0;
        for (std::size_t i = 0; i < all.size(); ++i)
        {
            if (i % 2 == 0)
            {
                kept.push_back (all[i].first);
                held += all[i].second;
            }
            else
            {
                std::free (all[i].first);
            }
        }
        live += held;
    }

    std::vector<std::vector<void*>> blocks;
    std::atomic<std::size_t> live { 0 };
};
} // namespace quillet::test
