// Presets on a disk as users really keep it: files renamed, copied and backed up by hand, a file
// whose name differs only in letter case, names that read like paths or would hide, long names
// in any script, linked folders and files far larger than a preset. Every step says which files
// it writes or deletes (nothing else below the home folder, where the program runs too, may
// change) and which preset the selector, the toolbar's own combo, then shows.

#include "PresetTestSupport.h"

#include "editor/PluginPresetCombo.h"
#include "editor/PluginPresetKeys.h"
#include "engine/ProductInfo.h"

#include <map>

using cmn::PluginPresetManager;
using namespace quillet::test;

namespace
{
juce::String repeated (const char* utf8, int times)
{
    return juce::String::repeatedString (juce::CharPointer_UTF8 (utf8), times);
}

class PresetUserDiskTest : public PresetTest
{
protected:
    /** One thing the user does, and what it must do on disk and in the selector. */
    struct Step
    {
        const char* what;
        std::function<void()> act;
        juce::StringArray written, deleted;   // relative to the presets folder; "~/" for the home folder
        juce::String shown;                   // the file of the preset the selector shows, or "default"
        bool checked = true;                  // false: done outside the plug-in, nothing to check
    };

    static Step outside (const char* what, std::function<void()> act) { return { what, std::move (act), {}, {}, {}, false }; }

    struct Case
    {
        const char* what;
        std::vector<Step> steps;
    };

    void run (const std::vector<Case>& cases)
    {
        // The program runs in the home folder, so that a file written where it runs shows too.
        const auto workingDirectoryBefore = juce::File::getCurrentWorkingDirectory();
        const auto work = home.dir.getChildFile ("work");
        work.createDirectory();
        work.setAsCurrentWorkingDirectory();

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            startAfresh();

            for (const auto& step : c.steps)
            {
                SCOPED_TRACE (step.what);
                const auto before = snapshot();
                step.act();
                if (! step.checked)
                    continue;

                check();
                const auto after = snapshot();
                juce::StringArray written, deleted;
                for (const auto& [path, content] : after)
                    if (const auto was = before.find (path); was == before.end() || was->second != content)
                        written.add (path);
                for (const auto& [path, content] : before)
                    if (after.count (path) == 0)
                        deleted.add (path);

                EXPECT_EQ (written, sorted (step.written));
                EXPECT_EQ (deleted, sorted (step.deleted));
                EXPECT_EQ (shownFile(), step.shown);
                EXPECT_TRUE (prompts->errors.empty()) << prompts->errors.front().text;
            }
        }

        workingDirectoryBefore.setAsCurrentWorkingDirectory();
    }

    void startAfresh()
    {
        manager.reset();
        for (const auto* folder : { "Documents", "sync", "Downloads" })
            home.dir.getChildFile (folder).deleteRecursively();
        processor.readParamsFromXml (processor.getDefaultState());
        processor.setPresetUid (cmn::product::defaultPresetUid);
        reopen();
    }

    /** A new editor: a new manager on the same processor. */
    void reopen() { makeManager (presetsFolder, &combo); }

    void saveAs (const juce::String& name)
    {
        bool saved = false;
        manager->savePresetAs (name, [&saved] (bool ok) { saved = ok; });
        EXPECT_TRUE (saved) << name;
        EXPECT_TRUE (manager->isCurrentPresetUser()) << "Save and Delete are offered for it";
    }

    /** Changes the sound, then saves over the current preset. */
    void save()
    {
        setParameter ("bass", getParameter ("bass") > 0.0f ? -60.0f : 60.0f);
        EXPECT_TRUE (manager->saveCurrentPreset());
    }

    void remove()
    {
        prompts->confirmDelete = true;
        manager->askDeletePreset();
    }

    void select (const juce::String& key)
    {
        PluginPresetManager::PresetInfo info;
        ASSERT_TRUE (manager->findPresetByFile (presetsFolder.getChildFile (key), info)) << key;
        manager->selectPreset (info.itemId);
    }

    void drop (const juce::String& fileName) { manager->filesDropped ({ downloads.getChildFile (fileName).getFullPathName() }, 0, 0); }

    /** A preset file of exactly the given size. */
    static void writePresetOfSize (const juce::File& file, const juce::String& name, int bytes)
    {
        const juce::String head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MV_Quillet preset_name=\"" + name + "\" pad=\"";
        const juce::String tail = "\"/>\n";
        writeText (file, head + juce::String::repeatedString ("x", bytes - head.length() - tail.length()) + tail);
        ASSERT_EQ (file.getSize(), bytes);
    }

    juce::String keyOf (const juce::File& file) const
    {
        return file.isAChildOf (presetsFolder) ? file.getRelativePathFrom (presetsFolder) : "~/" + file.getRelativePathFrom (home.dir);
    }

    /** The file of the preset the selector shows; the selector's text must be that preset's name. */
    juce::String shownFile()
    {
        PluginPresetManager::PresetInfo info;
        if (! manager->findPresetByItemId (combo.getSelectedId(), info))
            return "(nothing)";

        EXPECT_EQ (combo.getText(), info.name.isEmpty() ? "(Unnamed preset)" : info.name);
        EXPECT_EQ (info.uid, processor.getPresetUid()) << "the selector shows the current preset";
        return info.file == juce::File() ? "default" : keyOf (info.file);
    }

    /** Every file below the home folder (the settings file aside) with its content; a file reached
        through a linked folder counts once, where it really is. */
    std::map<juce::String, juce::String> snapshot() const
    {
        std::map<juce::String, juce::String> files;
        for (const auto& f : home.dir.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
            if (! f.isAChildOf (home.dir.getChildFile (".config")))
                files[keyOf (f)] = f.loadFileAsString();
        return files;
    }

    static juce::StringArray sorted (juce::StringArray names)
    {
        names.sort (false);
        return names;
    }

    cmn::PluginPresetCombo combo { nullptr };
    const juce::File downloads = home.dir.getChildFile ("Downloads");
};
} // namespace

TEST_F (PresetUserDiskTest, EveryOperationActsOnTheFileOfThePresetTheUserChose)
{
    const auto mineUid = [this] { return PluginPresetManager::makePresetUid (userFolder.getChildFile ("Mine.sp_preset").getFullPathName()); };

    run ({
        { "a saved preset renamed in a file manager, then saved again under its old name",
          {
              { "save as Lead", [&] { saveAs ("Lead"); }, { "User/Lead.sp_preset" }, {}, "User/Lead.sp_preset" },
              outside ("the file is renamed", [&] { userFolder.getChildFile ("Lead.sp_preset").moveFileTo (userFolder.getChildFile ("Lead old.sp_preset")); }),
              { "save as Lead again", [&] { saveAs ("Lead"); }, { "User/Lead.sp_preset" }, {}, "User/Lead.sp_preset" },
              { "save", [&] { save(); }, { "User/Lead.sp_preset" }, {}, "User/Lead.sp_preset" },
              { "delete: the next preset before it becomes current", [&] { remove(); }, {}, { "User/Lead.sp_preset" }, "User/Lead old.sp_preset" },
              { "save the renamed one", [&] { save(); }, { "User/Lead old.sp_preset" }, {}, "User/Lead old.sp_preset" },
          } },

        { "a backup copy of User inside the presets folder",
          {
              { "save as Mine", [&] { saveAs ("Mine"); }, { "User/Mine.sp_preset" }, {}, "User/Mine.sp_preset" },
              outside ("User is copied to Backup", [&] { ASSERT_TRUE (userFolder.copyDirectoryTo (presetsFolder.getChildFile ("Backup"))); }),
              { "reopened, the original is still the current preset", [&] { reopen(); }, {}, {}, "User/Mine.sp_preset" },
              { "save", [&] { save(); }, { "User/Mine.sp_preset" }, {}, "User/Mine.sp_preset" },
              { "select the backup", [&] { select ("Backup/Mine.sp_preset"); }, {}, {}, "Backup/Mine.sp_preset" },
              { "save the backup", [&] { save(); }, { "Backup/Mine.sp_preset" }, {}, "Backup/Mine.sp_preset" },
              { "select the original", [&] { select ("User/Mine.sp_preset"); }, {}, {}, "User/Mine.sp_preset" },
              { "delete the original", [&] { remove(); }, {}, { "User/Mine.sp_preset" }, "Backup/Mine.sp_preset" },
          } },

        { "a copy renamed inside User, both carrying one uid",
          {
              outside ("Mine and its copy", [&]
              {
                  auto mine = PluginPresetManager::createPresetXml (processor, mineUid(), "Mine");
                  mine->setAttribute ("is_user", 1);
                  userFolder.createDirectory();
                  ASSERT_TRUE (mine->writeTo (userFolder.getChildFile ("Mine.sp_preset")));
                  ASSERT_TRUE (userFolder.getChildFile ("Mine.sp_preset").copyFileTo (userFolder.getChildFile ("Mine variant.sp_preset")));
                  processor.setPresetUid (mineUid());
              }),
              { "opened, the original is current", [&] { reopen(); }, {}, {}, "User/Mine.sp_preset" },
              { "select the copy", [&] { select ("User/Mine variant.sp_preset"); }, {}, {}, "User/Mine variant.sp_preset" },
              { "select the original", [&] { select ("User/Mine.sp_preset"); }, {}, {}, "User/Mine.sp_preset" },
              { "save", [&] { save(); }, { "User/Mine.sp_preset" }, {}, "User/Mine.sp_preset" },
              { "select the copy again", [&] { select ("User/Mine variant.sp_preset"); }, {}, {}, "User/Mine variant.sp_preset" },
              { "save the copy", [&] { save(); }, { "User/Mine variant.sp_preset" }, {}, "User/Mine variant.sp_preset" },
              { "delete the copy", [&] { remove(); }, {}, { "User/Mine variant.sp_preset" }, "User/Mine.sp_preset" },
          } },

        { "names that differ only in letter case",
          {
              outside ("User holds A, a file a arrives", [&]
              {
                  writePreset (userFolder.getChildFile ("A.sp_preset"), "preset_name=\"Upper\" is_user=\"1\"");
                  writePreset (downloads.getChildFile ("a.sp_preset"), "preset_name=\"a\" is_user=\"1\"");
                  reopen();
              }),
              { "drop a", [&] { drop ("a.sp_preset"); }, { "User/a.sp_preset" }, {}, "User/a.sp_preset" },
          } },

        { "names starting with ~, which paths read as the home folder",
          {
              { "save as ~Pad", [&] { saveAs ("~Pad"); }, { "User/~Pad.sp_preset" }, {}, "User/~Pad.sp_preset" },
              { "save as Bass/~Sub", [&] { saveAs ("Bass/~Sub"); }, { "User/Bass/~Sub.sp_preset" }, {}, "User/Bass/~Sub.sp_preset" },
              { "save as ~", [&] { saveAs ("~"); }, { "User/~.sp_preset" }, {}, "User/~.sp_preset" },
              { "save as ~/x", [&] { saveAs ("~/x"); }, { "User/~/x.sp_preset" }, {}, "User/~/x.sp_preset" },
              { "save as ~root/y", [&] { saveAs ("~root/y"); }, { "User/~root/y.sp_preset" }, {}, "User/~root/y.sp_preset" },
              outside ("a preset named ~Wave arrives", [&] { writePreset (downloads.getChildFile ("wave.sp_preset"), "preset_name=\"~Wave\""); }),
              { "drop it", [&] { drop ("wave.sp_preset"); }, { "User/~Wave.sp_preset" }, {}, "User/~Wave.sp_preset" },
          } },

        { "blank names and names starting with a dot",
          {
              { "save as nothing", [&] { saveAs (""); }, { "User/My Preset.sp_preset" }, {}, "User/My Preset.sp_preset" },
              { "save as a separator", [&] { saveAs (" / "); }, { "User/My Preset(1).sp_preset" }, {}, "User/My Preset(1).sp_preset" },
              { "save as .hidden", [&] { saveAs (".hidden"); }, { "User/hidden.sp_preset" }, {}, "User/hidden.sp_preset" },
              { "save as ..x/.y", [&] { saveAs ("..x/.y"); }, { "User/x/y.sp_preset" }, {}, "User/x/y.sp_preset" },
              { "save as ...", [&] { saveAs ("..."); }, { "User/My Preset(2).sp_preset" }, {}, "User/My Preset(2).sp_preset" },
              outside ("a preset whose name climbs folders arrives", [&] { writePreset (downloads.getChildFile ("up.sp_preset"), "preset_name=\"../../../../x\""); }),
              { "drop it", [&] { drop ("up.sp_preset"); }, { "User/x.sp_preset" }, {}, "User/x.sp_preset" },
          } },

        { "long names in several scripts",
          {
              { "save as 100 CJK characters", [&] { saveAs (repeated ("\xe9\x9f\xb3", 100)); },
                { "User/" + repeated ("\xe9\x9f\xb3", 81) + ".sp_preset" }, {}, "User/" + repeated ("\xe9\x9f\xb3", 81) + ".sp_preset" },
              { "again: the counter fits as well", [&] { saveAs (repeated ("\xe9\x9f\xb3", 100)); },
                { "User/" + repeated ("\xe9\x9f\xb3", 80) + "(2).sp_preset" }, {}, "User/" + repeated ("\xe9\x9f\xb3", 80) + "(2).sp_preset" },
              { "save as 70 emoji", [&] { saveAs (repeated ("\xf0\x9f\x98\x80", 70)); },
                { "User/" + repeated ("\xf0\x9f\x98\x80", 61) + ".sp_preset" }, {}, "User/" + repeated ("\xf0\x9f\x98\x80", 61) + ".sp_preset" },
              { "save as 200 letters", [&] { saveAs (juce::String::repeatedString ("a", 200)); },
                { "User/" + juce::String::repeatedString ("a", 128) + ".sp_preset" }, {}, "User/" + juce::String::repeatedString ("a", 128) + ".sp_preset" },
              { "a long folder name", [&] { saveAs (repeated ("\xe9\x9f\xb3", 100) + "/x"); },
                { "User/" + repeated ("\xe9\x9f\xb3", 85) + "/x.sp_preset" }, {}, "User/" + repeated ("\xe9\x9f\xb3", 85) + "/x.sp_preset" },
          } },

        { "User linked to a synced folder",
          {
              outside ("User is a link", [&]
              {
                  writePreset (home.dir.getChildFile ("sync/User/Synced.sp_preset"), "preset_name=\"Synced\" is_user=\"1\"");
                  presetsFolder.createDirectory();
                  ASSERT_TRUE (home.dir.getChildFile ("sync/User").createSymbolicLink (userFolder, true));
              }),
              { "opened", [&] { reopen(); }, {}, {}, "default" },
              { "select the synced preset", [&] { select ("User/Synced.sp_preset"); }, {}, {}, "User/Synced.sp_preset" },
              { "save as New", [&] { saveAs ("New"); }, { "~/sync/User/New.sp_preset" }, {}, "User/New.sp_preset" },
              { "save", [&] { save(); }, { "~/sync/User/New.sp_preset" }, {}, "User/New.sp_preset" },
              { "delete", [&] { remove(); }, {}, { "~/sync/User/New.sp_preset" }, "User/Synced.sp_preset" },
          } },

        { "links that loop back into the presets",
          {
              outside ("a preset and two loops", [&]
              {
                  writePreset (userFolder.getChildFile ("Mine.sp_preset"), "preset_name=\"Mine\" is_user=\"1\"");
                  ASSERT_TRUE (userFolder.createSymbolicLink (userFolder.getChildFile ("Again"), true));
                  userFolder.getChildFile ("Sub").createDirectory();
                  ASSERT_TRUE (presetsFolder.createSymbolicLink (userFolder.getChildFile ("Sub/Top"), true));
              }),
              { "opened: each preset listed once", [&] { reopen(); EXPECT_EQ (manager->getPresetCount(), 2); }, {}, {}, "default" },
              { "select it", [&] { select ("User/Mine.sp_preset"); }, {}, {}, "User/Mine.sp_preset" },
              { "save", [&] { save(); }, { "User/Mine.sp_preset" }, {}, "User/Mine.sp_preset" },
          } },

        { "files larger than a preset can be",
          {
              outside ("one at the limit, one beyond it", [&]
              {
                  writePresetOfSize (userFolder.getChildFile ("Fits.sp_preset"), "Fits", (int) cmn::presets::maximumPresetFileSize);
                  writePresetOfSize (userFolder.getChildFile ("Big.sp_preset"), "Big", (int) cmn::presets::maximumPresetFileSize + 1);
                  writePresetOfSize (downloads.getChildFile ("Huge.sp_preset"), "Huge", (int) cmn::presets::maximumPresetFileSize + 1);
              }),
              { "opened: the larger one is no preset", [&]
                {
                    reopen();
                    EXPECT_EQ (manager->getPresetCount(), 2);
                    EXPECT_EQ (itemIdOfName ("Big"), 0);
                },
                {}, {}, "default" },
              { "select the one that fits", [&] { select ("User/Fits.sp_preset"); }, {}, {}, "User/Fits.sp_preset" },
              { "a larger one dropped is not imported", [&] { drop ("Huge.sp_preset"); EXPECT_EQ (manager->getPresetCount(), 2); },
                {}, {}, "User/Fits.sp_preset" },
          } },
    });
}
