// Saving over a preset, saving under a new name (with sub-folders), deleting, and importing
// dropped preset files.

#include "PresetTestSupport.h"

#include "DiskFaults.h"

using cmn::PluginPresetManager;
using namespace quillet::test;

namespace
{
// The fixture adds two helpers for making and listing user presets to PresetTest.
class PresetEditingTest : public PresetTest
{
protected:
    // Each name becomes the file name unchanged and is also its preset_name, so names must already
    // be legal file names. No uid is written.
    void writeUserPresets (std::initializer_list<const char*> names)
    {
        // Every file is marked is_user="1" so the manager treats it as a user preset.
        for (const auto* name : names)
            writePreset (userFolder.getChildFile (juce::String (name) + ".sp_preset"),
                         "preset_name=\"" + juce::String (name) + "\" is_user=\"1\"");
    }

    // Searches recursively, so presets in sub-folders of folder are included, each as a path
    // relative to folder.
    juce::StringArray presetFilesBelow (const juce::File& folder)
    {
        juce::StringArray paths;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*.sp_preset"))
            paths.add (f.getRelativePathFrom (folder));
        // The sort ignores case, so results don't depend on directory order. For example,
        // "dropped_preset.sp_preset" comes before "Lead(1).sp_preset", and "Lead(2).sp_preset"
        // before "Lead.sp_preset" because '(' sorts below '.'.
        paths.sort (true);
        return paths;
    }
};

} // namespace

TEST_F (PresetEditingTest, SaveReplacesTheFileKeepingItsUidAndClearsTheMark)
{
    // The file has a uid and an unknown attribute, so the test can show which attributes a save
    // carries over.
    writePreset (userFolder.getChildFile ("Mine.sp_preset"), "bass=\"0.5\" uid=\"{MINE}\" preset_name=\"Mine\" is_user=\"1\" extra=\"x\"");
    auto& m = makeManager();
    m.selectPreset (itemIdOfName ("Mine"));
    setParameter ("bass", 50.0f);
    check();
    // The change to bass must show as a modification before saving; otherwise the cleared mark
    // after the save would prove nothing.
    ASSERT_TRUE (selector.shownModified);

    ASSERT_TRUE (m.saveCurrentPreset());
    juce::XmlElement saved ("x");
    PluginPresetManager::readPresetAttributes (userFolder.getChildFile ("Mine.sp_preset"), saved);
    // The file stores the parameter's normalised value, 0.75 for the 50 set above, not the value
    // passed to setParameter.
    EXPECT_EQ (saved.getStringAttribute ("bass"), "0.75");
    // The uid comes from the old file and is not derived again from the path.
    EXPECT_EQ (saved.getStringAttribute ("uid"), "{MINE}");
    EXPECT_EQ (saved.getStringAttribute ("preset_name"), "Mine");
    EXPECT_EQ (saved.getStringAttribute ("is_user"), "1");
    // The save must not leave an extra file directly in the presets folder.
    EXPECT_TRUE (fileNames (presetsFolder).isEmpty()) << "no temporary file stays";

    check();
    EXPECT_FALSE (selector.shownModified);
    // After the save the processor carries the file's uid, so the preset stays recognised as
    // current.
    EXPECT_EQ (processor.getPresetUid(), "{MINE}");
    EXPECT_TRUE (prompts->errors.empty());

    // The default preset has no file: nothing is written.
    m.selectPreset (1);
    // Item id 1 has no file, so the save returns false and writes nothing, and no error is shown.
    EXPECT_FALSE (m.saveCurrentPreset());
    EXPECT_TRUE (fileNames (presetsFolder).isEmpty());
    EXPECT_TRUE (prompts->errors.empty());
}

TEST_F (PresetEditingTest, AFailedWriteOrRenameKeepsTheOriginalAndLeavesNoTemporaryFile)
{
    const juce::String attributes = "bass=\"0.5\" uid=\"{MINE}\" preset_name=\"Mine\" is_user=\"1\"";
    writePreset (userFolder.getChildFile ("Mine.sp_preset"), attributes);
    const auto file = userFolder.getChildFile ("Mine.sp_preset");
    // This is the exact text before any save; both failure cases compare against it.
    const auto before = file.loadFileAsString();

    auto& m = makeManager();
    m.selectPreset (itemIdOfName ("Mine"));
    setParameter ("bass", 50.0f);

    // The lambda checks everything a failed save must leave behind. The file is unchanged, User
    // holds only the original, the presets folder is empty, and exactly one error names the file,
    // its folder and the system's reason. There is no warning, and the preset is still marked
    // modified.
    auto expectFailedSave = [&] (const juce::String& shownContent, const juce::String& reason)
    {
        EXPECT_FALSE (m.saveCurrentPreset());
        EXPECT_EQ (file.loadFileAsString(), shownContent);
        EXPECT_EQ (fileNames (userFolder), juce::StringArray ("Mine.sp_preset")) << "no temporary file stays";
        EXPECT_TRUE (fileNames (presetsFolder).isEmpty());
        ASSERT_EQ (prompts->errors.size(), 1u);
        EXPECT_EQ (prompts->errors[0].title, "Write error!");
        EXPECT_EQ (prompts->errors[0].text, "Unable to write file 'Mine.sp_preset' in the folder '" + userFolder.getFullPathName() + "': " + reason);
        EXPECT_TRUE (prompts->warnings.empty());
        EXPECT_TRUE (m.isCurrentPresetModified());
        // Clearing the errors lets the second failure again expect exactly one error.
        prompts->errors.clear();
    };

    // The write fails, as on a full disk.
    {
        // The limit only lasts for this block, so it is gone before the rename case runs.
        const ScopedFileSizeLimit full (16);
        // ok is false if the guard could not be set up, and then the failure below would mean
        // nothing.
        ASSERT_TRUE (full.ok);
        expectFailedSave (before, "File too large");
    }

    // The rename fails: a copy on another file system is mounted over the preset's file.
    if (! ScopedMount::canMount())
        GTEST_SKIP() << "mounting a file system needs root";

    // This file is written from the same attributes, so its text equals before. The last check
    // relies on that.
    const auto other = home.dir.getChildFile ("other.sp_preset");
    writePreset (other, attributes);
    {
        // While the file is mounted over, the final rename onto the preset's path fails with
        // EBUSY. The guard unmounts it at the end of the block.
        const auto mounted = ScopedMount::fileOver (other, file);
        ASSERT_NE (mounted, nullptr);
        expectFailedSave (before, "Device or resource busy");
    }
    // After unmounting, both the original and the mounted copy still hold the original text.
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_EQ (other.loadFileAsString(), before);
}

TEST_F (PresetEditingTest, SaveAsSplitsSubFoldersAndStaysInsideUser)
{
    // Each entry gives the typed text, the file expected below User, and the preset name. Empty
    // parts and ".." or "." parts are dropped: "../../../etc/x" becomes "etc/x" and "a/./../b"
    // becomes "a/b". Backslashes split like slashes, and surrounding blanks are trimmed. Illegal
    // characters are removed from the folder and the file name, but the preset name keeps them
    // ("Sub*"). A slash between single quotes is dropped rather than split, giving folder "'AB'".
    const struct { const char* entered; const char* file; const char* name; } cases[] = {
        { "A/B/C", "A/B/C.sp_preset", "C" },
        { "A\\B\\C", "A/B/C.sp_preset", "C" },
        { "A//B", "A/B.sp_preset", "B" },
        { "/A/B/", "A/B.sp_preset", "B" },
        { "  Warm Lead  ", "Warm Lead.sp_preset", "Warm Lead" },
        { "../x", "x.sp_preset", "x" },
        { "../../../etc/x", "etc/x.sp_preset", "x" },
        { "a/./../b", "a/b.sp_preset", "b" },
        { "Bass: Low?/Sub*", "Bass Low/Sub.sp_preset", "Sub*" },
        { "'A/B'/C", "'AB'/C.sp_preset", "C" },
    };

    for (const auto& c : cases)
    {
        // Removing the whole folder makes each case's file the only preset found.
        presetsFolder.deleteRecursively();
        auto& m = makeManager();

        bool saved = false;
        // saved only becomes true if the callback reports success.
        m.savePresetAs (c.entered, [&saved] (bool ok) { saved = ok; });
        ASSERT_TRUE (saved) << c.entered;

        // Exactly one preset file exists, and it is inside User.
        EXPECT_EQ (presetFilesBelow (presetsFolder), juce::StringArray (juce::String ("User/") + c.file)) << c.entered;
        EXPECT_EQ (current().name, c.name) << c.entered;
        EXPECT_EQ (current().file, userFolder.getChildFile (c.file));
        EXPECT_TRUE (current().isUser);
        EXPECT_FALSE (current().isModified);
        // A new file's uid is derived from its full path.
        EXPECT_EQ (current().uid, PluginPresetManager::makePresetUid (current().file.getFullPathName()));
        EXPECT_TRUE (prompts->errors.empty()) << c.entered;
    }

    // These are where "../x" would land if ".." were followed from the presets folder or from
    // User.
    EXPECT_FALSE (home.dir.getChildFile ("Documents/Marvane/Plugin_Presets/x.sp_preset").exists());
    EXPECT_FALSE (home.dir.getChildFile ("Documents/Marvane/Plugin_Presets/MV_Quillet/x.sp_preset").exists());
}

TEST_F (PresetEditingTest, SaveAsKeepsATakenNameInANewFileAndBecomesCurrent)
{
    writeUserPresets ({ "Lead" });
    auto& m = makeManager();
    m.selectPreset (itemIdOfName ("Lead"));
    setParameter ("pan", -40.0f);

    // The dialog suggests a free name; a name typed over it is saved as it is.
    prompts->presetName = "Lead";
    m.askSavePresetAs();
    EXPECT_EQ (prompts->suggestedNames, juce::StringArray ("Lead(1)"));

    // The preset name may repeat, but the file may not. File numbering starts at (2), so the new
    // file is "Lead(2)" while the suggested name used (1).
    EXPECT_EQ (presetFilesBelow (userFolder), juce::StringArray ({ "Lead(2).sp_preset", "Lead.sp_preset" }));
    EXPECT_EQ (current().file, userFolder.getChildFile ("Lead(2).sp_preset"));
    EXPECT_EQ (current().name, "Lead");
    // The count is three: default, Lead, and the new copy.
    EXPECT_EQ (m.getPresetCount(), 3);
    check();
    EXPECT_EQ (selector.shownItemId, current().itemId);
    EXPECT_FALSE (selector.shownModified);

    // Without a current preset the suggestion is "My preset".
    processor.setPresetUid ("{GONE}");
    prompts->presetName = {};
    m.askSavePresetAs();
    // Index 1 holds the second dialog's suggestion; the first one stays at index 0.
    EXPECT_EQ (prompts->suggestedNames[1], "My preset");
}

TEST_F (PresetEditingTest, DeletingLoadsTheNextPresetOrTheOneBefore)
{
    writeUserPresets ({ "u1", "u2", "u3" });
    // This file has no is_user and lies outside User, so it counts as a factory preset.
    writePreset (presetsFolder.getChildFile ("Factory.sp_preset"), "preset_name=\"Factory\"");
    auto& m = makeManager();

    // A factory preset is never deleted.
    m.selectPreset (itemIdOfName ("Factory"));
    // Passing the factory preset's uid is refused, and its file stays.
    EXPECT_FALSE (m.deletePreset (current().uid));
    EXPECT_TRUE (presetsFolder.getChildFile ("Factory.sp_preset").existsAsFile());

    // The middle one: the next one becomes current.
    m.selectPreset (itemIdOfName ("u2"));
    // confirmDelete answers the delete question; deleteQuestions records the name each question
    // was about.
    prompts->confirmDelete = true;
    m.askDeletePreset();
    EXPECT_EQ (prompts->deleteQuestions, juce::StringArray ("u2"));
    EXPECT_EQ (presetFilesBelow (userFolder), juce::StringArray ({ "u1.sp_preset", "u3.sp_preset" }));
    EXPECT_EQ (current().name, "u3");
    // The four presets are default, Factory, u1 and u3.
    EXPECT_EQ (m.getPresetCount(), 4);

    // The last one: the one before it becomes current.
    EXPECT_TRUE (m.deletePreset (current().uid));
    EXPECT_EQ (presetFilesBelow (userFolder), juce::StringArray ("u1.sp_preset"));
    EXPECT_EQ (current().name, "u1");
    check();
    EXPECT_EQ (selector.shownItemId, current().itemId);
}

TEST_F (PresetEditingTest, AFailedDeleteIsReportedAndChangesNothing)
{
    writeUserPresets ({ "u1", "u2" });
    auto& m = makeManager();
    m.selectPreset (itemIdOfName ("u1"));
    const auto uid = current().uid;
    // An unknown uid fails without any message; the single warning counted below comes only from
    // the read-only case.
    EXPECT_FALSE (m.deletePreset ("{NOT-THERE}"));

    if (! ScopedMount::canMount())
        GTEST_SKIP() << "a read-only folder for root needs a mount";

    // The folder is read-only: the file stays, the user is told, and nothing else changes.
    {
        // A read-only mount makes the delete fail even for root, which can otherwise write
        // anywhere.
        const auto readOnly = ScopedMount::readOnly (userFolder);
        ASSERT_NE (readOnly, nullptr);
        EXPECT_FALSE (m.deletePreset (uid));
    }
    EXPECT_EQ (presetFilesBelow (userFolder), juce::StringArray ({ "u1.sp_preset", "u2.sp_preset" }));
    ASSERT_EQ (prompts->warnings.size(), 1u);
    EXPECT_EQ (prompts->warnings[0].title, "Delete error!");
    // The text names the file, its folder and the system's reason.
    EXPECT_EQ (prompts->warnings[0].text, "Unable to delete file 'u1.sp_preset' in the folder '" + userFolder.getFullPathName() + "': Read-only file system");
    EXPECT_EQ (processor.getPresetUid(), uid);
    // The count is still default plus u1 and u2.
    EXPECT_EQ (m.getPresetCount(), 3);
}

TEST_F (PresetEditingTest, DroppedFilesAreImportedIntoUserWithFreeNamesAndUids)
{
    // The factory Lead sets up both collisions, on the name "Lead" and on the uid {TAKEN}.
    writePreset (presetsFolder.getChildFile ("Lead.sp_preset"), "semitones=\"0.75\" uid=\"{TAKEN}\" preset_name=\"Lead\"");
    auto& m = makeManager();

    const auto dropFolder = home.dir.getChildFile ("Downloads");
    // The extension is in upper case, and the file's name and uid equal the factory preset's.
    writePreset (dropFolder.getChildFile ("one.SP_PRESET"), "semitones=\"0.25\" uid=\"{TAKEN}\" preset_name=\"Lead\" custom=\"kept\"");
    // The second file carries the uid the first copy will get from its new path.
    const auto firstCopyUid = PluginPresetManager::makePresetUid (userFolder.getChildFile ("Lead(1).sp_preset").getFullPathName());
    // This file has no preset_name, so its copy is named "dropped_preset".
    writePreset (dropFolder.getChildFile ("two.sp_preset"), "semitones=\"1.0\" uid=\"" + firstCopyUid + "\"");
    // The text file holds the product's root tag, so only its extension can cause it to be
    // refused.
    writeText (dropFolder.getChildFile ("notes.txt"), "<MV_Quillet/>");

    const juce::StringArray txt { dropFolder.getChildFile ("notes.txt").getFullPathName() };
    EXPECT_FALSE (m.isInterestedInFileDrag (txt));
    // Dropping the file anyway imports nothing, and the count stays 2.
    m.filesDropped (txt, 0, 0);
    EXPECT_EQ (m.getPresetCount(), 2);

    const juce::StringArray paths { dropFolder.getChildFile ("one.SP_PRESET").getFullPathName(),
                                    dropFolder.getChildFile ("notes.txt").getFullPathName(),
                                    dropFolder.getChildFile ("two.sp_preset").getFullPathName() };
    // A list that mixes presets with another file is accepted; notes.txt inside it is then
    // skipped.
    EXPECT_TRUE (m.isInterestedInFileDrag (paths));
    // The drop position plays no part in the result.
    m.filesDropped (paths, 10, 20);

    // "Lead" is taken, so the first copy becomes Lead(1). Both copies get the lower-case
    // extension.
    EXPECT_EQ (presetFilesBelow (userFolder), juce::StringArray ({ "dropped_preset.sp_preset", "Lead(1).sp_preset" }));
    // The four presets are default, Lead, and the two copies.
    EXPECT_EQ (m.getPresetCount(), 4);

    // Every uid is different: the first copy's is derived from its new path, and so is the
    // second's, although it collided only with the first copy, written a moment before.
    PluginPresetManager::PresetInfo one, two;
    ASSERT_TRUE (m.findPresetByFile (userFolder.getChildFile ("Lead(1).sp_preset"), one));
    ASSERT_TRUE (m.findPresetByFile (userFolder.getChildFile ("dropped_preset.sp_preset"), two));
    EXPECT_EQ (one.uid, PluginPresetManager::makePresetUid (one.file.getFullPathName()));
    EXPECT_EQ (two.uid, PluginPresetManager::makePresetUid (two.file.getFullPathName()));
    EXPECT_EQ (one.name, "Lead(1)");
    EXPECT_EQ (two.name, "dropped_preset");
    // one.SP_PRESET had no is_user, and being copied into User does not change that.
    EXPECT_FALSE (one.isUser) << "a dropped factory preset stays one";

    juce::XmlElement copy ("x");
    PluginPresetManager::readPresetAttributes (one.file, copy);
    // Attributes the manager doesn't know about are copied along with the rest.
    EXPECT_EQ (copy.getStringAttribute ("custom"), "kept");

    // The last one written is selected.
    EXPECT_EQ (current().file, two.file);
    // This is the value that two.sp_preset's semitones="1.0" loads as, so its values were applied.
    EXPECT_EQ (getParameter ("semitones"), 12.0f);
}
