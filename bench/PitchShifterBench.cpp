// CPU cost of the pitch shifter per channel-second of 48 kHz audio, beside Rubber Band's real-time
// pitch shifter as the reference. Every iteration shifts one second of every channel up a fourth.
//
// Counters: "x_realtime" is channel-seconds shifted per second of CPU (per channel, one core);
// "cpu_per_ch_s" is its inverse, the CPU time for one channel-second. The stereo cases measure the
// CPU of the whole process, so the pool's workers count too.
#include "engine/PitchShifter.h"

#include <benchmark/benchmark.h>
#include <rubberband/RubberBandStretcher.h>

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

void BM_PitchShifterStereo (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    const bool usePool = state.range (1) != 0;
    const std::vector<float> inputs[] = { testSignal (1), testSignal (2) };

    vqs::PitchShifter shifter (2, rate, blockSize, usePool);
    shifter.setPitchRatio ((float) ratio);
    shifter.setMixPercent (100.0f);

    juce::AudioBuffer<float> block (2, blockSize);

    for (auto _ : state)
    {
        for (int start = 0; start < secondLength; start += blockSize)
        {
            const auto n = std::min (blockSize, secondLength - start);
            block.setSize (2, n, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, inputs[ch].data() + start, n);

            shifter.process (block);
        }

        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    state.SetLabel (usePool ? "render pool" : "inline");
    addCounters (state, 2);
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
BENCHMARK (BM_PitchShifterStereo)->Args ({ 64, 1 })->Args ({ 512, 1 })->Args ({ 64, 0 })->Args ({ 512, 0 })
    ->MeasureProcessCPUTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RubberBandRealtime)->Args ({ 64, 0 })->Args ({ 512, 0 })->Args ({ 512, 1 })->Unit (benchmark::kMillisecond);
