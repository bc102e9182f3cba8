// The preset tree, its lookups, the current preset and the modified check.

#include "editor/PluginPresetManager.h"
#include "editor/PluginPresetKeys.h"

#include "engine/NameSanitiser.h"
#include "engine/ProductInfo.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

namespace cmn
{
namespace
{
    const juce::String defaultUid { product::defaultPresetUid };

    struct PresetOrder
    {
        static int compareElements (const juce::XmlElement* a, const juce::XmlElement* b)
        {
            return PluginPresetManager::comparePresets (a, b);
        }
    };

    /** Name order, letter case ignored (ties by exact name), so that item ids come out the same
        whatever order the file system lists a folder in. */
    bool comesFirst (const juce::String& a, const juce::String& b)
    {
        const auto byName = a.compareIgnoreCase (b);
        return byName != 0 ? byName < 0 : a.compare (b) < 0;
    }

    /** The path of a folder with every link resolved, or its own path when that fails. */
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

    /** The preset elements below parent with the element each one sits in. */
    void collectPresets (juce::XmlElement& parent, std::vector<std::pair<juce::XmlElement*, juce::XmlElement*>>& found)
    {
        for (auto* child : parent.getChildIterator())
        {
            if (child->hasAttribute (presets::presetFile))
                found.emplace_back (child, &parent);
            else if (! child->hasAttribute (presets::uid))
                collectPresets (*child, found);
        }
    }
} // namespace

//==============================================================================
/** The folders a scan has read, by their real paths: a folder reached a second time (through a
    link, or a link back into the presets) is not read again. A folder may be reserved for the
    path that should read it, so that the presets of "User" stay in "User" even when another
    folder, met earlier, leads to the same place. */
class PluginPresetManager::FolderGuard
{
public:
    /** Whether the folder is to be read under this path. */
    bool enter (const juce::File& folder)
    {
        const auto [entry, added] = readers.emplace (realPathOf (folder), folder.getFullPathName());
        return added || entry->second == folder.getFullPathName();
    }

    void reserve (const juce::File& folder)
    {
        if (folder.isDirectory())
            readers.emplace (realPathOf (folder), folder.getFullPathName());
    }

private:
    std::map<std::string, juce::String> readers;   // real path -> the path that reads it
};

//==============================================================================
/** One walk through a presets folder, within the scan budget (presets::maximumScanEntries and
    maximumScanMilliseconds, and maximumFolderEntries of each folder). Folders are listed nearest
    first, level by level, and the preset files found are read as they are met, so that when the
    budget runs out (a link to a huge tree) it is the deep parts that are left out. The tree is
    then assembled in name order, whatever order the folders were read in. Only regular files are
    opened; FIFOs, devices and sockets, and links to them, are skipped without being opened. */
class PluginPresetManager::Scan
{
public:
    Scan (const juce::String& presetExtension, const juce::File& top, FolderGuard& guard)
        : extension (presetExtension),
          deadline (juce::Time::getMillisecondCounterHiRes() + presets::maximumScanMilliseconds)
    {
        listings.push_back ({ top, {} });
        for (size_t next = 0; next < listings.size() && ! spent(); ++next)
            list (next, guard);
    }

    /** Adds what the walk found in the listing to parent, recursively, numbering the presets. */
    void assemble (PluginPresetManager& manager, juce::XmlElement& parent, size_t listing = 0)
    {
        for (auto& entry : listings[listing].entries)
        {
            if (entry.listing > 0)
            {
                auto* group = new juce::XmlElement (entry.file.getFileName());
                assemble (manager, *group, (size_t) entry.listing);
                parent.addChildElement (group);
                continue;
            }

            ++manager.presetCount;
            auto* preset = entry.root != nullptr ? entry.root.release() : new juce::XmlElement ("preset");
            preset->setTagName (manager.makePresetTag());

            const auto path = entry.file.getFullPathName();
            const auto storedUid = preset->getStringAttribute (presets::uid);
            manager.listedFiles[path] = { storedUid, entry.identity };

            if (storedUid.isEmpty())
                preset->setAttribute (presets::uid, makePresetUid (path));
            preset->setAttribute (presets::itemId, manager.presetCount);
            preset->setAttribute (presets::presetFile, path);
            parent.addChildElement (preset);
        }

        PresetOrder order;
        parent.sortChildElements (order, true);
    }

private:
    struct Entry
    {
        juce::File file;
        int listing = 0;                          // a folder: its listing; a preset file: 0
        std::unique_ptr<juce::XmlElement> root;   // a preset file's content, when it is XML
        presets::FileIdentity identity;
    };

    struct Listing
    {
        juce::File folder;
        std::vector<Entry> entries;
    };

    bool spent (double until) const
    {
        return entriesSeen >= presets::maximumScanEntries || juce::Time::getMillisecondCounterHiRes() > until;
    }

    bool spent() const { return spent (deadline); }

    void list (size_t index, FolderGuard& guard)
    {
        const auto folder = listings[index].folder;

        // One folder gets at most a share of the time as well as of the entries: reading a huge
        // folder's files on a slow disk (or a busy machine) must not use up the budget before its
        // neighbours are listed.
        const auto folderDeadline = std::min (deadline, juce::Time::getMillisecondCounterHiRes()
                                                            + presets::maximumScanMilliseconds * presets::maximumFolderShare);

        std::vector<std::pair<juce::String, unsigned char>> names;
        if (DIR* dir = ::opendir (folder.getFullPathName().toRawUTF8()))
        {
            while (const auto* entry = ::readdir (dir))
            {
                if (std::strcmp (entry->d_name, ".") == 0 || std::strcmp (entry->d_name, "..") == 0)
                    continue;
                if (spent (folderDeadline) || (int) names.size() >= presets::maximumFolderEntries)
                    break;
                ++entriesSeen;
                names.emplace_back (juce::String::fromUTF8 (entry->d_name), entry->d_type);
            }
            ::closedir (dir);
        }

        std::sort (names.begin(), names.end(), [] (const auto& a, const auto& b) { return comesFirst (a.first, b.first); });

        for (const auto& [name, type] : names)
        {
            if (spent (folderDeadline))
                break;

            // Other kinds (FIFOs, devices, sockets) are never opened, and neither are files of
            // other types; links are followed.
            const bool preset = juce::File::createFileWithoutCheckingPath (name).hasFileExtension (extension);
            const bool maybeFolder = type == DT_DIR || type == DT_LNK || type == DT_UNKNOWN;
            if (! maybeFolder && ! (preset && type == DT_REG))
                continue;

            const auto file = presets::childFile (folder, name);
            struct stat status;
            if (file == juce::File() || ::stat (file.getFullPathName().toRawUTF8(), &status) != 0)
                continue;

            if (S_ISDIR (status.st_mode))
            {
                // Linked folders are followed (presets are often kept in a synced folder), but
                // each folder is read once, whichever way leads to it.
                if (! guard.enter (file))
                    continue;

                listings.push_back ({ file, {} });
                listings[index].entries.push_back ({ file, (int) listings.size() - 1, {}, {} });
            }
            else if (preset && S_ISREG (status.st_mode) && status.st_size <= presets::maximumPresetFileSize)
            {
                Entry entry { file, 0, {}, {} };
                entry.root = presets::readPresetFile (file, &entry.identity);
                listings[index].entries.push_back (std::move (entry));
            }
        }
    }

    const juce::String extension;
    const double deadline;
    int entriesSeen = 0;
    std::vector<Listing> listings;   // the first is the top folder
};

//==============================================================================
PluginPresetManager::PluginPresetManager (PluginProcessor& p, juce::Component* comboComponent)
    : PluginPresetManager (p, comboComponent, PluginProcessor::getPresetsFolder())
{
}

PluginPresetManager::PluginPresetManager (PluginProcessor& p, juce::Component* comboComponent, const juce::File& folder)
    : processor (p),
      presetsFolder (folder),
      combo (comboComponent),
      presetTree (sanitiseName (juce::String (product::maker) + "_" + p.getProductDisplayName()))
{
    for (auto* parameter : processor.getParameters())
        parameter->addListener (this);
    processor.addActionListener (this);
    processor.undoManager.addChangeListener (this);

    rebuildPresetList();
}

PluginPresetManager::~PluginPresetManager()
{
    processor.undoManager.removeChangeListener (this);
    processor.removeActionListener (this);
    for (auto* parameter : processor.getParameters())
        parameter->removeListener (this);

    masterReference.clear();
    cancelPendingUpdate();
}

void PluginPresetManager::setPrompts (std::unique_ptr<Prompts> newPrompts)
{
    promptsInUse = std::move (newPrompts);
}

PluginPresetManager::Prompts& PluginPresetManager::prompts()
{
    if (promptsInUse == nullptr)
        promptsInUse = std::make_unique<Prompts>();
    return *promptsInUse;
}

PluginPresetManager::Selector* PluginPresetManager::getSelector() const
{
    return dynamic_cast<Selector*> (combo.getComponent());
}

juce::AudioProcessorEditor* PluginPresetManager::findEditor() const
{
    auto* component = combo.getComponent();
    return component != nullptr ? component->findParentComponentOfClass<juce::AudioProcessorEditor>() : nullptr;
}

//==============================================================================
void PluginPresetManager::rebuildPresetList()
{
    rebuildTree ({});
    refreshPresetCombo();
}

void PluginPresetManager::rebuildTree (const std::map<juce::String, juce::String>& newUids)
{
    // What each file was known by until now, so that it keeps its uid when that is contested.
    std::map<juce::String, juce::String> previousUids;
    std::vector<std::pair<juce::XmlElement*, juce::XmlElement*>> previous;
    collectPresets (presetTree, previous);
    for (const auto& [element, parent] : previous)
        previousUids[element->getStringAttribute (presets::presetFile)] = element->getStringAttribute (presets::uid);
    for (const auto& [path, uid] : newUids)
        previousUids[path] = uid;

    presetCount = 0;
    presetTree.deleteAllChildElements();
    listedFiles.clear();

    if (! presetsFolder.isDirectory())
        ensurePresetsFolder();

    // The built-in default preset: the processor's default state, always first and item 1.
    presetCount = 1;
    auto* defaultPreset = new juce::XmlElement (processor.getDefaultState());
    defaultPreset->setTagName (makePresetTag());
    defaultPreset->setAttribute (presets::uid, defaultUid);
    defaultPreset->setAttribute (presets::presetName, presets::defaultPresetName);
    defaultPreset->setAttribute (presets::itemId, 1);
    defaultPreset->setAttribute (presets::isUser, 0);
    presetTree.addChildElement (defaultPreset);

    if (presetsFolder.isDirectory())
        scanPresetFolder (presetTree, presetsFolder);

    makeUidsUnique (previousUids);
}

void PluginPresetManager::scanPresetFolder (juce::XmlElement& parent, const juce::File& folder)
{
    FolderGuard guard;
    guard.enter (folder);
    if (folder == presetsFolder)
        guard.reserve (getUserFolder());

    Scan (processor.getPresetFileExtension(), folder, guard).assemble (*this, parent);
}

void PluginPresetManager::makeUidsUnique (const std::map<juce::String, juce::String>& previousUids)
{
    struct Entry
    {
        juce::XmlElement* element;
        juce::XmlElement* parent;
        juce::String path, stored, uid;
    };

    std::vector<std::pair<juce::XmlElement*, juce::XmlElement*>> found;
    collectPresets (presetTree, found);

    // A file's own uid ("stored") is the one in the file, or the one made from its path.
    std::vector<Entry> entries;
    std::map<juce::String, int> claims;   // own uid -> number of files that carry it
    for (const auto& [element, parent] : found)
    {
        const auto stored = element->getStringAttribute (presets::uid);
        entries.push_back ({ element, parent, element->getStringAttribute (presets::presetFile), stored, {} });
        ++claims[stored];
    }

    // Scan order.
    std::sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b)
    {
        return a.element->getIntAttribute (presets::itemId) < b.element->getIntAttribute (presets::itemId);
    });

    std::set<juce::String> taken { defaultUid };
    auto previousUidOf = [&previousUids] (const Entry& e)
    {
        const auto previous = previousUids.find (e.path);
        return previous != previousUids.end() ? previous->second : juce::String();
    };
    auto give = [&taken] (Entry& e, const juce::String& uid)
    {
        e.uid = uid;
        taken.insert (uid);
    };
    auto contested = [&claims] (const Entry& e) { return e.stored == defaultUid || claims[e.stored] > 1; };

    // A uid that several files carry stays with the file that had it until now (the preset the
    // user has been working with), else with the file whose path it was made from (the original
    // of a copy), else with the first one scanned. Every other file gets a fresh uid in memory
    // only: files are never rewritten for it.
    for (auto& e : entries)
        if (contested (e) && taken.count (e.stored) == 0 && previousUidOf (e) == e.stored)
            give (e, e.stored);

    for (auto& e : entries)
        if (e.uid.isEmpty() && contested (e) && taken.count (e.stored) == 0 && makePresetUid (e.path) == e.stored)
            give (e, e.stored);

    for (auto& e : entries)
    {
        if (e.uid.isNotEmpty())
            continue;

        if (taken.count (e.stored) == 0)
        {
            give (e, e.stored);
            continue;
        }

        // The fresh uid it had before, when still free, else one made from its path; neither
        // may be a uid that some file carries.
        auto isTaken = [&] (const juce::String& uid) { return taken.count (uid) > 0 || claims.count (uid) > 0; };
        const auto before = previousUidOf (e);
        give (e, before.isNotEmpty() && ! isTaken (before) ? before : presets::makeFreeUid (e.path, isTaken));
    }

    for (auto& e : entries)
    {
        if (e.uid == e.stored)
            continue;

        e.element->setAttribute (presets::uid, e.uid);

        // The default uid sorted the file first among its neighbours.
        if (e.stored == defaultUid)
        {
            PresetOrder order;
            e.parent->sortChildElements (order, true);
        }
    }
}

int PluginPresetManager::comparePresets (const juce::XmlElement* a, const juce::XmlElement* b)
{
    if (a == nullptr || b == nullptr || a == b)
        return 0;

    // Each rule decides only when it tells the two apart, so the order is consistent both ways.
    const bool aDefault = a->getStringAttribute (presets::uid) == defaultUid;
    const bool bDefault = b->getStringAttribute (presets::uid) == defaultUid;
    if (aDefault != bDefault)
        return aDefault ? -1 : 1;

    const bool aUser = a->getTagName().equalsIgnoreCase (presets::userGroup);
    const bool bUser = b->getTagName().equalsIgnoreCase (presets::userGroup);
    if (aUser != bUser)
        return aUser ? 1 : -1;

    const bool aHasChildren = a->getFirstChildElement() != nullptr;
    const bool bHasChildren = b->getFirstChildElement() != nullptr;
    if (aHasChildren != bHasChildren)
        return aHasChildren ? -1 : 1;

    return a->getTagName().compareIgnoreCase (b->getTagName());
}

juce::String PluginPresetManager::makePresetTag() const
{
    return "preset" + juce::String (presetCount);
}

PluginPresetManager::PresetInfo PluginPresetManager::getPresetInfo (const juce::XmlElement& element)
{
    PresetInfo info;
    info.uid = element.getStringAttribute (presets::uid);
    info.itemId = element.getIntAttribute (presets::itemId);
    info.name = element.getStringAttribute (presets::presetName);
    const auto path = element.getStringAttribute (presets::presetFile);
    info.file = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    info.isUser = element.getBoolAttribute (presets::isUser);
    return info;
}

juce::XmlElement* PluginPresetManager::findElement (const juce::String& attribute,
                                                    const std::function<bool (const juce::XmlElement&)>& matches,
                                                    const juce::XmlElement* parent)
{
    for (auto* child : (parent != nullptr ? *parent : presetTree).getChildIterator())
    {
        // An element without the attribute is a group: search it.
        if (! child->hasAttribute (attribute))
        {
            if (auto* found = findElement (attribute, matches, child))
                return found;
        }
        else if (matches (*child))
        {
            return child;
        }
    }
    return nullptr;
}

bool PluginPresetManager::findPreset (const juce::String& attribute,
                                      const std::function<bool (const juce::XmlElement&)>& matches,
                                      PresetInfo& info, const juce::XmlElement* parent)
{
    const auto* element = findElement (attribute, matches, parent);
    if (element == nullptr)
        return false;

    info = getPresetInfo (*element);
    info.isModified = info.uid == processor.getPresetUid() && ! processor.paramsMatchXml (*element);
    return true;
}

bool PluginPresetManager::findPresetByUid (const juce::String& uid, PresetInfo& info, const juce::XmlElement* parent)
{
    if (uid.isEmpty())
        return false;

    return findPreset (presets::uid, [&uid] (const juce::XmlElement& e) { return e.getStringAttribute (presets::uid) == uid; },
                       info, parent);
}

bool PluginPresetManager::findPresetByItemId (int itemId, PresetInfo& info, const juce::XmlElement* parent)
{
    if (itemId < 1 || itemId > presetCount)
        return false;

    return findPreset (presets::itemId, [itemId] (const juce::XmlElement& e) { return e.getIntAttribute (presets::itemId) == itemId; },
                       info, parent);
}

bool PluginPresetManager::findPresetByFile (const juce::File& file, PresetInfo& info, const juce::XmlElement* parent)
{
    if (file.getFullPathName().isEmpty() || file.isDirectory() || ! file.exists())
        return false;

    // Paths compare as the file system compares names: exactly on Linux.
    return findPreset (presets::presetFile,
                       [&file] (const juce::XmlElement& e)
                       {
                           return juce::File::createFileWithoutCheckingPath (e.getStringAttribute (presets::presetFile)) == file;
                       },
                       info, parent);
}

bool PluginPresetManager::isCurrentPresetModified()
{
    PresetInfo info;
    return findPresetByUid (processor.getPresetUid(), info) && info.isModified;
}

bool PluginPresetManager::isCurrentPresetUser()
{
    PresetInfo info;
    return findPresetByUid (processor.getPresetUid(), info) && info.isUser;
}

bool PluginPresetManager::canSelectPrevious()
{
    PresetInfo info;
    return findPresetByUid (processor.getPresetUid(), info) && info.itemId > 1;
}

bool PluginPresetManager::canSelectNext()
{
    PresetInfo info;
    return findPresetByUid (processor.getPresetUid(), info) && info.itemId < presetCount;
}

//==============================================================================
bool PluginPresetManager::loadPresetByItemId (int itemId, const juce::XmlElement* parent)
{
    const auto* found = findElement (presets::itemId,
                                     [itemId] (const juce::XmlElement& e) { return e.getIntAttribute (presets::itemId) == itemId; },
                                     parent);
    if (found == nullptr)
        return false;

    // The default preset is the processor's own default state; a copy keeps the tree untouched
    // while the parameter callbacks run.
    const juce::XmlElement source (itemId == 1 ? processor.getDefaultState() : *found);
    processor.readParamsFromXml (source);

    setCurrentPresetUid (itemId == 1 ? defaultUid : found->getStringAttribute (presets::uid));
    return true;
}

void PluginPresetManager::setCurrentPresetUid (const juce::String& uid)
{
    if (uid != processor.getPresetUid())
        processor.setPresetUid (uid);
    else
        refreshCurrentPresetElement();

    processor.flushParameterState();
    requestCheck();
    sendChangeMessage();
}

bool PluginPresetManager::refreshCurrentPresetElement (const juce::XmlElement* parent)
{
    const auto uid = processor.getPresetUid();
    if (uid.isEmpty())
        return false;

    auto* element = findElement (presets::uid, [&uid] (const juce::XmlElement& e) { return e.getStringAttribute (presets::uid) == uid; },
                                 parent);
    if (element == nullptr)
        return false;

    processor.writeParamsToXml (*element);
    return true;
}

void PluginPresetManager::selectPreset (int itemId)
{
    if (itemId < 1 || itemId > presetCount)
        return;

    PresetInfo current;
    const bool found = findPresetByUid (processor.getPresetUid(), current);

    if (found && current.isModified)
    {
        juce::WeakReference<PluginPresetManager> self (this);
        const bool saveAsNew = ! current.isUser;
        prompts().askToSaveChanges (*this, saveAsNew, [self, itemId, saveAsNew] (Prompts::Answer answer)
        {
            if (auto* manager = self.get())
                manager->answerSaveChanges (itemId, saveAsNew, answer);
        });
        return;
    }

    // Picking the preset that is current and unchanged changes nothing.
    if (found && current.itemId == itemId)
        return;

    loadPresetByItemId (itemId);
}

void PluginPresetManager::answerSaveChanges (int targetItemId, bool saveAsNew, int answer)
{
    if (answer == Prompts::no)
    {
        // The target is loaded even when it is the current preset: the changes are dropped.
        loadPresetByItemId (targetItemId);
        return;
    }

    if (answer != Prompts::yes)
        return;

    if (! saveAsNew)
    {
        // A failed save has been shown; the changes stay and so does the preset.
        if (saveCurrentPreset())
            loadPresetByItemId (targetItemId);
        return;
    }

    // Save as renumbers the items, so the target is remembered by its uid.
    PresetInfo target;
    const auto targetUid = findPresetByItemId (targetItemId, target) ? target.uid : juce::String();

    juce::WeakReference<PluginPresetManager> self (this);
    askSavePresetAs ([self, targetUid]
    {
        auto* manager = self.get();
        PresetInfo info;
        if (manager != nullptr && manager->findPresetByUid (targetUid, info))
            manager->loadPresetByItemId (info.itemId);
    });
}

void PluginPresetManager::selectPreviousPreset()
{
    PresetInfo info;
    if (findPresetByUid (processor.getPresetUid(), info) && info.itemId > 1)
        selectPreset (info.itemId - 1);
}

void PluginPresetManager::selectNextPreset()
{
    PresetInfo info;
    if (findPresetByUid (processor.getPresetUid(), info) && info.itemId < presetCount)
        selectPreset (info.itemId + 1);
}

void PluginPresetManager::resetToDefaultPreset()
{
    selectPreset (1);
}

//==============================================================================
void PluginPresetManager::refreshPresetCombo()
{
    if (auto* selector = getSelector())
        selector->presetListChanged (presetTree, processor.getPresetUid());

    requestCheck();
}

void PluginPresetManager::requestCheck()
{
    needsCheck = true;
    triggerAsyncUpdate();
}

void PluginPresetManager::updateComboState()
{
    PresetInfo info;
    if (! findPresetByUid (processor.getPresetUid(), info) || info.itemId < 1)
        return;

    if (auto* selector = getSelector())
        selector->showCurrentPreset (info.itemId, info.isModified);
}

void PluginPresetManager::handleAsyncUpdate()
{
    if (needsCheck.exchange (false))
        updateComboState();
}

void PluginPresetManager::actionListenerCallback (const juce::String& message)
{
    // After an A/B switch the current preset may be another one; nothing is loaded.
    if (message == PluginProcessor::abSwitchMessage)
        updateComboState();
}

void PluginPresetManager::parameterValueChanged (int, float)
{
    requestCheck();
}

void PluginPresetManager::parameterGestureChanged (int, bool)
{
    requestCheck();
}

void PluginPresetManager::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &processor.undoManager)
        requestCheck();
}
} // namespace cmn
