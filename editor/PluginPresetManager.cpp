// The preset tree, its lookups, the current preset and the modified check.

#include "editor/PluginPresetManager.h"
#include "editor/PluginPresetKeys.h"

#include "engine/NameSanitiser.h"
#include "engine/ProductInfo.h"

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

    /** The folder's entries sorted by name, letter case ignored (ties by exact name), so that item
        ids come out the same whatever order the file system lists them in. */
    juce::Array<juce::File> listSorted (const juce::File& folder)
    {
        juce::Array<juce::File> entries;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories,
                                                                 juce::File::FollowSymlinks::no))
            entries.add (entry.getFile());

        std::sort (entries.begin(), entries.end(), [] (const juce::File& a, const juce::File& b)
        {
            const auto byName = a.getFileName().compareIgnoreCase (b.getFileName());
            return byName != 0 ? byName < 0 : a.getFileName().compare (b.getFileName()) < 0;
        });
        return entries;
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
    presetCount = 0;
    presetTree.deleteAllChildElements();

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

    refreshPresetCombo();
}

void PluginPresetManager::scanPresetFolder (juce::XmlElement& parent, const juce::File& folder)
{
    const auto extension = processor.getPresetFileExtension();

    for (const auto& file : listSorted (folder))
    {
        if (file.isDirectory())
        {
            // A linked folder is not followed: it may lead outside the presets or back into them.
            if (file.isSymbolicLink())
                continue;

            auto* group = new juce::XmlElement (file.getFileName());
            scanPresetFolder (*group, file);
            parent.addChildElement (group);
        }
        else if (file.hasFileExtension (extension))
        {
            ++presetCount;
            auto* preset = new juce::XmlElement (makePresetTag());
            readPresetAttributes (file, *preset);
            preset->setTagName (makePresetTag());

            if (preset->getStringAttribute (presets::uid).isEmpty())
                preset->setAttribute (presets::uid, makePresetUid (file.getFullPathName()));
            preset->setAttribute (presets::itemId, presetCount);
            preset->setAttribute (presets::presetFile, file.getFullPathName());
            parent.addChildElement (preset);
        }
    }

    PresetOrder order;
    parent.sortChildElements (order, true);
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
    const auto path = file.getFullPathName();
    if (path.isEmpty() || file.isDirectory() || ! file.exists())
        return false;

    return findPreset (presets::presetFile,
                       [&path] (const juce::XmlElement& e) { return e.getStringAttribute (presets::presetFile).equalsIgnoreCase (path); },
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
