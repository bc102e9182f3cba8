// What an open editor costs its host: each built plug-in is loaded the way a host loads it (JUCE's
// VST 3 and VST 2.4 hosting), prepared at 48 kHz with 512-sample blocks, and its editor opened in a
// real window on a private X server (Mesa's software OpenGL, no window manager). For each case it
// reads every thread's CPU time from /proc over a fixed time and counts the frames the editor's
// OpenGL context presents, then prints a table:
//
//   no editor  the plug-in loaded and prepared, no audio, its editor not open (for reference);
//   tone       a 1 kHz tone fed at real-time pace (a block every 512/48000 s);
//   silence    blocks of silence fed at real-time pace, after the meters and the spectrum settled:
//              a host whose transport stopped but which keeps processing (many do, live input);
//   stopped    the transport stopped: no audio blocks, after the meters and the spectrum settled;
//   covered    the tone playing, the window fully covered by another window;
//   minimised  the tone playing, the window minimised (unmapped and marked iconic, as a window
//              manager does);
//
// and, with the tone playing, how many presented frames per second showed a spectrum that differed
// from the frame before (read back from the frame on the render thread, in a separate run, so
// that the read-back does not count in the CPU figures).
//
//   quillet_editor_cost [--seconds N] [--threads] [plug-in ...]
//
// Without plug-ins it measures the built VST 3 bundle and VST 2.4 library of this build. Frames are
// counted by this program's own glXSwapBuffers, which the plug-in's OpenGL context calls (this
// executable exports it, so the dynamic linker binds the plug-in's calls to it).

#include "tools/EditorToolSession.h"
#include "tools/HostLoop.h"
#include "tools/HostedPlugin.h"
#include "tools/ProcessTimes.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
//==============================================================================
// Frames: every glXSwapBuffers of the process comes here first.
std::atomic<long long> framesPresented { 0 };

/** While set, each presented frame's spectrum area is read back and compared with the last. */
std::atomic<bool> probingMotion { false };
std::atomic<long long> spectrumChanges { 0 };

struct GlFunctions
{
    using GetIntegerv = void (*) (unsigned, int*);
    using ReadPixels = void (*) (int, int, int, int, unsigned, unsigned, void*);

    GetIntegerv getIntegerv = reinterpret_cast<GetIntegerv> (::dlsym (RTLD_DEFAULT, "glGetIntegerv"));
    ReadPixels readPixels = reinterpret_cast<ReadPixels> (::dlsym (RTLD_DEFAULT, "glReadPixels"));
};

/** Render thread: hashes the part of the back buffer where the spectrum is (below the toolbar,
    above the status bar and the frequency labels), and counts a change when it differs. */
void probeSpectrum()
{
    static GlFunctions gl;
    static std::vector<juce::uint8> pixels;
    static juce::uint64 lastHash = 0;

    constexpr unsigned viewportQuery = 0x0BA2, readFramebufferBinding = 0x8CAA, rgba = 0x1908, unsignedByte = 0x1401;
    if (gl.getIntegerv == nullptr || gl.readPixels == nullptr)
        return;

    int framebuffer = -1;
    gl.getIntegerv (readFramebufferBinding, &framebuffer);
    int viewport[4] = {};
    gl.getIntegerv (viewportQuery, viewport);
    if (framebuffer != 0 || viewport[2] < 200 || viewport[3] < 200)
        return;

    // OpenGL rows count from the bottom: skip the status bar and the frequency labels there, and
    // the toolbar at the top.
    const int x = 30, y = 60, w = viewport[2] - 40, h = viewport[3] - 60 - 40;
    pixels.resize ((size_t) (w * h * 4));
    gl.readPixels (x, y, w, h, rgba, unsignedByte, pixels.data());

    juce::uint64 hash = 14695981039346656037ull;
    for (auto byte : pixels)
        hash = (hash ^ byte) * 1099511628211ull;

    if (hash != lastHash)
        ++spectrumChanges;
    lastHash = hash;
}
} // namespace

extern "C" __attribute__ ((visibility ("default"))) void glXSwapBuffers (void* display, unsigned long drawable)
{
    using Swap = void (*) (void*, unsigned long);
    static const auto real = reinterpret_cast<Swap> (::dlsym (RTLD_NEXT, "glXSwapBuffers"));

    ++framesPresented;
    if (probingMotion.load())
        probeSpectrum();
    if (real != nullptr)
        real (display, drawable);
}

namespace
{
//==============================================================================
using quillet::tools::AudioFeeder;
using quillet::tools::processCpuSeconds;
using quillet::tools::runMessageLoopFor;
using quillet::tools::threadTimes;
using quillet::tools::ThreadTimes;

/** One measured case: per-thread CPU, grouped, and the frames presented. */
struct Result
{
    juce::String name;
    double seconds = 0.0, processPercent = 0.0, framesPerSecond = 0.0, wakeUpsPerSecond = 0.0;
    std::map<juce::String, double> groupPercent;            // by thread group
    std::vector<std::pair<juce::String, ThreadTimes>> threads; // per thread, over the window
    double motionPerSecond = -1.0;                          // spectrum changes per second, when probed
};

juce::String hostMessageThreadId;
juce::StringArray hostThreads; // alive before any plug-in was loaded

/** The group a thread counts in for the table. With VST 3 the plug-in's messages and timer
    callbacks run on the host's message thread (through the host's run loop). */
juce::String groupOf (const juce::String& tid, const juce::String& name)
{
    if (tid == hostMessageThreadId)
        return "host msg";
    if (hostThreads.contains (tid))
        return "host other";
    if (name.startsWith ("JUCE Plugin"))
        return "plug-in msg";
    if (name == "JUCE Timer")
        return "plug-in tmr";
    if (name == "OpenGL Renderer")
        return "GL thread";
    if (name.startsWith ("llvmpipe"))
        return "llvmpipe";
    if (name == "Oscilloscope")
        return "analysers";
    if (name == "audio feeder")
        return "audio";
    return "other";
}

const juce::StringArray groups { "host msg", "host other", "plug-in msg", "plug-in tmr", "GL thread", "llvmpipe", "analysers", "audio", "other" };

Result measure (const juce::String& name, double seconds)
{
    const auto before = threadTimes();
    const auto cpuBefore = processCpuSeconds();
    const auto framesBefore = framesPresented.load();
    const auto start = std::chrono::steady_clock::now();

    runMessageLoopFor (seconds);

    Result r;
    r.name = name;
    r.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    r.processPercent = 100.0 * (processCpuSeconds() - cpuBefore) / r.seconds;
    r.framesPerSecond = (double) (framesPresented.load() - framesBefore) / r.seconds;

    for (const auto& [tid, after] : threadTimes())
    {
        auto delta = after;
        if (auto b = before.find (tid); b != before.end())
        {
            delta.cpuSeconds -= b->second.cpuSeconds;
            delta.timesScheduled -= b->second.timesScheduled;
        }
        r.groupPercent[groupOf (tid, after.name)] += 100.0 * delta.cpuSeconds / r.seconds;
        r.wakeUpsPerSecond += (double) delta.timesScheduled / r.seconds;
        r.threads.emplace_back (tid, delta);
    }
    return r;
}

/** How many presented frames a second show a spectrum different from the frame before. */
double measureMotion (double seconds)
{
    const auto changesBefore = spectrumChanges.load();
    probingMotion = true;
    const auto start = std::chrono::steady_clock::now();
    runMessageLoopFor (seconds);
    probingMotion = false;
    const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    runMessageLoopFor (0.1); // a frame already probing finishes
    return (double) (spectrumChanges.load() - changesBefore) / elapsed;
}

//==============================================================================
/** The host's window around the plug-in's editor, and what a window manager would do to it. */
class HostWindow
{
public:
    explicit HostWindow (juce::AudioProcessorEditor& e) : editor (e)
    {
        content.setOpaque (true);
        content.addAndMakeVisible (editor);
        content.setBounds (editor.getLocalBounds().withPosition (0, 0));
        content.addToDesktop (0);
        content.setVisible (true);
        display = ::XOpenDisplay (nullptr);
    }

    ~HostWindow()
    {
        uncover();
        content.removeChildComponent (&editor);
        if (display != nullptr)
            ::XCloseDisplay (display);
    }

    juce::Rectangle<int> getBounds() const { return content.getBounds(); }

    /** Maps a plain window of another client over the whole editor. */
    void cover()
    {
        if (display == nullptr || coverWindow != 0)
            return;
        const auto b = content.getScreenBounds();
        XSetWindowAttributes attributes {};
        attributes.override_redirect = True;
        attributes.background_pixel = BlackPixel (display, DefaultScreen (display));
        coverWindow = ::XCreateWindow (display, DefaultRootWindow (display), b.getX(), b.getY(), (unsigned) b.getWidth(),
                                 (unsigned) b.getHeight(), 0, CopyFromParent, InputOutput, CopyFromParent,
                                 CWOverrideRedirect | CWBackPixel, &attributes);
        ::XMapRaised (display, coverWindow);
        ::XSync (display, False);
    }

    void uncover()
    {
        if (display == nullptr || coverWindow == 0)
            return;
        ::XDestroyWindow (display, coverWindow);
        ::XSync (display, False);
        coverWindow = 0;
    }

    /** What a window manager does when the user minimises a window (ICCCM): it unmaps it and
        marks it iconic. Without a window manager nobody else would. */
    void setMinimised (bool minimised)
    {
        if (display == nullptr)
            return;
        const auto window = (Window) (juce::pointer_sized_uint) content.getWindowHandle();
        const auto wmState = ::XInternAtom (display, "WM_STATE", False);
        const long state[2] = { minimised ? IconicState : NormalState, None };
        ::XChangeProperty (display, window, wmState, wmState, 32, PropModeReplace, (const unsigned char*) state, 2);
        if (minimised)
            ::XUnmapWindow (display, window);
        else
            ::XMapWindow (display, window);
        ::XSync (display, False);
    }

private:
    juce::AudioProcessorEditor& editor;
    juce::Component content;
    ::Display* display = nullptr;
    Window coverWindow = 0;
};

//==============================================================================
void printTable (const juce::String& title, const std::vector<Result>& results, bool perThread)
{
    std::printf ("\n%s (%% of one core)\n", title.toRawUTF8());
    std::printf ("  %-10s %8s", "case", "process");
    for (const auto& g : groups)
        std::printf (" %11s", g.toRawUTF8());
    std::printf (" %9s %9s %11s %10s\n", "wakes/s", "frames/s", "ms CPU/frame", "spectrum/s");

    for (const auto& r : results)
    {
        std::printf ("  %-10s %8.2f", r.name.toRawUTF8(), r.processPercent);
        for (const auto& g : groups)
        {
            const auto it = r.groupPercent.find (g);
            std::printf (" %11.2f", it != r.groupPercent.end() ? it->second : 0.0);
        }

        // Drawing a frame: the render thread and Mesa's rasteriser threads.
        const auto drawing = r.groupPercent.count ("GL thread") ? r.groupPercent.at ("GL thread") : 0.0;
        const auto raster = r.groupPercent.count ("llvmpipe") ? r.groupPercent.at ("llvmpipe") : 0.0;
        std::printf (" %9.0f %9.1f", r.wakeUpsPerSecond, r.framesPerSecond);
        if (r.framesPerSecond > 0.5)
            std::printf (" %11.2f", 10.0 * (drawing + raster) / r.framesPerSecond);
        else
            std::printf (" %11s", "-");
        if (r.motionPerSecond >= 0.0)
            std::printf (" %10.1f", r.motionPerSecond);
        std::printf ("\n");
    }

    if (! perThread)
        return;

    const auto processName = juce::File ("/proc/self/comm").loadFileAsString().trim();
    for (const auto& r : results)
    {
        std::printf ("  %s, per thread:\n", r.name.toRawUTF8());
        for (const auto& [tid, t] : r.threads)
            if (t.cpuSeconds > 0.0 || t.timesScheduled > 0)
                std::printf ("    %-8s %-18s %9.1f wake-ups/s %8.2f %%\n", tid.toRawUTF8(),
                             (t.name == processName ? juce::String ("(unnamed)") : t.name).toRawUTF8(),
                             (double) t.timesScheduled / r.seconds, 100.0 * t.cpuSeconds / r.seconds);
    }
}

bool measurePlugin (juce::AudioPluginFormatManager& formats, const juce::File& file, double seconds, bool perThread)
{
    juce::PluginDescription type;
    auto instance = quillet::tools::loadPreparedPlugin (formats, file, AudioFeeder::sampleRate, AudioFeeder::blockSize, type);
    if (instance == nullptr)
        return false;

    std::vector<Result> results;
    runMessageLoopFor (1.0);
    results.push_back (measure ("no editor", seconds));
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        if (editor == nullptr)
        {
            std::fprintf (stderr, "%s: no editor\n", file.getFullPathName().toRawUTF8());
            return false;
        }

        HostWindow window (*editor);
        AudioFeeder feeder (*instance);
        const auto settle = [] (double s) { runMessageLoopFor (s); };

        feeder.start();
        settle (3.0);
        results.push_back (measure ("tone", seconds));
        results.back().motionPerSecond = measureMotion (juce::jmin (seconds, 3.0));

        window.cover();
        settle (1.0);
        results.push_back (measure ("covered", seconds));
        window.uncover();
        settle (1.0);

        window.setMinimised (true);
        settle (1.0);
        results.push_back (measure ("minimised", seconds));
        window.setMinimised (false);
        settle (1.0);

        // The meters fall by 3 % every 40 ms: about six seconds from a full bar to empty.
        feeder.setSilent (true);
        settle (8.0);
        results.push_back (measure ("silence", seconds));

        feeder.stop();
        settle (2.0);
        results.push_back (measure ("stopped", seconds));

        std::printf ("\n%s %s: editor %d x %d\n", type.pluginFormatName.toRawUTF8(),
                     file.getFileName().toRawUTF8(), editor->getWidth(), editor->getHeight());
    }

    runMessageLoopFor (0.3);
    instance->releaseResources();
    instance.reset();
    runMessageLoopFor (0.3);

    printTable (type.pluginFormatName + " " + file.getFileName(), results, perThread);
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    double seconds = 6.0;
    bool perThread = false;
    juce::StringArray paths;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--seconds" && i + 1 < argc)
            seconds = juce::jmax (1.0, juce::String (argv[++i]).getDoubleValue());
        else if (arg == "--threads")
            perThread = true;
        else
            paths.add (arg);
    }

    const quillet::tools::EditorToolSession session ("quillet_editor_cost");
    if (! session.isReady())
        return 1;

    bool ok = true;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        hostMessageThreadId = juce::String ((long) ::syscall (SYS_gettid));

        // The host's own timer thread exists before the plug-ins come (JUCE starts it from the
        // message loop); everything alive now is the host's.
        {
            struct Nothing : juce::Timer { void timerCallback() override {} } nothing;
            nothing.startTimer (1000);
            nothing.stopTimer();
        }
        runMessageLoopFor (0.2);
        for (const auto& [tid, t] : threadTimes())
            hostThreads.add (tid);

        const auto plugins = quillet::tools::pluginsToMeasure (paths, session.startFolder);
        if (plugins.isEmpty())
        {
            std::fprintf (stderr, "usage: quillet_editor_cost [--seconds N] [--threads] plug-in...\n");
            ok = false;
        }

        juce::AudioPluginFormatManager formats;
        formats.addFormat (new juce::VST3PluginFormat());
        formats.addFormat (new juce::VSTPluginFormat());

        for (const auto& file : plugins)
            ok = measurePlugin (formats, file, seconds, perThread) && ok;
    }

    return ok ? 0 : 1;
}
