// The operations that change preset files: save, save as, delete and import of dropped files,
// and the default presentation of the overwrite question and the write error.

#include "editor/PluginPresetManager.h"
#include "editor/PluginPresetKeys.h"

#include <set>

namespace cmn
{
namespace
{
    /** Shows the wait cursor while at least one of these exists. */
    class ScopedWaitCursor
    {
    public:
        ScopedWaitCursor()
        {
            if (depth++ == 0)
                juce::MouseCursor::showWaitCursor();
        }

        ~ScopedWaitCursor()
        {
            if (--depth == 0)
                juce::MouseCursor::hideWaitCursor();
        }

    private:
        static inline int depth = 0;

        JUCE_DECLARE_NON_COPYABLE (ScopedWaitCursor)
    };

    /** The extension of a path as text: from the last "." after the last separator, or empty. */
    juce::String extensionOf (const juce::String& path)
    {
        const auto name = path.substring (juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\')) + 1);
        const auto dot = name.lastIndexOfChar ('.');
        return dot >= 0 ? name.substring (dot) : juce::String();
    }

    bool hasExtension (const juce::String& path, const juce::String& extension)
    {
        const auto wanted = extension.startsWithChar ('.') ? extension : "." + extension;
        return extensionOf (path).equalsIgnoreCase (wanted);
    }

    /** The parts of an entered preset name: sub-folders, then the name. A backslash separates
        like "/"; a part in single quotes may hold "/". Parts that are empty, "." or ".." are
        dropped, and the sub-folders are made visible, legal folder names that fit the file
        system (dropped too when nothing is left), so no part can lead out of the folder or hide
        in it. The name stays as entered. */
    juce::StringArray splitEnteredName (const juce::String& entered)
    {
        juce::StringArray tokens;
        tokens.addTokens (entered.trim().replaceCharacter ('\\', '/'), "/", "'");

        auto isUsable = [] (const juce::String& part) { return part.isNotEmpty() && part != "." && part != ".."; };

        juce::StringArray parts;
        for (const auto& token : tokens)
            if (isUsable (token.trim()))
                parts.add (token.trim());

        for (int i = parts.size() - 1; --i >= 0;)
        {
            parts.set (i, presets::fitToBytes (presets::legalFileName (parts[i]), presets::maximumFileNameBytes).trimEnd());
            if (! isUsable (parts[i]))
                parts.remove (i);
        }
        return parts;
    }
} // namespace

//==============================================================================
juce::File PluginPresetManager::getUserFolder() const
{
    return presets::childFile (presetsFolder, presets::userGroup);
}

juce::String PluginPresetManager::makeFreeUidFor (const juce::File& file)
{
    return presets::makeFreeUid (file.getFullPathName(), [this] (const juce::String& uid)
    {
        return findElement (presets::uid, [&uid] (const juce::XmlElement& e) { return e.getStringAttribute (presets::uid) == uid; },
                            nullptr) != nullptr;
    });
}

PluginPresetManager::FileCheck PluginPresetManager::checkPresetFile (const PresetInfo& info)
{
    if (! quillet::platform::AtomicFile::entryExists (info.file))
        return FileCheck::gone;

    // A file that carried a uid is the preset while it carries that uid (another program may have
    // rewritten it, as a sync client does); one without a uid only while it is the same file.
    presets::FileIdentity identity;
    const auto root = presets::readPresetFile (info.file, &identity);
    const auto storedUid = root != nullptr ? root->getStringAttribute (presets::uid) : juce::String();

    const auto listed = listedFiles.find (info.file.getFullPathName());
    if (listed == listedFiles.end())
    {
        // Not listed (not yet, or no longer): the file holds the preset when it gives the uid.
        const auto uid = storedUid.isNotEmpty() ? storedUid : makePresetUid (info.file.getFullPathName());
        return identity.known && uid == info.uid ? FileCheck::holdsPreset : FileCheck::changed;
    }

    const auto& was = listed->second;
    const bool holds = identity.known
                    && (was.storedUid.isNotEmpty() ? storedUid == was.storedUid
                                                   : storedUid.isEmpty() && identity == was.identity);
    return holds ? FileCheck::holdsPreset : FileCheck::changed;
}

void PluginPresetManager::reportChangedFile (const PresetInfo& info, const juce::String& what)
{
    refreshPresetList();
    prompts().showWarning ("Preset file changed!",
                           "'" + info.file.getFileName() + "' no longer holds the preset '" + info.name
                               + "': another program has changed or replaced it." + what
                               + " The preset list has been read again.");
}

bool PluginPresetManager::isPresetFileGone (const PresetInfo& info)
{
    return info.file != juce::File() && ! info.file.existsAsFile();
}

void PluginPresetManager::reportGonePreset (const PresetInfo& info)
{
    removeListedFile (info.file.getFullPathName());
    showList();
    refreshPresetList();
    prompts().showWarning ("Preset file missing!",
                           "'" + info.file.getFileName() + "' no longer exists: another program has moved or deleted it. The preset '"
                               + info.name + "' has been taken out of the list. The preset list has been read again.");
}

bool PluginPresetManager::saveCurrentPreset()
{
    using quillet::platform::AtomicFile;
    const ScopedWaitCursor waitCursor;

    // The current preset, listed or not (yet): a preset that was loaded or saved is known.
    PresetInfo info;
    if (! findCurrentPreset (info) || info.file == juce::File())
        return false; // unknown, or the default preset, which has no file

    // Only the file of this very preset is overwritten; a file that has gone is written anew.
    const auto check = checkPresetFile (info);
    if (check == FileCheck::changed)
    {
        reportChangedFile (info, " Nothing was saved.");
        return false;
    }

    auto element = createPresetXml (processor, info.uid, info.name);
    element->setAttribute (presets::isUser, 1);

    // The new content goes to a temporary file beside the preset's file and then replaces it in
    // one step: whatever fails, the preset keeps its old content and no temporary file stays.
    const auto result = writeXmlFile (*element, info.file, check == FileCheck::gone ? AtomicFile::Mode::createNew
                                                                                      : AtomicFile::Mode::replace);
    if (result == AtomicFile::Result::alreadyExists)
    {
        reportChangedFile (info, " Nothing was saved.");
        return false;
    }
    if (result != AtomicFile::Result::written)
    {
        showWriteError (info.file.getFileName(), AtomicFile::describeLastFailure());
        return false;
    }

    const auto path = info.file.getFullPathName();
    if (listedFiles.count (path) > 0)
    {
        presets::FileIdentity identity;
        presets::readPresetFile (info.file, &identity);
        updateListedFile (path, info.uid, identity);
    }
    else if (addListedFile (info.file, info.uid))
    {
        // A preset not listed (yet) is listed from now on.
        showList();
    }

    setCurrentPresetUid (info.uid);
    return true;
}

void PluginPresetManager::askSavePresetAs (std::function<void()> afterSave)
{
    PresetInfo info;
    const auto suggestion = findCurrentPreset (info) ? info.name : juce::String ("My preset");

    juce::WeakReference<PluginPresetManager> self (this);
    prompts().askPresetName (*this, makeUniquePresetName (suggestion), [self, afterSave] (const juce::String& name)
    {
        if (auto* manager = self.get())
            manager->savePresetAs (name, [afterSave] (bool saved)
            {
                if (saved && afterSave)
                    afterSave();
            });
    });
}

void PluginPresetManager::savePresetAs (const juce::String& enteredName, std::function<void (bool)> done)
{
    auto finish = [done] (bool saved)
    {
        if (done)
            done (saved);
    };

    auto parts = splitEnteredName (enteredName);
    auto name = parts.isEmpty() ? juce::String() : parts[parts.size() - 1];
    parts.removeRange (parts.size() - 1, 1);

    // Nothing but blanks and separators: the preset gets the default name.
    if (name.isEmpty())
        name = makeUniquePresetName ({});

    const auto userFolder = getUserFolder();
    auto folder = userFolder;
    for (const auto& part : parts)
        folder = presets::childFile (folder, part);

    const auto extension = processor.getPresetFileExtension();
    auto legalName = presets::legalFileName (name);
    if (legalName.isEmpty())
        legalName = presets::unnamedPreset;
    const auto file = presets::getNonexistentChildFile (folder, legalName, extension);

    // The file itself must lie inside "User", whatever was entered.
    if (userFolder == juce::File() || file == juce::File() || ! file.isAChildOf (userFolder))
    {
        // No presets folder (or a path that left it): nothing can be written.
        showWriteError (legalName + extension, {});
        finish (false);
        return;
    }

    folder.createDirectory();

    // A uid no other preset has, though another file may carry the one made from this path (a
    // file renamed or copied away from it).
    auto element = createPresetXml (processor, makeFreeUidFor (file), name);
    element->setAttribute (presets::isUser, 1);

    juce::WeakReference<PluginPresetManager> self (this);
    writePresetFile (file, *element, false, [self, file, finish] (bool written)
    {
        auto* manager = self.get();
        if (manager == nullptr)
            return;

        if (written)
        {
            // The file's uid as it now stands in the file: its own, or (after replacing a file
            // that had none) the one made from its path. The file keeps it when another carries
            // it too; the preset of this very file becomes current.
            juce::XmlElement stored ("preset");
            readPresetAttributes (file, stored);
            auto uid = stored.getStringAttribute (presets::uid);
            if (uid.isEmpty())
                uid = makePresetUid (file.getFullPathName());

            manager->addListedFile (file, uid);
            PresetInfo info;
            manager->setCurrentPresetUid (manager->findPresetByFile (file, info) ? info.uid : uid);
            manager->showList();
            manager->refreshPresetList();
        }

        finish (written);
    });
}

void PluginPresetManager::askDeletePreset()
{
    // The current preset, listed or not (any more): the toolbar offers Delete for both.
    PresetInfo info;
    if (! findCurrentPreset (info))
        return;

    juce::WeakReference<PluginPresetManager> self (this);
    prompts().askToDelete (*this, info.name, [self, uid = info.uid]
    {
        if (auto* manager = self.get())
            manager->deletePreset (uid);
    });
}

bool PluginPresetManager::deletePreset (const juce::String& uid)
{
    PresetInfo info;
    const bool listed = findPresetByUid (uid, info);
    if ((! listed && (uid != processor.getPresetUid() || ! findCurrentPreset (info))) || ! info.isUser || info.file == juce::File())
        return false;

    const auto check = checkPresetFile (info);
    if (check == FileCheck::changed)
    {
        reportChangedFile (info, " Nothing was deleted.");
        return false;
    }

    // The file goes first: when it cannot be deleted, nothing else changes.
    if (check == FileCheck::holdsPreset && ! quillet::platform::AtomicFile::removeEntry (info.file))
    {
        prompts().showWarning ("Delete error!", "Unable to delete file '" + info.file.getFileName() + "' "
                                                    + quillet::platform::AtomicFile::describeLastFailure());
        return false;
    }

    // The preset below it in the list becomes current (one whose file is there).
    loadPresetByItemId (listed ? findNeighbourToKeep (info.uid) : 1);

    if (check == FileCheck::gone)
    {
        reportGonePreset (info);
        return true;
    }

    removeListedFile (info.file.getFullPathName());
    showList();
    refreshPresetList();
    return true;
}

bool PluginPresetManager::isInterestedInFileDrag (const juce::StringArray& paths)
{
    const auto extension = processor.getPresetFileExtension();
    for (const auto& path : paths)
        if (hasExtension (path, extension))
            return true;
    return false;
}

void PluginPresetManager::filesDropped (const juce::StringArray& paths, int, int)
{
    const auto extension = processor.getPresetFileExtension();
    const auto userFolder = getUserFolder();
    if (userFolder == juce::File())
        return;

    juce::File lastWritten;
    std::set<juce::String> uidsTaken; // uids of the files written by this drop, not yet in the tree

    for (const auto& path : paths)
    {
        if (! hasExtension (path, extension) || ! juce::File::isAbsolutePath (path))
            continue;

        // Only a regular file of a preset's size is a preset (a FIFO is never waited on).
        presets::FileIdentity source;
        auto root = presets::readPresetFile (juce::File (path), &source);
        if (! source.known)
            continue;

        juce::XmlElement element (makePresetTag());
        if (root != nullptr)
            element = *root;

        const auto name = makeUniquePresetName (element.hasAttribute (presets::presetName)
                                                    ? element.getStringAttribute (presets::presetName)
                                                    : juce::String ("dropped_preset"));
        element.setAttribute (presets::presetName, name);

        auto legalName = presets::legalFileName (name);
        if (legalName.isEmpty())
            legalName = presets::unnamedPreset;

        userFolder.createDirectory();
        const auto target = presets::getNonexistentChildFile (userFolder, legalName, extension);
        if (target == juce::File() || ! target.isAChildOf (userFolder))
            continue;

        // A uid that another preset already has is replaced by one derived from the new path,
        // numbered further in the rare case that this one is taken as well.
        PresetInfo existing;
        auto isTaken = [&] (const juce::String& uid) { return uidsTaken.count (uid) > 0 || findPresetByUid (uid, existing); };
        auto uid = element.getStringAttribute (presets::uid);
        if (uid.isNotEmpty() && isTaken (uid))
        {
            uid = presets::makeFreeUid (target.getFullPathName(), isTaken);
            element.setAttribute (presets::uid, uid);
        }

        bool written = false;
        writePresetFile (target, element, true, [&written] (bool ok) { written = ok; });
        if (written)
        {
            lastWritten = target;
            if (uid.isNotEmpty())
                uidsTaken.insert (uid);
            addListedFile (target, {});
        }
    }

    if (lastWritten == juce::File() || lastWritten.isDirectory())
        return;

    showList();
    refreshPresetList();

    PresetInfo info;
    if (findPresetByFile (lastWritten, info))
        selectPreset (info.itemId);
}

//==============================================================================
void PluginPresetManager::Prompts::askToReplace (const juce::String& title, const juce::String& message,
                                                 std::function<void (bool)> answer)
{
    juce::NativeMessageBox::showAsync (juce::MessageBoxOptions()
                                           .withIconType (juce::MessageBoxIconType::WarningIcon)
                                           .withTitle (title)
                                           .withMessage (message)
                                           .withButton ("OK")
                                           .withButton ("Cancel"),
                                       [answer] (int result) { answer (result == 1); });
}

void PluginPresetManager::Prompts::showWarning (const juce::String& title, const juce::String& message)
{
    showWriteError (title, message);
}

void PluginPresetManager::Prompts::showWriteError (const juce::String& title, const juce::String& message)
{
    juce::NativeMessageBox::showAsync (juce::MessageBoxOptions()
                                           .withIconType (juce::MessageBoxIconType::WarningIcon)
                                           .withTitle (title)
                                           .withMessage (message)
                                           .withButton ("OK"),
                                       nullptr);
}
} // namespace cmn
