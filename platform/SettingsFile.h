#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace quillet::platform
{
/** A settings file read and written in JUCE's XML properties format (a "PROPERTIES" root with a
    "VALUE" element, "name" and "val", per key), so files written by juce::PropertiesFile load as
    they always did, and files written here load in it.

    Every save goes through AtomicFile: the file on disk is always either the old one or the new
    one, whole. A link at the file's name (a dotfile manager's) stays: the file it leads to is
    saved, in its own folder. A save whose only fault is the folder sync after the rename is a
    save (AtomicFile logs the sync error). JUCE's own saving (which deletes the file and copies when a rename fails) is never
    used: a change is saved after the options' millisecondsBeforeSaving (at once when 0, only by
    save() when negative), and on destruction when unsaved changes remain. A save that fails keeps
    the changes unsaved, so the next change or the destructor tries again, and logs why.

    Always XML, whatever the options' storageFormat. The options' processLock, when given, is held
    while the file is written, as JUCE holds it. Values may be changed on any thread; saving and
    destruction happen on the message thread. */
class SettingsFile : public juce::PropertiesFile
{
public:
    explicit SettingsFile (const Options& options);
    SettingsFile (const juce::File& file, const Options& options);
    ~SettingsFile() override;

    /** Writes all values now. False (logged, changes kept unsaved) when the file could not be
        replaced, or saving is turned off (doNotSave). These hide PropertiesFile's own versions,
        which are never reached: its own flag of unsaved changes is never set. */
    bool save();
    bool saveIfNeeded();
    bool needsToBeSaved() const;
    void setNeedsToBeSaved (bool needsToBeSaved);

    /** The file's whole content, as PropertiesFile::saveAsXml writes it. */
    juce::String createDocument();

private:
    void propertyChanged() override;

    /** A timer of its own: PropertiesFile's is private to it and saves its own way. */
    struct SaveTimer : juce::Timer
    {
        std::function<void()> callback;
        void timerCallback() override { callback(); }
    };

    const Options settingsOptions;
    bool unsaved = false;   // guarded by getLock()
    SaveTimer saveTimer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsFile)
};
} // namespace quillet::platform
