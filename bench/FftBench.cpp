// Real FFT round trip (forward + inverse) at the pitch shifter's and the analysers' sizes: our
// FFTW back end through cmn::FftImpl against JUCE's own juce::dsp::FFT (its radix-2 fallback
// here). BM_FftCompare runs both inside one benchmark and reports juce_over_fftw, the ratio of
// their times.
#include "engine/FftImpl.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <chrono>
#include <vector>

namespace
{
std::vector<float> noise (int n)
{
    juce::Random random (42);
    std::vector<float> x ((size_t) n);
    for (auto& v : x)
        v = random.nextFloat() * 2.0f - 1.0f;
    return x;
}

struct FftwRoundTrip
{
    explicit FftwRoundTrip (int n)
        : fft (n), input (noise (n)), re ((size_t) n / 2 + 1), im ((size_t) n / 2 + 1), output ((size_t) n) {}

    void run() noexcept
    {
        fft.forward (input.data(), re.data(), im.data());
        fft.inverse (re.data(), im.data(), output.data());
        benchmark::DoNotOptimize (output.data());
    }

    cmn::FftImpl fft;
    std::vector<float> input, re, im, output;
};

struct JuceRoundTrip
{
    explicit JuceRoundTrip (int n)
        : fft (juce::roundToInt (std::log2 (n))), input (noise (n)), work ((size_t) n * 2) {}

    void run() noexcept
    {
        std::copy (input.begin(), input.end(), work.begin());
        fft.performRealOnlyForwardTransform (work.data(), true);
        fft.performRealOnlyInverseTransform (work.data());
        benchmark::DoNotOptimize (work.data());
    }

    juce::dsp::FFT fft;
    std::vector<float> input, work;
};

template <typename RoundTrip>
void BM_FftRoundTrip (benchmark::State& state)
{
    RoundTrip roundTrip ((int) state.range (0));
    for (auto _ : state)
        roundTrip.run();
    state.SetItemsProcessed (state.iterations());
}

/** Both implementations in alternation, so the ratio comes from one run on one machine state. */
void BM_FftCompare (benchmark::State& state)
{
    const int n = (int) state.range (0);
    FftwRoundTrip fftw (n);
    JuceRoundTrip juceFft (n);
    const int repeats = juce::jmax (1, 65536 / n);

    using Clock = std::chrono::steady_clock;
    Clock::duration fftwTime {}, juceTime {};
    long count = 0;

    for (auto _ : state)
    {
        auto t0 = Clock::now();
        for (int i = 0; i < repeats; ++i)
            fftw.run();
        auto t1 = Clock::now();
        for (int i = 0; i < repeats; ++i)
            juceFft.run();
        auto t2 = Clock::now();

        fftwTime += t1 - t0;
        juceTime += t2 - t1;
        count += repeats;
    }

    const auto ns = [count] (Clock::duration d)
    {
        return (double) std::chrono::duration_cast<std::chrono::nanoseconds> (d).count() / (double) juce::jmax (1L, count);
    };

    state.counters["fftw_ns"] = ns (fftwTime);
    state.counters["juce_ns"] = ns (juceTime);
    state.counters["juce_over_fftw"] = ns (fftwTime) > 0.0 ? ns (juceTime) / ns (fftwTime) : 0.0;
}
} // namespace

BENCHMARK_TEMPLATE (BM_FftRoundTrip, FftwRoundTrip)->Arg (1024)->Arg (4096)->Arg (16384);
BENCHMARK_TEMPLATE (BM_FftRoundTrip, JuceRoundTrip)->Arg (1024)->Arg (4096)->Arg (16384);
BENCHMARK (BM_FftCompare)->Arg (1024)->Arg (4096)->Arg (16384);
