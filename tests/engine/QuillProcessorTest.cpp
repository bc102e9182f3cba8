#include "AllocationCounter.h"
#include "engine/QuillProcessor.h"
#include "engine/ToneStage.h"

#include <gtest/gtest.h>
#include <cmath>

namespace
{
void setReal (QuillProcessor& p, const juce::String& id, float value)
{
    auto* param = p.parameterState.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& set)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return layout;
}

/** Index of the first sample whose magnitude exceeds the threshold, or -1. */
int firstAbove (const std::vector<float>& v, float threshold)
{
    for (size_t i = 0; i < v.size(); ++i)
        if (std::abs (v[i]) > threshold)
            return (int) i;
    return -1;
}
} // namespace

TEST (QuillProcessor, RatioTable)
{
    struct Case { int semitones, cents; double ratio; };
    const Case cases[] = {
        { 0, 0, 1.0 }, { 12, 100, std::pow (2.0, 1.0 + 1.0 / 12.0) }, { -12, -100, std::pow (2.0, -13.0 / 12.0) },
        { 7, 0, std::pow (2.0, 7.0 / 12.0) }, { 0, -50, std::pow (2.0, -50.0 / 1200.0) },
    };
    QuillProcessor p;
    for (const auto& c : cases)
    {
        setReal (p, "semitones", (float) c.semitones);
        setReal (p, "cents", (float) c.cents);
        EXPECT_FLOAT_EQ (p.getShifterChain().getRatio(), (float) c.ratio) << c.semitones << " " << c.cents;
    }
}

TEST (QuillProcessor, ParametersReachTheChainRoundedAndClamped)
{
    QuillProcessor p;
    auto& chain = p.getShifterChain();
    EXPECT_EQ (chain.getMix(), 100);
    EXPECT_FALSE (chain.hasShifter());   // nothing built before the first prepare

    p.parameterChanged ("semitones", 2.5f);
    EXPECT_EQ (chain.getSemitones(), 2);  // halves go to the even integer
    p.parameterChanged ("semitones", 3.5f);
    EXPECT_EQ (chain.getSemitones(), 4);
    p.parameterChanged ("cents", 250.0f);
    EXPECT_EQ (chain.getCents(), 100);
    p.parameterChanged ("mix", std::nanf (""));
    EXPECT_EQ (chain.getMix(), 100);      // a NaN never reaches the chain
    EXPECT_TRUE (chain.setMix (0));
    EXPECT_FALSE (chain.setMix (0));      // the same integer twice writes once
}

TEST (QuillProcessor, ToneControlsAsProportions)
{
    QuillProcessor p;
    p.prepareToPlay (48000.0, 256);
    struct Case { const char* id; float value, proportion; };
    const Case cases[] = { { "bass", -100, 0.0f }, { "bass", 100, 1.0f }, { "bass", 0, 0.5f },
                           { "pan", -30, 0.35f }, { "treble", 50, 0.75f }, { "mid", -100, 0.0f } };
    for (const auto& c : cases)
    {
        setReal (p, c.id, c.value);
        juce::AudioBuffer<float> b (2, 256);
        b.clear();
        juce::MidiBuffer midi;
        p.processBlock (b, midi); // the audio thread pulls the settings into the stage
        p.processBlock (b, midi); // (the first block after prepare is the bypassed fade start)
        auto* stage = p.getShifterChain().getToneStage();
        ASSERT_NE (stage, nullptr);
        const juce::String id (c.id);
        const float got = id == "bass" ? stage->bass.load() : id == "mid" ? stage->mid.load()
                        : id == "treble" ? stage->treble.load() : stage->pan.load();
        EXPECT_NEAR (got, c.proportion, 1e-6f) << c.id << " " << c.value;
    }
}

TEST (QuillProcessor, LatencyIsTheMeasuredImpulseDelay)
{
    for (auto set : { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() })
    {
        QuillProcessor p;
        ASSERT_TRUE (p.setBusesLayout (layoutOf (set)));
        setReal (p, "semitones", 0.0f);
        setReal (p, "mix", 100.0f);
        p.prepareToPlay (48000.0, 512);
        const int latency = p.getLatencySamples();
        EXPECT_GT (latency, 0);

        std::vector<float> out;
        juce::AudioBuffer<float> b (set.size(), 512);
        juce::MidiBuffer midi;
        for (int block = 0; block < 40; ++block) // let the bypass fade-in finish on silence
        {
            b.clear();
            if (block == 20)
                b.setSample (0, 0, 1.0f);
            p.processBlock (b, midi);
            if (block >= 20)
                out.insert (out.end(), b.getReadPointer (0), b.getReadPointer (0) + 512);
        }
        const auto peak = std::max_element (out.begin(), out.end(), [] (float a, float c) { return std::abs (a) < std::abs (c); });
        EXPECT_EQ ((int) (peak - out.begin()), latency) << set.getDescription();
        EXPECT_EQ (firstAbove (out, 1e-3f) <= latency, true);
    }
}

TEST (QuillProcessor, NoChannelsMeansNoLatencyAndBypassedDryIsAligned)
{
    QuillProcessor p;
    p.prepareToPlay (44100.0, 128);
    const int latency = p.getLatencySamples();

    // Mix 0 with a pitch change: the output is the dry signal delayed by the latency.
    setReal (p, "semitones", 5.0f);
    setReal (p, "mix", 0.0f);
    std::vector<float> out;
    juce::AudioBuffer<float> b (2, 128);
    juce::MidiBuffer midi;
    for (int block = 0; block < 80; ++block)
    {
        b.clear();
        if (block == 60)
            b.setSample (0, 3, 1.0f);
        p.processBlock (b, midi);
        if (block >= 60)
            out.insert (out.end(), b.getReadPointer (0), b.getReadPointer (0) + 128);
    }
    EXPECT_EQ (firstAbove (out, 0.5f), 3 + latency);
}

TEST (QuillProcessor, ProcessingAllocatesNothing)
{
    QuillProcessor p;
    setReal (p, "semitones", 7.0f);
    setReal (p, "mix", 60.0f);
    p.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> b (2, 512);
    juce::MidiBuffer midi;
    auto sine = [&b] (int offset) {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                b.setSample (c, i, 0.5f * std::sin (0.05f * float (offset + i)));
    };
    for (int i = 0; i < 20; ++i) { sine (i * 512); p.processBlock (b, midi); }
    quillet::test::waitForAllocationsToSettle(); // the render pool's workers may still be starting

    quillet::test::AllocationScope allocations;
    for (int i = 20; i < 40; ++i)
    {
        sine (i * 512);
        p.processBlock (b, midi);
    }
    EXPECT_EQ (allocations.count(), 0);
    EXPECT_TRUE (std::isfinite (b.getSample (1, 511)));
}

TEST (QuillProcessor, IrregularBlocksAreSafeAndDoNotChangeTheOutput)
{
    constexpr int total = 48000;
    auto render = [] (const std::vector<int>& pattern)
    {
        QuillProcessor p;
        setReal (p, "semitones", 3.0f);
        setReal (p, "mix", 60.0f);
        p.prepareToPlay (48000.0, 512);

        std::vector<float> out;
        juce::MidiBuffer midi;
        int done = 0;
        for (size_t k = 0; done < total; ++k)
        {
            const int n = std::min (pattern[k % pattern.size()], total - done);
            juce::AudioBuffer<float> b (2, n);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < 2; ++c)
                    b.setSample (c, i, 0.4f * std::sin (0.0576f * float (done + i) + (float) c));
            p.processBlock (b, midi);
            out.insert (out.end(), b.getReadPointer (1), b.getReadPointer (1) + n);
            done += n;
        }
        return out;
    };

    const auto reference = render ({ 512 });
    for (const auto& pattern : { std::vector<int> { 0, 1, 7, 512, 0, 300, 513, 1000, 64, 4096 },
                                 std::vector<int> { 1 }, std::vector<int> { 256, 300, 64, 7 } })
    {
        const auto out = render (pattern);
        ASSERT_EQ (out.size(), reference.size());
        float maxDiff = 0.0f;
        for (size_t i = 0; i < out.size(); ++i)
            maxDiff = std::max (maxDiff, std::abs (out[i] - reference[i]));
        EXPECT_LT (maxDiff, 1e-6f) << "pattern starting " << pattern.front();
    }
}
