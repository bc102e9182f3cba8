// What building the preset list costs.
//
// BM_PresetScan/<kind>/<KiB> and BM_PresetCheck/<kind>/<KiB>: one preset file of the largest size
// the list accepts, a worst case of its kind at that size; the whole list of a folder holding only
// that file (read, check, parse, copy, uids, sort, selector), and one modified-mark check with it
// as the current preset:
//   attributes  as many short attributes as fit (every lookup walks them all)
//   elements    as many empty child elements as fit
//   references  one attribute value made of "&amp;" references
//   text        one attribute value of plain text
// at 16 KiB, at the cap (64 KiB) and just above it, where the file is no preset ("presets 1").
// BM_PresetScanLinkedTree: the list of a folder whose User/Library is a link to /usr, whose tree is
// cut after a bounded number of entries; the label counts the presets listed.
// BM_PresetLibrary/<presets>/<cold>/<open delay us>: from a new manager (an editor opening) until
// its list holds every preset of a library in six folders, with the page cache dropped before each
// run when cold (as root: every cache of the kernel) and a wait before every open of a preset file
// (a network home). The label gives the longest hold of the message thread meanwhile.
// BM_PresetRefresh/<presets>: after a Save As, the walk that takes in what other programs changed:
// files unchanged since they were listed are not read again.
// BM_PresetChangedBehind/<presets>/<change>/<synced>: another program removes a third of the
// presets (0) or rewrites every one with the same content (1) behind an open editor; then Save As,
// until the list holds what the folder holds. Synced (1): the disk has written what the other
// program wrote before the user saves (the save waits for its own file to reach the disk, and
// with it for whatever the disk still has to write).
// BM_PresetDepth/<depth>: one preset at the bottom of that many nested folders.
// Holds are given as a timer on the message thread sees them and as input waits: a file
// descriptor the message loop watches, as it watches the display's connection; time the message
// thread was preempted by other programs (from the kernel's scheduler statistics) is taken out.
#include "editor/PluginPresetManager.h"
#include "editor/PluginPresetScanner.h"
#include "engine/QuillProcessor.h"
#include "tests/ColdCache.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace
{
/** Time the message thread has spent waiting for a processor while it could run (preempted by
    other programs on a busy machine, not held by anything of ours), in milliseconds. */
struct RunQueue
{
    double milliseconds() const
    {
        std::ifstream in (statFile);
        unsigned long long onCpu = 0, waiting = 0;
        return (in >> onCpu >> waiting) ? (double) waiting / 1.0e6 : 0.0;
    }

    const std::string statFile = "/proc/self/task/" + std::to_string (::gettid()) + "/schedstat";
};

/** The longest time the message thread was held, as a timer on it sees it (a posted message)
    and as input sees it: a file descriptor the message loop watches, as it watches the display's
    connection, written to every 2 ms by a thread of its own. JUCE's Linux loop runs every posted
    message in its queue before it polls its file descriptors, so input can wait longer. Time the
    message thread was preempted meanwhile is taken out. */
struct HoldMeters : juce::Timer
{
    struct Stamp
    {
        double sent, preempted;
    };

    HoldMeters()
    {
        if (::pipe2 (pipe, O_NONBLOCK | O_CLOEXEC) != 0)
            return;
        juce::LinuxEventLoop::registerFdCallback (pipe[0], [this] (int fd)
        {
            Stamp stamp {};
            while (::read (fd, &stamp, sizeof (stamp)) == (ssize_t) sizeof (stamp))
                longestInput = juce::jmax (longestInput, juce::Time::getMillisecondCounterHiRes() - stamp.sent
                                                             - (runQueue.milliseconds() - stamp.preempted));
        });
        writer = std::thread ([this]
        {
            while (running)
            {
                const Stamp stamp { juce::Time::getMillisecondCounterHiRes(), runQueue.milliseconds() };
                [[maybe_unused]] const auto written = ::write (pipe[1], &stamp, sizeof (stamp));
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });
        startTimer (2);
    }

    ~HoldMeters() override
    {
        stopTimer();
        running = false;
        if (writer.joinable())
            writer.join();
        juce::LinuxEventLoop::unregisterFdCallback (pipe[0]);
        ::close (pipe[0]);
        ::close (pipe[1]);
    }

    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        const auto preempted = runQueue.milliseconds();
        longest = juce::jmax (longest, now - last - (preempted - lastPreempted));
        last = now;
        lastPreempted = preempted;
    }

    std::string label() const
    {
        return "longest hold " + std::to_string ((int) std::lround (longest)) + " ms, input waited "
             + std::to_string ((int) std::lround (longestInput)) + " ms";
    }

    const RunQueue runQueue; // of the message thread, which makes the meters
    double longest = 0.0, longestInput = 0.0, last = juce::Time::getMillisecondCounterHiRes();
    double lastPreempted = runQueue.milliseconds();
    std::atomic<bool> running { true };
    std::thread writer;
    int pipe[2] { -1, -1 };
};

/** Runs the message loop until the manager's list is complete, as a host's loop does: waiting on
    its file descriptors, not polling. */
void runUntilListed (cmn::PluginPresetManager& manager)
{
    while (! manager.isListComplete())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
}

/** Runs the message loop until the manager's list is complete; the longest time the message
    thread was held meanwhile, in milliseconds, as a timer on it sees it. */
double waitForList (cmn::PluginPresetManager& manager)
{
    HoldMeters meters;
    runUntilListed (manager);
    meters.timerCallback();
    return meters.longest;
}

/** A presets folder of count small presets in six folders. */
juce::File makeLibrary (int count)
{
    const auto folder = juce::File::createTempFile ("presets");
    for (int i = 0; i < count; ++i)
    {
        const auto dir = folder.getChildFile ("Pack" + juce::String (i % 6));
        if (i < 6)
            dir.createDirectory();
        std::ofstream out (dir.getChildFile ("p" + juce::String (i) + ".sp_preset").getFullPathName().toStdString());
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<MV_Quillet semitones=\"0.5\" cents=\"0.5\" bass=\"0.5\" "
               "mid=\"0.5\" treble=\"0.5\" mix=\"1.0\" preset_name=\"p" << i << "\" is_user=\"1\"/>\r\n";
    }
    return folder;
}
enum Kind { attributes, elements, references, text };
const char* const kindNames[] = { "attributes", "elements", "references", "text" };

juce::String worstCase (Kind kind, int bytes)
{
    juce::String body;
    juce::MemoryOutputStream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

    switch (kind)
    {
        case attributes:
            out << "<MV_Quillet";
            for (int i = 0; (int) out.getDataSize() + 16 < bytes; ++i)
                out << " a" << juce::String::toHexString (i) << "=\"\"";
            out << "/>";
            break;

        case elements:
            out << "<MV_Quillet>";
            while ((int) out.getDataSize() + 20 < bytes)
                out << "<a/>";
            out << "</MV_Quillet>";
            break;

        case references:
        case text:
            out << "<MV_Quillet preset_name=\"";
            while ((int) out.getDataSize() + 10 < bytes)
                out << (kind == references ? "&amp;" : "abcde");
            out << "\"/>";
            break;
    }
    return out.toString();
}

/** A presets folder holding one worst-case file, and a manager on it. */
struct OneFileFolder
{
    OneFileFolder (Kind kind, int kib)
    {
        folder.createDirectory();
        folder.getChildFile ("User/Big.sp_preset").create();
        folder.getChildFile ("User/Big.sp_preset").replaceWithText (worstCase (kind, kib * 1024), false, false, "\n");
        manager = std::make_unique<cmn::PluginPresetManager> (processor, nullptr, folder);
        waitForList (*manager);
    }

    ~OneFileFolder()
    {
        manager.reset();
        folder.deleteRecursively();
    }

    juce::ScopedJuceInitialiser_GUI gui;
    QuillProcessor processor;
    juce::File folder = juce::File::createTempFile ("presets");
    std::unique_ptr<cmn::PluginPresetManager> manager;
};

void BM_PresetScan (benchmark::State& state)
{
    OneFileFolder f ((Kind) state.range (0), (int) state.range (1));
    for (auto _ : state)
    {
        f.manager->rebuildPresetList();
        waitForList (*f.manager);
    }

    state.SetLabel (juce::String (kindNames[state.range (0)]).toStdString() + ", presets "
                    + std::to_string (f.manager->getPresetCount()));
}

void BM_PresetCheck (benchmark::State& state)
{
    OneFileFolder f ((Kind) state.range (0), (int) state.range (1));
    f.manager->loadPresetByItemId (f.manager->getPresetCount());
    for (auto _ : state)
        benchmark::DoNotOptimize (f.manager->isCurrentPresetModified());

    state.SetLabel (kindNames[state.range (0)]);
}

void BM_PresetScanLinkedTree (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    QuillProcessor processor;
    const auto folder = juce::File::createTempFile ("presets");
    folder.getChildFile ("User/Mine.sp_preset").create();
    folder.getChildFile ("User/Mine.sp_preset").replaceWithText ("<MV_Quillet preset_name=\"Mine\"/>");
    juce::File ("/usr").createSymbolicLink (folder.getChildFile ("User/Library"), true);

    {
        cmn::PluginPresetManager manager (processor, nullptr, folder);
        for (auto _ : state)
        {
            manager.rebuildPresetList();
            waitForList (manager);
        }
        state.SetLabel ("presets " + std::to_string (manager.getPresetCount()));
    }
    folder.deleteRecursively();
}

void BM_PresetLibrary (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    QuillProcessor processor;
    const auto count = (int) state.range (0);
    const bool cold = state.range (1) != 0;
    const auto folder = makeLibrary (count);
    cmn::presets::setPresetOpenDelayForTesting ((int) state.range (2));

    std::string holds;
    double longest = -1.0;
    int listed = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        if (cold)
            quillet::test::makeFolderCold (folder);
        state.ResumeTiming();

        HoldMeters meters;
        cmn::PluginPresetManager manager (processor, nullptr, folder);
        runUntilListed (manager);
        listed = manager.getPresetCount() - 1;
        if (juce::jmax (meters.longest, meters.longestInput) > longest)
        {
            longest = juce::jmax (meters.longest, meters.longestInput);
            holds = meters.label();
        }
    }

    cmn::presets::setPresetOpenDelayForTesting (0);
    state.SetLabel ("listed " + std::to_string (listed) + ", " + holds);
    folder.deleteRecursively();
}

void BM_PresetRefresh (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    QuillProcessor processor;
    const auto folder = makeLibrary ((int) state.range (0));
    {
        cmn::PluginPresetManager manager (processor, nullptr, folder);
        waitForList (manager);

        double longestHold = 0.0;
        int n = 0;
        for (auto _ : state)
        {
            // A save as, then the walk that follows it.
            manager.savePresetAs ("Saved " + juce::String (n++));
            longestHold = juce::jmax (longestHold, waitForList (manager));
        }
        state.SetLabel ("listed " + std::to_string (manager.getPresetCount() - 1) + ", longest hold "
                        + std::to_string ((int) std::lround (longestHold)) + " ms");
    }
    folder.deleteRecursively();
}

void BM_PresetChangedBehind (benchmark::State& state)
{
    // Another program removes a third of the presets (0) or rewrites them all with the same
    // content (1) while the editor is open; then Save As, and the walk that takes it in.
    const juce::ScopedJuceInitialiser_GUI gui;
    QuillProcessor processor;
    const auto count = (int) state.range (0);
    const auto folder = makeLibrary (count);
    std::string holds;
    double longest = -1.0;
    int listed = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        cmn::PluginPresetManager manager (processor, nullptr, folder);
        runUntilListed (manager);
        for (int i = 0; i < count; ++i)
        {
            const auto file = folder.getChildFile ("Pack" + juce::String (i % 6) + "/p" + juce::String (i) + ".sp_preset");
            if (state.range (1) == 0)
            {
                if (i % 3 == 1)
                    file.deleteFile();
            }
            else if (file.existsAsFile())
            {
                file.replaceWithText (file.loadFileAsString());
            }
        }
        if (state.range (2) != 0)
            ::sync(); // what the other program wrote is on the disk before the user saves
        state.ResumeTiming();

        HoldMeters meters;
        manager.savePresetAs ("Saved");
        runUntilListed (manager);
        listed = manager.getPresetCount() - 1;
        if (juce::jmax (meters.longest, meters.longestInput) > longest)
        {
            longest = juce::jmax (meters.longest, meters.longestInput);
            holds = meters.label();
        }

        state.PauseTiming();
        folder.deleteRecursively();
        makeLibrary (count).moveFileTo (folder);
        state.ResumeTiming();
    }

    state.SetLabel ((state.range (1) == 0 ? "a third removed" : "all rewritten") + std::string (state.range (2) != 0 ? " and synced" : "")
                    + ", listed " + std::to_string (listed) + ", " + holds);
    folder.deleteRecursively();
}

void BM_PresetDepth (benchmark::State& state)
{
    // One preset at the bottom of nested folders.
    const juce::ScopedJuceInitialiser_GUI gui;
    QuillProcessor processor;
    const auto folder = juce::File::createTempFile ("presets");
    auto deepest = folder;
    for (int depth = 0; depth < state.range (0); ++depth)
        deepest = deepest.getChildFile ("d");
    deepest.createDirectory();
    deepest.getChildFile ("Deep.sp_preset").replaceWithText ("<MV_Quillet preset_name=\"Deep\"/>");

    std::string holds;
    int listed = 0;
    for (auto _ : state)
    {
        HoldMeters meters;
        cmn::PluginPresetManager manager (processor, nullptr, folder);
        runUntilListed (manager);
        listed = manager.getPresetCount() - 1;
        holds = meters.label();
    }
    state.SetLabel ("listed " + std::to_string (listed) + ", " + holds);
    folder.deleteRecursively();
}

void sizes (benchmark::internal::Benchmark* b)
{
    for (int kind = attributes; kind <= text; ++kind)
        for (int kib : { 16, 64, 65 })
            b->Args ({ kind, kib });
    b->Unit (benchmark::kMillisecond);
}
} // namespace

BENCHMARK (BM_PresetScan)->Apply (sizes);
BENCHMARK (BM_PresetCheck)->Apply (sizes);
BENCHMARK (BM_PresetScanLinkedTree)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PresetLibrary)
    ->Args ({ 30000, 0, 0 })
    ->Args ({ 60000, 0, 0 })
    ->Args ({ 30000, 1, 0 })
    ->Args ({ 3000, 0, 1000 })
    ->Unit (benchmark::kMillisecond)
    ->Iterations (3)
    ->UseRealTime();
BENCHMARK (BM_PresetRefresh)->Arg (30000)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK (BM_PresetChangedBehind)
    ->Args ({ 3000, 0, 0 })
    ->Args ({ 3000, 1, 0 })
    ->Args ({ 30000, 0, 0 })
    ->Args ({ 30000, 1, 0 })
    ->Args ({ 30000, 1, 1 })
    ->Unit (benchmark::kMillisecond)
    ->Iterations (2)
    ->UseRealTime();
BENCHMARK (BM_PresetDepth)->Arg (500)->Arg (1000)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
