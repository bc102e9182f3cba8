#pragma once

#include <juce_core/juce_core.h>

namespace cmn
{
/** Makes a name usable as a folder, file or XML element name: removes the characters
    "#@,;:<>*^|?\/ and turns every space into an underscore. */
juce::String sanitiseName (const juce::String& name);
} // namespace cmn
