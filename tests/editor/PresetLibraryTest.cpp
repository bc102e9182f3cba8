// Preset libraries as users keep them, on a real disk: hundreds to tens of thousands of presets,
// one folder or many, a disk that takes a millisecond per open (a network home), a cold page
// cache, links out of the folder and back into it. Each is judged by what the list holds (every
// preset, in the same order every time) and by the longest time the message thread was held
// while the list was built, measured by messages posted to that thread and by a file descriptor
// its loop watches, as it watches the display's connection (less the time a busy machine kept it
// from running at all). Then the same libraries changed behind an open editor by other programs,
// a folder a thousand deep, and a host quitting while the walk waits on a disk that never answers.

#include "ColdCache.h"
#include "PresetTestSupport.h"
#include "XInput.h"
#include "XvfbSession.h"

#include "editor/PluginPresetCombo.h"
#include "editor/PluginPresetScanner.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <fstream>
#include <iostream>
#include <random>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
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

/** The longest hold of the message thread, seen two ways: a thread of its own posts a message
    every few milliseconds, and writes to a pipe whose file descriptor the message loop watches as
    it watches the display's connection; the time until the message thread runs the message, or
    the pipe's callback, is the time that thread was held by something else. Input waits as the
    pipe does: JUCE's Linux loop runs every posted message in its queue before it polls its file
    descriptors. Time the thread spent waiting for a processor on a busy machine (preempted, not
    held by anything of ours) is taken out, from the kernel's scheduler statistics. */
class HoldMeter
{
public:
    void start()
    {
        state = std::make_shared<State>();
        running = true;
        ASSERT_EQ (::pipe2 (pipe, O_NONBLOCK | O_CLOEXEC), 0);
        const auto messageThreadStats = "/proc/self/task/" + std::to_string (::gettid()) + "/schedstat";
        juce::LinuxEventLoop::registerFdCallback (pipe[0], [s = state, messageThreadStats] (int fd)
        {
            Stamp stamp;
            while (::read (fd, &stamp, sizeof (stamp)) == (ssize_t) sizeof (stamp))
                s->note (s->longestInput, s->longestInputWall, stamp, messageThreadStats);
        });

        poster = std::thread ([this, messageThreadStats, s = state]
        {
            while (running)
            {
                const Stamp stamp { juce::Time::getMillisecondCounterHiRes(), runQueueMilliseconds (messageThreadStats) };
                juce::MessageManager::callAsync ([s, stamp, messageThreadStats]
                {
                    s->note (s->longest, s->longestWall, stamp, messageThreadStats);
                });
                [[maybe_unused]] const auto written = ::write (pipe[1], &stamp, sizeof (stamp));
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        });
    }

    /** The longest hold, in milliseconds, the larger of what messages and input saw; wall
        receives it with preemption left in. */
    double stop (double* wall = nullptr)
    {
        running = false;
        poster.join();
        pumpFor (20);
        juce::LinuxEventLoop::unregisterFdCallback (pipe[0]);
        ::close (pipe[0]);
        ::close (pipe[1]);
        if (wall != nullptr)
            *wall = juce::jmax (state->longestWall, state->longestInputWall);
        return juce::jmax (state->longest, state->longestInput);
    }

    /** What the last measure saw through the pipe alone. */
    double inputHold() const { return state->longestInput; }

private:
    struct Stamp
    {
        double posted, waitedBefore;
    };

    struct State
    {
        void note (double& longestSeen, double& longestSeenWall, const Stamp& stamp, const std::string& stats)
        {
            const auto held = juce::Time::getMillisecondCounterHiRes() - stamp.posted;
            const auto preempted = runQueueMilliseconds (stats) - stamp.waitedBefore;
            longestSeen = juce::jmax (longestSeen, held - preempted);
            longestSeenWall = juce::jmax (longestSeenWall, held);
        }

        double longest = 0.0, longestWall = 0.0, longestInput = 0.0, longestInputWall = 0.0;
    };

    std::shared_ptr<State> state;
    std::atomic<bool> running { false };
    std::thread poster;
    int pipe[2] { -1, -1 };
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
    // The private X server is there before anything touches the display (JUCE opens it once, on
    // first use); only the tests that press keys need it.
    static void SetUpTestSuite() { xAvailable = XvfbSession::ensure(); }
    void TearDown() override { cmn::presets::setPresetOpenDelayForTesting (0); }

    static inline bool xAvailable = false;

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
        std::cout << "  input waited at most " << meter.inputHold() << " ms\n";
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

    /** The list as the selector and the arrows show it: the tree in menu order, each preset with
        its item id, file, name and uid. */
    juce::StringArray listing()
    {
        juce::StringArray lines;
        std::function<void (const juce::XmlElement&, const juce::String&)> walk = [&] (const juce::XmlElement& parent, const juce::String& indent)
        {
            for (auto* child : parent.getChildIterator())
            {
                if (! child->hasAttribute ("uid"))
                {
                    lines.add (indent + child->getTagName() + "/");
                    walk (*child, indent + "  ");
                    continue;
                }
                lines.add (indent + child->getStringAttribute ("itemId") + " "
                           + juce::File (child->getStringAttribute ("preset_file")).getRelativePathFrom (presetsFolder) + " '"
                           + child->getStringAttribute ("preset_name") + "' " + child->getStringAttribute ("uid"));
            }
        };
        walk (manager->getPresetTree(), {});
        return lines;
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

TEST_F (PresetLibraryTest, ChangesBehindAnOpenEditorNeverHoldTheMessageThreadLongAndListAsANewEditorDoes)
{
    // Other programs change the user's presets while the editor is open (a file manager removes
    // some, a sync client rewrites them with the same content), then the user acts and the list
    // is read again.
    const auto outsideFile = home.dir.getChildFile ("Shared Lead.sp_preset");
    const int count = 3000;
    auto user = [this] (int i) { return userFolder.getChildFile ("p" + juce::String (i).paddedLeft ('0', 5) + ".sp_preset"); };
    auto rewrite = [] (const juce::File& file) { makePresetFile (file, file.getFileNameWithoutExtension()); };

    struct Case
    {
        const char* what;
        std::function<void()> change;
        std::function<void()> act;
        juce::StringArray warnings;
    };

    const std::vector<Case> cases {
        { "1,000 of 3,000 removed, then Save As",
          [&] { for (int i = 1; i < count; i += 3) user (i).deleteFile(); },
          [&] { manager->savePresetAs ("Saved"); } },

        { "3,000 rewritten with the same content, then Delete",
          [&] { for (int i = 0; i < count; ++i) rewrite (user (i)); },
          [&] { manager->deletePreset (processor.getPresetUid()); } },

        { "1,000 removed, 1,000 rewritten and 300 added, then a drop",
          [&]
          {
              for (int i = 0; i < count; ++i)
                  if (i % 3 == 1)
                      user (i).deleteFile();
                  else if (i % 3 == 2)
                      rewrite (user (i));
              for (int i = count; i < count + 300; ++i)
                  makePresetFile (user (i), "p" + juce::String (i));
              makePresetFile (outsideFile, "Shared Lead");
          },
          [&] { manager->filesDropped ({ outsideFile.getFullPathName() }, 0, 0); } },

        { "1,000 removed and the current preset's file replaced, then Save",
          [&]
          {
              for (int i = 1; i < count; i += 3)
                  user (i).deleteFile();
              writePreset (user (1500), "uid=\"{11111111-2222-3333-4444-555555555555}\" preset_name=\"Theirs\"");
          },
          [&] { EXPECT_FALSE (manager->saveCurrentPreset()); },
          { "Preset file changed!" } },
    };

    const auto baseline = baselineHold();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        presetsFolder.deleteRecursively();
        makeFolder (presetsFolder, "User", count);
        makeManager (presetsFolder, &combo);
        ASSERT_TRUE (manager->loadPresetByItemId (itemIdOfName ("p1500")));

        c.change();

        HoldMeter meter;
        meter.start();
        pumpFor (20);
        c.act();
        waitForList();
        pumpFor (20);
        const auto held = meter.stop();
        std::cout << c.what << ": longest hold " << held << " ms, input waited " << meter.inputHold() << " ms\n";
        EXPECT_LT (held, 100.0 + baseline);

        juce::StringArray warnings;
        for (const auto& warning : prompts->warnings)
            warnings.add (warning.title);
        EXPECT_EQ (warnings, c.warnings);

        const auto listed = listing();
        makeManager (presetsFolder, &combo);
        EXPECT_EQ (listed, listing()) << "the list a new editor makes";
        EXPECT_GT (listed.size(), 1000);
    }
}

TEST_F (PresetLibraryTest, FolderDepthCostsNoMoreThanFolderCount)
{
    // One preset at the bottom of a thousand nested folders, as a careless sync or an archive
    // tool leaves them.
    auto folder = presetsFolder;
    juce::String relative;
    for (int depth = 0; depth < 1000; ++depth)
    {
        folder = folder.getChildFile ("d");
        relative += "d/";
    }
    ASSERT_TRUE (folder.createDirectory().wasOk());
    makePresetFile (folder.getChildFile ("Deep.sp_preset"), "Deep");

    const auto baseline = baselineHold();
    juce::StringArray listed, notices;
    double seconds = 0.0;
    const auto held = openAndClose ({ "deep", {} }, listed, notices, seconds);
    std::cout << "1,000 nested folders: listed in " << seconds << " s, longest hold " << held << " ms\n";

    EXPECT_EQ (listed, juce::StringArray (relative + "Deep.sp_preset"));
    EXPECT_LT (seconds, 2.0);
    EXPECT_LT (held, 100.0 + baseline);
}

TEST_F (PresetLibraryTest, AnEditorClosedByInputInTheTurnItsListGoesOnIsGoneForGood)
{
    // Input that closes the editor (a file descriptor the loop watches, as the display's
    // connection) is ready in the same turn of the loop as the next slice of the list.
    makeFolder (presetsFolder, "Pack", 300);
    int input[2] {};
    ASSERT_EQ (::pipe2 (input, O_NONBLOCK | O_CLOEXEC), 0);
    int closes = 0;
    juce::LinuxEventLoop::registerFdCallback (input[0], [&] (int fd)
    {
        char byte = 0;
        while (::read (fd, &byte, 1) == 1) {}
        manager.reset();
        ++closes;
    });

    makeManager (presetsFolder, &combo);
    for (int round = 0; round < 20; ++round)
    {
        // The walk's news is posted, and with it the input: both are handled in one turn, which
        // asks for the next slice; the next turn finds the input and the slice ready together.
        manager->rebuildPresetList();
        std::this_thread::sleep_for (std::chrono::milliseconds (30));
        juce::MessageManager::callAsync ([&] { [[maybe_unused]] const auto written = ::write (input[1], "x", 1); });
        ASSERT_TRUE (pumpUntil ([&] { return manager == nullptr; }, 5000));
        pumpFor (20);
        makeManager (presetsFolder, &combo);
        EXPECT_EQ (manager->getPresetCount(), 301);
    }
    EXPECT_EQ (closes, 20);

    juce::LinuxEventLoop::unregisterFdCallback (input[0]);
    ::close (input[0]);
    ::close (input[1]);
}

// Threads of ours that start while the program ends, after the statics they rely on are gone
// (JUCE's current-thread holder, the waiter of the lists freed in the background): the program
// still ends cleanly. Each case runs in a fresh copy of this program, with the exit handler set
// before anything else made those statics, so that it runs after they were destroyed.
TEST (PresetExitTest, ThreadsStartedWhileTheProgramEndsDoNoHarm)
{
    struct Quick : juce::Thread
    {
        Quick() : juce::Thread ("Quick") {}
        void run() override {}
    };

    const auto threadEndsAt = [] { Quick t; t.startThread(); t.stopThread (-1); };
    const auto listFreedAt = [] { cmn::presets::deleteInBackground (std::make_shared<juce::XmlElement> ("LIST")); };

    const struct
    {
        const char* name;
        void (*atExit)();
        void (*beforeExit)();
    } cases[] = {
        { "a thread of its own", threadEndsAt, threadEndsAt },
        { "a list freed in the background", listFreedAt, listFreedAt },
    };

    GTEST_FLAG_SET (death_test_style, "threadsafe");
    for (const auto& c : cases)
    {
        EXPECT_EXIT ({
            std::atexit (c.atExit);
            c.beforeExit();
            std::exit (0);
        }, ::testing::ExitedWithCode (0), "") << c.name;
    }
}

TEST_F (PresetLibraryTest, TheHostEndsAtOnceWhateverTheWalkWaitsOn)
{
    makeFolder (presetsFolder, "User", 3);

    if (const auto* folder = std::getenv ("QUILLET_PRESET_HOST_FOLDER"))
    {
        // The host: an editor opens while every open of a preset file waits for ever (a network
        // home whose server is gone), closes, and the host ends.
        cmn::presets::setPresetOpenDelayForTesting (std::numeric_limits<int>::max());
        manager = std::make_unique<PluginPresetManager> (processor, &selector, juce::File (folder));
        pumpFor (200);
        manager.reset();
        std::cout << "editor closed" << std::endl;
        return;
    }

    // A walk that waits while its editor closes, and wakes once the editor is gone: the editor
    // closes at once, and the walk ends on its own without touching what went with the editor.
    cmn::presets::setPresetOpenDelayForTesting (300 * 1000);
    manager = std::make_unique<PluginPresetManager> (processor, &selector, presetsFolder);
    pumpFor (50);
    const auto closing = juce::Time::getMillisecondCounterHiRes();
    manager.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - closing, 100.0);
    pumpFor (700);
    cmn::presets::setPresetOpenDelayForTesting (0);
    makeManager (presetsFolder, &combo);
    EXPECT_EQ (manager->getPresetCount(), 4);

    // The host quits: this test program, run again as the host.
    ::setenv ("QUILLET_PRESET_HOST_FOLDER", presetsFolder.getFullPathName().toRawUTF8(), 1);
    juce::ChildProcess host;
    const auto started = host.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                                         "--gtest_filter=PresetLibraryTest.TheHostEndsAtOnceWhateverTheWalkWaitsOn" });
    ::unsetenv ("QUILLET_PRESET_HOST_FOLDER");
    ASSERT_TRUE (started);

    // A host that never ends fails here instead of holding up the suite.
    std::atomic<bool> done { false };
    std::thread watchdog ([&]
    {
        for (int i = 0; i < 300 && ! done; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        if (! done)
            host.kill();
    });

    juce::String output;
    double closed = 0.0;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 30000.0;
    while (host.isRunning() && juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        char buffer[256];
        const auto read = host.readProcessOutput (buffer, sizeof (buffer));
        if (read > 0)
            output += juce::String::fromUTF8 (buffer, read);
        if (closed == 0.0 && output.contains ("editor closed"))
            closed = juce::Time::getMillisecondCounterHiRes();
    }
    const auto ended = juce::Time::getMillisecondCounterHiRes();
    done = true;
    watchdog.join();
    ASSERT_GT (closed, 0.0) << output;
    ASSERT_FALSE (host.isRunning()) << output;
    std::cout << "the host ended " << ended - closed << " ms after its editor closed\n";
    EXPECT_LT (ended - closed, 1000.0);
    EXPECT_EQ (host.getExitCode(), 0u) << output;
    host.kill();
}

namespace
{
/** A window that has the keyboard focus and notes how long each key press took to reach it. */
struct KeyWindow : juce::Component
{
    KeyWindow()
    {
        setWantsKeyboardFocus (true);
        setBounds (100, 100, 200, 100);
        addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        setVisible (true);
        toFront (true);
    }

    ~KeyWindow() override { removeFromDesktop(); }

    bool keyPressed (const juce::KeyPress&) override
    {
        if (const auto sent = sentAt.exchange (0.0); sent > 0.0)
            longest = juce::jmax (longest, juce::Time::getMillisecondCounterHiRes() - sent);
        ++keys;
        return true;
    }

    std::atomic<double> sentAt { 0.0 };   // when the press was surely in the server: xdotool had ended
    double longest = 0.0;
    std::atomic<int> keys { 0 };
};

/** Presses a key through the X server every 20 ms while it exists, as a user typing would. Each
    press is timed from when xdotool has ended (the press is then in the server) until the window
    has it; one that arrives before is not kept waiting at all. */
class KeyPresser
{
public:
    explicit KeyPresser (KeyWindow& w) : window (w)
    {
        presser = std::thread ([this]
        {
            while (running)
            {
                window.sentAt = 0.0;
                const int before = window.keys;
                const char* arguments[] = { "xdotool", "key", "a", nullptr };
                pid_t pid = 0;
                if (::posix_spawnp (&pid, "xdotool", nullptr, nullptr, const_cast<char**> (arguments), environ) == 0)
                    ::waitpid (pid, nullptr, 0);
                if (window.keys == before)
                    window.sentAt = juce::Time::getMillisecondCounterHiRes();

                for (int i = 0; i < 200 && window.keys == before && running; ++i)
                    std::this_thread::sleep_for (std::chrono::milliseconds (5));
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            }
        });
    }

    ~KeyPresser()
    {
        running = false;
        presser.join();
        pumpFor (50);
    }

private:
    KeyWindow& window;
    std::atomic<bool> running { true };
    std::thread presser;
};

class PresetLibraryInputTest : public PresetLibraryTest
{
protected:
    void SetUp() override
    {
        if (! xAvailable || ! juce::File ("/usr/bin/xdotool").existsAsFile())
            GTEST_SKIP() << "Xvfb or xdotool is not available";
    }
};
} // namespace

TEST_F (PresetLibraryInputTest, KeyPressesReachTheWindowWhileTheListIsTakenOver)
{
    for (const auto* folder : { "A", "B", "C", "D", "E", "F" })
        makeFolder (presetsFolder, folder, 2000);

    KeyWindow window;
    ASSERT_TRUE (pumpUntil ([&] { return window.isShowing() && window.getPeer() != nullptr; }, 5000));
    ASSERT_TRUE (XInput::click (window));
    window.grabKeyboardFocus();
    ASSERT_TRUE (pumpUntil ([&] { return window.hasKeyboardFocus (true); }, 5000));

    // At rest first: what a key press costs here without any list.
    double atRest = 0.0;
    {
        KeyPresser presser (window);
        pumpFor (400);
    }
    atRest = std::exchange (window.longest, 0.0);
    const int keysAtRest = window.keys.exchange (0);
    ASSERT_GT (keysAtRest, 0) << "key presses reach the window";

    {
        KeyPresser presser (window);
        pumpFor (50);
        makeManager (presetsFolder, &combo);
        pumpFor (50);
    }
    std::cout << "12,000 presets taken over: a key press waited at most " << window.longest << " ms (" << window.keys.load()
              << " presses), at rest " << atRest << " ms\n";
    EXPECT_EQ (manager->getPresetCount(), 12001);
    EXPECT_GT (window.keys, 0);
    EXPECT_LT (window.longest, 50.0 + atRest);
}
