#pragma once

// Real faults of a real disk for tests of code that writes files: a file size limit that makes a
// write fail as a full disk does, a small tmpfs that fills up, a file of another file system
// mounted over a file (a rename onto it fails), and a folder made read-only. Mounting needs root
// (CI runs as root); without it the tests that need a mount skip.

#include <juce_core/juce_core.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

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

/** Fills the file system that holds folder: a file there grows until the disk refuses more. */
inline void fillFileSystemOf (const juce::File& folder)
{
    juce::FileOutputStream out (folder.getChildFile ("filler"));
    const juce::HeapBlock<char> block (4096, true);
    while (out.write (block, 4096) && out.getStatus().wasOk())
        out.flush();
    out.flush();
}
} // namespace quillet::test
