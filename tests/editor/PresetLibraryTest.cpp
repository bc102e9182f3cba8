// Preset libraries as users keep them, on a real disk: hundreds to tens of thousands of presets,
// one folder or many, a disk that takes a millisecond per open (a network home), a cold page
// cache, links out of the folder and back into it. Each is judged by what the list holds (every
// preset, in the same order every time) and by the longest time the message thread was held
// while the list was built, measured by messages posted to that thread (less the time a busy
// machine kept it from running at all).

#include "ColdCache.h"
#include "PresetTestSupport.h"

#include "editor/PluginPresetCombo.h"
#include "editor/PluginPresetScanner.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using cmn::PluginPresetManager;
using namespace quillet::test;

namespace
{
/** Time the thread has spent waiting for a processor while it could run (preempted), from the
    kernel's scheduler statistics, in milliseconds; 0 when they are not available. */
double runQueueMilliseconds (const std::string& statFile)
{
    std::ifstream in (statFile);
    unsigned long long onCpu = 0, waiting = 0;
    return (in >> onCpu >> waiting) ? (double) waiting / 1.0e6 : 0.0;
}

/** The longest hold of the message thread: a thread of its own posts a message every few
    milliseconds, and the time until the message thread runs it is the time that thread was held
    by something else. Time it spent waiting for a processor on a busy machine (preempted, not
    held by anything of ours) is taken out, from the kernel's scheduler statistics. */
class HoldMeter
{
public:
    void start()
    {
        state = std::make_shared<State>();
        running = true;
        const auto messageThreadStats = "/proc/self/task/" + std::to_string (::gettid()) + "/schedstat";
        poster = std::thread ([this, messageThreadStats, s = state]
        {
            while (running)
            {
                const auto posted = juce::Time::getMillisecondCounterHiRes();
                const auto waitedBefore = runQueueMilliseconds (messageThreadStats);
                juce::MessageManager::callAsync ([s, posted, waitedBefore, messageThreadStats]
                {
                    const auto held = juce::Time::getMillisecondCounterHiRes() - posted;
                    const auto preempted = runQueueMilliseconds (messageThreadStats) - waitedBefore;
                    s->longest = juce::jmax (s->longest, held - preempted);
                    s->longestWall = juce::jmax (s->longestWall, held);
                });
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        });
    }

    /** The longest hold, in milliseconds; wall receives it with preemption left in. */
    double stop (double* wall = nullptr)
    {
        running = false;
        poster.join();
        pumpFor (20);
        if (wall != nullptr)
            *wall = state->longestWall;
        return state->longest;
    }

private:
    struct State
    {
        double longest = 0.0, longestWall = 0.0;
    };

    std::shared_ptr<State> state;
    std::atomic<bool> running { false };
    std::thread poster;
};

/** Makes a preset file quickly: a real file with a preset's content. */
void makePresetFile (const juce::File& file, const juce::String& name)
{
    const auto text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<MV_Quillet semitones=\"0.5\" cents=\"0.5\" bass=\"0.5\" "
                      "mid=\"0.5\" treble=\"0.5\" mix=\"1.0\" preset_name=\""
                    + name + "\" is_user=\"1\"/>\r\n";
    std::ofstream out (file.getFullPathName().toStdString(), std::ios::binary);
    out << text.toStdString();
}

struct Library
{
    const char* what;
    /** Makes the library below the presets folder; returns the preset files that must be listed,
        relative to the presets folder, in the order they must get their item ids. */
    std::function<juce::StringArray (const juce::File& presets, const juce::File& home)> make;
    int openDelayMicroseconds = 0;
    bool cold = false;
    juce::StringArray notices;   // what the selector says once the list is complete
};

/** count presets named p00000... in folder, made in a shuffled order; returns their paths. */
juce::StringArray makeFolder (const juce::File& presets, const juce::String& folder, int count)
{
    const auto dir = folder.isEmpty() ? presets : presets.getChildFile (folder);
    dir.createDirectory();

    std::vector<int> order ((size_t) count);
    for (int i = 0; i < count; ++i)
        order[(size_t) i] = i;
    std::shuffle (order.begin(), order.end(), std::mt19937 (42));

    juce::StringArray listed;
    listed.ensureStorageAllocated (count);
    for (int i : order)
        makePresetFile (dir.getChildFile ("p" + juce::String (i).paddedLeft ('0', 5) + ".sp_preset"), "p" + juce::String (i));
    for (int i = 0; i < count; ++i)
        listed.add ((folder.isEmpty() ? "" : folder + "/") + "p" + juce::String (i).paddedLeft ('0', 5) + ".sp_preset");
    return listed;
}

class PresetLibraryTest : public PresetTest
{
protected:
    void TearDown() override { cmn::presets::setPresetOpenDelayForTesting (0); }

    /** The files of the listed presets, relative to the presets folder, by item id. */
    juce::StringArray listedFiles()
    {
        juce::StringArray files;
        for (int id = 2; id <= manager->getPresetCount(); ++id)
        {
            PluginPresetManager::PresetInfo info;
            EXPECT_TRUE (manager->findPresetByItemId (id, info)) << id;
            files.add (info.file.getRelativePathFrom (presetsFolder));
        }
        return files;
    }

    /** Opens a manager on the library as an editor does and waits for its list, measuring the
        longest hold of the message thread from before it is made until after it is gone. */
    double openAndClose (const Library& library, juce::StringArray& listed, juce::StringArray& notices, double& seconds)
    {
        if (library.cold)
            quillet::test::makeFolderCold (presetsFolder);
        cmn::presets::setPresetOpenDelayForTesting (library.openDelayMicroseconds);

        // From before the manager is made until its list is complete, and again around its
        // destruction; the checks in between are the test's own.
        HoldMeter meter;
        meter.start();
        pumpFor (20);

        const auto start = juce::Time::getMillisecondCounterHiRes();
        makeManager (presetsFolder, &combo);
        seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        pumpFor (20);
        double heldWall = 0.0;
        auto held = meter.stop (&heldWall);
        cmn::presets::setPresetOpenDelayForTesting (0);

        listed = listedFiles();
        notices = manager->getListNotices();
        EXPECT_EQ (selectablePresets(), manager->getPresetCount()) << "the selector shows them all";

        meter.start();
        pumpFor (20);
        manager.reset();
        pumpFor (20);
        double closingWall = 0.0;
        const auto closing = meter.stop (&closingWall);
        std::cout << "  building held " << held << " ms (" << heldWall << " ms with preemption), closing " << closing << " ms ("
                  << closingWall << " ms)\n";
        return juce::jmax (held, closing);
    }

    /** The items of the selector's flat list that can be chosen. */
    int selectablePresets()
    {
        int items = 0;
        for (juce::PopupMenu::MenuItemIterator it (*combo.getRootMenu()); it.next();)
            items += it.getItem().itemID != 0 ? 1 : 0;
        return items;
    }

    /** The longest hold of an idle message thread on this machine now. */
    static double baselineHold()
    {
        HoldMeter meter;
        meter.start();
        pumpFor (300);
        return meter.stop();
    }

    cmn::PluginPresetCombo combo { nullptr };
};
} // namespace

TEST_F (PresetLibraryTest, EveryPresetIsListedInTheSameOrderAndTheMessageThreadIsNeverHeldLong)
{
    const std::vector<Library> libraries {
        { "300 presets in one folder, 1 ms per open",
          [] (const juce::File& presets, const juce::File&) { return makeFolder (presets, "Pack", 300); }, 1000 },

        { "3,000 presets in one folder, cold cache",
          [] (const juce::File& presets, const juce::File&) { return makeFolder (presets, "Pack", 3000); }, 0, true },

        { "30,000 presets in six folders, cold cache",
          [] (const juce::File& presets, const juce::File&)
          {
              juce::StringArray all;
              for (const auto* folder : { "A", "B", "C", "D", "E", "F" })
                  all.addArray (makeFolder (presets, folder, 5000));
              return all;
          },
          0, true },

        { "four packs of 2,500 beside User with 5, 0.1 ms per open",
          [] (const juce::File& presets, const juce::File&)
          {
              juce::StringArray all;
              for (const auto* folder : { "Pack1", "Pack2", "Pack3", "Pack4" })
                  all.addArray (makeFolder (presets, folder, 2500));
              all.addArray (makeFolder (presets, "User", 5));
              return all;
          },
          100 },

        { "a pack of 2,500 presets with uids copied to a backup beside it",
          [] (const juce::File& presets, const juce::File&)
          {
              auto pack = makeFolder (presets, "Pack", 2500);
              for (const auto& path : pack)
              {
                  const auto file = presets.getChildFile (path);
                  file.replaceWithText (file.loadFileAsString().replace ("is_user=", "uid=\"" + cmn::PluginPresetManager::makePresetUid (path) + "\" is_user="));
              }
              presets.getChildFile ("Pack").copyDirectoryTo (presets.getChildFile ("Backup"));
              juce::StringArray all;
              for (const auto& path : pack)
                  all.add ("Backup/" + path.fromFirstOccurrenceOf ("/", false, false));
              all.addArray (pack);
              return all;
          } },

        { "links: out to /usr, a loop, a second way to a folder, a linked sync folder, a FIFO",
          [] (const juce::File& presets, const juce::File& home)
          {
              auto all = makeFolder (presets, "Bass", 3);
              const auto sync = home.getChildFile ("sync");
              makeFolder (sync, "Strings", 4);
              for (int i = 0; i < 4; ++i)
                  all.add ("Strings/p" + juce::String (i).paddedLeft ('0', 5) + ".sp_preset");
              all.addArray (makeFolder (presets, "User", 2));

              const auto user = presets.getChildFile ("User");
              juce::File ("/usr").createSymbolicLink (user.getChildFile ("Library"), true);
              user.createSymbolicLink (user.getChildFile ("Again"), true);
              presets.getChildFile ("Bass").createSymbolicLink (presets.getChildFile ("Low"), true);
              sync.getChildFile ("Strings").createSymbolicLink (presets.getChildFile ("Strings"), true);
              ::mkfifo (user.getChildFile ("Pipe.sp_preset").getFullPathName().toRawUTF8(), 0644);
              return all;
          },
          0, false, { "Some presets in 'User/Library' were not read", "Some presets in 'User' were not read" } },
    };

    const auto baseline = baselineHold();
    std::cout << "idle message thread: longest hold " << baseline << " ms\n";

    for (const auto& library : libraries)
    {
        SCOPED_TRACE (library.what);
        presetsFolder.deleteRecursively();
        home.dir.getChildFile ("sync").deleteRecursively();
        presetsFolder.createDirectory();
        const auto expected = library.make (presetsFolder, home.dir);

        juce::StringArray first, second, notices;
        double seconds = 0.0;
        const auto held = openAndClose (library, first, notices, seconds);
        std::cout << library.what << ": " << first.size() << " of " << expected.size() << " listed in " << seconds
                  << " s, longest hold " << held << " ms\n";

        EXPECT_EQ (first.size(), expected.size());
        EXPECT_TRUE (first == expected) << "every preset, in walk order";
        EXPECT_EQ (notices, library.notices);

        // The bound leaves room for a busy machine: what the list itself holds the thread for is
        // a few tens of milliseconds at most.
        EXPECT_LT (held, 100.0 + baseline);

        const auto heldAgain = openAndClose (library, second, notices, seconds);
        EXPECT_TRUE (second == first) << "the same list the second time";
        EXPECT_LT (heldAgain, 100.0 + baseline);
    }
}
