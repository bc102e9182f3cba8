/*
 * Runs the product's audio path: QuillProcessor turns parameter changes into settings of a
 * ShifterChain, which owns a pitch shifter and a tone stage that runs inside it through the
 * shifter's tone hook. Settings are stored in atomics by parameterChanged and read once per block
 * by process. Until prepareProcessing has built the shifter and stage, process and reset do
 * nothing. Editors come from one factory shared by all instances.
 */
#include "engine/QuillProcessor.h"
#include "engine/PitchShifter.h"
#include "engine/QuillParameters.h"
#include "engine/ToneStage.h"

#include <cmath>

//==============================================================================
ShifterChain::ShifterChain() = default;

ShifterChain::~ShifterChain()
{
    toneStage.reset();
    pitchShifter.reset();
}

double ShifterChain::computeRatio (int octaveValue, int semitoneValue, int centValue)
{
    // Octaves, semitones and cents add as exponents of 2: 7 semitones give 2^(7/12), about 1.498,
    // and -12 semitones with octave 0 give 0.5.
    return std::pow (2.0, semitoneValue / 12.0 + octaveValue + centValue / 1200.0);
}

bool ShifterChain::setSemitones (int value)
{
    value = juce::jlimit (-12, 12, value);
    // Returns true only when the clamped value differs from the stored one; with 12 stored,
    // setting 15 clamps to 12 and returns false.
    return semitones.exchange (value) != value;
}

bool ShifterChain::setCents (int value)
{
    value = juce::jlimit (-100, 100, value);
    return cents.exchange (value) != value;
}

bool ShifterChain::setMix (int percent)
{
    percent = juce::jlimit (0, 100, percent);
    return mix.exchange (percent) != percent;
}

void ShifterChain::prepare (int numChannels, double sampleRate, int maximumBlockSize)
{
    pitchShifter = std::make_unique<vqs::PitchShifter> (numChannels, sampleRate, maximumBlockSize);
    toneStage = std::make_unique<vqs::ToneStage> (sampleRate);

    auto* stage = toneStage.get();
    // The hook holds a raw pointer to the stage; each prepare replaces both together, so it points
    // at the stage built with it.
    pitchShifter->toneHook = [stage] (juce::dsp::AudioBlock<float>& block) { stage->process (block); };
}

void ShifterChain::reset() noexcept
{
    if (pitchShifter != nullptr)
        pitchShifter->reset();
    if (toneStage != nullptr)
    {
        // The controls as they are now, moved while the chain did not run included: the stage's
        // smoothing starts from them.
        storeToneControls();
        toneStage->reset();
    }
}

void ShifterChain::storeToneControls() noexcept
{
    // Copies the chain's four tone atomics into the stage; it needs the stage that prepare builds.
    toneStage->bass.store (bass.load());
    toneStage->mid.store (mid.load());
    toneStage->treble.store (treble.load());
    toneStage->pan.store (pan.load());
}

int ShifterChain::getLatencySamples() const
{
    return pitchShifter != nullptr ? pitchShifter->getLatencySamples() : 0;
}

void ShifterChain::process (juce::AudioBuffer<float>& buffer)
{
    if (pitchShifter == nullptr)
        return;

    const int s = semitones.load(), c = cents.load();
    // std::pow runs only when semitones or cents moved since the last block; otherwise the cached
    // ratio is passed on.
    if (s != appliedSemitones || c != appliedCents)
    {
        appliedSemitones = s;
        appliedCents = c;
        appliedRatio = (float) computeRatio (octave, s, c);
    }

    pitchShifter->setPitchRatio (appliedRatio);
    pitchShifter->setMixPercent ((float) mix.load());
    storeToneControls();

    pitchShifter->process (buffer);
}

//==============================================================================
namespace
{
int nearestInteger (float value)
{
    // The clamp keeps the int conversion in range, so 1e9 becomes 1000000.
    return (int) std::nearbyint (juce::jlimit (-1.0e6f, 1.0e6f, value)); // halves go to the even integer
}
} // namespace

QuillProcessor::QuillProcessor()
{
    using namespace quill;
    // These call the base class only, with the defaults (0, mix 100), while shifterChain is still
    // null.
    for (const auto& id : { paramIds::semitones, paramIds::cents, paramIds::bass, paramIds::mid,
                            paramIds::treble, paramIds::pan })
        cmn::PluginProcessor::parameterChanged (id, 0.0f);
    cmn::PluginProcessor::parameterChanged (paramIds::mix, 100.0f);

    shifterChain = std::make_unique<ShifterChain>();

    // The chain follows the parameters' current values from the start.
    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            parameterChanged (ranged->paramID, ranged->convertFrom0to1 (ranged->getValue()));

    constructionFinished();
}

QuillProcessor::~QuillProcessor()
{
    cancelPendingUpdate();
    shifterChain.reset();
}

namespace
{
// While the factory is null, hasEditor is false and createEditor returns nullptr.
std::atomic<QuillProcessor::EditorFactory> editorFactory { nullptr };
} // namespace

void QuillProcessor::setEditorFactory (EditorFactory factory)
{
    editorFactory.store (factory);
}

juce::AudioProcessorEditor* QuillProcessor::createEditor()
{
    const auto factory = editorFactory.load();
    return factory != nullptr ? factory (*this) : nullptr;
}

bool QuillProcessor::hasEditor() const
{
    return editorFactory.load() != nullptr;
}

void QuillProcessor::prepareProcessing (double sampleRate, int maximumBlockSize)
{
    // Every channel that carries the input is shifted: both sides of a mono input into a stereo
    // output, whose one input feeds both.
    const int numChannels = getFedChannels();

    shifterChain->prepare (numChannels, sampleRate, maximumBlockSize);

    // With no fed channels no latency is reported; the host is told only when the figure changes.
    const int latency = numChannels > 0 ? shifterChain->getLatencySamples() : 0;
    if (latency != getLatencySamples())
        setLatencySamples (latency);

    using namespace quill;
    // Each normalised value is clamped to 0..1 before conversion, and the chain is set from it
    // again.
    for (const auto& id : { paramIds::semitones, paramIds::cents, paramIds::bass, paramIds::mid,
                            paramIds::treble, paramIds::pan, paramIds::mix })
        if (auto* p = parameterState.getParameter (id))
            parameterChanged (id, p->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, p->getValue())));
}

void QuillProcessor::resetProcessing()
{
    shifterChain->reset();
}

void QuillProcessor::processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    shifterChain->process (buffer);
}

void QuillProcessor::parameterChanged (const juce::String& paramID, float value)
{
    cmn::PluginProcessor::parameterChanged (paramID, value);

    // Non-finite values, and calls before the chain exists, stop here.
    if (shifterChain == nullptr || ! std::isfinite (value))
        return;

    using namespace quill;
    // Tone controls reach the chain as proportions of their range after clamping: bass 50 on
    // -100..100 gives 0.75, pan -100 gives 0.
    auto proportion = [value] (const juce::NormalisableRange<float>& range)
    {
        return juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (juce::jlimit (range.start, range.end, value)));
    };

    // Pitch and mix are rounded to whole numbers first; an ID matching none of these leaves the
    // chain as it is.
    if (paramID == paramIds::semitones)      shifterChain->setSemitones (nearestInteger (value));
    else if (paramID == paramIds::cents)     shifterChain->setCents (nearestInteger (value));
    else if (paramID == paramIds::mix)       shifterChain->setMix (nearestInteger (value));
    else if (paramID == paramIds::bass)      shifterChain->setBass (proportion (bassRange));
    else if (paramID == paramIds::mid)       shifterChain->setMid (proportion (midRange));
    else if (paramID == paramIds::treble)    shifterChain->setTreble (proportion (trebleRange));
    else if (paramID == paramIds::pan)       shifterChain->setPan (proportion (panRange));
}
