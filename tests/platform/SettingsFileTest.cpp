// The settings file on a real disk: it reads and writes exactly the format JUCE's PropertiesFile
// does, and a save that fails (a full disk, a read-only folder, another file system's file over
// it) leaves the old file whole, no temporary file behind, the changes waiting for the next save
// and the reason in the log, also when the failing save is the one made on destruction. A link at
// the file's name (a dotfile manager's) stays; a folder sync that fails after the rename is a save.

#include "platform/SettingsFile.h"
#include "DiskFaults.h"
#include "TempFolder.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

#include <unistd.h>

using quillet::platform::SettingsFile;
using namespace quillet::test;

namespace
{
class SettingsFileTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        mounts.clear();
        folder.deleteRecursively();
        outside.deleteRecursively();
    }

    static juce::PropertiesFile::Options options (int millisecondsBeforeSaving = -1)
    {
        juce::PropertiesFile::Options o;
        o.applicationName = "Test";
        o.storageFormat = juce::PropertiesFile::storeAsXML;
        o.millisecondsBeforeSaving = millisecondsBeforeSaving;
        return o;
    }

    static std::string bytesOf (const juce::File& f)
    {
        juce::MemoryBlock data;
        f.loadFileAsData (data);
        return data.toString().toStdString();
    }

    /** Whether a failure to save the file was logged (with the reason, when given); forgets the log. */
    bool takeFailureFor (const juce::File& f, const juce::String& reason = {})
    {
        const auto logged = log.take();
        return logged.contains ("Couldn't save the settings to " + f.getFullPathName()) && logged.contains (reason);
    }

    const juce::File folder = createUniqueTempFolder ("quillet_settings");
    const juce::File outside = createUniqueTempFolder ("quillet_settings_outside");
    const juce::File file = folder.getChildFile ("Test.cfg");
    ScopedMounts mounts;
    CapturedLog log;
};
} // namespace

TEST_F (SettingsFileTest, ReadsAndWritesTheFilesJuceWritesByteForByte)
{
    const juce::XmlElement setup ("DEVICESETUP");
    const auto plain = juce::String::fromUTF8 ("a & <b> \"quoted\" \xc3\xa9\ttab\nline");
    auto fill = [&] (juce::PropertiesFile& p)
    {
        p.setValue ("plain", plain);
        p.setValue ("empty", "");
        p.setValue ("xml", &setup);
        p.setValue ("number", 42);
    };

    const auto theirs = folder.getChildFile ("theirs.cfg");
    {
        juce::PropertiesFile juceFile (theirs, options());
        fill (juceFile);
        ASSERT_TRUE (juceFile.save());
    }
    {
        SettingsFile ours (file, options());
        fill (ours);
        ASSERT_TRUE (ours.save());
    }
    EXPECT_EQ (bytesOf (file), bytesOf (theirs));

    // Each reads what the other wrote.
    const SettingsFile readsTheirs (theirs, options());
    const juce::PropertiesFile readsOurs (file, options());
    for (auto* reader : { static_cast<const juce::PropertySet*> (&readsTheirs), static_cast<const juce::PropertySet*> (&readsOurs) })
    {
        EXPECT_EQ (reader->getValue ("plain"), plain);
        EXPECT_TRUE (reader->containsKey ("empty"));
        EXPECT_EQ (reader->getIntValue ("number"), 42);
        auto xml = reader->getXmlValue ("xml");
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->isEquivalentTo (&setup, false));
    }
}

TEST_F (SettingsFileTest, AFailedSaveLeavesTheOldFileWholeAndTheChangesUnsaved)
{
    const juce::String longValue = juce::String::repeatedString ("new ", 2000);   // past the size limit below

    const struct
    {
        DiskFault fault;
        std::map<std::string, std::string> whileItLasts;   // what the folder shows meanwhile
        const char* reason;                                 // what the log says
    } cases[] = {
        { DiskFault::fullDisk (1024), {}, "File too large" },
        { DiskFault::readOnlyFolder (folder, mounts), {}, "Read-only file system" },
        { DiskFault::fileOver (file, outside.getChildFile ("mounted"), "mounted", mounts), { { "Test.cfg", "=mounted" } },
          "Device or resource busy" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fault.what);
        if (! c.fault.available())
            continue;

        ASSERT_TRUE (file.deleteFile());
        std::string old;
        {
            SettingsFile settings (file, options());
            settings.setValue ("key", "old");
            ASSERT_TRUE (settings.save());
            old = bytesOf (file);

            settings.setValue ("key", longValue);
            {
                const auto made = c.fault.make();
                EXPECT_FALSE (settings.save());
                EXPECT_TRUE (settings.needsToBeSaved());
                EXPECT_TRUE (takeFailureFor (file, " in the folder '" + folder.getFullPathName() + "': " + c.reason
                                                       + " (the file was left as it was)"));
                if (! c.whileItLasts.empty())
                    EXPECT_EQ (contentsOf (folder), c.whileItLasts);
            }
            EXPECT_EQ (contentsOf (folder), (std::map<std::string, std::string> { { "Test.cfg", "=" + old } }));

            // Once the disk takes it again, the next save writes the changes.
            EXPECT_TRUE (settings.saveIfNeeded());
            EXPECT_FALSE (settings.needsToBeSaved());
            EXPECT_EQ (juce::PropertiesFile (file, options()).getValue ("key"), longValue);

            settings.setValue ("key", "old");
            ASSERT_TRUE (settings.save());
            old = bytesOf (file);

            // The save on destruction fails too: the file is left as it was.
            const auto made = c.fault.make();
            auto gone = std::make_unique<SettingsFile> (file, options());
            gone->setValue ("key", longValue);
            gone = nullptr;
            EXPECT_TRUE (takeFailureFor (file));
        }
        EXPECT_EQ (contentsOf (folder), (std::map<std::string, std::string> { { "Test.cfg", "=" + old } }));
    }
}

TEST_F (SettingsFileTest, ChangesAreSavedAfterTheDelayOnlyThroughItsOwnWriter)
{
    // A file of another file system over the settings file makes every rename fail. JUCE's own
    // writer would then delete the file and copy; nothing may be written at all.
    const auto mounted = outside.getChildFile ("mounted");
    const auto fileOver = DiskFault::fileOver (file, mounted, "mounted", mounts);
    if (! fileOver.available())
        GTEST_SKIP() << "mounting a file system needs root";

    SettingsFile settings (file, options (50));
    settings.setValue ("key", "first");
    ASSERT_TRUE (pumpUntil ([&] { return ! settings.needsToBeSaved(); }, 5000));
    EXPECT_EQ (juce::PropertiesFile (file, options()).getValue ("key"), "first");

    auto made = fileOver.make();
    settings.setValue ("key", "second");
    ASSERT_TRUE (pumpUntil ([&] { return takeFailureFor (file); }, 5000));
    EXPECT_TRUE (settings.needsToBeSaved());
    EXPECT_TRUE (static_cast<juce::PropertiesFile&> (settings).saveIfNeeded()) << "JUCE's own saving has nothing to do";
    made = nullptr;

    EXPECT_EQ (mounted.loadFileAsString(), "mounted");
    EXPECT_EQ (juce::PropertiesFile (file, options()).getValue ("key"), "first");
    EXPECT_EQ (contentsOf (folder).size(), 1u);
    settings.setNeedsToBeSaved (false);
}

TEST_F (SettingsFileTest, ALinkAtTheFilesNameStaysAndTheFileItLeadsToIsSaved)
{
    // A dotfile manager's link, relative, into a folder of its own.
    const auto dotfiles = outside.getChildFile ("dotfiles");
    ASSERT_TRUE (dotfiles.createDirectory());
    const auto linked = dotfiles.getChildFile ("Test.cfg");
    const auto linkText = "../" + outside.getFileName() + "/dotfiles/Test.cfg";
    ASSERT_EQ (::symlink (linkText.toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);

    {
        // Nothing there yet: the link names the file to create.
        SettingsFile settings (file, options());
        settings.setValue ("key", "first");
        ASSERT_TRUE (settings.save());
    }
    EXPECT_EQ (juce::PropertiesFile (linked, options()).getValue ("key"), "first");
    {
        SettingsFile settings (file, options());
        EXPECT_EQ (settings.getValue ("key"), "first");
        settings.setValue ("key", "second");
        ASSERT_TRUE (settings.save());
    }
    EXPECT_EQ (juce::PropertiesFile (linked, options()).getValue ("key"), "second");
    EXPECT_EQ (contentsOf (folder), (std::map<std::string, std::string> { { "Test.cfg", "->" + linked.getFullPathName().toStdString() } }));
    EXPECT_EQ (contentsOf (dotfiles).size(), 1u) << "no temporary file beside it";

    // Where the linked file's folder cannot be written, the save fails there and says so.
    ScopedMounts readOnly;
    const auto fault = DiskFault::readOnlyFolder (dotfiles, readOnly);
    if (fault.available())
    {
        const auto made = fault.make();
        SettingsFile settings (file, options());
        settings.setValue ("key", "third");
        EXPECT_FALSE (settings.save());
        EXPECT_TRUE (takeFailureFor (file, "in the folder '" + dotfiles.getFullPathName() + "': Read-only file system"));
        settings.setNeedsToBeSaved (false);
    }
    EXPECT_EQ (juce::PropertiesFile (linked, options()).getValue ("key"), "second");
}

TEST_F (SettingsFileTest, ASaveRemovesOnlyOurOwnLeftoversAndOnlyFromTheSettingsFolder)
{
    using quillet::platform::AtomicFile;
    const auto ours = juce::String (AtomicFile::temporaryPrefix) + "Crash00000.tmp";
    const auto dotfiles = outside.getChildFile ("dotfiles");
    ASSERT_TRUE (dotfiles.createDirectory());
    for (const auto& in : { folder, dotfiles })
        for (const auto& name : { ours, juce::String ("temp-2024010112.tmp"), juce::String ("temp-backup0001.tmp") })
        {
            ASSERT_TRUE (in.getChildFile (name).replaceWithText ("left"));
            ASSERT_TRUE (setModifiedSecondsAgo (in.getChildFile (name), 60 * 60));
        }

    // Saved through a dotfile manager's link: its folder is the user's, and nothing there goes.
    const auto other = folder.getChildFile ("Other.cfg");
    ASSERT_TRUE (dotfiles.getChildFile ("Other.cfg").createSymbolicLink (other, true));
    {
        SettingsFile settings (other, options());
        settings.setValue ("key", "value");
        ASSERT_TRUE (settings.save());
    }
    EXPECT_EQ (contentsOf (dotfiles).size(), 4u) << "our leftover, the user's two files and Other.cfg";

    // Saved in the settings folder: our leftover goes, the user's files stay.
    {
        SettingsFile settings (file, options());
        settings.setValue ("key", "value");
        ASSERT_TRUE (settings.save());
    }
    const auto left = contentsOf (folder);
    EXPECT_EQ (left.count (ours.toStdString()), 0u);
    EXPECT_EQ (left.count ("temp-2024010112.tmp") + left.count ("temp-backup0001.tmp"), 2u);
    EXPECT_EQ (left.size(), 4u) << "Test.cfg, Other.cfg's link and the user's two files";
}

TEST_F (SettingsFileTest, ASaveWhoseFolderSyncFailsIsSavedAndLoggedAsSuch)
{
    SettingsFile settings (file, options());
    settings.setValue ("key", "old");
    ASSERT_TRUE (settings.save());
    log.take();

    settings.setValue ("key", "new");
    {
        const ScopedFailingFolderSync failing;
        EXPECT_TRUE (settings.save());
    }
    EXPECT_FALSE (settings.needsToBeSaved());
    EXPECT_EQ (juce::PropertiesFile (file, options()).getValue ("key"), "new");

    const auto logged = log.take();
    EXPECT_TRUE (logged.contains ("Wrote 'Test.cfg' in the folder '" + folder.getFullPathName() + "', but syncing the folder failed: Input/output error"))
        << logged;
    EXPECT_FALSE (logged.contains ("left as it was")) << logged;
}
