/*
 * Strips reserved punctuation and turns spaces into underscores.
 */
#include "engine/NameSanitiser.h"

namespace cmn
{
juce::String sanitiseName (const juce::String& name)
{
    return name.removeCharacters ("\"#@,;:<>*^|?\\/").replaceCharacter (' ', '_');
}
} // namespace cmn
