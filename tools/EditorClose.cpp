// What closing the editor costs the host's message thread. A host that has run for a while holds
// a large fragmented heap (by default 2 GB: 8 threads, blocks of 32 B to 64 KiB, every other one
// freed; see tests/HostMemory.h). Each built plug-in is loaded the way a host loads it (JUCE's
// VST 3 and VST 2.4 hosting), prepared at 48 kHz with 512-sample blocks and fed a tone at
// real-time pace on a thread of the host's; its editor is then opened in a window on a private X
// server (Mesa's software OpenGL), left to draw for a second and closed, again and again. For each
// opening it prints
//
//   close   how long the host's call that closes the editor held the message thread;
//   after   the longest the message thread was held in the second after the close (a timer on
//           that thread ticking every 5 ms: the longest gap between ticks, less 5 ms);
//   open    the same while the editor was open;
//   RSS     the process's resident memory after the close;
//
// then the median and the largest close and hold, the longest hold over 3 s before any opening
// (what the host's own loop and the machine's load cost), and the resident memory's growth over
// the first opening and from the third opening to the last.
//
//   quillet_editor_close [--heap-mb N] [--openings N] [--open-seconds S] [plug-in ...]
//
// Without plug-ins it measures the built VST 3 bundle and VST 2.4 library of this build.

#include "tests/HostMemory.h"
#include "tools/EditorToolSession.h"
#include "tools/HostLoop.h"
#include "tools/HostedPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace
{
using namespace quillet::tools;
using quillet::test::residentMegabytes;

double median (std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}

double largest (const std::vector<double>& v)
{
    return v.empty() ? 0.0 : *std::max_element (v.begin(), v.end());
}

bool measurePlugin (juce::AudioPluginFormatManager& formats, const juce::File& file, int openings, double openSeconds)
{
    juce::PluginDescription type;
    auto instance = loadPreparedPlugin (formats, file, AudioFeeder::sampleRate, AudioFeeder::blockSize, type);
    if (instance == nullptr)
        return false;

    AudioFeeder feeder (*instance);
    feeder.start();
    runMessageLoopFor (0.5);

    // What holds the message thread with no editor at all: the host's own loop and the machine.
    double reference = 0.0;
    {
        const MessageThreadHoldWatch watch;
        runMessageLoopFor (3.0);
        reference = watch.longestHoldMs();
    }

    std::printf ("\n%s %s\n  %7s %9s %9s %9s %9s\n", type.pluginFormatName.toRawUTF8(), file.getFileName().toRawUTF8(),
                 "opening", "close ms", "after ms", "open ms", "RSS MB");

    const auto rssBefore = residentMegabytes();
    std::vector<double> closes, holds, rss;
    for (int i = 0; i < openings; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        if (editor == nullptr)
        {
            std::fprintf (stderr, "%s: no editor\n", file.getFullPathName().toRawUTF8());
            return false;
        }

        auto window = std::make_unique<juce::Component>();
        window->setOpaque (true);
        window->addAndMakeVisible (*editor);
        window->setBounds (editor->getLocalBounds());
        window->addToDesktop (0);
        window->setVisible (true);

        double openHold = 0.0;
        {
            runMessageLoopFor (0.2);
            const MessageThreadHoldWatch watch;
            runMessageLoopFor (openSeconds);
            openHold = watch.longestHoldMs();
        }

        // What a host does when the user closes the plug-in's window.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        editor.reset();
        window.reset();
        const auto close = juce::Time::getMillisecondCounterHiRes() - start;

        double after = 0.0;
        {
            const MessageThreadHoldWatch watch;
            runMessageLoopFor (1.0);
            after = watch.longestHoldMs();
        }

        closes.push_back (close);
        holds.push_back (after);
        rss.push_back (residentMegabytes());
        std::printf ("  %7d %9.1f %9.1f %9.1f %9.1f\n", i + 1, close, after, openHold, rss.back());
        std::fflush (stdout);
    }

    feeder.stop();
    runMessageLoopFor (0.3);
    instance->releaseResources();
    instance.reset();
    runMessageLoopFor (0.3);

    std::printf ("  close: median %.1f ms, largest %.1f ms; after the close: median %.1f ms, largest %.1f ms "
                 "(with no editor: %.1f ms over 3 s)\n",
                 median (closes), largest (closes), median (holds), largest (holds), reference);
    std::printf ("  resident memory: %.1f MB before the first opening, %.1f MB after it (%+.1f MB)", rssBefore, rss[0],
                 rss[0] - rssBefore);
    if (rss.size() > 3)
        std::printf (", %.1f MB after opening 3, %.1f MB after opening %d (%+.1f MB since the third)", rss[2], rss.back(),
                     (int) rss.size(), rss.back() - rss[2]);
    std::printf ("\n");
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    int heapMegabytes = 2048, openings = 10;
    double openSeconds = 1.0;
    juce::StringArray paths;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--heap-mb" && i + 1 < argc)
            heapMegabytes = juce::jmax (0, juce::String (argv[++i]).getIntValue());
        else if (arg == "--openings" && i + 1 < argc)
            openings = juce::jmax (1, juce::String (argv[++i]).getIntValue());
        else if (arg == "--open-seconds" && i + 1 < argc)
            openSeconds = juce::jmax (0.1, juce::String (argv[++i]).getDoubleValue());
        else
            paths.add (arg);
    }

    const quillet::tools::EditorToolSession session ("quillet_editor_close");
    if (! session.isReady())
        return 1;

    const auto heapStart = juce::Time::getMillisecondCounterHiRes();
    const quillet::test::FragmentedHeap heap ((std::size_t) heapMegabytes);
    std::printf ("Host heap: %d MB allocated by 8 threads, %.0f MB of it still live; resident %.0f MB (%.1f s)\n",
                 heapMegabytes, (double) heap.liveBytes() / (1024.0 * 1024.0), residentMegabytes(),
                 (juce::Time::getMillisecondCounterHiRes() - heapStart) / 1000.0);

    bool ok = true;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        runMessageLoopFor (0.2);

        const auto plugins = pluginsToMeasure (paths, session.startFolder);
        if (plugins.isEmpty())
        {
            std::fprintf (stderr, "usage: quillet_editor_close [--heap-mb N] [--openings N] [--open-seconds S] plug-in...\n");
            ok = false;
        }

        juce::AudioPluginFormatManager formats;
        formats.addFormat (new juce::VST3PluginFormat());
        formats.addFormat (new juce::VSTPluginFormat());

        for (const auto& file : plugins)
            ok = measurePlugin (formats, file, openings, openSeconds) && ok;
    }

    return ok ? 0 : 1;
}
