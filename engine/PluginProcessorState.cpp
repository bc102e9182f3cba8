// The host's state chunk and the per-user settings file.

#include "engine/ABStateActions.h"
#include "engine/NameSanitiser.h"
#include "engine/NumberText.h"
#include "engine/ProductInfo.h"
#include "engine/SafeXml.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace cmn
{
namespace
{
    constexpr size_t headerSize = 8;
    constexpr int maximumXmlDepth = 64;
    constexpr double maximumEditorSize = 16384.0;

    /** The "state" element of a chunk written by copyXmlToBinary, or nothing when the chunk is
        too short, has the wrong magic, a length that is not above 0, text that is not UTF-8, not
        XML or not safe to parse (isSafeToParse). A length beyond the data is cut to the data. */
    std::unique_ptr<juce::XmlElement> parseChunk (const void* data, int sizeInBytes)
    {
        if (data == nullptr || sizeInBytes < (int) headerSize + 1)
            return {};

        const auto* bytes = static_cast<const char*> (data);
        if (juce::ByteOrder::littleEndianInt (bytes) != 0x21324356) // "VC2!"
            return {};

        const auto length = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);
        if (length <= 0)
            return {};

        const auto textLength = (size_t) std::min<juce::int64> (length, (juce::int64) sizeInBytes - (juce::int64) headerSize);
        const char* text = bytes + headerSize;

        // The text ends at the first zero byte, as a C string would.
        const auto* zero = static_cast<const char*> (std::memchr (text, 0, textLength));
        const auto usedLength = zero != nullptr ? (size_t) (zero - text) : textLength;

        if (usedLength == 0 || ! juce::CharPointer_UTF8::isValidString (text, (int) usedLength))
            return {};

        if (! isSafeToParse (text, usedLength, maximumXmlDepth))
            return {};

        auto xml = juce::parseXML (juce::String::fromUTF8 (text, (int) usedLength));
        if (xml == nullptr || ! xml->hasTagName ("state"))
            return {};

        return xml;
    }
} // namespace

//==============================================================================
bool PluginProcessor::isCompleteStateChunk (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < (int) headerSize + 1)
        return false;

    const auto length = (juce::int64) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4);
    return length <= (juce::int64) sizeInBytes - (juce::int64) headerSize && parseChunk (data, sizeInBytes) != nullptr;
}

std::unique_ptr<juce::XmlElement> PluginProcessor::createParamsXml()
{
    // The "params" tree as it reads after a flush: one "PARAM" entry per parameter with its ID and
    // real value, in the tree's order (the tree keeps its entries sorted by ID). It is built from
    // the parameters' atomic values, so a host calling from its own thread touches neither the
    // tree nor the undo history, which the message thread works on at the same time.
    juce::StringArray ids;
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (parameterState.getRawParameterValue (ranged->paramID) != nullptr)
                ids.add (ranged->paramID);

    std::sort (ids.begin(), ids.end(), [] (const juce::String& a, const juce::String& b) { return a.compare (b) < 0; });

    auto params = std::make_unique<juce::XmlElement> ("params");
    for (const auto& id : ids)
    {
        auto* entry = params->createNewChildElement ("PARAM");
        entry->setAttribute ("id", id);
        entry->setAttribute ("value", (double) parameterState.getRawParameterValue (id)->load());
    }
    return params;
}

void PluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement root ("state");
    root.addChildElement (createParamsXml().release());

    const auto other = otherParameterState.copyState();
    auto otherXml = other.createXml();
    if (otherXml == nullptr)
        otherXml = std::make_unique<juce::XmlElement> ("otherState");

    otherXml->setAttribute ("preset_uid", getPresetUid());

    std::unique_ptr<juce::XmlElement> slotA, slotB;
    {
        const juce::ScopedLock sl (stateLock);
        otherXml->setAttribute ("wnd.x", juce::String (editorWidth));
        otherXml->setAttribute ("wnd.y", juce::String (editorHeight));
        otherXml->setAttribute ("ctrl.x", numberText (controlPanelX));
        otherXml->setAttribute ("ctrl.y", numberText (controlPanelY));
        otherXml->setAttribute ("b_state", bStateActive ? "1" : "0");
        slotA = std::make_unique<juce::XmlElement> (stateA);
        slotB = std::make_unique<juce::XmlElement> (stateB);
    }

    root.addChildElement (otherXml.release());
    root.addChildElement (slotA.release());
    root.addChildElement (slotB.release());

    copyXmlToBinary (root, destData);
}

void PluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = parseChunk (data, sizeInBytes);
    if (xml == nullptr)
        return;

    if (auto* paramsXml = xml->getChildElement (0))
    {
        // Every parameter the chunk holds a finite value for is set to it, clamped to its range. A
        // missing, unreadable or non-finite value keeps the parameter where it is, so nothing but a
        // real number reaches the audio path. The values go through the parameters themselves, not
        // by replacing the tree: the tree and its undo manager belong to the message thread, and
        // the host may restore from any thread.
        const auto stored = juce::ValueTree::fromXml (*paramsXml);

        for (auto* p : getParameters())
        {
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
            if (parameter == nullptr)
                continue;

            const auto storedEntry = stored.getChildWithProperty ("id", parameter->paramID);
            if (! storedEntry.hasProperty ("value"))
                continue;

            const auto read = parseNumberText (storedEntry.getProperty ("value").toString());
            if (! read || ! std::isfinite (*read))
                continue;

            const auto& range = parameter->getNormalisableRange();
            const auto clamped = (float) juce::jlimit ((double) range.start, (double) range.end, *read);
            const auto normalised = parameter->convertTo0to1 (clamped);
            if (normalised != parameter->getValue())
                parameter->setValueNotifyingHost (normalised);
        }
    }

    {
        const juce::ScopedLock sl (stateLock);

        if (auto* other = xml->getChildElement (1))
        {
            setPresetUid (other->getStringAttribute ("preset_uid"));

            // A missing size means none (-1); an unreadable one keeps the current size.
            auto readSize = [other] (const char* name, int& field)
            {
                if (! other->hasAttribute (name))
                    field = -1;
                else if (const auto v = readFiniteAttribute (*other, name, -1.0, maximumEditorSize))
                    field = (int) *v;
            };
            readSize ("wnd.x", editorWidth);
            readSize ("wnd.y", editorHeight);

            if (const auto x = readFiniteAttribute (*other, "ctrl.x", 0.0, 1.0))
                controlPanelX = (float) *x;
            if (const auto y = readFiniteAttribute (*other, "ctrl.y", 0.0, 1.0))
                controlPanelY = (float) *y;

            const auto flag = other->getStringAttribute ("b_state");
            bStateActive = flag.isNotEmpty() && juce::String ("1tTyY").containsChar (flag[0]);
        }

        // Slots are restored as they are, except that line ends in their text become "\n": a
        // carriage return is written raw and read back as a newline, so only then does a restored
        // state save to the same bytes again.
        auto restoredSlot = [] (const juce::XmlElement& source)
        {
            juce::XmlElement slot (source);
            std::function<void (juce::XmlElement&)> normalise = [&normalise] (juce::XmlElement& e)
            {
                if (e.isTextElement())
                    e.setText (e.getText().replace ("\r\n", "\n").replaceCharacter ('\r', '\n'));
                for (auto* child : e.getChildIterator())
                    normalise (*child);
            };
            normalise (slot);
            return slot;
        };

        if (auto* a = xml->getChildElement (2))
            fillSlot (stateA, restoredSlot (*a));
        if (auto* b = xml->getChildElement (3))
            fillSlot (stateB, restoredSlot (*b));
    }

    // A restored state starts a fresh history. The parameter tree takes the new values on the
    // message thread, where the undo manager lives; the history is cleared there, after them.
    juce::WeakReference<PluginProcessor> self (this);
    auto restart = [self]
    {
        if (auto* processor = self.get())
        {
            processor->parameterState.copyState(); // writes the new values into the tree now
            processor->clearUndoHistory();
        }
    };

    if (juce::MessageManager::existsAndIsCurrentThread())
        restart();
    else
        juce::MessageManager::callAsync (restart);

    // The open editor then shows the rest: its saved size and the control panel's place. Posted
    // on the message thread too, so a host's state call never has its window resized from inside.
    juce::MessageManager::callAsync ([self]
    {
        if (auto* processor = self.get())
            if (auto* view = dynamic_cast<RestoredStateView*> (processor->getActiveEditor()))
                view->showRestoredState();
    });
}

//==============================================================================
juce::PropertiesFile::Options PluginProcessor::makeSettingsOptions (const juce::String& nameSuffix,
                                                                    const juce::String& fileSuffix)
{
    juce::PropertiesFile::Options options;
    options.applicationName = sanitiseName (product::name) + nameSuffix;
    options.filenameSuffix = fileSuffix.startsWithChar ('.') ? fileSuffix : "." + fileSuffix;
    options.folderName = product::maker;
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;

   #if JUCE_LINUX || JUCE_BSD
    // JUCE would put the folder straight into the home directory; the user's configuration
    // directory is the place for it. An absolute folder name is taken as it stands.
    juce::File configDir;
    const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    if (xdg.isNotEmpty() && juce::File::isAbsolutePath (xdg))
        configDir = juce::File (xdg);
    else
        configDir = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");

    options.folderName = configDir.getChildFile (product::maker).getFullPathName();
   #endif

    return options;
}

void PluginProcessor::openSettings()
{
    userSettings = std::make_unique<quillet::platform::SettingsFile> (makeSettingsOptions ("_plugin", ".cfg"));
}
} // namespace cmn
