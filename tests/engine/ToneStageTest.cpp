#include "engine/ToneStage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <functional>
#include <limits>
#include <new>
#include <vector>

//==================================================================================================
// Every heap allocation in this executable goes through here; while `countAllocations` is set,
// each one is counted.
namespace
{
std::atomic<bool> countAllocations { false };
std::atomic<long> allocationCount { 0 };

void* countedAllocation (std::size_t size)
{
    if (countAllocations.load (std::memory_order_relaxed))
        allocationCount.fetch_add (1, std::memory_order_relaxed);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return countedAllocation (size); }
void* operator new[] (std::size_t size) { return countedAllocation (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

//==================================================================================================
namespace
{
using vqs::ToneStage;
using Complex = std::complex<double>;

constexpr double pi = 3.14159265358979323846;
constexpr std::uint64_t seed = 12345;

struct Controls
{
    float treble = 0.5f, mid = 0.5f, bass = 0.5f, pan = 0.5f;
};

void apply (ToneStage& stage, const Controls& controls)
{
    stage.treble = controls.treble;
    stage.mid = controls.mid;
    stage.bass = controls.bass;
    stage.pan = controls.pan;
}

// Runs the stage over whole channels in blocks of `blockSize`.
void run (ToneStage& stage, std::vector<std::vector<float>>& channels, std::size_t blockSize = 512)
{
    const auto length = channels.front().size();
    std::vector<float*> pointers;
    for (std::size_t start = 0; start < length; start += blockSize)
    {
        pointers.clear();
        for (auto& channel : channels)
            pointers.push_back (channel.data() + start);
        juce::dsp::AudioBlock<float> block (pointers.data(), pointers.size(), std::min (blockSize, length - start));
        stage.process (block);
    }
}

// The stage's small-signal response at one frequency, as the complex ratio of the left output's
// Fourier coefficient to the input's, measured after the filters have settled. Both channels
// carry the same sine.
Complex response (double sampleRate, double frequency, const Controls& controls = {}, double amplitude = 0.001)
{
    ToneStage stage (sampleRate, seed);
    apply (stage, controls);

    const auto settle = static_cast<std::size_t> (0.25 * sampleRate);
    const int cycles = std::max (2, static_cast<int> (std::ceil (0.1 * frequency)));
    const auto measured = static_cast<std::size_t> (std::round (cycles * sampleRate / frequency));
    const double exactFrequency = cycles * sampleRate / static_cast<double> (measured);
    const double w = 2.0 * pi * exactFrequency / sampleRate;

    std::vector<std::vector<float>> channels (2, std::vector<float> (settle + measured));
    for (std::size_t i = 0; i < settle + measured; ++i)
        channels[0][i] = channels[1][i] = static_cast<float> (amplitude * std::sin (w * static_cast<double> (i)));
    const auto input = channels[0];

    run (stage, channels);

    Complex in, out;
    for (std::size_t i = settle; i < settle + measured; ++i)
    {
        const auto phasor = std::polar (1.0, -w * static_cast<double> (i));
        in += static_cast<double> (input[i]) * phasor;
        out += static_cast<double> (channels[0][i]) * phasor;
    }
    return out / in;
}

// Every kernel set this processor runs, slowest first; the last is the one stages use.
std::vector<const vqs::tonekernels::KernelSet*> kernelSets()
{
    std::vector<const vqs::tonekernels::KernelSet*> sets;
    for (auto* const* set = vqs::tonekernels::available(); *set != nullptr; ++set)
        sets.push_back (*set);
    return sets;
}

// Each kernel set with the fast arithmetic, then the reference arithmetic.
std::vector<std::pair<ToneStage::Arithmetic, const vqs::tonekernels::KernelSet*>> allArithmetic()
{
    std::vector<std::pair<ToneStage::Arithmetic, const vqs::tonekernels::KernelSet*>> all;
    for (const auto* set : kernelSets())
        all.emplace_back (ToneStage::Arithmetic::fast, set);
    all.emplace_back (ToneStage::Arithmetic::exact, nullptr);
    return all;
}

double decibels (double gain) { return 20.0 * std::log10 (gain); }

// The largest dither the stage adds to a sample of this size.
double ditherAmplitudeFor (float sample)
{
    int exponent = 0;
    std::frexp (sample, &exponent);
    return std::ldexp (ToneStage::ditherAmplitudeAtExponentZero, exponent);
}

std::vector<float> fullScaleSignal (std::size_t length, double sampleRate)
{
    // Three partials, a low, a mid and a high one, reaching close to full scale together, with
    // a burst of clipping-level noise in the middle.
    std::vector<float> signal (length);
    juce::Random random (7);
    for (std::size_t i = 0; i < length; ++i)
    {
        const double t = static_cast<double> (i) / sampleRate;
        double v = 0.45 * std::sin (2.0 * pi * 60.0 * t) + 0.35 * std::sin (2.0 * pi * 900.0 * t)
                 + 0.2 * std::sin (2.0 * pi * 7000.0 * t);
        if (i > length / 2 && i < length / 2 + 2000)
            v = 2.0 * random.nextDouble() - 1.0;
        signal[i] = static_cast<float> (v);
    }
    return signal;
}

//==================================================================================================
struct RateCase
{
    double sampleRate;
    int factor;
    int windowLength;
    double smoothing;
};

TEST (ToneStage, ConstantsFollowTheSampleRate)
{
    const RateCase cases[] = {
        { 44100.0, 1, 2, 0.024 },  { 48000.0, 1, 2, 0.024 },  { 88200.0, 2, 4, 0.012 },
        { 96000.0, 2, 4, 0.012 },  { 132300.0, 3, 6, 0.006 }, { 176400.0, 4, 8, 0.006 },
        { 192000.0, 4, 8, 0.006 }, { 22050.0, 1, 2, 0.024 },  { 384000.0, 4, 8, 0.006 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        const auto constants = ToneStage::rateConstantsFor (c.sampleRate);
        EXPECT_EQ (constants.factor, c.factor);
        EXPECT_EQ (constants.windowLength, c.windowLength);
        EXPECT_DOUBLE_EQ (constants.smoothing, c.smoothing);
        EXPECT_DOUBLE_EQ (constants.slewScale, 0.0011 * 44100.0 / c.sampleRate);
    }
}

TEST (ToneStage, BandControlsMapToAmounts)
{
    const struct { float control; double amount; } cases[] = {
        { 0.0f, -1.0 }, { 0.25f, -0.5 }, { 0.5f, 0.0 }, { 0.75f, 1.5 }, { 1.0f, 3.0 },
        { -0.5f, -1.0 }, { 2.0f, 3.0 }, { std::numeric_limits<float>::quiet_NaN(), 0.0 },
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (ToneStage::bandAmount (c.control), c.amount) << c.control;
}

// Pan parameter (-100..100) -> normalised control -> gains, and the gains the outputs show.
TEST (ToneStage, PanLaw)
{
    const struct { float parameter; double left, right; } cases[] = {
        { -100.0f, 1.0, 0.0 }, { -30.0f, 1.0, 0.5 }, { -25.0f, 1.0, 1.0 }, { 0.0f, 1.0, 1.0 },
        { 20.0f, 1.0, 1.0 },   { 25.0f, 1.0, 1.0 },  { 30.0f, 0.5, 1.0 },   { 60.0f, 0.25, 1.0 },
        { 100.0f, 0.0, 1.0 },
    };

    // A small 1 kHz sine, so that the saturation is linear and the output level follows the gain.
    const double sampleRate = 44100.0;
    const std::size_t length = 8192;
    std::vector<float> sine (length);
    for (std::size_t i = 0; i < length; ++i)
        sine[i] = static_cast<float> (0.01 * std::sin (2.0 * pi * 1000.0 * static_cast<double> (i) / sampleRate));

    auto rmsTail = [] (const std::vector<float>& x)
    {
        double sum = 0.0;
        for (std::size_t i = x.size() / 2; i < x.size(); ++i)
            sum += static_cast<double> (x[i]) * x[i];
        return std::sqrt (sum / static_cast<double> (x.size() / 2));
    };

    ToneStage centred (sampleRate, seed);
    std::vector<std::vector<float>> reference { sine, sine };
    run (centred, reference);
    const double centreLevel = rmsTail (reference[0]);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.parameter);
        const float control = (c.parameter + 100.0f) / 200.0f;
        const auto gains = ToneStage::panGainsFor (control);
        EXPECT_DOUBLE_EQ (gains.left, c.left);
        EXPECT_DOUBLE_EQ (gains.right, c.right);

        ToneStage stage (sampleRate, seed);
        stage.pan = control;
        std::vector<std::vector<float>> channels { sine, sine };
        run (stage, channels);
        EXPECT_NEAR (rmsTail (channels[0]) / centreLevel, c.left, 0.01);
        EXPECT_NEAR (rmsTail (channels[1]) / centreLevel, c.right, 0.01);
    }
}

// Near silence the stage is linear: bands at 0 sum back to the input, and what is left is the
// follower chain, whose three stages each act like -0.5 / (1 - 0.75 z^-1) on small signals and
// whose output is added 16-fold. The neutral response must be exactly that.
TEST (ToneStage, NeutralSettingsLeaveOnlyTheFollower)
{
    for (const double sampleRate : { 44100.0, 96000.0 })
    {
        const double slewScale = ToneStage::rateConstantsFor (sampleRate).slewScale;
        for (const double frequency : { 30.0, 120.0, 1000.0, 5000.0, 15000.0 })
        {
            SCOPED_TRACE (testing::Message() << sampleRate << " Hz rate, " << frequency << " Hz");
            const auto z1 = std::polar (1.0, -2.0 * pi * frequency / sampleRate);
            const auto stage = -0.5 / (1.0 - 0.75 * z1);
            const auto expected = 1.0 + 16.0 * slewScale * stage * stage * stage;

            EXPECT_LT (std::abs (response (sampleRate, frequency) - expected), 1e-3);
        }
    }
}

// A band control at -100 removes its band exactly, so 1 - (response with the band removed) is
// the band itself. The three bands must sum to the whole signal, sit where they belong, and at
// +100 each band must come back with the small-signal slope of 3 sin (2 pi y), that is 6 pi.
TEST (ToneStage, BandControlsAtTheirExtremes)
{
    const double sampleRate = 44100.0;
    const struct { const char* name; float Controls::*control; double inside, outside; } bands[] = {
        { "bass", &Controls::bass, 20.0, 3000.0 },
        { "mid", &Controls::mid, 1000.0, 19000.0 },
        { "treble", &Controls::treble, 19000.0, 300.0 },
    };

    for (const double frequency : { 20.0, 100.0, 300.0, 1000.0, 3000.0, 19000.0 })
    {
        const auto neutral = response (sampleRate, frequency);
        Complex bandSum;

        for (const auto& band : bands)
        {
            SCOPED_TRACE (testing::Message() << band.name << " at " << frequency << " Hz");
            Controls cut, boost;
            cut.*band.control = 0.0f;
            boost.*band.control = 1.0f;

            const auto component = 1.0 - response (sampleRate, frequency, cut) / neutral;
            const auto boosted = response (sampleRate, frequency, boost) / neutral;
            bandSum += component;

            EXPECT_LT (std::abs (boosted - (1.0 + (6.0 * pi - 1.0) * component)), 0.02 * std::abs (boosted));

            if (frequency == band.inside)
                EXPECT_GT (std::abs (component), 0.85);
            if (frequency == band.outside)
                EXPECT_LT (std::abs (component), 0.05);
        }

        EXPECT_LT (std::abs (bandSum - 1.0), 1e-3) << frequency << " Hz";
    }
}

// The band split written out from its defining equations, independently of the stage's code: the
// window average W(z) = (1/F) (1.125 sum of z^-j for j < F - 0.125 sum for F <= j < 2F), three
// times in cascade, and the smoother stage a' = (a + b)(1 - B) + u B, b' = (u - a + b) B / 2
// (output a'), five times. Low band = W^3 S^5, mid = W^3 (1 - S^5), high = 1 - W^3.
struct BandSplitModel
{
    double sampleRate;
    int window;       // F
    double smoothing; // B

    Complex windows (double frequency) const
    {
        const auto z1 = std::polar (1.0, -2.0 * pi * frequency / sampleRate);
        Complex recent, older, power = 1.0;
        for (int j = 0; j < 2 * window; ++j, power *= z1)
            (j < window ? recent : older) += power;
        const auto w = (1.125 * recent - 0.125 * older) / (double) window;
        return w * w * w;
    }

    Complex smoother (double frequency) const
    {
        // One stage with u = 1: solve for a and b of the steady state.
        const auto z1 = std::polar (1.0, -2.0 * pi * frequency / sampleRate);
        const Complex m11 = 1.0 - (1.0 - smoothing) * z1, m12 = -(1.0 - smoothing) * z1;
        const Complex m21 = smoothing * 0.5 * z1, m22 = 1.0 - smoothing * 0.5 * z1;
        const Complex r1 = smoothing, r2 = smoothing * 0.5;
        const auto stage = (r1 * m22 - m12 * r2) / (m11 * m22 - m12 * m21);
        return stage * stage * stage * stage * stage;
    }

    Complex band (float Controls::*control, double frequency) const
    {
        if (control == &Controls::bass)
            return windows (frequency) * smoother (frequency);
        if (control == &Controls::mid)
            return windows (frequency) * (1.0 - smoother (frequency));
        return 1.0 - windows (frequency);
    }
};

// Each band as the stage makes it (cut to -100, the band is what goes missing) against the model,
// at every rate class: the shapes across the spectrum and the -3 dB corners of the low band (near
// 100 Hz at every rate, the smoother's coefficient halving as the window doubles) and of the high
// band.
TEST (ToneStage, BandsFollowTheirDefiningFilters)
{
    const BandSplitModel models[] = { { 44100.0, 2, 0.024 }, { 96000.0, 4, 0.012 }, { 192000.0, 8, 0.006 } };

    for (const auto& model : models)
    {
        SCOPED_TRACE (model.sampleRate);
        auto measured = [&] (float Controls::*control, double frequency)
        {
            Controls cut;
            cut.*control = 0.0f;
            return 1.0 - response (model.sampleRate, frequency, cut) / response (model.sampleRate, frequency);
        };

        for (const auto control : { &Controls::bass, &Controls::mid, &Controls::treble })
            for (const double frequency : { 30.0, 90.0, 250.0, 1000.0, 4000.0, 12000.0 })
                EXPECT_LT (std::abs (measured (control, frequency) - model.band (control, frequency)), 2.0e-3)
                    << (control == &Controls::bass ? "bass" : control == &Controls::mid ? "mid" : "treble") << " at " << frequency << " Hz";

        // Where a band's gain crosses 1/sqrt 2 (the low band falls through it, the high band rises).
        auto corner = [] (const std::function<double (double)>& gain, bool rising)
        {
            double low = 10.0, high = 20000.0;
            for (int step = 0; step < 14; ++step)
            {
                const double middle = std::sqrt (low * high);
                ((gain (middle) > 1.0 / std::sqrt (2.0)) != rising ? low : high) = middle;
            }
            return std::sqrt (low * high);
        };

        const auto lowCorner = corner ([&] (double f) { return std::abs (model.band (&Controls::bass, f)); }, false);
        const auto highCorner = corner ([&] (double f) { return std::abs (model.band (&Controls::treble, f)); }, true);
        EXPECT_NEAR (corner ([&] (double f) { return std::abs (measured (&Controls::bass, f)); }, false), lowCorner, 0.005 * lowCorner);
        EXPECT_NEAR (corner ([&] (double f) { return std::abs (measured (&Controls::treble, f)); }, true), highCorner, 0.005 * highCorner);
        EXPECT_GT (lowCorner, 95.0);
        EXPECT_LT (lowCorner, 115.0);
        RecordProperty (("low_corner_hz_" + std::to_string ((int) model.sampleRate)).c_str(), juce::String (lowCorner, 1).toStdString());
        RecordProperty (("high_corner_hz_" + std::to_string ((int) model.sampleRate)).c_str(), juce::String (highCorner, 1).toStdString());
    }
}

// Mid and bass changes glide across the next block from the old amount to the new one: the
// block starts almost where the previous setting left it and ends at the new setting.
TEST (ToneStage, MidAndBassChangesGlideAcrossTheBlock)
{
    for (auto control : { &Controls::mid, &Controls::bass })
    {
        const double sampleRate = 44100.0;
        std::vector<float> signal (4096 + 512);
        for (std::size_t i = 0; i < signal.size(); ++i)
            signal[i] = static_cast<float> (0.1 * std::sin (2.0 * pi * 150.0 * static_cast<double> (i) / sampleRate));

        ToneStage steady (sampleRate, seed), changed (sampleRate, seed);
        std::vector<std::vector<float>> steadyChannels { signal, signal }, changedChannels { signal, signal };
        run (steady, steadyChannels, 4096);

        std::vector<std::vector<float>> head { std::vector<float> (signal.begin(), signal.begin() + 4096) };
        head.push_back (head[0]);
        run (changed, head, 4096);
        Controls boosted;
        boosted.*control = 1.0f;
        apply (changed, boosted);
        std::vector<std::vector<float>> tail { std::vector<float> (signal.begin() + 4096, signal.end()) };
        tail.push_back (tail[0]);
        run (changed, tail, 512);

        double largest = 0.0;
        for (std::size_t i = 384; i < 512; ++i)
            largest = std::max (largest, std::abs (static_cast<double> (tail[0][i]) - steadyChannels[0][4096 + i]));
        EXPECT_GT (largest, 0.05);
        EXPECT_LT (std::abs (static_cast<double> (tail[0][0]) - steadyChannels[0][4096]), 0.02 * largest);
    }
}

TEST (ToneStage, SilenceGivesOnlyDitherLevelNoise)
{
    ToneStage stage (48000.0, seed);
    std::vector<std::vector<float>> channels (2, std::vector<float> (48000, 0.0f));
    run (stage, channels);

    for (const auto& channel : channels)
    {
        double peak = 0.0, energy = 0.0;
        for (const float v : channel)
        {
            peak = std::max (peak, static_cast<double> (std::abs (v)));
            energy += static_cast<double> (v) * v;
        }
        EXPECT_LT (peak, 1e-7);
        EXPECT_GT (std::sqrt (energy / static_cast<double> (channel.size())), 1e-9);   // noise, not zeros
    }
    EXPECT_NE (channels[0], channels[1]);   // each channel has its own dither
}

// A steady input settles to a steady output, on which only the dither moves: by about one unit
// in the last place of a float, never more.
TEST (ToneStage, DitherIsAtTheLastBitOfTheOutput)
{
    ToneStage stage (44100.0, seed);
    std::vector<std::vector<float>> channels (2, std::vector<float> (44100, 0.5f));
    run (stage, channels);

    const auto tail = std::vector<float> (channels[0].end() - 4096, channels[0].end());
    const auto [lowest, highest] = std::minmax_element (tail.begin(), tail.end());
    const double ulp = std::ldexp (1.0, -24);   // outputs here lie in 0.25..0.5
    EXPECT_GT (*highest - *lowest, 0.0f);
    EXPECT_LE (static_cast<double> (*highest - *lowest), 2.0 * ulp);
}

TEST (ToneStage, MonoBlockIsTheUnpannedLeftChannelAndTouchesNothingElse)
{
    const auto signal = fullScaleSignal (6000, 44100.0);

    // The left result must not depend on whether the right channel ran beside it, with every
    // kernel set and with the reference arithmetic; a mono block has nowhere to pan to, so it is
    // the left channel of a centred stereo block at any pan (pan 1.0 would silence the left).
    const Controls settings[] = { { 0.5f, 0.5f, 0.5f, 0.0f }, { 0.9f, 0.2f, 0.8f, 0.5f }, { 0.1f, 1.0f, 0.3f, 1.0f } };
    // Blocks of 37 leave chunks of every length modulo four.
    for (const auto& [arithmetic, kernels] : allArithmetic())
        for (const std::size_t blockSize : { 512u, 37u })
            for (const auto& controls : settings)
            {
                SCOPED_TRACE (testing::Message() << (kernels != nullptr ? kernels->name : "exact") << " " << blockSize
                                                 << " " << controls.pan);
                ToneStage stereo (44100.0, seed, arithmetic, kernels);
                auto centred = controls;
                centred.pan = 0.5f;
                apply (stereo, centred);
                std::vector<std::vector<float>> stereoChannels { signal, signal };
                run (stereo, stereoChannels, blockSize);

                ToneStage mono (44100.0, seed, arithmetic, kernels);
                apply (mono, controls);
                std::vector<std::vector<float>> monoChannels { signal };
                run (mono, monoChannels, blockSize);

                EXPECT_EQ (monoChannels[0], stereoChannels[0]);
            }

    ToneStage stage (44100.0, seed);
    std::vector<std::vector<float>> three { signal, signal, std::vector<float> (signal.size(), 0.25f) };
    run (stage, three);
    EXPECT_NE (three[1], signal);
    EXPECT_EQ (three[2], std::vector<float> (signal.size(), 0.25f));
}

TEST (ToneStage, EmptyBlocksChangeNothing)
{
    ToneStage stage (44100.0, seed);
    juce::dsp::AudioBlock<float> empty;
    stage.process (empty);

    float sample = 0.5f;
    float* pointer = &sample;
    juce::dsp::AudioBlock<float> noSamples (&pointer, 1, 0);
    stage.process (noSamples);
    EXPECT_EQ (sample, 0.5f);
}

// A NaN or infinite sample is taken as silence: the output around it is what a zero there would
// have given, and the state stays clean.
TEST (ToneStage, NonFiniteInputIsTakenAsSilence)
{
    auto signal = fullScaleSignal (8000, 44100.0);
    const std::size_t bad[] = { 100, 101, 2500, 6000 };
    auto clean = signal;
    for (const auto i : bad)
        clean[i] = 0.0f;
    signal[100] = std::numeric_limits<float>::quiet_NaN();
    signal[101] = std::numeric_limits<float>::infinity();
    signal[2500] = -std::numeric_limits<float>::infinity();
    signal[6000] = -std::numeric_limits<float>::quiet_NaN();

    ToneStage damaged (44100.0, seed), reference (44100.0, seed);
    std::vector<std::vector<float>> damagedChannels { signal, signal }, referenceChannels { clean, clean };
    run (damaged, damagedChannels);
    run (reference, referenceChannels);

    EXPECT_EQ (damagedChannels, referenceChannels);
}

// Samples far beyond full scale (a broken upstream gain) must not drive the follower chain into
// infinities: the output stays finite and the stage works normally afterwards.
TEST (ToneStage, HugeInputCannotPoisonTheState)
{
    const double sampleRate = 22050.0;   // the lowest rate gives the follower its largest input
    const auto sine = fullScaleSignal (8000, sampleRate);

    for (const float level : { 600.0f, 1.0e6f, 3.0e38f })
    {
        SCOPED_TRACE (level);
        // Neutral bands pass the high band through unbounded, straight into the follower.
        ToneStage stage (sampleRate, seed);

        std::vector<float> signal (16000);
        juce::Random random (3);
        for (auto& v : signal)
            v = random.nextBool() ? level : -level;
        signal.insert (signal.end(), sine.begin(), sine.end());

        std::vector<std::vector<float>> channels { signal, signal };
        run (stage, channels);

        for (const float v : channels[0])
            ASSERT_TRUE (std::isfinite (v));

        // The mono path's follower takes its own route past the series' range.
        ToneStage mono (sampleRate, seed);
        std::vector<std::vector<float>> monoChannels { signal };
        run (mono, monoChannels);
        EXPECT_EQ (monoChannels[0], channels[0]);

        ToneStage fresh (sampleRate, seed);
        std::vector<std::vector<float>> freshChannels { sine, sine };
        run (fresh, freshChannels);

        // Once the windows and smoother have forgotten the burst, the output is the normal one.
        const auto tail = sine.size() - 2000;
        for (std::size_t i = tail; i < sine.size(); ++i)
            ASSERT_NEAR (channels[0][16000 + i], freshChannels[0][i], 1e-3) << i;
    }
}

TEST (ToneStage, DitherIsSeededPerStageAndLeavesTheHostsRandomState)
{
    const auto signal = fullScaleSignal (4096, 48000.0);
    auto render = [&] (ToneStage& stage)
    {
        std::vector<std::vector<float>> channels { signal, signal };
        run (stage, channels);
        return channels;
    };

    ToneStage a (48000.0, 1), b (48000.0, 1), c (48000.0, 2);
    EXPECT_EQ (render (a), render (b));
    EXPECT_NE (render (a), render (c));

    std::srand (99);
    const int expected = std::rand();
    std::srand (99);
    ToneStage d (48000.0), e (48000.0);
    EXPECT_NE (render (d), render (e));
    EXPECT_EQ (std::rand(), expected);
}

// The series used in place of the C library's sines must stay below the dither, sample by
// sample, on a full-scale signal at every extreme of the controls.
TEST (ToneStage, FastArithmeticStaysBelowTheDither)
{
    const Controls settings[] = {
        {},
        { 1.0f, 1.0f, 1.0f, 0.5f },
        { 0.0f, 0.0f, 0.0f, 0.5f },
        { 0.9f, 0.2f, 0.7f, 0.8f },
        { 0.3f, 0.8f, 0.1f, 0.1f },
    };

    const auto sets = kernelSets();
    ASSERT_EQ (sets.front(), &vqs::tonekernels::portable());
    ASSERT_EQ (sets.back(), &vqs::tonekernels::best());

    for (const auto* kernels : sets)
    {
        for (const double sampleRate : { 44100.0, 96000.0, 192000.0 })
        {
            const auto signal = fullScaleSignal (12000, sampleRate);
            for (const auto& controls : settings)
            {
                SCOPED_TRACE (testing::Message() << kernels->name << " " << sampleRate << " " << controls.treble << " "
                                                 << controls.mid << " " << controls.bass << " " << controls.pan);
                ToneStage fast (sampleRate, seed, ToneStage::Arithmetic::fast, kernels);
                ToneStage exact (sampleRate, seed, ToneStage::Arithmetic::exact);
                apply (fast, controls);
                apply (exact, controls);

                std::vector<std::vector<float>> fastChannels { signal, signal }, exactChannels { signal, signal };
                run (fast, fastChannels);
                run (exact, exactChannels);

                for (std::size_t ch = 0; ch < 2; ++ch)
                    for (std::size_t i = 0; i < signal.size(); ++i)
                        ASSERT_LT (std::abs (static_cast<double> (fastChannels[ch][i]) - exactChannels[ch][i]),
                                   ditherAmplitudeFor (exactChannels[ch][i]))
                            << "channel " << ch << " sample " << i;
            }
        }
    }

    // The saturation curve itself, in double precision, over its whole input range.
    for (double y = -1.097; y <= 1.097; y += 1.0e-4)
        ASSERT_NEAR (ToneStage::saturateFast (y), ToneStage::saturateExact (y), 1e-15) << y;
    EXPECT_EQ (ToneStage::saturateFast (0.0), 0.0);
    EXPECT_NEAR (ToneStage::saturateExact (1.0), std::sin (1.0), 1e-15);
}

TEST (ToneStage, ProcessingNeverAllocates)
{
    auto stage = std::make_unique<ToneStage> (96000.0, seed);
    std::vector<float> left (1000, 0.3f), right (1000, -0.2f);
    float* pointers[] = { left.data(), right.data() };

    allocationCount = 0;
    countAllocations = true;
    for (const std::size_t size : { 1u, 17u, 512u, 1000u })
        for (const std::size_t numChannels : { 1u, 2u })
        {
            stage->bass = 0.9f;
            stage->pan = 0.2f;
            juce::dsp::AudioBlock<float> block (pointers, numChannels, size);
            stage->process (block);
        }
    countAllocations = false;

    EXPECT_EQ (allocationCount.load(), 0);
}
} // namespace
