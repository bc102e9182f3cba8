#pragma once

// Real faults of a real disk for tests of code that writes files: a file size limit that makes a
// write fail as a full disk does, a small tmpfs that fills up, a file of another file system
// mounted over a file (a rename onto it fails), and a folder made read-only. Mounting needs root
// (CI runs as root); without it the tests that need a mount skip. One fault is not the disk's own:
// a folder sync that fails with EIO after the rename (as on a failing or network disk), made
// through AtomicFile's test hook, since no real disk fails at exactly that step on demand.

#include "platform/AtomicFile.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet::test
{
/** Writes past the given size fail with EFBIG while it exists (RLIMIT_FSIZE of this process, with
    SIGXFSZ ignored), as they fail with ENOSPC on a full disk. Existing larger files stay readable. */
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit (rlim_t bytes)
    {
        ::getrlimit (RLIMIT_FSIZE, &previous);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limited = previous;
        limited.rlim_cur = bytes;
        ok = ::setrlimit (RLIMIT_FSIZE, &limited) == 0;
    }

    ~ScopedFileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    bool ok = false;

private:
    rlimit previous {};
    void (*previousHandler) (int) = SIG_DFL;

    JUCE_DECLARE_NON_COPYABLE (ScopedFileSizeLimit)
};

/** Every folder sync AtomicFile makes after a rename fails with EIO while it exists. */
class ScopedFailingFolderSync
{
public:
    ScopedFailingFolderSync()
    {
        quillet::platform::AtomicFile::setFolderSyncForTesting ([] (int)
        {
            errno = EIO;
            return -1;
        });
    }

    ~ScopedFailingFolderSync() { quillet::platform::AtomicFile::setFolderSyncForTesting (nullptr); }

    JUCE_DECLARE_NON_COPYABLE (ScopedFailingFolderSync)
};

/** The lines logged through juce::Logger while it exists. */
class CapturedLog : private juce::Logger
{
public:
    CapturedLog() { juce::Logger::setCurrentLogger (this); }
    ~CapturedLog() override { juce::Logger::setCurrentLogger (nullptr); }

    /** Everything logged so far, a line each, and forgets it. */
    juce::String take()
    {
        const juce::ScopedLock sl (lock);
        const auto text = lines.joinIntoString ("\n");
        lines.clear();
        return text;
    }

private:
    void logMessage (const juce::String& message) override
    {
        const juce::ScopedLock sl (lock);
        lines.add (message);
    }

    juce::CriticalSection lock;
    juce::StringArray lines;
};

/** Sets the time of the last change of the entry itself (a link's own, not its target's). */
inline bool setModifiedSecondsAgo (const juce::File& entry, int seconds)
{
    struct timespec times[2];
    ::clock_gettime (CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    return ::utimensat (AT_FDCWD, entry.getFullPathName().toRawUTF8(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

/** A mount made for a test, undone when it goes (lazily, so that an open file cannot keep it). */
class ScopedMount
{
public:
    /** A tmpfs of the given size on folder (made when missing). */
    static std::unique_ptr<ScopedMount> tmpfs (const juce::File& folder, int kib)
    {
        folder.createDirectory();
        const auto options = "size=" + std::to_string (kib) + "k,mode=0777";
        return make (folder, ::mount ("quillet-test", path (folder), "tmpfs", 0, options.c_str()) == 0);
    }

    /** The file source mounted over the file target, as a file of another file system. */
    static std::unique_ptr<ScopedMount> fileOver (const juce::File& source, const juce::File& target)
    {
        return make (target, ::mount (path (source), path (target), nullptr, MS_BIND, nullptr) == 0);
    }

    /** The folder as it is, made read-only in place (a read-only bind mount of itself). */
    static std::unique_ptr<ScopedMount> readOnly (const juce::File& folder)
    {
        if (::mount (path (folder), path (folder), nullptr, MS_BIND, nullptr) != 0)
            return {};
        auto mounted = make (folder, true);
        if (::mount (nullptr, path (folder), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return {};
        return mounted;
    }

    ~ScopedMount() { ::umount2 (target.toRawUTF8(), MNT_DETACH); }

    /** Whether this process may mount (root, in a namespace that allows it). */
    static bool canMount() { return ::geteuid() == 0; }

private:
    explicit ScopedMount (const juce::String& t) : target (t) {}

    static const char* path (const juce::File& f) { return f.getFullPathName().toRawUTF8(); }

    static std::unique_ptr<ScopedMount> make (const juce::File& target, bool mounted)
    {
        return mounted ? std::unique_ptr<ScopedMount> (new ScopedMount (target.getFullPathName())) : nullptr;
    }

    const juce::String target;

    JUCE_DECLARE_NON_COPYABLE (ScopedMount)
};

/** The mounts a test made, undone last made first (a mount made inside another must go before it). */
class ScopedMounts
{
public:
    ScopedMounts() = default;
    ~ScopedMounts() { clear(); }

    /** Keeps the mount; false when it could not be made (null). */
    bool add (std::unique_ptr<ScopedMount> mount)
    {
        if (mount == nullptr)
            return false;
        mounts.push_back (std::move (mount));
        return true;
    }

    void removeLast()
    {
        if (! mounts.empty())
            mounts.pop_back();
    }

    void clear()
    {
        while (! mounts.empty())
            mounts.pop_back();
    }

private:
    std::vector<std::unique_ptr<ScopedMount>> mounts;

    JUCE_DECLARE_NON_COPYABLE (ScopedMounts)
};

/** A fault for a table of cases: made by make(), it lasts while what make() returned lives. */
struct DiskFault
{
    const char* what;
    bool needsRoot;
    std::function<std::shared_ptr<void>()> make;

    /** False when this process may not make it (mounting needs root). */
    bool available() const { return ! needsRoot || ScopedMount::canMount(); }

    /** The folder sync after a rename fails (EIO): the file is written all the same. */
    static DiskFault failingFolderSync()
    {
        return { "a folder sync that fails", false, [] { return std::shared_ptr<void> (std::make_shared<ScopedFailingFolderSync>()); } };
    }

    /** Writes past the given size fail, as on a full disk. */
    static DiskFault fullDisk (rlim_t bytes)
    {
        return { "a full disk", false, [bytes]
        {
            auto limit = std::make_shared<ScopedFileSizeLimit> (bytes);
            EXPECT_TRUE (limit->ok);
            return std::shared_ptr<void> (limit);
        } };
    }

    static DiskFault readOnlyFolder (const juce::File& folder, ScopedMounts& mounts)
    {
        return { "a read-only folder", true, [folder, &mounts]
        {
            EXPECT_TRUE (mounts.add (ScopedMount::readOnly (folder)));
            return undoLastMount (mounts);
        } };
    }

    /** A file holding content, of another file system (a rename onto it fails), over target. */
    static DiskFault fileOver (const juce::File& target, const juce::File& source, const juce::String& content,
                               ScopedMounts& mounts)
    {
        return { "another file system's file over it", true, [=, &mounts]
        {
            EXPECT_TRUE (source.replaceWithText (content));
            EXPECT_TRUE (mounts.add (ScopedMount::fileOver (source, target)));
            return undoLastMount (mounts);
        } };
    }

private:
    static std::shared_ptr<void> undoLastMount (ScopedMounts& mounts)
    {
        return std::shared_ptr<void> (nullptr, [&mounts] (void*) { mounts.removeLast(); });
    }
};

/** Fills the file system that holds folder: a file there grows until the disk refuses more. */
inline void fillFileSystemOf (const juce::File& folder)
{
    juce::FileOutputStream out (folder.getChildFile ("filler"));
    const juce::HeapBlock<char> block (4096, true);
    while (out.write (block, 4096) && out.getStatus().wasOk())
        out.flush();
    out.flush();
}

/** What a folder holds, an entry a line: "name=content", "name->link target", "name/" for a folder,
    "name(special)" for a FIFO, device or socket. */
inline std::map<std::string, std::string> contentsOf (const juce::File& folder)
{
    std::map<std::string, std::string> contents;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories,
                                                             juce::File::FollowSymlinks::no))
    {
        const auto file = entry.getFile();
        const auto name = file.getFileName().toStdString();
        struct stat status;
        if (::lstat (file.getFullPathName().toRawUTF8(), &status) != 0)
            continue;
        if (S_ISLNK (status.st_mode))
            contents[name] = "->" + file.getLinkedTarget().getFullPathName().toStdString();
        else if (S_ISDIR (status.st_mode))
            contents[name] = "/";
        else if (! S_ISREG (status.st_mode))
            contents[name] = "(special)";   // a FIFO, device or socket: never opened
        else
            contents[name] = "=" + file.loadFileAsString().toStdString();
    }
    return contents;
}
} // namespace quillet::test
