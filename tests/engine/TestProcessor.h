#pragma once

// A small product on the framework processor for the engine tests: it scales the block by a
// fixed gain and can report a latency, so the framework's audio path can be checked exactly.

#include "engine/PluginProcessor.h"
#include "TempFolder.h"

#include <cstdlib>
#include <optional>
#include <string>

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
    int latency = 0;
    int flags = 0;
    int prepareCount = 0, releaseCount = 0, processCount = 0, bypassedCount = 0, resetCount = 0;
};

/** Points HOME at a fresh temporary folder (and clears XDG_CONFIG_HOME) for its lifetime, so that
    processors made meanwhile keep their settings file there. Make it before the processor. */
class ScopedTempHome
{
public:
    ScopedTempHome()
        : dir (createUniqueTempFolder ("quillet_home"))
    {
        setenv ("HOME", dir.getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_CONFIG_HOME");
    }

    ~ScopedTempHome()
    {
        restore ("HOME", oldHome);
        restore ("XDG_CONFIG_HOME", oldConfig);
        dir.deleteRecursively();
    }

    const juce::File dir;

private:
    static std::optional<std::string> get (const char* name)
    {
        if (const char* v = std::getenv (name))
            return std::string (v);
        return std::nullopt;
    }

    static void restore (const char* name, const std::optional<std::string>& value)
    {
        if (value)
            setenv (name, value->c_str(), 1);
        else
            unsetenv (name);
    }

    std::optional<std::string> oldHome = get ("HOME"), oldConfig = get ("XDG_CONFIG_HOME");

    JUCE_DECLARE_NON_COPYABLE (ScopedTempHome)
};
} // namespace quillet::test
