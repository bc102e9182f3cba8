#include "platform/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet::platform
{
namespace
{
    thread_local int lastErrorNumber = 0;

    /** Records errno as this thread's last error and returns what the caller should report. */
    AtomicFile::Result fail (AtomicFile::Result result = AtomicFile::Result::failed)
    {
        lastErrorNumber = errno;
        return result;
    }

    /** A descriptor closed on every way out. */
    class Descriptor
    {
    public:
        explicit Descriptor (int d) noexcept : fd (d) {}
        ~Descriptor()
        {
            if (fd >= 0)
                ::close (fd);
        }

        /** Closes now; false (errno set) when closing reports an error, as a delayed write error. */
        bool close() noexcept
        {
            const int d = std::exchange (fd, -1);
            return d < 0 || ::close (d) == 0 || errno == EINTR;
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
    AtomicFile::Result moveToFreeName (int folder, const std::string& temporary, const std::string& name)
    {
        if (::renameat2 (folder, temporary.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0)
            return AtomicFile::Result::written;
        if (errno == EEXIST)
            return fail (AtomicFile::Result::alreadyExists);
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return fail();

        // A file system without that kind of rename: a hard link is made only where no entry is.
        if (::linkat (folder, temporary.c_str(), folder, name.c_str(), 0) == 0)
            return AtomicFile::Result::written;   // the temporary name is removed by the caller
        if (errno == EEXIST)
            return fail (AtomicFile::Result::alreadyExists);
        if (errno != EPERM && errno != EOPNOTSUPP)
            return fail();

        // Nor hard links (FAT): check, then rename. Only another program acting in between these
        // two calls could lose its file, on such file systems only.
        struct stat entry;
        if (::fstatat (folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0)
        {
            errno = EEXIST;
            return fail (AtomicFile::Result::alreadyExists);
        }
        return ::renameat (folder, temporary.c_str(), folder, name.c_str()) == 0 ? AtomicFile::Result::written : fail();
    }
} // namespace

AtomicFile::Result AtomicFile::write (const juce::File& target, const void* data, size_t size, Mode mode)
{
    const auto location = locate (target);
    if (location.name.empty())
    {
        errno = EINVAL;
        return fail();
    }

    const Descriptor folder (::open (location.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return fail();

    std::string temporaryName;
    Descriptor temporary (createTemporary (folder.get(), temporaryName));
    if (temporary.get() < 0)
        return fail();

    auto discard = [&] (Result result)
    {
        const int error = errno;
        temporary.close();
        ::unlinkat (folder.get(), temporaryName.c_str(), 0);
        errno = error;
        return fail (result);
    };

    // A regular file that is replaced keeps its permissions (one made read-only for others stays so).
    struct stat existing;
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
        const auto moved = moveToFreeName (folder.get(), temporaryName, location.name);
        if (moved != Result::written)
            return discard (moved);

        // After a hard link the temporary name is still there (after a rename this finds nothing).
        ::unlinkat (folder.get(), temporaryName.c_str(), 0);
    }

    // The rename itself reaches the disk with the folder. File systems that cannot sync a folder
    // say so with EINVAL; a real error leaves it unknown whether the new name will survive a crash.
    if (::fsync (folder.get()) != 0 && errno != EINVAL && errno != EROFS)
        return fail();

    return Result::written;
}

bool AtomicFile::entryExists (const juce::File& file)
{
    struct stat entry;
    return file.getFullPathName().isNotEmpty() && ::lstat (file.getFullPathName().toRawUTF8(), &entry) == 0;
}

bool AtomicFile::removeEntry (const juce::File& file)
{
    const auto location = locate (file);
    if (location.name.empty())
    {
        errno = EINVAL;
        fail();
        return false;
    }

    const Descriptor folder (::open (location.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
    {
        const bool gone = errno == ENOENT;
        fail();
        return gone;
    }

    if (::unlinkat (folder.get(), location.name.c_str(), 0) != 0)
    {
        const bool gone = errno == ENOENT;
        fail();
        return gone;
    }

    ::fsync (folder.get());
    return true;
}

int AtomicFile::lastError() noexcept
{
    return lastErrorNumber;
}
} // namespace quillet::platform
