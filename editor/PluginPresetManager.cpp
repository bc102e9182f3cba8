// The preset tree, its lookups, the current preset and the modified check.

#include "editor/PluginPresetManager.h"
#include "editor/PluginPresetKeys.h"
#include "editor/PluginPresetCombo.h"

#include "engine/NameSanitiser.h"
#include "engine/ProductInfo.h"

#include <algorithm>
#include <numeric>
#include <set>
#include <utility>
#include <vector>

#include <sys/eventfd.h>
#include <unistd.h>

namespace cmn
{
namespace
{
    const juce::String defaultUid { product::defaultPresetUid };

    /** How long one turn of the message thread may take over presets from the walk or make the
        selector's lists, how long a list may be to be made at once, and how often the selector
        shows the list while it fills. */
    constexpr double listSliceMilliseconds = 10.0;
    constexpr int listMadeAtOnce = 2000;
    constexpr double listShowIntervalMilliseconds = 400.0;
    constexpr double firstListDelayMilliseconds = 100.0;

    double now() { return juce::Time::getMillisecondCounterHiRes(); }

    /** The names of the path's parts below the folder, for comparing in walk order. */
    juce::StringArray partsBelow (const juce::File& folder, const juce::String& path)
    {
        juce::StringArray parts;
        parts.addTokens (juce::File (path).getRelativePathFrom (folder), "/", {});
        return parts;
    }

    /** Whether a file comes before another in the walk: folder by folder, by name. */
    bool walksFirst (const juce::StringArray& a, const juce::StringArray& b)
    {
        for (int i = 0; i < juce::jmin (a.size(), b.size()); ++i)
            if (a[i] != b[i])
                return presets::nameComesFirst (a[i], b[i]);
        return a.size() < b.size();
    }

    /** What the list's order reads of an element: a preset by the name the list shows, a group by
        its folder's name. */
    struct OrderKey
    {
        explicit OrderKey (const juce::XmlElement& e) : OrderKey (e, e.getStringAttribute (presets::uid)) {}

        /** Negative when a comes first: the default preset first, the group "User" last, groups
            that hold something before presets and empty groups, then by name; presets of the same
            name in walk order. Each rule decides only when it tells the two apart. */
        static int compare (const OrderKey& a, const OrderKey& b)
        {
            if (a.isDefault != b.isDefault)
                return a.isDefault ? -1 : 1;
            if (a.isUser != b.isUser)
                return a.isUser ? 1 : -1;
            if (a.hasChildren != b.hasChildren)
                return a.hasChildren ? -1 : 1;
            if (const auto byName = a.name.compare (b.name); byName != 0)
                return byName;
            return a.itemId == b.itemId ? 0 : (a.itemId < b.itemId ? -1 : 1);
        }

        bool isDefault, isUser, hasChildren;
        int itemId;
        presets::NameOrder name;

    private:
        // Every preset in the tree has a uid; a group has none.
        OrderKey (const juce::XmlElement& e, const juce::String& uid)
            : isDefault (uid == defaultUid),
              isUser (uid.isEmpty() && e.getTagName().equalsIgnoreCase (presets::userGroup)),
              hasChildren (e.getFirstChildElement() != nullptr),
              itemId (uid.isEmpty() ? 0 : e.getIntAttribute (presets::itemId)),
              name (uid.isEmpty() ? e.getTagName() : shownName (e))
        {
        }

        static juce::String shownName (const juce::XmlElement& e)
        {
            const auto& name = e.getStringAttribute (presets::presetName);
            return name.isNotEmpty() ? name : juce::String (presets::unnamedPresetLabel);
        }
    };

    /** Sorts the group's children as comparePresets orders them (ties keep their order). The keys
        are read once per child, and the children are relinked without walking the list again,
        so that a folder of thousands of presets sorts in a few milliseconds. */
    void sortGroup (juce::XmlElement& group)
    {
        std::vector<juce::XmlElement*> children;
        std::vector<OrderKey> keys;
        for (auto* child : group.getChildIterator())
        {
            children.push_back (child);
            keys.emplace_back (*child);
        }
        if (children.size() < 2)
            return;

        std::vector<size_t> sorted (children.size());
        std::iota (sorted.begin(), sorted.end(), size_t (0));
        std::stable_sort (sorted.begin(), sorted.end(),
                          [&keys] (size_t a, size_t b) { return OrderKey::compare (keys[a], keys[b]) < 0; });

        bool inOrder = true;
        for (size_t i = 0; i < sorted.size() && inOrder; ++i)
            inOrder = sorted[i] == i;
        if (inOrder)
            return;

        // Each removal takes the first child, and each prepend is a single step.
        for (auto* child : children)
            group.removeChildElement (child, false);
        for (auto it = sorted.rbegin(); it != sorted.rend(); ++it)
            group.prependChildElement (children[*it]);
    }
} // namespace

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
    sliceTurns = std::make_unique<SliceTurns> ([this] { continueListWork(); });
    for (auto* parameter : processor.getParameters())
        parameter->addListener (this);
    processor.addActionListener (this);
    processor.undoManager.addChangeListener (this);

    rebuildPresetList();
}

PluginPresetManager::~PluginPresetManager()
{
    sliceTurns.reset();

    // The walk stops first: from here on it calls nothing of the manager.
    scan.reset();
    listBuild.reset();

    // A long list takes a while to free: that happens on a thread of its own.
    struct Garbage
    {
        juce::XmlElement tree;
        std::unique_ptr<juce::XmlElement> previousTree;
        std::map<juce::String, ListedFile> listed, previousListed;
        std::vector<juce::XmlElement*> byItemId;
        std::map<juce::String, std::vector<juce::XmlElement*>> claims;
        std::set<juce::XmlElement*> newElements;
    };
    presets::deleteInBackground (std::make_shared<Garbage> (Garbage { std::move (presetTree), std::move (previousTree),
                                                                       std::move (listedFiles), std::move (previousListedFiles),
                                                                       std::move (presetsByItemId), std::move (claims),
                                                                       std::move (newElements) }));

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
void PluginPresetManager::refreshPresetList()
{
    // A walk running, or the last one's list being finished: the next walk follows it.
    if (scan != nullptr || resolvingUids)
    {
        refreshAgain = true;
        return;
    }
    if (! presetsFolder.isDirectory())
        return;

    std::map<juce::String, presets::FileIdentity> listed;
    for (const auto& [path, file] : listedFiles)
        listed.emplace_hint (listed.end(), path, file.identity);

    refreshing = true;
    ++refreshWalks;
    walkOrder.clear();
    walkSequence = 0;
    scan = std::make_unique<presets::PresetScan> (presetsFolder, processor.getPresetFileExtension(), [this]
    {
        scanNews = true;
        triggerAsyncUpdate();
    }, std::move (listed));
}

void PluginPresetManager::rebuildPresetList()
{
    scan.reset();
    listBuild.reset();
    resolvingUids = false;
    ++treeVersion;
    refreshing = refreshAgain = false;
    scanQueue.clear();
    scanQueueNext = 0;

    // The list before is kept while the new one fills: a file whose uid is shared keeps the uid
    // it was known by.
    previousListedFiles = std::move (listedFiles);
    listedFiles.clear();
    const auto rootTag = presetTree.getTagName();
    presets::deleteInBackground (std::shared_ptr<juce::XmlElement> (std::move (previousTree)));
    previousTree = std::make_unique<juce::XmlElement> (std::move (presetTree));
    presetTree = juce::XmlElement (rootTag);

    presetCount = 0;
    presetsByItemId.clear();
    groupsByPath.clear();
    groupParents.clear();
    unsortedGroups.clear();
    claims.clear();
    sharedUids.clear();
    keptUids.clear();
    newElements.clear();
    scanGroups.clear();
    removedWhileListing.clear();
    removal.reset();
    walkOrder.clear();
    walkSequence = 0;
    cutFolders.clear();
    editedWhileListing = false;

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
    presetsByItemId.push_back (defaultPreset);

    groupsByPath[presetsFolder.getFullPathName()] = &presetTree;
    scanGroups.push_back (&presetTree);

    if (presetsFolder.isDirectory())
    {
        scan = std::make_unique<presets::PresetScan> (presetsFolder, processor.getPresetFileExtension(), [this]
        {
            scanNews = true;
            triggerAsyncUpdate();
        });
    }

    if (scan == nullptr)
    {
        finishList();
    }
    else if (previousTree->getFirstChildElement() == nullptr)
    {
        // The first list of this manager: a small library is read before the selector is shown
        // anything, so that "Reading presets..." does not flash up for a moment.
        lastListShown = now() - listShowIntervalMilliseconds + firstListDelayMilliseconds;
    }
    else
    {
        // The list shown until now is gone: its item ids no longer hold.
        showList();
    }
}

juce::StringArray PluginPresetManager::getListNotices() const
{
    juce::StringArray notices;
    if (scan != nullptr && ! refreshing)
        notices.add ("Reading presets... " + juce::String (presetCount - 1) + " so far");
    for (const auto& folder : cutFolders)
        notices.add (folder.isEmpty() ? juce::String ("Some presets in the presets folder were not read")
                                      : "Some presets in '" + folder + "' were not read");
    return notices;
}

void PluginPresetManager::continueList()
{
    if (scan == nullptr)
        return;

    if (listShowDue)
    {
        // The list is shown in a turn of its own, apart from taking over presets.
        listShowDue = false;
        showList();
        scanNews = true;
        continueLater();
        return;
    }

    const auto start = now();
    scan->takeEntries (scanQueue);
    for (int n = 0; scanQueueNext < scanQueue.size(); ++n)
    {
        if ((n & 15) == 15 && now() - start > listSliceMilliseconds)
            break;
        addScannedEntry (scanQueue[scanQueueNext++]);
    }

    if (scanQueueNext == scanQueue.size())
    {
        scanQueue.clear();
        scanQueueNext = 0;
    }

    // Uids that several files carry are sorted out once the list is complete (a copied pack
    // shares thousands); until then a shared uid finds the first of its files.
    if (scanQueue.empty() && scan->isFinished())
    {
        // Finishing takes a turn of its own.
        if (now() - start > 1.0)
        {
            scanNews = true;
            continueLater();
            return;
        }
        finishList();
        return;
    }

    runPendingSelection();

    // Showing a long list takes a while: it is shown less often the longer it grows.
    if (now() - lastListShown > juce::jmax (listShowIntervalMilliseconds, 10.0 * lastListShowCost))
        listShowDue = true;
    if (listShowDue || ! scanQueue.empty())
    {
        scanNews = true;
        continueLater();
    }
}

void PluginPresetManager::addScannedEntry (presets::ScannedEntry& entry)
{
    if (entry.folder < 0 || (size_t) entry.folder >= scanGroups.size())
        return;
    auto& parent = *scanGroups[(size_t) entry.folder];

    if (entry.index > 0)
    {
        // A folder: its group, which may exist already when a preset was saved into it meanwhile.
        auto* group = makeGroupIn (parent, entry.file);
        if ((size_t) entry.index >= scanGroups.size())
            scanGroups.resize ((size_t) entry.index + 1, &presetTree);
        scanGroups[(size_t) entry.index] = group != nullptr ? group : &parent;
        return;
    }

    const auto path = entry.file.getFullPathName();
    if (removedWhileListing.count (path) > 0)
        return; // deleted by the manager itself while the walk ran

    const auto order = walkSequence++;
    auto noteOrder = [this, order] (const juce::String& p)
    {
        if (const auto listed = listedFiles.find (p); listed != listedFiles.end())
            walkOrder[listed->second.element] = order;
    };

    if (refreshing)
    {
        // Changed since it was listed: read again.
        if (const auto listed = listedFiles.find (path); listed != listedFiles.end())
        {
            listed->second.seenByWalk = refreshWalks;
            walkOrder[listed->second.element] = order;
            if (entry.unchanged || listed->second.identity.isUnchanged (entry.identity))
                return;

            // Rewritten (a sync client, another editor): read again in place, keeping its item.
            replaceListedElement (listed->second, path, std::move (entry.root), entry.identity);
            return;
        }
        else if (entry.unchanged)
        {
            return; // listed when the walk began, deleted by the manager since
        }
        editedWhileListing = true;
    }
    else if (listedFiles.count (path) > 0)
    {
        noteOrder (path);
        return; // saved by the manager itself while the walk ran
    }

    addPresetElement (parent, entry.root != nullptr ? std::move (entry.root) : std::make_unique<juce::XmlElement> ("preset"),
                      path, entry.identity);
    listedFiles[path].seenByWalk = refreshWalks;
    noteOrder (path);
}

void PluginPresetManager::addPresetElement (juce::XmlElement& group, std::unique_ptr<juce::XmlElement> element,
                                            const juce::String& path, const presets::FileIdentity& identity)
{
    ++presetCount;
    element->setTagName (makePresetTag());

    const auto storedUid = element->getStringAttribute (presets::uid);
    const auto ownUid = storedUid.isNotEmpty() ? storedUid : makePresetUid (path);
    if (storedUid.isEmpty())
        element->setAttribute (presets::uid, ownUid);
    element->setAttribute (presets::itemId, presetCount);
    element->setAttribute (presets::presetFile, path);

    auto* added = element.release();
    if (group.getFirstChildElement() == nullptr)
        if (const auto above = groupParents.find (&group); above != groupParents.end())
            markUnsorted (*above->second); // the group now holds something, which moves it up
    group.prependChildElement (added);
    markUnsorted (group);

    presetsByItemId.push_back (added);
    listedFiles[path] = { storedUid, identity, added, 0, ownUid };
    newElements.insert (added);
    claimUid (*added, ownUid);
}

void PluginPresetManager::claimUid (juce::XmlElement& element, const juce::String& ownUid)
{
    auto& carriers = claims[ownUid];
    carriers.push_back (&element);
    if (carriers.size() > 1 || ownUid == defaultUid)
        sharedUids.insert (ownUid);

    if (ownUid == processor.getPresetUid() && sharedUids.count (ownUid) == 0)
        rememberCurrentPreset (element);
}

void PluginPresetManager::releaseUid (juce::XmlElement& element, const juce::String& ownUid)
{
    if (auto carriers = claims.find (ownUid); carriers != claims.end())
    {
        auto& list = carriers->second;
        list.erase (std::remove (list.begin(), list.end(), &element), list.end());
        if (list.empty())
            claims.erase (carriers);
        else
            sharedUids.insert (ownUid); // looked at again: it may no longer be shared
    }
}

void PluginPresetManager::finishList()
{
    if (scan != nullptr)
        cutFolders = scan->getCutFolders();
    scan.reset();
    scanQueue.clear();
    scanQueueNext = 0;

    // What the refreshing walk did not find is gone: taken out a slice at a time, then all at
    // once from the tree.
    removal = std::make_unique<Removal>();
    if (std::exchange (refreshing, false))
        for (const auto& [path, file] : listedFiles)
            if (file.seenByWalk != refreshWalks)
                removal->paths.push_back (path);

    resolvingUids = true;
    continueFinishing (now());
}

void PluginPresetManager::continueFinishing (double start)
{
    // Each step that takes a while has a turn of its own, and stops after a slice of time.
    auto timeIsUp = [start] { return now() - start > listSliceMilliseconds; };
    auto later = [this] { continueLater(); };

    if (removal != nullptr)
    {
        for (int n = 0; removal->next < removal->paths.size(); ++n)
        {
            if ((n & 63) == 63 && timeIsUp())
                return later();
            forgetListedFile (*removal, removal->paths[removal->next++]);
        }
        if (! removal->doomed.empty() && now() - start > 1.0)
            return later();
        applyRemoval (*removal);
        removal.reset();
    }

    // Presets listed out of walk order (saved while the walk ran, or found by a refreshing walk)
    // take their place in walk order.
    if (editedWhileListing)
    {
        if (now() - start > 1.0)
            return later();
        putInWalkOrder();
        editedWhileListing = false;
    }

    removedWhileListing.clear();

    // Uids shared by many files (a copied pack) take a while to sort out: a slice at a time.
    // Completing the list (sorting, showing) takes a turn of its own, unless this one has
    // hardly begun.
    if (! resolveSharedUids (listSliceMilliseconds - (now() - start)) || now() - start > 1.0)
        return later();

    walkOrder.clear();
    completeList();
}

void PluginPresetManager::putInWalkOrder()
{
    // Those the walk found are in the order it found them; the few it did not (saved into a
    // folder it had passed) are placed among them by their path.
    std::vector<std::pair<int, juce::XmlElement*>> found;
    std::vector<juce::XmlElement*> placed;
    found.reserve (presetsByItemId.size());
    for (size_t i = 1; i < presetsByItemId.size(); ++i)
    {
        auto* element = presetsByItemId[i];
        if (const auto order = walkOrder.find (element); order != walkOrder.end())
            found.emplace_back (order->second, element);
        else
            placed.push_back (element);
    }
    std::sort (found.begin(), found.end());

    presetsByItemId.resize (1);
    for (const auto& [order, element] : found)
        presetsByItemId.push_back (element);
    for (auto* element : placed)
    {
        const auto key = partsBelow (presetsFolder, element->getStringAttribute (presets::presetFile));
        const auto position = std::upper_bound (presetsByItemId.begin() + 1, presetsByItemId.end(), key,
                                                [this] (const juce::StringArray& k, const juce::XmlElement* e)
                                                {
                                                    return walksFirst (k, partsBelow (presetsFolder, e->getStringAttribute (presets::presetFile)));
                                                });
        presetsByItemId.insert (position, element);
    }
    renumberFrom (1);
}

void PluginPresetManager::completeList()
{
    resolvingUids = false;
    if (! previousListedFiles.empty())
        presets::deleteInBackground (std::make_shared<std::map<juce::String, ListedFile>> (std::move (previousListedFiles)));
    previousListedFiles.clear();
    presets::deleteInBackground (std::shared_ptr<juce::XmlElement> (std::move (previousTree)));

    showList();

    const auto uid = processor.getPresetUid();
    if (const auto* element = findElement (presets::uid, [&uid] (const juce::XmlElement& e) { return e.getStringAttribute (presets::uid) == uid; },
                                           nullptr))
        rememberCurrentPreset (*element);

    runPendingSelection();

    if (std::exchange (refreshAgain, false))
        refreshPresetList();
}

void PluginPresetManager::showList()
{
    if (scan != nullptr)
        cutFolders = scan->getCutFolders();

    const auto start = now();
    for (auto* group : unsortedGroups)
        sortGroup (*group);
    unsortedGroups.clear();

    refreshPresetCombo();
    lastListShown = now();
    lastListShowCost = lastListShown - start;
}

void PluginPresetManager::markUnsorted (juce::XmlElement& group)
{
    unsortedGroups.insert (&group);
    ++treeVersion;
}

//==============================================================================
/** The selector's two lists as far as they are made, and where in the tree making them goes on. */
struct PluginPresetManager::ListBuild
{
    struct Level
    {
        const juce::XmlElement* next;           // the next child to take
        juce::PopupMenu* menu;                  // where its presets go in the nested menu
        std::unique_ptr<juce::PopupMenu> sub;   // a group's own sub-menu, attached when done
        juce::PopupMenu* attachTo = nullptr;
        juce::String tag;
    };

    juce::PopupMenu flat, menu;
    std::vector<Level> levels;
    int selectedId = 0;
    juce::String currentUid;
    juce::uint64 version = 0;
};

void PluginPresetManager::continueListBuild (double milliseconds)
{
    auto* selector = getSelector();
    if (listBuild == nullptr || selector == nullptr)
    {
        listBuild.reset();
        return;
    }

    // The tree changed since the lists were begun: they are begun again.
    if (listBuild->version != treeVersion)
    {
        listBuild = std::make_unique<ListBuild>();
        listBuild->version = treeVersion;
        listBuild->currentUid = processor.getPresetUid();
        for (const auto& notice : getListNotices())
        {
            listBuild->flat.addSectionHeader (notice);
            listBuild->menu.addSectionHeader (notice);
        }
        listBuild->levels.push_back ({ presetTree.getFirstChildElement(), &listBuild->menu, {}, nullptr, {} });
    }

    auto& build = *listBuild;
    const auto start = now();
    for (int n = 0; ! build.levels.empty(); ++n)
    {
        if ((n & 63) == 63 && now() - start > milliseconds)
        {
            listBuildNews = true;
            continueLater();
            return;
        }

        auto& level = build.levels.back();
        const auto* child = level.next;
        if (child == nullptr)
        {
            // A group is done: its sub-menu is kept when it holds a preset.
            if (level.sub != nullptr && PluginPresetCombo::hasRealItems (*level.sub))
                level.attachTo->addSubMenu (level.tag, std::move (*level.sub));
            build.levels.pop_back();
            continue;
        }
        level.next = child->getNextElement();

        if (child->hasAttribute (presets::uid))
        {
            const int id = child->getIntAttribute (presets::itemId);
            if (id < 1)
                continue;
            auto text = child->getStringAttribute (presets::presetName);
            if (text.isEmpty())
                text = presets::unnamedPresetLabel;
            if (build.currentUid.isNotEmpty() && child->getStringAttribute (presets::uid) == build.currentUid)
                build.selectedId = id;
            build.flat.addItem (id, text);
            level.menu->addItem (id, text);
            continue;
        }

        if (child->getFirstChildElement() == nullptr)
            continue;

        const auto tag = child->getTagName();
        if (tag.isNotEmpty())
            build.flat.addSectionHeader (tag);

        if (tag.equalsIgnoreCase (presets::userGroup))
        {
            // The user's presets follow inline, below a separator.
            level.menu->addSeparator();
            auto* menu = level.menu;
            build.levels.push_back ({ child->getFirstChildElement(), menu, {}, nullptr, tag });
        }
        else
        {
            auto sub = std::make_unique<juce::PopupMenu>();
            auto* subMenu = sub.get();
            auto* attachTo = level.menu;
            build.levels.push_back ({ child->getFirstChildElement(), subMenu, std::move (sub), attachTo, tag });
        }
    }

    auto done = std::move (listBuild);
    selector->presetListBuilt (std::move (done->flat), std::move (done->menu), done->selectedId);
    requestCheck();

    // The walk waited while the lists were made.
    if (scan != nullptr)
    {
        scanNews = true;
        continueLater();
    }
}

juce::XmlElement* PluginPresetManager::groupOfPath (const juce::String& path)
{
    // The paths in the list are full paths as juce::File keeps them: the folder is everything
    // before the last separator.
    const auto found = groupsByPath.find (path.upToLastOccurrenceOf ("/", false, false));
    return found != groupsByPath.end() ? found->second : nullptr;
}

juce::XmlElement* PluginPresetManager::groupOf (const juce::File& file)
{
    const auto found = groupsByPath.find (file.getParentDirectory().getFullPathName());
    return found != groupsByPath.end() ? found->second : nullptr;
}

juce::XmlElement* PluginPresetManager::findOrMakeGroup (const juce::File& folder)
{
    if (const auto found = groupsByPath.find (folder.getFullPathName()); found != groupsByPath.end())
        return found->second;

    if (! folder.isAChildOf (presetsFolder))
        return nullptr;

    auto* parent = findOrMakeGroup (folder.getParentDirectory());
    if (parent == nullptr)
        return nullptr;

    return makeGroupIn (*parent, folder);
}

juce::XmlElement* PluginPresetManager::makeGroupIn (juce::XmlElement& parent, const juce::File& folder)
{
    auto& known = groupsByPath[folder.getFullPathName()];
    if (known != nullptr)
        return known;

    auto* group = new juce::XmlElement (folder.getFileName());
    parent.prependChildElement (group);
    markUnsorted (parent);
    known = group;
    groupParents[group] = &parent;
    return group;
}

bool PluginPresetManager::addListedFile (const juce::File& file, const juce::String& knownUid)
{
    const auto path = file.getFullPathName();
    presets::FileIdentity identity;
    auto root = presets::readPresetFile (file, &identity);
    auto* group = findOrMakeGroup (file.getParentDirectory());
    if (! identity.known || group == nullptr)
        return false;

    if (listedFiles.count (path) > 0)
        removeListedFile (path);
    removedWhileListing.erase (path);
    if (knownUid.isNotEmpty())
        keptUids[path] = knownUid;

    addPresetElement (*group, root != nullptr ? std::move (root) : std::make_unique<juce::XmlElement> ("preset"), path, identity);
    listedFiles[path].seenByWalk = refreshWalks;

    if (scan != nullptr)
    {
        // Put last for now; it takes its place in walk order when the list is complete.
        editedWhileListing = true;
    }
    else
    {
        // Its place in walk order, found among the others, which are in walk order already.
        auto* added = presetsByItemId.back();
        presetsByItemId.pop_back();
        const auto key = partsBelow (presetsFolder, path);
        const auto position = std::upper_bound (presetsByItemId.begin() + 1, presetsByItemId.end(), key,
                                                [this] (const juce::StringArray& k, const juce::XmlElement* e)
                                                {
                                                    return walksFirst (k, partsBelow (presetsFolder, e->getStringAttribute (presets::presetFile)));
                                                });
        const auto index = (size_t) (position - presetsByItemId.begin());
        presetsByItemId.insert (position, added);
        renumberFrom (index);
    }

    resolveSharedUids (1.0e9);
    keptUids.erase (path);
    return true;
}

void PluginPresetManager::updateListedFile (const juce::String& path, const juce::String& storedUid,
                                            const presets::FileIdentity& identity)
{
    const auto listed = listedFiles.find (path);
    if (listed == listedFiles.end())
        return;

    auto* element = listed->second.element;
    const auto wasOwn = listed->second.storedUid.isNotEmpty() ? listed->second.storedUid : makePresetUid (path);
    const auto ownUid = storedUid.isNotEmpty() ? storedUid : makePresetUid (path);
    listed->second.storedUid = storedUid;
    listed->second.ownUid = ownUid;
    listed->second.identity = identity;
    if (ownUid == wasOwn)
        return;

    if (auto carriers = claims.find (wasOwn); carriers != claims.end())
    {
        auto& list = carriers->second;
        list.erase (std::remove (list.begin(), list.end(), element), list.end());
        if (list.empty())
            claims.erase (carriers);
    }
    auto& carriers = claims[ownUid];
    carriers.push_back (element);
    if (carriers.size() > 1 || ownUid == defaultUid)
        sharedUids.insert (ownUid);
    if (scan == nullptr && ! resolvingUids)
        resolveSharedUids (1.0e9);
}

void PluginPresetManager::removeListedFile (const juce::String& path)
{
    removeListedFiles ({ path });
}

void PluginPresetManager::removeListedFiles (const std::vector<juce::String>& paths)
{
    Removal removal;
    for (const auto& path : paths)
        forgetListedFile (removal, path);
    applyRemoval (removal);
}

void PluginPresetManager::forgetListedFile (Removal& removal, const juce::String& path)
{
    const auto listed = listedFiles.find (path);
    if (listed == listedFiles.end())
        return;

    auto* element = listed->second.element;
    releaseUid (*element, listed->second.ownUid);
    listedFiles.erase (listed);
    keptUids.erase (path);
    newElements.erase (element);
    walkOrder.erase (element);
    if (scan != nullptr)
        removedWhileListing.insert (path);

    removal.doomed.insert (element);
    if (auto* group = groupOfPath (path))
        removal.groups.insert (group);
}

void PluginPresetManager::applyRemoval (Removal& removal)
{
    // Everything goes at once: the item ids are given again from the first gone preset on, and
    // each group's children are gone through once, however many presets go.
    auto& doomed = removal.doomed;
    if (doomed.empty())
        return;

    ++treeVersion;
    size_t first = presetsByItemId.size(), kept = 0;
    for (size_t i = 0; i < presetsByItemId.size(); ++i)
    {
        if (doomed.count (presetsByItemId[i]) > 0)
            first = juce::jmin (first, i);
        else
            presetsByItemId[kept++] = presetsByItemId[i];
    }
    presetsByItemId.resize (kept);

    // Each group is relinked without its gone presets: every removal takes the first child.
    auto garbage = std::make_shared<std::vector<std::unique_ptr<juce::XmlElement>>>();
    for (auto* group : removal.groups)
    {
        std::vector<juce::XmlElement*> children, staying;
        for (auto* child : group->getChildIterator())
            children.push_back (child);
        for (auto* child : children)
        {
            group->removeChildElement (child, false);
            if (doomed.count (child) > 0)
                garbage->emplace_back (child);
            else
                staying.push_back (child);
        }
        for (auto it = staying.rbegin(); it != staying.rend(); ++it)
            group->prependChildElement (*it);

        markUnsorted (*group);
        if (group->getFirstChildElement() == nullptr)
            if (const auto above = groupParents.find (group); above != groupParents.end())
                markUnsorted (*above->second);
    }
    if (garbage->size() > 256)
        presets::deleteInBackground (garbage);

    doomed.clear();
    removal.groups.clear();
    renumberFrom (first);
}

void PluginPresetManager::replaceListedElement (ListedFile& listed, const juce::String& path, std::unique_ptr<juce::XmlElement> root,
                                                const presets::FileIdentity& identity)
{
    ++treeVersion;
    auto* element = listed.element;
    const auto itemId = element->getIntAttribute (presets::itemId);
    const auto tag = element->getTagName();
    const auto wasOwn = listed.ownUid;

    // The element keeps its place in its group and in the item ids; only what it holds changes.
    if (root != nullptr)
        *element = *root;
    else
        *element = juce::XmlElement ("preset");
    element->setTagName (tag);

    const auto storedUid = element->getStringAttribute (presets::uid);
    const auto ownUid = storedUid.isNotEmpty() ? storedUid : makePresetUid (path);
    if (storedUid.isEmpty())
        element->setAttribute (presets::uid, ownUid);
    element->setAttribute (presets::itemId, itemId);
    element->setAttribute (presets::presetFile, path);

    listed.storedUid = storedUid;
    listed.ownUid = ownUid;
    listed.identity = identity;
    newElements.insert (element);

    releaseUid (*element, wasOwn);
    claimUid (*element, ownUid);

    // Its name may have changed: its place in the list with it.
    if (auto* group = groupOfPath (path))
        markUnsorted (*group);
}

void PluginPresetManager::renumberFrom (size_t index)
{
    ++treeVersion;

    // Presets of one folder follow each other in item id order: their group is looked up once.
    juce::String lastFolder;
    juce::XmlElement* lastGroup = nullptr;
    for (size_t i = juce::jmax ((size_t) 1, index); i < presetsByItemId.size(); ++i)
    {
        auto* element = presetsByItemId[i];
        const int itemId = (int) i + 1;
        if (element->getIntAttribute (presets::itemId) == itemId)
            continue;

        element->setAttribute (presets::itemId, itemId);
        element->setTagName ("preset" + juce::String (itemId));

        const auto path = element->getStringAttribute (presets::presetFile);
        const auto folderLength = path.lastIndexOfChar ('/');
        if (lastGroup == nullptr || folderLength != lastFolder.length() || ! path.startsWith (lastFolder))
        {
            lastFolder = path.substring (0, juce::jmax (0, folderLength));
            lastGroup = groupOfPath (path);
            if (lastGroup != nullptr)
                markUnsorted (*lastGroup);
        }
    }
    presetCount = (int) presetsByItemId.size();
}

bool PluginPresetManager::resolveSharedUids (double milliseconds)
{
    struct Entry
    {
        juce::XmlElement* element;
        juce::String path, uid;
        int itemId;
    };

    auto previousUidOf = [this] (const Entry& e)
    {
        if (const auto kept = keptUids.find (e.path); kept != keptUids.end())
            return kept->second;
        if (const auto before = previousListedFiles.find (e.path); before != previousListedFiles.end() && before->second.element != nullptr)
            return before->second.element->getStringAttribute (presets::uid);
        return newElements.count (e.element) > 0 ? juce::String() : e.element->getStringAttribute (presets::uid);
    };
    auto isTaken = [this] (const std::set<juce::String>& taken, const juce::String& uid)
    {
        return taken.count (uid) > 0 || claims.count (uid) > 0;
    };

    // Only files of a shared uid are looked at, one uid at a time: every other file keeps its own
    // uid, since the uids given here are never one that some file carries.
    const auto start = now();
    while (! sharedUids.empty())
    {
        if (now() - start > milliseconds)
            return false;

        const auto stored = *sharedUids.begin();
        sharedUids.erase (sharedUids.begin());

        const auto carriers = claims.find (stored);
        if (carriers == claims.end())
            continue;

        if (carriers->second.size() < 2 && stored != defaultUid)
        {
            // No longer shared: the one file left carries its own uid again.
            for (auto* element : carriers->second)
                element->setAttribute (presets::uid, stored);
            continue;
        }

        std::vector<Entry> entries;
        for (auto* element : carriers->second)
            entries.push_back ({ element, element->getStringAttribute (presets::presetFile), {}, element->getIntAttribute (presets::itemId) });
        std::sort (entries.begin(), entries.end(), [] (const Entry& x, const Entry& y) { return x.itemId < y.itemId; });

        // The uid stays with the file that had it until now (the preset the user has been working
        // with), else with the file whose path it was made from (the original of a copy), else
        // with the first one in walk order. Every other file gets a fresh uid in memory only:
        // files are never rewritten for it.
        std::set<juce::String> taken { defaultUid };
        auto give = [&taken] (Entry& e, const juce::String& uid)
        {
            e.uid = uid;
            taken.insert (uid);
        };

        for (auto& e : entries)
            if (taken.count (stored) == 0 && previousUidOf (e) == stored)
                give (e, stored);

        for (auto& e : entries)
            if (e.uid.isEmpty() && taken.count (stored) == 0 && makePresetUid (e.path) == stored)
                give (e, stored);

        for (auto& e : entries)
        {
            if (e.uid.isNotEmpty())
                continue;

            if (taken.count (stored) == 0)
            {
                give (e, stored);
                continue;
            }

            // The fresh uid it had before, when still free, else one made from its path; neither
            // may be a uid that some file carries.
            const auto before = previousUidOf (e);
            give (e, before.isNotEmpty() && ! isTaken (taken, before)
                         ? before
                         : presets::makeFreeUid (e.path, [&] (const juce::String& uid) { return isTaken (taken, uid); }));
        }

        for (auto& e : entries)
        {
            if (e.element->getStringAttribute (presets::uid) == e.uid)
                continue;

            e.element->setAttribute (presets::uid, e.uid);

            // The default uid sorted the file first among its neighbours.
            if (auto* group = groupOf (juce::File (e.path)))
                markUnsorted (*group);
        }
    }

    newElements.clear();
    return true;
}

int PluginPresetManager::comparePresets (const juce::XmlElement* a, const juce::XmlElement* b)
{
    if (a == nullptr || b == nullptr || a == b)
        return 0;
    return OrderKey::compare (OrderKey (*a), OrderKey (*b));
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

    if (parent == nullptr && (size_t) itemId <= presetsByItemId.size())
    {
        const auto* element = presetsByItemId[(size_t) itemId - 1];
        info = getPresetInfo (*element);
        info.isModified = info.uid == processor.getPresetUid() && ! processor.paramsMatchXml (*element);
        return true;
    }

    return findPreset (presets::itemId, [itemId] (const juce::XmlElement& e) { return e.getIntAttribute (presets::itemId) == itemId; },
                       info, parent);
}

bool PluginPresetManager::findPresetByFile (const juce::File& file, PresetInfo& info, const juce::XmlElement* parent)
{
    if (file.getFullPathName().isEmpty() || file.isDirectory() || ! file.exists())
        return false;

    // Every listed file is known by its path: no walk through the tree.
    if (parent == nullptr)
    {
        const auto listed = listedFiles.find (file.getFullPathName());
        if (listed == listedFiles.end() || listed->second.element == nullptr)
            return false;

        const auto& element = *listed->second.element;
        info = getPresetInfo (element);
        info.isModified = info.uid == processor.getPresetUid() && ! processor.paramsMatchXml (element);
        return true;
    }

    // Paths compare as the file system compares names: exactly on Linux.
    return findPreset (presets::presetFile,
                       [&file] (const juce::XmlElement& e)
                       {
                           return juce::File::createFileWithoutCheckingPath (e.getStringAttribute (presets::presetFile)) == file;
                       },
                       info, parent);
}

bool PluginPresetManager::findCurrentPreset (PresetInfo& info)
{
    const auto uid = processor.getPresetUid();
    if (findPresetByUid (uid, info))
        return true;

    // Not listed (not yet, or its file is gone): what was last loaded, saved or read of it.
    const auto* record = processor.currentPresetRecord.get();
    if (uid.isEmpty() || record == nullptr || record->getStringAttribute (presets::uid) != uid)
        return false;

    info = getPresetInfo (*record);
    info.itemId = 0;
    info.isModified = ! processor.paramsMatchXml (*record);
    return true;
}

void PluginPresetManager::rememberCurrentPreset (const juce::XmlElement& element)
{
    processor.currentPresetRecord = std::make_unique<juce::XmlElement> (element);
}

bool PluginPresetManager::isCurrentPresetModified()
{
    PresetInfo info;
    return findCurrentPreset (info) && info.isModified;
}

bool PluginPresetManager::isCurrentPresetUser()
{
    PresetInfo info;
    return findCurrentPreset (info) && info.isUser;
}

void PluginPresetManager::sortPendingGroups()
{
    if (unsortedGroups.empty())
        return;

    for (auto* group : unsortedGroups)
        sortGroup (*group);
    unsortedGroups.clear();
    ++treeVersion;
}

std::vector<const juce::XmlElement*> PluginPresetManager::presetsInListOrder()
{
    sortPendingGroups();

    std::vector<const juce::XmlElement*> listed;
    listed.reserve ((size_t) juce::jmax (0, presetCount));

    std::vector<const juce::XmlElement*> next { presetTree.getFirstChildElement() };
    while (! next.empty())
    {
        const auto* element = next.back();
        if (element == nullptr)
        {
            next.pop_back();
            continue;
        }
        next.back() = element->getNextElement();

        if (! element->hasAttribute (presets::uid))
            next.push_back (element->getFirstChildElement());   // a group: its presets follow
        else
            listed.push_back (element);
    }
    return listed;
}

const juce::XmlElement* PluginPresetManager::findLastListedPreset()
{
    sortPendingGroups();

    // From the end: only the last elements of each level are looked into.
    std::function<const juce::XmlElement* (const juce::XmlElement&)> lastIn = [&lastIn] (const juce::XmlElement& group)
    {
        std::vector<const juce::XmlElement*> children;
        for (const auto* child : group.getChildIterator())
            children.push_back (child);
        for (auto it = children.rbegin(); it != children.rend(); ++it)
        {
            if ((*it)->hasAttribute (presets::uid))
                return *it;
            if (const auto* found = lastIn (**it))
                return found;
        }
        return static_cast<const juce::XmlElement*> (nullptr);
    };
    return lastIn (presetTree);
}

namespace
{
    /** The position of the preset with the uid in the list, or npos. */
    size_t positionOf (const std::vector<const juce::XmlElement*>& listed, const juce::String& uid)
    {
        if (uid.isEmpty())
            return std::string::npos;
        const auto found = std::find_if (listed.begin(), listed.end(),
                                         [&uid] (const juce::XmlElement* e) { return e->getStringAttribute (presets::uid) == uid; });
        return found != listed.end() ? (size_t) (found - listed.begin()) : std::string::npos;
    }
} // namespace

bool PluginPresetManager::canSelectPrevious()
{
    // The default preset is always the first one listed.
    PresetInfo info;
    return findPresetByUid (processor.getPresetUid(), info) && info.itemId > 1;
}

bool PluginPresetManager::canSelectNext()
{
    const auto uid = processor.getPresetUid();
    const auto* current = uid.isEmpty() ? nullptr
                                        : findElement (presets::uid, [&uid] (const juce::XmlElement& e) { return e.getStringAttribute (presets::uid) == uid; },
                                                       nullptr);
    return current != nullptr && current != findLastListedPreset();
}

int PluginPresetManager::findNeighbourToKeep (const juce::String& uid)
{
    const auto listed = presetsInListOrder();
    const auto position = positionOf (listed, uid);
    if (position == std::string::npos)
        return 1;

    auto usable = [&listed] (size_t i) { return ! isPresetFileGone (getPresetInfo (*listed[i])); };
    for (auto i = position + 1; i < listed.size(); ++i)
        if (usable (i))
            return listed[i]->getIntAttribute (presets::itemId);
    for (auto i = position; i-- > 0;)
        if (usable (i))
            return listed[i]->getIntAttribute (presets::itemId);
    return 1;
}

//==============================================================================
bool PluginPresetManager::loadPresetByItemId (int itemId, const juce::XmlElement* parent)
{
    const juce::XmlElement* found = nullptr;
    if (parent == nullptr && itemId >= 1 && (size_t) itemId <= presetsByItemId.size())
        found = presetsByItemId[(size_t) itemId - 1];
    else
        found = findElement (presets::itemId, [itemId] (const juce::XmlElement& e) { return e.getIntAttribute (presets::itemId) == itemId; },
                             parent);
    if (found == nullptr)
        return false;

    // Not from memory when its file is gone: the list would show a preset that is no more.
    if (itemId != 1)
        if (const auto info = getPresetInfo (*found); isPresetFileGone (info))
        {
            reportGonePreset (info);
            return false;
        }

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

    // What the preset now holds, for telling its changes even where it is not listed.
    if (auto* element = findElement (presets::uid, [&uid] (const juce::XmlElement& e) { return e.getStringAttribute (presets::uid) == uid; },
                                     nullptr))
        rememberCurrentPreset (*element);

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

    PresetInfo target;
    if (! findPresetByItemId (itemId, target))
        return;

    // A preset whose file another program moved or deleted is not asked about or loaded.
    if (isPresetFileGone (target))
    {
        reportGonePreset (target);
        return;
    }

    PresetInfo current;
    const bool found = findCurrentPreset (current);

    // While the list fills, a current preset not found yet may still be: whether it has changes
    // is known only then.
    if (! found && scan != nullptr && processor.getPresetUid().isNotEmpty())
    {
        pendingSelectionUid = target.uid;
        return;
    }
    pendingSelectionUid = {};

    if (found && current.isModified)
    {
        juce::WeakReference<PluginPresetManager> self (this);
        const bool saveAsNew = ! current.isUser;
        prompts().askToSaveChanges (*this, saveAsNew, [self, targetUid = target.uid, saveAsNew] (Prompts::Answer answer)
        {
            if (auto* manager = self.get())
                manager->answerSaveChanges (targetUid, saveAsNew, answer);
        });
        return;
    }

    // Picking the preset that is current and unchanged changes nothing.
    if (found && current.itemId == itemId)
        return;

    loadPresetByItemId (itemId);
}

void PluginPresetManager::runPendingSelection()
{
    if (pendingSelectionUid.isEmpty())
        return;

    PresetInfo current, target;
    if (scan != nullptr && ! findCurrentPreset (current))
        return;

    const auto uid = std::exchange (pendingSelectionUid, {});
    if (findPresetByUid (uid, target))
        selectPreset (target.itemId);
}

void PluginPresetManager::answerSaveChanges (const juce::String& targetUid, bool saveAsNew, int answer)
{
    // Item ids may have moved since the question was asked (the list filled, or a save): the
    // target is found by its uid.
    auto targetItemId = [this, targetUid]
    {
        PresetInfo target;
        return findPresetByUid (targetUid, target) ? target.itemId : 0;
    };

    if (answer == Prompts::no)
    {
        // The target is loaded even when it is the current preset: the changes are dropped.
        loadPresetByItemId (targetItemId());
        return;
    }

    if (answer != Prompts::yes)
        return;

    if (! saveAsNew)
    {
        // A failed save has been shown; the changes stay and so does the preset.
        if (saveCurrentPreset())
            loadPresetByItemId (targetItemId());
        return;
    }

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
    const auto listed = presetsInListOrder();
    const auto position = positionOf (listed, processor.getPresetUid());
    if (position != std::string::npos && position > 0)
        selectPreset (listed[position - 1]->getIntAttribute (presets::itemId));
}

void PluginPresetManager::selectNextPreset()
{
    const auto listed = presetsInListOrder();
    const auto position = positionOf (listed, processor.getPresetUid());
    if (position != std::string::npos && position + 1 < listed.size())
        selectPreset (listed[position + 1]->getIntAttribute (presets::itemId));
}

void PluginPresetManager::resetToDefaultPreset()
{
    selectPreset (1);
}

//==============================================================================
void PluginPresetManager::refreshPresetCombo()
{
    if (auto* selector = getSelector())
    {
        if (selector->takesBuiltLists())
        {
            // A short list is made at once; a long one a slice at a time.
            listBuild = std::make_unique<ListBuild>();
            listBuild->version = treeVersion - 1;
            continueListBuild (presetCount <= listMadeAtOnce ? 1.0e9 : listSliceMilliseconds);
            return;
        }

        selector->presetListNotices (getListNotices());
        selector->presetListChanged (presetTree, processor.getPresetUid());
    }

    requestCheck();
}

void PluginPresetManager::requestCheck()
{
    needsCheck = true;
    triggerAsyncUpdate();
}

void PluginPresetManager::updateComboState()
{
    auto* selector = getSelector();
    PresetInfo info;
    if (findPresetByUid (processor.getPresetUid(), info) && info.itemId > 0)
    {
        if (selector != nullptr)
            selector->showCurrentPreset (info.itemId, info.isModified);
    }
    else if (selector != nullptr && findCurrentPreset (info))
    {
        // No longer listed, but still what is loaded: its name stays in view.
        selector->showUnlistedPreset (info.name, info.isModified);
    }
}

void PluginPresetManager::handleAsyncUpdate()
{
    if (! sliceTurns->isUsable())
    {
        continueListWork();
        return;
    }

    if (resolvingUids || listBuildNews || scanNews)
        continueLater();
    if (needsCheck.exchange (false))
        updateComboState();
}

void PluginPresetManager::continueLater()
{
    if (sliceTurns->isUsable())
        sliceTurns->request();
    else
        triggerAsyncUpdate();
}

//==============================================================================
PluginPresetManager::SliceTurns::SliceTurns (std::function<void()> onTurnToUse)
    : onTurn (std::move (onTurnToUse)), fd (::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (fd < 0)
        return;

    // The loop may already hold this callback for the current round when another callback of
    // that round (an X event that closes the editor) destroys the manager: it then finds no
    // owner and does nothing.
    juce::LinuxEventLoop::registerFdCallback (fd, [owner = self] (int)
    {
        if (auto* turns = *owner)
        {
            eventfd_t count = 0;
            ::eventfd_read (turns->fd, &count);
            turns->requested = false;
            turns->onTurn();
        }
    });
}

PluginPresetManager::SliceTurns::~SliceTurns()
{
    *self = nullptr;
    if (fd < 0)
        return;

    juce::LinuxEventLoop::unregisterFdCallback (fd);
    ::close (fd);
}

void PluginPresetManager::SliceTurns::request()
{
    if (! std::exchange (requested, true))
        ::eventfd_write (fd, 1);
}

void PluginPresetManager::continueListWork()
{
    if (resolvingUids)
        continueFinishing (now());
    else if (listBuildNews.exchange (false))
        continueListBuild (listSliceMilliseconds);
    else if (listBuild == nullptr && scanNews.exchange (false))
        continueList();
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
