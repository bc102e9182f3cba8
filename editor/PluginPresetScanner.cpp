#include "editor/PluginPresetScanner.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <dirent.h>
#include <pthread.h>
#include <dlfcn.h>
#include <sys/stat.h>

namespace cmn::presets
{
namespace
{
    /** The path with every link resolved, or its own path when that fails. */
    std::string realPathOf (const juce::File& folder)
    {
        std::string path = folder.getFullPathName().toStdString();
        if (char* resolved = ::realpath (path.c_str(), nullptr))
        {
            path = resolved;
            std::free (resolved);
        }
        return path;
    }

    /** Keeps the code of this binary (the plug-in's library) loaded for as long as the process
        runs: a walk left waiting on a disk that does not answer runs this code when it wakes,
        even after the host has closed the plug-in. Done once, and only when a walk is left. */
    void keepCodeLoaded()
    {
        static std::once_flag once;
        std::call_once (once, []
        {
            Dl_info info {};
            if (::dladdr (reinterpret_cast<void*> (&keepCodeLoaded), &info) == 0 || info.dli_fname == nullptr)
                return;
            if (void* handle = ::dlopen (info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE))
                ::dlclose (handle); // the library stays: RTLD_NODELETE sticks to it
        });
    }

    /** Threads that free a list in the background; they are waited for when the program (or the
        plug-in) unloads, which takes no longer than freeing the memory. A list let go of after
        that (by another static's destructor, say) is freed where it is let go of. */
    class Leftovers
    {
    public:
        static bool isGone() noexcept { return gone.load(); }

        static void adopt (std::unique_ptr<juce::Thread> thread)
        {
            if (isGone())
                return; // the thread is waited for here, as the pointer goes

            auto& self = instance();
            const std::lock_guard<std::mutex> lock (self.mutex);
            if (isGone())
                return;
            self.threads.erase (std::remove_if (self.threads.begin(), self.threads.end(),
                                                [] (const auto& t) { return ! t->isThreadRunning(); }),
                                self.threads.end());
            self.threads.push_back (std::move (thread));
        }

        ~Leftovers()
        {
            std::vector<std::unique_ptr<juce::Thread>> waited;
            {
                const std::lock_guard<std::mutex> lock (mutex);
                gone = true;
                waited.swap (threads);
            }
            for (auto& thread : waited)
                thread->waitForThreadToExit (-1);
        }

    private:
        static Leftovers& instance()
        {
            static Leftovers leftovers;
            return leftovers;
        }

        // Never destroyed (nothing to destroy): read even after the object above is gone.
        static inline std::atomic<bool> gone { false };

        std::mutex mutex;
        std::vector<std::unique_ptr<juce::Thread>> threads;
    };
} // namespace

void deleteInBackground (std::shared_ptr<void> garbage)
{
    struct Disposal : juce::Thread
    {
        explicit Disposal (std::shared_ptr<void> g) : juce::Thread ("Preset list disposal"), doomed (std::move (g)) {}
        ~Disposal() override { stopThread (-1); }
        void run() override { doomed.reset(); }
        std::shared_ptr<void> doomed;
    };

    if (garbage == nullptr)
        return;

    if (Leftovers::isGone())
    {
        garbage.reset(); // the program is ending: no thread starts any more
        return;
    }

    auto disposal = std::make_unique<Disposal> (std::move (garbage));
    if (disposal->startThread (juce::Thread::Priority::low))
        Leftovers::adopt (std::move (disposal));
}

FileIdentity identityOf (const struct stat& status)
{
    return { true, (juce::uint64) status.st_dev, (juce::uint64) status.st_ino, (juce::int64) status.st_size,
             (juce::int64) status.st_mtim.tv_sec * 1000000000 + (juce::int64) status.st_mtim.tv_nsec };
}

bool nameComesFirst (const juce::String& a, const juce::String& b)
{
    const auto byName = a.compareIgnoreCase (b);
    return byName != 0 ? byName < 0 : a.compare (b) < 0;
}

//==============================================================================
struct PresetScan::Shared
{
    // Entries are handed over in batches, so that the lock is only ever held for a moment: the
    // message thread never waits for the walk.
    std::mutex mutex;
    std::vector<std::vector<ScannedEntry>> ready;
    juce::StringArray cut;
    bool walkEnded = false;
    std::function<void()> onNews;   // cleared when the scan goes

    // Set by the scan when it goes: the walk stops before its next entry and touches nothing but
    // what it owns itself (through this shared state) from then on.
    std::atomic<bool> stop { false };
    bool threadEnded = false;
    std::condition_variable threadEnd;

    void add (std::vector<ScannedEntry>& batch)
    {
        if (batch.empty())
            return;

        std::vector<ScannedEntry> handed;
        handed.swap (batch);

        const std::lock_guard<std::mutex> lock (mutex);
        const bool wasEmpty = ready.empty();
        ready.push_back (std::move (handed));
        if (wasEmpty && onNews)
            onNews();
    }

    void addCut (const juce::String& folder)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        cut.addIfNotAlreadyThere (folder);
    }

    void end()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        walkEnded = true;
        if (onNews)
            onNews();
    }
};

//==============================================================================
class PresetScan::Walker
{
public:
    Walker (std::shared_ptr<Shared> s, const juce::File& folder, const juce::String& ext,
            std::map<juce::String, FileIdentity> listedFiles)
        : shared (std::move (s)), top (folder), extension (ext), realTop (realPathOf (folder)), listed (std::move (listedFiles))
    {
    }

    void run()
    {
        // The presets of "User" stay in "User" even when a folder met earlier leads there too.
        struct stat status;
        if (::stat (top.getFullPathName().toRawUTF8(), &status) == 0)
            enter (top, status);
        const auto user = childFile (top, userGroup);
        if (::stat (user.getFullPathName().toRawUTF8(), &status) == 0 && S_ISDIR (status.st_mode))
            readers.emplace (FolderKey { status.st_dev, status.st_ino }, user.getFullPathName());

        walk (top, 0, nullptr, {});
        if (! threadShouldExit())
            shared->add (batch);
        shared->end();
    }

private:
    /** What one link out of the presets folder may still cost. */
    struct OutsideBudget
    {
        juce::String folder;   // the link, relative to the presets folder
        int entriesLeft = PresetScan::maximumOutsideEntries;
        bool spent = false;
    };

    /** A folder as the file system knows it, whatever way leads there. */
    using FolderKey = std::pair<dev_t, ino_t>;

    bool threadShouldExit() const noexcept { return shared->stop.load (std::memory_order_relaxed); }

    /** Whether the folder is to be read under this path: each real folder is read once, and by
        the path that reserved it when one did. Told apart by device and inode, which costs the
        same at any depth. */
    bool enter (const juce::File& folder, const struct stat& status)
    {
        const auto [entry, added] = readers.emplace (FolderKey { status.st_dev, status.st_ino }, folder.getFullPathName());
        return added || entry->second == folder.getFullPathName();
    }

    bool isInside (const std::string& realPath) const
    {
        return realPath == realTop || (realPath.size() > realTop.size() && realPath.compare (0, realTop.size(), realTop) == 0
                                       && realPath[realTop.size()] == '/');
    }

    /** Takes one entry from the budget; false (and the cut reported) once it is spent. */
    bool charge (OutsideBudget* outside)
    {
        if (outside == nullptr)
            return true;
        if (! outside->spent && --outside->entriesLeft < 0)
        {
            outside->spent = true;
            shared->addCut (outside->folder);
        }
        return ! outside->spent;
    }

    /** Adds an entry to the batch, handing the batch over when it is large or has waited a while. */
    void add (ScannedEntry entry)
    {
        batch.push_back (std::move (entry));
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (batch.size() >= 256 || now - lastHanded > 20.0)
        {
            shared->add (batch);
            lastHanded = now;
        }
    }

    bool isPresetName (const juce::String& name) const
    {
        return juce::File::createFileWithoutCheckingPath (name).hasFileExtension (extension);
    }

    void walk (const juce::File& folder, int folderIndex, OutsideBudget* outside, const juce::String& relative)
    {
        std::vector<std::pair<juce::String, unsigned char>> names;
        if (DIR* dir = ::opendir (folder.getFullPathName().toRawUTF8()))
        {
            while (const auto* entry = ::readdir (dir))
            {
                if (std::strcmp (entry->d_name, ".") == 0 || std::strcmp (entry->d_name, "..") == 0)
                    continue;
                if (threadShouldExit())
                    break;

                auto name = juce::String::fromUTF8 (entry->d_name);
                if (! isPresetName (name) && ! charge (outside))
                    break;
                names.emplace_back (std::move (name), entry->d_type);
            }
            ::closedir (dir);
        }

        std::sort (names.begin(), names.end(), [] (const auto& a, const auto& b) { return nameComesFirst (a.first, b.first); });

        for (const auto& [name, type] : names)
        {
            if (threadShouldExit() || (outside != nullptr && outside->spent))
                return;

            // Plain files of other types are not even looked at; links are followed.
            const bool preset = isPresetName (name);
            const bool maybeFolder = type == DT_DIR || type == DT_LNK || type == DT_UNKNOWN;
            if (! maybeFolder && ! preset)
                continue;
            if (! maybeFolder && type != DT_REG)
            {
                shared->addCut (relative);   // a FIFO, device or socket named like a preset
                continue;
            }

            const auto file = childFile (folder, name);
            struct stat status;
            if (file == juce::File() || ::stat (file.getFullPathName().toRawUTF8(), &status) != 0)
                continue;

            if (S_ISDIR (status.st_mode))
            {
                if (! enter (file, status))
                    continue;

                // A plain folder inside the presets folder is inside too; only a link (or an entry
                // whose type the listing did not give) may lead out, and only then is the real
                // path resolved, component by component.
                const auto path = relative.isEmpty() ? name : relative + "/" + name;
                std::unique_ptr<OutsideBudget> ownBudget;
                auto* budget = outside;
                if (budget == nullptr && type != DT_DIR && ! isInside (realPathOf (file)))
                {
                    ownBudget = std::make_unique<OutsideBudget>();
                    ownBudget->folder = path;
                    budget = ownBudget.get();
                }

                const int index = ++folderCount;
                add ({ folderIndex, index, file, {}, {} });
                walk (file, index, budget, path);
            }
            else if (preset)
            {
                // Only a regular file of a preset's size is opened (the reader checks again on
                // the open file, which never waits).
                if (! S_ISREG (status.st_mode) || status.st_size > maximumPresetFileSize)
                {
                    shared->addCut (relative);
                    continue;
                }

                ScannedEntry entry { folderIndex, 0, file, {}, {} };
                const auto known = listed.find (file.getFullPathName());
                if (known != listed.end() && known->second.isUnchanged (identityOf (status)))
                    entry.unchanged = true;
                else
                    entry.root = readPresetFile (file, &entry.identity);
                if (threadShouldExit())
                    return; // the scan is gone: nothing read is handed over
                add (std::move (entry));
            }
        }
    }

    std::shared_ptr<Shared> shared;
    const juce::File top;
    const juce::String extension;
    const std::string realTop;
    const std::map<juce::String, FileIdentity> listed;
    std::map<FolderKey, juce::String> readers;   // folder -> the path that reads it
    int folderCount = 0;
    std::vector<ScannedEntry> batch;
    double lastHanded = 0.0;
};

//==============================================================================
PresetScan::PresetScan (const juce::File& presetsFolder, const juce::String& extension, std::function<void()> onNews,
                        std::map<juce::String, FileIdentity> listed)
    : shared (std::make_shared<Shared>())
{
    shared->onNews = std::move (onNews);

    // The walk owns everything it touches (its own walker and, shared with this scan, the state
    // it hands over through): a walk left waiting on a disk that does not answer can never touch
    // this scan, its manager or anything freed once they are gone.
    auto walker = std::make_shared<Walker> (shared, presetsFolder, extension, std::move (listed));
    thread = std::make_unique<std::thread> ([walker, state = shared]() mutable
    {
        ::pthread_setname_np (::pthread_self(), "Preset scan");
        walker->run();
        walker.reset();

        const std::lock_guard<std::mutex> lock (state->mutex);
        state->threadEnded = true;
        state->threadEnd.notify_all();
    });
}

PresetScan::~PresetScan()
{
    bool ended = false;
    {
        std::unique_lock<std::mutex> lock (shared->mutex);
        shared->onNews = nullptr;
        shared->stop = true;

        // The walk stops before its next entry; a file or folder being read on a slow disk is not
        // waited for here.
        ended = shared->threadEnd.wait_for (lock, std::chrono::milliseconds (20), [this] { return shared->threadEnded; });
    }

    if (ended)
    {
        thread->join(); // returns at once: the thread has done all it does
    }
    else
    {
        // Left to end on its own whenever the disk answers. The host may quit or unload the
        // plug-in meanwhile: nothing waits for the thread, and the code it runs stays loaded.
        keepCodeLoaded();
        thread->detach();
    }
}

void PresetScan::takeEntries (std::vector<ScannedEntry>& entries)
{
    std::vector<std::vector<ScannedEntry>> batches;
    {
        const std::lock_guard<std::mutex> lock (shared->mutex);
        batches.swap (shared->ready);
    }

    for (auto& batch : batches)
        std::move (batch.begin(), batch.end(), std::back_inserter (entries));
}

bool PresetScan::isFinished() const
{
    const std::lock_guard<std::mutex> lock (shared->mutex);
    return shared->walkEnded && shared->ready.empty();
}

juce::StringArray PresetScan::getCutFolders() const
{
    const std::lock_guard<std::mutex> lock (shared->mutex);
    return shared->cut;
}
} // namespace cmn::presets
