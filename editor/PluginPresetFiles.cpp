// The presets folder and the preset files: uids, unique names, writing and reading.

#include "editor/PluginPresetManager.h"
#include "editor/PluginPresetKeys.h"
#include "editor/PluginPresetScanner.h"

#include "engine/NameSanitiser.h"
#include "engine/SafeXml.h"
#include "platform/AtomicFile.h"
#include "platform/DesktopLauncher.h"

#include <juce_cryptography/juce_cryptography.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cmn
{
namespace
{
    /** Salt of the path a uid is derived from. */
    constexpr const char* uidSalt = "_vexmorin";

    constexpr int maximumPresetXmlDepth = 64;

    /** A name split into the text before a trailing counter "(digits)" and that counter. A
        counter too large for an int reads as INT_MAX. */
    struct CountedName
    {
        juce::String base;
        int counter = 0;
        bool hasCounter = false;
    };

    CountedName splitCounter (const juce::String& name)
    {
        if (name.trim().endsWithChar (')'))
        {
            const auto open = name.lastIndexOfChar ('(');
            const auto close = name.lastIndexOfChar (')');
            const auto digits = name.substring (open + 1, close);

            if (open > 0 && open < close && digits.containsOnly ("0123456789"))
            {
                juce::int64 value = 0;
                for (auto c : digits)
                    value = juce::jmin<juce::int64> (INT_MAX, value * 10 + (c - '0'));

                return { name.substring (0, open), (int) value, true };
            }
        }

        return { name, 0, false };
    }

    /** Numbers name from its counter on (the first candidate is counter + 1) until isFree accepts
        a candidate; compose (base, counter text) makes a candidate. At the largest counter the
        candidate itself becomes the base of a new counter. */
    template <typename Compose, typename IsFree>
    juce::String numberUntilFree (const juce::String& name, int firstCounterWithout, Compose&& compose, IsFree&& isFree)
    {
        auto split = splitCounter (name);
        auto base = split.base;
        auto counter = split.hasCounter ? split.counter : firstCounterWithout - 1;
        juce::String candidate = name;

        for (;;)
        {
            if (counter == INT_MAX)
            {
                base = candidate;
                counter = 0;
            }

            candidate = compose (base, "(" + juce::String (++counter) + ")");
            if (isFree (candidate))
                return candidate;
        }
    }

    /** How long every open of a preset file waits first (setPresetOpenDelayForTesting). */
    std::atomic<int> openDelayMicroseconds { 0 };

    /** The bytes of a regular file of at most maximumPresetFileSize, read through one descriptor
        that was checked to be a regular file after it was opened (without waiting: a FIFO swapped
        in between does not block). False when there is no such file; identity is set for a
        regular file of a preset's size that could be opened. */
    bool readRegularFile (const juce::File& file, juce::MemoryBlock& data, presets::FileIdentity* identity)
    {
        if (const auto delay = openDelayMicroseconds.load (std::memory_order_relaxed); delay > 0)
            ::usleep ((useconds_t) delay);

        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return false;

        struct stat status;
        bool ok = ::fstat (fd, &status) == 0 && S_ISREG (status.st_mode) && status.st_size <= presets::maximumPresetFileSize;
        if (ok && identity != nullptr)
            *identity = presets::identityOf (status);

        // At most one byte more than a preset may have: a file that grew since is refused
        // without being read to its end.
        if (ok)
        {
            data.setSize ((size_t) presets::maximumPresetFileSize + 1);
            size_t total = 0;
            while (total < data.getSize())
            {
                const auto got = ::read (fd, static_cast<char*> (data.getData()) + total, data.getSize() - total);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                {
                    ok = got == 0;
                    break;
                }
                total += (size_t) got;
            }
            // A read that failed (an I/O error) read nothing of the file: it is not known as read,
            // so that the next walk reads it again instead of keeping it as empty.
            if (! ok && identity != nullptr)
                *identity = {};
            ok = ok && (juce::int64) total <= presets::maximumPresetFileSize;
            data.setSize (total);
        }

        ::close (fd);
        return ok;
    }

    /** The root element of the bytes of a preset file, or nothing when they are not plain XML that
        is safe to parse (see isSafeToParse). UTF-8, with or without a byte-order mark, and UTF-16
        with one are read. */
    std::unique_ptr<juce::XmlElement> parsePresetData (const juce::MemoryBlock& data)
    {
        const auto* bytes = static_cast<const char*> (data.getData());
        auto size = data.getSize();
        juce::String text;

        if (size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes)
                           || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes)))
        {
            text = juce::String::createStringFromData (bytes, (int) size);
        }
        else
        {
            if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
            {
                bytes += 3;
                size -= 3;
            }

            // The text ends at the first zero byte, as the parser would read it.
            if (const auto* zero = static_cast<const char*> (std::memchr (bytes, 0, size)))
                size = (size_t) (zero - bytes);

            if (size == 0 || ! juce::CharPointer_UTF8::isValidString (bytes, (int) size))
                return {};

            text = juce::String::fromUTF8 (bytes, (int) size);
        }

        const auto utf8 = text.toStdString();
        if (utf8.empty() || ! isSafeToParse (utf8.data(), utf8.size(), maximumPresetXmlDepth))
            return {};

        return juce::parseXML (text);
    }
} // namespace

namespace presets
{
    void setPresetOpenDelayForTesting (int microseconds)
    {
        openDelayMicroseconds = juce::jmax (0, microseconds);
    }

    std::unique_ptr<juce::XmlElement> readPresetFile (const juce::File& file, FileIdentity* identity)
    {
        if (identity != nullptr)
            *identity = {};

        juce::MemoryBlock data;
        if (file.getFullPathName().isEmpty() || ! readRegularFile (file, data, identity))
            return {};
        return parsePresetData (data);
    }

    juce::File childFile (const juce::File& folder, const juce::String& name)
    {
        if (folder.getFullPathName().isEmpty() || name.isEmpty() || name == "." || name == ".."
            || name.containsChar ('/') || name.containsChar (juce::File::getSeparatorChar()))
            return {};

        // "./" first, so that getChildFile takes the name as a name even when it starts with "~"
        // (which it would read as a home folder); the result is checked all the same.
        const auto child = folder.getChildFile ("./" + name);
        return child.getParentDirectory() == folder && child.getFileName() == name ? child : juce::File();
    }

    juce::String fitToBytes (const juce::String& text, int maximumBytes)
    {
        int bytes = 0;
        auto end = text.getCharPointer();
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            bytes += (int) juce::CharPointer_UTF8::getBytesRequiredFor (*p);
            if (bytes > maximumBytes)
                return juce::String (text.getCharPointer(), end);
            end = p + 1;
        }
        return text;
    }

    juce::String legalFileName (const juce::String& name)
    {
        auto legal = name.removeCharacters ("\"#@,;:<>*^|?\\/").trim();
        while (legal.startsWithChar ('.'))
            legal = legal.substring (1).trimStart();   // a leading dot hides a file
        return legal.substring (0, 128).trimEnd();
    }

    juce::File getNonexistentChildFile (const juce::File& folder, const juce::String& name, const juce::String& extension)
    {
        // The name shortened so that, with the counter text and the extension, it fits.
        auto fileName = [&extension] (const juce::String& base, const juce::String& counter)
        {
            return fitToBytes (base, maximumFileNameBytes - (int) (counter + extension).getNumBytesAsUTF8()) + counter;
        };

        const auto first = childFile (folder, fileName (name, {}) + extension);
        if (first == juce::File() || ! quillet::platform::AtomicFile::entryExists (first))
            return first;

        // As juce::File::getNonexistentChildFile with numbers in brackets, whose counter overflows.
        const auto free = numberUntilFree (name, 2, fileName, [&] (const juce::String& candidate)
        {
            return ! quillet::platform::AtomicFile::entryExists (childFile (folder, candidate + extension));
        });
        return childFile (folder, free + extension);
    }

    NameOrder::NameOrder (const juce::String& name) : exact (name)
    {
        lowered.reserve ((size_t) name.length());
        for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;
            lowered.push_back ((char32_t) (c < 0x80 ? (c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c)
                                                    : juce::CharacterFunctions::toLowerCase (c)));
        }
    }

    int NameOrder::compare (const NameOrder& other) const noexcept
    {
        const auto& a = lowered;
        const auto& b = other.lowered;
        auto isDigit = [] (char32_t c) { return c >= U'0' && c <= U'9'; };
        auto digitsFrom = [&isDigit] (const std::u32string& text, size_t& i)
        {
            while (i < text.size() && text[i] == U'0')
                ++i;
            const auto first = i;
            while (i < text.size() && isDigit (text[i]))
                ++i;
            return first;
        };

        size_t i = 0, j = 0;
        while (i < a.size() && j < b.size())
        {
            if (isDigit (a[i]) && isDigit (b[j]))
            {
                // Numbers: the one with more digits (leading zeros aside) is larger; else digit by digit.
                const auto aFirst = digitsFrom (a, i);
                const auto bFirst = digitsFrom (b, j);
                if (i - aFirst != j - bFirst)
                    return i - aFirst < j - bFirst ? -1 : 1;
                for (size_t k = 0; k < i - aFirst; ++k)
                    if (a[aFirst + k] != b[bFirst + k])
                        return a[aFirst + k] < b[bFirst + k] ? -1 : 1;
                continue;
            }

            if (a[i] != b[j])
                return a[i] < b[j] ? -1 : 1;
            ++i;
            ++j;
        }

        if (i < a.size() || j < b.size())
            return i < a.size() ? 1 : -1;   // the one that goes on comes later
        const auto byText = exact.compare (other.exact);
        return byText == 0 ? 0 : (byText < 0 ? -1 : 1);
    }

    juce::String makeFreeUid (const juce::String& path, const std::function<bool (const juce::String&)>& isTaken)
    {
        auto uid = PluginPresetManager::makePresetUid (path);
        for (int n = 1; isTaken (uid); ++n)
            uid = PluginPresetManager::makePresetUid (path + "(" + juce::String (n) + ")");
        return uid;
    }
} // namespace presets

//==============================================================================
bool PluginPresetManager::ensurePresetsFolder()
{
    if (presetsFolder.getFullPathName().isEmpty())
        return false;

    if (presetsFolder.isDirectory())
        return true;

    if (! presetsFolder.createDirectory())
        return false;

    processor.createFactoryPresets (presetsFolder);
    return true;
}

juce::File PluginPresetManager::getPresetsFolder()
{
    ensurePresetsFolder();
    return presetsFolder;
}

void PluginPresetManager::openPresetsFolder (std::function<void()> onFailure)
{
    if (ensurePresetsFolder() && presetsFolder.isDirectory())
        quillet::platform::DesktopLauncher::openFolder (presetsFolder, std::move (onFailure));
    else if (onFailure)
        onFailure();
}

std::unique_ptr<juce::XmlElement> PluginPresetManager::createPresetXml (PluginProcessor& owner, const juce::String& uid,
                                                                       const juce::String& name)
{
    auto element = std::make_unique<juce::XmlElement> (sanitiseName (owner.getProductDisplayName()));
    owner.writeParamsToXml (*element);

    if (uid.isNotEmpty())
        element->setAttribute (presets::uid, uid);
    if (name.isNotEmpty())
        element->setAttribute (presets::presetName, name);

    return element;
}

juce::String PluginPresetManager::makePresetUid (const juce::String& path)
{
    const auto text = path + uidSalt;
    const auto hex = juce::MD5 (text.toUTF8()).toHexString().toUpperCase();

    return "{" + hex.substring (0, 8) + "-" + hex.substring (8, 12) + "-" + hex.substring (12, 16) + "-"
         + hex.substring (16, 20) + "-" + hex.substring (20, 32) + "}";
}

quillet::platform::AtomicFile::Result PluginPresetManager::writeXmlFile (const juce::XmlElement& element, const juce::File& file,
                                                                      quillet::platform::AtomicFile::Mode mode) const
{
    using quillet::platform::AtomicFile;

    if (file.getFullPathName().isEmpty() || ! AtomicFile::createFolder (file.getParentDirectory()))
        return AtomicFile::Result::failed;

    juce::MemoryOutputStream text;
    element.writeTo (text, {});
    return AtomicFile::write (file, text.getData(), text.getDataSize(), mode, presetsFolder);
}

void PluginPresetManager::writePresetFile (const juce::File& file, const juce::XmlElement& element, bool quiet,
                                           std::function<void (bool)> done)
{
    using quillet::platform::AtomicFile;

    auto finish = [done] (bool written)
    {
        if (done)
            done (written);
    };

    // Every write goes through a temporary file beside the target that replaces it in one step,
    // so a failed write leaves the target as it was, and a new file is either whole or not there.
    // A file is created only where no entry stands (checked and claimed in one step), so an
    // existing file is never replaced unless the user has agreed.
    const auto created = writeXmlFile (element, file, AtomicFile::Mode::createNew);
    if (created != AtomicFile::Result::alreadyExists || quiet)
    {
        if (created == AtomicFile::Result::failed && ! quiet)
            showWriteError (file.getFileName(), AtomicFile::describeLastFailure());
        finish (created == AtomicFile::Result::written);
        return;
    }

    juce::WeakReference<PluginPresetManager> self (this);
    auto replacement = std::make_shared<juce::XmlElement> (element);

    prompts().askToReplace ("'" + file.getFileName() + "' already exists. Do you want to replace it?",
                            "A file or folder with the same name already exists. Replacing it will overwrite its current contents.",
                            [self, file, replacement, finish] (bool replace)
    {
        auto* manager = self.get();
        if (manager == nullptr)
            return;

        if (! replace)
        {
            finish (false);
            return;
        }

        // The replaced preset keeps its uid, so host sessions that refer to it still find it.
        juce::XmlElement existing ("preset");
        readPresetAttributes (file, existing);
        replacement->setAttribute (presets::uid, existing.getStringAttribute (presets::uid));

        const bool written = manager->writeXmlFile (*replacement, file, AtomicFile::Mode::replace) == AtomicFile::Result::written;
        if (! written)
            manager->showWriteError (file.getFileName(), AtomicFile::describeLastFailure());
        finish (written);
    });
}

void PluginPresetManager::readPresetAttributes (const juce::File& file, juce::XmlElement& target)
{
    if (auto root = presets::readPresetFile (file))
        target = *root;
}

void PluginPresetManager::showWriteError (const juce::String& fileName, const juce::String& reason)
{
    prompts().showWriteError ("Write error!", "Unable to write file '" + fileName + "'" + (reason.isEmpty() ? "" : " " + reason));
}

//==============================================================================
bool PluginPresetManager::presetNameExists (const juce::String& name, const juce::XmlElement* parent) const
{
    for (const auto* child : (parent != nullptr ? *parent : presetTree).getChildIterator())
    {
        if (! child->hasAttribute (presets::presetName))
        {
            if (presetNameExists (name, child))
                return true;
        }
        else if (child->getStringAttribute (presets::presetName).compareIgnoreCase (name) == 0)
        {
            return true;
        }
    }
    return false;
}

juce::String PluginPresetManager::makeUniquePresetName (const juce::String& name) const
{
    const auto result = name.isEmpty() ? juce::String ("My Preset") : name;
    if (! presetNameExists (result))
        return result;

    return numberUntilFree (
        result, 1, [] (const juce::String& base, const juce::String& counter) { return base + counter; },
        [this] (const juce::String& candidate) { return ! presetNameExists (candidate); });
}
} // namespace cmn
