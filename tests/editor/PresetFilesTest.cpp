// The presets folder and the preset files: folder creation, uids, unique names, the written
// bytes, the overwrite question, write errors and what the reader accepts.

#include "PresetTestSupport.h"

#include "editor/PluginPresetKeys.h"
#include "platform/DesktopLauncher.h"

using cmn::PluginPresetManager;
using namespace quillet::test;

namespace
{
// The fixture adds nothing to PresetTest; it only groups these tests.
class PresetFilesTest : public PresetTest {};

/** A product that writes one factory preset whenever its presets folder has just been made. */
struct FactoryProcessor : QuillProcessor
{
    // The override is called with the folder just created, and it records every call.
    void createFactoryPresets (const juce::File& folder) override
    {
        ++calls;
        writePreset (folder.getChildFile ("Factory.sp_preset"), "preset_name=\"Factory\"");
    }

    // calls counts how many times factory presets were written, to show that a second manager
    // skips it.
    int calls = 0;
};

// Returns the file's raw contents, so the declaration, line endings and layout can be compared
// exactly.
juce::String bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data.toString();
}
} // namespace

TEST_F (PresetFilesTest, FolderIsMadeUnderTheDocumentsFolderOnceWithItsFactoryPresets)
{
    // The presets folder lies under the fake home's Documents folder.
    EXPECT_EQ (presetsFolder, home.dir.getChildFile ("Documents/Marvane/Plugin_Presets/MV_Quillet"));

    FactoryProcessor factory;
    {
        // The first manager creates the folder, which triggers one factory write, and then lists
        // default plus Factory.
        PluginPresetManager first (factory, nullptr);
        EXPECT_TRUE (waitForPresetList (first));
        EXPECT_TRUE (presetsFolder.isDirectory());
        EXPECT_EQ (factory.calls, 1);
        EXPECT_EQ (first.getPresetCount(), 2); // default and the factory preset just written
    }

    // The folder already exists, so the constructor does not call createFactoryPresets.
    PluginPresetManager second (factory, nullptr);
    EXPECT_EQ (factory.calls, 1) << "an existing folder gets no factory presets again";

    // The folder opens through the desktop launcher, as one argument.
    std::vector<std::vector<std::string>> launched;
    // setRunner returns the runner it replaces, so the launcher can be restored afterwards. The
    // recorder reports success without starting anything.
    const auto previous = quillet::platform::DesktopLauncher::setRunner ([&launched] (const std::vector<std::string>& argv)
    {
        launched.push_back (argv);
        return true;
    });
    second.openPresetsFolder();
    // A manager with an empty documents path has no folder, so it launches nothing; that is why
    // only one launch is expected.
    PluginPresetManager (factory, nullptr, juce::File()).openPresetsFolder();
    quillet::platform::DesktopLauncher::setRunner (previous);

    ASSERT_EQ (launched.size(), 1u);
    // The path is a single argv element, so spaces in it are never split.
    EXPECT_EQ (launched[0], (std::vector<std::string> { "xdg-open", presetsFolder.getFullPathName().toStdString() }));
}

TEST_F (PresetFilesTest, AnEmptyDocumentsPathMeansNoPresetsFolder)
{
    // An empty documents path gives an empty folder, never a path relative to the working
    // directory.
    EXPECT_EQ (cmn::PluginProcessor::getPresetsFolder (juce::File()), juce::File());

    // Nothing may appear in the current directory (nor at the file system's root).
    const auto workDir = home.dir.getChildFile ("work");
    workDir.createDirectory();
    const auto oldWorkDir = juce::File::getCurrentWorkingDirectory();
    // Anything created from a relative path would land in this directory, which is checked at the
    // end.
    workDir.setAsCurrentWorkingDirectory();

    auto& m = makeManager (juce::File());
    // The folder cannot be made, and the list holds only the default preset.
    EXPECT_FALSE (m.ensurePresetsFolder());
    EXPECT_EQ (m.getPresetCount(), 1);
    EXPECT_EQ (m.getPresetsFolder(), juce::File());

    // Starting at true proves that the callback really reported failure.
    bool saved = true;
    m.savePresetAs ("Lead", [&saved] (bool ok) { saved = ok; });
    EXPECT_FALSE (saved);
    ASSERT_EQ (prompts->errors.size(), 1u);
    // Without a folder there is no folder or reason to name, so the message is shorter.
    EXPECT_EQ (prompts->errors[0].text, "Unable to write file 'Lead.sp_preset'") << "no folder, no reason";

    const auto dropped = home.dir.getChildFile ("Drop.sp_preset");
    writePreset (dropped, "preset_name=\"Drop\"");
    // The drop imports nothing when there is no User folder to copy into.
    m.filesDropped ({ dropped.getFullPathName() }, 0, 0);
    EXPECT_EQ (m.getPresetCount(), 1);

    oldWorkDir.setAsCurrentWorkingDirectory();
    // The work directory stays empty, and nothing was created at the file system's root.
    EXPECT_EQ (workDir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_FALSE (juce::File ("/User").exists());
    EXPECT_FALSE (juce::File ("/Marvane").exists());
}

TEST_F (PresetFilesTest, UidIsABracedUpperCaseMd5OfThePathAndSalt)
{
    // md5 ("/presets/Lead.sp_preset_vexmorin"), computed with md5sum.
    EXPECT_EQ (PluginPresetManager::makePresetUid ("/presets/Lead.sp_preset"), "{260F3106-D1AB-EA9A-8858-992195DD7FBB}");
    // The path's UTF-8 bytes are hashed: md5 ("/presets/Bläser.sp_preset_vexmorin").
    EXPECT_EQ (PluginPresetManager::makePresetUid (juce::CharPointer_UTF8 ("/presets/Bl\xc3\xa4ser.sp_preset")),
               "{E616D883-B598-5B2C-CE98-175120F60FB4}");

    // For any path, including an empty one, the uid is 38 characters: braces around hex digits in
    // groups of 8, 4, 4, 4 and 12, which is 32 hex digits. The hyphens sit at positions 9, 14, 19
    // and 24. Only upper-case letters are allowed.
    for (const auto* path : { "/presets/lead.sp_preset", "", "/a/very/long/path/with blanks/and (brackets).sp_preset" })
    {
        const auto uid = PluginPresetManager::makePresetUid (path);
        ASSERT_EQ (uid.length(), 38) << path;
        EXPECT_EQ (uid[0], '{');
        EXPECT_EQ (uid[37], '}');
        for (int i = 1; i < 37; ++i)
        {
            if (i == 9 || i == 14 || i == 19 || i == 24)
                EXPECT_EQ (uid[i], '-') << uid;
            else
                EXPECT_TRUE (juce::String ("0123456789ABCDEF").containsChar (uid[i])) << uid;
        }
    }

    // Uids depend on letter case, so paths differing only in case get different uids.
    EXPECT_NE (PluginPresetManager::makePresetUid ("/presets/Lead.sp_preset"),
               PluginPresetManager::makePresetUid ("/presets/lead.sp_preset"));
}

TEST_F (PresetFilesTest, UniqueNamesAreNumberedAndCountersNeverOverflow)
{
    // The file names are made legal, but each preset's name comes from its preset_name attribute.
    for (const auto* name : { "Lead", "Lead (7)", "Lead(x)", "(5)", "Lead()", "My Preset", "Max(2147483647)",
                              "Huge(99999999999)", "Pad(2147483646)" })
        writePreset (presetsFolder.getChildFile (juce::File::createLegalFileName (name) + ".sp_preset"),
                     "preset_name=\"" + juce::String (name) + "\"");
    // This file is in a group, under a different file name, and its preset name still counts as
    // taken.
    writePreset (presetsFolder.getChildFile ("Keys/Lead1.sp_preset"), "preset_name=\"Lead(1)\""); // in a group

    auto& m = makeManager();

    // A trailing counter is parsed and raised until the name is free, ignoring letter case. "Lead"
    // becomes Lead(2) because Lead and Lead(1) exist, and "Lead()" gives the same result. The text
    // before the bracket is kept, including a blank: "Lead (7)" becomes "Lead (8)". A counter that
    // is at 2147483647 or doesn't fit an int is treated as part of the name, so "(1)" is appended.
    // An empty name starts from "My Preset", which is taken. "default" is reserved in any case.
    const struct { const char* name; const char* expected; } cases[] = {
        { "Bass", "Bass" },
        { "Lead", "Lead(2)" },          // Lead and Lead(1) taken
        { "LEAD", "LEAD(2)" },          // letter case is ignored
        { "Lead (7)", "Lead (8)" },
        { "Lead(x)", "Lead(x)(1)" },    // no counter
        { "(5)", "(5)(1)" },            // a bracket at the start is no counter
        { "Lead()", "Lead(2)" },        // an empty counter counts as 0
        { "", "My Preset(1)" },
        { "default", "default(1)" },    // the built-in default preset
        { "DEFAULT", "DEFAULT(1)" },
        { "Pad(2147483646)", "Pad(2147483647)" },
        { "Max(2147483647)", "Max(2147483647)(1)" },
        { "Huge(99999999999)", "Huge(99999999999)(1)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (m.makeUniquePresetName (c.name), c.expected) << c.name;

    // The lookup ignores case and finds the name in the sub-folder.
    EXPECT_TRUE (m.presetNameExists ("lead(1)"));
    EXPECT_FALSE (m.presetNameExists ("Lead(3)"));
}

TEST_F (PresetFilesTest, NewFileNamesSkipExistingFilesWithoutOverflowing)
{
    for (const auto* name : { "Lead", "Lead(2)", "Max(2147483647)", "temp" })
        writePreset (presetsFolder.getChildFile (juce::String (name) + ".sp_preset"), {});
    // With temp.tmp present, the .tmp case must step past it. File counters start at (2), unlike
    // name counters.
    writeText (presetsFolder.getChildFile ("temp.tmp"), "x");

    // "Lead(2)" is taken apart and counted up to Lead(3), not turned into "Lead(2)(2)". A counter
    // that cannot grow gets "(1)" appended.
    const struct { const char* name; const char* extension; const char* expected; } cases[] = {
        { "Pad", ".sp_preset", "Pad.sp_preset" },
        { "Lead", ".sp_preset", "Lead(3).sp_preset" },
        { "Lead(2)", ".sp_preset", "Lead(3).sp_preset" },
        { "Max(2147483647)", ".sp_preset", "Max(2147483647)(1).sp_preset" },
        { "temp", ".tmp", "temp(2).tmp" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (cmn::presets::getNonexistentChildFile (presetsFolder, c.name, c.extension).getFileName(), c.expected);
}

TEST_F (PresetFilesTest, WrittenFileHasTheExactBytes)
{
    auto& m = makeManager();
    // The file stores normalised values, so -6 and 50 appear as 0.25 and 0.5.
    setParameter ("semitones", -6.0f);
    setParameter ("mix", 50.0f);

    auto element = PluginPresetManager::createPresetXml (processor, "{00000000-1111-2222-3333-444444444444}", "Lead");
    // is_user is added after creation, so it is written after uid and preset_name.
    element->setAttribute ("is_user", 1);

    const auto file = userFolder.getChildFile ("Lead.sp_preset");
    bool written = false;
    // The file does not exist yet, so no replace question is expected.
    m.writePresetFile (file, *element, false, [&written] (bool ok) { written = ok; });
    ASSERT_TRUE (written);

    // The file has the XML declaration, CRLF line endings, and long attribute lists wrapped with
    // the lines aligned under the first attribute. The parameters come first, then uid,
    // preset_name and is_user.
    EXPECT_EQ (bytesOf (file),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
               "\r\n"
               "<MV_Quillet in_level=\"0.740818202495575\" bypass=\"0.0\" out_level=\"0.740818202495575\"\r\n"
               "            semitones=\"0.25\" cents=\"0.5\" bass=\"0.5\" mid=\"0.5\" treble=\"0.5\"\r\n"
               "            pan=\"0.5\" mix=\"0.5\" uid=\"{00000000-1111-2222-3333-444444444444}\"\r\n"
               "            preset_name=\"Lead\" is_user=\"1\"/>\r\n");
    EXPECT_TRUE (prompts->replaceQuestions.empty());
    EXPECT_TRUE (prompts->errors.empty());
}

TEST_F (PresetFilesTest, ExistingFileIsReplacedOnlyWhenTheUserAgreesAndKeepsItsUid)
{
    auto& m = makeManager();
    const auto file = userFolder.getChildFile ("Lead.sp_preset");
    setParameter ("cents", 25.0f);
    auto element = PluginPresetManager::createPresetXml (processor, "{NEW}", "Lead");

    // Each write must call its callback exactly once, whatever the outcome.
    auto writeOver = [&] (bool quiet)
    {
        int calls = 0;
        bool written = false;
        m.writePresetFile (file, *element, quiet, [&] (bool ok) { ++calls; written = ok; });
        EXPECT_EQ (calls, 1);
        return written;
    };

    writePreset (file, "uid=\"{OLD}\" preset_name=\"Lead\"");
    const auto before = bytesOf (file);

    // Quiet: refused without asking.
    EXPECT_FALSE (writeOver (true));
    EXPECT_TRUE (prompts->replaceQuestions.empty());
    EXPECT_EQ (bytesOf (file), before);

    // Cancel.
    prompts->replace = false;
    EXPECT_FALSE (writeOver (false));
    ASSERT_EQ (prompts->replaceQuestions.size(), 1u);
    EXPECT_EQ (prompts->replaceQuestions[0].title, "'Lead.sp_preset' already exists. Do you want to replace it?");
    EXPECT_EQ (prompts->replaceQuestions[0].text,
               "A file or folder with the same name already exists. Replacing it will overwrite its current contents.");
    EXPECT_EQ (bytesOf (file), before);

    // OK: replaced, with the old file's uid.
    prompts->replace = true;
    // After agreeing, the old file's uid {OLD} wins over the {NEW} in the element.
    EXPECT_TRUE (writeOver (false));
    juce::XmlElement stored ("x");
    PluginPresetManager::readPresetAttributes (file, stored);
    EXPECT_EQ (stored.getStringAttribute ("uid"), "{OLD}");
    EXPECT_EQ (stored.getStringAttribute ("cents"), "0.625");

    // A replaced file without a uid leaves an empty one, so the uid comes from the path again.
    writePreset (file, "preset_name=\"Lead\"");
    // The old file had no uid, so the written file gets an empty uid attribute instead of {NEW}.
    EXPECT_TRUE (writeOver (false));
    PluginPresetManager::readPresetAttributes (file, stored);
    EXPECT_TRUE (stored.hasAttribute ("uid"));
    EXPECT_EQ (stored.getStringAttribute ("uid"), "");
    EXPECT_TRUE (prompts->errors.empty());
}

TEST_F (PresetFilesTest, FailedWriteShowsTheErrorUnlessQuietAndLeavesNothing)
{
    auto& m = makeManager();
    // A file sits where the folder must be, so the write fails with ENOTDIR.
    writeText (presetsFolder.getChildFile ("Blocked"), "a file where a folder should be");
    const auto file = presetsFolder.getChildFile ("Blocked/Lead.sp_preset");
    auto element = PluginPresetManager::createPresetXml (processor, {}, "Lead");

    // Both writes fail, but only the one that is not quiet shows an error.
    for (const bool quiet : { true, false })
    {
        bool written = true;
        m.writePresetFile (file, *element, quiet, [&written] (bool ok) { written = ok; });
        EXPECT_FALSE (written);
    }

    ASSERT_EQ (prompts->errors.size(), 1u) << "only the write that is not quiet shows the error";
    EXPECT_EQ (prompts->errors[0].title, "Write error!");
    EXPECT_EQ (prompts->errors[0].text, "Unable to write file 'Lead.sp_preset' in the folder '"
                                            + presetsFolder.getChildFile ("Blocked").getFullPathName() + "': Not a directory");
    // Neither attempt left a temporary file in the presets folder.
    EXPECT_EQ (fileNames (presetsFolder), juce::StringArray ("Blocked"));
}

TEST_F (PresetFilesTest, ReaderTakesPlainXmlOnly)
{
    const auto file = home.dir.getChildFile ("read.sp_preset");
    const juce::String bomUtf8 = juce::CharPointer_UTF8 ("\xef\xbb\xbf");

    // read tells whether the file must replace the target. Any root tag is accepted, and comments
    // are fine. Document types, entities, processing instructions inside elements, truncated
    // references and 200 levels of nesting are refused. Malformed comments are refused too,
    // including a document type hidden before a real one.
    const struct { const char* what; juce::String text; bool read; } cases[] = {
        { "another tag", "<Other semitones=\"0.25\" preset_name=\"A\"/>", true },
        { "a UTF-8 byte-order mark", bomUtf8 + "<MV_Quillet preset_name=\"A\"/>", true },
        { "children are kept", "<MV_Quillet preset_name=\"A\"><extra a=\"1\"/></MV_Quillet>", true },
        { "not XML", "just text", false },
        { "an empty file", "", false },
        { "an entity definition", "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaa\">]><MV_Quillet preset_name=\"&a;\"/>", false },
        { "an external entity", "<!DOCTYPE x [<!ENTITY e SYSTEM \"/etc/hostname\">]><MV_Quillet preset_name=\"&e;\"/>", false },
        { "a processing instruction in an element", "<?xml version=\"1.0\"?><MV_Quillet><?pi x?>text</MV_Quillet>", false },
        { "an incomplete reference", "<MV_Quillet preset_name=\"&#x", false },
        { "deep nesting", juce::String::repeatedString ("<a>", 200) + juce::String::repeatedString ("</a>", 200), false },

        // Hand-edited files may carry comments; the unsafe stays refused around and inside them.
        { "comments before, inside and after the element",
          "<?xml version=\"1.0\"?>\n<!-- bass & treble, <b>warm</b> -->\n<MV_Quillet preset_name=\"A\">"
          "<!-- one -->text<!----></MV_Quillet>\n<!-- end -->\n", true },
        { "a document type hidden in a comment", "<!-- <!DOCTYPE x [<!ENTITY a \"b\">]> --><MV_Quillet preset_name=\"A\"/>", true },
        { "a comment before an entity definition",
          "<!-- x --><!DOCTYPE x [<!ENTITY a \"aaaa\">]><MV_Quillet preset_name=\"&a;\"/>", false },
        { "a processing instruction after a comment", "<MV_Quillet><!-- x --><?pi x?>text</MV_Quillet>", false },
        { "an incomplete reference after a comment", "<!-- &amp; --><MV_Quillet preset_name=\"&#x", false },
        { "a comment that is not closed", "<MV_Quillet preset_name=\"A\"/><!-- open", false },
        { "a comment holding --", "<!-- a -- b --><MV_Quillet preset_name=\"A\"/>", false },
        { "a comment ending in --->", "<!-- a ---><MV_Quillet preset_name=\"A\"/>", false },
        { "a comment inside a tag", "<MV_Quillet <!-- x --> preset_name=\"A\"/>", false },
    };

    for (const auto& c : cases)
    {
        writeText (file, c.text);
        // A successful read replaces the target's tag, so a target still named "untouched" means
        // nothing was taken.
        juce::XmlElement target ("untouched");
        target.setAttribute ("keep", 1);
        PluginPresetManager::readPresetAttributes (file, target);
        EXPECT_EQ (! target.hasTagName ("untouched"), c.read) << c.what;
    }

    // UTF-16 with a byte-order mark.
    juce::MemoryOutputStream utf16;
    // The little-endian byte-order mark is followed by each character as a 16-bit value, which
    // writeShort stores little-endian.
    utf16.writeByte ((char) 0xff);
    utf16.writeByte ((char) 0xfe);
    for (auto c : juce::String ("<MV_Quillet preset_name=\"Wide\"/>"))
        utf16.writeShort ((short) c);
    file.replaceWithData (utf16.getData(), utf16.getDataSize());
    juce::XmlElement wide ("untouched");
    PluginPresetManager::readPresetAttributes (file, wide);
    EXPECT_EQ (wide.getStringAttribute ("preset_name"), "Wide");

    // Invalid UTF-8 and a missing file.
    const char invalid[] = "<MV_Quillet preset_name=\"\xff\xfe\"/>";
    // The size leaves out the array's terminating zero byte.
    file.replaceWithData (invalid, sizeof (invalid) - 1);
    juce::XmlElement bad ("untouched");
    PluginPresetManager::readPresetAttributes (file, bad);
    // Both calls use the same element; neither the bad bytes nor the missing file may change it.
    PluginPresetManager::readPresetAttributes (home.dir.getChildFile ("missing.sp_preset"), bad);
    EXPECT_TRUE (bad.hasTagName ("untouched"));
}
