// The host's state chunk and the per-user settings file.

#include "engine/ABStateActions.h"
#include "engine/NameSanitiser.h"
#include "engine/NumberText.h"
#include "engine/ProductInfo.h"

#include <cmath>
#include <cstring>

namespace cmn
{
namespace
{
    constexpr size_t headerSize = 8;
    constexpr int maximumXmlDepth = 64;
    constexpr double maximumEditorSize = 16384.0;

    /** Upper bound of how deeply the elements in the text nest. The parser and every copy or
        deletion of the tree recurse once per level, so a chunk nesting deeper than any state we
        write is refused before it is parsed, whatever the thread's stack size. Comments, CDATA
        sections and declarations are skipped; quoted attribute values are not read as markup. */
    bool nestingIsShallow (const char* text, size_t length, int maximumDepth)
    {
        auto startsWith = [text, length] (size_t at, const char* prefix)
        {
            const auto n = std::strlen (prefix);
            return at + n <= length && std::memcmp (text + at, prefix, n) == 0;
        };

        auto skipPast = [text, length] (size_t from, const char* terminator)
        {
            const auto n = std::strlen (terminator);
            for (size_t i = from; i + n <= length; ++i)
                if (std::memcmp (text + i, terminator, n) == 0)
                    return i + n;
            return length;
        };

        int depth = 0;
        size_t i = 0;
        while (i < length)
        {
            if (text[i] != '<')
            {
                ++i;
                continue;
            }

            if (startsWith (i, "<!--"))         { i = skipPast (i + 4, "-->"); continue; }
            if (startsWith (i, "<![CDATA["))    { i = skipPast (i + 9, "]]>"); continue; }
            if (startsWith (i, "<?"))           { i = skipPast (i + 2, "?>"); continue; }
            if (startsWith (i, "<!"))           { i = skipPast (i + 2, ">"); continue; }

            if (startsWith (i, "</"))
            {
                depth = std::max (0, depth - 1);
                i = skipPast (i + 2, ">");
                continue;
            }

            if (++depth > maximumDepth)
                return false;

            char quote = 0;
            size_t j = i + 1;
            for (; j < length; ++j)
            {
                const char c = text[j];
                if (quote != 0)
                {
                    if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                {
                    quote = c;
                }
                else if (c == '>')
                {
                    break;
                }
            }

            if (j < length && text[j - 1] == '/')
                --depth;

            i = j + 1;
        }

        return true;
    }

    /** The "state" element of a chunk written by copyXmlToBinary, or nothing when the chunk is
        too short, has the wrong magic, a length that is not above 0, text that is not UTF-8 or
        not XML, or a document type declaration (whose entities JUCE's parser expands without
        bounds). A length beyond the data is cut to the data. */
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

        if (! nestingIsShallow (text, usedLength, maximumXmlDepth))
            return {};

        const auto xmlText = juce::String::fromUTF8 (text, (int) usedLength);
        if (xmlText.contains ("<!DOCTYPE"))
            return {};

        auto xml = juce::parseXML (xmlText);
        if (xml == nullptr || ! xml->hasTagName ("state"))
            return {};

        return xml;
    }
} // namespace

//==============================================================================
void PluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement root ("state");

    const auto params = parameterState.copyState();
    if (auto xml = params.createXml())
        root.addChildElement (xml.release());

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

    clearUndoHistory();

    if (auto* paramsXml = xml->getChildElement (0))
    {
        // The tree is rebuilt from what the chunk holds: one entry per parameter, in the tree's own
        // order, each value finite and inside its range. A missing, unreadable or non-finite value
        // keeps the parameter where it is, so nothing but a real number reaches the audio path.
        const auto stored = juce::ValueTree::fromXml (*paramsXml);
        const auto current = parameterState.copyState();
        juce::ValueTree restored (current.getType());

        for (const auto& child : current)
        {
            const auto id = child.getProperty ("id").toString();
            auto* parameter = parameterState.getParameter (id);
            auto* value = parameterState.getRawParameterValue (id);
            if (parameter == nullptr || value == nullptr)
            {
                restored.appendChild (child.createCopy(), nullptr);
                continue;
            }

            const auto& range = parameter->getNormalisableRange();
            auto newValue = value->load();

            const auto storedChild = stored.getChildWithProperty ("id", id);
            if (storedChild.isValid() && storedChild.hasProperty ("value"))
            {
                if (const auto read = parseNumberText (storedChild.getProperty ("value").toString());
                    read && std::isfinite (*read))
                {
                    // The value as the parameter will hold it (snapped to its steps) and as the
                    // tree reads it back, so that no later flush records a change in the history.
                    const auto clamped = (float) juce::jlimit ((double) range.start, (double) range.end, *read);
                    const auto kept = parameter->convertFrom0to1 (parameter->convertTo0to1 (clamped));
                    newValue = parameter->convertFrom0to1 (parameter->convertTo0to1 (kept));
                }
            }

            juce::ValueTree entry (child.getType());
            entry.setProperty ("id", id, nullptr);
            entry.setProperty ("value", newValue, nullptr);
            restored.appendChild (entry, nullptr);
        }

        parameterState.replaceState (restored);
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

        if (auto* a = xml->getChildElement (2))
            fillSlot (stateA, *a);
        if (auto* b = xml->getChildElement (3))
            fillSlot (stateB, *b);
    }

    clearUndoHistory();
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
    settings.setStorageParameters (makeSettingsOptions ("_plugin", ".cfg"));
    userSettings = settings.getUserSettings();
}
} // namespace cmn
