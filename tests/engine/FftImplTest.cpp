// The real FFT against a plain double-precision DFT, at the sizes the pitch shifter (1024) and the
// spectrum analysers (4096, 16384) use.
#include "engine/FftImpl.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <algorithm>
#include <complex>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

namespace
{
using Spectrum = std::vector<std::complex<double>>;

std::vector<double> twiddleCos (int n)
{
    std::vector<double> t ((size_t) n);
    for (int j = 0; j < n; ++j)
        t[(size_t) j] = std::cos (2.0 * juce::MathConstants<double>::pi * j / n);
    return t;
}

std::vector<double> twiddleSin (int n)
{
    std::vector<double> t ((size_t) n);
    for (int j = 0; j < n; ++j)
        t[(size_t) j] = std::sin (2.0 * juce::MathConstants<double>::pi * j / n);
    return t;
}

/** X[k] = sum x[t] e^(-2 pi i k t / n) for k = 0 .. n/2. */
Spectrum naiveForward (const std::vector<float>& x)
{
    const auto n = (int) x.size();
    const auto c = twiddleCos (n), s = twiddleSin (n);
    Spectrum out ((size_t) (n / 2 + 1));

    for (int k = 0; k <= n / 2; ++k)
    {
        double re = 0.0, im = 0.0;
        size_t idx = 0;
        for (int t = 0; t < n; ++t)
        {
            re += x[(size_t) t] * c[idx];
            im -= x[(size_t) t] * s[idx];
            idx += (size_t) k;
            if (idx >= (size_t) n)
                idx -= (size_t) n;
        }
        out[(size_t) k] = { re, im };
    }
    return out;
}

/** The real signal whose spectrum has bins 0 .. n/2 as given (imaginary ends ignored), over n. */
std::vector<double> naiveInverse (const std::vector<float>& re, const std::vector<float>& im, int n)
{
    const auto c = twiddleCos (n), s = twiddleSin (n);
    std::vector<double> out ((size_t) n);

    for (int t = 0; t < n; ++t)
    {
        double sum = re[0] + re[(size_t) n / 2] * ((t % 2 == 0) ? 1.0 : -1.0);
        size_t idx = (size_t) t;
        for (int k = 1; k < n / 2; ++k)
        {
            sum += 2.0 * (re[(size_t) k] * c[idx] - im[(size_t) k] * s[idx]);
            idx += (size_t) t;
            if (idx >= (size_t) n)
                idx -= (size_t) n;
        }
        out[(size_t) t] = sum / n;
    }
    return out;
}

std::vector<float> noise (int n, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<float> x ((size_t) n);
    for (auto& v : x)
        v = random.nextFloat() * 2.0f - 1.0f;
    return x;
}

class FftImplSizes : public ::testing::TestWithParam<int> {};

TEST_P (FftImplSizes, ForwardMatchesDftWithZeroedImaginaryEnds)
{
    const int n = GetParam();
    const auto x = noise (n, n);
    const auto expected = naiveForward (x);

    cmn::FftImpl fft (n);
    ASSERT_EQ (fft.getSize(), n);
    ASSERT_EQ (fft.getNumBins(), n / 2 + 1);

    // Pre-filled with NaN: every bin, the two ends included, must be written.
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> re ((size_t) n / 2 + 1, nan), im ((size_t) n / 2 + 1, nan);
    fft.forward (x.data(), re.data(), im.data());

    EXPECT_EQ (im[0], 0.0f);
    EXPECT_EQ (im[(size_t) n / 2], 0.0f);

    // White noise of unit range has bins of about sqrt(n/3); float rounding grows with log2 n.
    const double tolerance = 1e-7 * std::sqrt ((double) n) * std::log2 ((double) n);
    double worst = 0.0;
    for (size_t k = 0; k <= (size_t) n / 2; ++k)
        worst = std::max (worst, std::abs (std::complex<double> (re[k], im[k]) - expected[k]));

    EXPECT_LT (worst, tolerance) << "n = " << n;
}

TEST_P (FftImplSizes, InverseMatchesDftAndIgnoresImaginaryEnds)
{
    const int n = GetParam();
    auto re = noise (n / 2 + 1, 3 * n), im = noise (n / 2 + 1, 5 * n);
    im[0] = 0.0f;
    im[(size_t) n / 2] = 0.0f;
    const auto expected = naiveInverse (re, im, n);

    cmn::FftImpl fft (n);
    std::vector<float> out ((size_t) n);
    fft.inverse (re.data(), im.data(), out.data());

    double worst = 0.0;
    for (size_t t = 0; t < (size_t) n; ++t)
        worst = std::max (worst, std::abs (out[t] - expected[t]));
    EXPECT_LT (worst, 5e-8 * std::log2 ((double) n)) << "n = " << n;

    // Whatever stands in the imaginary parts of DC and Nyquist, a real signal has none there.
    im[0] = 123.0f;
    im[(size_t) n / 2] = -45.0f;
    std::vector<float> again ((size_t) n);
    fft.inverse (re.data(), im.data(), again.data());
    EXPECT_EQ (out, again);

    // The back end's unnormalised inverse is n times the normalised one.
    std::vector<float> raw ((size_t) n);
    fft.getCalc().inverse (re.data(), im.data(), raw.data(), false);
    for (size_t t = 0; t < (size_t) n; t += 97)
        EXPECT_NEAR (raw[t], out[t] * (float) n, 1e-4f * std::abs (raw[t]) + 1e-3f);
}

TEST_P (FftImplSizes, RoundTripRestoresTheSignal)
{
    const int n = GetParam();
    const auto x = noise (n, 7 * n);

    cmn::FftImpl fft (n);
    std::vector<float> re ((size_t) n / 2 + 1), im ((size_t) n / 2 + 1), y ((size_t) n);
    fft.forward (x.data(), re.data(), im.data());
    fft.inverse (re.data(), im.data(), y.data());

    float worst = 0.0f;
    for (size_t t = 0; t < (size_t) n; ++t)
        worst = std::max (worst, std::abs (y[t] - x[t]));
    EXPECT_LT (worst, 2e-7f * std::log2 ((float) n)) << "n = " << n;
}

// The interleaved forms must give what the split ones give, whether the arrays are aligned (the
// transform runs on them in place) or not (it goes through its own buffers).
TEST_P (FftImplSizes, InterleavedFormsMatchTheSplitOnesAlignedOrNot)
{
    const int n = GetParam();
    const auto bins = (size_t) n / 2 + 1;
    const auto x = noise (n, 11 * n);

    cmn::FftImpl fft (n);
    std::vector<float> re (bins), im (bins), expectedOut ((size_t) n);
    fft.forward (x.data(), re.data(), im.data());

    auto spectrumIn = noise (n / 2 + 1, 13 * n), otherIm = noise (n / 2 + 1, 17 * n);
    fft.getCalc().inverse (spectrumIn.data(), otherIm.data(), expectedOut.data(), false);

    // Room for a 64-byte aligned start and a start 4 bytes past it.
    std::vector<float> time ((size_t) n + 32), spectrum (2 * bins + 32), out ((size_t) n + 32);
    const auto aligned = [] (std::vector<float>& v, int offset)
    {
        auto address = reinterpret_cast<std::uintptr_t> (v.data());
        return reinterpret_cast<float*> ((address + 63) & ~(std::uintptr_t) 63) + offset;
    };

    for (const int offset : { 0, 1 })
    {
        SCOPED_TRACE (offset);
        auto* t = aligned (time, offset);
        auto* sp = aligned (spectrum, offset);
        auto* o = aligned (out, offset);

        std::copy (x.begin(), x.end(), t);
        std::fill (sp, sp + 2 * bins, std::numeric_limits<float>::quiet_NaN());
        fft.getCalc().forwardInterleaved (t, sp);

        for (size_t k = 0; k < bins; ++k)
        {
            ASSERT_EQ (sp[2 * k], re[k]) << k;
            ASSERT_EQ (sp[2 * k + 1], im[k]) << k;
        }
        EXPECT_TRUE (std::equal (x.begin(), x.end(), t)); // the input is left as it was

        for (size_t k = 0; k < bins; ++k)
        {
            sp[2 * k] = spectrumIn[k];
            sp[2 * k + 1] = otherIm[k];
        }
        sp[1] = 99.0f; // ignored, like the split form's
        sp[2 * bins - 1] = -99.0f;
        fft.getCalc().inverseInterleaved (sp, o);

        for (size_t i = 0; i < (size_t) n; ++i)
            ASSERT_EQ (o[i], expectedOut[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Sizes, FftImplSizes, ::testing::Values (1024, 4096, 16384));

TEST (FftImpl, MagnitudesOfABinCentredSine)
{
    constexpr int n = 1024, bin = 37;
    std::vector<float> x ((size_t) n), mag ((size_t) n / 2 + 1);
    for (int t = 0; t < n; ++t)
        x[(size_t) t] = std::sin (2.0f * juce::MathConstants<float>::pi * (float) (bin * t) / n);

    cmn::FftImpl fft (n);
    fft.magnitudes (x.data(), mag.data());

    EXPECT_NEAR (mag[bin], n / 2.0f, 1e-2f);
    for (size_t k = 0; k < mag.size(); ++k)
        if (k != bin)
            EXPECT_LT (mag[k], 1e-2f) << "bin " << k;
}

TEST (FftImpl, ResizingAndEmptySize)
{
    cmn::FftImpl fft;
    EXPECT_EQ (fft.getSize(), 0);
    EXPECT_EQ (fft.getNumBins(), 0);

    // With no size the transforms touch nothing.
    float sentinel = 5.0f;
    fft.forward (&sentinel, &sentinel, &sentinel);
    fft.inverse (&sentinel, &sentinel, &sentinel);
    EXPECT_EQ (sentinel, 5.0f);

    for (int n : { 16384, 1024, 4096, 0, 1024 })
    {
        fft.setSize (n);
        EXPECT_EQ (fft.getNumBins(), n > 0 ? n / 2 + 1 : 0);
        if (n == 0)
            continue;

        // A unit impulse has a flat unit spectrum at every size.
        std::vector<float> x ((size_t) n), re ((size_t) n / 2 + 1), im ((size_t) n / 2 + 1);
        x[0] = 1.0f;
        fft.forward (x.data(), re.data(), im.data());
        EXPECT_FLOAT_EQ (re[(size_t) n / 2], 1.0f);
        EXPECT_FLOAT_EQ (re[1], 1.0f);
        EXPECT_FLOAT_EQ (im[1], 0.0f);
    }
}

// Plans are shared per size and made under one lock: instances built and run on several
// threads at once must all agree with one built alone.
TEST (FftImpl, InstancesOnSeveralThreadsAgree)
{
    constexpr int n = 4096;
    const auto x = noise (n, 11);
    std::vector<float> reRef ((size_t) n / 2 + 1), imRef ((size_t) n / 2 + 1);
    {
        cmn::FftImpl reference (n);
        reference.forward (x.data(), reRef.data(), imRef.data());
    }

    constexpr int numThreads = 4;
    std::vector<int> mismatches (numThreads, 0);
    std::vector<std::thread> threads;

    for (int i = 0; i < numThreads; ++i)
        threads.emplace_back ([&, i]
        {
            for (int round = 0; round < 20; ++round)
            {
                cmn::FftImpl fft (round % 2 == 0 ? n : 1024 * (1 + i));
                fft.setSize (n);
                std::vector<float> re ((size_t) n / 2 + 1), im ((size_t) n / 2 + 1);
                fft.forward (x.data(), re.data(), im.data());
                if (re != reRef || im != imRef)
                    ++mismatches[(size_t) i];
            }
        });

    for (auto& t : threads)
        t.join();

    for (int i = 0; i < numThreads; ++i)
        EXPECT_EQ (mismatches[(size_t) i], 0) << "thread " << i;
}
} // namespace
