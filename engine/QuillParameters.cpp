/*
 * Defines the ranges, host texts and factories for the seven product parameters. Each factory
 * builds an AudioParameterFloat whose ID and name are a base plus a suffix. Its host text comes
 * from one of the ToText functions and is read back by panFromText or cmn::leadingNumber.
 * addPluginParameters adds all seven with an empty suffix, so their IDs are exactly the paramIds
 * strings.
 */
#include "engine/QuillParameters.h"
#include "engine/PluginParameters.h"

namespace quill
{
// Every range steps by 1 from a whole start, so values land on whole numbers; the -100 to 100
// ranges put 0 at 0.5 normalised.
const juce::NormalisableRange<float> semitonesRange { -12.0f, 12.0f, 1.0f };
const juce::NormalisableRange<float> centsRange { -100.0f, 100.0f, 1.0f };
const juce::NormalisableRange<float> bassRange { -100.0f, 100.0f, 1.0f };
const juce::NormalisableRange<float> midRange { -100.0f, 100.0f, 1.0f };
const juce::NormalisableRange<float> trebleRange { -100.0f, 100.0f, 1.0f };
const juce::NormalisableRange<float> panRange { -100.0f, 100.0f, 1.0f };
const juce::NormalisableRange<float> mixRange { 0.0f, 100.0f, 1.0f };

juce::String formatParameterValue (float value, int maximumLength)
{
    auto text = juce::String (value, maximumLength);

    // Trimming runs only when a point is present, so the zeros of a whole number such as "100"
    // stay.
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0");

    return text;
}

namespace
{
    /** The whole number of a value, as the knobs show it ("12", "-7", "0"). */
    juce::String wholeNumber (float value)
    {
        // Rounding comes first, so 6.6 is shown as 7 and -0.4 as 0.
        return formatParameterValue ((float) juce::roundToInt (value), 0);
    }

    juce::String unitText (float value, const juce::String& unit, int maximumLength)
    {
        // A positive maximumLength hands the number and unit to cmn::fitValueText; otherwise the
        // bare number is returned.
        return maximumLength > 0 ? cmn::fitValueText (wholeNumber (value), unit, maximumLength) : wholeNumber (value);
    }
} // namespace

juce::String semitonesToText (float value, int maximumLength) { return unitText (value, "st", maximumLength); }
juce::String centsToText (float value, int maximumLength)     { return unitText (value, "ct", maximumLength); }
juce::String percentToText (float value, int maximumLength)   { return unitText (value, "%", maximumLength); }

juce::String panToText (float value, int maximumLength)
{
    if (maximumLength <= 0)
        return wholeNumber (value);

    const int amount = juce::roundToInt (value);
    // The sign becomes the side letter and the amount its absolute value: -49.6 rounds to -50 and
    // reads "L50", 0.3 rounds to 0 and reads "C".
    const auto text = amount == 0 ? juce::String ("C") : (amount < 0 ? "L" : "R") + juce::String (std::abs (amount));
    // Cut to maximumLength characters, so with 2 the text "L50" becomes "L5".
    return text.substring (0, maximumLength);
}

float panFromText (const juce::String& text)
{
    const auto t = text.trim().toUpperCase();
    // A side letter counts at either end of the trimmed, upper-cased text, so "l50" and "50 r" are
    // both read; with L at one end and R at the other, L wins.
    const bool left = t.startsWithChar ('L') || t.endsWithChar ('L');
    const bool right = t.startsWithChar ('R') || t.endsWithChar ('R');
    if (! left && ! right)
        return cmn::leadingNumber (t); // "C" and "-50" alike

    // The sign is dropped so the side alone sets it: "L-20" and "L20" both give -20.
    const float amount = std::abs (cmn::leadingNumber (t.trimCharactersAtStart ("LR ").trimCharactersAtEnd ("LR ")));
    return left ? -amount : amount;
}

namespace
{
    using TextFunction = juce::String (*) (float, int);
    using ValueFunction = float (*) (const juce::String&);

    std::unique_ptr<juce::AudioParameterFloat> createParameter (const juce::String& baseId, const juce::String& baseName,
                                                                const juce::NormalisableRange<float>& range,
                                                                float defaultValue, const std::string& suffix,
                                                                TextFunction toText, ValueFunction fromText = cmn::leadingNumber)
    {
        return std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { baseId + juce::String (suffix), 1 }, baseName + juce::String (suffix), range, defaultValue,
            juce::AudioParameterFloatAttributes().withAutomatable (true)
                                                 .withStringFromValueFunction (toText)
                                                 .withValueFromStringFunction (fromText));
    }
} // namespace

std::unique_ptr<juce::AudioParameterFloat> createSemitonesParameter (const std::string& s) { return createParameter (paramIds::semitones, "Semitones", semitonesRange, 0.0f, s, semitonesToText); }
std::unique_ptr<juce::AudioParameterFloat> createCentsParameter (const std::string& s)     { return createParameter (paramIds::cents, "Cents", centsRange, 0.0f, s, centsToText); }
std::unique_ptr<juce::AudioParameterFloat> createBassParameter (const std::string& s)      { return createParameter (paramIds::bass, "Bass", bassRange, 0.0f, s, percentToText); }
std::unique_ptr<juce::AudioParameterFloat> createMidParameter (const std::string& s)       { return createParameter (paramIds::mid, "Mid", midRange, 0.0f, s, percentToText); }
std::unique_ptr<juce::AudioParameterFloat> createTrebleParameter (const std::string& s)    { return createParameter (paramIds::treble, "Treble", trebleRange, 0.0f, s, percentToText); }
// Pan is the only parameter read with panFromText; mix alone defaults to 100, the others to 0.
std::unique_ptr<juce::AudioParameterFloat> createPanParameter (const std::string& s)       { return createParameter (paramIds::pan, "Pan", panRange, 0.0f, s, panToText, panFromText); }
std::unique_ptr<juce::AudioParameterFloat> createMixParameter (const std::string& s)       { return createParameter (paramIds::mix, "Mix", mixRange, 100.0f, s, percentToText); }
} // namespace quill

void addPluginParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    using namespace quill;
    layout.add (createSemitonesParameter (""), createCentsParameter (""), createBassParameter (""),
                createMidParameter (""), createTrebleParameter (""), createPanParameter (""),
                createMixParameter (""));
}
