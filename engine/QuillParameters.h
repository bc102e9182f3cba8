#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <string>

// The product's seven parameters: semitones, cents, bass, mid, treble, pan and mix.
namespace quill
{
namespace paramIds
{
    inline const juce::String semitones { "semitones" };
    inline const juce::String cents { "cents" };
    inline const juce::String bass { "bass" };
    inline const juce::String mid { "mid" };
    inline const juce::String treble { "treble" };
    inline const juce::String pan { "pan" };
    inline const juce::String mix { "mix" };
} // namespace paramIds

extern const juce::NormalisableRange<float> semitonesRange;
extern const juce::NormalisableRange<float> centsRange;
extern const juce::NormalisableRange<float> bassRange;
extern const juce::NormalisableRange<float> midRange;
extern const juce::NormalisableRange<float> trebleRange;
extern const juce::NormalisableRange<float> panRange;
extern const juce::NormalisableRange<float> mixRange;

/** A number with maximumLength decimals (shortest form when 0 or less), trailing zeros after a
    point removed ("12." for 12 with 3 decimals). */
juce::String formatParameterValue (float value, int maximumLength);

/** The texts a host shows for the product parameters: the whole number with its unit ("12 st",
    "-100 ct", "50 %"), pan as its side and amount ("L50", "C", "R50"), fitted to maximumLength
    characters. With a maximumLength of 0 or less, the bare number the editor's knobs show ("12",
    "-50"): they carry their names and units on the panel. */
juce::String semitonesToText (float value, int maximumLength);
juce::String centsToText (float value, int maximumLength);
juce::String percentToText (float value, int maximumLength);
juce::String panToText (float value, int maximumLength);

/** The pan value of a typed text: a side and amount ("L50", "50 R", "C") or a signed number
    ("-50"). The other product parameters read the number a text starts with, whatever unit
    follows ("7", "+7 st", "50%"; cmn::leadingNumber). */
float panFromText (const juce::String& text);

std::unique_ptr<juce::AudioParameterFloat> createSemitonesParameter (const std::string& suffix);
std::unique_ptr<juce::AudioParameterFloat> createCentsParameter (const std::string& suffix);
std::unique_ptr<juce::AudioParameterFloat> createBassParameter (const std::string& suffix);
std::unique_ptr<juce::AudioParameterFloat> createMidParameter (const std::string& suffix);
std::unique_ptr<juce::AudioParameterFloat> createTrebleParameter (const std::string& suffix);
std::unique_ptr<juce::AudioParameterFloat> createPanParameter (const std::string& suffix);
std::unique_ptr<juce::AudioParameterFloat> createMixParameter (const std::string& suffix);
} // namespace quill
