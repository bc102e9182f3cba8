// Whole-file writes on a real disk, judged by what the folders hold afterwards: the old content
// or the new one, never a mix, an empty file or a temporary file left behind; a link at the name
// kept, with the file it leads to replaced in its own folder. Faults are real ones: a file size
// limit (as a full disk), a full tmpfs, a file of another file system mounted over the target, a
// read-only folder; and a folder sync that fails after the rename (through the test hook).

#include "platform/AtomicFile.h"
#include "DiskFaults.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using quillet::platform::AtomicFile;
using namespace quillet::test;

namespace
{
using Mode = AtomicFile::Mode;
using Result = AtomicFile::Result;

// Each test gets two fresh folders: folder is where writes go, and outside is a separate place
// that links lead to, so any write that lands outside folder shows up in outside's listing.
class AtomicFileTest : public ::testing::Test
{
protected:
    // Mounts go first, so every file system mounted inside the folders is gone before the folders
    // themselves are deleted.
    void TearDown() override
    {
        mounts.clear();
        folder.deleteRecursively();
        outside.deleteRecursively();
    }

    // Every write made by the fixture goes under folder and passes the text's bytes and length,
    // with no terminator.
    Result write (const juce::String& name, const std::string& text, Mode mode)
    {
        return AtomicFile::write (folder.getChildFile (name), text.data(), text.size(), mode);
    }

    // Places a plain file with the given text in folder as a test's starting state.
    void put (const juce::String& name, const juce::String& text) { ASSERT_TRUE (folder.getChildFile (name).replaceWithText (text)); }

    const juce::File folder = createUniqueTempFolder ("quillet_atomic");
    const juce::File outside = createUniqueTempFolder ("quillet_atomic_outside");
    ScopedMounts mounts;
};
} // namespace

TEST_F (AtomicFileTest, WritesWholeFilesKeepsLinksAndNeverWritesThroughOneToAnythingButAFile)
{
    using Contents = std::map<std::string, std::string>;
    // victim lives in outside, so anything written through a link to it shows in outside's
    // listing, never in folder's.
    const auto victim = outside.getChildFile ("victim");
    const auto victimPath = victim.getFullPathName().toStdString();
    // symlink stores the target text as given, so a relative target is resolved from the link's
    // own folder when the link is followed.
    auto link = [&] (const juce::String& target, const juce::String& name)
    {
        ASSERT_EQ (::symlink (target.toRawUTF8(), folder.getChildFile (name).getFullPathName().toRawUTF8()), 0);
    };

    // Expected listings use contentsOf's notation as these cases show it: '=' and the text for a
    // file, '->' and an absolute target for a link, '/' for a folder, '(special)' for a FIFO. With
    // createNew, any link at the name counts as existing, even a dangling one, and its target is
    // left alone. With replace, a link is kept and its target written, or created when dangling.
    // Each failure gives its errno and the folder it arose in.
    const struct
    {
        const char* what;
        std::function<void()> before;
        const char* name;
        Mode mode;
        Result result;
        Contents after, outsideAfter;
        int error = 0;                  // for a failure: the reason
        juce::File errorFolder = {};    // and the folder it happened in
    } cases[] = {
        { "a new file", [] {}, "a.xml", Mode::createNew, Result::written, { { "a.xml", "=new" } }, {} },
        { "a new file beside earlier temporary files",
          [&] { put ("temp.tmp", "old"); put ("temp(2).tmp", "old"); put ("temp-AAAAAAAAAA.tmp", "old"); },
          "temp(2).tmp", Mode::replace, Result::written,
          { { "temp.tmp", "=old" }, { "temp(2).tmp", "=new" }, { "temp-AAAAAAAAAA.tmp", "=old" } }, {} },
        { "an existing file is kept when a new one is asked for", [&] { put ("a.xml", "old"); },
          "a.xml", Mode::createNew, Result::alreadyExists, { { "a.xml", "=old" } }, {} },
        { "an existing file is replaced", [&] { put ("a.xml", "old content, longer"); },
          "a.xml", Mode::replace, Result::written, { { "a.xml", "=new" } }, {} },
        { "a link takes the name of a new file",
          [&] { ASSERT_TRUE (victim.replaceWithText ("theirs")); link (victim.getFullPathName(), "a.xml"); },
          "a.xml", Mode::createNew, Result::alreadyExists, { { "a.xml", "->" + victimPath } }, { { "victim", "=theirs" } } },
        { "a dangling link takes the name of a new file", [&] { link (victim.getFullPathName(), "a.xml"); },
          "a.xml", Mode::createNew, Result::alreadyExists, { { "a.xml", "->" + victimPath } }, {} },
        { "a link is kept and the file it leads to replaced in its own folder",
          [&] { ASSERT_TRUE (victim.replaceWithText ("theirs")); link (victim.getFullPathName(), "a.xml"); },
          "a.xml", Mode::replace, Result::written, { { "a.xml", "->" + victimPath } }, { { "victim", "=new" } } },
        { "a chain of links, relative ones read from their own folder",
          [&]
          {
              ASSERT_TRUE (victim.replaceWithText ("theirs"));
              // The chain resolves a.xml to b.xml in folder, then b.xml to victim by a path
              // relative to folder, which works because both temporary folders share a parent; the
              // expected listing shows each target made absolute.
              link ("b.xml", "a.xml");
              link ("../" + outside.getFileName() + "/victim", "b.xml");
          },
          "a.xml", Mode::replace, Result::written,
          { { "a.xml", "->" + folder.getChildFile ("b.xml").getFullPathName().toStdString() }, { "b.xml", "->" + victimPath } },
          { { "victim", "=new" } } },
        { "a dangling link names the file to create", [&] { link (victim.getFullPathName(), "a.xml"); },
          "a.xml", Mode::replace, Result::written, { { "a.xml", "->" + victimPath } }, { { "victim", "=new" } } },
        { "a dangling link into a missing folder",
          [&] { link (outside.getChildFile ("missing/victim").getFullPathName(), "a.xml"); },
          "a.xml", Mode::replace, Result::failed,
          { { "a.xml", "->" + outside.getChildFile ("missing/victim").getFullPathName().toStdString() } }, {},
          ENOENT, outside.getChildFile ("missing") },
        { "a link to a folder", [&] { ASSERT_TRUE (victim.createDirectory()); link (victim.getFullPathName(), "a.xml"); },
          "a.xml", Mode::replace, Result::failed, { { "a.xml", "->" + victimPath } }, { { "victim", "/" } }, EISDIR, outside },
        { "a link to a FIFO",
          [&] { ASSERT_EQ (::mkfifo (victimPath.c_str(), 0644), 0); link (victim.getFullPathName(), "a.xml"); },
          "a.xml", Mode::replace, Result::failed, { { "a.xml", "->" + victimPath } }, { { "victim", "(special)" } }, EOPNOTSUPP, outside },
        { "a link to itself", [&] { link ("a.xml", "a.xml"); },
          "a.xml", Mode::replace, Result::failed, { { "a.xml", "->" + folder.getChildFile ("a.xml").getFullPathName().toStdString() } },
          {}, ELOOP, folder },
        { "a folder stands at the name", [&] { ASSERT_TRUE (folder.getChildFile ("a.xml/inside").create()); },
          "a.xml", Mode::replace, Result::failed, { { "a.xml", "/" } }, {}, EISDIR, folder },
        { "the folder is missing", [] {}, "missing/a.xml", Mode::replace, Result::failed, {}, {}, ENOENT, folder.getChildFile ("missing") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts from two empty folders, so no file, link or temporary file from an
        // earlier case can change its listing.
        folder.deleteRecursively();
        folder.createDirectory();
        outside.deleteRecursively();
        outside.createDirectory();
        c.before();

        // Every case writes the same three bytes, which is why a written file reads '=new' in the
        // expected listings.
        EXPECT_EQ (write (c.name, "new", c.mode), c.result);
        EXPECT_EQ (contentsOf (folder), c.after);
        EXPECT_EQ (contentsOf (outside), c.outsideAfter);
        // The error and its folder are checked only for cases that name one; written and
        // alreadyExists results carry none.
        if (c.error != 0)
        {
            EXPECT_EQ (AtomicFile::lastError(), c.error);
            EXPECT_EQ (AtomicFile::lastErrorFolder(), c.errorFolder.getFullPathName());
        }
    }
}

TEST_F (AtomicFileTest, AReplacedFileKeepsItsPermissionsAndALinkedFolderIsWrittenInto)
{
    put ("a.xml", "old");
    ASSERT_EQ (::chmod (folder.getChildFile ("a.xml").getFullPathName().toRawUTF8(), 0640), 0);
    ASSERT_EQ (write ("a.xml", "new", Mode::replace), Result::written);

    struct stat status;
    ASSERT_EQ (::stat (folder.getChildFile ("a.xml").getFullPathName().toRawUTF8(), &status), 0);
    // The replacement is a new file, yet its permission bits, masked to 07777, must still be the
    // 0640 set on the old one.
    EXPECT_EQ (status.st_mode & 07777, 0640u);

    // A folder reached through a link (a synced folder): the file lands where the link leads.
    ASSERT_TRUE (outside.createSymbolicLink (folder.getChildFile ("synced"), true));
    ASSERT_EQ (AtomicFile::write (folder.getChildFile ("synced/b.xml"), "b", 1, Mode::createNew), Result::written);
    EXPECT_EQ (contentsOf (outside), (std::map<std::string, std::string> { { "b.xml", "=b" } }));
}

TEST_F (AtomicFileTest, AFailedWriteLeavesTheOldFileWholeAndNoTemporaryFile)
{
    // As a full disk: every write past 8 bytes fails.
    put ("a.xml", "the old content");
    // 4096 bytes, far past the 8-byte limit, so the limit is hit while the data is being written.
    const std::string longer (4096, 'x');
    {
        const ScopedFileSizeLimit limit (8);
        ASSERT_TRUE (limit.ok);
        EXPECT_EQ (write ("a.xml", longer, Mode::replace), Result::failed);
        // The reason is checked only after the replace; the createNew that follows must fail in
        // the same way.
        EXPECT_EQ (AtomicFile::lastError(), EFBIG);
        EXPECT_EQ (write ("b.xml", longer, Mode::createNew), Result::failed);
    }
    // Neither b.xml nor any temporary file remains, and a.xml keeps its old text after both failed
    // writes.
    EXPECT_EQ (contentsOf (folder), (std::map<std::string, std::string> { { "a.xml", "=the old content" } }));
}

TEST_F (AtomicFileTest, FaultsOfOtherFileSystemsLeaveTheOldFileWhole)
{
    // Mounting needs root, so without it the whole test is skipped rather than failed.
    if (! ScopedMount::canMount())
        GTEST_SKIP() << "mounting a file system needs root";

    // A full tmpfs.
    const auto small = folder.getChildFile ("small");
    // The tmpfs at folder/small stays mounted for the rest of the test, which is why folder's
    // listing below shows small as a folder.
    ASSERT_TRUE (mounts.add (ScopedMount::tmpfs (small, 64)));
    ASSERT_TRUE (small.getChildFile ("a.xml").replaceWithText ("old"));
    fillFileSystemOf (small);
    EXPECT_EQ (AtomicFile::write (small.getChildFile ("a.xml"), "new", 3, Mode::replace), Result::failed);
    EXPECT_EQ (AtomicFile::lastError(), ENOSPC);
    // The filler is removed before the listing, so what remains is only what the failed write
    // left: the old a.xml and no temporary file.
    small.getChildFile ("filler").deleteFile();
    EXPECT_EQ (contentsOf (small), (std::map<std::string, std::string> { { "a.xml", "=old" } }));

    // A file of another file system mounted over the target: the rename fails.
    put ("a.xml", "old");
    ASSERT_TRUE (outside.getChildFile ("mounted").replaceWithText ("mounted"));
    // outside/mounted is bound over folder/a.xml, so the rename onto that name cannot take place,
    // and the listing shows the mounted file's text.
    ASSERT_TRUE (mounts.add (ScopedMount::fileOver (outside.getChildFile ("mounted"), folder.getChildFile ("a.xml"))));
    EXPECT_EQ (write ("a.xml", "new", Mode::replace), Result::failed);
    EXPECT_EQ (contentsOf (folder), (std::map<std::string, std::string> { { "a.xml", "=mounted" }, { "small", "/" } }));
    // Once the bind mount is gone, the original a.xml underneath must still hold its old text.
    mounts.removeLast();
    EXPECT_EQ (folder.getChildFile ("a.xml").loadFileAsString(), "old");

    // A read-only folder: nothing can be written or removed.
    ASSERT_TRUE (mounts.add (ScopedMount::readOnly (folder)));
    EXPECT_EQ (write ("a.xml", "new", Mode::replace), Result::failed);
    EXPECT_EQ (AtomicFile::lastError(), EROFS);
    // removeEntry reports false when the entry cannot be removed, and the file stays.
    EXPECT_FALSE (AtomicFile::removeEntry (folder.getChildFile ("a.xml")));
    EXPECT_EQ (folder.getChildFile ("a.xml").loadFileAsString(), "old");

    // A link from a writable folder to a file in that read-only one: the write fails there, and
    // says so; the link stays.
    ASSERT_TRUE (folder.getChildFile ("a.xml").createSymbolicLink (outside.getChildFile ("link.xml"), true));
    // The link lives in the writable outside but leads into the read-only folder, so the failure
    // is reported for the target's folder, with the system's text for EROFS.
    EXPECT_EQ (AtomicFile::write (outside.getChildFile ("link.xml"), "new", 3, Mode::replace), Result::failed);
    EXPECT_EQ (AtomicFile::describeLastFailure(), "in the folder '" + folder.getFullPathName() + "': Read-only file system");
    EXPECT_EQ (contentsOf (outside).at ("link.xml"), "->" + folder.getChildFile ("a.xml").getFullPathName().toStdString());
    EXPECT_EQ (folder.getChildFile ("a.xml").loadFileAsString(), "old");
}

TEST_F (AtomicFileTest, RemovingTakesTheEntryItselfNeverWhatALinkLeadsTo)
{
    ASSERT_TRUE (outside.getChildFile ("victim").replaceWithText ("theirs"));
    ASSERT_TRUE (outside.getChildFile ("victim").createSymbolicLink (folder.getChildFile ("link.xml"), true));
    put ("a.xml", "a");
    ASSERT_TRUE (folder.getChildFile ("dir.xml/inside").create());

    // Only the link itself goes: victim in outside keeps its text, as checked below.
    EXPECT_TRUE (AtomicFile::removeEntry (folder.getChildFile ("link.xml")));
    EXPECT_TRUE (AtomicFile::removeEntry (folder.getChildFile ("a.xml")));
    EXPECT_TRUE (AtomicFile::removeEntry (folder.getChildFile ("gone.xml"))) << "nothing there: gone already";
    EXPECT_FALSE (AtomicFile::removeEntry (folder.getChildFile ("dir.xml"))) << "never a folder";

    EXPECT_EQ (contentsOf (folder), (std::map<std::string, std::string> { { "dir.xml", "/" } }));
    EXPECT_EQ (outside.getChildFile ("victim").loadFileAsString(), "theirs");

    // entryExists looks at the entry itself: a folder and a dangling link both count, and a
    // missing name does not.
    EXPECT_TRUE (AtomicFile::entryExists (folder.getChildFile ("dir.xml")));
    // outside/nowhere is never created, so this link dangles.
    ASSERT_TRUE (outside.getChildFile ("nowhere").createSymbolicLink (folder.getChildFile ("dangling"), true));
    EXPECT_TRUE (AtomicFile::entryExists (folder.getChildFile ("dangling")));
    EXPECT_FALSE (AtomicFile::entryExists (folder.getChildFile ("none")));
}

TEST_F (AtomicFileTest, OnlyOurOwnLeftoversGoAndOnlyFromTheFolderWeKeepOurFilesIn)
{
    // Ages in seconds, one minute either side of the staleness limit, so old entries are past it
    // and recent ones within it.
    const auto old = (AtomicFile::staleTemporaryMinutes + 1) * 60;
    const auto recent = (AtomicFile::staleTemporaryMinutes - 1) * 60;
    // Builds a name of our pattern: the prefix, the given random part, then .tmp.
    auto ours = [] (const char* random) { return std::string (AtomicFile::temporaryPrefix) + random + ".tmp"; };
    auto leave = [&] (const juce::File& in, const std::string& name, int age)
    {
        ASSERT_TRUE (in.getChildFile (name).replaceWithText ("left"));
        ASSERT_TRUE (setModifiedSecondsAgo (in.getChildFile (name), age));
    };

    // Left by a crash, ours: they go. Everything else stays: a save may still be writing the
    // recent one, and the rest only look like ours, or are the user's own (older versions named
    // their temporary files "temp-" and ten letters or digits, as users name theirs).
    const std::vector<std::pair<std::string, int>> gone = { { ours ("AAAAAAAAAA"), old }, { ours ("Zz09Zz09Zz"), old } };
    // Each kept entry breaks the pattern in one way: too recent, nine or eleven characters, an
    // underscore, text after .tmp or before the prefix, or a name of the user's own kind; both
    // gone entries are ten letters or digits and old.
    const std::vector<std::pair<std::string, int>> kept = {
        { ours ("BBBBBBBBBB"), recent }, { ours ("CCCCCCCCC"), old }, { ours ("DDDDDDDDDDD"), old },
        { ours ("EEEEE_EEEE"), old },    { ours ("FFFFFFFFFF") + "x", old }, { "x" + ours ("GGGGGGGGGG"), old },
        { "temp-2024010112.tmp", old },  { "temp-backup0001.tmp", old }, { "temp-AAAAAAAAAA.tmp", old },
        { "temp.tmp", old },             { "temp(2).tmp", old },
    };
    // Places every gone and kept name, with its age, in the given folder.
    auto leaveAll = [&] (const juce::File& in)
    {
        for (const auto* list : { &gone, &kept })
            for (const auto& [name, age] : *list)
                leave (in, name, age);
    };
    // Expected listing with every leftover still present, plus the entries passed in; the sweep
    // case erases the gone ones afterwards.
    auto allLeft = [&] (std::map<std::string, std::string> also)
    {
        for (const auto* list : { &gone, &kept })
            for (const auto& [name, age] : *list)
                also[name] = "=left";
        return also;
    };

    // The user's folder, which links lead into: a file, and a folder of theirs.
    const auto theirs = outside.getChildFile ("theirs");
    // theirs gets the leftovers both at its top and in sub, so a sweep that followed a link into
    // either place would show.
    ASSERT_TRUE (theirs.getChildFile ("sub").createDirectory());
    leaveAll (theirs);
    leaveAll (theirs.getChildFile ("sub"));
    ASSERT_TRUE (theirs.getChildFile ("b.xml").replaceWithText ("b"));

    // Our folder holds the same, plus a link and a folder of our pattern, which are never taken.
    const auto own = folder.getChildFile ("own");
    ASSERT_TRUE (own.createDirectory());
    leaveAll (own);
    // A link named in our pattern and backdated like a stale leftover, with a folder of that
    // pattern below it; neither is a plain file, and both must survive the sweep.
    ASSERT_TRUE (theirs.getChildFile ("b.xml").createSymbolicLink (own.getChildFile (ours ("HHHHHHHHHH")), true));
    ASSERT_TRUE (own.getChildFile (ours ("IIIIIIIIII")).createDirectory());
    ASSERT_TRUE (setModifiedSecondsAgo (own.getChildFile (ours ("HHHHHHHHHH")), old));
    ASSERT_TRUE (setModifiedSecondsAgo (own.getChildFile (ours ("IIIIIIIIII")), old));
    // own/b.xml and own/linked lead out to theirs, so writes through them land in the user's
    // folder.
    ASSERT_TRUE (theirs.getChildFile ("b.xml").createSymbolicLink (own.getChildFile ("b.xml"), true));
    ASSERT_TRUE (theirs.getChildFile ("sub").createSymbolicLink (own.getChildFile ("linked"), true));

    // The last argument names the folder whose leftovers may be swept; an empty File names none.
    auto writeIn = [&] (const juce::File& file, const juce::File& ownFolder)
    {
        return AtomicFile::write (file, "new", 3, Mode::replace, ownFolder);
    };

    // Through links out of our folder (at the file's name, or a linked folder), and with no folder
    // of ours named: nothing is swept.
    ASSERT_EQ (writeIn (own.getChildFile ("b.xml"), own), Result::written);
    ASSERT_EQ (writeIn (own.getChildFile ("linked/c.xml"), own), Result::written);
    ASSERT_EQ (writeIn (own.getChildFile ("d.xml"), {}), Result::written);
    EXPECT_EQ (contentsOf (theirs), allLeft ({ { "b.xml", "=new" }, { "sub", "/" } }));
    EXPECT_EQ (contentsOf (theirs.getChildFile ("sub")), allLeft ({ { "c.xml", "=new" } }));

    // In our folder, reached through a link to it as a synced folder may be: our leftovers go.
    const auto linkedOwn = outside.getChildFile ("linkedOwn");
    // outside/linkedOwn is a link to own; naming it as the own folder must still sweep own, the
    // folder it leads to.
    ASSERT_TRUE (own.createSymbolicLink (linkedOwn, true));
    ASSERT_EQ (writeIn (linkedOwn.getChildFile ("a.xml"), linkedOwn), Result::written);

    // own's final listing: the three written files, both links and the folder of our pattern, with
    // every leftover except the gone ones.
    auto expected = allLeft ({ { "a.xml", "=new" }, { "b.xml", "->" + theirs.getChildFile ("b.xml").getFullPathName().toStdString() },
                               { "d.xml", "=new" }, { "linked", "->" + theirs.getChildFile ("sub").getFullPathName().toStdString() },
                               { ours ("HHHHHHHHHH"), "->" + theirs.getChildFile ("b.xml").getFullPathName().toStdString() },
                               { ours ("IIIIIIIIII"), "/" } });
    for (const auto& [name, age] : gone)
        expected.erase (name);
    EXPECT_EQ (contentsOf (own), expected);
    // theirs is unchanged by the sweep in own.
    EXPECT_EQ (contentsOf (theirs), allLeft ({ { "b.xml", "=new" }, { "sub", "/" } }));
}

TEST_F (AtomicFileTest, AFolderSyncThatFailsAfterTheRenameIsAWrittenFileAndIsLogged)
{
    CapturedLog log;
    put ("a.xml", "old");
    {
        // While the hook makes folder syncs fail, writes still count as written and lastSyncError
        // gives EIO; the removal is logged too.
        const ScopedFailingFolderSync failing;
        EXPECT_EQ (write ("a.xml", "new", Mode::replace), Result::written);
        EXPECT_EQ (AtomicFile::lastSyncError(), EIO);
        EXPECT_EQ (write ("b.xml", "b", Mode::createNew), Result::written);
        EXPECT_EQ (AtomicFile::lastSyncError(), EIO);
        EXPECT_TRUE (AtomicFile::removeEntry (folder.getChildFile ("b.xml")));
    }
    // a.xml has the new text and b.xml is gone, so the rename and the removal both took effect
    // despite the failing sync.
    EXPECT_EQ (contentsOf (folder), (std::map<std::string, std::string> { { "a.xml", "=new" } }));

    // take returns what was captured and empties the capture, so the later check sees only the
    // last write's messages.
    const auto logged = log.take();
    EXPECT_TRUE (logged.contains ("Wrote 'a.xml' in the folder '" + folder.getFullPathName() + "', but syncing the folder failed: Input/output error"))
        << logged;
    EXPECT_TRUE (logged.contains ("Wrote 'b.xml'")) << logged;
    EXPECT_TRUE (logged.contains ("Removed 'b.xml'")) << logged;

    // With syncs working again, a write resets lastSyncError to 0 and logs nothing.
    EXPECT_EQ (write ("a.xml", "again", Mode::replace), Result::written);
    EXPECT_EQ (AtomicFile::lastSyncError(), 0);
    EXPECT_TRUE (log.take().isEmpty());
}

TEST_F (AtomicFileTest, FailuresNameTheSystemsReasonAndTheFolder)
{
    const std::string longer (4096, 'x');
    {
        const ScopedFileSizeLimit limit (8);
        ASSERT_TRUE (limit.ok);
        EXPECT_EQ (write ("a.xml", longer, Mode::createNew), Result::failed);
    }
    // describeLastFailure combines the folder where the write failed with the system's text for
    // EFBIG.
    EXPECT_EQ (AtomicFile::describeLastFailure(), "in the folder '" + folder.getFullPathName() + "': File too large");

    // A folder that cannot be made: the one that could not, and why.
    put ("plain", "x");
    // plain is a file, so making plain/sub/deeper fails at plain: the failure names that path with
    // the system's text for ENOTDIR.
    EXPECT_FALSE (AtomicFile::createFolder (folder.getChildFile ("plain/sub/deeper")));
    EXPECT_EQ (AtomicFile::describeLastFailure(), "in the folder '" + folder.getChildFile ("plain").getFullPathName() + "': Not a directory");
    // Missing parents are made as needed: new and new/sub are both created.
    EXPECT_TRUE (AtomicFile::createFolder (folder.getChildFile ("new/sub")));
    EXPECT_TRUE (folder.getChildFile ("new/sub").isDirectory());
}
