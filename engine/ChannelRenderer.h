#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

namespace cmn
{
/**
    What the render thread pool processes: an object made of independent channels that can each
    be processed on any thread, one thread per channel at a time.
*/
template <typename SampleType>
class IChannelRenderer
{
public:
    virtual int getNumChannels() = 0;

    /** Processes numSamples samples of one channel. input and output may be the same array. */
    virtual void processChannel (int channel, const SampleType* input, SampleType* output, int numSamples) = 0;

protected:
    // Never deleted through this interface.
    ~IChannelRenderer() = default;
};

/**
    Ties a multi-channel client to the process-wide render thread pool and shares the channels of
    one block between the pool's workers and the calling thread.

    The pool ("MultiCPUChannelRender_thread" workers, one per logical processor the process may run
    on less one, at least one) is created by the first ChannelRenderer that uses it and deleted with the last one;
    construction and destruction may happen on any threads at once. A ChannelRenderer made without
    the pool processes every channel on the calling thread.

    renderChannels() is for the audio thread: it allocates nothing, takes the pool's short lock only
    to link or unlink its job (workers take it to take or finish one channel), works on the
    channels itself as well, and returns when every channel is done: after spinning up to 50 µs
    for channels that workers still run, it sleeps until the last one signals.
*/
template <typename SampleType>
class ChannelRenderer
{
public:
    /** One channel of one job. */
    struct RenderJobItem
    {
        int channel = 0;
        SampleType* data = nullptr;
        int numSamples = 0;
    };

    class RenderThreadPool;

    /** One block's work for the pool. Its item list is allocated once, for maxItems channels. */
    class RenderJob
    {
    public:
        RenderJob (IChannelRenderer<SampleType>& renderer, int maxItems);

        int getCapacity() const noexcept { return capacity; }

    private:
        friend class ChannelRenderer;
        friend class RenderThreadPool;

        void runItem (int index) noexcept;

        IChannelRenderer<SampleType>& renderer;
        juce::HeapBlock<RenderJobItem> items;
        int capacity = 0;
        int numItems = 0;
        RenderJob* next = nullptr;
        std::atomic<int> toTake { 0 };
        std::atomic<int> toFinish { 0 };
        juce::WaitableEvent doneEvent; // auto-reset
    };

    /** Registers with the pool (creating it when it is the first user) unless usePool is false.
        maxChannels is the most channels one call of renderChannels() will process. */
    ChannelRenderer (IChannelRenderer<SampleType>& renderer, int maxChannels, bool usePool = true);
    ~ChannelRenderer();

    ChannelRenderer (const ChannelRenderer&) = delete;
    ChannelRenderer& operator= (const ChannelRenderer&) = delete;

    /** Audio thread: processes, in place, samples [startSample, startSample + numSamples) of the
        channels that the renderer and the buffer have in common (at most maxChannels), and returns
        when all of them are done. With useWorkers false (for example when the block holds too
        little work to be worth a worker's wake-up) every channel runs on the calling thread. */
    void renderChannels (juce::AudioBuffer<SampleType>& buffer, int startSample, int numSamples,
                         bool useWorkers = true) noexcept;

    bool isUsingPool() const noexcept { return pool != nullptr; }

    //==============================================================================
    /** The number of workers a pool has on a machine with this many logical processors. */
    static int threadCountFor (int numLogicalCpus) noexcept;

    /** The live pool's worker count, 0 when there is no pool. */
    static int getPoolThreadCount();

    /** True when the live pool's workers run as real-time threads; false with no pool, or when the
        system refused real-time scheduling and they run at the highest normal priority. */
    static bool arePoolThreadsRealtime();

    /** Number of ChannelRenderer objects that use the pool. */
    static int getPoolUserCount();

private:
    RenderJob job;
    RenderThreadPool* pool = nullptr;
};

extern template class ChannelRenderer<float>;
} // namespace cmn
