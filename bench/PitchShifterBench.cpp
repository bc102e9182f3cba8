// CPU cost of the pitch shifter per channel-second of 48 kHz audio, beside Rubber Band's real-time
// pitch shifter as the reference. Every iteration shifts one second of every channel up a fourth.
//
// Counters: "x_realtime" is channel-seconds shifted per second of CPU (per channel, one core);
// "cpu_per_ch_s" is its inverse, the CPU time for one channel-second. The multi-channel cases
// measure the CPU of the whole process, so the pool's workers count too; their "Time" column is
// the wall-clock time the calling (audio) thread spent.
#include "AudioThreadPriority.h"
#include "engine/PitchShifter.h"

#include <benchmark/benchmark.h>
#include <rubberband/RubberBandStretcher.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int secondLength = 48000;
const double ratio = std::pow (2.0, 5.0 / 12.0);

/** One second of a few harmonic tones with a little noise: a steady, music-like load. */
std::vector<float> testSignal (unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> noise (-0.02f, 0.02f);
    std::vector<float> x (secondLength);

    for (int i = 0; i < secondLength; ++i)
    {
        double v = 0.0;
        for (int h = 1; h <= 6; ++h)
            v += 0.3 / h * std::sin (juce::MathConstants<double>::twoPi * 196.0 * h * i / rate);
        x[(size_t) i] = (float) v + noise (rng);
    }

    return x;
}

using quillet::bench::ScopedAudioThreadPriority;

void addCounters (benchmark::State& state, int numChannels)
{
    using benchmark::Counter;
    state.counters["x_realtime"] = Counter (numChannels, Counter::kIsIterationInvariantRate);
    state.counters["cpu_per_ch_s"] = Counter (numChannels, Counter::kIsIterationInvariantRate | Counter::kInvert);
}

//==============================================================================
void BM_PitchShifterMono (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    const auto input = testSignal (1);
    std::vector<float> output (secondLength);

    vqs::PitchShifterMono shifter (rate, blockSize);
    shifter.pitchRatio = (float) ratio;

    for (auto _ : state)
    {
        for (int start = 0; start < secondLength; start += blockSize)
            shifter.process (std::min (blockSize, secondLength - start), input.data() + start, output.data() + start);

        benchmark::DoNotOptimize (output.data());
    }

    addCounters (state, 1);
}

/** The whole shifter (mixer included) at mix 100; range (1) 1 = channels on the render pool,
    0 = inline; range (2) the channel count. Besides the CPU of every thread ("cpu_per_ch_s") it
    reports the calling thread's wall-clock time per channel-second ("wall_per_ch_s"): what a
    host's deadline sees. The pool pays where it saves more of the latter than it adds of the
    former; the BM_PitchShifter rows show the crossover that RenderPoolUse::whereItPays follows. */
void BM_PitchShifter (benchmark::State& state)
{
    using PoolUse = vqs::PitchShifter::RenderPoolUse;
    const auto blockSize = (int) state.range (0);
    const bool usePool = state.range (1) != 0;
    const auto numChannels = (int) state.range (2);

    std::vector<std::vector<float>> inputs;
    for (int ch = 0; ch < numChannels; ++ch)
        inputs.push_back (testSignal ((unsigned) ch + 1));

    vqs::PitchShifter shifter (numChannels, rate, blockSize, usePool ? PoolUse::always : PoolUse::never);
    shifter.setPitchRatio ((float) ratio);
    shifter.setMixPercent (100.0f);

    juce::AudioBuffer<float> block (numChannels, blockSize);
    const ScopedAudioThreadPriority audioPriority;
    double wallSeconds = 0.0;

    for (auto _ : state)
    {
        for (int start = 0; start < secondLength; start += blockSize)
        {
            const auto n = std::min (blockSize, secondLength - start);
            block.setSize (numChannels, n, false, false, true);
            for (int ch = 0; ch < numChannels; ++ch)
                block.copyFrom (ch, 0, inputs[(size_t) ch].data() + start, n);

            const auto before = std::chrono::steady_clock::now();
            shifter.process (block);
            wallSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - before).count();
        }

        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    state.SetLabel ((juce::String (numChannels) + " channels, " + (usePool ? "render pool" : "inline")
                     + (audioPriority.isRaised() ? ", real-time caller" : ", ordinary caller")).toStdString());
    addCounters (state, numChannels);
    state.counters["wall_per_ch_s"] = wallSeconds / ((double) state.iterations() * numChannels);
}

/** Rubber Band's real-time mode, mono; range (1) picks the engine: 0 = faster (R2), 1 = finer (R3). */
void BM_RubberBandRealtime (benchmark::State& state)
{
    using RubberBand::RubberBandStretcher;

    const auto blockSize = (int) state.range (0);
    const bool finer = state.range (1) != 0;
    const auto input = testSignal (1);
    std::vector<float> output ((size_t) blockSize * 4);

    RubberBandStretcher stretcher ((size_t) rate, 1,
                                   RubberBandStretcher::OptionProcessRealTime
                                       | (finer ? RubberBandStretcher::OptionEngineFiner : RubberBandStretcher::OptionEngineFaster));
    stretcher.setPitchScale (ratio);
    stretcher.setMaxProcessSize ((size_t) blockSize);

    for (auto _ : state)
    {
        for (int start = 0; start < secondLength; start += blockSize)
        {
            const float* in = input.data() + start;
            float* out = output.data();
            stretcher.process (&in, (size_t) std::min (blockSize, secondLength - start), false);

            for (auto available = stretcher.available(); available > 0; available = stretcher.available())
                stretcher.retrieve (&out, std::min ((size_t) available, output.size()));
        }

        benchmark::DoNotOptimize (output.data());
    }

    state.SetLabel (finer ? "R3 finer engine" : "R2 faster engine");
    addCounters (state, 1);
}
} // namespace

BENCHMARK (BM_PitchShifterMono)->Arg (64)->Arg (512)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PitchShifter)
    ->ArgsProduct ({ { 32, 64, 512, 1024, 2048, 4096 }, { 0, 1 }, { 2, 3, 4, 8, 16 } })
    ->MeasureProcessCPUTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RubberBandRealtime)->Args ({ 64, 0 })->Args ({ 512, 0 })->Args ({ 512, 1 })->Unit (benchmark::kMillisecond);
