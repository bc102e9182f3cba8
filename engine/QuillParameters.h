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

/** Value-to-text of the product parameters: the number with maximumLength decimals (shortest
    form when 0 or less), trailing zeros after a point removed ("12." for 12 with 3 decimals). */
juce::String formatParameterValue (float value, int maximumLength);

std::unique_ptr<juce::AudioParameterFloat> createSemitonesParameter (const std::string& suffix);
std::unique_ptr<juce::AudioParameterFloat> createCentsParameter (const std::string& suffix);
std::unique_ptr<juce::AudioParameterFloat> createBassParameter (const std::string& suffix);
std::unique_ptr<juce::AudioParameterFloat> createMidParameter (const std::string& suffix);
std::unique_ptr<juce::AudioParameterFloat> createTrebleParameter (const std::string& suffix);
std::unique_ptr<juce::AudioParameterFloat> createPanParameter (const std::string& suffix);
std::unique_ptr<juce::AudioParameterFloat> createMixParameter (const std::string& suffix);
} // namespace quill
