#include "editor/PluginPresetScanner.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include <dirent.h>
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

    /** Walk threads that were still reading a file when their scan was destroyed. They end at the
        next file; whatever is left is waited for when the program (or the plug-in) unloads. */
    class Leftovers
    {
    public:
        static void adopt (std::unique_ptr<juce::Thread> thread)
        {
            auto& self = instance();
            const std::lock_guard<std::mutex> lock (self.mutex);
            self.threads.erase (std::remove_if (self.threads.begin(), self.threads.end(),
                                                [] (const auto& t) { return ! t->isThreadRunning(); }),
                                self.threads.end());
            self.threads.push_back (std::move (thread));
        }

        ~Leftovers()
        {
            for (auto& thread : threads)
                thread->waitForThreadToExit (-1);
        }

    private:
        static Leftovers& instance()
        {
            static Leftovers leftovers;
            return leftovers;
        }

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
class PresetScan::Walker : public juce::Thread
{
public:
    Walker (std::shared_ptr<Shared> s, const juce::File& folder, const juce::String& ext,
            std::map<juce::String, FileIdentity> listedFiles)
        : juce::Thread ("Preset scan"), shared (std::move (s)), top (folder), extension (ext),
          realTop (realPathOf (folder)), listed (std::move (listedFiles))
    {
    }

    ~Walker() override { stopThread (-1); }

    void run() override
    {
        // The presets of "User" stay in "User" even when a folder met earlier leads there too.
        enter (top);
        const auto user = childFile (top, userGroup);
        if (user.isDirectory())
            readers.emplace (realPathOf (user), user.getFullPathName());

        walk (top, 0, nullptr, {});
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

    /** Whether the folder is to be read under this path: each real folder is read once, and by
        the path that reserved it when one did. */
    bool enter (const juce::File& folder)
    {
        const auto [entry, added] = readers.emplace (realPathOf (folder), folder.getFullPathName());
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
                if (! enter (file))
                    continue;

                const auto path = relative.isEmpty() ? name : relative + "/" + name;
                std::unique_ptr<OutsideBudget> ownBudget;
                auto* budget = outside;
                if (budget == nullptr && ! isInside (realPathOf (file)))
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
                add (std::move (entry));
            }
        }
    }

    std::shared_ptr<Shared> shared;
    const juce::File top;
    const juce::String extension;
    const std::string realTop;
    const std::map<juce::String, FileIdentity> listed;
    std::map<std::string, juce::String> readers;   // real path -> the path that reads it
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
    walker = std::make_unique<Walker> (shared, presetsFolder, extension, std::move (listed));
    walker->startThread();
}

PresetScan::~PresetScan()
{
    {
        const std::lock_guard<std::mutex> lock (shared->mutex);
        shared->onNews = nullptr;
    }

    // The walk stops before its next file; a file being read on a slow disk is not waited for
    // here (the thread then ends on its own).
    walker->signalThreadShouldExit();
    if (! walker->waitForThreadToExit (20))
        Leftovers::adopt (std::move (walker));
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
