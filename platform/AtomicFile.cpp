#include "platform/AtomicFile.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet::platform
{
namespace
{
    /** This thread's last failure. Plain data only: nothing to destroy when a host's thread ends. */
    struct LastFailure
    {
        int error = 0;
        int syncError = 0;
        char folder[PATH_MAX] = {};
    };

    thread_local LastFailure last;

    std::atomic<int (*) (int)> folderSyncForTesting { nullptr };

    void recordFolder (const std::string& folder) noexcept
    {
        const auto length = std::min (folder.size(), sizeof (last.folder) - 1);
        std::memcpy (last.folder, folder.data(), length);
        last.folder[length] = 0;
    }

    /** Records errno and the folder as this thread's last failure; returns what the caller reports. */
    AtomicFile::Result fail (const std::string& folder, AtomicFile::Result result = AtomicFile::Result::failed)
    {
        last.error = errno;
        recordFolder (folder);
        return result;
    }

    /** Forgets the last failure: every operation starts with none. */
    void clearFailure() noexcept
    {
        last.error = 0;
        last.folder[0] = 0;
    }

    juce::String describe (int error)
    {
        return juce::String (std::strerror (error));
    }

    /** A descriptor closed on every way out. */
    class Descriptor
    {
    public:
        explicit Descriptor (int d) noexcept : fd (d) {}
        ~Descriptor() { reset (-1); }

        /** Closes now; false (errno set) when closing reports an error, as a delayed write error. */
        bool close() noexcept
        {
            const int d = std::exchange (fd, -1);
            return d < 0 || ::close (d) == 0 || errno == EINTR;
        }

        void reset (int d) noexcept
        {
            if (fd >= 0)
                ::close (fd);
            fd = d;
        }

        int get() const noexcept { return fd; }

    private:
        int fd;

        JUCE_DECLARE_NON_COPYABLE (Descriptor)
    };

    /** The folder and the name of a target, or an empty name when the path names no file. */
    struct Location
    {
        std::string folder, name;
    };

    Location locate (const juce::File& file)
    {
        const auto name = file.getFileName();
        if (file.getFullPathName().isEmpty() || name.isEmpty() || name == "." || name == "..")
            return {};
        return { file.getParentDirectory().getFullPathName().toStdString(), name.toStdString() };
    }

    /** The path the system gives for an open folder (links resolved), or fallback. */
    std::string pathOf (int folder, const std::string& fallback)
    {
        char path[PATH_MAX];
        const auto procPath = "/proc/self/fd/" + std::to_string (folder);
        const auto length = ::readlink (procPath.c_str(), path, sizeof (path));
        return length > 0 && length < (ssize_t) sizeof (path) && path[0] == '/' ? std::string (path, (size_t) length) : fallback;
    }

    /** Follows the links standing at name in folder to the entry the chain ends at (which may not
        exist): folder, folderPath and name then name that entry, and links counts the links
        followed. False (errno set, folderPath the folder where it happened) when the chain cannot
        be followed, loops, or names a folder. */
    bool followLinks (Descriptor& folder, std::string& folderPath, std::string& name, int& links)
    {
        for (links = 0;; ++links)
        {
            struct stat entry;
            if (::fstatat (folder.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || ! S_ISLNK (entry.st_mode))
                return true;   // nothing there, or the end of the chain (later steps report errors)

            if (links == 40)
            {
                errno = ELOOP;
                return false;
            }

            char target[PATH_MAX];
            const auto length = ::readlinkat (folder.get(), name.c_str(), target, sizeof (target));
            if (length < 0)
                return false;
            if (length == (ssize_t) sizeof (target))
            {
                errno = ENAMETOOLONG;
                return false;
            }

            const std::string text (target, (size_t) length);
            const auto slash = text.rfind ('/');
            auto linkedName = slash == std::string::npos ? text : text.substr (slash + 1);
            if (linkedName.empty() || linkedName == "." || linkedName == "..")
            {
                errno = EISDIR;
                return false;
            }

            if (slash != std::string::npos)
            {
                // A relative link is read from the folder the link stands in, as the system reads it.
                const auto linkedFolder = slash == 0 ? std::string ("/") : text.substr (0, slash);
                const int next = ::openat (folder.get(), linkedFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (next < 0)
                {
                    folderPath = linkedFolder.front() == '/' ? linkedFolder : folderPath + "/" + linkedFolder;
                    return false;
                }
                folder.reset (next);
                folderPath = pathOf (next, linkedFolder.front() == '/' ? linkedFolder : folderPath + "/" + linkedFolder);
            }
            name = std::move (linkedName);
        }
    }

    bool isTemporaryName (const char* name) noexcept
    {
        const auto prefixLength = std::strlen (AtomicFile::temporaryPrefix);
        if (std::strlen (name) != prefixLength + 10 + 4 || std::strncmp (name, AtomicFile::temporaryPrefix, prefixLength) != 0
            || std::strcmp (name + prefixLength + 10, ".tmp") != 0)
            return false;

        for (auto* c = name + prefixLength; c < name + prefixLength + 10; ++c)
            if (! ((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9')))
                return false;
        return true;
    }

    /** Whether the open folder, links resolved, is ownFolder (links resolved too) or lies inside
        it: a folder this program keeps its own files in, not one a link leads out to. */
    bool isOwnFolder (int folder, const juce::File& ownFolder)
    {
        if (ownFolder.getFullPathName().isEmpty())
            return false;

        char* resolved = ::realpath (ownFolder.getFullPathName().toRawUTF8(), nullptr);
        if (resolved == nullptr)
            return false;
        std::string root (resolved);
        std::free (resolved);

        const auto path = pathOf (folder, {});
        if (root.size() > 1 && root.back() == '/')
            root.pop_back();
        return ! path.empty()
            && (path == root || (path.size() > root.size() && path.compare (0, root.size(), root) == 0
                                 && (root == "/" || path[root.size()] == '/')));
    }

    /** Removes the temporary files of our own pattern that were last changed staleTemporaryMinutes
        before now (a time of the folder's own file system: the mtime of a file just made there). */
    void removeStaleTemporaries (int folder, const struct timespec& now)
    {
        const int listing = ::openat (folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (listing < 0)
            return;

        auto* dir = ::fdopendir (listing);
        if (dir == nullptr)
        {
            ::close (listing);
            return;
        }

        const auto staleBefore = now.tv_sec - AtomicFile::staleTemporaryMinutes * 60;
        while (const auto* entry = ::readdir (dir))
        {
            if (! isTemporaryName (entry->d_name))
                continue;

            struct stat status;
            if (::fstatat (folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG (status.st_mode)
                && status.st_mtim.tv_sec < staleBefore)
                ::unlinkat (folder, entry->d_name, 0);
        }
        ::closedir (dir);
    }

    /** Whether the folder is due for a sweep: not swept by this process within the last
        staleTemporaryMinutes (nothing a crash left since could be removed yet), so that saving
        again and again in a folder of many thousand files reads it once. A folder is known by its
        device, inode and birth time (a folder made anew at the same path is a new one); where the
        file system gives no birth time, every write sweeps. */
    bool isDueForSweep (int folder)
    {
        struct statx status;
        if (::statx (folder, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &status) != 0 || (status.stx_mask & STATX_BTIME) == 0)
            return true;

        struct Swept
        {
            unsigned int devMajor = 0, devMinor = 0;
            juce::uint64 inode = 0;
            juce::int64 bornSeconds = 0;
            unsigned int bornNanoseconds = 0;
            std::chrono::steady_clock::time_point when {};
        };
        static std::mutex lock;
        static std::array<Swept, 16> swept;
        static size_t next = 0;

        const auto now = std::chrono::steady_clock::now();
        const Swept key { status.stx_dev_major, status.stx_dev_minor, status.stx_ino, status.stx_btime.tv_sec,
                          status.stx_btime.tv_nsec, now };
        auto same = [&key] (const Swept& s)
        {
            return s.devMajor == key.devMajor && s.devMinor == key.devMinor && s.inode == key.inode
                && s.bornSeconds == key.bornSeconds && s.bornNanoseconds == key.bornNanoseconds;
        };

        const std::lock_guard<std::mutex> guard (lock);
        auto found = std::find_if (swept.begin(), swept.end(), same);
        if (found != swept.end() && now - found->when < std::chrono::minutes (AtomicFile::staleTemporaryMinutes))
            return false;

        if (found == swept.end())
        {
            found = swept.begin() + (std::ptrdiff_t) next;
            next = (next + 1) % swept.size();
        }
        *found = key;
        return true;
    }

    /** Creates a temporary file in the folder under a fresh random name, exclusively and without
        following a link at that name; its name goes to name. -1 (errno set) when none could be made. */
    int createTemporary (int folder, std::string& name)
    {
        static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

        for (int attempt = 0; attempt < 100; ++attempt)
        {
            unsigned char random[10];
            if (::getrandom (random, sizeof (random), 0) != (ssize_t) sizeof (random))
                return -1;

            name = AtomicFile::temporaryPrefix;
            for (auto byte : random)
                name += letters[byte % (sizeof (letters) - 1)];
            name += ".tmp";

            const int fd = ::openat (folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd >= 0 || errno != EEXIST)
                return fd;
        }
        return -1;
    }

    bool writeAll (int fd, const void* data, size_t size)
    {
        const auto* bytes = static_cast<const char*> (data);
        while (size > 0)
        {
            const auto written = ::write (fd, bytes, size);
            if (written < 0)
            {
                if (errno == EINTR)
                    continue;
                return false;
            }
            bytes += written;
            size -= (size_t) written;
        }
        return true;
    }

    /** Moves the temporary file to the name, only when nothing stands there. */
    AtomicFile::Result moveToFreeName (int folder, const std::string& folderPath, const std::string& temporary,
                                       const std::string& name)
    {
        if (::renameat2 (folder, temporary.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0)
            return AtomicFile::Result::written;
        if (errno == EEXIST)
            return fail (folderPath, AtomicFile::Result::alreadyExists);
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return fail (folderPath);

        // A file system without that kind of rename: a hard link is made only where no entry is.
        if (::linkat (folder, temporary.c_str(), folder, name.c_str(), 0) == 0)
            return AtomicFile::Result::written;   // the temporary name is removed by the caller
        if (errno == EEXIST)
            return fail (folderPath, AtomicFile::Result::alreadyExists);
        if (errno != EPERM && errno != EOPNOTSUPP)
            return fail (folderPath);

        // Nor hard links (FAT): check, then rename. Only another program acting in between these
        // two calls could lose its file, on such file systems only.
        struct stat entry;
        if (::fstatat (folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0)
        {
            errno = EEXIST;
            return fail (folderPath, AtomicFile::Result::alreadyExists);
        }
        return ::renameat (folder, temporary.c_str(), folder, name.c_str()) == 0 ? AtomicFile::Result::written
                                                                                : fail (folderPath);
    }

    /** Syncs a folder whose entries changed. Errors are returned; file systems that cannot sync a
        folder (EINVAL, EROFS) count as success. */
    int syncFolder (int folder)
    {
        auto* sync = folderSyncForTesting.load();
        if ((sync != nullptr ? sync (folder) : ::fsync (folder)) == 0 || errno == EINVAL || errno == EROFS)
            return 0;
        return errno;
    }

    void logSyncError (const char* what, const std::string& folder, const std::string& name, int error)
    {
        juce::Logger::writeToLog (juce::String (what) + " '" + juce::String (name) + "' in the folder '" + juce::String (folder)
                                  + "', but syncing the folder failed: " + describe (error)
                                  + ". The change may be lost if the system stops before the disk catches up.");
    }
} // namespace

AtomicFile::Result AtomicFile::write (const juce::File& target, const void* data, size_t size, Mode mode,
                                      const juce::File& ownFolder)
{
    clearFailure();
    last.syncError = 0;
    auto location = locate (target);
    if (location.name.empty())
    {
        errno = EINVAL;
        return fail (target.getParentDirectory().getFullPathName().toStdString());
    }

    Descriptor folder (::open (location.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return fail (location.folder);

    // A link at the name is kept: what it leads to is replaced, in its own folder. A new file
    // must have its name to itself, so there a link takes the name as any entry does.
    struct stat existing;
    if (mode == Mode::replace)
    {
        int links = 0;
        if (! followLinks (folder, location.folder, location.name, links))
            return fail (location.folder);

        if (links > 0 && ::fstatat (folder.get(), location.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0
            && ! S_ISREG (existing.st_mode))
        {
            errno = S_ISDIR (existing.st_mode) ? EISDIR : EOPNOTSUPP;   // only a file is written through a link
            return fail (location.folder);
        }
    }

    std::string temporaryName;
    Descriptor temporary (createTemporary (folder.get(), temporaryName));
    if (temporary.get() < 0)
        return fail (location.folder);

    auto discard = [&] (Result result)
    {
        const int error = errno;
        temporary.close();
        ::unlinkat (folder.get(), temporaryName.c_str(), 0);
        errno = error;
        return fail (location.folder, result);
    };

    // Temporary files a crash left here go now, in a folder of our own only (never one a link
    // leads out to); the new one's time is the folder's clock.
    struct stat made;
    if (isOwnFolder (folder.get(), ownFolder) && isDueForSweep (folder.get()) && ::fstat (temporary.get(), &made) == 0)
        removeStaleTemporaries (folder.get(), made.st_mtim);

    // A regular file that is replaced keeps its permissions (one made read-only for others stays so).
    if (mode == Mode::replace && ::fstatat (folder.get(), location.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISREG (existing.st_mode))
        ::fchmod (temporary.get(), existing.st_mode & 07777);

    if (size > 0 && data == nullptr)
    {
        errno = EINVAL;
        return discard (Result::failed);
    }

    if (! writeAll (temporary.get(), data, size) || ::fsync (temporary.get()) != 0 || ! temporary.close())
        return discard (Result::failed);

    if (mode == Mode::replace)
    {
        if (::renameat (folder.get(), temporaryName.c_str(), folder.get(), location.name.c_str()) != 0)
            return discard (Result::failed);
    }
    else
    {
        const auto moved = moveToFreeName (folder.get(), location.folder, temporaryName, location.name);
        if (moved != Result::written)
            return discard (moved);

        // After a hard link the temporary name is still there (after a rename this finds nothing).
        ::unlinkat (folder.get(), temporaryName.c_str(), 0);
    }

    // The file is written. The rename reaches the disk with the folder; when syncing that fails,
    // it is unknown whether the new name survives a crash, but the new content stands there now.
    if (const int error = syncFolder (folder.get()); error != 0)
    {
        last.syncError = error;
        logSyncError ("Wrote", location.folder, location.name, error);
    }

    return Result::written;
}

bool AtomicFile::entryExists (const juce::File& file)
{
    struct stat entry;
    return file.getFullPathName().isNotEmpty() && ::lstat (file.getFullPathName().toRawUTF8(), &entry) == 0;
}

bool AtomicFile::removeEntry (const juce::File& file)
{
    clearFailure();
    const auto location = locate (file);
    if (location.name.empty())
    {
        errno = EINVAL;
        fail (file.getParentDirectory().getFullPathName().toStdString());
        return false;
    }

    const Descriptor folder (::open (location.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
    {
        const bool gone = errno == ENOENT;
        fail (location.folder);
        return gone;
    }

    if (::unlinkat (folder.get(), location.name.c_str(), 0) != 0)
    {
        const bool gone = errno == ENOENT;
        fail (location.folder);
        return gone;
    }

    if (const int error = syncFolder (folder.get()); error != 0)
        logSyncError ("Removed", location.folder, location.name, error);
    return true;
}

bool AtomicFile::createFolder (const juce::File& folder)
{
    clearFailure();
    if (folder.isDirectory())
        return true;

    const auto path = folder.getFullPathName();
    const auto parent = folder.getParentDirectory();
    if (path.isEmpty())
    {
        errno = ENOENT;
        fail ({});
        return false;
    }

    if (parent != folder && ! createFolder (parent))
        return false;

    if (::mkdir (path.toRawUTF8(), 0777) == 0)
        return true;

    const int error = errno;
    if (folder.isDirectory())
        return true;   // made meanwhile by someone else

    errno = error == EEXIST ? ENOTDIR : error;   // a file, or a link leading nowhere, stands there
    fail (path.toStdString());
    return false;
}

int AtomicFile::lastError() noexcept
{
    return last.error;
}

juce::String AtomicFile::lastErrorFolder()
{
    return juce::String (juce::CharPointer_UTF8 (last.folder));
}

juce::String AtomicFile::describeLastFailure()
{
    if (last.error == 0)
        return {};
    return "in the folder '" + lastErrorFolder() + "': " + describe (last.error);
}

int AtomicFile::lastSyncError() noexcept
{
    return last.syncError;
}

void AtomicFile::setFolderSyncForTesting (int (*sync) (int)) noexcept
{
    folderSyncForTesting.store (sync);
}
} // namespace quillet::platform
