#pragma once

// What the measuring tools read about their own process: CPU time per thread (from /proc) and for
// the whole process, the host's message loop as a host runs it, and where this build's plug-ins are.

#include <juce_events/juce_events.h>

#include <ctime>
#include <fstream>
#include <map>

namespace juce
{
// The Linux event loop's own dispatch: runs what is pending, or sleeps in poll() until something
// arrives (juce_linux_Messaging.cpp). JUCE's runDispatchLoopUntil looks every millisecond instead.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace quillet::tools
{
/** Time on the CPU and times scheduled of one thread. */
struct ThreadTimes
{
    juce::String name;
    double cpuSeconds = 0.0;
    long long timesScheduled = 0;
    bool host = false; // alive before any plug-in was loaded (where the tool tells)
};

/** Every thread of this process, by thread id. */
inline std::map<juce::String, ThreadTimes> threadTimes()
{
    std::map<juce::String, ThreadTimes> result;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        ThreadTimes t;
        t.name = task.getChildFile ("comm").loadFileAsString().trim();
        std::ifstream schedstat (task.getChildFile ("schedstat").getFullPathName().toStdString());
        long long runNs = 0, waitNs = 0;
        schedstat >> runNs >> waitNs >> t.timesScheduled;
        t.cpuSeconds = 1.0e-9 * (double) runNs;
        result[task.getFileName()] = t;
    }
    return result;
}

inline double processCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

/** The file a host loads for a built plug-in target's binary: the VST 3 target's file lies inside
    its bundle, and hosts load the bundle. */
inline juce::File builtPlugin (const char* path)
{
    for (auto f = juce::File (path); f != f.getParentDirectory(); f = f.getParentDirectory())
        if (f.hasFileExtension (".vst3"))
            return f;
    return juce::File (path);
}

/** The plug-ins a tool measures: the files named on its command line (relative to the working
    folder), or without any, the VST 3 bundle and VST 2.4 library of this build. */
inline juce::Array<juce::File> pluginsToMeasure (const juce::StringArray& paths, const juce::File& workingFolder)
{
    juce::Array<juce::File> plugins;
    for (const auto& p : paths)
        plugins.add (workingFolder.getChildFile (p));

   #if defined(QUILLET_VST3_BINARY) && defined(QUILLET_VST2_BINARY)
    if (plugins.isEmpty())
        plugins.addArray ({ builtPlugin (QUILLET_VST3_BINARY), builtPlugin (QUILLET_VST2_BINARY) });
   #endif
    return plugins;
}
} // namespace quillet::tools
