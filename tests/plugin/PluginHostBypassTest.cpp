// A host switching the built plug-ins off and on while a tone plays, through their entry points,
// the way hosts do it: the host's bypass (what Ardour 7.3's processor LED sends: the VST 3 bypass
// parameter in the process call's parameter changes, effSetBypass to the VST 2.4), and a
// deactivation and reactivation (setActive / effMainsChanged). Neither may click: no step from
// one output sample to the next larger than a steady tone's own.
#include "AllocationCounter.h"
#include "RawAudioHost.h"

namespace
{
using namespace quillet::test;

constexpr double rate = 48000.0;
constexpr int blockSize = 1024;        // Ardour's, at its default buffer size
constexpr float toneGain = 0.25f;      // -12 dBFS
constexpr double toneHz = 440.0;

enum class Toggle
{
    bypass,       // the host's bypass on, then off
    reactivate    // deactivated, then activated again; the host passes nothing meanwhile
};

struct ToggleCase
{
    const char* name;
    Format format;
    Toggle toggle;
    float semitones;
    float mix;
};

std::string caseName (const testing::TestParamInfo<ToggleCase>& info) { return info.param.name; }
void PrintTo (const ToggleCase& c, std::ostream* os) { *os << c.name; }

/** The largest step from one sample to the next in a stretch of channel 0, with where it is. */
struct Step
{
    double size = 0.0;
    int at = 0;
};

Step largestStep (const std::vector<float>& x, int from, int to, float before)
{
    Step s;
    float previous = before;
    for (int i = from; i < to; ++i)
    {
        if (const double d = std::abs (x[(size_t) i] - previous); d > s.size)
            s = { d, i };
        previous = x[(size_t) i];
    }
    return s;
}

class PluginHostBypass : public testing::TestWithParam<ToggleCase>
{
protected:
    void SetUp() override
    {
        const auto& c = GetParam();
        if (builtPlugin (c.format) == juce::File())
            GTEST_SKIP() << "This build has no plug-in targets";

        // Stereo in and out, started as a host starts it, with the case's shift and mix.
        if (c.format == Format::vst3)
        {
            vst3 = std::make_unique<RawVst3AudioHost> (builtVst3Bundle());
            ASSERT_TRUE (vst3->isValid());
            ASSERT_EQ (vst3->setup (rate, blockSize), Steinberg::kResultTrue);
            ASSERT_EQ (vst3->activateBuses (true, true), Steinberg::kResultTrue);
            ASSERT_EQ (vst3->arrange (Steinberg::Vst::SpeakerArr::kStereo, Steinberg::Vst::SpeakerArr::kStereo), Steinberg::kResultTrue);
            vst3->start();
            vst3->setParameter ("Semitones", normalised (semitonesParam, c.semitones));
            vst3->setParameter ("Mix", normalised (mixParam, c.mix));
            return;
        }

        vst2 = std::make_unique<RawVst2AudioHost> (builtVst2Library());
        ASSERT_TRUE (vst2->isValid());
        vst2->start (rate, blockSize);
        vst2->setParameter (semitonesParam, normalised (semitonesParam, c.semitones));
        vst2->setParameter (mixParam, normalised (mixParam, c.mix));
    }

    void TearDown() override
    {
        vst3.reset();
        vst2.reset();
    }

    rawvst::VstIntPtr dispatch (int opcode, rawvst::VstIntPtr value)
    {
        auto& e = vst2->getEffect();
        return e.dispatcher (&e, opcode, 0, value, nullptr, 0.0f);
    }

    /** The host's bypass, as Ardour sends it: VST 3 in the next process call. */
    void hostBypass (bool on)
    {
        if (vst3 != nullptr)
            vst3->setParameter ("Bypass", on ? 1.0 : 0.0);
        else
            dispatch (rawvst::effSetBypass, on ? 1 : 0);
    }

    void activate (bool on)
    {
        if (vst3 != nullptr)
        {
            if (on)
                vst3->start();
            else
                vst3->stop();
        }
        else if (on)
        {
            dispatch (rawvst::effMainsChanged, 1);
            dispatch (rawvst::effStartProcess, 0);
        }
        else
        {
            dispatch (rawvst::effStopProcess, 0);
            dispatch (rawvst::effMainsChanged, 0);
        }
    }

    /** One block of the tone, from the host's sample position, on both channels; channel 0 of
        the output is appended to out. */
    void processBlock (int64_t position, std::vector<float>& out)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto v = toneGain * (float) std::sin (juce::MathConstants<double>::twoPi * toneHz * (double) (position + i) / rate);
            in.setSample (0, i, v);
            in.setSample (1, i, v);
        }
        outBuffer.clear();

        if (vst3 != nullptr)
            EXPECT_EQ (vst3->process (block), Steinberg::kResultTrue);
        else
            vst2->process (block);

        out.insert (out.end(), outBuffer.getReadPointer (0), outBuffer.getReadPointer (0) + blockSize);
    }

    std::unique_ptr<RawVst3AudioHost> vst3;
    std::unique_ptr<RawVst2AudioHost> vst2;
    juce::AudioBuffer<float> in { 2, blockSize }, outBuffer { 2, blockSize };
    const RawBlock block { { in.getReadPointer (0), in.getReadPointer (1) },
                           { outBuffer.getWritePointer (0), outBuffer.getWritePointer (1) }, blockSize };
};

TEST_P (PluginHostBypass, SwitchingOffAndOnWhilePlayingNeverClicks)
{
    const auto& c = GetParam();

    // Played long enough for every start-up fade to end, then switched off for half a second
    // (long enough for any state the plug-in keeps to go stale) and on again, three times.
    constexpr int settleBlocks = 40, offBlocks = 24, onBlocks = 30, rounds = 3;
    const double drySteadyStep = toneGain * juce::MathConstants<double>::twoPi * toneHz / rate;

    std::vector<float> out;
    out.reserve ((size_t) (settleBlocks + rounds * (offBlocks + onBlocks)) * blockSize);
    int64_t position = 0;
    auto play = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b, position += blockSize)
            processBlock (position, out);
    };

    play (settleBlocks);

    // The steady processed tone's own largest step, over its last quarter second.
    const int steadyFrom = (int) out.size() - (int) (rate / 4);
    const double processedStep = largestStep (out, steadyFrom + 1, (int) out.size(), out[(size_t) steadyFrom]).size;
    ASSERT_GT (processedStep, 0.2 * drySteadyStep) << "no steady tone came out";
    const double bound = 1.25 * juce::jmax (processedStep, drySteadyStep);

    long allocations = 0;
    auto playCounted = [&] (int blocks)
    {
        waitForAllocationsToSettle();
        const AllocationScope counting (AllocationScope::thisThreadOnly);
        play (blocks);
        allocations += counting.count();
    };

    for (int round = 0; round < rounds; ++round)
    {
        const int offAt = (int) out.size();
        int onAt = 0;
        if (c.toggle == Toggle::bypass)
        {
            // What the audio thread does about it allocates nothing (a VST 2.4 host's
            // effSetBypass may come on another thread, and is not counted).
            hostBypass (true);
            playCounted (offBlocks);
            onAt = (int) out.size();
            hostBypass (false);
            playCounted (onBlocks);

            // While bypassed, after the fade, the input comes out as it went in, in time.
            const int latency = vst3 != nullptr ? vst3->latency() : vst2->latency();
            const int probe = onAt - blockSize;
            const auto expected = toneGain * std::sin (juce::MathConstants<double>::twoPi * toneHz * (double) (probe - latency) / rate);
            EXPECT_NEAR (out[(size_t) probe], expected, 1.0e-3) << "round " << round;
        }
        else
        {
            activate (false);
            position += offBlocks * blockSize;   // the host plays on without the plug-in
            onAt = (int) out.size();
            activate (true);
            play (onBlocks);
        }

        // Switching off: a smooth fade to the input (nothing to check where the host stopped
        // calling the plug-in).
        const auto off = largestStep (out, offAt, onAt, out[(size_t) offAt - 1]);
        EXPECT_LE (off.size, bound) << "switching off, round " << round << ", " << (off.at - offAt) << " samples in";

        // Switching on: from what came out before (the host's bypass ran through the plug-in),
        // or from silence (nothing of the stream the plug-in last saw may come out, and it did
        // not hear what the host played meanwhile).
        const float before = c.toggle == Toggle::bypass ? out[(size_t) onAt - 1] : 0.0f;
        const auto on = largestStep (out, onAt, (int) out.size(), before);
        EXPECT_LE (on.size, bound) << "switching on, round " << round << ", " << (on.at - onAt) << " samples in";

        // And the tone is back, processed as before.
        const auto tail = out.size() - (size_t) (rate / 4);
        EXPECT_NEAR (largestStep (out, (int) tail + 1, (int) out.size(), out[tail]).size, processedStep, 0.2 * processedStep)
            << "round " << round;
    }

    EXPECT_EQ (allocations, 0);
}

INSTANTIATE_TEST_SUITE_P (
    Hosts, PluginHostBypass,
    testing::Values (
        // Ardour 7.3's processor LED, as traced: only the bypass moves, the plug-in keeps running.
        ToggleCase { "Vst3BypassShifted", Format::vst3, Toggle::bypass, 12.0f, 100.0f },
        ToggleCase { "Vst2BypassShifted", Format::vst2, Toggle::bypass, 12.0f, 100.0f },
        ToggleCase { "Vst3BypassHalfMix", Format::vst3, Toggle::bypass, -5.0f, 50.0f },
        ToggleCase { "Vst2BypassHalfMix", Format::vst2, Toggle::bypass, -5.0f, 50.0f },
        // Hosts that deactivate a plug-in they switch off.
        ToggleCase { "Vst3Reactivate", Format::vst3, Toggle::reactivate, 12.0f, 100.0f },
        ToggleCase { "Vst2Reactivate", Format::vst2, Toggle::reactivate, 12.0f, 100.0f }),
    caseName);
} // namespace
