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
        dropped, and the sub-folders are made legal file names (dropped too when nothing is left),
        so no part can lead out of the folder. The name stays as entered. */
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
            parts.set (i, juce::File::createLegalFileName (parts[i]).trim());
            if (! isUsable (parts[i]))
                parts.remove (i);
        }
        return parts;
    }
} // namespace

//==============================================================================
juce::File PluginPresetManager::getUserFolder() const
{
    return presetsFolder.getFullPathName().isEmpty() ? juce::File() : presetsFolder.getChildFile (presets::userGroup);
}

bool PluginPresetManager::replacePresetFile (const juce::File& temporary, const juce::File& target)
{
    return temporary.replaceFileIn (target);
}

bool PluginPresetManager::saveCurrentPreset()
{
    const ScopedWaitCursor waitCursor;

    PresetInfo info;
    if (! findPresetByUid (processor.getPresetUid(), info) || info.file == juce::File())
        return false; // not in the tree, or the default preset, which has no file

    auto element = createPresetXml (processor, info.uid, info.name);
    element->setAttribute (presets::isUser, 1);

    // The new content goes to a temporary file first and then replaces the preset's file in one
    // step: whatever fails, the preset keeps its old content and no temporary file stays behind.
    bool saved = false;
    if (ensurePresetsFolder())
    {
        const auto temporary = presets::getNonexistentChildFile (presetsFolder, "temp", ".tmp");
        writePresetFile (temporary, *element, true, [&saved] (bool written) { saved = written; });

        saved = saved && (replacePresetFile (temporary, info.file) || replacePresetFile (temporary, info.file));
        temporary.deleteFile();
    }

    if (! saved)
    {
        showWriteError (info.file.getFileName());
        return false;
    }

    setCurrentPresetUid (info.uid);
    return true;
}

void PluginPresetManager::askSavePresetAs (std::function<void()> afterSave)
{
    PresetInfo info;
    const auto suggestion = findPresetByUid (processor.getPresetUid(), info) ? info.name : juce::String ("My preset");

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
    const auto name = parts.isEmpty() ? juce::String() : parts[parts.size() - 1];
    parts.removeRange (parts.size() - 1, 1);

    const auto userFolder = getUserFolder();
    auto folder = userFolder;
    for (const auto& part : parts)
        folder = folder.getChildFile (part);

    const auto extension = processor.getPresetFileExtension();
    const auto legalName = juce::File::createLegalFileName (name);

    if (userFolder == juce::File() || ! (folder == userFolder || folder.isAChildOf (userFolder)))
    {
        // No presets folder (or a path that left it): nothing can be written.
        showWriteError (legalName + extension);
        finish (false);
        return;
    }

    folder.createDirectory();
    const auto file = presets::getNonexistentChildFile (folder, legalName, extension);

    auto element = createPresetXml (processor, makePresetUid (file.getFullPathName()), name);
    element->setAttribute (presets::isUser, 1);

    juce::WeakReference<PluginPresetManager> self (this);
    writePresetFile (file, *element, false, [self, file, finish] (bool written)
    {
        auto* manager = self.get();
        if (manager == nullptr)
            return;

        if (written)
        {
            // The file's uid as a scan will see it: its own, or (after replacing a file that had
            // none) the one derived from its path.
            juce::XmlElement stored ("preset");
            readPresetAttributes (file, stored);
            auto uid = stored.getStringAttribute (presets::uid);
            if (uid.isEmpty())
                uid = makePresetUid (file.getFullPathName());

            manager->setCurrentPresetUid (uid);
            manager->rebuildPresetList();
        }

        finish (written);
    });
}

void PluginPresetManager::askDeletePreset()
{
    PresetInfo info;
    if (! findPresetByUid (processor.getPresetUid(), info))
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
    if (! findPresetByUid (uid, info) || ! info.isUser || info.file == juce::File())
        return false;

    // The file goes first: when it cannot be deleted, nothing else changes.
    if (info.file.exists() && ! info.file.deleteFile())
        return false;

    loadPresetByItemId (info.itemId < presetCount ? info.itemId + 1 : info.itemId - 1);
    rebuildPresetList();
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

        juce::XmlElement element (makePresetTag());
        readPresetAttributes (juce::File (path), element);

        const auto name = makeUniquePresetName (element.hasAttribute (presets::presetName)
                                                    ? element.getStringAttribute (presets::presetName)
                                                    : juce::String ("dropped_preset"));
        element.setAttribute (presets::presetName, name);

        userFolder.createDirectory();
        const auto target = presets::getNonexistentChildFile (userFolder, juce::File::createLegalFileName (name), extension);

        // A uid that another preset already has is replaced by one derived from the new path,
        // numbered further in the rare case that this one is taken as well.
        PresetInfo existing;
        auto isTaken = [&] (const juce::String& uid) { return uidsTaken.count (uid) > 0 || findPresetByUid (uid, existing); };
        auto uid = element.getStringAttribute (presets::uid);
        if (uid.isNotEmpty() && isTaken (uid))
        {
            uid = makePresetUid (target.getFullPathName());
            for (int n = 1; isTaken (uid); ++n)
                uid = makePresetUid (target.getFullPathName() + "(" + juce::String (n) + ")");
            element.setAttribute (presets::uid, uid);
        }

        bool written = false;
        writePresetFile (target, element, true, [&written] (bool ok) { written = ok; });
        if (written)
        {
            lastWritten = target;
            if (uid.isNotEmpty())
                uidsTaken.insert (uid);
        }
    }

    if (lastWritten == juce::File() || lastWritten.isDirectory())
        return;

    rebuildPresetList();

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
