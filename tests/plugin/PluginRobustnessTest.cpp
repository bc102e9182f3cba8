// What a strict host or validator does to the built plug-ins: processing before prepare, prepare
// and release across sample rates and block sizes, irregular and oversized blocks, automation
// and state calls while audio runs on another thread, and decays into silence.
#include "HostedQuillet.h"

#include <thread>

namespace rawvst
{
struct AEffect;
#include "platform/vst2/pluginterfaces/vst2.x/aeffect.h"
} // namespace rawvst

namespace
{
using namespace quillet::test;

/** VST 2.4 straight through its entry point, with a host callback that only tells its version:
    JUCE's VST 2.4 hosting cannot process before prepare (its channel table is made there), so
    this is how a validator's call before any prepare reaches the plug-in. Returns false when
    the plug-in could not be opened. */
bool processVst2BeforeAnyPrepare (const juce::File& library, juce::AudioBuffer<float>& buffer)
{
    using rawvst::AEffect, rawvst::VstInt32, rawvst::VstIntPtr;
    juce::DynamicLibrary lib;
    if (! lib.open (library.getFullPathName()))
        return false;

    using Entry = AEffect* (*) (rawvst::audioMasterCallback);
    auto entry = (Entry) lib.getFunction ("VSTPluginMain");
    if (entry == nullptr)
        return false;

    auto host = [] (AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) -> VstIntPtr
    {
        return opcode == 1 /* audioMasterVersion */ ? 2400 : 0;
    };

    auto* effect = entry (host);
    if (effect == nullptr)
        return false;

    effect->dispatcher (effect, 0 /* effOpen */, 0, 0, nullptr, 0.0f);
    float* channels[] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };
    effect->processReplacing (effect, channels, channels, buffer.getNumSamples());
    effect->dispatcher (effect, 1 /* effClose */, 0, 0, nullptr, 0.0f);
    return true;
}

class PluginRobustness : public HostedQuilletTest {};

TEST_P (PluginRobustness, ProcessingBeforePrepareIsSafe)
{
    auto buffer = sine (2, 512, 48000.0, 440.0);
    if (GetParam() == Format::vst3)
    {
        juce::MidiBuffer midi;
        instance().processBlock (buffer, midi);
    }
    else
    {
        ASSERT_TRUE (processVst2BeforeAnyPrepare (builtVst2Library(), buffer));
    }
    EXPECT_EQ (countBadSamples (buffer).nonFinite, 0);

    // The instance still works normally afterwards.
    ASSERT_GT (prepare (48000.0, 512), 0);
    const auto out = run (sine (2, 24000, 48000.0, 440.0), 512);
    EXPECT_EQ (countBadSamples (out).nonFinite, 0);
    EXPECT_GT (rms (out.getReadPointer (0) + 20000, 4000), 0.05);
}

TEST_P (PluginRobustness, PreparesAgainAcrossRatesAndBlockSizes)
{
    const double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
    const int blockSizes[] = { 1, 7, 64, 512, 4096 };
    int firstLatency = -1;

    for (auto sampleRate : rates)
    {
        for (auto blockSize : blockSizes)
        {
            SCOPED_TRACE (juce::String (sampleRate) + " Hz, blocks of " + juce::String (blockSize));
            const int latency = prepare (sampleRate, blockSize);
            if (firstLatency < 0)
                firstLatency = latency;
            EXPECT_EQ (latency, firstLatency);

            // A short stretch: past the latency, so the signal is through.
            const int n = juce::jmax (latency + 1024, 2 * blockSize);
            const auto out = run (sine (2, n, sampleRate, 440.0), blockSize);
            const auto bad = countBadSamples (out);
            EXPECT_EQ (bad.nonFinite, 0);
            EXPECT_EQ (bad.subnormal, 0);
            EXPECT_GT (rms (out.getReadPointer (1) + n - 512, 512), 0.05);

            instance().releaseResources();
        }
    }
}

TEST_P (PluginRobustness, BlockPartitionDoesNotChangeTheOutput)
{
    // The same signal in regular blocks through one instance and in irregular ones (empty,
    // single samples, odd sizes, the prepared maximum and larger) through another: the outputs
    // agree up to the tone stage's dither.
    auto& reference = loadAnother();
    for (auto* p : { &instance(), &reference })
    {
        p->setRateAndBufferSizeDetails (48000.0, 512);
        p->prepareToPlay (48000.0, 512);
        p->getParameters()[semitonesParam]->setValue (normalised (semitonesParam, 3.0f));
        p->getParameters()[mixParam]->setValue (normalised (mixParam, 60.0f));
    }
    pumpFor (20);

    const int total = 48000;
    juce::Random random (7);
    juce::AudioBuffer<float> input (2, total);
    for (int i = 0; i < total; ++i)
    {
        const auto v = 0.3f * std::sin (0.031f * (float) i) + 0.05f * (random.nextFloat() - 0.5f);
        input.setSample (0, i, v);
        input.setSample (1, i, -v);
    }

    juce::AudioBuffer<float> expected (input), actual (input);
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += 512)
    {
        juce::AudioBuffer<float> b (expected.getArrayOfWritePointers(), 2, start, juce::jmin (512, total - start));
        reference.processBlock (b, midi);
    }

    // A VST 3 host may never pass more than the prepared maximum (JUCE's VST 3 wrapper copies into
    // buffers of that size); VST 2.4 hosts do, and the processor splits such blocks itself.
    const int sizes[] = { 0, 1, 7, 512, 0, 300, 513, 1000, 64, 4096, 1, 2048, 0, 511 };
    const int largest = GetParam() == Format::vst3 ? 512 : 4096;
    int start = 0;
    for (int k = 0; start < total; ++k)
    {
        const int n = juce::jmin (sizes[k % std::size (sizes)], largest, total - start);
        juce::AudioBuffer<float> b (actual.getArrayOfWritePointers(), 2, start, n);
        instance().processBlock (b, midi);
        start += n;
    }

    EXPECT_EQ (countBadSamples (actual).nonFinite, 0);
    for (int c = 0; c < 2; ++c)
    {
        float worst = 0.0f;
        int where = 0, first = -1;
        for (int i = 0; i < total; ++i)
            if (const auto d = std::abs (actual.getSample (c, i) - expected.getSample (c, i)); d > worst)
            {
                worst = d, where = i;
                if (first < 0 && d >= 1.0e-3f)
                    first = i;
            }
        EXPECT_LT (worst, 1.0e-3f) << "channel " << c << ": largest difference at sample " << where
                                   << ", first above 0.001 at sample " << first;
    }
}

TEST_P (PluginRobustness, AutomationAndStateCallsWhileAudioRuns)
{
    ASSERT_GT (prepare (48000.0, 256), 0);

    std::atomic<bool> audioDone { false };
    std::atomic<int> nonFinite { 0 }, blocks { 0 };

    std::thread audio ([&]
    {
        auto input = sine (2, 256, 48000.0, 330.0);
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        for (int b = 0; b < 600; ++b)
        {
            buffer.makeCopyOf (input, true);
            instance().processBlock (buffer, midi);
            nonFinite += countBadSamples (buffer).nonFinite;
            ++blocks;
        }
        audioDone = true;
    });

    std::thread automation ([&]
    {
        juce::Random random (3);
        while (! audioDone)
        {
            for (int i = 0; i < 10; ++i)
                if (i != bypassParam || random.nextInt (8) == 0)
                    param (i).setValue (random.nextFloat());
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    // The message thread keeps delivering the plug-in's updates and saves its state meanwhile,
    // as a host saving a project during playback does.
    int saves = 0;
    while (! audioDone)
    {
        juce::MemoryBlock state;
        if (getPluginState (instance(), state) && state.getSize() > 0)
            ++saves;
        pumpFor (5);
    }

    audio.join();
    automation.join();
    pumpFor (20);

    EXPECT_EQ (blocks.load(), 600);
    EXPECT_EQ (nonFinite.load(), 0);
    EXPECT_GT (saves, 0);
}

TEST_P (PluginRobustness, DecayIntoSilenceLeavesNoDenormals)
{
    ASSERT_GT (prepare (48000.0, 512), 0);
    setReal (semitonesParam, -5.0f);
    setReal (bassParam, 60.0f);
    setReal (mixParam, 70.0f);

    // A tone that decays through the subnormal range, then two seconds of exact zeros.
    const int decay = 48000, silence = 96000;
    juce::AudioBuffer<float> input (2, decay + silence);
    input.clear();
    for (int i = 0; i < decay; ++i)
    {
        const auto v = 0.5f * std::exp (-0.0016f * (float) i) * std::sin (0.05f * (float) i);
        input.setSample (0, i, v);
        input.setSample (1, i, v);
    }

    const auto out = run (input, 512);
    const auto bad = countBadSamples (out);
    EXPECT_EQ (bad.nonFinite, 0);
    EXPECT_EQ (bad.subnormal, 0);

    // And the tail really fades: nothing louder than the dither remains.
    EXPECT_LT (rms (out.getReadPointer (0) + decay + silence / 2, silence / 2), 1.0e-5);
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginRobustness, testing::Values (Format::vst3, Format::vst2), formatName);
} // namespace
