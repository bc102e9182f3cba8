#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace cmn
{
namespace paramIds
{
    // The framework's three parameters, ahead of the product's in host order.
    inline const juce::String inLevel { "in_level" };
    inline const juce::String bypass { "bypass" };
    inline const juce::String outLevel { "out_level" };
} // namespace paramIds

/** Level position law shared by the level parameters and the faders:
    dB = 20 ln(position) + 6, so position e^-0.3 is 0 dB and 1.0 is +6 dB. */
inline constexpr float defaultLevelPosition = 0.74081822068171786607f; // e^-0.3

float levelPositionToDb (float position) noexcept;
float levelDbToPosition (float db) noexcept;

/** 0..1, linear, with all three mapping functions clamping to the range. */
juce::NormalisableRange<float> makeLevelRange();

juce::String bypassToText (bool value, int maximumLength);
bool bypassFromText (const juce::String& text);
} // namespace cmn

/** The product hook: appends the product's parameters to the layout. One definition per product. */
void addPluginParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout);
