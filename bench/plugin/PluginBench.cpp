// The whole built plug-in as a host sees it: the VST 3 bundle and the VST 2.4 library loaded
// through JUCE's hosting, stereo at 48 kHz, blocks of 32, 64, 512 and 2048 samples, once at full
// speed and once with every block delivered at its real-time moment (so the plug-in's own
// threads go to sleep between blocks, as they do in a host). Rubber Band's real-time pitch
// shifter (its faster engine, stereo, same block size) runs in the same process as the reference.
//
// Counters, per row:
//   cpu_per_ch_s  CPU time of every thread of the process for one channel-second of audio, less
//                 what the same host loop costs without the plug-in (filling the buffers and, at
//                 real-time pace, sleeping until each block is due: the "HostLoop" rows)
//   x_realtime    channel-seconds per second of that CPU (its inverse)
//   x_rubberband  how many times less CPU than Rubber Band needs for the same audio
//   in_block_per_ch_s
//                 the calling thread's time inside processBlock (wall clock) per channel-second
//   audio_pct, pool_pct, analyser_pct, other_pct
//                 the shares of that CPU spent on the calling (audio) thread (less the host
//                 loop), the render pool's workers, the analyser threads and the rest (the plug-in
//                 wrapper's message thread)
//
// Options before Google Benchmark's own: --vst3=PATH and --vst2=PATH load other builds of the
// plug-ins (for comparing with an earlier version); --seconds=N sets the audio per repetition at
// full speed (default 10; real-time pace uses a fifth of it, at least 2).
//
// Measure one format per process (--benchmark_filter=HostLoop\|RubberBand\|Vst3, then the same
// with Vst2): the two plug-in binaries export JUCE's symbols, so a process that has loaded both
// shares some of their JUCE state, which has crashed the second load.
#include "../AudioThreadPriority.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <benchmark/benchmark.h>
#include <rubberband/RubberBandStretcher.h>

#include <sys/syscall.h>
#include <unistd.h>
#include <sched.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int numChannels = 2;

juce::File vst3Bundle, vst2Library;
int fullSpeedSeconds = 10;

double processCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1.0e-9 * (double) ts.tv_nsec;
}

/** CPU seconds of the process's threads, summed by what they are: the calling (audio) thread,
    the analysers (named "Oscilloscope"), the render pool's workers (the other real-time threads:
    their name is too long for the system to keep) and everything else (the plug-in's message
    thread, timers). */
struct ThreadTimes
{
    double audio = 0.0, pool = 0.0, analyser = 0.0, other = 0.0;

    static ThreadTimes now()
    {
        ThreadTimes t;
        const auto self = juce::String ((int) syscall (SYS_gettid));

        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        {
            std::ifstream schedstat (task.getChildFile ("schedstat").getFullPathName().toStdString());
            double runNs = 0.0;
            if (! (schedstat >> runNs))
                continue;

            const auto seconds = runNs * 1.0e-9;
            const auto name = task.getChildFile ("comm").loadFileAsString().trim();
            // Field 41 of stat, the scheduling policy, counted from the state field after the name.
            const auto fields = juce::StringArray::fromTokens (task.getChildFile ("stat").loadFileAsString()
                                                                   .fromLastOccurrenceOf (")", false, false), true);
            const auto policy = fields.size() > 39 ? fields[39].getIntValue() : 0;

            if (task.getFileName() == self)
                t.audio += seconds;
            else if (name == "Oscilloscope")
                t.analyser += seconds;
            else if (policy == SCHED_FIFO || policy == SCHED_RR)
                t.pool += seconds;
            else
                t.other += seconds;
        }
        return t;
    }
};

using quillet::bench::ScopedAudioThreadPriority;

/** A steady, music-like stereo signal (a few harmonics and a little noise, different per side),
    computed once and copied out block by block, so that the host's side costs next to nothing. */
class TestSignal
{
public:
    TestSignal()
    {
        static const juce::AudioBuffer<float> second = []
        {
            juce::AudioBuffer<float> b (numChannels, (int) rate);
            juce::Random random (1);
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                double v = 0.0;
                for (int h = 1; h <= 6; ++h)
                    v += 0.3 / h * std::sin (juce::MathConstants<double>::twoPi * 196.0 * h * i / rate);
                const auto noise = 0.02f * (random.nextFloat() - 0.5f);
                b.setSample (0, i, (float) v + noise);
                b.setSample (1, i, (float) (-0.8 * v) + noise);
            }
            return b;
        }();
        source = &second;
    }

    void fill (juce::AudioBuffer<float>& buffer)
    {
        for (int done = 0; done < buffer.getNumSamples();)
        {
            const auto n = juce::jmin (buffer.getNumSamples() - done, source->getNumSamples() - position);
            for (int ch = 0; ch < numChannels; ++ch)
                buffer.copyFrom (ch, done, *source, ch, position, n);
            done += n;
            position = (position + n) % source->getNumSamples();
        }
    }

private:
    const juce::AudioBuffer<float>* source = nullptr;
    int position = 0;
};

/** Delivers blocks at the moments a 48 kHz stream would need them. */
class Pacer
{
public:
    explicit Pacer (bool realTime) : active (realTime) { clock_gettime (CLOCK_MONOTONIC, &start); }

    void waitForBlock (long long firstSample)
    {
        if (! active)
            return;

        const auto offsetNs = (long long) ((double) firstSample * 1.0e9 / rate);
        timespec due = start;
        due.tv_sec += (time_t) (offsetNs / 1000000000LL);
        due.tv_nsec += (long) (offsetNs % 1000000000LL);
        if (due.tv_nsec >= 1000000000L)
        {
            due.tv_nsec -= 1000000000L;
            ++due.tv_sec;
        }
        clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
    }

private:
    const bool active;
    timespec start {};
};

//==============================================================================
/** Rubber Band's real-time shifter, faster engine, stereo, up a fifth: CPU seconds per
    channel-second at this block size. Measured once per block size and kept. */
double rubberBandCpuPerChannelSecond (int blockSize)
{
    static std::map<int, double> measured;
    if (auto found = measured.find (blockSize); found != measured.end())
        return found->second;

    using RubberBand::RubberBandStretcher;
    RubberBandStretcher stretcher ((size_t) rate, numChannels,
                                   RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionEngineFaster);
    stretcher.setPitchScale (std::pow (2.0, 7.0 / 12.0));
    stretcher.setMaxProcessSize ((size_t) blockSize);

    juce::AudioBuffer<float> in (numChannels, blockSize), out (numChannels, blockSize * 4);
    TestSignal signal;
    const auto totalSamples = (long long) (rate * juce::jmax (2, fullSpeedSeconds / 2));

    auto run = [&] (long long samples)
    {
        for (long long done = 0; done < samples; done += blockSize)
        {
            signal.fill (in);
            stretcher.process (in.getArrayOfReadPointers(), (size_t) blockSize, false);
            for (auto available = stretcher.available(); available > 0; available = stretcher.available())
                stretcher.retrieve (out.getArrayOfWritePointers(), std::min ((size_t) available, (size_t) out.getNumSamples()));
        }
    };

    run ((long long) rate);
    const auto before = processCpuSeconds();
    run (totalSamples);
    const auto cpu = processCpuSeconds() - before;

    return measured[blockSize] = cpu / ((double) totalSamples / rate * numChannels);
}

void BM_RubberBand (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    double perChannelSecond = 0.0;
    for (auto _ : state)
        perChannelSecond = rubberBandCpuPerChannelSecond (blockSize);

    state.counters["cpu_per_ch_s"] = perChannelSecond;
    state.counters["x_realtime"] = 1.0 / perChannelSecond;
    state.SetLabel ("Rubber Band R2 (faster), real-time mode, stereo");
}

/** The host's side alone: buffers filled and, at real-time pace, blocks awaited, with nothing
    processed. CPU seconds per channel-second; measured once per block size and pace. */
double hostLoopCpuPerChannelSecond (int blockSize, bool realTimePace)
{
    static std::map<std::pair<int, bool>, double> measured;
    const auto key = std::make_pair (blockSize, realTimePace);
    if (auto found = measured.find (key); found != measured.end())
        return found->second;

    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    TestSignal signal;
    const auto seconds = realTimePace ? 2 : fullSpeedSeconds;
    const auto total = (long long) (rate * seconds);

    const ScopedAudioThreadPriority priority;
    Pacer pacer (realTimePace);
    const auto before = processCpuSeconds();
    for (long long sample = 0; sample < total; sample += blockSize)
    {
        pacer.waitForBlock (sample);
        signal.fill (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    const auto cpu = processCpuSeconds() - before;

    return measured[key] = cpu / ((double) total / rate * numChannels);
}

void BM_HostLoop (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    const bool realTimePace = state.range (1) != 0;
    double perChannelSecond = 0.0;
    for (auto _ : state)
        perChannelSecond = hostLoopCpuPerChannelSecond (blockSize, realTimePace);

    state.counters["cpu_per_ch_s"] = perChannelSecond;
    state.SetLabel (realTimePace ? "host loop alone, real-time pace" : "host loop alone, full speed");
}

//==============================================================================
struct LoadedPlugin
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;
};

juce::AudioPluginFormatManager& formats()
{
    static juce::AudioPluginFormatManager manager;
    if (manager.getNumFormats() == 0)
    {
        manager.addFormat (new juce::VST3PluginFormat());
        manager.addFormat (new juce::VSTPluginFormat());
    }
    return manager;
}

LoadedPlugin load (const juce::File& file, int blockSize)
{
    LoadedPlugin result;
    juce::OwnedArray<juce::PluginDescription> types;
    for (int i = 0; i < formats().getNumFormats() && types.isEmpty(); ++i)
        if (formats().getFormat (i)->fileMightContainThisPluginType (file.getFullPathName()))
            formats().getFormat (i)->findAllTypesForFile (types, file.getFullPathName());

    if (types.isEmpty())
    {
        result.error = "No plug-in in " + file.getFullPathName();
        return result;
    }

    result.instance = formats().createPluginInstance (*types.getFirst(), rate, blockSize, result.error);
    return result;
}

void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** range (0): 0 = VST 3, 1 = VST 2.4; range (1): block size; range (2): 1 = real-time pace. */
void BM_Plugin (benchmark::State& state)
{
    const bool vst3 = state.range (0) == 0;
    const auto blockSize = (int) state.range (1);
    const bool realTimePace = state.range (2) != 0;
    const auto& file = vst3 ? vst3Bundle : vst2Library;

    const auto reference = rubberBandCpuPerChannelSecond (blockSize);
    const auto hostLoop = hostLoopCpuPerChannelSecond (blockSize, realTimePace);

    auto plugin = load (file, blockSize);
    if (plugin.instance == nullptr)
    {
        state.SkipWithError (plugin.error.toRawUTF8());
        return;
    }

    auto& p = *plugin.instance;
    // The same settings as the processor benchmark: up a fifth and a bit, tone bent, panned, mixed.
    const float settings[][2] = { { 3, (7.0f + 12.0f) / 24.0f }, { 4, (13.0f + 100.0f) / 200.0f },
                                  { 5, 0.7f }, { 7, 0.4f }, { 8, 0.65f }, { 9, 0.7f } };
    for (const auto& s : settings)
        p.getParameters()[(int) s[0]]->setValue (s[1]);

    p.setRateAndBufferSizeDetails (rate, blockSize);
    p.prepareToPlay (rate, blockSize);
    pump (100);

    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;
    TestSignal signal;

    const auto secondsPerIteration = 1;
    const auto blocksPerSecond = (int) (rate / blockSize);
    long long sample = 0;

    {
        const ScopedAudioThreadPriority priority;

        // A second of audio first: the fade-in after prepare, the pool's and FFTW's first calls.
        for (int b = 0; b < blocksPerSecond; ++b)
        {
            signal.fill (buffer);
            p.processBlock (buffer, midi);
        }

        Pacer pacer (realTimePace);
        const auto threadsBefore = ThreadTimes::now();
        const auto cpuBefore = processCpuSeconds();
        long long processed = 0;

        double insideSeconds = 0.0;

        for (auto _ : state)
        {
            for (int b = 0; b < blocksPerSecond * secondsPerIteration; ++b)
            {
                pacer.waitForBlock (sample);
                signal.fill (buffer);
                const auto before = std::chrono::steady_clock::now();
                p.processBlock (buffer, midi);
                insideSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - before).count();
                sample += blockSize;
                processed += blockSize;
            }
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        const auto channelSeconds = (double) processed / rate * numChannels;
        const auto hostCpu = hostLoop * channelSeconds;
        const auto cpu = processCpuSeconds() - cpuBefore - hostCpu;
        const auto threadsAfter = ThreadTimes::now();
        const auto perChannelSecond = cpu / channelSeconds;

        state.counters["cpu_per_ch_s"] = perChannelSecond;
        state.counters["x_realtime"] = 1.0 / perChannelSecond;
        state.counters["x_rubberband"] = reference / perChannelSecond;
        state.counters["in_block_per_ch_s"] = insideSeconds / channelSeconds;
        state.counters["audio_pct"] = 100.0 * (threadsAfter.audio - threadsBefore.audio - hostCpu) / cpu;
        state.counters["pool_pct"] = 100.0 * (threadsAfter.pool - threadsBefore.pool) / cpu;
        state.counters["analyser_pct"] = 100.0 * (threadsAfter.analyser - threadsBefore.analyser) / cpu;
        state.counters["other_pct"] = 100.0 * (threadsAfter.other - threadsBefore.other) / cpu;
        state.SetLabel ((juce::String (vst3 ? "VST 3" : "VST 2.4") + (realTimePace ? ", real-time pace" : ", full speed")
                        + (priority.isRaised() ? "" : ", ordinary-priority caller")).toStdString());
    }

    p.releaseResources();
    plugin.instance.reset();
    pump (50);
}

void registerBenchmarks()
{
    const int blockSizes[] = { 32, 64, 512, 2048 };
    const auto realTimeSeconds = juce::jmax (2, fullSpeedSeconds / 5);

    for (const auto blockSize : blockSizes)
        benchmark::RegisterBenchmark ("RubberBand", BM_RubberBand)->Arg (blockSize)->Iterations (1)->Unit (benchmark::kMillisecond);

    // Before any plug-in is loaded, so that no thread of one is counted.
    for (const int pace : { 0, 1 })
        for (const auto blockSize : blockSizes)
            benchmark::RegisterBenchmark ("HostLoop", BM_HostLoop)->Args ({ blockSize, pace })->Iterations (1)->Unit (benchmark::kMillisecond);

    for (int format = 0; format < 2; ++format)
        for (const int pace : { 0, 1 })
            for (const auto blockSize : blockSizes)
                benchmark::RegisterBenchmark (format == 0 ? "Vst3" : "Vst2", BM_Plugin)
                    ->Args ({ format, blockSize, pace })
                    ->Iterations (pace != 0 ? realTimeSeconds : fullSpeedSeconds)
                    ->MeasureProcessCPUTime()
                    ->UseRealTime()
                    ->Unit (benchmark::kMillisecond);
}
} // namespace

int main (int argc, char** argv)
{
#ifdef QUILLET_VST3_BINARY
    for (auto f = juce::File (QUILLET_VST3_BINARY); f != f.getParentDirectory(); f = f.getParentDirectory())
        if (f.hasFileExtension (".vst3"))
            vst3Bundle = f;
#endif
#ifdef QUILLET_VST2_BINARY
    vst2Library = juce::File (QUILLET_VST2_BINARY);
#endif

    std::vector<char*> rest { argv[0] };
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg.startsWith ("--vst3="))
            vst3Bundle = juce::File (arg.fromFirstOccurrenceOf ("=", false, false));
        else if (arg.startsWith ("--vst2="))
            vst2Library = juce::File (arg.fromFirstOccurrenceOf ("=", false, false));
        else if (arg.startsWith ("--seconds="))
            fullSpeedSeconds = juce::jmax (1, arg.fromFirstOccurrenceOf ("=", false, false).getIntValue());
        else
            rest.push_back (argv[i]);
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    registerBenchmarks();

    int restCount = (int) rest.size();
    benchmark::Initialize (&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
