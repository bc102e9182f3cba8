// The whole product processor, stereo at 48 kHz: input gain, pitch shift on the render pool, tone
// and pan, mix, output gain, meters and analysers. Reported as CPU time per channel-second, beside
// the shifter's and the tone stage's own figures.
#include "BenchSettings.h"

#include <benchmark/benchmark.h>
#include <cmath>

namespace
{
void BM_QuillProcessorStereo (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    const int blockSize = (int) state.range (0);

    QuillProcessor processor;
    quillet::bench::applyBenchSettings (processor);
    processor.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    double phase = 0.0;
    auto fill = [&] {
        for (int i = 0; i < blockSize; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 440.0 / rate)
        {
            const float s = 0.4f * (float) std::sin (phase) + 0.1f * (float) std::sin (3.1 * phase);
            buffer.setSample (0, i, s);
            buffer.setSample (1, i, -s);
        }
    };

    for (int i = 0; i < 50; ++i) { fill(); processor.processBlock (buffer, midi); }

    for (auto _ : state)
    {
        fill();
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    // Time spent per second of audio per channel (wall time: the pool's workers share the work).
    const double channelSeconds = double (state.iterations()) * blockSize * 2 / rate;
    state.counters["s_per_channel_second"] = benchmark::Counter (
        channelSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed (state.iterations() * blockSize * 2);
    processor.releaseResources();
}
} // namespace

BENCHMARK (BM_QuillProcessorStereo)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond)->UseRealTime();
