// Automation, audio, state and message threads on one processor at once. Meant to run under
// ThreadSanitizer (the CI's sanitizer stage runs it); in a plain build it checks the output stays
// finite and the state keeps round-tripping.
#include "TestSupport.h"
#include "engine/QuillProcessor.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>

TEST (ProcessorStress, AutomationAudioStateAndMessageThreadsAtOnce)
{
    QuillProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    std::atomic<bool> stop { false };
    std::atomic<int> audioBlocks { 0 }, stateRounds { 0 };
    std::atomic<bool> nonFinite { false };

    std::thread audio ([&] {
        juce::AudioBuffer<float> b (2, 256);
        juce::MidiBuffer midi;
        int n = 0;
        while (! stop.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    b.setSample (c, i, 0.3f * std::sin (0.031f * float (n + i)));
            n += 256;
            processor.processBlock (b, midi);
            if (! std::isfinite (b.getSample (0, 100)) || ! std::isfinite (b.getSample (1, 255)))
                nonFinite = true;
            ++audioBlocks;
        }
    });

    std::thread automation ([&] {
        juce::Random random (42);
        const auto& params = processor.getParameters();
        while (! stop.load())
        {
            auto* p = params[random.nextInt (params.size())];
            p->beginChangeGesture();
            p->setValueNotifyingHost (random.nextFloat());
            p->endChangeGesture();
            std::this_thread::yield();
        }
    });

    std::thread state ([&] {
        while (! stop.load())
        {
            juce::MemoryBlock chunk;
            processor.getStateInformation (chunk);
            processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
            ++stateRounds;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    // This thread is the message thread: it applies the flagged changes meanwhile.
    quillet::test::pumpUntil ([&] { return audioBlocks.load() > 400 && stateRounds.load() > 20; }, 20000);
    stop = true;
    audio.join();
    automation.join();
    state.join();
    quillet::test::pumpFor (50);

    EXPECT_GT (audioBlocks.load(), 400);
    EXPECT_GT (stateRounds.load(), 20);
    EXPECT_FALSE (nonFinite.load());
    processor.releaseResources();
}
