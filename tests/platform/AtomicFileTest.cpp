// Whole-file writes on a real disk, judged by what the folder holds afterwards: the old content
// or the new one, never a mix, an empty file or a temporary file left behind, and never a write
// through a link. Faults are real ones: a file size limit (as a full disk), a full tmpfs, a file
// of another file system mounted over the target, a read-only folder.

#include "platform/AtomicFile.h"
#include "DiskFaults.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <map>

#include <sys/stat.h>
#include <unistd.h>

using quillet::platform::AtomicFile;
using namespace quillet::test;

namespace
{
using Mode = AtomicFile::Mode;
using Result = AtomicFile::Result;

class AtomicFileTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        mounts.clear();
        folder.deleteRecursively();
        outside.deleteRecursively();
    }

    Result write (const juce::String& name, const std::string& text, Mode mode)
    {
        return AtomicFile::write (folder.getChildFile (name), text.data(), text.size(), mode);
    }

    void put (const juce::String& name, const juce::String& text) { ASSERT_TRUE (folder.getChildFile (name).replaceWithText (text)); }

    const juce::File folder = createUniqueTempFolder ("quillet_atomic");
    const juce::File outside = createUniqueTempFolder ("quillet_atomic_outside");
    ScopedMounts mounts;
};
} // namespace

TEST_F (AtomicFileTest, WritesWholeFilesAndNeverThroughALinkOrOverAnotherFile)
{
    const auto outsideFile = outside.getChildFile ("victim").getFullPathName().toStdString();

    const struct
    {
        const char* what;
        std::function<void()> before;
        const char* name;
        Mode mode;
        Result result;
        std::map<std::string, std::string> after;
    } cases[] = {
        { "a new file", [] {}, "a.xml", Mode::createNew, Result::written, { { "a.xml", "=new" } } },
        { "a new file beside earlier temporary files",
          [&] { put ("temp.tmp", "old"); put ("temp(2).tmp", "old"); put ("temp-AAAAAAAAAA.tmp", "old"); },
          "temp(2).tmp", Mode::replace, Result::written,
          { { "temp.tmp", "=old" }, { "temp(2).tmp", "=new" }, { "temp-AAAAAAAAAA.tmp", "=old" } } },
        { "an existing file is kept when a new one is asked for", [&] { put ("a.xml", "old"); },
          "a.xml", Mode::createNew, Result::alreadyExists, { { "a.xml", "=old" } } },
        { "an existing file is replaced", [&] { put ("a.xml", "old content, longer"); },
          "a.xml", Mode::replace, Result::written, { { "a.xml", "=new" } } },
        { "a dangling link is never written through",
          [&] { ASSERT_TRUE (outside.getChildFile ("victim").createSymbolicLink (folder.getChildFile ("a.xml"), true)); },
          "a.xml", Mode::createNew, Result::alreadyExists, { { "a.xml", "->" + outsideFile } } },
        { "a link is replaced, not written through",
          [&]
          {
              ASSERT_TRUE (outside.getChildFile ("victim").replaceWithText ("theirs"));
              ASSERT_TRUE (outside.getChildFile ("victim").createSymbolicLink (folder.getChildFile ("a.xml"), true));
          },
          "a.xml", Mode::replace, Result::written, { { "a.xml", "=new" } } },
        { "a folder stands at the name", [&] { ASSERT_TRUE (folder.getChildFile ("a.xml/inside").create()); },
          "a.xml", Mode::replace, Result::failed, { { "a.xml", "/" } } },
        { "the folder is missing", [] {}, "missing/a.xml", Mode::replace, Result::failed, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        folder.deleteRecursively();
        folder.createDirectory();
        outside.deleteRecursively();
        outside.createDirectory();
        c.before();

        EXPECT_EQ (write (c.name, "new", c.mode), c.result);
        EXPECT_EQ (contentsOf (folder), c.after);
        EXPECT_FALSE (outside.getChildFile ("victim").existsAsFile() && outside.getChildFile ("victim").loadFileAsString() != "theirs")
            << "nothing was written outside the folder";
    }
}

TEST_F (AtomicFileTest, AReplacedFileKeepsItsPermissionsAndALinkedFolderIsWrittenInto)
{
    put ("a.xml", "old");
    ASSERT_EQ (::chmod (folder.getChildFile ("a.xml").getFullPathName().toRawUTF8(), 0640), 0);
    ASSERT_EQ (write ("a.xml", "new", Mode::replace), Result::written);

    struct stat status;
    ASSERT_EQ (::stat (folder.getChildFile ("a.xml").getFullPathName().toRawUTF8(), &status), 0);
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
    const std::string longer (4096, 'x');
    {
        const ScopedFileSizeLimit limit (8);
        ASSERT_TRUE (limit.ok);
        EXPECT_EQ (write ("a.xml", longer, Mode::replace), Result::failed);
        EXPECT_EQ (AtomicFile::lastError(), EFBIG);
        EXPECT_EQ (write ("b.xml", longer, Mode::createNew), Result::failed);
    }
    EXPECT_EQ (contentsOf (folder), (std::map<std::string, std::string> { { "a.xml", "=the old content" } }));
}

TEST_F (AtomicFileTest, FaultsOfOtherFileSystemsLeaveTheOldFileWhole)
{
    if (! ScopedMount::canMount())
        GTEST_SKIP() << "mounting a file system needs root";

    // A full tmpfs.
    const auto small = folder.getChildFile ("small");
    ASSERT_TRUE (mounts.add (ScopedMount::tmpfs (small, 64)));
    ASSERT_TRUE (small.getChildFile ("a.xml").replaceWithText ("old"));
    fillFileSystemOf (small);
    EXPECT_EQ (AtomicFile::write (small.getChildFile ("a.xml"), "new", 3, Mode::replace), Result::failed);
    EXPECT_EQ (AtomicFile::lastError(), ENOSPC);
    small.getChildFile ("filler").deleteFile();
    EXPECT_EQ (contentsOf (small), (std::map<std::string, std::string> { { "a.xml", "=old" } }));

    // A file of another file system mounted over the target: the rename fails.
    put ("a.xml", "old");
    ASSERT_TRUE (outside.getChildFile ("mounted").replaceWithText ("mounted"));
    ASSERT_TRUE (mounts.add (ScopedMount::fileOver (outside.getChildFile ("mounted"), folder.getChildFile ("a.xml"))));
    EXPECT_EQ (write ("a.xml", "new", Mode::replace), Result::failed);
    EXPECT_EQ (contentsOf (folder), (std::map<std::string, std::string> { { "a.xml", "=mounted" }, { "small", "/" } }));
    mounts.removeLast();
    EXPECT_EQ (folder.getChildFile ("a.xml").loadFileAsString(), "old");

    // A read-only folder: nothing can be written or removed.
    ASSERT_TRUE (mounts.add (ScopedMount::readOnly (folder)));
    EXPECT_EQ (write ("a.xml", "new", Mode::replace), Result::failed);
    EXPECT_EQ (AtomicFile::lastError(), EROFS);
    EXPECT_FALSE (AtomicFile::removeEntry (folder.getChildFile ("a.xml")));
    EXPECT_EQ (folder.getChildFile ("a.xml").loadFileAsString(), "old");
}

TEST_F (AtomicFileTest, RemovingTakesTheEntryItselfNeverWhatALinkLeadsTo)
{
    ASSERT_TRUE (outside.getChildFile ("victim").replaceWithText ("theirs"));
    ASSERT_TRUE (outside.getChildFile ("victim").createSymbolicLink (folder.getChildFile ("link.xml"), true));
    put ("a.xml", "a");
    ASSERT_TRUE (folder.getChildFile ("dir.xml/inside").create());

    EXPECT_TRUE (AtomicFile::removeEntry (folder.getChildFile ("link.xml")));
    EXPECT_TRUE (AtomicFile::removeEntry (folder.getChildFile ("a.xml")));
    EXPECT_TRUE (AtomicFile::removeEntry (folder.getChildFile ("gone.xml"))) << "nothing there: gone already";
    EXPECT_FALSE (AtomicFile::removeEntry (folder.getChildFile ("dir.xml"))) << "never a folder";

    EXPECT_EQ (contentsOf (folder), (std::map<std::string, std::string> { { "dir.xml", "/" } }));
    EXPECT_EQ (outside.getChildFile ("victim").loadFileAsString(), "theirs");

    EXPECT_TRUE (AtomicFile::entryExists (folder.getChildFile ("dir.xml")));
    ASSERT_TRUE (outside.getChildFile ("nowhere").createSymbolicLink (folder.getChildFile ("dangling"), true));
    EXPECT_TRUE (AtomicFile::entryExists (folder.getChildFile ("dangling")));
    EXPECT_FALSE (AtomicFile::entryExists (folder.getChildFile ("none")));
}
