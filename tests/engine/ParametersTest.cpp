/*
 * Checks the plug-in's parameter set as a TestProcessor exposes it: the order, ids, names, ranges
 * and defaults the host sees. It also checks how the in_level and out_level positions become gains
 * through a logarithmic dB law, and how values turn into text and back, both for the editor (no
 * length) and for hosts (a length). The standalone creator functions are checked too.
 */
#include "TestProcessor.h"
#include "engine/PluginParameters.h"
#include "engine/QuillParameters.h"

#include <gtest/gtest.h>
#include <cmath>

using quillet::test::TestProcessor;

namespace
{
// One expected parameter, in the order getParameters returns them. start, end and step describe
// the normalisable range, and defaultValue is given in real units, not 0..1.
struct ParameterRow
{
    const char* id;
    const char* name;
    float start, end, step, defaultValue;
    const char* label;
    juce::AudioProcessorParameter::Category category;
};

constexpr auto generic = juce::AudioProcessorParameter::genericParameter;

// 0.7408182 is the level position that maps to 0 dB, as LevelMapping and LevelPositionLaw check.
const ParameterRow parameterTable[] = {
    { "in_level", "Input", 0, 1, 0, 0.7408182f, "", juce::AudioProcessorParameter::inputGain },
    { "bypass", "Bypass", 0, 1, 1, 0, "", generic },
    { "out_level", "Output", 0, 1, 0, 0.7408182f, "", juce::AudioProcessorParameter::outputGain },
    { "semitones", "Semitones", -12, 12, 1, 0, "", generic },
    { "cents", "Cents", -100, 100, 1, 0, "", generic },
    { "bass", "Bass", -100, 100, 1, 0, "", generic },
    { "mid", "Mid", -100, 100, 1, 0, "", generic },
    { "treble", "Treble", -100, 100, 1, 0, "", generic },
    { "pan", "Pan", -100, 100, 1, 0, "", generic },
    { "mix", "Mix", 0, 100, 1, 100, "", generic },
};
} // namespace

TEST (Parameters, TableInHostOrder)
{
    TestProcessor processor;
    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), 10);

    for (int i = 0; i < 10; ++i)
    {
        const auto& row = parameterTable[i];
        SCOPED_TRACE (row.id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterIndex(), i);
        EXPECT_EQ (p->paramID, row.id);
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->getLabel(), row.label);
        EXPECT_EQ (p->getCategory(), row.category);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_EQ (p->getNormalisableRange().start, row.start);
        EXPECT_EQ (p->getNormalisableRange().end, row.end);
        if (std::string (row.id) != "bypass")
            EXPECT_EQ (p->getNormalisableRange().interval, row.step);
        // Both the default and the current value are compared in real units, so a freshly built
        // processor must sit at its defaults.
        EXPECT_NEAR (p->convertFrom0to1 (p->getDefaultValue()), row.defaultValue, 1e-6f);
        EXPECT_NEAR (p->convertFrom0to1 (p->getValue()), row.defaultValue, 1e-6f);
    }

    // The bypass parameter is the second entry of the list, index 1.
    EXPECT_EQ (processor.getBypassParameter(), params[1]);
}

TEST (Parameters, LevelRangeIsLinearAndClamped)
{
    // The level range is the identity on 0..1 with clamping, for example -0.5 to 0 and 1.5 to 1.
    // The dB curve is applied later by mapParameterValue, not by the range.
    const auto range = cmn::makeLevelRange();
    for (float v : { -0.5f, 0.0f, 0.25f, 0.7408182f, 1.0f, 1.5f })
    {
        const float clamped = juce::jlimit (0.0f, 1.0f, v);
        EXPECT_FLOAT_EQ (range.convertTo0to1 (v), clamped);
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (v), clamped);
        EXPECT_FLOAT_EQ (range.snapToLegalValue (v), clamped);
    }
}

TEST (Parameters, LevelMapping)
{
    TestProcessor processor;
    struct Case { const char* id; float value, gain; };
    // Level positions follow gain = 10^((20·ln v + 6) / 20). For example, v = 0.7408182 gives ln v
    // = -0.3, so -6 + 6 = 0 dB and a gain of 1, and v = 1 gives +6 dB, a gain of 1.9952623.
    // Results at -100 dB and below, and negative positions, give a gain of 0. Other parameters
    // pass through unchanged.
    const Case cases[] = {
        { "in_level", 0.7408182f, 1.0f },
        { "out_level", 0.7408182f, 1.0f },
        { "in_level", 1.0f, 1.9952623f },
        { "out_level", 0.0f, 0.0f },
        { "in_level", -1.0f, 0.0f },
        { "in_level", 0.0049f, 0.0f },                      // below e^-5.3: -100 dB and under
        { "in_level", 0.5f, std::pow (10.0f, (20.0f * std::log (0.5f) + 6.0f) / 20.0f) },
        { "semitones", 7.0f, 7.0f },
        { "mix", 55.0f, 55.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (processor.mapParameterValue (c.id, c.value), c.gain, 1e-6f) << c.id << " " << c.value;
}

TEST (Parameters, LevelPositionLaw)
{
    EXPECT_NEAR (cmn::levelPositionToDb (cmn::defaultLevelPosition), 0.0f, 1e-5f);
    EXPECT_NEAR (cmn::levelPositionToDb (1.0f), 6.0f, 1e-6f);
    for (float db : { -60.0f, -12.0f, 0.0f, 3.0f, 6.0f })
        EXPECT_NEAR (cmn::levelPositionToDb (cmn::levelDbToPosition (db)), db, 1e-4f);
}

TEST (Parameters, ProductValueText)
{
    struct Case { float value; int length; const char* text; };
    // Length 0 gives the bare number without a point, while a set length can leave a trailing
    // point, as in "12." and "0.".
    const Case cases[] = {
        { 12.0f, 3, "12." }, { 12.0f, 0, "12" }, { -12.0f, 2, "-12." }, { 0.5f, 3, "0.5" },
        { 100.0f, 0, "100" }, { -7.0f, 0, "-7" }, { 0.0f, 2, "0." }, { 1.25f, 4, "1.25" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (quill::formatParameterValue (c.value, c.length), c.text) << c.value << " / " << c.length;
}

TEST (Parameters, TextRoundTripThroughTheHostInterface)
{
    // The editor's knobs ask for no length and show the bare number; hosts ask for a length
    // and get the unit, fitted to it.
    TestProcessor processor;
    auto* semitones = processor.parameterState.getParameter ("semitones");
    EXPECT_EQ (semitones->getText (semitones->convertTo0to1 (7.0f), 0), "7");
    // The unit keeps its space when there is room ("7 st") and loses it when the length is short
    // ("-12st"). Level text has one decimal, and a short length cuts into it: "-12.3dB" becomes
    // "-12.".
    EXPECT_EQ (semitones->getText (semitones->convertTo0to1 (7.0f), 128), "7 st");
    EXPECT_EQ (semitones->getText (semitones->convertTo0to1 (-12.0f), 5), "-12st");
    auto* pan = processor.parameterState.getParameter ("pan");
    EXPECT_EQ (pan->getText (pan->convertTo0to1 (-50.0f), 0), "-50");
    auto* input = processor.parameterState.getParameter ("in_level");
    EXPECT_EQ (input->getText (cmn::levelDbToPosition (-12.3f), 7), "-12.3dB");
    EXPECT_EQ (input->getText (cmn::levelDbToPosition (-12.3f), 4), "-12.");
    // Parsing accepts a bare number with no unit and returns it as a 0..1 value.
    EXPECT_NEAR (semitones->convertFrom0to1 (semitones->getValueForText ("-5")), -5.0f, 1e-5f);

    auto* mix = processor.parameterState.getParameter ("mix");
    EXPECT_NEAR (mix->convertFrom0to1 (mix->getValueForText ("42")), 42.0f, 1e-4f);
}

TEST (Parameters, BypassText)
{
    EXPECT_EQ (cmn::bypassToText (true, 0), "On");
    EXPECT_EQ (cmn::bypassToText (false, 10), "Off");

    struct Case { const char* text; bool value; };
    // Only "On" and "on" parse as true; other spellings and numbers read as off. The length
    // argument does not change the text.
    const Case cases[] = { { "On", true }, { "on", true }, { "ON", false }, { "1", false },
                           { "true", false }, { "Off", false }, { "", false } };
    for (const auto& c : cases)
        EXPECT_EQ (cmn::bypassFromText (c.text), c.value) << c.text;

    TestProcessor processor;
    auto* bypass = processor.getBypassParameter();
    EXPECT_EQ (bypass->getText (1.0f, 0), "On");
    EXPECT_EQ (bypass->getValueForText ("on"), 1.0f);
    EXPECT_EQ (bypass->getValueForText ("Off"), 0.0f);
}

TEST (Parameters, CreatorSuffixGoesToIdAndName)
{
    // The suffix is appended to both the id and the name, while the label stays empty.
    auto p = quill::createSemitonesParameter ("_2");
    EXPECT_EQ (p->paramID, "semitones_2");
    EXPECT_EQ (p->getName (100), "Semitones_2");
    EXPECT_EQ (p->getLabel(), "");
    EXPECT_EQ (p->getVersionHint(), 1);
    EXPECT_EQ (quill::createMixParameter ("")->get(), 100.0f);
}
