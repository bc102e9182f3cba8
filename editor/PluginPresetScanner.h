#pragma once

// The walk through the presets folder that finds and reads the preset files, on a thread of its
// own so that a large library or a slow disk never holds up the message thread.

#include "editor/PluginPresetKeys.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace cmn::presets
{
/** One thing the walk found: a folder, or a preset file with its content. Entries come in walk
    order: each folder's entries by name (letter case ignored, files and folders together), a
    folder's contents right after the folder. */
struct ScannedEntry
{
    int folder = 0;                           ///< the folder it lies in: 0 for the presets folder
    int index = 0;                            ///< a folder: its own number (1, 2, ...); a preset file: 0
    juce::File file;                          ///< the path as walked, through any links
    std::unique_ptr<juce::XmlElement> root;   ///< a preset file's root element; null when not XML
    FileIdentity identity;
    bool unchanged = false;                   ///< a preset file as it was when listed: not read again
};

/** Which file the status describes, with its size and modification time. */
FileIdentity identityOf (const struct stat& status);

/** Walks a presets folder on a thread of its own and hands over what it finds.

    Every regular preset file inside the folder is found, every time, in the same order, however
    many there are and however slow the disk: linked folders inside it are followed, and a folder
    reached a second time (a loop, or two links to one place) is not read again. Only what a link
    leads to outside the presets folder is bounded (maximumOutsideEntries entries that are no
    preset, per link), and entries named like presets that are no regular file of a preset's size
    (FIFOs, devices, sockets, huge files) are never opened; both are reported in getCutFolders.

    Made and destroyed on the message thread. onNews runs on the walking thread whenever new
    entries are ready or the walk has ended; it is never called once the destructor has begun. The
    destructor stops the walk between two entries and does not wait for a file being read: the
    walk owns all it touches (shared ownership), so that a walk left waiting on a disk that does
    not answer is left behind, detached, and nothing (a host quitting, or unloading the plug-in)
    ever waits for it. */
class PresetScan
{
public:
    /** An outside link's tree is cut after this many entries that are not preset files. */
    static constexpr int maximumOutsideEntries = 5000;

    /** listed: the preset files listed already, by path, with what they were when read; such a
        file that has not changed since (FileIdentity::isUnchanged) is handed over as unchanged,
        without being read again. */
    PresetScan (const juce::File& presetsFolder, const juce::String& extension, std::function<void()> onNews,
                std::map<juce::String, FileIdentity> listed = {});
    ~PresetScan();

    /** Moves the entries found since the last call to the end of entries. */
    void takeEntries (std::vector<ScannedEntry>& entries);

    /** True once the walk has ended and every entry it found has been taken. */
    bool isFinished() const;

    /** The folders (paths relative to the presets folder, "" for the presets folder itself) in
        which something named like a preset was not read: the tree behind an outside link that
        was cut, or an entry that is no regular file of a preset's size. In walk order. */
    juce::StringArray getCutFolders() const;

private:
    struct Shared;
    class Walker;

    std::shared_ptr<Shared> shared;
    std::unique_ptr<std::thread> thread;

    JUCE_DECLARE_NON_COPYABLE (PresetScan)
};

/** Deletes what garbage holds (a whole preset tree, the maps of a list) on a thread of its
    own: tens of thousands of presets take tens of milliseconds to free. */
void deleteInBackground (std::shared_ptr<void> garbage);

/** The order of names in the walk: letter case ignored, ties by the exact name. */
bool nameComesFirst (const juce::String& a, const juce::String& b);

/** For tests and benchmarks: every open of a preset file first waits this long, as on a network
    home or a cold hard disk. 0 (the default) waits not at all. */
void setPresetOpenDelayForTesting (int microseconds);
} // namespace cmn::presets
