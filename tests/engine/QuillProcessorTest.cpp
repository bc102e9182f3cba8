#include "AllocationCounter.h"
#include "engine/ChannelRenderer.h"
#include "engine/FftAnalyser.h"
#include "engine/QuillProcessor.h"
#include "engine/ToneStage.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <malloc.h>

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

/** A sine on both channels of a block, from sample `start` of the stream. */
void fillSine (juce::AudioBuffer<float>& b, long start, double hz, float gain = 0.5f)
{
    for (int i = 0; i < b.getNumSamples(); ++i)
        for (int c = 0; c < b.getNumChannels(); ++c)
            b.setSample (c, i, gain * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * double (start + i) / 48000.0 + c));
}

/** The same sine through two processors, block by block: the largest difference between their
    outputs and the loudest output of the first. */
struct SideBySide
{
    float largestDifference = 0.0f, loudest = 0.0f;
};

SideBySide runSideBySide (juce::AudioProcessor& first, juce::AudioProcessor& second, int numBlocks, int blockSize, double hz)
{
    SideBySide result;
    juce::MidiBuffer midi;
    for (int block = 0; block < numBlocks; ++block)
    {
        juce::AudioBuffer<float> a (2, blockSize), b (2, blockSize);
        fillSine (a, (long) block * blockSize, hz);
        fillSine (b, (long) block * blockSize, hz);
        first.processBlock (a, midi);
        second.processBlock (b, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                result.largestDifference = std::max (result.largestDifference, std::abs (a.getSample (c, i) - b.getSample (c, i)));
                result.loudest = std::max (result.loudest, std::abs (a.getSample (c, i)));
            }
    }
    return result;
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

// On a mono output panning has no side to move the signal to: the track keeps the level it has at
// the centre at any pan. With two outputs (stereo, and a mono input feeding both sides) the pan law
// holds: at full pan the far side falls silent and the near side keeps the centre's level.
TEST (QuillProcessor, PanKeepsAMonoOutputAndMovesAStereoOne)
{
    using Set = juce::AudioChannelSet;
    struct Layout { Set in, out; };
    const Layout layouts[] = { { Set::mono(), Set::mono() }, { Set::stereo(), Set::stereo() }, { Set::mono(), Set::stereo() } };

    // The RMS level in dB of each output over the last half second of 1.5 s of a 440 Hz tone at
    // -12 dBFS, shifted an octave up at mix 100, as the track played it.
    auto outputLevels = [] (const Layout& layout, float pan)
    {
        QuillProcessor p;
        juce::AudioProcessor::BusesLayout buses;
        buses.inputBuses.add (layout.in);
        buses.outputBuses.add (layout.out);
        EXPECT_TRUE (p.setBusesLayout (buses));
        setReal (p, "semitones", 12.0f);
        setReal (p, "mix", 100.0f);
        setReal (p, "pan", pan);
        p.prepareToPlay (48000.0, 512);

        const int numOutputs = layout.out.size();
        std::vector<double> energy ((size_t) numOutputs, 0.0);
        juce::AudioBuffer<float> b (std::max (layout.in.size(), numOutputs), 512);
        juce::MidiBuffer midi;
        constexpr int numBlocks = 141, measuredBlocks = 47;
        for (int block = 0; block < numBlocks; ++block)
        {
            b.clear();
            for (int c = 0; c < layout.in.size(); ++c)
                for (int i = 0; i < 512; ++i)
                    b.setSample (c, i, 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (block * 512 + i) / 48000.0));
            p.processBlock (b, midi);
            if (block >= numBlocks - measuredBlocks)
                for (int c = 0; c < numOutputs; ++c)
                    for (int i = 0; i < 512; ++i)
                        energy[(size_t) c] += (double) b.getSample (c, i) * b.getSample (c, i);
        }

        std::vector<double> levels;
        for (const auto e : energy)
            levels.push_back (10.0 * std::log10 (std::max (e / (measuredBlocks * 512), 1.0e-30)));
        return levels;
    };

    for (const auto& layout : layouts)
    {
        const auto centre = outputLevels (layout, 0.0f);
        for (const auto level : centre)
            EXPECT_GT (level, -25.0) << layout.in.getDescription() << " in, " << layout.out.getDescription() << " out";

        for (const float pan : { -100.0f, 0.0f, 100.0f })
        {
            SCOPED_TRACE (testing::Message() << layout.in.getDescription() << " in, " << layout.out.getDescription()
                                             << " out, pan " << pan);
            const auto levels = outputLevels (layout, pan);
            for (size_t c = 0; c < levels.size(); ++c)
            {
                const bool farSide = levels.size() == 2 && ((pan > 0.0f && c == 0) || (pan < 0.0f && c == 1));
                if (farSide)
                    EXPECT_LT (levels[c], centre[c] - 90.0) << "output " << c;
                else
                    EXPECT_NEAR (levels[c], centre[c], 0.05) << "output " << c;
            }
        }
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
    // A host that gives the processor no channels at all (both buses disabled; the product's own
    // layout check refuses that, so a host-side stand-in accepts it).
    {
        struct AnyLayoutQuill : QuillProcessor
        {
            bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
        } p;
        ASSERT_TRUE (p.setBusesLayout (layoutOf (juce::AudioChannelSet::disabled())));
        p.prepareToPlay (44100.0, 128);
        EXPECT_EQ (p.getLatencySamples(), 0);

        juce::MidiBuffer midi;
        juce::AudioBuffer<float> none (0, 128), two (2, 128);
        fillSine (two, 0, 440.0);
        p.processBlock (none, midi);
        p.processBlock (two, midi);
        EXPECT_EQ (two.getMagnitude (0, 128), 0.0f); // outputs without inputs are silent
    }

    // With channels, fully bypassed (by the parameter from the start) and at mix 0 with a pitch
    // change, the output is the dry signal delayed by exactly the reported latency.
    for (const bool bypassed : { true, false })
    {
        SCOPED_TRACE (bypassed ? "bypassed" : "mix 0");
        QuillProcessor p;
        setReal (p, "semitones", 5.0f);
        setReal (p, bypassed ? "bypass" : "mix", bypassed ? 1.0f : 0.0f);
        p.prepareToPlay (44100.0, 128);
        const int latency = p.getLatencySamples();
        EXPECT_EQ (latency, 1024);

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

        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR (out[i], i == (size_t) (3 + latency) ? 1.0f : 0.0f, 1.0e-5f) << "sample " << i;
    }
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

// A tone, a full bypass (by the parameter or by the host), silence long enough to empty the dry
// delay, then processing again: what comes out after the resume is what a freshly prepared
// processor makes of the input from the resume on. Nothing of the old tone is left in the shifter,
// the tone stage or the shifter's dry delay, at any block size.
TEST (QuillProcessor, ResumingAfterAFullBypassGivesOnlyTheNewInput)
{
    constexpr int unit = 960; // every change falls on a block boundary of every block size below
    constexpr int toneUnits = 25, bypassUnits = 10, silenceUnits = 5, afterUnits = 30;

    struct Case { float mix; bool hostBypass; };
    for (const auto c : { Case { 100.0f, false }, Case { 50.0f, false }, Case { 50.0f, true } })
    {
        for (const int blockSize : { 32, 64, 480 })
        {
            SCOPED_TRACE (testing::Message() << "mix " << c.mix << (c.hostBypass ? ", host bypass" : "") << ", blocks of " << blockSize);

            auto makeProcessor = [&]
            {
                auto p = std::make_unique<QuillProcessor>();
                setReal (*p, "semitones", 5.0f);
                setReal (*p, "mix", c.mix);
                p->prepareToPlay (48000.0, blockSize);
                return p;
            };

            // The input after the resume: silence, then a new tone.
            auto newInput = [] (juce::AudioBuffer<float>& b, long sample)
            {
                if (sample < 6 * unit)
                    b.clear();
                else
                    fillSine (b, sample, 660.0, 0.3f);
            };

            auto p = makeProcessor();
            juce::AudioBuffer<float> b (2, blockSize);
            juce::MidiBuffer midi;
            auto runUnits = [&] (int units, bool bypassBlocks, const std::function<void (long)>& fill, std::vector<float>* out)
            {
                for (long sample = 0; sample < (long) units * unit; sample += blockSize)
                {
                    fill (sample);
                    if (bypassBlocks)
                        p->processBlockBypassed (b, midi);
                    else
                        p->processBlock (b, midi);
                    if (out != nullptr)
                        out->insert (out->end(), b.getReadPointer (0), b.getReadPointer (0) + blockSize);
                }
            };

            runUnits (toneUnits, false, [&] (long s) { fillSine (b, s, 440.0); }, nullptr);
            if (! c.hostBypass)
                setReal (*p, "bypass", 1.0f);
            runUnits (bypassUnits, c.hostBypass, [&] (long s) { fillSine (b, s + toneUnits * unit, 440.0); }, nullptr);
            runUnits (silenceUnits, c.hostBypass, [&] (long) { b.clear(); }, nullptr);
            if (! c.hostBypass)
                setReal (*p, "bypass", 0.0f);

            std::vector<float> resumed;
            runUnits (afterUnits, false, [&] (long s) { newInput (b, s); }, &resumed);

            // Silence in gives (nearly) silence out: the tone stage's dither is all there is.
            for (int i = 0; i < 6 * unit; ++i)
                ASSERT_LT (std::abs (resumed[(size_t) i]), 1.0e-6f) << "sample " << i << " after the resume";

            if (c.hostBypass)
                continue; // a host bypass has no fade: nothing fresh to compare with

            p = makeProcessor(); // a fresh one, given the same input
            std::vector<float> expected;
            runUnits (afterUnits, false, [&] (long s) { newInput (b, s); }, &expected);

            float worst = 0.0f;
            for (size_t i = 0; i < resumed.size(); ++i)
                worst = std::max (worst, std::abs (resumed[i] - expected[i]));
            EXPECT_LT (worst, 1.0e-5f);
        }
    }
}

// Rates and block sizes no host should send: prepare neither crashes nor allocates without bound,
// the processor passes its input through (unusable rate) or processes normally (usable rate,
// bounded block size), and a sane prepare afterwards works as on a fresh processor.
TEST (QuillProcessor, AbsurdRatesAndBlockSizesArePreparedSafely)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case { double rate; int blockSize; bool usable; };
    const Case cases[] = {
        { 0.0, 512, false },    { -48000.0, 512, false }, { nan, 512, false },     { inf, 512, false },
        { -inf, 512, false },   { 1.0e9, 512, false },    { 1.0e-300, 512, false }, { 7999.0, 512, false },
        { 768001.0, 64, false }, { 48000.0, 0, true },    { 48000.0, -7, true },    { 48000.0, 1 << 30, true },
        { 48000.0, std::numeric_limits<int>::max(), true }, { 768000.0, std::numeric_limits<int>::max(), true },
        { 8000.0, 1, true },
    };

    auto heapBytes = [] { const auto info = mallinfo2(); return (double) info.uordblks + (double) info.hblkhd; };

    auto sineBlock = [] (int n)
    {
        juce::AudioBuffer<float> b (2, n);
        fillSine (b, 0, 1000.0);
        return b;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "rate " << c.rate << ", block size " << c.blockSize);
        QuillProcessor p;
        setReal (p, "semitones", -3.0f);
        p.startAnalysers(); // an open editor: the analysers are built and run too

        const auto before = heapBytes();
        p.prepareToPlay (c.rate, c.blockSize);
        EXPECT_LT (heapBytes() - before, 64.0 * 1024 * 1024);
        EXPECT_EQ (p.getLatencySamples(), c.usable ? 1024 : 0);
        EXPECT_EQ (p.isProcessingActive(), c.usable);

        juce::MidiBuffer midi;
        for (int round = 0; round < 20; ++round)
        {
            auto b = sineBlock (700);
            const auto in = sineBlock (700);
            p.processBlock (b, midi);
            for (int i = 0; i < 700; ++i)
            {
                ASSERT_TRUE (std::isfinite (b.getSample (0, i)));
                if (! c.usable)
                    ASSERT_EQ (b.getSample (0, i), in.getSample (0, i)) << "passed through";
            }
        }

        // A sane prepare afterwards: the same audio as a processor that only ever saw that one.
        p.prepareToPlay (48000.0, 256);
        QuillProcessor fresh;
        setReal (fresh, "semitones", -3.0f);
        fresh.prepareToPlay (48000.0, 256);
        EXPECT_EQ (p.getLatencySamples(), 1024);
        EXPECT_TRUE (p.areAnalysersRunning());

        const auto compared = runSideBySide (p, fresh, 40, 256, 700.0);
        EXPECT_LT (compared.largestDifference, 1.0e-5f);
        EXPECT_GT (compared.loudest, 0.2f);
        p.stopAnalysers();
    }
}

// Stereo runs without the render pool (no worker exists), and an open editor's analysers take
// nothing from the audio: the output with and without them is the same, but for the tone
// stage's dither, which each stage seeds afresh. (That pool and inline give the same output bit
// for bit is the pitch shifter's own test.)
TEST (QuillProcessor, SoundIsTheSameWithOrWithoutAnEditorAndUsesNoPoolForStereo)
{
    QuillProcessor plain, withEditor;
    for (auto* p : { &plain, &withEditor })
    {
        setReal (*p, "semitones", 7.0f);
        setReal (*p, "cents", 13.0f);
        setReal (*p, "bass", 40.0f);
        setReal (*p, "mix", 70.0f);
    }
    withEditor.startAnalysers();
    plain.prepareToPlay (48000.0, 64);
    withEditor.prepareToPlay (48000.0, 64);
    EXPECT_EQ (cmn::ChannelRenderer<float>::getPoolUserCount(), 0);
    EXPECT_TRUE (withEditor.areAnalysersRunning());
    EXPECT_FALSE (plain.areAnalysersRunning());

    EXPECT_LT (runSideBySide (plain, withEditor, 1500, 64, 330.0).largestDifference, 1.0e-6f);
    EXPECT_GT (withEditor.getAnalyser (false)->getNumFramesRead(), 0);
    withEditor.stopAnalysers();
}

// A pause of a second or more lets the product rest; the next attack must sound as it would had
// the product never rested. The reference run gets the same input, except that the pause holds a
// signal far below hearing (1e-20, which is not silence, so the product keeps processing). Bass
// and mid are boosted, so a tone stage that came back from a rest at neutral and ramped its bands
// up over the first block would lose the attack's low and middle bands: the longer the block, the
// longer the loss (offline renderers use blocks of thousands of samples).
TEST (QuillProcessor, AnAttackAfterARestSoundsAsWithoutTheRest)
{
    constexpr double rate = 48000.0;
    constexpr int unit = 8192; // every change falls on a block boundary of every block size below
    constexpr int toneUnits = 4, pauseUnits = 16, attackUnits = 3;
    constexpr int window = 480; // 10 ms

    // Low and middle partials, where bass and mid act.
    auto fillChord = [] (juce::AudioBuffer<float>& b, long start)
    {
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const auto t = double (start + i) / rate;
            const auto v = 0.25 * std::sin (juce::MathConstants<double>::twoPi * 70.0 * t)
                         + 0.15 * std::sin (juce::MathConstants<double>::twoPi * 600.0 * t);
            for (int c = 0; c < b.getNumChannels(); ++c)
                b.setSample (c, i, (float) v);
        }
    };

    for (const int blockSize : { 512, 1024, 2048, 4096, 8192 })
    {
        SCOPED_TRACE (testing::Message() << "blocks of " << blockSize);

        /** The output from the attack on, and the pause's last block as it came out. */
        struct Run
        {
            std::vector<float> attack, pauseEnd;
        };

        auto render = [&] (bool rests)
        {
            QuillProcessor p;
            setReal (p, "bass", 100.0f);
            setReal (p, "mid", 60.0f);
            p.prepareToPlay (rate, blockSize);

            Run run;
            juce::AudioBuffer<float> b (2, blockSize);
            juce::MidiBuffer midi;
            long sample = 0;
            for (int block = 0; block < (toneUnits + pauseUnits + attackUnits) * unit / blockSize; ++block, sample += blockSize)
            {
                const auto unitIndex = sample / unit;
                if (unitIndex < toneUnits)
                    fillChord (b, sample);
                else if (unitIndex < toneUnits + pauseUnits)
                    for (int c = 0; c < 2; ++c)
                        for (int i = 0; i < blockSize; ++i)
                            b.setSample (c, i, rests ? 0.0f : ((i & 1) != 0 ? 1.0e-20f : -1.0e-20f));
                else
                    fillChord (b, sample - (toneUnits + pauseUnits) * unit);

                p.processBlock (b, midi);

                if (unitIndex >= toneUnits + pauseUnits)
                    run.attack.insert (run.attack.end(), b.getReadPointer (0), b.getReadPointer (0) + blockSize);
                else if (sample + blockSize == (long) (toneUnits + pauseUnits) * unit)
                    run.pauseEnd.assign (b.getReadPointer (0), b.getReadPointer (0) + blockSize);
            }
            return run;
        };

        const auto rested = render (true), reference = render (false);

        // The scene is what it claims: the resting product gave exact zeros at the pause's end
        // (it skips its processing), the other one its dither.
        EXPECT_TRUE (std::all_of (rested.pauseEnd.begin(), rested.pauseEnd.end(), [] (float v) { return v == 0.0f; }));
        EXPECT_FALSE (std::all_of (reference.pauseEnd.begin(), reference.pauseEnd.end(), [] (float v) { return v == 0.0f; }));

        // From where the attack comes out (after the latency): the envelope over 150 ms in 10 ms
        // windows, and the peak of its first 72 ms. Before the tone stage kept its bands over
        // a rest, 4,096-sample blocks lost 6.4 dB of the envelope here.
        auto rmsDb = [] (const std::vector<float>& v, int start)
        {
            double sum = 0.0;
            for (int i = start; i < start + window; ++i)
                sum += (double) v[(size_t) i] * v[(size_t) i];
            return 10.0 * std::log10 (sum / window + 1.0e-30);
        };
        auto peakDb = [] (const std::vector<float>& v, int start, int length)
        {
            float peak = 0.0f;
            for (int i = start; i < start + length; ++i)
                peak = std::max (peak, std::abs (v[(size_t) i]));
            return 20.0 * std::log10 ((double) peak + 1.0e-30);
        };

        int onset = 0;
        while (onset + 16 * window <= (int) reference.attack.size() && rmsDb (reference.attack, onset) < -40.0)
            onset += window;
        ASSERT_LT (onset, unit) << "the attack never came out";

        double worstWindowDb = 0.0;
        for (int start = onset; start < onset + 15 * window; start += window)
            worstWindowDb = std::max (worstWindowDb, std::abs (rmsDb (rested.attack, start) - rmsDb (reference.attack, start)));
        EXPECT_LT (worstWindowDb, 0.1);

        const int peakSpan = (int) (0.072 * rate);
        EXPECT_NEAR (peakDb (rested.attack, onset, peakSpan), peakDb (reference.attack, onset, peakSpan), 0.1);
    }
}
