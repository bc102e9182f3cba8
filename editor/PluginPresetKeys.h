#pragma once

// Names shared by the preset files, the preset tree and the preset operations, and the rules by
// which preset names become file names.

#include <juce_core/juce_core.h>

#include <functional>
#include <string>

namespace cmn::presets
{
inline constexpr const char* uid = "uid";
inline constexpr const char* presetName = "preset_name";
inline constexpr const char* presetFile = "preset_file";
inline constexpr const char* itemId = "itemId";
inline constexpr const char* isUser = "is_user";
inline constexpr const char* userGroup = "User";
inline constexpr const char* defaultPresetName = "default";

/** What the preset list shows for a preset with an empty or missing name. */
inline constexpr const char* unnamedPresetLabel = "(Unnamed preset)";

/** A name as the preset list orders names (its "natural" order), prepared once for sorting many.
    Letter case is ignored (each character lowered), and each run of the digits 0-9 counts as the
    number it writes, whatever its length: "Lead 9" before "Lead 10", "1-0009" before "1-0010"
    before "1-0099". A number and any other character compare as that character with the number's
    first digit. Names that are the same so (they differ only in letter case or in leading zeros)
    go by their exact text, character by character, so the order is the same every time. */
class NameOrder
{
public:
    explicit NameOrder (const juce::String& name);

    /** Negative when this name comes first, 0 only for the same text. */
    int compare (const NameOrder& other) const noexcept;

private:
    std::u32string lowered;
    juce::String exact;
};

/** The name a preset gets when it has none, and the file name of a preset whose name leaves
    nothing usable. */
inline constexpr const char* unnamedPreset = "My Preset";

/** A preset is a few kilobytes. A larger file is no preset: the scan skips it, a drop ignores it
    and the reader refuses it, so that no file can hold up the editor (the largest accepted file
    is read and parsed in a few milliseconds; see bench/PresetScanBench.cpp). */
inline constexpr juce::int64 maximumPresetFileSize = 64 * 1024;

/** The longest file or folder name the file systems take, in bytes of UTF-8. */
inline constexpr int maximumFileNameBytes = 255;

/** The file or folder called exactly name inside folder. Nothing in the name is read as a path:
    "~Pad" is not the home folder, "a/b" is refused. An empty File when the name is empty, ".",
    "..", holds a separator, or the folder is empty. */
juce::File childFile (const juce::File& folder, const juce::String& name);

/** The part of text that fits into maximumBytes bytes of UTF-8, cut between characters. */
juce::String fitToBytes (const juce::String& text, int maximumBytes);

/** A preset or folder name as a visible, legal file name: the characters "#@,;:<>*^|?\/ and the
    double quote removed, blanks at both ends and leading dots dropped, at most 128 characters.
    Empty when nothing is left. */
juce::String legalFileName (const juce::String& name);

/** The first file in folder named name + extension, name(2) + extension, ... whose name is free
    (a dangling link counts as taken).
    A name that already ends in a counter, "Lead(7)", goes on from it: Lead(8). The counter never
    overflows: past the largest number a new counter is started after the old one. The name is
    shortened (between characters) so that each file name, counter and extension included, fits
    into maximumFileNameBytes. An empty File when folder or name is unusable (see childFile). */
juce::File getNonexistentChildFile (const juce::File& folder, const juce::String& name, const juce::String& extension);

/** Which file a preset was read from: its device and inode, known only when a regular file of a
    preset's size was opened. */
struct FileIdentity
{
    bool known = false;
    juce::uint64 device = 0, inode = 0;
    juce::int64 size = 0, modifiedNanoseconds = 0;   // what it held when it was read

    bool operator== (const FileIdentity& other) const noexcept
    {
        return known && other.known && device == other.device && inode == other.inode;
    }

    /** The same file, unchanged since (same size and modification time). */
    bool isUnchanged (const FileIdentity& other) const noexcept
    {
        return *this == other && size == other.size && modifiedNanoseconds == other.modifiedNanoseconds;
    }
};

/** The root element of a preset file, or null when it holds no plain XML that is safe to parse,
    is larger than maximumPresetFileSize or is no regular file. Only regular files are read: a
    FIFO, a device or a socket at the path (or a link to one) is never waited on. identity, when
    given, tells which file was read (also when its content was refused). */
std::unique_ptr<juce::XmlElement> readPresetFile (const juce::File& file, FileIdentity* identity = nullptr);

/** The uid of path (PluginPresetManager::makePresetUid) or, when isTaken refuses it, the first of
    the uids of path + "(1)", path + "(2)", ... that it accepts. */
juce::String makeFreeUid (const juce::String& path, const std::function<bool (const juce::String&)>& isTaken);
} // namespace cmn::presets
