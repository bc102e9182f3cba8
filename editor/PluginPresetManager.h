#pragma once

#include "editor/PluginPresetKeys.h"
#include "editor/PluginPresetScanner.h"
#include "engine/PluginProcessor.h"
#include "platform/AtomicFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace cmn
{
/** The editor's model of the presets.

    It keeps an XML tree built from the presets folder (sub-folders as groups, "User" last) with
    the built-in default preset first, knows the current preset (whose uid the processor keeps),
    marks it as modified when the parameters drift from it, and performs every preset operation:
    load, select, previous, next, reset, save, save as, delete and import of dropped files.

    Two seams keep it free of the interface around it:
    - the preset selector, handed over as the combo component, implements Selector: the manager
      tells it when the list changed and which preset to show, and the selector calls selectPreset
      when the user picks one;
    - every question and message goes through Prompts (setPrompts), so tests can answer them.

    The presets folder is walked on a thread of its own (presets::PresetScan): the list fills
    while the editor is open, a slice at a time on the message thread, and the selector says so.
    Operations work on what is listed so far; a current preset not listed (yet, or any more) is
    known from the record the processor keeps of it (PluginProcessor::currentPresetRecord).

    Created, used and destroyed on the message thread. Only the parameter callbacks and the walk's
    news arrive on other threads; they set a flag and trigger the asynchronous update. */
class PluginPresetManager : public juce::ActionListener,
                            public juce::AudioProcessorParameter::Listener,
                            public FlaggedAsyncUpdater,
                            public juce::ChangeBroadcaster,
                            public juce::ChangeListener
{
public:
    /** The record read from one preset element of the tree. */
    struct PresetInfo
    {
        juce::String uid;
        int itemId = 0;
        juce::String name;
        juce::File file;
        bool isUser = false;
        bool isModified = false;
    };

    class Selector;
    class Prompts;
    class AskUserAboutPresetName;
    class AskUserAboutSaveChanges;
    class AskUserAboutDelete;

    /** Uses the processor's presets folder. combo may be null; when it implements Selector, the
        manager keeps it up to date. */
    PluginPresetManager (PluginProcessor& processor, juce::Component* combo);
    /** The same with the presets folder given; an empty path means there is none. */
    PluginPresetManager (PluginProcessor& processor, juce::Component* combo, const juce::File& presetsFolder);
    ~PluginPresetManager() override;

    /** Replaces how questions and messages are shown; null restores the default. */
    void setPrompts (std::unique_ptr<Prompts> prompts);

    //==============================================================================
    // The presets folder and the preset files.

    /** True when the presets folder exists as a directory afterwards; a folder just created gets
        the product's factory presets. */
    bool ensurePresetsFolder();
    juce::File getPresetsFolder();
    /** Shows the presets folder in the file manager; onFailure (message thread) when the folder
        cannot be made or no file manager could be started, at once or later (DesktopLauncher). */
    void openPresetsFolder (std::function<void()> onFailure = {});

    /** The preset file element for the processor's current state: one attribute per parameter,
        "uid" (uid when given, else the current preset's) and "preset_name" when name is given. */
    static std::unique_ptr<juce::XmlElement> createPresetXml (PluginProcessor& processor, const juce::String& uid,
                                                              const juce::String& name);
    /** The uid a preset file without one of its own gets from its path:
        "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex of an MD5 digest. */
    static juce::String makePresetUid (const juce::String& path);

    /** Writes element to file, whole or not at all (quillet::platform::AtomicFile). An existing
        entry at the file's name (a dangling link too) is never replaced when quiet; otherwise the
        user is asked first, and a replaced preset keeps the uid it had. A failure is shown as
        "Write error!" unless quiet. done (optional) receives whether the file was written: at once, or once the
        user has answered. */
    void writePresetFile (const juce::File& file, const juce::XmlElement& element, bool quiet,
                          std::function<void (bool written)> done = {});
    /** Replaces target by the root element of the file; leaves it as it was when the file is
        missing, unreadable, not XML or not the plain XML presets are written in. */
    static void readPresetAttributes (const juce::File& file, juce::XmlElement& target);

    /** Whether a preset below parent (the whole tree when null) has the name, ignoring case. */
    bool presetNameExists (const juce::String& name, const juce::XmlElement* parent = nullptr) const;
    /** The name, or "My Preset" when empty, numbered "(n)" until no preset has it. */
    juce::String makeUniquePresetName (const juce::String& name) const;

    //==============================================================================
    // The tree and lookups.

    /** Reads the presets folder again: the tree is emptied down to the default preset and fills
        again while the folder is walked on a thread of its own (presets::PresetScan); the
        selector shows what is listed so far and says that the list is still being read. Every
        preset in the tree has a uid of its own (see resolveSharedUids). */
    void rebuildPresetList();
    /** Whether the list holds everything the last walk of the folder found (no walk running). */
    bool isListComplete() const noexcept { return scan == nullptr && listBuild == nullptr && ! resolvingUids; }
    /** The lines the selector shows above the presets: that the list is still being read, and
        which folders held something named like a preset that was not read. */
    juce::StringArray getListNotices() const;
    /** The list's order within a folder: the default preset first, groups that hold something by
        folder name, then presets by the name the list shows (empty groups among them by folder
        name), the group "User" last. Names compare as presets::NameOrder does (numbers as numbers,
        letter case ignored); presets of the same name keep walk order. */
    static int comparePresets (const juce::XmlElement* a, const juce::XmlElement* b);
    juce::String makePresetTag() const;
    static PresetInfo getPresetInfo (const juce::XmlElement& element);

    bool findPresetByUid (const juce::String& uid, PresetInfo& info, const juce::XmlElement* parent = nullptr);
    bool findPresetByItemId (int itemId, PresetInfo& info, const juce::XmlElement* parent = nullptr);
    /** The preset of the file; paths are compared as the file system compares names. */
    bool findPresetByFile (const juce::File& file, PresetInfo& info, const juce::XmlElement* parent = nullptr);

    bool isCurrentPresetModified();
    bool isCurrentPresetUser();
    /** Whether there is a preset above (below) the current one in the list: Previous and Next
        step through the presets in the order the list shows them. */
    bool canSelectPrevious();
    bool canSelectNext();

    const juce::XmlElement& getPresetTree() const noexcept { return presetTree; }

    /** Fills the selector's flat list (combo) and, when given, its nested menu from the presets
        below parent, in tree order: a group's presets follow a heading in the list and sit in a
        sub-menu of the popup (dropped when it holds nothing), except for "User", whose presets
        follow inline below a separator. Presets without a positive "itemId" are left out, and an
        empty or missing name shows as "(Unnamed preset)". selectedId receives the item id of the
        preset whose uid is currentUid. */
    static void fillPresetMenu (const juce::String& currentUid, const juce::XmlElement& parent, juce::ComboBox& combo,
                                int& selectedId, juce::PopupMenu* menu);
    int getPresetCount() const noexcept { return presetCount; }

    //==============================================================================
    // The current preset.

    /** Applies the preset to the processor and makes it current; false when there is no such item,
        or its file is gone (another program moved or deleted it): it is then taken out of the
        list, and the user told. */
    bool loadPresetByItemId (int itemId, const juce::XmlElement* parent = nullptr);
    void setCurrentPresetUid (const juce::String& uid);
    /** Writes the current parameter values into the current preset's element. */
    bool refreshCurrentPresetElement (const juce::XmlElement* parent = nullptr);

    /** The way every user action switches presets: a modified current preset is asked about first.
        A preset whose file is gone is taken out of the list instead, and the user told. */
    void selectPreset (int itemId);
    void selectPreviousPreset();
    void selectNextPreset();
    void resetToDefaultPreset();

    //==============================================================================
    // Editing.

    /** Saves the current parameters over the current preset's file, atomically. When the file no
        longer holds that preset (another program moved another file to its name), nothing is
        written: the list is read again and the user is told. */
    bool saveCurrentPreset();
    /** Asks for a name and saves under it; afterSave runs only when a preset was saved. */
    void askSavePresetAs (std::function<void()> afterSave = {});
    /** Saves as a new preset in "User": "Bass/Warm Lead" saves "Warm Lead" in the folder
        User/Bass. done (optional) receives whether a preset was saved. */
    void savePresetAs (const juce::String& enteredName, std::function<void (bool saved)> done = {});
    /** Asks, then deletes the current preset when it is a user preset (listed, or not listed any
        more). */
    void askDeletePreset();
    /** Deletes a user preset's file and makes the preset below it in the list current (above it
        when it was the last; presets whose files are gone are passed over; the default preset for
        a current preset that was not listed); false when nothing was deleted. A file that no
        longer holds the preset is left alone (the list is read again and the user told), a file
        that is gone already is taken out of the list (and the user told), and a file that cannot
        be deleted is reported. */
    bool deletePreset (const juce::String& uid);

    bool isInterestedInFileDrag (const juce::StringArray& paths);
    /** Copies the dropped preset files into "User" and selects the last one. */
    void filesDropped (const juce::StringArray& paths, int x, int y);

    /** The editor around the combo, or null. */
    juce::AudioProcessorEditor* findEditor() const;

    //==============================================================================
    void actionListenerCallback (const juce::String& message) override;
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void handleAsyncUpdate() override;
    /** Shows the current preset and its modified mark in the selector. */
    void updateComboState();

private:
    /** What a listed preset file held when it was read: the uid written in it (empty when none),
        which file it was, and its element in the tree. */
    struct ListedFile
    {
        juce::String storedUid;
        presets::FileIdentity identity;
        juce::XmlElement* element = nullptr;
        int seenByWalk = 0;   // the last refreshing walk that found it
        juce::String ownUid;  // storedUid, or the uid made from its path when it has none
    };

    enum class FileCheck
    {
        holdsPreset,   ///< the file is the one listed for the preset, or holds its uid
        gone,          ///< nothing stands at its name
        changed        ///< something else stands there now
    };

    /** Whether the preset's file still holds the preset it was listed as. */
    FileCheck checkPresetFile (const PresetInfo& info);
    /** Reads the list again and tells the user that the preset's file changed; what (" Nothing was
        saved.") ends the message. */
    void reportChangedFile (const PresetInfo& info, const juce::String& what);
    /** Whether the preset has a file and nothing readable stands at its name any more. */
    static bool isPresetFileGone (const PresetInfo& info);
    /** Takes a preset whose file is gone out of the list, reads the list again and tells the user. */
    void reportGonePreset (const PresetInfo& info);
    /** Puts the presets taken in since the list was last shown in their places. */
    void sortPendingGroups();
    /** The listed presets in the order the list shows them (the tree depth first). */
    std::vector<const juce::XmlElement*> presetsInListOrder();
    /** The last preset the list shows, or null. */
    const juce::XmlElement* findLastListedPreset();
    /** The item id of the preset to make current when the one with uid goes: the next one in the
        list whose file is there, else the nearest one above it; the default preset at least. */
    int findNeighbourToKeep (const juce::String& uid);
    /** The element's text, written atomically (quillet::platform::AtomicFile) to the file, whose
        folder is created first when missing; our own leftovers go from it when it lies in the
        presets folder. */
    quillet::platform::AtomicFile::Result writeXmlFile (const juce::XmlElement& element, const juce::File& file,
                                                       quillet::platform::AtomicFile::Mode mode) const;

    //==============================================================================
    // Building the list.

    /** Takes over what the walk found, for a slice of time at most, and shows the list now and
        then; finishes the list when the walk has ended. */
    void continueList();
    /** Walks the folder again while the list stays as it is: files added, changed or removed by
        other programs are taken in (unchanged files are not read again) once the walk is done. */
    void refreshPresetList();
    void addScannedEntry (presets::ScannedEntry& entry);
    /** Puts a preset element read from the file at path into the group, as item itemId. */
    void addPresetElement (juce::XmlElement& group, std::unique_ptr<juce::XmlElement> element, const juce::String& path,
                           const presets::FileIdentity& identity);
    void finishList();
    /** The end of finishList, once shared uids are sorted out. */
    void completeList();
    /** Sorts the groups whose order changed and shows the tree in the selector. */
    void showList();
    void markUnsorted (juce::XmlElement& group);
    /** Makes the selector's lists from the tree for at most the given time; the rest follows in
        later turns of the message thread. */
    void continueListBuild (double milliseconds);
    juce::XmlElement* groupOf (const juce::File& file);
    /** The group of the folder that holds the file at the full path. */
    juce::XmlElement* groupOfPath (const juce::String& path);
    /** The group of the folder, made (with the groups above it) when missing; null when the
        folder is not inside the presets folder. */
    juce::XmlElement* findOrMakeGroup (const juce::File& folder);
    /** The group of the folder, made in parent when missing. */
    juce::XmlElement* makeGroupIn (juce::XmlElement& parent, const juce::File& folder);
    /** Lists a file just written by an operation of the manager, in walk order; knownUid is the
        uid it is to keep when another file carries it too. False when it cannot be read. */
    bool addListedFile (const juce::File& file, const juce::String& knownUid);
    /** A listed file was written by the manager: it now carries storedUid. */
    void updateListedFile (const juce::String& path, const juce::String& storedUid, const presets::FileIdentity& identity);
    /** The element carries ownUid as its file's own uid (claims, sharedUids). */
    void claimUid (juce::XmlElement& element, const juce::String& ownUid);
    void releaseUid (juce::XmlElement& element, const juce::String& ownUid);
    /** Takes a preset whose file is gone out of the list. */
    void removeListedFile (const juce::String& path);
    /** Takes the presets whose files are gone out of the list, all at once. */
    void removeListedFiles (const std::vector<juce::String>& paths);
    /** Presets being taken out of the list: first forgotten one by one, then taken out of the
        tree and the item ids all at once (applyRemoval). */
    struct Removal
    {
        std::vector<juce::String> paths;
        size_t next = 0;
        std::set<juce::XmlElement*> doomed, groups;
    };
    void forgetListedFile (Removal& removal, const juce::String& path);
    void applyRemoval (Removal& removal);
    /** The end of finishList, a slice at a time from start on. */
    void continueFinishing (double start);
    /** Gives the presets their item ids in walk order. */
    void putInWalkOrder();
    /** A listed file was rewritten by another program: its element holds what root holds now,
        and keeps its item id and its place. root is null when the file is no XML. */
    void replaceListedElement (ListedFile& listed, const juce::String& path, std::unique_ptr<juce::XmlElement> root,
                               const presets::FileIdentity& identity);
    /** Gives item ids from the position in presetsByItemId on. */
    void renumberFrom (size_t index);
    /** Gives every file whose uid another file in the tree also carries (or that carries the
        default preset's) a uid of its own, in memory only: the uid stays with the file that had
        it until now, else with the file whose path it was made from, else with the first one in
        walk order. Stops after the given time; true when nothing is left to do. */
    bool resolveSharedUids (double milliseconds);
    /** The current preset: the tree's element, or the record of it the processor keeps (see
        PluginProcessor::currentPresetRecord) when it is not (or not yet) listed. */
    bool findCurrentPreset (PresetInfo& info);
    void rememberCurrentPreset (const juce::XmlElement& element);
    /** What waits for the current preset to be listed, run once it is or the list is complete. */
    void runPendingSelection();

    /** A uid for a new file at path that no preset in the tree has. */
    juce::String makeFreeUidFor (const juce::File& file);
    void refreshPresetCombo();
    void requestCheck();
    Selector* getSelector() const;
    Prompts& prompts();
    /** "Write error!" for the file; reason (AtomicFile::describeLastFailure, or empty when there
        is none) follows the file's name. */
    void showWriteError (const juce::String& fileName, const juce::String& reason);
    void answerSaveChanges (const juce::String& targetUid, bool saveAsNew, int answer);
    juce::XmlElement* findElement (const juce::String& attribute, const std::function<bool (const juce::XmlElement&)>& matches,
                                   const juce::XmlElement* parent);
    bool findPreset (const juce::String& attribute, const std::function<bool (const juce::XmlElement&)>& matches,
                     PresetInfo& info, const juce::XmlElement* parent);
    juce::File getUserFolder() const;

    PluginProcessor& processor;
    std::atomic<bool> needsCheck { false };
    const juce::File presetsFolder;
    juce::Component::SafePointer<juce::Component> combo;
    juce::XmlElement presetTree;
    int presetCount = 0;
    std::map<juce::String, ListedFile> listedFiles;   // by path: every preset file in the tree
    std::vector<juce::XmlElement*> presetsByItemId;   // [itemId - 1]: the default preset first
    std::map<juce::String, juce::XmlElement*> groupsByPath;   // folder path -> group; the root too
    std::map<juce::XmlElement*, juce::XmlElement*> groupParents;
    std::set<juce::XmlElement*> unsortedGroups;
    std::map<juce::String, std::vector<juce::XmlElement*>> claims;   // a file's own uid -> files carrying it
    std::set<juce::String> sharedUids;   // own uids that more than one file carries, or the default's
    std::map<juce::String, juce::String> keptUids;   // path -> uid a file just written keeps when shared
    std::set<juce::XmlElement*> newElements;          // listed since uids were last made unique

    // The walk that fills the list, and what it handed over but is not in the tree yet.
    std::unique_ptr<presets::PresetScan> scan;
    std::atomic<bool> scanNews { false };
    std::vector<presets::ScannedEntry> scanQueue;
    size_t scanQueueNext = 0;
    std::vector<juce::XmlElement*> scanGroups;   // the walk's folder number -> its group
    std::set<juce::String> removedWhileListing;
    std::unique_ptr<Removal> removal;                   // what the last walk found gone
    std::map<juce::XmlElement*, int> walkOrder;         // where the running walk found each preset
    int walkSequence = 0;
    bool editedWhileListing = false, listShowDue = false;
    bool refreshing = false, refreshAgain = false;
    bool resolvingUids = false;   // the walk has ended; the list is being finished (gone presets, order, shared uids)
    int refreshWalks = 0;                            // numbers the refreshing walks
    double lastListShown = 0.0, lastListShowCost = 0.0;
    juce::StringArray cutFolders;
    std::map<juce::String, ListedFile> previousListedFiles;   // of the list before, while filling again
    std::unique_ptr<juce::XmlElement> previousTree;
    juce::String pendingSelectionUid;   // chosen while the current preset was not listed yet

    /** Runs the next slice of work on the list in a turn of the message loop of its own: a file
        descriptor that the loop watches as it watches the display's connection. JUCE's Linux
        loop runs every posted message in its queue, and every due timer for up to 100 ms, before
        it polls for input again; between two turns of a file descriptor it polls, so input never
        waits for more than one slice. */
    class SliceTurns
    {
    public:
        explicit SliceTurns (std::function<void()> onTurn);
        ~SliceTurns();
        /** False when no file descriptor could be made: slices then follow as posted messages. */
        bool isUsable() const noexcept { return fd >= 0; }
        void request();

    private:
        std::function<void()> onTurn;
        const int fd;
        bool requested = false;
        std::shared_ptr<SliceTurns*> self = std::make_shared<SliceTurns*> (this);

        JUCE_DECLARE_NON_COPYABLE (SliceTurns)
    };
    std::unique_ptr<SliceTurns> sliceTurns;
    /** The next slice of work on the list runs in a later turn of the message loop, after it has
        polled for input. */
    void continueLater();
    void continueListWork();

    // The selector's lists being made from the tree (see Selector::takesBuiltLists).
    struct ListBuild;
    std::unique_ptr<ListBuild> listBuild;
    std::atomic<bool> listBuildNews { false };
    juce::uint64 treeVersion = 0;   // counts the changes of the tree's structure

    std::unique_ptr<Prompts> promptsInUse;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginPresetManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginPresetManager)
};

//==============================================================================
/** What the manager needs of the preset selector (the toolbar's combo implements it). The manager
    calls it on the message thread; the selector calls PluginPresetManager::selectPreset with the
    item the user picked and never loads presets itself. */
class PluginPresetManager::Selector
{
public:
    virtual ~Selector() = default;

    /** The tree was rebuilt: show its presets (PluginPresetManager::getPresetTree; a preset's
        "itemId" is its item id) and select the one whose uid is currentUid, without notifying. */
    virtual void presetListChanged (const juce::XmlElement& presetTree, const juce::String& currentUid) = 0;

    /** Called before each presetListChanged: lines to show above the presets (that the list is
        still being read, folders where something was not read); empty when there are none. */
    virtual void presetListNotices (const juce::StringArray& notices) { juce::ignoreUnused (notices); }

    /** Whether the selector takes its lists ready made (presetListBuilt) instead of being handed
        the tree (presetListChanged). A long list is then made a slice at a time, so that showing
        tens of thousands of presets never holds the message thread for long. */
    virtual bool takesBuiltLists() const { return false; }

    /** The lists to show instead of the ones shown until now: the flat list (a heading for each
        notice and each group, the presets as items whose id is their item id), the nested menu
        (fillPresetMenu's order and rules, the notices as headers first), and the item id of the
        current preset (0 when it is not listed). */
    virtual void presetListBuilt (juce::PopupMenu flatList, juce::PopupMenu menu, int selectedId)
    {
        juce::ignoreUnused (flatList, menu, selectedId);
    }

    /** The current preset is item itemId (never 0): show it selected, without notifying, and mark
        it as modified or not. */
    virtual void showCurrentPreset (int itemId, bool isModified) = 0;

    /** The current preset is not listed (its file changed or went since it was loaded): show its
        name, with no item selected, and mark it as modified or not. */
    virtual void showUnlistedPreset (const juce::String& name, bool isModified) { juce::ignoreUnused (name, isModified); }
};

//==============================================================================
/** The questions and messages of the preset operations. Each question delivers at most one
    answer, at once or later, on the message thread; a question never answered counts as
    cancelled. Answers may arrive after the manager is gone: they then do nothing.

    The default shows the overwrite question and the write error in the system's message box,
    without blocking the message thread, and the three preset questions (save changes, preset
    name, delete) as dialogs inside the editor around the manager's selector; without an editor
    they are left unanswered. */
class PluginPresetManager::Prompts
{
public:
    enum Answer { cancel = 0, yes = 1, no = 2 };

    virtual ~Prompts() = default;

    /** The overwrite question: OK/Cancel with a warning icon. replace (true) for OK. */
    virtual void askToReplace (const juce::String& title, const juce::String& message,
                               std::function<void (bool replace)> answer);

    /** "Write error!": a warning with one OK button; the message names the file, the folder and
        the system's reason. */
    virtual void showWriteError (const juce::String& title, const juce::String& message);

    /** Any other failure of a preset operation (a file that changed on disk, a failed delete):
        a warning with one OK button; by default shown as the write error is. */
    virtual void showWarning (const juce::String& title, const juce::String& message);

    /** "Preset has changes": Yes saves (as a new preset when saveAsNew), No drops the changes,
        Cancel stays. */
    virtual void askToSaveChanges (PluginPresetManager& manager, bool saveAsNew, std::function<void (Answer)> answer);

    /** "Save Preset As": the name, starting from suggestedName; save (name) for Ok. */
    virtual void askPresetName (PluginPresetManager& manager, const juce::String& suggestedName,
                                std::function<void (const juce::String& name)> save);

    /** "Delete Preset": confirm () for Ok. */
    virtual void askToDelete (PluginPresetManager& manager, const juce::String& presetName, std::function<void()> confirm);
};
} // namespace cmn
