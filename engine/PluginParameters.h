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

/** A level position as the faders show it: "0 dB" within 0.1 dB of 0, "-inf" at -100 dB and
    below, otherwise the signed dB with one decimal and its unit ("+6.0 dB", "-7.9 dB"). */
juce::String levelPositionText (double position);

/** The text of a level parameter: the fader's text, made to fit maximumLength characters when
    that is above 0 (the space before the unit goes first, then the unit: "-12.3dB"). */
juce::String levelToText (float position, int maximumLength);

/** The position of a level text, as typed in a host: a dB figure, with or without its unit and
    sign ("-7.9 dB", "+3", "0"), or "-inf". Out of range figures give the nearest end. */
float levelFromText (const juce::String& text);

/** A number and its unit as one text ("12 st"), fitted to at most maximumLength characters (any
    length when that is 0 or less): the space before the unit goes first, then the unit, then the
    number's characters past the limit. */
juce::String fitValueText (const juce::String& number, const juce::String& unit, int maximumLength);

/** The number a value text starts with, after blanks and a plus sign; 0 when it has none. */
float leadingNumber (const juce::String& text);

juce::String bypassToText (bool value, int maximumLength);
bool bypassFromText (const juce::String& text);
} // namespace cmn

/** The product hook: appends the product's parameters to the layout. One definition per product. */
void addPluginParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout);
