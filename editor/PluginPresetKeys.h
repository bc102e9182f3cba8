#pragma once

// Names shared by the preset files, the preset tree and the preset operations.

#include <juce_core/juce_core.h>

namespace cmn::presets
{
inline constexpr const char* uid = "uid";
inline constexpr const char* presetName = "preset_name";
inline constexpr const char* presetFile = "preset_file";
inline constexpr const char* itemId = "itemId";
inline constexpr const char* isUser = "is_user";
inline constexpr const char* userGroup = "User";
inline constexpr const char* defaultPresetName = "default";

/** The first file in folder named name + extension, name(2) + extension, ... that does not exist.
    A name that already ends in a counter, "Lead(7)", goes on from it: Lead(8). The counter never
    overflows: past the largest number a new counter is started after the old one. */
juce::File getNonexistentChildFile (const juce::File& folder, const juce::String& name, const juce::String& extension);
} // namespace cmn::presets
