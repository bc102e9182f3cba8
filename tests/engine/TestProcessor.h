#pragma once

// A small product on the framework processor for the engine tests: it scales the block by a
// fixed gain and can report a latency, so the framework's audio path can be checked exactly.

#include "engine/PluginProcessor.h"
#include "TempFolder.h"

namespace quillet::test
{
class TestProcessor : public cmn::PluginProcessor
{
public:
    explicit TestProcessor (int latencyToReport = 0, int analyserFlags = 0)
        : latency (latencyToReport), flags (analyserFlags)
    {
        constructionFinished();
    }

    void prepareProcessing (double, int) override
    {
        ++prepareCount;
        setLatencySamples (latency);
    }

    void releaseProcessing() override { ++releaseCount; }

    void processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        ++processCount;
        buffer.applyGain (wetGain);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::add (buffer.getWritePointer (c), hum, buffer.getNumSamples());
    }

    void processAudioBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override { ++bypassedCount; }
    void resetProcessing() override { ++resetCount; }

    juce::String getProductCode() const override { return "tst"; }
    int getProductImageId() const override { return 6; }
    juce::String getPresetFileExtension() const override { return ".sp_preset"; }
    void createFactoryPresets (const juce::File&) override {}
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    int getAnalyserFlags() const override { return flags; }

    /** Sets a parameter by ID to a real (denormalised) value, as the host would. */
    void setParameter (const juce::String& id, float realValue)
    {
        auto* p = parameterState.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (realValue));
    }

    float wetGain = -1.0f;
    float hum = 0.0f;   // added to every processed sample
    int latency = 0;
    int flags = 0;
    int prepareCount = 0, releaseCount = 0, processCount = 0, bypassedCount = 0, resetCount = 0;
};

} // namespace quillet::test
