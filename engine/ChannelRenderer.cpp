#include "engine/ChannelRenderer.h"

#include <chrono>
#include <mutex>

#if JUCE_LINUX
 #include <sched.h>
#endif

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
#endif

namespace cmn
{
//==============================================================================
/** The process-wide pool of workers. Jobs are linked into jobList by their dispatching threads;
    workers take one item at a time from the most recently linked job that has items left. */
template <typename SampleType>
class ChannelRenderer<SampleType>::RenderThreadPool
{
public:
    explicit RenderThreadPool (int numThreads) { startThreads (numThreads); }
    ~RenderThreadPool() { stopThreads(); }

    int getNumThreads() const noexcept { return threads.size(); }
    bool areThreadsRealtime() const noexcept { return realtime; }

    /** Runs every item of a filled job, sharing them with the workers; returns when all are done. */
    void renderChannels (RenderJob& job) noexcept
    {
        const auto numItems = job.numItems;

        // A worker of the previous dispatch may have signalled after this thread had seen the
        // job finished (see below); that signal must not end this one.
        job.doneEvent.reset();
        job.toTake.store (numItems);
        job.toFinish.store (numItems);

        {
            const juce::ScopedLock sl (lock);
            job.next = jobList;
            jobList = &job;
        }

        // The calling thread takes items too, so no more workers are needed than the rest.
        const auto numToWake = juce::jmin (numItems - 1, threads.size());
        for (int i = 0; i < numToWake; ++i)
            threads.getUnchecked (i)->notify();

        bool finishedLast = false;

        for (;;)
        {
            const auto index = job.toTake.fetch_sub (1) - 1;
            if (index < 0)
                break;

            job.runItem (index);

            if (job.toFinish.fetch_sub (1) == 1)
                finishedLast = true;
        }

        if (! finishedLast)
        {
            // The items still running were taken by workers while this thread ran its own, and
            // take about as long: spin for them a little before going to sleep.
            const auto spinEnd = std::chrono::steady_clock::now() + std::chrono::microseconds (50);

            while (job.toFinish.load() > 0 && std::chrono::steady_clock::now() < spinEnd)
                pause();

            if (job.toFinish.load() > 0)
                job.doneEvent.wait (-1);
        }

        const juce::ScopedLock sl (lock);

        for (auto** link = &jobList; *link != nullptr; link = &(*link)->next)
        {
            if (*link == &job)
            {
                *link = job.next;
                break;
            }
        }

        job.next = nullptr;
    }

private:
    class RenderThread final : public juce::Thread
    {
    public:
        explicit RenderThread (RenderThreadPool& p)
            : juce::Thread ("MultiCPUChannelRender_thread"), pool (p)
        {
        }

        ~RenderThread() override { stopThread (5000); }

        void run() override
        {
            const juce::ScopedNoDenormals noDenormals;

            while (! threadShouldExit())
            {
                RenderJob* job = nullptr;
                int index = -1;

                if (pool.takeItem (job, index))
                {
                    job->runItem (index);
                    pool.finishItem (*job);
                }
                else
                {
                    // Sleeps until a dispatch or the pool's end notifies it: a notification that
                    // comes before the wait is kept by the thread's event, so none is missed, and
                    // an idle pool never wakes.
                    wait (-1);
                }
            }
        }

    private:
        RenderThreadPool& pool;
    };

    bool takeItem (RenderJob*& job, int& index) noexcept
    {
        const juce::ScopedLock sl (lock);

        for (auto* j = jobList; j != nullptr; j = j->next)
        {
            const auto taken = j->toTake.fetch_sub (1) - 1;

            if (taken >= 0)
            {
                job = j;
                index = taken;
                return true;
            }
        }

        return false;
    }

    void finishItem (RenderJob& job) noexcept
    {
        // Counted and signalled under the lock: the dispatcher unlinks its job under the same
        // lock, so it cannot return (and let the job go, or start the next dispatch) while this
        // thread still touches the job.
        const juce::ScopedLock sl (lock);

        if (job.toFinish.fetch_sub (1) == 1)
            job.doneEvent.signal();
    }

    static void pause() noexcept
    {
       #if defined(__SSE2__) || defined(_M_X64)
        _mm_pause();
       #endif
    }

    void startThreads (int numThreads)
    {
        juce::Thread::RealtimeOptions options;
        options.priority = 10;
        realtime = numThreads > 0;

        for (int i = 0; i < numThreads; ++i)
        {
            auto* thread = threads.add (new RenderThread (*this));

            // Real-time scheduling needs a privilege that a host does not always have.
            if (! thread->startRealtimeThread (options))
            {
                realtime = false;
                thread->startThread (juce::Thread::Priority::highest);
            }
        }
    }

    void stopThreads()
    {
        for (auto* thread : threads)
        {
            thread->signalThreadShouldExit();
            thread->notify();
        }

        for (int i = threads.size(); --i >= 0;)
            threads.remove (i);
    }

    juce::CriticalSection lock; // guards jobList and the hand-out of items
    juce::OwnedArray<RenderThread> threads; // fixed while the pool has users
    RenderJob* jobList = nullptr;
    bool realtime = false;
};

//==============================================================================
namespace
{
/** The logical processors this process may run on: fewer than the machine has when the host is
    confined to some of them (an affinity mask, a container's cpuset), where more real-time workers
    than processors would only preempt each other and the audio thread. */
int usableLogicalCpus()
{
    const auto all = juce::SystemStats::getNumCpus();
   #if JUCE_LINUX
    cpu_set_t set;
    if (sched_getaffinity (0, sizeof (set), &set) == 0 && CPU_COUNT (&set) > 0)
        return juce::jmin (all, CPU_COUNT (&set));
   #endif
    return all;
}

/** The one pool of the process and the number of its users, changed under one mutex because hosts
    create and destroy plug-in instances on different threads. Never destroyed, so a renderer that
    outlives static destruction still finds it. */
template <typename Pool>
struct PoolRegistry
{
    std::mutex mutex;
    Pool* instance = nullptr;
    int userCount = 0;

    static PoolRegistry& get()
    {
        static auto* registry = new PoolRegistry();
        return *registry;
    }
};
} // namespace

//==============================================================================
template <typename SampleType>
ChannelRenderer<SampleType>::RenderJob::RenderJob (IChannelRenderer<SampleType>& r, int maxItems)
    : renderer (r), capacity (juce::jmax (0, maxItems))
{
    items.calloc ((size_t) juce::jmax (1, capacity));
}

template <typename SampleType>
void ChannelRenderer<SampleType>::RenderJob::runItem (int index) noexcept
{
    const auto& item = items[index];
    renderer.processChannel (item.channel, item.data, item.data, item.numSamples);
}

//==============================================================================
template <typename SampleType>
ChannelRenderer<SampleType>::ChannelRenderer (IChannelRenderer<SampleType>& renderer, int maxChannels, bool usePool)
    : job (renderer, maxChannels)
{
    if (! usePool)
        return;

    auto& registry = PoolRegistry<RenderThreadPool>::get();
    const std::lock_guard<std::mutex> guard (registry.mutex);

    if (registry.instance == nullptr)
        registry.instance = new RenderThreadPool (threadCountFor (usableLogicalCpus()));

    ++registry.userCount;
    pool = registry.instance;
}

template <typename SampleType>
ChannelRenderer<SampleType>::~ChannelRenderer()
{
    if (pool == nullptr)
        return;

    auto& registry = PoolRegistry<RenderThreadPool>::get();
    const std::lock_guard<std::mutex> guard (registry.mutex);

    if (--registry.userCount == 0)
    {
        delete registry.instance;
        registry.instance = nullptr;
    }
}

template <typename SampleType>
void ChannelRenderer<SampleType>::renderChannels (juce::AudioBuffer<SampleType>& buffer, int startSample, int numSamples,
                                                  bool useWorkers) noexcept
{
    const auto numItems = juce::jmin (job.capacity, job.renderer.getNumChannels(), buffer.getNumChannels());

    if (numItems <= 0 || numSamples <= 0)
        return;

    jassert (startSample >= 0 && startSample + numSamples <= buffer.getNumSamples());

    // The write pointers are taken here, on the calling thread, which also marks the buffer as
    // written; the items then carry plain channel pointers.
    for (int i = 0; i < numItems; ++i)
        job.items[i] = { i, buffer.getWritePointer (i, startSample), numSamples };

    job.numItems = numItems;

    if (pool == nullptr || numItems == 1 || ! useWorkers)
    {
        for (int i = numItems; --i >= 0;)
            job.runItem (i);

        return;
    }

    pool->renderChannels (job);
}

template <typename SampleType>
int ChannelRenderer<SampleType>::threadCountFor (int numLogicalCpus) noexcept
{
    return juce::jmax (1, numLogicalCpus - 1);
}

template <typename SampleType>
int ChannelRenderer<SampleType>::getPoolThreadCount()
{
    auto& registry = PoolRegistry<RenderThreadPool>::get();
    const std::lock_guard<std::mutex> guard (registry.mutex);
    const auto* p = registry.instance;
    return p != nullptr ? p->getNumThreads() : 0;
}

template <typename SampleType>
bool ChannelRenderer<SampleType>::arePoolThreadsRealtime()
{
    auto& registry = PoolRegistry<RenderThreadPool>::get();
    const std::lock_guard<std::mutex> guard (registry.mutex);
    const auto* p = registry.instance;
    return p != nullptr && p->areThreadsRealtime();
}

template <typename SampleType>
int ChannelRenderer<SampleType>::getPoolUserCount()
{
    auto& registry = PoolRegistry<RenderThreadPool>::get();
    const std::lock_guard<std::mutex> guard (registry.mutex);
    return registry.userCount;
}

template class ChannelRenderer<float>;
} // namespace cmn
