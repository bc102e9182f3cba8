// CPU cost of the tone and pan stage per channel-second of 48 kHz audio, in 512-sample blocks.
// Every iteration runs one second of every channel through the stage.
//
// Arguments: controls (0 = neutral, every band amount 0; 1 = every band bent, the dearest case),
// channels (1 or 2), arithmetic (0 = fast series, the stage's default; 1 = the C library's sines,
// for comparison), kernel set (0 = the fastest this processor runs; 1, 2, 3 = the first, second,
// third of tonekernels::available(), slowest first; a set the processor lacks is skipped).
//
// Counters: "x_realtime" is channel-seconds processed per second of CPU; "cpu_per_ch_s" is its
// inverse, the CPU time for one channel-second.
#include "engine/ToneStage.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double toneRate = 48000.0;
constexpr int toneSecond = 48000;
constexpr int toneBlock = 512;

std::vector<float> toneTestSignal (double phase)
{
    std::vector<float> x (toneSecond);
    for (int i = 0; i < toneSecond; ++i)
    {
        double v = 0.0;
        for (int h = 1; h <= 6; ++h)
            v += 0.3 / h * std::sin (juce::MathConstants<double>::twoPi * 196.0 * h * i / toneRate + phase);
        x[(size_t) i] = (float) v;
    }
    return x;
}

void BM_ToneStage (benchmark::State& state)
{
    const bool bent = state.range (0) != 0;
    const auto numChannels = (size_t) state.range (1);
    const auto arithmetic = state.range (2) != 0 ? vqs::ToneStage::Arithmetic::exact : vqs::ToneStage::Arithmetic::fast;

    const vqs::tonekernels::KernelSet* kernels = nullptr;
    if (const auto index = state.range (3); index > 0)
    {
        const auto* const* sets = vqs::tonekernels::available();
        int count = 0;
        while (sets[count] != nullptr)
            ++count;
        if (index > count)
        {
            state.SkipWithError ("kernel set not available on this processor");
            return;
        }
        kernels = sets[index - 1];
        state.SetLabel (kernels->name);
    }

    vqs::ToneStage stage (toneRate, 1, arithmetic, kernels);
    if (bent)
    {
        stage.treble = 0.8f;
        stage.mid = 0.3f;
        stage.bass = 0.9f;
        stage.pan = 0.6f;
    }

    const std::vector<float> inputs[] = { toneTestSignal (0.0), toneTestSignal (1.0) };
    std::vector<float> left (toneBlock), right (toneBlock);
    float* channels[] = { left.data(), right.data() };

    for (auto _ : state)
    {
        for (int start = 0; start < toneSecond; start += toneBlock)
        {
            const auto n = (size_t) std::min (toneBlock, toneSecond - start);
            std::copy_n (inputs[0].begin() + start, n, left.begin());
            std::copy_n (inputs[1].begin() + start, n, right.begin());
            juce::dsp::AudioBlock<float> block (channels, numChannels, n);
            stage.process (block);
        }
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }

    using benchmark::Counter;
    state.counters["x_realtime"] = Counter ((double) numChannels, Counter::kIsIterationInvariantRate);
    state.counters["cpu_per_ch_s"] = Counter ((double) numChannels, Counter::kIsIterationInvariantRate | Counter::kInvert);
}
} // namespace

BENCHMARK (BM_ToneStage)
    ->ArgNames ({ "bent", "channels", "exact", "set" })
    ->Args ({ 0, 2, 0, 0 })
    ->Args ({ 1, 2, 0, 0 })
    ->Args ({ 0, 1, 0, 0 })
    ->Args ({ 0, 2, 1, 0 })
    ->Args ({ 1, 2, 1, 0 })
    ->ArgsProduct ({ { 0, 1 }, { 1, 2 }, { 0 }, { 1, 2, 3 } })
    ->Unit (benchmark::kMillisecond);
