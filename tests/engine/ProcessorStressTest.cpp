// Automation, audio, state, host and message threads on one processor at once. Meant to run under
// ThreadSanitizer (the CI's sanitizer stage runs it); in a plain build it checks the output stays
// finite and the state keeps round-tripping.
#include "TestSupport.h"
#include "engine/QuillProcessor.h"

#include <gtest/gtest.h>
#include <atomic>
#include <mutex>
#include <thread>

// The host re-prepares at other rates and block sizes, now and then releasing first, while its
// audio thread runs blocks in between (a host never runs a block during prepare: the two share a
// lock here, as a host's audio callback and its configuration changes do). Meanwhile automation
// arrives on its own thread, the state is saved and restored on another, an editor opens and
// closes on the message thread, which applies the flagged changes, and a reader polls the
// analysers as the spectrum view does on its render thread.
TEST (ProcessorStress, HostRepreparesWhileAutomationStateEditorAndAudioRun)
{
    QuillProcessor processor;

    struct Setup { double rate; int blockSize; };
    const Setup setups[] = { { 48000.0, 256 }, { 44100.0, 64 }, { 96000.0, 512 }, { 22050.0, 1024 }, { 48000.0, 32 } };

    std::mutex hostLock; // the host's own: audio callback against configuration changes
    int blockSize = setups[0].blockSize;
    processor.prepareToPlay (setups[0].rate, setups[0].blockSize);

    std::atomic<bool> stop { false };
    std::atomic<int> audioBlocks { 0 }, stateRounds { 0 }, prepares { 0 }, reads { 0 };
    std::atomic<bool> nonFinite { false };

    std::thread audio ([&] {
        juce::AudioBuffer<float> b (2, 1024);
        juce::MidiBuffer midi;
        long n = 0;
        while (! stop.load())
        {
            {
                const std::lock_guard<std::mutex> host (hostLock);
                b.setSize (2, blockSize, false, false, true);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        b.setSample (c, i, 0.3f * std::sin (0.031f * float (n + i)));
                n += blockSize;
                processor.processBlock (b, midi);
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (b.getSample (0, i)) || ! std::isfinite (b.getSample (1, i)))
                        nonFinite = true;
            }
            ++audioBlocks;
            std::this_thread::yield();
        }
    });

    std::thread host ([&] {
        for (int round = 1; ! stop.load(); ++round)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (15));
            const auto& setup = setups[(size_t) round % std::size (setups)];
            const std::lock_guard<std::mutex> lock (hostLock);
            if (round % 4 == 0)
                processor.releaseResources();
            processor.prepareToPlay (setup.rate, setup.blockSize);
            blockSize = setup.blockSize;
            ++prepares;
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

    std::thread spectrumReader ([&] {
        juce::Path path;
        while (! stop.load())
        {
            processor.hasNewAnalyserData();
            processor.getAnalyserSpectrum (path, { 0, 0, 300, 100 }, 2.0f, reads.load() % 2 == 0);
            ++reads;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    // This thread is the message thread: it applies the flagged changes and opens and closes an
    // editor's analysers meanwhile.
    bool editorOpen = false;
    const auto end = juce::Time::getMillisecondCounter() + 20000;
    while (juce::Time::getMillisecondCounter() < end
           && ! (audioBlocks.load() > 600 && stateRounds.load() > 20 && prepares.load() > 12 && reads.load() > 50))
    {
        quillet::test::pumpFor (7);
        if (editorOpen)
            processor.stopAnalysers();
        else
            processor.startAnalysers();
        editorOpen = ! editorOpen;
    }

    stop = true;
    for (auto* t : { &audio, &host, &automation, &state, &spectrumReader })
        t->join();
    if (editorOpen)
        processor.stopAnalysers();
    quillet::test::pumpFor (50);

    EXPECT_GT (audioBlocks.load(), 600);
    EXPECT_GT (stateRounds.load(), 20);
    EXPECT_GT (prepares.load(), 12);
    EXPECT_FALSE (nonFinite.load());
    processor.releaseResources();
}
