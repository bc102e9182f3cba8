// Presets on a disk as users really keep it: files renamed, copied and backed up by hand, a file
// whose name differs only in letter case, names that read like paths or would hide, long names
// in any script, linked folders and files far larger than a preset. Every step says which files
// it writes or deletes (nothing else below the home folder, where the program runs too, may
// change) and which preset the selector, the toolbar's own combo, then shows.

#include "PresetTestSupport.h"

#include "DiskFaults.h"

#include "editor/PluginPresetCombo.h"
#include "editor/PluginPresetKeys.h"
#include "engine/ProductInfo.h"

#include <map>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using cmn::PluginPresetManager;
using namespace quillet::test;

namespace
{
// Builds a string by repeating text given as raw UTF-8 bytes. Wrapping the bytes in
// CharPointer_UTF8 makes JUCE read them as UTF-8, so each repeat adds one whole character however
// many bytes it takes. For example, repeated ("ab", 3) gives "ababab".
juce::String repeated (const char* utf8, int times)
{
    return juce::String::repeatedString (juce::CharPointer_UTF8 (utf8), times);
}

// Runs each user scenario as a list of steps on a fresh manager. After each checked step it
// compares a snapshot of every regular file under the temporary home, taken before and after, with
// the files the step says it writes and deletes. It also checks which preset the combo shows and
// the titles of the messages raised during that step alone.
class PresetUserDiskTest : public PresetTest
{
protected:
    /** One thing the user does, and what it must do on disk and in the selector. */
    struct Step
    {
        // Label of the step; run puts it in SCOPED_TRACE so a failure names the step that caused
        // it.
        const char* what;
        std::function<void()> act;
        // Keys come from keyOf, e.g. "User/A.sp_preset" or "~/sync/User/New.sp_preset". Both lists
        // are sorted before the comparison, so a step may list them in any order. A file whose
        // content changes counts as written. A rename shows as one path deleted and one path
        // written.
        juce::StringArray written, deleted;   // relative to the presets folder; "~/" for the home folder
        // Compared with shownFile(), which can also return "(nothing)" when the combo's selected
        // id matches no listed preset; no step expects that value.
        juce::String shown;                   // the file of the preset the selector shows, "default", or
                                              // "(not listed)" when the current preset is in no file
        bool checked = true;                  // false: done outside the plug-in, nothing to check
        // Error titles come first, then warning titles. The order in which the manager raised them
        // does not matter.
        juce::StringArray messages;           // the titles of the messages shown, in order
    };

    // Positional aggregate initialisation: empty written, deleted and shown, checked set to false,
    // and messages left at its default. Used for what another program or the user does to the disk
    // between the plug-in's own actions.
    static Step outside (const char* what, std::function<void()> act) { return { what, std::move (act), {}, {}, {}, false }; }

    // A named scenario. Every case starts from startAfresh, so cases cannot see each other's files
    // or preset.
    struct Case
    {
        const char* what;
        std::vector<Step> steps;
    };

    // Cases run in the order given. Steps within a case share one manager unless a step reopens
    // it. The working directory is switched for the whole run and restored at the end.
    void run (const std::vector<Case>& cases)
    {
        // The program runs in the home folder, so that a file written where it runs shows too.
        const auto workingDirectoryBefore = juce::File::getCurrentWorkingDirectory();
        // A relative path that the manager wrongly resolves against the working directory would
        // land under "work" inside the home. It would then show up in the snapshot as "~/work/..."
        // and fail the written check.
        const auto work = home.dir.getChildFile ("work");
        work.createDirectory();
        work.setAsCurrentWorkingDirectory();

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            // Each case gets a new manager, the default preset, and none of the previous case's
            // folders or mounts.
            startAfresh();

            for (const auto& step : c.steps)
            {
                SCOPED_TRACE (step.what);
                // Taken before the step acts. Only errors and warnings are cleared, so the message
                // check covers just this step. The question records (replace, save-changes,
                // delete) keep growing across the case.
                const auto before = snapshot();
                prompts->errors.clear();
                prompts->warnings.clear();
                step.act();
                if (! step.checked)
                    continue;

                // Waits for the list and runs the manager's pending re-check. Changes made on disk
                // by an earlier outside step are then noticed before the results are compared.
                check();
                // Taken after the re-check, so files the re-check itself writes or removes are
                // counted too.
                const auto after = snapshot();
                juce::StringArray written, deleted;
                // A path counts as written if it is new or its content differs. Iterating the map
                // yields keys in ascending order, which sorted() below matches for the expected
                // list.
                for (const auto& [path, content] : after)
                    if (const auto was = before.find (path); was == before.end() || was->second != content)
                        written.add (path);
                // A path present before but gone after counts as deleted. Link entries are never
                // in a snapshot, so removing a link never shows here.
                for (const auto& [path, content] : before)
                    if (after.count (path) == 0)
                        deleted.add (path);

                EXPECT_EQ (written, sorted (step.written));
                EXPECT_EQ (deleted, sorted (step.deleted));
                EXPECT_EQ (shownFile(), step.shown);

                // Titles are compared, but the message texts are joined into the failure output so
                // a mismatch shows what was actually said.
                juce::StringArray messages, texts;
                for (const auto* shown : { &prompts->errors, &prompts->warnings })
                    for (const auto& message : *shown)
                    {
                        messages.add (message.title);
                        texts.add (message.text);
                    }
                EXPECT_EQ (messages, step.messages) << texts.joinIntoString ("\n");
            }
        }

        // Reached after every case, since nothing in run itself returns early. ASSERTs inside a
        // step's lambda only leave that lambda.
        workingDirectoryBefore.setAsCurrentWorkingDirectory();
    }

    // The manager is dropped first so nothing keeps reading the folders while they are deleted.
    // Mounts are undone before their mount points are deleted. The "work" folder and the settings
    // under .config are kept.
    void startAfresh()
    {
        manager.reset();
        mounts.clear();
        for (const auto* folder : { "Documents", "sync", "Downloads" })
            home.dir.getChildFile (folder).deleteRecursively();
        // Default parameters and the default preset's uid make each case start on the preset
        // shownFile reports as "default", which has no file.
        processor.readParamsFromXml (processor.getDefaultState());
        processor.setPresetUid (cmn::product::defaultPresetUid);
        reopen();
    }

    /** A new editor: a new manager on the same processor. */
    void reopen() { makeManager (presetsFolder, &combo); }

    // The prompts answer synchronously, so the callback has run before savePresetAs returns. If it
    // never runs, saved stays false and the expectation fails. An empty or cleaned name still has
    // to produce a user preset.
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
        // Flips bass between +60 and -60 so every save changes the file's content and shows up as
        // written. For example, bass 0 becomes 60, and bass 60 becomes -60.
        setParameter ("bass", getParameter ("bass") > 0.0f ? -60.0f : 60.0f);
        EXPECT_TRUE (manager->saveCurrentPreset());
    }

    // saved starts true, so a callback that is never called also fails this expectation instead of
    // passing as a failure.
    void failToSaveAs (const juce::String& name)
    {
        bool saved = true;
        manager->savePresetAs (name, [&saved] (bool ok) { saved = ok; });
        EXPECT_FALSE (saved) << name;
    }

    // Changes the sound the same way as save(), so a false return cannot come from there being
    // nothing new to write.
    void failToSave()
    {
        setParameter ("bass", getParameter ("bass") > 0.0f ? -60.0f : 60.0f);
        EXPECT_FALSE (manager->saveCurrentPreset());
    }

    /** A and B saved, A selected, then another program moves B to A's name. */
    std::vector<Step> bMovedOntoA()
    {
        // After these steps A's file holds B's content, while the processor still carries A's uid.
        // The manager has not been re-checked yet, because the outside step is unchecked.
        return {
            { "save as A", [this] { saveAs ("A"); }, { "User/A.sp_preset" }, {}, "User/A.sp_preset" },
            { "save as B", [this] { saveAs ("B"); }, { "User/B.sp_preset" }, {}, "User/B.sp_preset" },
            { "select A", [this] { select ("User/A.sp_preset"); }, {}, {}, "User/A.sp_preset" },
            outside ("B is moved to A's name", [this] { moveOnto ("B.sp_preset", "A.sp_preset"); }),
        };
    }

    // Both names are relative to the User folder. The move replaces the file already at the target
    // name.
    void moveOnto (const juce::String& from, const juce::String& to)
    {
        ASSERT_TRUE (userFolder.getChildFile (from).moveFileTo (userFolder.getChildFile (to)));
    }

    // Appends the second list's steps after the first, moving them so their lambdas are not
    // copied.
    static std::vector<Step> withSteps (std::vector<Step> first, std::vector<Step> then)
    {
        first.insert (first.end(), std::make_move_iterator (then.begin()), std::make_move_iterator (then.end()));
        return first;
    }

    // With confirmDelete set, RecordingPrompts confirms at once, so askDeletePreset deletes the
    // current preset before returning.
    void remove()
    {
        prompts->confirmDelete = true;
        manager->askDeletePreset();
    }

    // The key is relative to the presets folder. If the file is not listed, the ASSERT leaves only
    // this helper, so no preset is selected and the step's checks then report the mismatch.
    void select (const juce::String& key)
    {
        PluginPresetManager::PresetInfo info;
        ASSERT_TRUE (manager->findPresetByFile (presetsFolder.getChildFile (key), info)) << key;
        manager->selectPreset (info.itemId);
    }

    // Passes one absolute path from Downloads as if it were dropped on the editor at position 0,0.
    void drop (const juce::String& fileName) { manager->filesDropped ({ downloads.getChildFile (fileName).getFullPathName() }, 0, 0); }

    /** A preset file of exactly the given size. */
    static void writePresetOfSize (const juce::File& file, const juce::String& name, int bytes)
    {
        // The padding length is bytes minus the head and tail lengths. Those lengths count
        // characters, so the file only comes out exactly `bytes` long when the name is ASCII; the
        // ASSERT below checks that.
        const juce::String head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MV_Quillet preset_name=\"" + name + "\" pad=\"";
        const juce::String tail = "\"/>\n";
        writeText (file, head + juce::String::repeatedString ("x", bytes - head.length() - tail.length()) + tail);
        ASSERT_EQ (file.getSize(), bytes);
    }

    // Files under the presets folder are keyed relative to it. Anything else is keyed relative to
    // home with "~/". For example, home/sync/User/New.sp_preset becomes
    // "~/sync/User/New.sp_preset", which is where a save through the linked User folder really
    // lands.
    juce::String keyOf (const juce::File& file) const
    {
        return file.isAChildOf (presetsFolder) ? file.getRelativePathFrom (presetsFolder) : "~/" + file.getRelativePathFrom (home.dir);
    }

    /** The file of the preset the selector shows; the selector's text must be that preset's name. */
    juce::String shownFile()
    {
        // "(not listed)" when the processor's uid matches no preset in the list, e.g. after the
        // file behind the current preset changed on disk.
        PluginPresetManager::PresetInfo info;
        if (! manager->findPresetByUid (processor.getPresetUid(), info))
            return "(not listed)";

        // The combo's selected id must name a listed preset. Its text must be that preset's name,
        // with "(Unnamed preset)" for an empty name, and its uid must be the processor's. Only
        // then is the file reported, so a step cannot pass on the uid alone.
        if (! manager->findPresetByItemId (combo.getSelectedId(), info))
            return "(nothing)";

        EXPECT_EQ (combo.getText(), info.name.isEmpty() ? "(Unnamed preset)" : info.name);
        EXPECT_EQ (info.uid, processor.getPresetUid()) << "the selector shows the current preset";
        // A preset with no file is the default one.
        return info.file == juce::File() ? "default" : keyOf (info.file);
    }

    /** Every file below the home folder (the settings file aside) with its content; a file reached
        through a linked folder counts once, where it really is. */
    std::map<juce::String, juce::String> snapshot() const
    {
        // Links are not followed, so a file reached through a linked folder is recorded once,
        // under its real path in the home, and a loop of links cannot make the walk endless. Files
        // under .config are skipped because they hold the settings file. Only regular files are
        // loaded: reading a FIFO here could block, and links themselves are never content.
        std::map<juce::String, juce::String> files;
        for (const auto& f : home.dir.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
            if (! f.isAChildOf (home.dir.getChildFile (".config")) && isRegularFile (f))
                files[keyOf (f)] = f.loadFileAsString();
        return files;
    }

    /** A regular file itself, not a link, FIFO, device or socket (which are never read here). */
    static bool isRegularFile (const juce::File& file)
    {
        // lstat looks at the entry itself, so a link to a regular file is not counted as one.
        struct stat status;
        return ::lstat (file.getFullPathName().toRawUTF8(), &status) == 0 && S_ISREG (status.st_mode);
    }

    static juce::StringArray sorted (juce::StringArray names)
    {
        // Case-sensitive sort, the same order in which the snapshot map hands out its keys, so
        // equal sets compare equal.
        names.sort (false);
        return names;
    }

    /** The text of the last message shown. */
    juce::String lastMessage() const
    {
        // Errors win over warnings. The result is the text of the last message of that kind, or an
        // empty string when nothing was shown since the step began.
        const auto& shown = prompts->errors.empty() ? prompts->warnings : prompts->errors;
        return shown.empty() ? juce::String() : shown.back().text;
    }

    /** Whether the entry is a link (not followed). */
    static bool isLink (const juce::File& file)
    {
        // Like isRegularFile, this does not follow the link, so it still reports true when the
        // link's target is gone.
        struct stat status;
        return ::lstat (file.getFullPathName().toRawUTF8(), &status) == 0 && S_ISLNK (status.st_mode);
    }

    /** A temporary file of ours that a crash left, and two of the user's own named as users name
        theirs, all an hour old. */
    void leaveTemporaryFiles (const juce::File& folder)
    {
        // One leftover uses our temporary prefix, and two are named as users name their own temp
        // files. The cases expect only ours to be removed, and only from the folder the plug-in
        // writes in.
        for (const auto& name : { ourLeftover, juce::String ("temp-2024010112.tmp"), juce::String ("temp-backup0001.tmp") })
        {
            writeText (folder.getChildFile (name), "left");
            // Set to an hour ago (60 * 60 = 3600 seconds), so the leftovers are old rather than
            // the temporary files of a save still running.
            ASSERT_TRUE (setModifiedSecondsAgo (folder.getChildFile (name), 60 * 60));
        }
    }

    // Built from the same prefix the atomic writer uses, so the manager takes it for one of its
    // own.
    const juce::String ourLeftover = juce::String (quillet::platform::AtomicFile::temporaryPrefix) + "Crash00000.tmp";
    // reopen shows the manager's presets in this combo instead of the recording selector, so
    // shownFile reads what the toolbar shows.
    cmn::PluginPresetCombo combo { nullptr };
    // Dropped files are written here; startAfresh deletes it with each case.
    const juce::File downloads = home.dir.getChildFile ("Downloads");
    // Declared in the derived fixture, so it is destroyed before the base fixture's home folder is
    // removed.
    ScopedMounts mounts;   // undone before the home folder goes
};
} // namespace

// Each case keeps a preset's identity tied to its file through renames, copies, odd names, links
// and oversized files. In the long-name case the expected names fit the file system's 255-byte
// name limit. The repeated three-byte character is cut to 81, and 81 × 3 + 10 bytes of
// ".sp_preset" = 253. With "(2)" it is 80 × 3 + 3 + 10 = 253. The four-byte character stops at 61
// (244 + 10). A folder name takes 85 × 3 = 255 bytes.
TEST_F (PresetUserDiskTest, EveryOperationActsOnTheFileOfThePresetTheUserChose)
{
    // The uid is made from Mine.sp_preset's full path. Both files in the third case carry the uid
    // of the original's path, which is why the original, not the copy, is current on reopening.
    const auto mineUid = [this] { return PluginPresetManager::makePresetUid (userFolder.getChildFile ("Mine.sp_preset").getFullPathName()); };

    // Save As with a blank, separator-only or dots-only name falls back to "My Preset" with a
    // counter. A name climbing folders with "../" ends up directly in User.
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
                  // The preset is written from the processor's current state with the path-based
                  // uid and marked as a user preset. The copy is then byte for byte the same, uid
                  // included.
                  auto mine = PluginPresetManager::createPresetXml (processor, mineUid(), "Mine");
                  mine->setAttribute ("is_user", 1);
                  userFolder.createDirectory();
                  ASSERT_TRUE (mine->writeTo (userFolder.getChildFile ("Mine.sp_preset")));
                  ASSERT_TRUE (userFolder.getChildFile ("Mine.sp_preset").copyFileTo (userFolder.getChildFile ("Mine variant.sp_preset")));
                  // Makes the processor carry that uid, so the reopen that follows must decide
                  // which of the two files is current.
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
                  // The User folder holds A.sp_preset, named "Upper". The dropped file a.sp_preset
                  // must become its own file without touching A. reopen runs here so the manager
                  // lists A before the drop.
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
                  // Synced lives in home/sync/User, and presets/User is made a link to that
                  // folder. The presets folder is created first because the link needs its parent.
                  // With File::createSymbolicLink the object is the target and the argument is the
                  // link.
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
                  // Two loops: User/Again points back at User, and User/Sub/Top points at the
                  // whole presets folder. The count of 2 expected below is the same as in cases
                  // with one usable preset file, so neither loop adds an entry.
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
                  // One file exactly at the size limit and two a byte over it, one of them in
                  // Downloads for the drop step.
                  writePresetOfSize (userFolder.getChildFile ("Fits.sp_preset"), "Fits", (int) cmn::presets::maximumPresetFileSize);
                  writePresetOfSize (userFolder.getChildFile ("Big.sp_preset"), "Big", (int) cmn::presets::maximumPresetFileSize + 1);
                  writePresetOfSize (downloads.getChildFile ("Huge.sp_preset"), "Huge", (int) cmn::presets::maximumPresetFileSize + 1);
              }),
              { "opened: the larger one is no preset", [&]
                {
                    // A name lookup returning item id 0 means the oversized file is nowhere in the
                    // tree; itemIdOfName returns 0 when nothing matches.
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

// Saves and deletes must refuse when the file behind the current preset was changed by someone
// else. They must skip names taken by non-regular entries or dangling links, and never write
// through a link that leaves the folders.
TEST_F (PresetUserDiskTest, NoSaveLosesAPresetOrTouchesAFileTheUserDidNotChoose)
{
    // No step creates this folder. Dangling links point into it, so its absence at the end shows
    // no save followed them.
    const auto outsideFolder = home.dir.getChildFile ("Downloads/elsewhere");
    // The message title expected when the file behind the current preset changed on disk.
    const juce::StringArray changed { "Preset file changed!" };

    run ({
        { "temporary files left by a save that was killed",
          {
              outside ("temp.tmp and temp(2).tmp in the presets folder and in User", [&]
              {
                  // Leftover temp names sit in both folders. The saves below, including a Save As
                  // named "temp", are expected to write only their own preset and delete none of
                  // them.
                  for (const auto& folder : { presetsFolder, userFolder })
                      for (const auto* name : { "temp.tmp", "temp(2).tmp" })
                          writeText (folder.getChildFile (name), "left behind");
              }),
              { "save as Lead", [&] { saveAs ("Lead"); }, { "User/Lead.sp_preset" }, {}, "User/Lead.sp_preset" },
              { "save", [&] { save(); }, { "User/Lead.sp_preset" }, {}, "User/Lead.sp_preset" },
              { "save again", [&] { save(); }, { "User/Lead.sp_preset" }, {}, "User/Lead.sp_preset" },
              { "save as temp", [&] { saveAs ("temp"); }, { "User/temp.sp_preset" }, {}, "User/temp.sp_preset" },
          } },

        { "another program moves preset B to A's name before Save",
          withSteps (bMovedOntoA(), {
              { "save: B is kept and the list read again", [&] { failToSave(); }, {}, {}, "(not listed)", true, changed },
              { "select B at its new name: the unsaved changes of A, no longer listed, are asked about", [&]
                {
                    // Answering "no" discards A's changes. Exactly one save-changes question is
                    // expected, asked with saveAsNew false.
                    prompts->saveChanges = PluginPresetManager::Prompts::no;
                    select ("User/A.sp_preset");
                    EXPECT_EQ (prompts->saveChangesQuestions, std::vector<bool> { false });
                },
                {}, {}, "User/A.sp_preset" },
              { "save it", [&] { save(); }, { "User/A.sp_preset" }, {}, "User/A.sp_preset" },
          }) },

        { "another program moves preset B to A's name before Delete",
          withSteps (bMovedOntoA(), {
              { "delete: B is kept and the list read again", [&] { remove(); }, {}, {}, "(not listed)", true, changed },
          }) },

        { "a preset without a uid replaced by another file without one",
          {
              outside ("two presets without uids", [&]
              {
                  // Neither file has a uid attribute, and the reopen lists both before A is
                  // selected.
                  writePreset (userFolder.getChildFile ("A.sp_preset"), "preset_name=\"A\" is_user=\"1\"");
                  writePreset (userFolder.getChildFile ("B.sp_preset"), "preset_name=\"B\" is_user=\"1\"");
                  reopen();
              }),
              { "select A", [&] { select ("User/A.sp_preset"); }, {}, {}, "User/A.sp_preset" },
              outside ("B is moved to A's name", [&] { moveOnto ("B.sp_preset", "A.sp_preset"); }),
              { "save: B is kept", [&] { failToSave(); }, {}, {}, "User/A.sp_preset", true, changed },
          } },

        { "a folder, a FIFO, devices and a socket named like presets",
          {
              outside ("odd entries beside a real preset", [&]
              {
                  // Beside one real preset: FIFOs in User and in the presets folder, links to two
                  // device files, and a FIFO in Downloads for the drop. None of these may be read
                  // or counted as presets.
                  writePreset (userFolder.getChildFile ("Real.sp_preset"), "preset_name=\"Real\" is_user=\"1\"");
                  ASSERT_EQ (::mkfifo (userFolder.getChildFile ("Fifo.sp_preset").getFullPathName().toRawUTF8(), 0644), 0);
                  ASSERT_EQ (::mkfifo (presetsFolder.getChildFile ("Pipe.sp_preset").getFullPathName().toRawUTF8(), 0644), 0);
                  ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (userFolder.getChildFile ("Zero.sp_preset"), true));
                  ASSERT_TRUE (juce::File ("/dev/null").createSymbolicLink (userFolder.getChildFile ("Null.sp_preset"), true));
                  const auto fifo = downloads.getChildFile ("Dropped.sp_preset");
                  downloads.createDirectory();
                  ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);

                  // A Unix socket path must fit in sun_path with its terminating zero. Binding
                  // creates the socket entry on disk, and it stays after the descriptor is closed.
                  sockaddr_un address {};
                  address.sun_family = AF_UNIX;
                  const auto path = userFolder.getChildFile ("Socket.sp_preset").getFullPathName();
                  ASSERT_LT ((size_t) path.getNumBytesAsUTF8(), sizeof (address.sun_path));
                  std::strcpy (address.sun_path, path.toRawUTF8());
                  const int s = ::socket (AF_UNIX, SOCK_STREAM, 0);
                  ASSERT_EQ (::bind (s, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
                  ::close (s);
              }),
              { "opened: only the regular file is a preset", [&] { reopen(); EXPECT_EQ (manager->getPresetCount(), 2); }, {}, {}, "default" },
              { "select it", [&] { select ("User/Real.sp_preset"); }, {}, {}, "User/Real.sp_preset" },
              { "save", [&] { save(); }, { "User/Real.sp_preset" }, {}, "User/Real.sp_preset" },
              { "a dropped FIFO is no preset", [&] { drop ("Dropped.sp_preset"); EXPECT_EQ (manager->getPresetCount(), 2); },
                {}, {}, "User/Real.sp_preset" },
              { "save as Fifo: a free name is chosen", [&] { saveAs ("Fifo"); }, { "User/Fifo(2).sp_preset" }, {}, "User/Fifo(2).sp_preset" },
          } },

        { "User/Library linked to /usr",
          {
              outside ("presets near the top, and the link", [&]
              {
                  // Two presets in User, one three folders down. User/Library is made a link to
                  // /usr, a large tree the list reader may walk.
                  writePreset (userFolder.getChildFile ("Mine.sp_preset"), "preset_name=\"Mine\" is_user=\"1\"");
                  writePreset (userFolder.getChildFile ("Bass/Deep/Sub.sp_preset"), "preset_name=\"Sub\" is_user=\"1\"");
                  ASSERT_TRUE (juce::File ("/usr").createSymbolicLink (userFolder.getChildFile ("Library"), true));
              }),
              { "opened: the presets are listed", [&]
                {
                    // The build time is printed for information only. The list still has to finish
                    // within the minute waitForList allows.
                    const auto start = juce::Time::getMillisecondCounterHiRes();
                    reopen();
                    std::cout << "list built in " << juce::Time::getMillisecondCounterHiRes() - start << " ms with /usr linked in\n";
                    EXPECT_NE (itemIdOfName ("Mine"), 0);
                    EXPECT_NE (itemIdOfName ("Sub"), 0);
                },
                {}, {}, "default" },
              { "select Sub", [&] { select ("User/Bass/Deep/Sub.sp_preset"); }, {}, {}, "User/Bass/Deep/Sub.sp_preset" },
              { "save", [&] { save(); }, { "User/Bass/Deep/Sub.sp_preset" }, {}, "User/Bass/Deep/Sub.sp_preset" },
          } },

        { "dangling links where Save As writes",
          {
              outside ("temp.tmp and Lead.sp_preset in User lead outside", [&]
              {
                  // Two dangling links in User point into a folder that does not exist: one where
                  // a temp file could be written, one at Lead.sp_preset. Save As "Lead" is
                  // expected to pick Lead(2) because the name is taken by the link.
                  userFolder.createDirectory();
                  ASSERT_TRUE (outsideFolder.getChildFile ("escaped.tmp").createSymbolicLink (userFolder.getChildFile ("temp.tmp"), true));
                  ASSERT_TRUE (outsideFolder.getChildFile ("Lead.sp_preset").createSymbolicLink (userFolder.getChildFile ("Lead.sp_preset"), true));
              }),
              { "save as Lead", [&] { saveAs ("Lead"); }, { "User/Lead(2).sp_preset" }, {}, "User/Lead(2).sp_preset" },
              { "save", [&] { save(); }, { "User/Lead(2).sp_preset" }, {}, "User/Lead(2).sp_preset" },
              { "save as temp", [&] { saveAs ("temp"); }, { "User/temp.sp_preset" }, {}, "User/temp.sp_preset" },
          } },
    });

    // Checked once, after every case, because none of the cases may create anything there.
    EXPECT_FALSE (outsideFolder.exists()) << "nothing was written through a link";
}

// Needs mounts for read-only folders and a small file system, so the test is skipped where they
// cannot be made.
TEST_F (PresetUserDiskTest, ReadOnlyAndFullDisksFailAloudAndKeepEveryPreset)
{
    if (! ScopedMount::canMount())
        GTEST_SKIP() << "read-only folders for root and a full file system need mounts";

    const auto sync = home.dir.getChildFile ("sync");
    const juce::StringArray writeError { "Write error!" };

    // As in the first test: Synced lives under home/sync/User, and presets/User links to it.
    auto linkSyncedUser = [&]
    {
        writePreset (sync.getChildFile ("User/Synced.sp_preset"), "preset_name=\"Synced\" is_user=\"1\"");
        presetsFolder.createDirectory();
        ASSERT_TRUE (sync.getChildFile ("User").createSymbolicLink (userFolder, true));
    };

    // An ASSERT failure only leaves this lambda; the outside step goes on and later checks report
    // it.
    auto makeReadOnly = [&] (const juce::File& folder)
    {
        ASSERT_TRUE (mounts.add (ScopedMount::readOnly (folder)));
    };

    run ({
        { "a read-only presets folder with User linked to a writable one",
          {
              outside ("User is a link, the presets folder read-only", [&] { linkSyncedUser(); makeReadOnly (presetsFolder); }),
              { "opened", [&] { reopen(); }, {}, {}, "default" },
              { "select the synced preset", [&] { select ("User/Synced.sp_preset"); }, {}, {}, "User/Synced.sp_preset" },
              { "save", [&] { save(); }, { "~/sync/User/Synced.sp_preset" }, {}, "User/Synced.sp_preset" },
              { "save as New", [&] { saveAs ("New"); }, { "~/sync/User/New.sp_preset" }, {}, "User/New.sp_preset" },
              { "save", [&] { save(); }, { "~/sync/User/New.sp_preset" }, {}, "User/New.sp_preset" },
              { "delete", [&] { remove(); }, {}, { "~/sync/User/New.sp_preset" }, "User/Synced.sp_preset" },
          } },

        { "everything read-only",
          {
              outside ("User is a link, both read-only", [&] { linkSyncedUser(); makeReadOnly (presetsFolder); makeReadOnly (sync); }),
              { "opened", [&] { reopen(); }, {}, {}, "default" },
              { "select the synced preset", [&] { select ("User/Synced.sp_preset"); }, {}, {}, "User/Synced.sp_preset" },
              { "save fails and says why", [&]
                {
                    failToSave();
                    // The message names the folder by its linked path under the presets folder,
                    // followed by the system's error text.
                    EXPECT_EQ (lastMessage(), "Unable to write file 'Synced.sp_preset' in the folder '" + userFolder.getFullPathName()
                                                  + "': Read-only file system");
                },
                {}, {}, "User/Synced.sp_preset", true, writeError },
              { "save as fails", [&] { failToSaveAs ("New"); }, {}, {}, "User/Synced.sp_preset", true, writeError },
              { "delete fails and says why", [&]
                {
                    remove();
                    // Deleting reports through a different title than writing, "Delete error!",
                    // with the same form of text.
                    EXPECT_EQ (lastMessage(), "Unable to delete file 'Synced.sp_preset' in the folder '" + userFolder.getFullPathName()
                                                  + "': Read-only file system");
                },
                {}, {}, "User/Synced.sp_preset", true, { "Delete error!" } },
          } },

        { "User linked to another file system that fills up",
          {
              outside ("User on a small tmpfs", [&]
              {
                  // The small file system is mounted on sync before the preset is written, so
                  // Synced lives on it and fills up with it.
                  ASSERT_TRUE (mounts.add (ScopedMount::tmpfs (sync, 256)));
                  linkSyncedUser();
              }),
              { "opened", [&] { reopen(); }, {}, {}, "default" },
              { "select the synced preset", [&] { select ("User/Synced.sp_preset"); }, {}, {}, "User/Synced.sp_preset" },
              outside ("the disk fills up", [&] { fillFileSystemOf (sync); }),
              { "save fails, the preset stays whole", [&]
                {
                    failToSave();
                    // The preset must stay whole after the failed write. The unchanged snapshot of
                    // ~/sync/User/Synced.sp_preset in the step's empty written list checks that.
                    EXPECT_EQ (lastMessage(), "Unable to write file 'Synced.sp_preset' in the folder '" + userFolder.getFullPathName()
                                                  + "': No space left on device");
                },
                {}, {}, "User/Synced.sp_preset", true, writeError },
              { "save as fails and leaves nothing", [&] { failToSaveAs ("New"); }, {}, {}, "User/Synced.sp_preset", true, writeError },
              outside ("room is made", [&] { sync.getChildFile ("filler").deleteFile(); }),
              { "save", [&] { save(); }, { "~/sync/User/Synced.sp_preset" }, {}, "User/Synced.sp_preset" },
          } },
    });
}

// Covers saves that succeed but log a failed folder sync, writes through a link that must keep the
// link, and clearing the atomic writer's old leftovers only beside its own target.
TEST_F (PresetUserDiskTest, SavesReportWhatHappenedOnFailingDisksAndThroughLinks)
{
    const auto shared = home.dir.getChildFile ("sync/shared");
    const auto sharedPad = shared.getChildFile ("Pad.sp_preset");
    const auto padLink = userFolder.getChildFile ("Pad.sp_preset");
    // Held in a pointer so the failing sync can be switched on and off by outside steps within a
    // case.
    std::unique_ptr<ScopedFailingFolderSync> failingSync;
    CapturedLog log;

    auto linkSharedPad = [&]
    {
        // The shared preset carries a fixed uid. User/Pad.sp_preset is made a link to it, and
        // reopen lists it through the link.
        writePreset (sharedPad, "uid=\"{0A0A0A0A-0000-0000-0000-000000000AD0}\" preset_name=\"Pad\" is_user=\"1\"");
        userFolder.createDirectory();
        ASSERT_TRUE (sharedPad.createSymbolicLink (padLink, true));
        reopen();
    };

    std::vector<Case> cases = {
        { "the disk fails to sync the folder after each rename",
          {
              outside ("folder syncs fail from now on", [&] { failingSync = std::make_unique<ScopedFailingFolderSync>(); }),
              { "save as Fresh: saved, no error, no Fresh(2) on a retry", [&] { saveAs ("Fresh"); },
                { "User/Fresh.sp_preset" }, {}, "User/Fresh.sp_preset" },
              { "save", [&] { save(); }, { "User/Fresh.sp_preset" }, {}, "User/Fresh.sp_preset" },
              { "delete", [&] { remove(); }, {}, { "User/Fresh.sp_preset" }, "default" },
              outside ("the log says the folder sync failed", [&]
              {
                  // The failing sync is ended before the log is read, so later cases sync
                  // normally.
                  failingSync = nullptr;
                  const auto logged = log.take();
                  EXPECT_TRUE (logged.contains ("Wrote 'Fresh.sp_preset' in the folder '" + userFolder.getFullPathName()
                                                + "', but syncing the folder failed: Input/output error"))
                      << logged;
              }),
          } },

        { "a preset shared through a link",
          {
              outside ("User/Pad.sp_preset links to a shared file", linkSharedPad),
              { "select it", [&] { select ("User/Pad.sp_preset"); }, {}, {}, "User/Pad.sp_preset" },
              { "save: the shared file is replaced, the link stays", [&] { save(); EXPECT_TRUE (isLink (padLink)); },
                { "~/sync/shared/Pad.sp_preset" }, {}, "User/Pad.sp_preset" },
              { "save again", [&] { save(); EXPECT_TRUE (isLink (padLink)); }, { "~/sync/shared/Pad.sp_preset" }, {}, "User/Pad.sp_preset" },
              { "delete: the link goes, the shared file stays", [&]
                {
                    remove();
                    // The link's removal cannot show in the snapshot, which skips links, so it is
                    // checked directly. The shared file stays, as the empty deleted list shows.
                    EXPECT_FALSE (quillet::platform::AtomicFile::entryExists (padLink));
                },
                {}, {}, "default" },
          } },

        { "temporary files a crash left, beside the user's own temp files",
          {
              outside ("ours and the user's in User and in the presets folder, an hour old", [&]
              {
                  // The same three leftovers in both folders. Save As in User is expected to
                  // remove only our leftover in User; the presets folder keeps all of its own.
                  for (const auto& folder : { presetsFolder, userFolder })
                      leaveTemporaryFiles (folder);
              }),
              { "save as Lead: only our leftover in User goes", [&] { saveAs ("Lead"); }, { "User/Lead.sp_preset" },
                { "User/" + ourLeftover }, "User/Lead.sp_preset" },
              { "save", [&] { save(); }, { "User/Lead.sp_preset" }, {}, "User/Lead.sp_preset" },
          } },

        { "a preset in User that links into the user's own folder, which holds temp files",
          {
              outside ("User/Lead.sp_preset links to ~/sync/mine/Lead.sp_preset", [&]
              {
                  // The linked preset's real folder holds our leftover and the user's temp files
                  // too. Writing through the link must not clear leftovers in that folder.
                  const auto mine = home.dir.getChildFile ("sync/mine");
                  writePreset (mine.getChildFile ("Lead.sp_preset"), "preset_name=\"Lead\" is_user=\"1\"");
                  leaveTemporaryFiles (mine);
                  userFolder.createDirectory();
                  ASSERT_TRUE (mine.getChildFile ("Lead.sp_preset").createSymbolicLink (userFolder.getChildFile ("Lead.sp_preset"), true));
                  reopen();
              }),
              { "select it", [&] { select ("User/Lead.sp_preset"); }, {}, {}, "User/Lead.sp_preset" },
              { "save: the linked file is written, nothing in that folder goes", [&] { save(); },
                { "~/sync/mine/Lead.sp_preset" }, {}, "User/Lead.sp_preset" },
              { "save again", [&] { save(); }, { "~/sync/mine/Lead.sp_preset" }, {}, "User/Lead.sp_preset" },
          } },
    };

    // Added only where mounts can be made, since the shared folder has to become read-only.
    if (ScopedMount::canMount())
        cases.push_back ({ "a shared preset in a folder that cannot be written",
                           {
                               outside ("User/Pad.sp_preset links to a file in a read-only folder", [&]
                               {
                                   // The link is made and listed before the mount, because a
                                   // read-only mount would stop linkSharedPad writing the shared
                                   // file.
                                   linkSharedPad();
                                   ASSERT_TRUE (mounts.add (ScopedMount::readOnly (shared)));
                               }),
                               { "select it", [&] { select ("User/Pad.sp_preset"); }, {}, {}, "User/Pad.sp_preset" },
                               { "save fails and names that folder", [&]
                                 {
                                     failToSave();
                                     // Unlike the read-only User case, the message names the real
                                     // folder of the shared file, not the folder holding the link.
                                     // The link must still be in place after the failure.
                                     EXPECT_EQ (lastMessage(), "Unable to write file 'Pad.sp_preset' in the folder '"
                                                                   + shared.getFullPathName() + "': Read-only file system");
                                     EXPECT_TRUE (isLink (padLink));
                                 },
                                 {}, {}, "User/Pad.sp_preset", true, { "Write error!" } },
                           } });

    run (cases);
}
