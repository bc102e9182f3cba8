// The host's state chunk and the per-user settings file.

#include "engine/ABStateActions.h"
#include "engine/NameSanitiser.h"
#include "engine/NumberText.h"
#include "engine/ProductInfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace cmn
{
namespace
{
    constexpr size_t headerSize = 8;
    constexpr int maximumXmlDepth = 64;
    constexpr double maximumEditorSize = 16384.0;

    /** Whether JUCE's parser can be given the text safely: the text must keep to the plain XML
        our own writer produces (an optional leading declaration; elements whose attributes are all
        name="value" or name='value' with no '<' in a value; text; end tags) and nest no deeper
        than maximumDepth. Refused, among others:
        - deep nesting: the parser and every copy or deletion of the tree recurse once per level,
          and the host's thread may have a small stack;
        - document type declarations: the parser expands the entities one defines without bounds;
        - processing instructions after the declaration: the parser loops forever on one that is
          followed by text inside an element;
        - comments and CDATA sections, which our writer never produces;
        - a character or entity reference that is not complete ("&#x" at the end of the text makes
          the parser read past it): every '&' must start "&name;", "&#digits;" or "&#xhex;" naming
          a character from 1 to 0x10FFFF.
        On text that passes, the parser's nesting never exceeds the depth counted here. */
    bool hasOnlyCompleteReferences (const char* text, size_t length)
    {
        for (size_t i = 0; i < length; ++i)
        {
            if (text[i] != '&')
                continue;

            size_t j = i + 1;
            if (j < length && text[j] == '#')
            {
                const bool hex = ++j < length && (text[j] == 'x' || text[j] == 'X');
                if (hex)
                    ++j;

                const auto digitsStart = j;
                std::uint64_t code = 0;
                for (; j < length && j - digitsStart <= 12; ++j)
                {
                    const int digit = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[j])
                                          : (text[j] >= '0' && text[j] <= '9' ? text[j] - '0' : -1);
                    if (digit < 0)
                        break;
                    code = code * (hex ? 16u : 10u) + (std::uint64_t) digit;
                }

                if (j == digitsStart || j - digitsStart > (hex ? 8u : 12u) || j >= length || text[j] != ';'
                    || code == 0 || code > 0x10ffff)
                    return false;
            }
            else
            {
                const auto nameStart = j;
                while (j < length && (juce::CharacterFunctions::isLetterOrDigit (text[j]) || text[j] == '_'))
                    ++j;
                if (j == nameStart || j >= length || text[j] != ';')
                    return false;
            }

            i = j;
        }

        return true;
    }

    bool isSafeToParse (const char* text, size_t length, int maximumDepth)
    {
        if (! hasOnlyCompleteReferences (text, length))
            return false;

        size_t i = 0;
        auto at = [text, length, &i] (size_t offset = 0) { return i + offset < length ? text[i + offset] : '\0'; };
        auto skipBlanks = [&] { while (i < length && juce::CharacterFunctions::isWhitespace (text[i])) ++i; };
        auto isNameChar = [] (char c)
        {
            return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.'
                || (unsigned char) c >= 0x80;
        };
        auto skipName = [&]
        {
            const auto start = i;
            while (i < length && isNameChar (text[i]))
                ++i;
            return i > start;
        };

        skipBlanks();
        const std::string_view view (text, length);
        if (view.compare (i, 5, "<?xml") == 0)
        {
            const auto end = view.find ("?>", i);
            if (end == std::string_view::npos)
                return false;
            i = end + 2;
        }

        int depth = 0;
        while (i < length)
        {
            if (at() != '<')
            {
                ++i;
                continue;
            }

            if (at (1) == '/')
            {
                const auto* end = static_cast<const char*> (std::memchr (text + i, '>', length - i));
                if (end == nullptr || depth == 0)
                    return false;
                i = (size_t) (end - text) + 1;
                --depth;
                continue;
            }

            ++i;
            if (! skipName())
                return false;

            for (;;)
            {
                skipBlanks();
                if (at() == '/' && at (1) == '>')
                {
                    i += 2;
                    break;
                }
                if (at() == '>')
                {
                    ++i;
                    if (++depth > maximumDepth)
                        return false;
                    break;
                }

                if (! skipName())
                    return false;
                skipBlanks();
                if (at() != '=')
                    return false;
                ++i;
                skipBlanks();

                const char quote = at();
                if (quote != '"' && quote != '\'')
                    return false;
                for (++i; i < length && text[i] != quote; ++i)
                    if (text[i] == '<')
                        return false;
                if (i >= length)
                    return false;
                ++i;
            }
        }

        return true;
    }

    /** The "state" element of a chunk written by copyXmlToBinary, or nothing when the chunk is
        too short, has the wrong magic, a length that is not above 0, text that is not UTF-8, not
        XML or not safe to parse (above). A length beyond the data is cut to the data. */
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
