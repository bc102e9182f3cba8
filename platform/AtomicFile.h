#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace quillet::platform
{
/** Writes a whole file so that every reader, and the disk after a crash, sees either the old
    content or the new one: never a mix, an empty file or nothing.

    The data goes to a temporary file that is created exclusively, under a name no other file
    has, in the target's own folder (so on the same file system), without following any link at
    that name. It is written, synced, and then renamed over the target in one step, and the folder
    is synced. There is no fallback that copies: when any step fails the temporary file is
    removed, the target is left exactly as it was, and the failure is reported.

    The folder is reached through its path, links included (a preset folder may be a link to a
    synced folder); the target's own entry is replaced, never written through: a link standing at
    the target's name is replaced by the file. A replaced regular file keeps its permissions.

    Blocking file system calls: any thread, but not the audio thread. */
class AtomicFile
{
public:
    enum class Mode
    {
        replace,     ///< whatever stands at the target's name is replaced
        createNew    ///< the target's name must be free; an entry that appears meanwhile is kept
    };

    enum class Result
    {
        written,
        alreadyExists,   ///< createNew only: something stands at the name, and was left alone
        failed           ///< nothing changed at the target's name (see lastError)
    };

    static Result write (const juce::File& target, const void* data, size_t size, Mode mode);
    static Result write (const juce::File& target, const juce::MemoryBlock& data, Mode mode)
    {
        return write (target, data.getData(), data.getSize(), mode);
    }

    /** Whether something (a file, folder, link, even a dangling one, FIFO, ...) stands at the
        file's name, without following a link there. */
    static bool entryExists (const juce::File& file);

    /** Removes the file's own entry (a link itself, never what it points at; never a folder).
        True when it is gone afterwards, also when there was nothing. */
    static bool removeEntry (const juce::File& file);

    /** The errno of this thread's last failed write or removal, for messages and tests. */
    static int lastError() noexcept;

    /** The first part of every temporary file's name (the rest is random, then ".tmp"). */
    static constexpr const char* temporaryPrefix = "temp-";
};
} // namespace quillet::platform
