#pragma once

// Helpers for the standalone shell tests: an audio device type whose devices the test drives
// itself (there is no sound card in CI), a processor that records what reaches it, and the
// factories that put them into a holder.

#include "engine/QuillProcessor.h"
#include "standalone/StndlPluginHolder.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <vector>

namespace quillet::test
{
/** A device with two inputs and two outputs at 48 kHz and a 512-sample buffer. It runs no thread:
    deliver() plays the device thread and hands one block to the callback. Delivering allocates
    nothing once the device is open. */
class FakeAudioDevice : public juce::AudioIODevice
{
public:
    static constexpr int bufferSize = 512;
    static constexpr int maxDeliveredBlock = 4096;
    static constexpr double sampleRate = 48000.0;

    explicit FakeAudioDevice (const juce::String& deviceName) : juce::AudioIODevice (deviceName, "Fake") {}
    ~FakeAudioDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "Out 1", "Out 2" }; }
    juce::StringArray getInputChannelNames() override { return { "In 1", "In 2" }; }
    juce::Array<double> getAvailableSampleRates() override { return { sampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { bufferSize }; }
    int getDefaultBufferSize() override { return bufferSize; }

    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double, int) override
    {
        activeInputs = inputs;
        activeInputs.setRange (2, activeInputs.getHighestBit() + 1, false);
        activeOutputs = outputs;
        activeOutputs.setRange (2, activeOutputs.getHighestBit() + 1, false);
        inputData.setSize (activeInputs.countNumberOfSetBits(), maxDeliveredBlock);
        opened = true;
        return {};
    }

    void close() override
    {
        stop();
        opened = false;
    }

    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (newCallback == nullptr || isPlaying())
            return;
        newCallback->audioDeviceAboutToStart (this);
        const juce::ScopedLock sl (callbackLock);
        callback = newCallback;
    }

    void stop() override
    {
        juce::AudioIODeviceCallback* old = nullptr;
        {
            const juce::ScopedLock sl (callbackLock);
            old = std::exchange (callback, nullptr);
        }
        if (old != nullptr)
            old->audioDeviceStopped();
    }

    bool isPlaying() override
    {
        const juce::ScopedLock sl (callbackLock);
        return callback != nullptr;
    }

    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    /** Sizes a buffer for the output channels of blocks up to maxDeliveredBlock samples. */
    void prepareOutputs (juce::AudioBuffer<float>& outputs) const
    {
        outputs.setSize (activeOutputs.countNumberOfSetBits(), maxDeliveredBlock);
    }

    /** One device block of `numSamples` (at most maxDeliveredBlock): every input sample is
        `inputValue`; `outputs` is sized with prepareOutputs (or here, which allocates). False when
        the device is not running. Like a real device, it holds its lock while the callback runs. */
    bool deliver (int numSamples, float inputValue, juce::AudioBuffer<float>& outputs)
    {
        if (outputs.getNumChannels() != activeOutputs.countNumberOfSetBits() || outputs.getNumSamples() < numSamples)
            prepareOutputs (outputs);

        for (int c = 0; c < inputData.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (inputData.getWritePointer (c), inputValue, numSamples);
        outputs.clear();

        const std::uint64_t time = 1000000000;
        juce::AudioIODeviceCallbackContext context;
        context.hostTimeNs = &time;

        const juce::ScopedLock sl (callbackLock);
        if (callback == nullptr)
            return false;
        callback->audioDeviceIOCallbackWithContext (inputData.getArrayOfReadPointers(), inputData.getNumChannels(),
                                                    outputs.getArrayOfWritePointers(), outputs.getNumChannels(),
                                                    numSamples, context);
        return true;
    }

private:
    juce::CriticalSection callbackLock;
    juce::AudioIODeviceCallback* callback = nullptr;
    juce::BigInteger activeInputs, activeOutputs;
    juce::AudioBuffer<float> inputData;
    bool opened = false;
};

/** A device type "Fake" offering the named devices (none at all for an empty list). */
class FakeAudioDeviceType : public juce::AudioIODeviceType
{
public:
    explicit FakeAudioDeviceType (juce::StringArray deviceNames)
        : juce::AudioIODeviceType ("Fake"), names (std::move (deviceNames)) {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return names; }
    int getDefaultDeviceIndex (bool) const override { return names.isEmpty() ? -1 : 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override
    {
        return device != nullptr ? names.indexOf (device->getName()) : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return false; }

    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
    {
        const auto name = outputName.isNotEmpty() ? outputName : inputName;
        return names.contains (name) ? new FakeAudioDevice (name) : nullptr;
    }

private:
    juce::StringArray names;
};

/** Factories that give a holder the fake devices (and, when given, a processor of the test's). */
inline cmn::StndlPluginHolder::Factories fakeDevices (juce::StringArray deviceNames = { "Fake A", "Fake B" },
                                                      std::function<std::unique_ptr<juce::AudioProcessor>()> processor = {})
{
    cmn::StndlPluginHolder::Factories factories;
    factories.createProcessor = std::move (processor);
    factories.createDeviceTypes = [deviceNames] (juce::OwnedArray<juce::AudioIODeviceType>& types)
    {
        types.add (new FakeAudioDeviceType (deviceNames));
    };
    return factories;
}

inline FakeAudioDevice* currentFakeDevice (cmn::StndlPluginHolder& holder)
{
    return dynamic_cast<FakeAudioDevice*> (holder.deviceManager.getCurrentAudioDevice());
}

/** A stereo processor that records each block it is given: its size, where its first channel
    starts and the largest input magnitude. The record is fixed in size; no call allocates. */
class RecordingProcessor : public cmn::DummyProcessor
{
public:
    struct Call
    {
        int numSamples = 0;
        const float* firstChannel = nullptr;
        float inputPeak = 0.0f;
    };

    RecordingProcessor()
        : cmn::DummyProcessor (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                                 .withOutput ("Out", juce::AudioChannelSet::stereo(), true)) {}

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        if (numCalls >= (int) calls.size())
            return;
        auto& call = calls[(size_t) numCalls++];
        call.numSamples = buffer.getNumSamples();
        call.firstChannel = buffer.getReadPointer (0);
        call.inputPeak = buffer.getMagnitude (0, buffer.getNumSamples());
    }

    void reset() { numCalls = 0; }

    const juce::String getName() const override { return "Recorder"; }
    void prepareToPlay (double, int blockSize) override { preparedBlockSize = blockSize; }

    std::array<Call, 64> calls {};
    int numCalls = 0;
    int preparedBlockSize = 0;
};

/** The real value of a parameter of the product processor. */
inline float parameterValue (juce::AudioProcessor& processor, const juce::String& id)
{
    auto& product = dynamic_cast<cmn::PluginProcessor&> (processor);
    return product.parameterState.getRawParameterValue (id)->load();
}

inline void setParameterValue (juce::AudioProcessor& processor, const juce::String& id, float realValue)
{
    auto& product = dynamic_cast<cmn::PluginProcessor&> (processor);
    auto* parameter = product.parameterState.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (realValue));
}
} // namespace quillet::test
