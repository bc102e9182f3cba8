#include "platform/SettingsFile.h"

#include "platform/AtomicFile.h"

#include <cstring>
#include <memory>

namespace quillet::platform
{
namespace
{
    /** The options given to PropertiesFile itself: it never starts its own save timer. */
    juce::PropertiesFile::Options withoutOwnSaving (juce::PropertiesFile::Options options)
    {
        options.millisecondsBeforeSaving = -1;
        return options;
    }
} // namespace

SettingsFile::SettingsFile (const Options& options)
    : SettingsFile (options.getDefaultFile(), options)
{
}

SettingsFile::SettingsFile (const juce::File& file, const Options& options)
    : juce::PropertiesFile (file, withoutOwnSaving (options)),
      settingsOptions (options)
{
    saveTimer.callback = [this] { saveIfNeeded(); };
}

SettingsFile::~SettingsFile()
{
    saveTimer.stopTimer();
    saveIfNeeded();
}

bool SettingsFile::needsToBeSaved() const
{
    const juce::ScopedLock sl (getLock());
    return unsaved;
}

void SettingsFile::setNeedsToBeSaved (bool needsToBeSaved)
{
    const juce::ScopedLock sl (getLock());
    unsaved = needsToBeSaved;
}

bool SettingsFile::saveIfNeeded()
{
    const juce::ScopedLock sl (getLock());
    return ! unsaved || save();
}

void SettingsFile::propertyChanged()
{
    // Not PropertiesFile::propertyChanged: that would mark the file for JUCE's own saving.
    sendChangeMessage();
    setNeedsToBeSaved (true);

    if (settingsOptions.millisecondsBeforeSaving > 0)
        saveTimer.startTimer (settingsOptions.millisecondsBeforeSaving);
    else if (settingsOptions.millisecondsBeforeSaving == 0)
        saveIfNeeded();
}

juce::String SettingsFile::createDocument()
{
    juce::XmlElement doc ("PROPERTIES");
    const juce::ScopedLock sl (getLock());
    const auto& props = getAllProperties();

    for (int i = 0; i < props.size(); ++i)
    {
        auto* e = doc.createNewChildElement ("VALUE");
        e->setAttribute ("name", props.getAllKeys()[i]);

        // A value that is XML is kept as an element, as PropertiesFile keeps it (and reads it back).
        if (auto child = juce::parseXML (props.getAllValues()[i]))
            e->addChildElement (child.release());
        else
            e->setAttribute ("val", props.getAllValues()[i]);
    }

    return doc.toString();
}

bool SettingsFile::save()
{
    const juce::ScopedLock sl (getLock());
    saveTimer.stopTimer();

    const auto file = getFile();
    if (settingsOptions.doNotSave || file == juce::File())
        return false;

    // The folder may be a link (to a synced folder, say); it is followed, and so is a link at the
    // file's name (a dotfile manager's): the file it leads to is replaced.
    bool written = false;
    if (AtomicFile::createFolder (file.getParentDirectory()))
    {
        std::unique_ptr<juce::InterProcessLock::ScopedLockType> processLock;
        if (settingsOptions.processLock != nullptr)
            processLock = std::make_unique<juce::InterProcessLock::ScopedLockType> (*settingsOptions.processLock);

        if (processLock == nullptr || processLock->isLocked())
        {
            // Written also when only the folder sync after it failed (AtomicFile logs that). Our
            // own leftovers are swept from the settings folder, never from where a link at the
            // file's name leads.
            const auto document = createDocument();
            written = AtomicFile::write (file, document.toRawUTF8(), document.getNumBytesAsUTF8(),
                                         AtomicFile::Mode::replace, file.getParentDirectory())
                      == AtomicFile::Result::written;
            if (! written)
                juce::Logger::writeToLog ("Couldn't save the settings to " + file.getFullPathName() + " "
                                          + AtomicFile::describeLastFailure() + " (the file was left as it was)");
        }
        else
        {
            juce::Logger::writeToLog ("Couldn't save the settings to " + file.getFullPathName()
                                      + ": another process holds the file");
        }
    }
    else
    {
        juce::Logger::writeToLog ("Couldn't save the settings to " + file.getFullPathName() + ": couldn't create the folder '"
                                  + AtomicFile::lastErrorFolder() + "': " + juce::String (std::strerror (AtomicFile::lastError())));
    }

    unsaved = ! written;
    return written;
}
} // namespace quillet::platform
