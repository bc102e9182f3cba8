#include "engine/QuillParameters.h"
#include "engine/PluginParameters.h"

namespace quill
{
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

    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0");

    return text;
}

namespace
{
    std::unique_ptr<juce::AudioParameterFloat> createParameter (const juce::String& baseId, const juce::String& baseName,
                                                                const juce::NormalisableRange<float>& range,
                                                                float defaultValue, const std::string& suffix)
    {
        return std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { baseId + juce::String (suffix), 1 }, baseName + juce::String (suffix), range, defaultValue,
            juce::AudioParameterFloatAttributes().withAutomatable (true)
                                                 .withLabel (baseName)
                                                 .withStringFromValueFunction (formatParameterValue));
    }
} // namespace

std::unique_ptr<juce::AudioParameterFloat> createSemitonesParameter (const std::string& s) { return createParameter (paramIds::semitones, "Semitones", semitonesRange, 0.0f, s); }
std::unique_ptr<juce::AudioParameterFloat> createCentsParameter (const std::string& s)     { return createParameter (paramIds::cents, "Cents", centsRange, 0.0f, s); }
std::unique_ptr<juce::AudioParameterFloat> createBassParameter (const std::string& s)      { return createParameter (paramIds::bass, "Bass", bassRange, 0.0f, s); }
std::unique_ptr<juce::AudioParameterFloat> createMidParameter (const std::string& s)       { return createParameter (paramIds::mid, "Mid", midRange, 0.0f, s); }
std::unique_ptr<juce::AudioParameterFloat> createTrebleParameter (const std::string& s)    { return createParameter (paramIds::treble, "Treble", trebleRange, 0.0f, s); }
std::unique_ptr<juce::AudioParameterFloat> createPanParameter (const std::string& s)       { return createParameter (paramIds::pan, "Pan", panRange, 0.0f, s); }
std::unique_ptr<juce::AudioParameterFloat> createMixParameter (const std::string& s)       { return createParameter (paramIds::mix, "Mix", mixRange, 100.0f, s); }
} // namespace quill

void addPluginParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    using namespace quill;
    layout.add (createSemitonesParameter (""), createCentsParameter (""), createBassParameter (""),
                createMidParameter (""), createTrebleParameter (""), createPanParameter (""),
                createMixParameter (""));
}
