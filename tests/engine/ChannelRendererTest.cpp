// The render thread pool: every channel of a job is processed exactly once and in place, jobs from
// several audio threads complete side by side, and the process-wide pool follows its users while
// they come and go on several threads. Nothing here depends on timing, so it runs the same under
// ThreadSanitizer.
#include "engine/ChannelRenderer.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
using Renderer = cmn::ChannelRenderer<float>;

/** Adds (channel + 1) to every sample it is given and counts its calls per channel. */
class AddingRenderer final : public cmn::IChannelRenderer<float>
{
public:
    explicit AddingRenderer (int numChannelsIn)
        : numChannels (numChannelsIn), calls ((size_t) numChannelsIn)
    {
    }

    int getNumChannels() override { return numChannels; }

    void processChannel (int channel, const float* input, float* output, int numSamples) override
    {
        calls[(size_t) channel].fetch_add (1);

        if (recordThread)
            lastThread[(size_t) channel] = std::this_thread::get_id();

        for (int i = 0; i < numSamples; ++i)
            output[i] = input[i] + (float) (channel + 1);
    }

    int callsOf (int channel) const { return calls[(size_t) channel].load(); }

    const int numChannels;
    std::vector<std::atomic<int>> calls;
    bool recordThread = false;
    std::thread::id lastThread[16];
};

/** Fills every channel with its own ramp so that a double or missing pass shows. */
void fillRamps (juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, (float) (ch * 1000 + i));
}

/** Expects samples [start, start + num) of the first numProcessed channels to be raised by
    (channel + 1) times passes, and everything else untouched. */
void expectProcessed (const juce::AudioBuffer<float>& buffer, int numProcessed, int start, int num, int passes)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const bool inside = ch < numProcessed && i >= start && i < start + num;
            const auto expected = (float) (ch * 1000 + i) + (inside ? (float) ((ch + 1) * passes) : 0.0f);
            ASSERT_EQ (buffer.getSample (ch, i), expected) << "channel " << ch << ", sample " << i;
        }
    }
}
/** The processors this test may run on: all of them, or fewer under an affinity mask (taskset, a
    container's cpuset), which is what the pool sizes itself by. */
int processorsThisProcessMayUse()
{
    cpu_set_t set;
    CPU_ZERO (&set);
    const int confined = sched_getaffinity (0, sizeof (set), &set) == 0 ? CPU_COUNT (&set) : 0;
    const int all = juce::SystemStats::getNumCpus();
    return confined > 0 ? juce::jmin (all, confined) : all;
}
} // namespace

TEST (ChannelRendererTest, PoolHasOneWorkerPerLogicalProcessorLessOneAndAtLeastOne)
{
    EXPECT_EQ (Renderer::threadCountFor (1), 1);
    EXPECT_EQ (Renderer::threadCountFor (2), 1);
    EXPECT_EQ (Renderer::threadCountFor (8), 7);
}

TEST (ChannelRendererTest, PoolLivesWhileItHasUsersAndIsMadeAfreshAfterwards)
{
    ASSERT_EQ (Renderer::getPoolThreadCount(), 0);

    AddingRenderer client (2);
    {
        Renderer first (client, 2);
        EXPECT_TRUE (first.isUsingPool());
        EXPECT_EQ (Renderer::getPoolThreadCount(), Renderer::threadCountFor (processorsThisProcessMayUse()));
        {
            Renderer second (client, 2);
            EXPECT_EQ (Renderer::getPoolUserCount(), 2);
        }
        EXPECT_EQ (Renderer::getPoolUserCount(), 1);
        EXPECT_GT (Renderer::getPoolThreadCount(), 0);

        Renderer inlineOnly (client, 2, false);
        EXPECT_FALSE (inlineOnly.isUsingPool());
        EXPECT_EQ (Renderer::getPoolUserCount(), 1);
    }
    EXPECT_EQ (Renderer::getPoolUserCount(), 0);
    EXPECT_EQ (Renderer::getPoolThreadCount(), 0);

    Renderer again (client, 2);
    EXPECT_GT (Renderer::getPoolThreadCount(), 0);
}

TEST (ChannelRendererTest, EveryChannelIsProcessedOnceInPlace)
{
    struct Case { int rendererChannels, bufferChannels, maxChannels; bool usePool; int expectedProcessed; };
    const Case cases[] = {
        { 8, 8, 8, true, 8 },
        { 8, 8, 8, false, 8 },
        { 1, 1, 1, true, 1 },
        { 8, 3, 8, true, 3 },  // the buffer has fewer channels than the renderer
        { 3, 8, 8, true, 3 },  // the renderer has fewer channels than the buffer
        { 8, 8, 5, true, 5 },  // never more than the job was made for
        { 0, 4, 4, true, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rendererChannels << " renderer channels, " << c.bufferChannels
                                         << " buffer channels, pool " << c.usePool);
        AddingRenderer client (c.rendererChannels);
        Renderer renderer (client, c.maxChannels, c.usePool);
        juce::AudioBuffer<float> buffer (c.bufferChannels, 64);

        for (int block = 0; block < 200; ++block)
        {
            fillRamps (buffer);
            renderer.renderChannels (buffer, 16, 40);
            expectProcessed (buffer, c.expectedProcessed, 16, 40, 1);
        }

        for (int ch = 0; ch < c.rendererChannels; ++ch)
            EXPECT_EQ (client.callsOf (ch), ch < c.expectedProcessed ? 200 : 0);
    }
}

TEST (ChannelRendererTest, InlineRenderingAndMonoJobsStayOnTheCallingThread)
{
    for (const auto& [numChannels, usePool] : { std::pair { 4, false }, std::pair { 1, true } })
    {
        AddingRenderer client (numChannels);
        client.recordThread = true;
        Renderer renderer (client, numChannels, usePool);
        juce::AudioBuffer<float> buffer (numChannels, 32);

        renderer.renderChannels (buffer, 0, 32);

        for (int ch = 0; ch < numChannels; ++ch)
            EXPECT_EQ (client.lastThread[ch], std::this_thread::get_id());
    }
}

TEST (ChannelRendererTest, TwoAudioThreadsDispatchingAtOnceBothComplete)
{
    constexpr int numBlocks = 300;
    AddingRenderer clientA (6), clientB (5);
    Renderer rendererA (clientA, 6), rendererB (clientB, 5);
    std::atomic<int> failures { 0 };

    auto audioThread = [&failures] (Renderer& renderer, int numChannels)
    {
        juce::AudioBuffer<float> buffer (numChannels, 128);

        for (int block = 0; block < numBlocks; ++block)
        {
            fillRamps (buffer);
            renderer.renderChannels (buffer, 0, 128);

            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < 128; ++i)
                    if (buffer.getSample (ch, i) != (float) (ch * 1000 + i + ch + 1))
                        failures.fetch_add (1);
        }
    };

    std::thread a (audioThread, std::ref (rendererA), 6);
    std::thread b (audioThread, std::ref (rendererB), 5);
    a.join();
    b.join();

    EXPECT_EQ (failures.load(), 0);
    for (int ch = 0; ch < 6; ++ch)
        EXPECT_EQ (clientA.callsOf (ch), numBlocks);
    for (int ch = 0; ch < 5; ++ch)
        EXPECT_EQ (clientB.callsOf (ch), numBlocks);
}

TEST (ChannelRendererTest, UsersComingAndGoingOnSeveralThreadsLeaveNoPoolBehind)
{
    constexpr int numThreads = 6, numRounds = 15;
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
    {
        threads.emplace_back ([&failures, t]
        {
            AddingRenderer client (3);
            juce::AudioBuffer<float> buffer (3, 32);

            for (int round = 0; round < numRounds; ++round)
            {
                Renderer renderer (client, 3, (round + t) % 4 != 0);
                fillRamps (buffer);
                renderer.renderChannels (buffer, 0, 32);

                for (int ch = 0; ch < 3; ++ch)
                    if (buffer.getSample (ch, 31) != (float) (ch * 1000 + 31 + ch + 1))
                        failures.fetch_add (1);
            }
        });
    }

    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (failures.load(), 0);
    EXPECT_EQ (Renderer::getPoolUserCount(), 0);
    EXPECT_EQ (Renderer::getPoolThreadCount(), 0);
}
