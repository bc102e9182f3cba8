// What a loaded but idle plug-in costs its host: each plug-in is loaded the way a host loads it
// (JUCE's VST 3 and VST 2.4 hosting), prepared at 48 kHz, and then left alone, with no audio and
// no editor, while the host's message thread waits for events as a host's would. It prints the
// whole process's CPU time over the window, the same host's with nothing loaded, and that of the
// threads the plug-in started (its idle cost; JUCE's VST 3 hosting runs a timer of its own on the
// host's threads), then every thread that woke up with its wake-ups and CPU time.
//
//   quillet_idle_cost [--seconds N] [plug-in ...]
//
// Without plug-ins it measures the built VST 3 bundle and VST 2.4 library of this build.

#include "tools/HostedPlugin.h"
#include "tools/ProcessTimes.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace
{
using quillet::tools::builtPlugin;
using quillet::tools::processCpuSeconds;
using quillet::tools::threadTimes;
using quillet::tools::ThreadTimes;

/** The threads of the host itself: those alive before any plug-in is loaded, and the clocks below. */
juce::StringArray hostThreads;

/** Runs the message loop as a host's idle message thread does, for the given time. */
void runMessageLoopFor (double seconds)
{
    std::atomic<bool> done { false };
    juce::String clockThread;
    std::thread clock ([&]
    {
        clockThread = juce::String ((long) ::syscall (SYS_gettid));
        std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
        juce::MessageManager::callAsync ([&] { done = true; });
    });

    while (! done)
        juce::dispatchNextMessageOnSystemQueue (false);

    clock.join();
    hostThreads.add (clockThread);
}

struct Window
{
    double seconds = 0.0, cpuSeconds = 0.0;
    std::vector<std::pair<juce::String, ThreadTimes>> threads; // per thread: the change over the window

    double percentOfCore() const { return 100.0 * cpuSeconds / seconds; }

    /** The share of the threads the plug-in started (those not alive before it was loaded). */
    double pluginThreadsPercentOfCore() const
    {
        double cpu = 0.0;
        for (const auto& [tid, t] : threads)
            if (! t.host)
                cpu += t.cpuSeconds;
        return 100.0 * cpu / seconds;
    }
};

Window measure (double seconds)
{
    const auto before = threadTimes();
    const auto cpuBefore = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();

    runMessageLoopFor (seconds);

    Window w;
    w.cpuSeconds = processCpuSeconds() - cpuBefore;
    w.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

    for (const auto& [tid, after] : threadTimes())
    {
        ThreadTimes delta = after;
        delta.host = hostThreads.contains (tid);
        if (auto b = before.find (tid); b != before.end())
        {
            delta.cpuSeconds -= b->second.cpuSeconds;
            delta.timesScheduled -= b->second.timesScheduled;
        }
        w.threads.emplace_back (tid, delta);
    }
    return w;
}

void print (const char* what, const Window& w, const Window* host)
{
    std::printf ("%s: the whole process %.4f %% of one core", what, w.percentOfCore());
    if (host != nullptr)
        std::printf (" (host alone %.4f %%); the plug-in's own threads %.4f %%", host->percentOfCore(),
                     w.pluginThreadsPercentOfCore());
    std::printf (", over %.1f s\n", w.seconds);

    // Threads that JUCE could not name (names are cut at 15 characters, or not set when longer)
    // carry the process's name.
    const auto processName = juce::File ("/proc/self/comm").loadFileAsString().trim();
    for (const auto& [tid, t] : w.threads)
        if (t.timesScheduled > 0 || t.cpuSeconds > 0.0)
            std::printf ("    %-8s %-16s %9.1f wake-ups/s %9.4f %% of one core\n", t.host ? "host" : "plug-in",
                         (t.name == processName ? juce::String ("(unnamed)") : t.name).toRawUTF8(),
                         (double) t.timesScheduled / w.seconds, 100.0 * t.cpuSeconds / w.seconds);
}

bool measurePlugin (juce::AudioPluginFormatManager& formats, const juce::File& file, double seconds, const Window& host)
{
    juce::PluginDescription type;
    auto instance = quillet::tools::loadPreparedPlugin (formats, file, 48000.0, 512, type);
    if (instance == nullptr)
        return false;
    runMessageLoopFor (1.0); // what the plug-in starts while loading and preparing settles

    const auto w = measure (seconds);
    const auto title = type.pluginFormatName + " " + file.getFileName();
    print (title.toRawUTF8(), w, &host);

    instance->releaseResources();
    instance.reset();
    runMessageLoopFor (0.2);
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    double seconds = 10.0;
    juce::Array<juce::File> plugins;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--seconds" && i + 1 < argc)
            seconds = juce::jmax (0.5, juce::String (argv[++i]).getDoubleValue());
        else
            plugins.add (juce::File::getCurrentWorkingDirectory().getChildFile (arg));
    }

   #if defined(QUILLET_VST3_BINARY) && defined(QUILLET_VST2_BINARY)
    if (plugins.isEmpty())
        plugins.addArray ({ builtPlugin (QUILLET_VST3_BINARY), builtPlugin (QUILLET_VST2_BINARY) });
   #endif

    if (plugins.isEmpty())
    {
        std::fprintf (stderr, "usage: quillet_idle_cost [--seconds N] plug-in...\n");
        return 2;
    }

    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    formats.addFormat (new juce::VSTPluginFormat());

    // The host's own timer thread exists before the plug-ins come (JUCE's VST 3 hosting runs a
    // timer of its own); everything alive now is the host's.
    {
        struct Nothing : juce::Timer { void timerCallback() override {} } nothing;
        nothing.startTimer (1000);
        nothing.stopTimer();
    }
    runMessageLoopFor (0.2); // JUCE starts its timer thread from the message loop
    for (const auto& [tid, t] : threadTimes())
        hostThreads.add (tid);

    const auto host = measure (seconds);
    print ("host alone", host, nullptr);

    bool ok = true;
    for (const auto& file : plugins)
        ok = measurePlugin (formats, file, seconds, host) && ok;

    return ok ? 0 : 1;
}
