// What a block costs when the caches are cold, as they are when a host's audio thread has slept
// between blocks, beside what it costs back to back. The product processor (stereo, 48 kHz, the
// plug-in benchmark's settings) and three references that do next to nothing with memory run under
// the same conditions:
//
//   warm     blocks back to back
//   syscall  one cheap system call between blocks (on this kind of virtual machine every kernel
//            entry costs a microsecond or more and leaves the TLB empty)
//   evictL2  a 4 MB buffer walked between blocks: the core's own caches (L1, L2) have lost the
//            block's code and data, the shared L3 may keep them
//   evictAll a 64 MB buffer walked between blocks: every cache level has lost them (fewer
//            blocks, the walk is slow)
//   paced    each block at its real-time moment (clock_nanosleep), as a host delivers them
//   pacedSpin  paced, with 100 us of scalar arithmetic on the audio thread before the block (a
//            core that has idled is busy again when the block starts)
//   pacedTwin  paced, with a second processor of the same kind run on the block first (the code
//            and the shared tables are warm, this processor's own state is not)
//   nap      a 1 ms sleep between blocks, whatever the block's length
//
// References: "copy" is a processBlock that only copies its input into a block of its own and
// back; "spin" runs fixed chains of scalar multiply-adds on registers only, and "vectorSpin" the
// same with 256-bit fused multiply-adds (the vector units the processor's kernels use), each
// about as long as the processor's own block. Whatever they lose between warm and paced is the
// machine's, not the plug-in's.
//
// Only the blocks are timed (the monotonic clock, read around each block; the walk and the
// sleeps are not). Counters: us_per_block (mean) and us_median, cpu_per_ch_s (mean time per
// channel-second of audio) and x_realtime.
#include "AudioThreadPriority.h"
#include "BenchSettings.h"
#include "RealTimePace.h"

#include <benchmark/benchmark.h>

#include <immintrin.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int numChannels = 2;

enum Condition { warm, syscallBetween, evictL2, evictAll, paced, pacedSpin, pacedTwin, nap };

double monotonicSeconds() noexcept
{
    timespec ts {};
    clock_gettime (CLOCK_MONOTONIC, &ts);
    return (double) ts.tv_sec + 1.0e-9 * (double) ts.tv_nsec;
}

/** Walks the first `bytes` of a large buffer, one write per cache line. */
void evictCaches (size_t bytes)
{
    static std::vector<char> junk (64 << 20, 1);
    for (size_t i = 0; i < bytes; i += 64)
        junk[i] = (char) (junk[i] + 1);
    benchmark::DoNotOptimize (junk.data());
}

/** Busy for `seconds` of the monotonic clock. */
void spinFor (double seconds)
{
    const auto end = monotonicSeconds() + seconds;
    while (monotonicSeconds() < end) {}
}

/** Runs one second of audio per iteration under a condition and reports the blocks' own times. */
void runBlocks (benchmark::State& state, const std::function<void (juce::AudioBuffer<float>&)>& process,
                const std::function<void (juce::AudioBuffer<float>&)>& twin = {})
{
    const auto blockSize = (int) state.range (0);
    const auto condition = (Condition) state.range (1);
    const auto blocksPerSecond = (int) (rate / blockSize);
    const auto blocksPerIteration = condition == evictAll ? std::min (blocksPerSecond, 64) : blocksPerSecond;

    juce::AudioBuffer<float> buffer (numChannels, blockSize), twinBuffer (numChannels, blockSize);
    long long sample = 0;
    for (int b = 0; b < blocksPerSecond; ++b, sample += blockSize)
    {
        quillet::bench::fillBenchSignal (buffer, sample, rate);
        process (buffer);
    }

    const quillet::bench::ScopedAudioThreadPriority priority;
    std::vector<double> times;
    times.reserve ((size_t) blocksPerIteration * (size_t) state.max_iterations);

    timespec start {};
    clock_gettime (CLOCK_MONOTONIC, &start);
    long long pacedSample = 0;

    for (auto _ : state)
    {
        double iterationTime = 0.0;
        for (int b = 0; b < blocksPerIteration; ++b, sample += blockSize, pacedSample += blockSize)
        {
            quillet::bench::fillBenchSignal (buffer, sample, rate);

            if (condition == syscallBetween)
            {
                syscall (SYS_getppid);
            }
            else if (condition == evictL2 || condition == evictAll)
            {
                evictCaches (condition == evictL2 ? (4u << 20) : (64u << 20));
            }
            else if (condition == nap)
            {
                const timespec pause { 0, 1000000 };
                clock_nanosleep (CLOCK_MONOTONIC, 0, &pause, nullptr);
            }
            else if (condition >= paced)
            {
                quillet::bench::sleepUntilSampleIsDue (start, pacedSample, rate);
                if (condition == pacedSpin)
                    spinFor (100.0e-6);
                if (condition == pacedTwin && twin)
                {
                    twinBuffer.makeCopyOf (buffer, true);
                    twin (twinBuffer);
                }
            }

            const auto before = monotonicSeconds();
            process (buffer);
            const auto took = monotonicSeconds() - before;
            times.push_back (took);
            iterationTime += took;
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        state.SetIterationTime (iterationTime);
    }

    const auto total = std::accumulate (times.begin(), times.end(), 0.0);
    const auto mean = total / (double) times.size();
    std::nth_element (times.begin(), times.begin() + (long) times.size() / 2, times.end());
    const auto channelSeconds = (double) times.size() * blockSize * numChannels / rate;

    static const char* names[] = { "warm", "syscall", "evictL2", "evictAll", "paced", "pacedSpin", "pacedTwin", "nap" };
    state.counters["us_per_block"] = 1.0e6 * mean;
    state.counters["us_median"] = 1.0e6 * times[times.size() / 2];
    state.counters["cpu_per_ch_s"] = total / channelSeconds;
    state.counters["x_realtime"] = channelSeconds / total;
    state.SetLabel (names[condition]);
}

void prepareProcessor (QuillProcessor& processor, int blockSize)
{
    quillet::bench::applyBenchSettings (processor);
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
}

void BM_QuillProcessor (benchmark::State& state)
{
    QuillProcessor processor, twin;
    prepareProcessor (processor, (int) state.range (0));
    prepareProcessor (twin, (int) state.range (0));

    juce::MidiBuffer midi;
    runBlocks (state, [&] (juce::AudioBuffer<float>& buffer) { processor.processBlock (buffer, midi); },
               [&] (juce::AudioBuffer<float>& buffer) { twin.processBlock (buffer, midi); });
    processor.releaseResources();
    twin.releaseResources();
}

void BM_CopyReference (benchmark::State& state)
{
    juce::AudioBuffer<float> own (numChannels, (int) state.range (0));
    runBlocks (state, [&] (juce::AudioBuffer<float>& buffer)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            own.copyFrom (ch, 0, buffer, ch, 0, buffer.getNumSamples());
            buffer.copyFrom (ch, 0, own, ch, 0, buffer.getNumSamples());
        }
    });
}

/** Steps of each reference's chains per sample of the block: about the processor's own time. */
constexpr int spinStepsPerSample = 50;

void BM_SpinReference (benchmark::State& state)
{
    // Four independent chains of scalar multiply-adds.
    runBlocks (state, [] (juce::AudioBuffer<float>& buffer)
    {
        const auto steps = spinStepsPerSample * buffer.getNumSamples();
        double a = buffer.getSample (0, 0), b = a + 1.0, c = a + 2.0, d = a + 3.0;
        for (int i = 0; i < steps; ++i)
        {
            a = a * 0.999999 + 1.0e-7;
            b = b * 0.999999 + 1.0e-7;
            c = c * 0.999999 + 1.0e-7;
            d = d * 0.999999 + 1.0e-7;
        }
        buffer.setSample (0, 0, (float) (a + b + c + d) * 1.0e-9f + buffer.getSample (0, 0));
    });
}

/** Four independent chains of 256-bit fused multiply-adds, on registers only. */
__attribute__ ((target ("avx2,fma"))) float vectorSpin (float seed, int steps) noexcept
{
    const auto scale = _mm256_set1_ps (0.999999f), step = _mm256_set1_ps (1.0e-7f);
    auto a = _mm256_set1_ps (seed), b = _mm256_add_ps (a, step), c = _mm256_add_ps (b, step), d = _mm256_add_ps (c, step);
    for (int i = 0; i < steps; ++i)
    {
        a = _mm256_fmadd_ps (a, scale, step);
        b = _mm256_fmadd_ps (b, scale, step);
        c = _mm256_fmadd_ps (c, scale, step);
        d = _mm256_fmadd_ps (d, scale, step);
    }
    const auto sum = _mm256_add_ps (_mm256_add_ps (a, b), _mm256_add_ps (c, d));
    return _mm256_cvtss_f32 (sum);
}

void BM_VectorSpinReference (benchmark::State& state)
{
    if (! __builtin_cpu_supports ("avx2") || ! __builtin_cpu_supports ("fma"))
    {
        state.SkipWithError ("no AVX2 and FMA on this processor");
        return;
    }

    runBlocks (state, [] (juce::AudioBuffer<float>& buffer)
    {
        const auto sum = vectorSpin (buffer.getSample (0, 0), spinStepsPerSample * buffer.getNumSamples());
        buffer.setSample (0, 0, sum * 1.0e-9f + buffer.getSample (0, 0));
    });
}

void addRows (benchmark::internal::Benchmark* b)
{
    for (const int condition : { warm, syscallBetween, evictL2, evictAll, paced, pacedSpin, pacedTwin, nap })
        for (const int blockSize : { 32, 64, 512, 2048 })
            b->Args ({ blockSize, condition });
    b->Iterations (3)->UseManualTime()->Unit (benchmark::kMillisecond);
}
} // namespace

BENCHMARK (BM_QuillProcessor)->Apply (addRows);
BENCHMARK (BM_CopyReference)->Apply (addRows);
BENCHMARK (BM_SpinReference)->Apply (addRows);
BENCHMARK (BM_VectorSpinReference)->Apply (addRows);
