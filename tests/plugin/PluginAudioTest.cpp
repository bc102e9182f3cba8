// The built plug-ins' audio as a host hears it: the reported latency against the measured delay,
// the pitch shift by an octave either way, the dry path at mix 0, and the tone and pan controls.
#include "HostedQuillet.h"

#include <sstream>

namespace
{
using namespace quillet::test;

constexpr double rate = 48000.0;
constexpr int block = 512;

class PluginAudio : public HostedQuilletTest
{
protected:
    void SetUp() override
    {
        HostedQuilletTest::SetUp();
        if (! IsSkipped() && ! HasFatalFailure())
        {
            latency = prepare (rate, block);
            ASSERT_GT (latency, 0);
        }
    }

    /** Runs a sine on both channels for seconds and returns the output's last half. */
    juce::AudioBuffer<float> steadySine (double hz, double seconds = 1.0, float gain = 0.25f)
    {
        const int n = (int) (seconds * rate);
        auto out = run (sine (2, n, rate, hz, gain), block);
        juce::AudioBuffer<float> tail (2, n / 2);
        for (int c = 0; c < 2; ++c)
            tail.copyFrom (c, 0, out, c, n - n / 2, n / 2);
        return tail;
    }

    int latency = 0;
};

TEST_P (PluginAudio, ReportedLatencyIsTheMeasuredDelay)
{
    setReal (mixParam, 100.0f);
    setReal (semitonesParam, 0.0f);

    // Past the fade-in that follows every prepare, one impulse; the output's peak is where the
    // impulse comes out.
    const int at = 12000;
    juce::AudioBuffer<float> input (2, at + latency + 4096);
    input.clear();
    input.setSample (0, at, 0.5f);
    input.setSample (1, at, 0.5f);
    const auto out = run (input, block);

    for (int c = 0; c < 2; ++c)
    {
        int peak = 0;
        for (int i = 1; i < out.getNumSamples(); ++i)
            if (std::abs (out.getSample (c, i)) > std::abs (out.getSample (c, peak)))
                peak = i;
        EXPECT_EQ (peak - at, latency) << "channel " << c;
        EXPECT_GT (std::abs (out.getSample (c, peak)), 0.1f);
    }
}

TEST_P (PluginAudio, ShiftsAnOctaveUpAndDown)
{
    struct Case { float semitones; double expectedHz; };
    for (const auto& c : { Case { 12.0f, 880.0 }, Case { -12.0f, 220.0 }, Case { 0.0f, 440.0 } })
    {
        setReal (semitonesParam, c.semitones);
        const auto tail = steadySine (440.0);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto hz = dominantFrequency (tail.getReadPointer (ch), tail.getNumSamples(), rate, 50.0, 2000.0);
            EXPECT_NEAR (hz, c.expectedHz, c.expectedHz * 0.003) << c.semitones << " semitones, channel " << ch;
        }
        // Nothing of the unshifted tone is left in the wet signal.
        if (c.semitones != 0.0f)
            EXPECT_LT (amplitudeAt (tail.getReadPointer (0), tail.getNumSamples(), rate, 440.0),
                       0.1 * amplitudeAt (tail.getReadPointer (0), tail.getNumSamples(), rate, c.expectedHz));
    }
}

TEST_P (PluginAudio, MixZeroIsTheDrySignalDelayedByTheLatency)
{
    setReal (mixParam, 0.0f);
    setReal (semitonesParam, 7.0f);
    setReal (bassParam, 100.0f);

    juce::Random random (42);
    juce::AudioBuffer<float> input (2, 24000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (c, i, 0.6f * random.nextFloat() - 0.3f);

    const auto out = run (input, block);

    // From 0.1 s on, past the mixer's own 50 ms glide from the mix the plug-in was prepared with.
    for (int c = 0; c < 2; ++c)
    {
        float worst = 0.0f;
        for (int i = 4800; i < out.getNumSamples(); ++i)
        {
            const float dry = i >= latency ? input.getSample (c, i - latency) : 0.0f;
            worst = std::max (worst, std::abs (out.getSample (c, i) - dry));
        }
        EXPECT_LT (worst, 1.0e-4f) << "channel " << c;
    }
}

TEST_P (PluginAudio, BassAndTrebleBendTheirBands)
{
    // A low and a high tone together; each control moves its own band's level. The low band is
    // split off by a smoother whose phase lags: a cut removes most of a tone only well below
    // 60 Hz, so the low tone is at 20 Hz.
    constexpr double low = 20.0, high = 12000.0;
    auto bandLevels = [&]
    {
        const int n = (int) rate;
        auto input = sine (2, n, rate, low, 0.1f);
        const auto top = sine (2, n, rate, high, 0.1f);
        for (int c = 0; c < 2; ++c)
            input.addFrom (c, 0, top, c, 0, n);
        const auto out = run (input, block);
        const auto windowed = hannWindowed (out.getReadPointer (0) + n / 2, n / 2);
        return std::pair { amplitudeAt (windowed, rate, low), amplitudeAt (windowed, rate, high) };
    };

    const auto neutral = bandLevels();
    setReal (bassParam, -100.0f);
    const auto bassCut = bandLevels();
    setReal (bassParam, 100.0f);
    const auto bassBoost = bandLevels();
    setReal (bassParam, 0.0f);
    setReal (trebleParam, -100.0f);
    const auto trebleCut = bandLevels();
    setReal (trebleParam, 100.0f);
    const auto trebleBoost = bandLevels();

    std::ostringstream levels;
    levels << "levels low/high: neutral " << neutral.first << "/" << neutral.second
              << ", bass -100 " << bassCut.first << "/" << bassCut.second
              << ", bass +100 " << bassBoost.first << "/" << bassBoost.second
              << ", treble -100 " << trebleCut.first << "/" << trebleCut.second
              << ", treble +100 " << trebleBoost.first << "/" << trebleBoost.second;

    EXPECT_LT (bassCut.first, 0.5 * neutral.first) << levels.str();
    EXPECT_GT (bassBoost.first, 1.5 * neutral.first) << levels.str();
    EXPECT_LT (trebleCut.second, 0.7 * neutral.second) << levels.str();
    EXPECT_GT (trebleBoost.second, 1.3 * neutral.second) << levels.str();
}

TEST_P (PluginAudio, PanSilencesTheFarSide)
{
    auto balance = [&] (float pan)
    {
        setReal (panParam, pan);
        const auto tail = steadySine (440.0, 0.5);
        return std::pair { rms (tail.getReadPointer (0), tail.getNumSamples()),
                           rms (tail.getReadPointer (1), tail.getNumSamples()) };
    };

    const auto centre = balance (0.0f);
    EXPECT_NEAR (centre.first / centre.second, 1.0, 0.05);
    EXPECT_GT (centre.first, 0.1);

    const auto left = balance (-100.0f);
    EXPECT_LT (left.second, 0.01 * left.first) << "pan -100 keeps only the left channel";
    EXPECT_NEAR (left.first, centre.first, 0.1 * centre.first);

    const auto right = balance (100.0f);
    EXPECT_LT (right.first, 0.01 * right.second) << "pan +100 keeps only the right channel";

    const auto partRight = balance (30.0f);
    EXPECT_NEAR (partRight.first / partRight.second, 0.5, 0.05) << "pan 30 halves the left channel";
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginAudio, testing::Values (Format::vst3, Format::vst2), formatName);
} // namespace
