// The whole built plug-in as a host sees it: the VST 3 bundle and the VST 2.4 library loaded
// through JUCE's hosting, stereo at 48 kHz, blocks of 32, 64, 512 and 2048 samples, once at full
// speed and once with every block delivered at its real-time moment (so the plug-in's own
// threads go to sleep between blocks, as they do in a host). Rubber Band's real-time pitch
// shifter (its faster engine, stereo, same block size) runs in the same process as the reference.
//
// What the plug-in costs: the CPU time of every thread it started, and of the host's calling
// thread. At full speed the calling thread counts whole (the host's side only copies the input
// into place); at real-time pace it also sleeps until each block is due, which costs more than
// the plug-in at small blocks, so there it counts only inside processBlock (its own clock, read
// around each call, the reading's own cost measured and taken off). The host's other threads
// (JUCE's hosting runs a timer for VST 3 parameters) are left out.
//
// Counters, per row:
//   cpu_per_ch_s  that CPU time for one channel-second of audio
//   x_realtime    channel-seconds per second of that CPU (its inverse)
//   x_rubberband  how many times less CPU than Rubber Band needs for the same audio
//   audio_pct, pool_pct, analyser_pct, other_pct
//                 its shares: the calling (audio) thread (inside processBlock), the render pool's
//                 workers, the analyser threads, and the rest (the plug-in wrapper's message
//                 thread, timer threads)
//
// Options before Google Benchmark's own: --vst3=PATH and --vst2=PATH load other builds of the
// plug-ins (for comparing with an earlier version); --seconds=N sets the audio per repetition at
// full speed (default 10; real-time pace uses a fifth of it, at least 2).
//
// To compare with builds older than the hidden-visibility build of the plug-ins, measure one
// format per process (--benchmark_filter=RubberBand\|Vst3, then the same with Vst2): those
// binaries export JUCE's symbols, and a process that has loaded both has crashed on the second.
#include "../AudioThreadPriority.h"
#include "../RealTimePace.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <benchmark/benchmark.h>
#include <rubberband/RubberBandStretcher.h>

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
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

/** CPU seconds of the calling thread. */
double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1.0e-9 * (double) ts.tv_nsec;
}

/** What one reading of the thread's clock adds to an interval it ends: the median of many
    back-to-back readings. */
double threadClockReadingCost()
{
    std::vector<double> costs (2001);
    for (auto& cost : costs)
    {
        const auto start = threadCpuSeconds();
        cost = threadCpuSeconds() - start;
    }
    std::nth_element (costs.begin(), costs.begin() + 1000, costs.end());
    return costs[1000];
}

/** The process's threads, by their ids. */
std::set<juce::String> threadIds()
{
    std::set<juce::String> ids;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        ids.insert (task.getFileName());
    return ids;
}

/** CPU seconds of the threads the plug-in started (every thread not in hostThreads), summed by
    what they are: the analysers (named "Oscilloscope"), the render pool's workers (the real-time
    ones: their name is too long for the system to keep) and the rest (the wrapper's message
    thread, its timer thread). */
struct ThreadTimes
{
    double pool = 0.0, analyser = 0.0, other = 0.0;

    static ThreadTimes now (const std::set<juce::String>& hostThreads)
    {
        ThreadTimes t;
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        {
            if (hostThreads.count (task.getFileName()) != 0)
                continue;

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

            if (name == "Oscilloscope")
                t.analyser += seconds;
            else if (policy == SCHED_FIFO || policy == SCHED_RR)
                t.pool += seconds;
            else
                t.other += seconds;
        }
        return t;
    }

    double total() const noexcept { return pool + analyser + other; }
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

        quillet::bench::sleepUntilSampleIsDue (start, firstSample, rate);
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

    // Everything running now is the host's (its timer thread included, started in main()).
    const auto hostThreads = threadIds();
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

        const auto readingCost = threadClockReadingCost();
        Pacer pacer (realTimePace);
        const auto threadsBefore = ThreadTimes::now (hostThreads);
        const auto callerBefore = threadCpuSeconds();
        long long processed = 0, blocks = 0;
        double inside = 0.0;

        for (auto _ : state)
        {
            for (int b = 0; b < blocksPerSecond * secondsPerIteration; ++b)
            {
                pacer.waitForBlock (sample);
                signal.fill (buffer);
                if (realTimePace)
                {
                    const auto start = threadCpuSeconds();
                    p.processBlock (buffer, midi);
                    inside += threadCpuSeconds() - start;
                }
                else
                {
                    p.processBlock (buffer, midi);
                }
                sample += blockSize;
                processed += blockSize;
                ++blocks;
            }
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        const auto caller = threadCpuSeconds() - callerBefore;
        const auto channelSeconds = (double) processed / rate * numChannels;
        const auto audio = realTimePace ? juce::jmax (0.0, inside - (double) blocks * readingCost) : caller;
        const auto threadsAfter = ThreadTimes::now (hostThreads);
        const auto cpu = audio + threadsAfter.total() - threadsBefore.total();
        const auto perChannelSecond = cpu / channelSeconds;

        state.counters["cpu_per_ch_s"] = perChannelSecond;
        state.counters["x_realtime"] = 1.0 / perChannelSecond;
        state.counters["x_rubberband"] = reference / perChannelSecond;
        state.counters["audio_pct"] = 100.0 * audio / cpu;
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

    // The host's own timer thread, which JUCE's VST 3 hosting keeps busy, is started before any
    // plug-in so that it counts as the host's.
    struct Idle : juce::Timer { void timerCallback() override {} } idle;
    idle.startTimer (1000);
    idle.stopTimer();
    registerBenchmarks();

    int restCount = (int) rest.size();
    benchmark::Initialize (&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
