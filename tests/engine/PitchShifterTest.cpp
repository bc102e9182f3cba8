// The pitch shifter: latency as measured, pitch accuracy, the mix rules, block-size independence,
// long-run quality, DC, robustness against odd buffers, and no heap allocation while processing.
#include "engine/PitchShifter.h"
#include "engine/PitchShifterKernels.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

//==============================================================================
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int latency = vqs::PitchShifterMono::latencySamples;
constexpr double vocoderGain = 2.0 * 360.0 * 3.0 / 2048.0; // 1.0547: see PitchShifterMono::outputGain

double semitoneRatio (double semitones, double cents) { return std::pow (2.0, semitones / 12.0 + cents / 1200.0); }

std::vector<float> sine (double frequency, int numSamples, float amplitude = 0.5f)
{
    std::vector<float> x ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        x[(size_t) i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);
    return x;
}

std::vector<float> noise (int numSamples, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    std::vector<float> x ((size_t) numSamples);
    for (auto& v : x)
        v = dist (rng);
    return x;
}

/** Runs a mono shifter over the signal in blocks of blockSize. */
std::vector<float> shiftMono (const std::vector<float>& input, float ratio, int blockSize = 512)
{
    vqs::PitchShifterMono shifter (sampleRate, blockSize);
    shifter.pitchRatio = ratio;
    std::vector<float> out (input.size());

    for (size_t start = 0; start < input.size(); start += (size_t) blockSize)
    {
        const auto n = (int) std::min ((size_t) blockSize, input.size() - start);
        shifter.process (n, input.data() + start, out.data() + start);
    }

    return out;
}

juce::AudioBuffer<float> makeBuffer (const std::vector<std::vector<float>>& channels)
{
    juce::AudioBuffer<float> buffer ((int) channels.size(), (int) channels[0].size());
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        buffer.copyFrom (ch, 0, channels[(size_t) ch].data(), buffer.getNumSamples());
    return buffer;
}

/** Runs the whole shifter over a buffer, block by block with the given sizes (repeated). */
void processInBlocks (vqs::PitchShifter& shifter, juce::AudioBuffer<float>& buffer, const std::vector<int>& blockSizes)
{
    size_t next = 0;

    for (int start = 0; start < buffer.getNumSamples();)
    {
        const auto n = std::min (blockSizes[next++ % blockSizes.size()], buffer.getNumSamples() - start);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        shifter.process (view);
        start += n;
    }
}

/** Frequency of a clean periodic signal from a straight-line fit through its rising zero
    crossings (each placed by linear interpolation). */
double measureFrequency (const float* x, int n)
{
    std::vector<double> crossings;
    for (int i = 1; i < n; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            crossings.push_back (i - 1 + (double) x[i - 1] / ((double) x[i - 1] - (double) x[i]));

    const auto m = (double) crossings.size();
    if (m < 3)
        return 0.0;

    double sumJ = 0, sumT = 0, sumJJ = 0, sumJT = 0;
    for (size_t j = 0; j < crossings.size(); ++j)
    {
        sumJ += (double) j;
        sumT += crossings[j];
        sumJJ += (double) j * (double) j;
        sumJT += (double) j * crossings[j];
    }

    const auto period = (m * sumJT - sumJ * sumT) / (m * sumJJ - sumJ * sumJ);
    return sampleRate / period;
}

/** Index of the largest magnitude. */
int peakIndex (const float* x, int n)
{
    int best = 0;
    for (int i = 1; i < n; ++i)
        if (std::abs (x[i]) > std::abs (x[best]))
            best = i;
    return best;
}
} // namespace

//==============================================================================
TEST (PitchShifterKernelsTest, ArcTangentAndSineCosineMatchTheLibraryInTurns)
{
    constexpr int n = 4096;
    std::vector<float> y (n), x (n), out (n), t (n), s (n), c (n);
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-2.0f, 2.0f);

    for (int i = 0; i < n; ++i)
    {
        x[(size_t) i] = dist (rng);
        y[(size_t) i] = dist (rng);
        t[(size_t) i] = -0.5f + (float) i / (float) (n - 1);
    }

    // Axes, zeros and equal magnitudes.
    const float special[][2] = { { 0, 0 }, { 0, 1 }, { 0, -1 }, { 1, 0 }, { -1, 0 }, { 1, 1 }, { -1, -1 }, { 1e-30f, -1e-30f }, { 3, -3 } };
    for (size_t i = 0; i < std::size (special); ++i)
    {
        y[i] = special[i][0];
        x[i] = special[i][1];
    }

    std::vector<const vqs::kernels::KernelSet*> sets;
    for (auto* const* set = vqs::kernels::available(); *set != nullptr; ++set)
        sets.push_back (*set);
    ASSERT_EQ (sets.front(), &vqs::kernels::portable());
    ASSERT_EQ (sets.back(), &vqs::kernels::best());

    for (const auto* set : sets)
    {
        SCOPED_TRACE (set->name);
        set->atan2Turns (y.data(), x.data(), out.data(), n);
        set->sinCosTurns (t.data(), s.data(), c.data(), n);

        for (size_t i = 0; i < (size_t) n; ++i)
        {
            const auto expected = std::atan2 ((double) y[i], (double) x[i]) / juce::MathConstants<double>::twoPi;
            auto error = std::abs (out[i] - expected);
            error = std::min (error, std::abs (error - 1.0)); // +0.5 and -0.5 turns are the same phase
            ASSERT_LT (error, 1.0e-7) << "atan2 (" << y[i] << ", " << x[i] << ")";
            ASSERT_LE (std::abs (out[i]), 0.5f);

            const auto angle = juce::MathConstants<double>::twoPi * t[i];
            ASSERT_NEAR (s[i], std::sin (angle), 3.0e-7) << "turns " << t[i];
            ASSERT_NEAR (c[i], std::cos (angle), 3.0e-7) << "turns " << t[i];
        }

        EXPECT_EQ (out[0], 0.0f); // atan2 (0, 0)
        EXPECT_EQ (out[2], 0.5f); // atan2 (0, -1)
    }
}

// The bin kernels of every set against the formulas in double precision, on interleaved spectra
// whose bins all differ, so that a pair landing in the wrong lane shows, and the phase locking on
// magnitudes with ties and on the first and last bins, whose neighbours lie in the margins.
TEST (PitchShifterKernelsTest, BinAnalysisLockingAndSynthesisFollowTheirFormulas)
{
    constexpr int n = 64;
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-2.0f, 2.0f), turns (-0.5f, 0.5f);

    std::vector<float> spectrum (2 * n), binIndex (n), hopAdvance (n), lastPhase (n), magnitude (n), frequency (n);
    for (int k = 0; k < n; ++k)
    {
        spectrum[(size_t) (2 * k)] = dist (rng);
        spectrum[(size_t) (2 * k + 1)] = dist (rng);
        binIndex[(size_t) k] = (float) k;
        hopAdvance[(size_t) k] = (float) (k % 8) / 8.0f;
        lastPhase[(size_t) k] = turns (rng);
        magnitude[(size_t) k] = std::abs (dist (rng));
        frequency[(size_t) k] = (float) k + dist (rng);
    }

    std::vector<const vqs::kernels::KernelSet*> sets;
    for (auto* const* set = vqs::kernels::available(); *set != nullptr; ++set)
        sets.push_back (*set);
    ASSERT_EQ (sets.front(), &vqs::kernels::portable());
    ASSERT_EQ (sets.back(), &vqs::kernels::best());

    for (const auto* set : sets)
    {
        SCOPED_TRACE (set->name);
        auto phase = lastPhase;
        std::vector<float> mag (n), freq (n);
        set->analyseBins (spectrum.data(), binIndex.data(), hopAdvance.data(), phase.data(), mag.data(), freq.data(), n);

        for (size_t k = 0; k < (size_t) n; ++k)
        {
            const double re = spectrum[2 * k], im = spectrum[2 * k + 1];
            const double expectedPhase = std::atan2 (im, re) / twoPi;
            double deviation = expectedPhase - lastPhase[k] - hopAdvance[k];
            deviation -= std::round (deviation);
            ASSERT_NEAR (mag[k], 2.0 * std::hypot (re, im), 1e-5) << k;
            ASSERT_NEAR (phase[k], expectedPhase, 1e-6) << k;
            ASSERT_NEAR (freq[k], (double) k + 8.0 * deviation, 1e-4) << k;
        }

        // Locking: magnitudes with plateaus, so that the tie rules show, and zero margins.
        constexpr int margin = 2;
        const float ratio = 1.5f;
        std::vector<float> lockMagnitude (n + 2 * margin, 0.0f), offsets (n + 2 * margin, 99.0f);
        for (int k = 0; k < n; ++k)
            lockMagnitude[(size_t) (k + margin)] = (float) ((k / 2 * 7) % 5); // pairs of equal values
        auto running = lastPhase;
        set->lockPhases (lockMagnitude.data() + margin, frequency.data(), phase.data(), ratio, offsets.data() + margin,
                         running.data(), n);

        auto wrapped = [] (double turns) { return turns - std::round (turns); };
        auto expectedOffset = [&] (int k)
        {
            return wrapped (lastPhase[(size_t) k] + wrapped ((double) ratio / 8.0 * frequency[(size_t) k]) - phase[(size_t) k]);
        };

        for (int k = 0; k < n; ++k)
        {
            int loudest = k;
            for (const int d : { -1, 1, -2, 2 })
                if (k + d >= 0 && k + d < n && lockMagnitude[(size_t) (k + d + margin)] > lockMagnitude[(size_t) (loudest + margin)])
                    loudest = k + d;

            const auto expected = wrapped (phase[(size_t) k] + expectedOffset (loudest));
            ASSERT_NEAR (wrapped (running[(size_t) k] - expected), 0.0, 1e-6) << k << " locked to " << loudest;
            ASSERT_LE (std::abs (running[(size_t) k]), 0.5f);
        }

        // Synthesis: magnitude and phase, plus half a turn where asked.
        std::vector<float> halfTurns (n), out (2 * n);
        for (int k = 0; k < n; ++k)
            halfTurns[(size_t) k] = k % 3 == 0 ? 0.5f : 0.0f;
        set->synthesiseBins (magnitude.data(), lastPhase.data(), halfTurns.data(), out.data(), n);

        for (size_t k = 0; k < (size_t) n; ++k)
        {
            const auto angle = twoPi * ((double) lastPhase[k] + halfTurns[k]);
            ASSERT_NEAR (out[2 * k], magnitude[k] * std::cos (angle), 2e-6) << k;
            ASSERT_NEAR (out[2 * k + 1], magnitude[k] * std::sin (angle), 2e-6) << k;
        }
    }
}

// The spread of every set against a plain scatter, for a map like the shifter's (bin k to bin
// (int) (k · ratio)) and for runs of 16 targets with no source at all.
TEST (PitchShifterKernelsTest, SpreadPutsEachSourceOnItsTargetAndZerosElsewhere)
{
    constexpr int n = 96;
    std::vector<float> magnitude (n), frequency (n);
    for (int k = 0; k < n; ++k)
    {
        magnitude[(size_t) k] = 1.0f + (float) k;
        frequency[(size_t) k] = 0.5f * (float) k - 3.0f;
    }

    for (const float ratio : { 1.0001f, 1.3348f, 2.0f, 5.5f })
    {
        SCOPED_TRACE (ratio);
        std::vector<float> expectedMagnitude (n, 0.0f), expectedFrequency (n, 0.0f);
        std::vector<std::uint16_t> hitMasks (n / 16, 0);
        std::vector<int> firstSources (n / 16, 0);

        for (int k = n; --k >= 0;)
        {
            const auto target = (int) ((float) k * ratio);
            if (target >= n)
                continue;
            expectedMagnitude[(size_t) target] = magnitude[(size_t) k];
            expectedFrequency[(size_t) target] = ratio * frequency[(size_t) k];
            hitMasks[(size_t) target / 16] = (std::uint16_t) (hitMasks[(size_t) target / 16] | (1u << (target % 16)));
            firstSources[(size_t) target / 16] = k;
        }

        for (auto* const* set = vqs::kernels::available(); *set != nullptr; ++set)
        {
            SCOPED_TRACE ((*set)->name);
            std::vector<float> outMagnitude (n, -1.0f), outFrequency (n, -1.0f);
            (*set)->spreadBins (magnitude.data(), frequency.data(), ratio, hitMasks.data(), firstSources.data(),
                                outMagnitude.data(), outFrequency.data(), n);
            EXPECT_EQ (outMagnitude, expectedMagnitude);
            EXPECT_EQ (outFrequency, expectedFrequency);
        }
    }
}

//==============================================================================
TEST (PitchShifterTest, ReportedLatencyIsTheMeasuredDelayOfWetAndDryAtEveryBlockSize)
{
    for (const int maxBlock : { 32, 64, 128, 512, 4096 })
    {
        // Mix 100 at ratio 1 gives the wet path alone, mix 0 the dry path alone.
        for (const float mix : { 100.0f, 0.0f })
        {
            SCOPED_TRACE (testing::Message() << "maximum block " << maxBlock << ", mix " << mix);
            vqs::PitchShifter shifter (2, sampleRate, maxBlock);
            shifter.setMixPercent (mix);
            EXPECT_EQ (shifter.getLatencySamples(), latency);

            juce::AudioBuffer<float> buffer (2, 8192);
            buffer.clear();
            buffer.setSample (0, 300, 1.0f);
            buffer.setSample (1, 1234, -1.0f);
            processInBlocks (shifter, buffer, { maxBlock });

            EXPECT_EQ (peakIndex (buffer.getReadPointer (0), 8192) - 300, shifter.getLatencySamples());
            EXPECT_EQ (peakIndex (buffer.getReadPointer (1), 8192) - 1234, shifter.getLatencySamples());

            const auto expectedPeak = mix == 100.0f ? vocoderGain : 1.0;
            EXPECT_NEAR (buffer.getSample (0, 300 + latency), expectedPeak, 1.0e-4);
            EXPECT_NEAR (buffer.getSample (1, 1234 + latency), -expectedPeak, 1.0e-4);
        }
    }

    EXPECT_EQ (vqs::PitchShifter (0, sampleRate, 512).getLatencySamples(), 0);
}

TEST (PitchShifterTest, ShiftedSinesLandWithinHalfACentOfTheTarget)
{
    struct Shift { int semitones, cents; };
    const Shift shifts[] = { { -12, 0 }, { -7, 0 }, { -1, 0 }, { 1, 0 }, { 7, 0 }, { 12, 0 }, { 0, 50 }, { 0, -50 } };
    constexpr int settle = 12000, measured = 48000;

    for (const double frequency : { 110.0, 440.0, 3000.0 })
    {
        const auto input = sine (frequency, settle + measured);

        for (const auto& shift : shifts)
        {
            const auto ratio = semitoneRatio (shift.semitones, shift.cents);
            const auto output = shiftMono (input, (float) ratio);
            const auto measuredFrequency = measureFrequency (output.data() + settle, measured);
            const auto centsOff = 1200.0 * std::log2 (measuredFrequency / (frequency * ratio));

            EXPECT_LT (std::abs (centsOff), 0.5) << frequency << " Hz shifted by " << shift.semitones << " semitones "
                                                 << shift.cents << " cents came out at " << measuredFrequency << " Hz";
        }
    }
}

TEST (PitchShifterTest, MixRulesAndTheExactRatioOfOne)
{
    constexpr int length = 16384;
    const auto input = noise (length, 3);
    const auto oneCent = (float) semitoneRatio (0, 1);

    struct Case { float ratio, mix; double dryShare, wetShare; };
    const Case cases[] = {
        { 1.0f, 50.0f, 1.0, 0.0 },     // no pitch change: any mix below 100 is the dry signal only
        { 1.0f, 99.0f, 1.0, 0.0 },
        { 1.0f, 100.0f, 0.0, 1.0 },    // ... and 100 the vocoder's resynthesis
        { 2.0f, 0.0f, 1.0, 0.0 },
        { oneCent, 50.0f, 0.5, 0.5 },  // any other ratio mixes normally
        { oneCent, 100.0f, 0.0, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "ratio " << c.ratio << ", mix " << c.mix);
        vqs::PitchShifter shifter (2, sampleRate, 256);
        shifter.setPitchRatio (c.ratio);
        shifter.setMixPercent (c.mix);

        auto buffer = makeBuffer ({ input, input });
        processInBlocks (shifter, buffer, { 256 });
        const auto wet = shiftMono (input, c.ratio);

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < length; ++i)
            {
                const auto dry = i >= latency ? input[(size_t) (i - latency)] : 0.0f;
                const auto expected = c.dryShare * dry + c.wetShare * wet[(size_t) i];
                const auto out = buffer.getSample (ch, i);

                if (c.wetShare == 0.0 || c.dryShare == 0.0)
                    ASSERT_EQ (out, (float) expected) << "channel " << ch << ", sample " << i;
                else
                    ASSERT_NEAR (out, expected, 1.0e-6) << "channel " << ch << ", sample " << i;
            }
        }
    }

    // At ratio 1 the vocoder reproduces its input, delayed and 0.46 dB louder.
    const auto resynthesis = shiftMono (input, 1.0f);
    for (int i = 2 * latency; i < length; ++i)
        ASSERT_NEAR (resynthesis[(size_t) i], vocoderGain * input[(size_t) (i - latency)], 1.0e-4) << "sample " << i;
}

// The output depends neither on the host's block sizes nor on where the channels run (on the
// pool, inline, or wherever the pool pays), bit for bit: stereo and a layout wide enough for the
// pool.
TEST (PitchShifterTest, AnyPatternOfBlockSizesGivesTheSameOutputAsOneLongBlock)
{
    using PoolUse = vqs::PitchShifter::RenderPoolUse;
    constexpr int length = 40000, maxBlock = 4096;
    const auto left = noise (length, 11), right = sine (330.0, length);

    // Where the pool pays: many channels, with many frames each.
    EXPECT_FALSE (vqs::PitchShifter (2, sampleRate, 8192).isUsingRenderPool());
    EXPECT_FALSE (vqs::PitchShifter (8, sampleRate, 1024).isUsingRenderPool());
    EXPECT_TRUE (vqs::PitchShifter (4, sampleRate, 2048).isUsingRenderPool());
    EXPECT_TRUE (vqs::PitchShifter (2, sampleRate, 64, PoolUse::always).isUsingRenderPool());

    for (const int numChannels : { 2, vqs::PitchShifter::minPoolChannels + 2 })
    {
        std::vector<std::vector<float>> inputs;
        for (int ch = 0; ch < numChannels; ++ch)
            inputs.push_back (ch % 2 == 0 ? left : right);

        auto run = [&] (const std::vector<int>& blockSizes, PoolUse poolUse)
        {
            vqs::PitchShifter shifter (numChannels, sampleRate, maxBlock, poolUse);
            shifter.setPitchRatio ((float) semitoneRatio (5, -30));
            shifter.setMixPercent (70.0f);
            shifter.toneHook = [] (juce::dsp::AudioBlock<float>& block) { block.multiplyBy (0.8f); };
            auto buffer = makeBuffer (inputs);
            processInBlocks (shifter, buffer, blockSizes);
            return buffer;
        };

        // One block of the whole length also exercises the split into pieces of the maximum size.
        const auto reference = run ({ length }, PoolUse::always);

        const std::vector<std::vector<int>> patterns = { { 1 }, { 7, 128, 300 }, { 512 }, { 1000, 3, 0, 511, 2048, 64 },
                                                         { 4096, 2100 } };
        for (const auto& pattern : patterns)
        {
            for (const auto poolUse : { PoolUse::always, PoolUse::never, PoolUse::whereItPays })
            {
                const auto buffer = run (pattern, poolUse);
                for (int ch = 0; ch < numChannels; ++ch)
                    ASSERT_EQ (std::memcmp (buffer.getReadPointer (ch), reference.getReadPointer (ch), length * sizeof (float)), 0)
                        << numChannels << " channels, pattern starting " << pattern[0] << ", pool use " << (int) poolUse
                        << ", channel " << ch;
            }
        }
    }
}

TEST (PitchShifterTest, FiveMinutesOfTonesKeepNoiseAndDistortionBelowMinus45dB)
{
    // A long run catches running phases that lose precision over time. Tones well apart, shifted
    // up a fifth; the last two seconds are compared with the ideal shifted tones (amplitude and
    // phase fitted by least squares).
    constexpr double seconds = 300.0;
    const double frequencies[] = { 220.0, 1000.0, 3100.0 };
    constexpr int numTones = 3;
    const auto ratio = (float) semitoneRatio (7, 0);

    const auto total = (int) (seconds * sampleRate);
    constexpr int kept = 2 * 48000, blockSize = 480;

    vqs::PitchShifterMono shifter (sampleRate, blockSize);
    shifter.pitchRatio = ratio;

    double phases[numTones] = {};
    std::vector<float> block (blockSize), tail ((size_t) kept);

    for (int start = 0; start < total; start += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            double v = 0.0;
            for (int t = 0; t < numTones; ++t)
            {
                v += 0.25 * std::sin (juce::MathConstants<double>::twoPi * phases[t]);
                phases[t] += frequencies[t] / sampleRate;
                phases[t] -= std::floor (phases[t]);
            }
            block[(size_t) i] = (float) v;
        }

        shifter.process (blockSize, block.data(), block.data());

        if (start >= total - kept)
            std::copy (block.begin(), block.end(), tail.begin() + (start - (total - kept)));
    }

    // Least squares over sine and cosine of each shifted tone: the basis is orthogonal enough over
    // two seconds to solve the normal equations directly.
    constexpr int numBasis = 2 * numTones;
    double gram[numBasis][numBasis] = {}, rhs[numBasis] = {};
    std::vector<double> basis ((size_t) numBasis);

    auto basisAt = [&] (int i)
    {
        for (int t = 0; t < numTones; ++t)
        {
            const auto angle = juce::MathConstants<double>::twoPi * frequencies[t] * (double) ratio * i / sampleRate;
            basis[(size_t) (2 * t)] = std::sin (angle);
            basis[(size_t) (2 * t + 1)] = std::cos (angle);
        }
    };

    for (int i = 0; i < kept; ++i)
    {
        basisAt (i);
        for (int a = 0; a < numBasis; ++a)
        {
            rhs[a] += basis[(size_t) a] * tail[(size_t) i];
            for (int b = 0; b < numBasis; ++b)
                gram[a][b] += basis[(size_t) a] * basis[(size_t) b];
        }
    }

    // Gaussian elimination.
    double coeff[numBasis];
    for (int col = 0; col < numBasis; ++col)
    {
        for (int row = col + 1; row < numBasis; ++row)
        {
            const auto f = gram[row][col] / gram[col][col];
            for (int k = col; k < numBasis; ++k)
                gram[row][k] -= f * gram[col][k];
            rhs[row] -= f * rhs[col];
        }
    }
    for (int row = numBasis; --row >= 0;)
    {
        auto v = rhs[row];
        for (int k = row + 1; k < numBasis; ++k)
            v -= gram[row][k] * coeff[k];
        coeff[row] = v / gram[row][row];
    }

    double signalEnergy = 0.0, residualEnergy = 0.0;
    for (int i = 0; i < kept; ++i)
    {
        basisAt (i);
        double fitted = 0.0;
        for (int a = 0; a < numBasis; ++a)
            fitted += coeff[a] * basis[(size_t) a];

        signalEnergy += fitted * fitted;
        residualEnergy += (tail[(size_t) i] - fitted) * (tail[(size_t) i] - fitted);
    }

    const auto noiseDb = 10.0 * std::log10 (residualEnergy / signalEnergy);
    RecordProperty ("noise_and_distortion_db", juce::String (noiseDb, 1).toStdString());
    EXPECT_LT (noiseDb, -45.0);

    // The tones are there (their level depends on how each one's bins fall after the shift).
    for (int t = 0; t < numTones; ++t)
        EXPECT_GT (std::hypot (coeff[2 * t], coeff[2 * t + 1]), 0.05) << frequencies[t] << " Hz";
}

TEST (PitchShifterTest, DirectCurrentKeepsItsSignAndShiftedTonesGainNoOffset)
{
    // A negative DC passes at ratio 1 as it came in (only the vocoder's gain applied) and stays
    // negative when shifted up.
    const std::vector<float> dc (20000, -0.5f);
    const auto passed = shiftMono (dc, 1.0f);
    for (int i = 3 * latency; i < 20000; ++i)
        ASSERT_NEAR (passed[(size_t) i], -0.5 * vocoderGain, 1.0e-4) << "sample " << i;

    const auto raised = shiftMono (dc, 2.0f);
    EXPECT_LT (std::accumulate (raised.begin() + 8192, raised.end(), 0.0) / (20000 - 8192), -0.2);

    // Shifted tones carry no offset. The mean is weighted by a Blackman window so that the tones
    // themselves do not leak into it.
    auto tones = sine (110.0, 96000);
    const auto upper = sine (440.0, 96000);
    for (size_t i = 0; i < tones.size(); ++i)
        tones[i] += upper[i];

    for (const double semitones : { -12.0, -7.0, 6.0, 12.0 })
    {
        const auto out = shiftMono (tones, (float) semitoneRatio (semitones, 0));
        double sum = 0.0, weights = 0.0;

        for (int i = 0; i < 48000; ++i)
        {
            const auto x = juce::MathConstants<double>::twoPi * i / 48000.0;
            const auto w = 0.42 - 0.5 * std::cos (x) + 0.08 * std::cos (2.0 * x);
            sum += w * out[(size_t) (48000 + i)];
            weights += w;
        }

        EXPECT_LT (std::abs (sum / weights), 1.0e-3) << semitones << " semitones";
    }
}

// The vocoder as written down, in double precision with the C library's arc tangents, sines and
// cosines and a plain radix-2 transform: the reference the shifter is held to. The DC and Nyquist
// bins are real, their phase 0 or half a turn by their sign: a sign change is no frequency.
class ReferenceVocoder
{
public:
    static constexpr int n = 1024, hop = 128, bins = n / 2 + 1;

    explicit ReferenceVocoder (float ratioIn) : ratio (ratioIn) {}

    std::vector<float> process (const std::vector<float>& input)
    {
        std::vector<float> out (input.size());
        for (size_t i = 0; i < input.size(); ++i)
        {
            inFifo[(size_t) rover] = input[i];
            out[i] = (float) outFifo[(size_t) (rover - (n - hop))];
            if (++rover == n)
            {
                rover = n - hop;
                frame();
            }
        }
        return out;
    }

private:
    using Complex = std::complex<double>;
    static constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

    static double hann (int k) { return 0.5 * (1.0 - std::cos (twoPi * k / n)); }

    /** In place; sign -1 forward, +1 inverse, unscaled. */
    static void transform (std::vector<Complex>& x, int sign)
    {
        for (int i = 1, j = 0; i < n; ++i)
        {
            int bit = n >> 1;
            for (; (j & bit) != 0; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j)
                std::swap (x[(size_t) i], x[(size_t) j]);
        }
        for (int length = 2; length <= n; length <<= 1)
            for (int start = 0; start < n; start += length)
                for (int k = 0; k < length / 2; ++k)
                {
                    const auto w = std::polar (1.0, sign * twoPi * k / length);
                    const auto a = x[(size_t) (start + k)], b = w * x[(size_t) (start + k + length / 2)];
                    x[(size_t) (start + k)] = a + b;
                    x[(size_t) (start + k + length / 2)] = a - b;
                }
    }

    static double wrap (double radians) { return radians - twoPi * std::round (radians / twoPi); }

    void frame()
    {
        std::vector<Complex> x ((size_t) n);
        for (int k = 0; k < n; ++k)
            x[(size_t) k] = inFifo[(size_t) k] * hann (k);
        transform (x, -1);

        std::vector<double> magnitude ((size_t) bins), frequency ((size_t) bins), phase ((size_t) bins);
        for (int k = 0; k < bins; ++k)
        {
            const auto bin = x[(size_t) k];
            magnitude[(size_t) k] = 2.0 * std::abs (bin);
            phase[(size_t) k] = std::atan2 (bin.imag(), bin.real());
            const auto deviation = wrap (phase[(size_t) k] - lastPhase[(size_t) k] - twoPi * k / 8.0);
            lastPhase[(size_t) k] = phase[(size_t) k];
            frequency[(size_t) k] = k + deviation * 8.0 / twoPi;
        }
        frequency[0] = 0.0;
        frequency[n / 2] = n / 2;

        // Each source bin's running phase, advanced over a hop by its shifted frequency, is taken
        // relative to its analysis phase; every bin then takes that offset from the loudest bin
        // within two of it (itself on a tie, then the nearer, then the lower).
        // The real bins have no running phase: their sign is their phase.
        std::vector<double> offset ((size_t) bins);
        runningPhase[0] = phase[0];
        runningPhase[n / 2] = phase[n / 2];
        for (int k = 0; k < bins; ++k)
            offset[(size_t) k] = runningPhase[(size_t) k] + twoPi * ratio * frequency[(size_t) k] / 8.0 - phase[(size_t) k];
        for (int k = 0; k < bins; ++k)
        {
            int loudest = k;
            for (const int d : { -1, 1, -2, 2 })
                if (k + d >= 0 && k + d < bins && magnitude[(size_t) (k + d)] > magnitude[(size_t) loudest])
                    loudest = k + d;
            runningPhase[(size_t) k] = wrap (phase[(size_t) k] + offset[(size_t) loudest]);
        }
        runningPhase[0] = phase[0];
        runningPhase[n / 2] = phase[n / 2];

        // Bin k goes to bin (int) (k · ratio), half a turn further for each bin it moves.
        std::vector<double> synthMagnitude ((size_t) bins), synthPhase ((size_t) bins);
        for (int k = 0; k < bins; ++k)
        {
            const auto target = (int) ((float) k * ratio);
            if (target <= n / 2)
            {
                synthMagnitude[(size_t) target] += magnitude[(size_t) k];
                synthPhase[(size_t) target] = runningPhase[(size_t) k] + juce::MathConstants<double>::pi * (k - target);
            }
        }

        std::vector<Complex> y ((size_t) n);
        for (int k = 0; k < bins; ++k)
            y[(size_t) k] = std::polar (synthMagnitude[(size_t) k], synthPhase[(size_t) k]);

        // A real bin that is the only source of its own synthesised bin keeps its sign.
        for (const int k : { 0, n / 2 })
        {
            if ((int) ((float) std::max (k, 1) * ratio) == std::max (k, 1) || (k == 0 && (int) ratio >= 1))
                y[(size_t) k] = phase[(size_t) k] == 0.0 ? synthMagnitude[(size_t) k] : -synthMagnitude[(size_t) k];
            y[(size_t) k] = y[(size_t) k].real();
        }
        for (int k = 1; k < n / 2; ++k)
            y[(size_t) (n - k)] = std::conj (y[(size_t) k]);
        transform (y, 1);

        const auto scale = 2.0 / (n / 2 * 8) * 360.0 / n;
        for (int k = 0; k < n; ++k)
            accumulator[(size_t) k] += y[(size_t) k].real() * hann (k) * scale;

        std::copy (accumulator.begin(), accumulator.begin() + hop, outFifo.begin());
        std::copy (accumulator.begin() + hop, accumulator.end(), accumulator.begin());
        std::fill (accumulator.end() - hop, accumulator.end(), 0.0);
        std::copy (inFifo.begin() + hop, inFifo.end(), inFifo.begin());
    }

    const float ratio;
    int rover = n - hop;
    std::vector<double> inFifo = std::vector<double> ((size_t) n), outFifo = std::vector<double> ((size_t) hop),
                        accumulator = std::vector<double> ((size_t) n), lastPhase = std::vector<double> ((size_t) bins),
                        runningPhase = std::vector<double> ((size_t) bins);
};

// The shifter follows the reference to well below audibility, for noise (which puts content in
// every bin, the Nyquist bin's sign changing from frame to frame) shifted up and down. Taking
// the Nyquist bin's sign change for a frequency four bins off put a false, flickering tone within
// two bins of 512 · ratio, some 25 dB below the signal.
TEST (PitchShifterTest, FollowsTheDoublePrecisionReferenceOnNoise)
{
    constexpr int length = 48000;
    const auto input = noise (length, 17);

    for (const double semitones : { -12.0, -7.0, -1.0, 0.0, 5.0 })
    {
        const auto ratio = (float) semitoneRatio (semitones, 0);
        const auto output = shiftMono (input, ratio);
        const auto expected = ReferenceVocoder (ratio).process (input);

        double signal = 0.0, error = 0.0;
        for (int i = 2 * latency; i < length; ++i)
        {
            signal += (double) expected[(size_t) i] * expected[(size_t) i];
            error += ((double) output[(size_t) i] - expected[(size_t) i]) * ((double) output[(size_t) i] - expected[(size_t) i]);
        }

        const auto db = 10.0 * std::log10 (error / signal);
        RecordProperty (("error_db_" + std::to_string ((int) semitones)).c_str(), juce::String (db, 1).toStdString());
        EXPECT_LT (db, -70.0) << semitones << " semitones";
    }
}

// A setting sounds the same however it was reached. A tone shifted to a setting from the start,
// and the same tone shifted to it after another setting has played for a while, come out at the
// same steady level and pitch and equally late (a later tone burst lands at the same time), and
// the change itself does not click: no step between samples is larger than a steady tone at the
// higher of the two frequencies and levels makes. Resynthesis phases carried over from what played
// before left the bins of a partial out of phase with one another, by an amount that depended on
// when the change came: here +12 semitones came out 7.9 dB quieter after -12 (changed at 2.1 s)
// than set directly, -12 7.8 dB quieter after +12 (at 1.5 s), and a later burst up to 470 samples
// off its time.
TEST (PitchShifterTest, ASettingSoundsTheSameHoweverItWasReached)
{
    constexpr double inputHz = 440.0;
    constexpr float amplitude = 0.25f; // -12 dBFS
    constexpr int blockSize = 512;
    const int changeTimes[] = { 144 * blockSize, 200 * blockSize }; // 1.5 s and 2.1 s: where the frames meet the tone differs
    constexpr int toneEnd = 336 * blockSize;   // 3.5 s
    constexpr int steady = 48000;              // the last second of the tone
    constexpr int burstAt = 384 * blockSize, burstLength = 4096, total = 400 * blockSize;

    // The tone, half a second of silence and a Hann-shaped burst of the tone.
    std::vector<float> input ((size_t) total, 0.0f);
    for (int i = 0; i < toneEnd; ++i)
        input[(size_t) i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * inputHz * i / sampleRate);
    for (int i = 0; i < burstLength; ++i)
        input[(size_t) (burstAt + i)] = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / burstLength))
                                        * amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * inputHz * i / sampleRate);

    auto run = [&] (double firstSemitones, double semitones, int changeAt)
    {
        vqs::PitchShifterMono shifter (sampleRate, blockSize);
        std::vector<float> out ((size_t) total);
        for (int start = 0; start < total; start += blockSize)
        {
            shifter.pitchRatio = (float) semitoneRatio (start < changeAt ? firstSemitones : semitones, 0);
            shifter.process (blockSize, input.data() + start, out.data() + start);
        }
        return out;
    };

    struct Tone { double levelDb, frequency, peak, burstCentre; };
    auto measure = [&] (const std::vector<float>& out)
    {
        const auto* tail = out.data() + toneEnd - steady;
        double energy = 0.0, moment = 0.0, burstEnergy = 0.0;
        for (int i = 0; i < steady; ++i)
            energy += (double) tail[i] * tail[i];
        for (int i = burstAt; i < total; ++i)
        {
            moment += (double) i * out[(size_t) i] * out[(size_t) i];
            burstEnergy += (double) out[(size_t) i] * out[(size_t) i];
        }
        return Tone { 10.0 * std::log10 (energy / steady), measureFrequency (tail, steady),
                      std::abs (tail[peakIndex (tail, steady)]), moment / burstEnergy };
    };

    // Where the input burst's energy is centred.
    double inputMoment = 0.0, inputEnergy = 0.0;
    for (int i = burstAt; i < total; ++i)
    {
        inputMoment += (double) i * input[(size_t) i] * input[(size_t) i];
        inputEnergy += (double) input[(size_t) i] * input[(size_t) i];
    }
    const auto inputBurstCentre = inputMoment / inputEnergy;

    const std::pair<double, double> changes[] = { { -12, 12 }, { -5, 12 }, { 0, 12 }, { 7, 12 },
                                                  { 12, -12 }, { 12, -5 }, { 12, 0 }, { 12, 7 } };
    for (const auto& [from, to] : changes)
    {
        const auto before = measure (run (from, from, total));
        const auto direct = measure (run (to, to, total));
        EXPECT_NEAR (direct.burstCentre - inputBurstCentre, latency, 1.0) << to << " semitones";

        for (const int changeAt : changeTimes)
        {
            SCOPED_TRACE (testing::Message() << from << " to " << to << " semitones at sample " << changeAt);
            const auto changed = run (from, to, changeAt);
            const auto reached = measure (changed);

            EXPECT_NEAR (reached.levelDb, direct.levelDb, 0.5);
            EXPECT_LT (std::abs (1200.0 * std::log2 (reached.frequency / (inputHz * semitoneRatio (to, 0)))), 0.5);
            EXPECT_NEAR (reached.burstCentre - inputBurstCentre, latency, 1.0);

            double largestStep = 0.0;
            for (int i = changeAt; i < changeAt + 3 * latency; ++i)
                largestStep = std::max (largestStep, (double) std::abs (changed[(size_t) i + 1] - changed[(size_t) i]));
            const auto toneStep = std::max (before.peak, direct.peak) * juce::MathConstants<double>::twoPi
                                  * std::max (before.frequency, direct.frequency) / sampleRate;
            EXPECT_LE (largestStep, toneStep);
        }
    }
}

TEST (PitchShifterTest, OddBuffersAreProcessedSafely)
{
    constexpr int length = 6000;
    const auto a = noise (length, 21), b = noise (length, 22);

    auto run = [] (juce::AudioBuffer<float>& buffer)
    {
        vqs::PitchShifter shifter (2, sampleRate, 256);
        shifter.setPitchRatio (1.5f);
        shifter.setMixPercent (60.0f);
        processInBlocks (shifter, buffer, { 256, 100 });
    };

    auto reference = makeBuffer ({ a, b });
    run (reference);

    // Non-finite input samples count as silence, in the wet and in the dry path.
    {
        auto clean = a;
        auto dirty = a;
        for (int i : { 10, 500, 501, 4000 })
        {
            clean[(size_t) i] = 0.0f;
            dirty[(size_t) i] = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
        }
        dirty[4000] = -std::numeric_limits<float>::infinity();

        auto expected = makeBuffer ({ clean, b });
        auto buffer = makeBuffer ({ dirty, b });
        run (expected);
        run (buffer);

        for (int i = 0; i < length; ++i)
            ASSERT_EQ (buffer.getSample (0, i), expected.getSample (0, i)) << "sample " << i;
    }

    // More channels than the shifter: the extra channel is left as it is.
    {
        auto buffer = makeBuffer ({ a, b, a });
        run (buffer);
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ (std::memcmp (buffer.getReadPointer (ch), reference.getReadPointer (ch), length * sizeof (float)), 0);
        ASSERT_EQ (std::memcmp (buffer.getReadPointer (2), a.data(), length * sizeof (float)), 0);
    }

    // Fewer channels: the common one comes out as it would beside a silent second channel.
    {
        auto buffer = makeBuffer ({ a });
        auto expected = makeBuffer ({ a, std::vector<float> (length, 0.0f) });
        run (buffer);
        run (expected);
        ASSERT_EQ (std::memcmp (buffer.getReadPointer (0), expected.getReadPointer (0), length * sizeof (float)), 0);
    }

    // A shifter without channels leaves the audio alone.
    {
        vqs::PitchShifter empty (0, sampleRate, 256);
        auto buffer = makeBuffer ({ a });
        empty.process (buffer);
        ASSERT_EQ (std::memcmp (buffer.getReadPointer (0), a.data(), length * sizeof (float)), 0);
    }
}

TEST (PitchShifterTest, ProcessingAllocatesNothingAfterWarmUp)
{
    // Six channels on the pool as well as inline.
    using PoolUse = vqs::PitchShifter::RenderPoolUse;
    for (const auto [numChannels, poolUse] : { std::pair { 1, PoolUse::whereItPays }, std::pair { 2, PoolUse::whereItPays },
                                               std::pair { 6, PoolUse::whereItPays }, std::pair { 6, PoolUse::always } })
    {
        vqs::PitchShifter shifter (numChannels, sampleRate, 256, poolUse);
        shifter.setPitchRatio (0.8f);
        shifter.setMixPercent (50.0f);
        float toneGain = 0.9f;
        shifter.toneHook = [&toneGain] (juce::dsp::AudioBlock<float>& block) { block.multiplyBy (toneGain); };

        juce::AudioBuffer<float> wide (numChannels + 1, 1000), narrow (1, 256);
        const auto signal = noise (1000, 5);
        for (int ch = 0; ch < wide.getNumChannels(); ++ch)
            wide.copyFrom (ch, 0, signal.data(), 1000);
        narrow.copyFrom (0, 0, signal.data(), 256);

        shifter.process (wide); // warm-up

        // The render pool's workers allocate JUCE's per-thread bookkeeping as they start, on their
        // own threads and after the pool's creation has returned; a fast warm-up can end before
        // they have.
        quillet::test::waitForAllocationsToSettle();

        const quillet::test::AllocationScope allocations;

        for (int round = 0; round < 50; ++round)
        {
            shifter.setMixPercent (round % 2 == 0 ? 30.0f : 100.0f);
            shifter.setPitchRatio (round % 3 == 0 ? 1.0f : 1.3f);
            wide.setSample (0, 17, std::numeric_limits<float>::quiet_NaN());
            shifter.process (wide);   // longer than the maximum block, more channels
            shifter.process (narrow); // fewer channels
        }

        EXPECT_EQ (allocations.count(), 0) << numChannels << " channels, pool use " << (int) poolUse;
    }
}
