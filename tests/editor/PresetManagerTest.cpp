// The preset tree (scan, order, item ids), loading, stepping, the modified mark, the A/B switch
// and the switch-away question.

#include "PresetTestSupport.h"

#include "DiskFaults.h"

#include "editor/PluginPresetKeys.h"
#include "editor/PluginPresetScanner.h"

#include <thread>
#include <tuple>

#include <fcntl.h>
#include <unistd.h>

using cmn::PluginPresetManager;
using namespace quillet::test;

namespace
{
class PresetManagerTest : public PresetTest
{
protected:
    /** Preset names in menu order: the tree walked depth first. */
    juce::StringArray menuOrder()
    {
        juce::StringArray names;
        std::function<void (const juce::XmlElement&)> walk = [&] (const juce::XmlElement& parent)
        {
            for (auto* child : parent.getChildIterator())
            {
                if (child->hasAttribute ("uid"))
                    names.add (child->getStringAttribute ("preset_name"));
                else
                    walk (*child);
            }
        };
        walk (manager->getPresetTree());
        return names;
    }

    /** Preset names in item id order (previous and next). */
    juce::StringArray itemOrder()
    {
        juce::StringArray names;
        for (int id = 1; id <= manager->getPresetCount(); ++id)
        {
            PluginPresetManager::PresetInfo info;
            EXPECT_TRUE (manager->findPresetByItemId (id, info)) << id;
            names.add (info.name);
        }
        return names;
    }

    /** Three presets of differing values in the folder, as the tests below use them. */
    void writeThreePresets()
    {
        writePreset (presetsFolder.getChildFile ("Factory.sp_preset"), "semitones=\"0.75\" preset_name=\"Factory\"");
        writePreset (userFolder.getChildFile ("Mine.sp_preset"), "semitones=\"0.25\" cents=\"0.75\" preset_name=\"Mine\" is_user=\"1\"");
        writePreset (userFolder.getChildFile ("Other.sp_preset"), "semitones=\"1.0\" preset_name=\"Other\" is_user=\"1\"");
    }
};
} // namespace

TEST_F (PresetManagerTest, AnEmptyFolderHoldsOnlyTheDefaultPreset)
{
    auto& m = makeManager();

    EXPECT_EQ (m.getPresetCount(), 1);
    const auto* def = m.getPresetTree().getFirstChildElement();
    ASSERT_NE (def, nullptr);
    EXPECT_EQ (m.getPresetTree().getTagName(), "Marvane_MV_Quillet");
    EXPECT_EQ (def->getTagName(), "preset1");
    EXPECT_EQ (def->getStringAttribute ("uid"), "{04C6D348-F041-D486-003F-DD970C58DE41}");
    EXPECT_EQ (def->getStringAttribute ("preset_name"), "default");
    EXPECT_EQ (def->getIntAttribute ("itemId"), 1);
    EXPECT_EQ (def->getStringAttribute ("is_user"), "0");
    EXPECT_FALSE (def->hasAttribute ("preset_file"));
    EXPECT_TRUE (processor.paramsMatchXml (*def));

    EXPECT_EQ (selector.listChanges, 1);
    check();
    EXPECT_EQ (selector.shownItemId, 1);
    EXPECT_FALSE (selector.shownModified);
    EXPECT_FALSE (m.canSelectPrevious());
    EXPECT_FALSE (m.canSelectNext());
    EXPECT_FALSE (m.isCurrentPresetUser());
}

TEST_F (PresetManagerTest, TheListShowsPresetsInNameOrderAndPreviousAndNextFollowIt)
{
    // Written out of order and in mixed letter case; the files' names run against the presets'
    // names, so that the order of the walk (by file name) is not the list's.
    for (int i = 1; i <= 12; ++i)
        writePreset (presetsFolder.getChildFile ("p" + juce::String (i).paddedLeft ('0', 2) + ".sp_preset"),
                     "preset_name=\"" + juce::String (i % 3 == 0 ? "STEP " : "Step ") + juce::String (13 - i) + "\"");
    writePreset (userFolder.getChildFile ("u2.sp_preset"), "preset_name=\"u1\" is_user=\"1\"");
    writePreset (userFolder.getChildFile ("U1.sp_preset"), "preset_name=\"u2\" is_user=\"1\"");
    writeText (presetsFolder.getChildFile ("notes.txt"), "not a preset");
    presetsFolder.getChildFile ("Empty").createDirectory();

    auto& m = makeManager();
    ASSERT_EQ (m.getPresetCount(), 15);

    // Numbers count as numbers (Step 2 before Step 10), letter case is ignored, User comes last.
    const juce::StringArray listed { "default", "STEP 1", "Step 2", "Step 3", "STEP 4", "Step 5", "Step 6", "STEP 7",
                                     "Step 8", "Step 9", "STEP 10", "Step 11", "Step 12", "u1", "u2" };
    EXPECT_EQ (menuOrder(), listed);

    // Next walks the list to its end, Previous walks it back.
    juce::StringArray visited { current().name };
    while (m.canSelectNext())
    {
        m.selectNextPreset();
        visited.add (current().name);
    }
    EXPECT_EQ (visited, listed);
    EXPECT_EQ (current().name, "u2");

    juce::StringArray back { current().name };
    while (m.canSelectPrevious())
    {
        m.selectPreviousPreset();
        back.add (current().name);
    }
    std::reverse (back.begin(), back.end());
    EXPECT_EQ (back, listed);
    EXPECT_EQ (current().itemId, 1);

    // The tree's preset elements carry their file, item id (in walk order) and a uid from their path.
    PluginPresetManager::PresetInfo info;
    ASSERT_TRUE (m.findPresetByItemId (14, info));
    EXPECT_EQ (info.file, userFolder.getChildFile ("U1.sp_preset"));
    EXPECT_EQ (info.name, "u2");
    EXPECT_EQ (info.uid, PluginPresetManager::makePresetUid (info.file.getFullPathName()));
    EXPECT_TRUE (info.isUser);
    ASSERT_TRUE (m.findPresetByFile (userFolder.getChildFile ("U1.sp_preset"), info));
    EXPECT_EQ (info.itemId, 14);
    EXPECT_FALSE (m.findPresetByFile (userFolder, info)) << "a folder is no preset";
    EXPECT_FALSE (m.findPresetByItemId (16, info));
    EXPECT_FALSE (m.findPresetByItemId (0, info));
}

TEST_F (PresetManagerTest, NamesCompareWithNumbersAsNumbersAndCaseIgnored)
{
    auto sign = [] (const juce::String& a, const juce::String& b)
    {
        const auto c = cmn::presets::NameOrder (a).compare (cmn::presets::NameOrder (b));
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    };

    const struct
    {
        const char* a;
        const char* b;
        int order;   // -1: a first
    } cases[] = {
        { "Many 1-0009", "Many 1-0010", -1 },
        { "Many 1-0099", "Many 1-0100", -1 },
        { "preset2", "preset10", -1 },
        { "Lead 9", "lead 10", -1 },             // case ignored, numbers as numbers
        { "lead", "Lead 1", -1 },                // the shorter first
        { "Lead 7", "Lead 007", 1 },             // the same number: by the exact text ("0" before "7")
        { "Lead", "lead", -1 },                  // the same but for case: by the exact text
        { "Pad 99999999999999999999", "Pad 100000000000000000000", -1 },   // beyond any integer
        { "a1", "ab", -1 },                      // a digit against a letter: as characters
        { "a-1", "a1", -1 },
        { "Élan 2", "élan 10", -1 },             // beyond ASCII: lowered too
        { "(Unnamed preset)", "Alpha", -1 },
        { "x", "x", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.a) + " / " + c.b);
        EXPECT_EQ (sign (juce::CharPointer_UTF8 (c.a), juce::CharPointer_UTF8 (c.b)), c.order);
        EXPECT_EQ (sign (juce::CharPointer_UTF8 (c.b), juce::CharPointer_UTF8 (c.a)), -c.order);
    }
}

TEST_F (PresetManagerTest, GroupsSortBeforePresetsAndLinkedFoldersAreReadOnce)
{
    writePreset (presetsFolder.getChildFile ("a.sp_preset"), "preset_name=\"a\"");
    writePreset (presetsFolder.getChildFile ("zeta/z.sp_preset"), "preset_name=\"z\"");
    writePreset (presetsFolder.getChildFile ("Bass/b.sp_preset"), "preset_name=\"b\"");
    writePreset (userFolder.getChildFile ("Sub/s.sp_preset"), "preset_name=\"s\" is_user=\"1\"");
    writePreset (home.dir.getChildFile ("elsewhere/e.sp_preset"), "preset_name=\"e\"");

    // A link out of the presets folder is followed; links back into it (loops) and a second link
    // to a folder already read are not read again.
    ASSERT_TRUE (home.dir.getChildFile ("elsewhere").createSymbolicLink (presetsFolder.getChildFile ("Linked"), true));
    ASSERT_TRUE (home.dir.getChildFile ("elsewhere").createSymbolicLink (presetsFolder.getChildFile ("Linked again"), true));
    ASSERT_TRUE (presetsFolder.createSymbolicLink (presetsFolder.getChildFile ("Loop"), true));
    ASSERT_TRUE (userFolder.createSymbolicLink (userFolder.getChildFile ("Sub/Up"), true));

    auto& m = makeManager();
    EXPECT_EQ (m.getPresetCount(), 6);
    EXPECT_EQ (menuOrder(), juce::StringArray ({ "default", "b", "e", "z", "a", "s" }));

    juce::StringArray topLevel;
    for (auto* child : m.getPresetTree().getChildIterator())
        topLevel.add (child->getTagName());
    EXPECT_EQ (topLevel.joinIntoString (","), "preset1,Bass,Linked,zeta,preset2,User");

    // The linked preset is found under the path it was read by.
    PluginPresetManager::PresetInfo info;
    ASSERT_TRUE (m.findPresetByFile (presetsFolder.getChildFile ("Linked/e.sp_preset"), info));
    EXPECT_EQ (info.name, "e");
}

TEST_F (PresetManagerTest, ComparePresetsIsAConsistentOrder)
{
    juce::XmlElement def ("preset1"), def2 ("preset9"), user ("User"), user2 ("user"), group ("Group"), empty ("Empty"),
        p2 ("preset12"), p10 ("preset3"), twin ("preset4"), unnamed ("preset5");
    def.setAttribute ("uid", "{04C6D348-F041-D486-003F-DD970C58DE41}");
    def2.setAttribute ("uid", "{04C6D348-F041-D486-003F-DD970C58DE41}");
    group.createNewChildElement ("preset6");
    for (auto [e, name, id] : { std::tuple { &p2, "Lead 2", 12 }, { &p10, "Lead 10", 3 }, { &twin, "Lead 10", 4 }, { &unnamed, "", 5 } })
    {
        e->setAttribute ("uid", "{" + juce::String (id) + "}");
        e->setAttribute ("preset_name", name);
        e->setAttribute ("itemId", id);
    }

    const juce::XmlElement* all[] = { &def, &def2, &user, &user2, &group, &empty, &p2, &p10, &twin, &unnamed };
    for (auto* a : all)
    {
        EXPECT_EQ (PluginPresetManager::comparePresets (a, a), 0) << a->getTagName();
        EXPECT_EQ (PluginPresetManager::comparePresets (a, nullptr), 0);
        for (auto* b : all)
        {
            const auto ab = PluginPresetManager::comparePresets (a, b);
            const auto ba = PluginPresetManager::comparePresets (b, a);
            EXPECT_EQ (ab < 0, ba > 0) << a->getTagName() << " / " << b->getTagName();
            EXPECT_EQ (ab == 0, ba == 0) << a->getTagName() << " / " << b->getTagName();
        }
    }

    EXPECT_LT (PluginPresetManager::comparePresets (&def, &group), 0);
    EXPECT_LT (PluginPresetManager::comparePresets (&group, &empty), 0);
    EXPECT_LT (PluginPresetManager::comparePresets (&empty, &p2), 0) << "Empty before Lead";
    EXPECT_LT (PluginPresetManager::comparePresets (&p2, &p10), 0) << "by name, not by tag or item id";
    EXPECT_LT (PluginPresetManager::comparePresets (&p10, &twin), 0) << "the same name: walk order";
    EXPECT_LT (PluginPresetManager::comparePresets (&unnamed, &p2), 0) << "as the list shows it: (Unnamed preset)";
    EXPECT_GT (PluginPresetManager::comparePresets (&user, &p10), 0);
}

TEST_F (PresetManagerTest, EveryPresetHasAUidOfItsOwnWithoutFilesBeingRewritten)
{
    // Three files carry one uid, and a fourth the built-in default preset's.
    const juce::String shared = "{11111111-2222-3333-4444-555555555555}";
    for (const auto* name : { "b", "c", "a" })
        writePreset (presetsFolder.getChildFile (juce::String (name) + ".sp_preset"),
                     "uid=\"" + shared + "\" preset_name=\"" + juce::String (name) + "\"");
    writePreset (presetsFolder.getChildFile ("d.sp_preset"), "uid=\"{04C6D348-F041-D486-003F-DD970C58DE41}\" preset_name=\"d\"");
    const auto before = presetsFolder.getChildFile ("d.sp_preset").loadFileAsString();

    auto& m = makeManager();
    juce::StringArray uids;
    for (int id = 1; id <= m.getPresetCount(); ++id)
    {
        PluginPresetManager::PresetInfo info;
        ASSERT_TRUE (m.findPresetByItemId (id, info));
        uids.addIfNotAlreadyThere (info.uid);
    }
    EXPECT_EQ (uids.size(), 5);
    EXPECT_EQ (uids[1], shared) << "the first one scanned keeps it";
    EXPECT_EQ (menuOrder(), juce::StringArray ({ "default", "a", "b", "c", "d" })) << "d no longer sorts as the default";
    EXPECT_EQ (presetsFolder.getChildFile ("d.sp_preset").loadFileAsString(), before);

    // The fresh uids stay the same from one scan to the next, and the current preset with them.
    m.selectPreset (itemIdOfName ("c"));
    const auto uidOfC = processor.getPresetUid();
    EXPECT_NE (uidOfC, shared);
    m.rebuildPresetList();
    waitForList();
    EXPECT_EQ (current().name, "c");
    makeManager();
    EXPECT_EQ (current().name, "c");
    EXPECT_EQ (processor.getPresetUid(), uidOfC);
}

TEST_F (PresetManagerTest, LoadingAppliesValidValuesOnly)
{
    writePreset (presetsFolder.getChildFile ("Odd.sp_preset"),
                 "semitones=\"nan\" cents=\"inf\" bass=\"2.5\" mid=\"-1\" treble=\"0.75\" pan=\"x\" preset_name=\"Odd\"");
    writePreset (presetsFolder.getChildFile ("Sparse.sp_preset"), "mix=\"0.0\" preset_name=\"Sparse\"");
    auto& m = makeManager();

    setParameter ("semitones", 5.0f);
    setParameter ("cents", -20.0f);
    setParameter ("pan", 30.0f);
    setParameter ("mix", 80.0f);

    ASSERT_TRUE (m.loadPresetByItemId (itemIdOfName ("Odd")));
    EXPECT_EQ (getParameter ("semitones"), 5.0f) << "nan is ignored";
    EXPECT_EQ (getParameter ("cents"), -20.0f) << "infinity is ignored";
    EXPECT_EQ (getParameter ("bass"), 100.0f) << "clamped";
    EXPECT_EQ (getParameter ("mid"), -100.0f) << "clamped";
    EXPECT_EQ (getParameter ("treble"), 50.0f);
    EXPECT_EQ (getParameter ("pan"), 30.0f) << "unreadable text is ignored";
    EXPECT_EQ (getParameter ("mix"), 80.0f) << "a value the file lacks is kept";

    // The preset now stands for what was applied, so it is not modified.
    check();
    EXPECT_EQ (current().name, "Odd");
    EXPECT_FALSE (current().isModified);
    EXPECT_EQ (selector.shownItemId, itemIdOfName ("Odd"));

    ASSERT_TRUE (m.loadPresetByItemId (itemIdOfName ("Sparse")));
    EXPECT_EQ (getParameter ("mix"), 0.0f);
    EXPECT_EQ (getParameter ("semitones"), 5.0f);

    ASSERT_TRUE (m.loadPresetByItemId (1));
    EXPECT_EQ (getParameter ("semitones"), 0.0f);
    EXPECT_EQ (getParameter ("mix"), 100.0f);
    EXPECT_EQ (processor.getPresetUid(), "{04C6D348-F041-D486-003F-DD970C58DE41}");
    EXPECT_FALSE (m.loadPresetByItemId (99));
}

TEST_F (PresetManagerTest, ModifiedMarkAppearsAndClearsAfterTheCheck)
{
    writeThreePresets();
    auto& m = makeManager();
    m.selectPreset (itemIdOfName ("Mine"));
    check();
    EXPECT_EQ (selector.shownItemId, itemIdOfName ("Mine"));
    EXPECT_FALSE (selector.shownModified);

    const auto stored = getParameter ("bass");
    setParameter ("bass", 40.0f);
    EXPECT_FALSE (selector.shownModified) << "the mark waits for the asynchronous check";
    check();
    EXPECT_TRUE (selector.shownModified);
    EXPECT_TRUE (m.isCurrentPresetModified());

    setParameter ("bass", stored);
    check();
    EXPECT_FALSE (selector.shownModified);

    // A change from another thread (host automation) reaches the mark through the message loop.
    std::thread automation ([this] { setParameter ("treble", -30.0f); });
    automation.join();
    EXPECT_TRUE (pumpUntil ([this] { return selector.shownModified; }));
}

TEST_F (PresetManagerTest, AnABSwitchShowsTheCurrentPresetWithoutLoading)
{
    writeThreePresets();
    auto& m = makeManager();
    m.selectPreset (itemIdOfName ("Mine"));
    check();
    const auto mineValues = processor.getParameters()[3]->getValue();

    processor.switchToStateB(); // B holds the default state
    EXPECT_TRUE (pumpUntil ([this] { return selector.shownItemId == 1; }));
    EXPECT_EQ (processor.getParameters()[3]->getValue(), 0.5f);

    processor.undo();
    EXPECT_TRUE (pumpUntil ([this] { return selector.shownItemId == itemIdOfName ("Mine"); }));
    EXPECT_EQ (processor.getParameters()[3]->getValue(), mineValues);
    EXPECT_EQ (m.getPresetCount(), 4);
}

TEST_F (PresetManagerTest, SwitchingAwayFromChangesAsksFirst)
{
    writeThreePresets();
    auto& m = makeManager();
    const auto mine = itemIdOfName ("Mine"), other = itemIdOfName ("Other"), factory = itemIdOfName ("Factory");

    // Unchanged: the switch happens at once.
    m.selectPreset (mine);
    EXPECT_EQ (current().itemId, mine);
    EXPECT_TRUE (prompts->saveChangesQuestions.empty());

    // Cancel stays with the changes; so does picking the same preset.
    setParameter ("bass", 40.0f);
    prompts->saveChanges = RecordingPrompts::cancel;
    m.selectPreset (other);
    m.selectPreset (mine);
    EXPECT_EQ (prompts->saveChangesQuestions, (std::vector<bool> { false, false })) << "a user preset is saved in place";
    EXPECT_EQ (current().itemId, mine);
    EXPECT_EQ (getParameter ("bass"), 40.0f);

    // No drops them: picking the same preset reloads it.
    prompts->saveChanges = RecordingPrompts::no;
    m.selectPreset (mine);
    EXPECT_EQ (getParameter ("bass"), 0.0f);
    EXPECT_FALSE (current().isModified);

    // Yes on a user preset saves it, then switches.
    setParameter ("bass", 50.0f);
    prompts->saveChanges = RecordingPrompts::yes;
    m.selectPreset (other);
    EXPECT_EQ (current().itemId, other);
    juce::XmlElement saved ("x");
    PluginPresetManager::readPresetAttributes (userFolder.getChildFile ("Mine.sp_preset"), saved);
    EXPECT_EQ (saved.getStringAttribute ("bass"), "0.75");

    // Yes on a factory preset asks for a name, saves a new preset and then switches to the
    // preset picked, found again by uid although the item ids moved.
    m.selectPreset (factory);
    setParameter ("mid", -50.0f);
    prompts->presetName = "Keep";
    m.selectPreset (other);
    EXPECT_EQ (prompts->saveChangesQuestions.back(), true);
    EXPECT_EQ (prompts->suggestedNames, juce::StringArray ("Factory(1)"));
    EXPECT_EQ (m.getPresetCount(), 5);
    EXPECT_TRUE (userFolder.getChildFile ("Keep.sp_preset").existsAsFile());
    EXPECT_EQ (current().name, "Other");

    // Cancelling the name dialog saves nothing and does not switch.
    m.selectPreset (itemIdOfName ("Factory"));
    setParameter ("mid", -20.0f);
    prompts->presetName = {};
    m.selectPreset (itemIdOfName ("Other"));
    EXPECT_EQ (current().name, "Factory");
    EXPECT_TRUE (current().isModified);
    EXPECT_EQ (m.getPresetCount(), 5);
}

TEST_F (PresetManagerTest, ChangesAreAskedAboutAndSavedWhetherOrNotTheCurrentPresetIsListed)
{
    struct Case
    {
        const char* what;
        std::function<void()> hide;   // after Mine was loaded and changed
        bool listFills;               // the list is still being read when the user picks another
        bool knownAtOnce = true;      // the editor knows the preset before its list finds it
    };

    auto reopenWhileReadingSlowly = [&] (bool newSession)
    {
        for (int i = 0; i < 200; ++i)
            writePreset (presetsFolder.getChildFile ("Pack/p" + juce::String (i).paddedLeft ('0', 3) + ".sp_preset"),
                         "preset_name=\"p" + juce::String (i) + "\"");
        if (newSession)
            processor.currentPresetRecord.reset(); // as in a project opened anew: only the uid is known
        cmn::presets::setPresetOpenDelayForTesting (1000);
        manager.reset();
        manager = std::make_unique<PluginPresetManager> (processor, &selector, presetsFolder);
        auto ownedPrompts = std::make_unique<RecordingPrompts>();
        prompts = ownedPrompts.get();
        manager->setPrompts (std::move (ownedPrompts));
        ASSERT_TRUE (pumpUntil ([&] { return itemIdOfName ("Factory") != 0 || manager->isListComplete(); }, 20000));
    };

    const auto mineFile = userFolder.getChildFile ("Mine.sp_preset");
    const std::vector<Case> cases {
        { "its file deleted by another program, the editor opened again",
          [&] { ASSERT_TRUE (mineFile.deleteFile()); makeManager(); }, false },
        { "the editor opened again, its list still being read (1 ms per open)", [&] { reopenWhileReadingSlowly (false); }, true },
        { "a project opened anew, the list still being read", [&] { reopenWhileReadingSlowly (true); }, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        presetsFolder.deleteRecursively();
        writeThreePresets();
        auto& m = makeManager();
        m.selectPreset (itemIdOfName ("Mine"));
        const auto mineUid = processor.getPresetUid();
        setParameter ("bass", 40.0f);

        c.hide();
        const bool filling = ! manager->isListComplete();
        EXPECT_EQ (filling, c.listFills);
        EXPECT_EQ (manager->isCurrentPresetModified(), c.knownAtOnce);
        EXPECT_EQ (manager->isCurrentPresetUser(), c.knownAtOnce) << "Save and Delete stay offered";

        // Picking another preset asks first; Cancel keeps the changes.
        prompts->saveChanges = RecordingPrompts::cancel;
        manager->selectPreset (itemIdOfName ("Factory"));
        waitForList();
        cmn::presets::setPresetOpenDelayForTesting (0);
        EXPECT_EQ (prompts->saveChangesQuestions, std::vector<bool> { false });
        EXPECT_EQ (getParameter ("bass"), 40.0f);
        EXPECT_EQ (processor.getPresetUid(), mineUid);

        // Save writes it (back) to its file, and it is listed.
        EXPECT_TRUE (manager->saveCurrentPreset());
        EXPECT_EQ (current().name, "Mine");
        juce::XmlElement saved ("x");
        PluginPresetManager::readPresetAttributes (mineFile, saved);
        EXPECT_EQ (saved.getStringAttribute ("preset_name"), "Mine");
        EXPECT_TRUE (processor.paramsMatchXml (saved));
        EXPECT_FALSE (manager->isCurrentPresetModified());
    }
}

TEST_F (PresetManagerTest, SaveAsDeleteAndSteppingWhileTheListFills)
{
    writeThreePresets();
    for (int i = 0; i < 150; ++i)
        writePreset (presetsFolder.getChildFile ("Pack/p" + juce::String (i).paddedLeft ('0', 3) + ".sp_preset"),
                     "preset_name=\"p" + juce::String (i) + "\"");

    // A disk that takes a millisecond per open: the list fills while the user works.
    cmn::presets::setPresetOpenDelayForTesting (1000);
    manager = std::make_unique<PluginPresetManager> (processor, &selector, presetsFolder);
    auto ownedPrompts = std::make_unique<RecordingPrompts>();
    prompts = ownedPrompts.get();
    manager->setPrompts (std::move (ownedPrompts));
    auto& m = *manager;
    ASSERT_TRUE (pumpUntil ([&] { return itemIdOfName ("p2") != 0; }, 20000));
    ASSERT_FALSE (m.isListComplete());

    // Next steps over what is listed so far.
    m.selectPreset (itemIdOfName ("p1"));
    m.selectNextPreset();
    EXPECT_EQ (current().name, "p2");

    // Save As makes a preset that is current and listed at once, Save works on it, Delete takes
    // it away again; a second one stays.
    m.savePresetAs ("Later/Gone");
    EXPECT_EQ (current().name, "Gone");
    EXPECT_TRUE (m.isCurrentPresetUser());
    setParameter ("bass", 30.0f);
    EXPECT_TRUE (m.saveCurrentPreset());
    prompts->confirmDelete = true;
    m.askDeletePreset();
    EXPECT_FALSE (userFolder.getChildFile ("Later/Gone.sp_preset").exists());
    m.savePresetAs ("Kept");
    EXPECT_EQ (current().name, "Kept");

    waitForList();
    cmn::presets::setPresetOpenDelayForTesting (0);
    EXPECT_EQ (current().name, "Kept");
    EXPECT_EQ (itemIdOfName ("Gone"), 0);

    // Everything is listed once, in the order a new editor lists it.
    juce::StringArray order;
    for (int id = 1; id <= m.getPresetCount(); ++id)
    {
        PluginPresetManager::PresetInfo info;
        ASSERT_TRUE (m.findPresetByItemId (id, info));
        order.add (info.name);
    }
    EXPECT_EQ (order.size(), 1 + 3 + 150 + 1);
    makeManager();
    juce::StringArray fresh;
    for (int id = 1; id <= manager->getPresetCount(); ++id)
    {
        PluginPresetManager::PresetInfo info;
        ASSERT_TRUE (manager->findPresetByItemId (id, info));
        fresh.add (info.name);
    }
    EXPECT_EQ (order, fresh);
}

TEST_F (PresetManagerTest, APresetRenamedByAnotherProgramMovesToItsPlaceInTheList)
{
    writeThreePresets();
    writePreset (presetsFolder.getChildFile ("Pack/a.sp_preset"), "preset_name=\"Alpha\"");
    writePreset (presetsFolder.getChildFile ("Pack/b.sp_preset"), "preset_name=\"Beta\"");
    auto& m = makeManager();
    EXPECT_EQ (menuOrder(), (juce::StringArray { "default", "Alpha", "Beta", "Factory", "Mine", "Other" }));

    // Another program renames the first; the list is read again after a Save As.
    writePreset (presetsFolder.getChildFile ("Pack/a.sp_preset"), "preset_name=\"Gamma\"");
    m.savePresetAs ("New");
    waitForList();
    EXPECT_EQ (menuOrder(), (juce::StringArray { "default", "Beta", "Gamma", "Factory", "Mine", "New", "Other" }));
}

TEST_F (PresetManagerTest, AFailedSaveDoesNotSwitch)
{
    writeThreePresets();
    auto& m = makeManager();
    m.selectPreset (itemIdOfName ("Mine"));
    setParameter ("bass", 40.0f);

    // The preset's file cannot be written: the disk is full.
    prompts->saveChanges = RecordingPrompts::yes;
    {
        const ScopedFileSizeLimit full (16);
        ASSERT_TRUE (full.ok);
        m.selectPreset (itemIdOfName ("Other"));
    }
    EXPECT_EQ (current().name, "Mine");
    EXPECT_EQ (getParameter ("bass"), 40.0f);
    ASSERT_EQ (prompts->errors.size(), 1u);
    EXPECT_EQ (prompts->errors[0].text, "Unable to write file 'Mine.sp_preset' in the folder '" + userFolder.getFullPathName() + "': File too large");

    // A save as that fails does not switch either.
    prompts->saveChanges = RecordingPrompts::no;
    m.selectPreset (itemIdOfName ("Factory"));
    setParameter ("mid", -50.0f);
    writeText (userFolder.getChildFile ("Blocked"), "a file, not a folder");
    prompts->saveChanges = RecordingPrompts::yes;
    prompts->presetName = "Blocked/New";
    m.selectPreset (itemIdOfName ("Other"));
    EXPECT_EQ (current().name, "Factory");
    EXPECT_EQ (getParameter ("mid"), -50.0f);
    ASSERT_EQ (prompts->errors.size(), 2u);
    EXPECT_EQ (prompts->errors[1].text, "Unable to write file 'New.sp_preset' in the folder '"
                                            + userFolder.getChildFile ("Blocked").getFullPathName() + "': Not a directory");
}
