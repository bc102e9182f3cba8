#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace quillet::platform
{
/** Writes a whole file so that every reader, and the disk after a crash, sees either the old
    content or the new one: never a mix, an empty file or nothing.

    The data goes to a temporary file that is created exclusively, under a name no other file
    has, in the folder of the file that is replaced (so on the same file system), without
    following any link at that name. It is written, synced, and then renamed over that file in
    one step, and the folder is synced. There is no fallback that copies: when any step up to the
    rename fails the temporary file is removed, every file is left exactly as it was, and the
    failure is reported.

    Once the rename is done the file is written, and reported so, whatever follows: a folder sync
    that fails then (EIO from a failing or network disk) only leaves it unknown whether the new
    name survives a crash. That is logged and kept in lastSyncError().

    The folder is reached through its path, links included (a preset folder may be a link to a
    synced folder). A link standing at the target's name is kept (dotfile managers link settings
    files; a shared preset may be a link): the chain of links is followed to the file it ends at,
    and that file is replaced whole in its own folder. When that folder cannot be written the
    write fails as any other does. A link that leads nowhere names the file to create: it is
    created when its folder exists. A link to anything but a regular file (a folder, a device, a
    FIFO) is never written through: the write fails. A replaced regular file keeps its permissions.

    Temporary files carry a name no one else gives a file: temporaryPrefix (a hidden name that
    starts with the product's own), ten letters or digits, ".tmp". Those a crash left behind are
    removed only where the caller says this program keeps its own files (ownFolder: the presets
    folder, the settings folder): from the folder the temporary file was made in, when that
    folder, with every link resolved, is ownFolder (resolved as well) or lies inside it. A folder
    that a link at the target's name, or a linked folder, leads out to is never swept, and no
    write without ownFolder sweeps at all. Only regular files of exactly that pattern go, never
    through a link, once their last change lies staleTemporaryMinutes in the past of that folder's
    own clock: a file someone else named is never removed. A folder is swept at most once in that
    time by one process (reading a folder of 30,000 presets costs about 10 ms), where the file
    system tells folders apart by their birth.

    Failures keep the system's reason (errno) and the folder they happened in, for this thread:
    lastError(), lastErrorFolder() and describeLastFailure() for messages and logs.

    Blocking file system calls: any thread, but not the audio thread. */
class AtomicFile
{
public:
    enum class Mode
    {
        replace,     ///< whatever stands at the target's name is replaced (through links, see above)
        createNew    ///< the target's name must be free (a link, even a dangling one, takes it); an
                     ///< entry that appears meanwhile is kept
    };

    enum class Result
    {
        written,         ///< the new content stands at the name (see lastSyncError)
        alreadyExists,   ///< createNew only: something stands at the name, and was left alone
        failed           ///< nothing changed at the target's name (see lastError)
    };

    /** ownFolder: where this program keeps files of its own, so that temporary files a crash
        left there may be removed (see above); none when empty. */
    static Result write (const juce::File& target, const void* data, size_t size, Mode mode,
                         const juce::File& ownFolder = {});
    static Result write (const juce::File& target, const juce::MemoryBlock& data, Mode mode,
                         const juce::File& ownFolder = {})
    {
        return write (target, data.getData(), data.getSize(), mode, ownFolder);
    }

    /** Whether something (a file, folder, link, even a dangling one, FIFO, ...) stands at the
        file's name, without following a link there. */
    static bool entryExists (const juce::File& file);

    /** Removes the file's own entry (a link itself, never what it points at; never a folder).
        True when it is gone afterwards, also when there was nothing. */
    static bool removeEntry (const juce::File& file);

    /** Creates the folder with any missing parents, following links, as juce::File::createDirectory
        does; a failure is kept as the last one (the folder that could not be made). True when the
        folder exists as a folder afterwards. */
    static bool createFolder (const juce::File& folder);

    /** The errno of this thread's last failed write, removal or folder creation (each of them
        starts by forgetting the one before: 0 after a success). */
    static int lastError() noexcept;
    /** The folder in which this thread's last failure happened (for a write through a link, the
        folder of the file the link leads to). */
    static juce::String lastErrorFolder();
    /** "in the folder '<folder>': <the system's reason>", for messages that name the file first;
        empty when the last operation did not fail. */
    static juce::String describeLastFailure();

    /** The errno of the folder sync after this thread's last write that was reported written, 0
        when it succeeded. */
    static int lastSyncError() noexcept;

    /** The first part of every temporary file's name (ten random letters or digits and ".tmp"
        follow): hidden, and the product's own, so that no user names a file so. Older versions
        named theirs "temp-" and ten letters or digits, as users name their own files too: those
        are never removed. */
    static constexpr const char* temporaryPrefix = ".MV_Quillet-";
    /** How old a temporary file must be before it counts as left behind by a crash: far longer
        than any write of a whole file takes, even on a slow network disk. */
    static constexpr int staleTemporaryMinutes = 10;

    /** Tests only: replaces the folder sync made after a rename (fsync of the folder's
        descriptor; returns 0, or -1 with errno set) so that a failing disk can be shown; null
        restores fsync. No product code calls it. */
    static void setFolderSyncForTesting (int (*sync) (int folderDescriptor)) noexcept;
};
} // namespace quillet::platform
