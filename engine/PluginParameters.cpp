/*
 * Converts between fader positions, decibels and text for the level parameters, builds the
 * parameter layout, and maps raw parameter values to what the DSP uses. Position and dB are tied
 * by one logarithmic law, and levelDbToPosition inverts levelPositionToDb. The text functions are
 * used both by the parameters and by fitting into a host's display width. mapParameterValue turns
 * a level position into a linear gain, and passes every other parameter through unchanged.
 */
#include "engine/PluginParameters.h"
#include "engine/PluginProcessor.h"

#include <cmath>

namespace cmn
{
float levelPositionToDb (float position) noexcept
{
    // Position 1 gives +6 dB and e^-0.3 gives 0 dB. Position 0 gives -infinity, so callers test
    // for it first.
    return 20.0f * std::log (position) + 6.0f;
}

float levelDbToPosition (float db) noexcept
{
    return std::exp ((db - 6.0f) * 0.05f);
}

juce::NormalisableRange<float> makeLevelRange()
{
    auto clampToRange = [] (float start, float end, float value) { return juce::jlimit (start, end, value); };
    // The range is 0..1, so clamping alone makes the value and its proportion the same number.
    return { 0.0f, std::exp (0.0f), clampToRange, clampToRange, clampToRange };
}

juce::String levelPositionText (double position)
{
    // Positions at or below 0 go straight to -100 dB rather than through log (0).
    const float db = position > 0.0 ? levelPositionToDb ((float) position) : -100.0f;

    if (std::abs (db) < 0.1f)
        return "0 dB";
    if (db <= -100.0f)
        return "-inf";

    return (db >= 0.0f ? "+" : "") + juce::String (db, 1) + " dB";
}

juce::String fitValueText (const juce::String& number, const juce::String& unit, int maximumLength)
{
    const auto spaced = unit.isEmpty() ? number : number + " " + unit;
    if (maximumLength <= 0 || spaced.length() <= maximumLength)
        return spaced;
    // With maximumLength 7, "-12.3 dB" (8 characters) becomes "-12.3dB".
    if (const auto close = number + unit; close.length() <= maximumLength)
        return close;
    return number.substring (0, maximumLength);
}

juce::String levelToText (float position, int maximumLength)
{
    const auto text = levelPositionText (position);
    // "-inf" has no unit, so it is fitted as it stands.
    return text.endsWith (" dB") ? fitValueText (text.dropLastCharacters (3), "dB", maximumLength)
                                 : fitValueText (text, {}, maximumLength);
}

float leadingNumber (const juce::String& text)
{
    auto t = text.trim();
    while (t.startsWithChar ('+'))
        t = t.substring (1).trimStart();
    return t.getFloatValue();
}

float levelFromText (const juce::String& text)
{
    // Any text containing "inf", signed or not, gives position 0.
    if (text.containsIgnoreCase ("inf"))
        return 0.0f;

    const float db = leadingNumber (text);
    if (! std::isfinite (db) || db <= -100.0f)
        return 0.0f;
    // For example, "+12" gives exp (0.3), about 1.35, which is clamped to 1.
    return juce::jlimit (0.0f, 1.0f, levelDbToPosition (db));
}

juce::String bypassToText (bool value, int)
{
    return (value ? 1.0f : 0.0f) > 0.5f ? "On" : "Off";
}

bool bypassFromText (const juce::String& text)
{
    // Every text other than these two, "ON" included, reads as off.
    return text == "On" || text == "on";
}

juce::AudioProcessorValueTreeState::ParameterLayout PluginProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { paramIds::inLevel, 1 }, "Input", makeLevelRange(), defaultLevelPosition,
        juce::AudioParameterFloatAttributes().withCategory (juce::AudioProcessorParameter::inputGain)
                                             .withStringFromValueFunction (levelToText)
                                             .withValueFromStringFunction (levelFromText)));

    layout.add (std::make_unique<juce::AudioParameterBool> (
        juce::ParameterID { paramIds::bypass, 1 }, "Bypass", false,
        juce::AudioParameterBoolAttributes().withStringFromValueFunction (bypassToText)
                                            .withValueFromStringFunction (bypassFromText)));

    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { paramIds::outLevel, 1 }, "Output", makeLevelRange(), defaultLevelPosition,
        juce::AudioParameterFloatAttributes().withCategory (juce::AudioProcessorParameter::outputGain)
                                             .withStringFromValueFunction (levelToText)
                                             .withValueFromStringFunction (levelFromText)));

    // The product's parameters come after the three above, in the order they are added.
    addPluginParameters (layout);
    return layout;
}

float PluginProcessor::mapParameterValue (const juce::String& paramID, float value)
{
    if (paramID != paramIds::inLevel && paramID != paramIds::outLevel)
        return value;

    if (value <= 0.0f)
        return 0.0f;

    const float db = levelPositionToDb (value);
    // The result is linear gain 10^(dB/20): position e^-0.3 gives 1, and position 1 gives about
    // 1.995.
    return db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f;
}
} // namespace cmn
