// The holder's device-thread path: it allocates nothing, and it runs beside the message thread's
// mute changes and processor replacement (this program also runs under ThreadSanitizer).

#include "AllocationCounter.h"
#include "StandaloneTestSupport.h"
#include "TestSupport.h"

#include <thread>

using namespace quillet::test;

// The mute flag is set on the message thread and reaches the audio path through the holder's
// muteInput atomic, so each pass first waits for the atomic to match; the measured block sizes
// then split into several chunks, whole chunks plus a remainder, and a single short chunk, so each
// splitting path is checked for allocations.
TEST (StndlAudioThread, DeviceCallbackAllocatesNothingMutedOrNot)
{
    ScopedTempHome home;
    juce::PropertySet settings;
    cmn::StndlPluginHolder holder (&settings, false, {}, nullptr, {}, false, fakeDevices ({ "Fake A" }));
    auto* device = currentFakeDevice (holder);
    ASSERT_NE (device, nullptr);

    juce::AudioBuffer<float> outputs;
    device->prepareOutputs (outputs);

    for (const bool muted : { true, false })
    {
        SCOPED_TRACE (muted ? "muted" : "not muted");
        holder.shouldMuteInput = muted;
        ASSERT_TRUE (pumpUntil ([&] { return holder.muteInput.load() == muted; }));

        // Warm up: the product's DSP settles its own buffers on its first blocks.
        for (int i = 0; i < 8; ++i)
            ASSERT_TRUE (device->deliver (2048, 0.1f, outputs));
        waitForAllocationsToSettle();

        // Only allocations on this thread count, which is where deliver runs the device callback,
        // so message-thread work does not show up in the count.
        const AllocationScope scope (AllocationScope::thisThreadOnly);
        for (const int block : { 2048, 1100, 512, 64 })
            ASSERT_TRUE (device->deliver (block, 0.1f, outputs));
        EXPECT_EQ (scope.count(), 0);
    }
}

TEST (StndlAudioThread, DeviceThreadRunsBesideMuteChangesAndProcessorReplacement)
{
    ScopedTempHome home;
    juce::PropertySet settings;
    cmn::StndlPluginHolder holder (&settings, false, {}, nullptr, {}, false, fakeDevices ({ "Fake A" }));
    auto* device = currentFakeDevice (holder);
    ASSERT_NE (device, nullptr);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> outputFinite { true };

    // This thread stands in for the audio driver and checks that every output sample is finite.
    // blocks counts every attempt, whether or not deliver succeeded, so it shows the thread keeps
    // running through each processor replacement.
    std::thread deviceThread ([&]
    {
        juce::AudioBuffer<float> outputs;
        device->prepareOutputs (outputs);
        while (running.load())
        {
            if (device->deliver (1024, 0.25f, outputs))
                for (int c = 0; c < outputs.getNumChannels(); ++c)
                    for (int i = 0; i < 1024; ++i)
                        if (! std::isfinite (outputs.getSample (c, i)))
                            outputFinite = false;
            ++blocks;
            std::this_thread::yield();
        }
    });

    for (int round = 0; round < 6; ++round)
    {
        // The mute is turned on in even rounds and off in odd ones, and each change is pumped so
        // that it reaches the atomic while blocks are flowing.
        holder.shouldMuteInput = (round % 2) == 0;
        pumpFor (10);

        // As a reset to the default state does it.
        holder.stopPlaying();
        holder.deletePlugin();
        holder.createPlugin();
        holder.startPlaying();
        pumpFor (10);
    }

    // After the last replacement, the device thread must still get through 20 more blocks within
    // 5000 ms. Otherwise it has stalled.
    const int target = blocks.load() + 20;
    pumpUntil ([&] { return blocks.load() >= target; }, 5000);
    running = false;
    deviceThread.join();

    EXPECT_GE (blocks.load(), target);
    EXPECT_TRUE (outputFinite.load());
}
