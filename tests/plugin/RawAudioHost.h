#pragma once

// The built plug-ins' audio in hosts that are not built on JUCE: each format loaded straight
// through its entry points and driven call by call, so that a test chooses exactly what a given
// host does (the bus arrangements it asks for and which it activates, the channel counts and
// pointers it passes to process, including null ones). Ardour 7.3 drives VST 3 plug-ins this way.

#include "HostedQuillet.h"
#include "RawVst3Module.h"

#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <vector>

namespace rawvst
{
struct AEffect;
#include "platform/vst2/pluginterfaces/vst2.x/aeffectx.h"
} // namespace rawvst

namespace quillet::test
{
/** A plug-in processing one block: the host's channel pointers, any of which may be null. */
struct RawBlock
{
    std::vector<const float*> inputs;
    std::vector<float*> outputs;
    int numSamples = 0;
};

//==============================================================================
/** Parameter changes handed to a VST 3 plug-in in its next process call: one point per
    parameter, at the start of the block. */
class RawParameterChanges final : public Steinberg::Vst::IParameterChanges
{
public:
    void set (Steinberg::Vst::ParamID id, double normalisedValue)
    {
        for (auto& q : queues)
            if (q.id == id)
            {
                q.value = normalisedValue;
                return;
            }
        queues.push_back ({ id, normalisedValue });
    }

    bool isEmpty() const { return queues.empty(); }
    void clear() { queues.clear(); }

    Steinberg::int32 PLUGIN_API getParameterCount() override { return (Steinberg::int32) queues.size(); }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override
    {
        return index >= 0 && index < (Steinberg::int32) queues.size() ? &queues[(size_t) index] : nullptr;
    }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID&, Steinberg::int32&) override
    {
        return nullptr;
    }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** obj) override { *obj = nullptr; return Steinberg::kNoInterface; }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    struct Queue final : public Steinberg::Vst::IParamValueQueue
    {
        Queue (Steinberg::Vst::ParamID i, double v) : id (i), value (v) {}

        Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        Steinberg::int32 PLUGIN_API getPointCount() override { return 1; }
        Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& offset, Steinberg::Vst::ParamValue& v) override
        {
            if (index != 0)
                return Steinberg::kResultFalse;
            offset = 0;
            v = value;
            return Steinberg::kResultTrue;
        }
        Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32, Steinberg::Vst::ParamValue, Steinberg::int32&) override
        {
            return Steinberg::kResultFalse;
        }

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** obj) override { *obj = nullptr; return Steinberg::kNoInterface; }
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }

        Steinberg::Vst::ParamID id;
        double value;
    };

    std::vector<Queue> queues;
};

//==============================================================================
/** The VST 3 bundle's component and controller (RawVst3Module), with IComponent and
    IAudioProcessor called directly. */
class RawVst3AudioHost
{
public:
    explicit RawVst3AudioHost (const juce::File& bundle) : module (bundle)
    {
        if (module.isValid())
            module.component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, (void**) &processor);
        component = module.component;
        controller = module.controller;
    }

    ~RawVst3AudioHost()
    {
        if (processor != nullptr)
        {
            if (active)
                stop();
            processor->release();
        }
    }

    bool isValid() const { return processor != nullptr && controller != nullptr; }

    Steinberg::Vst::IComponent& getComponent() { return *component; }
    Steinberg::Vst::IAudioProcessor& getProcessor() { return *processor; }
    Steinberg::Vst::IEditController& getController() { return *controller; }

    /** The controller's ID of the parameter with this title; -1 when there is none. */
    Steinberg::int64 parameterId (const juce::String& title)
    {
        for (Steinberg::int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Steinberg::Vst::ParameterInfo info {};
            if (controller->getParameterInfo (i, info) == Steinberg::kResultOk
                && juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) info.title)) == title)
                return info.id;
        }
        return -1;
    }

    /** Queues a parameter change for the next process call, as a host's automation does. */
    void setParameter (const juce::String& title, double normalisedValue)
    {
        if (const auto id = parameterId (title); id >= 0)
            changes.set ((Steinberg::Vst::ParamID) id, normalisedValue);
        else
            ADD_FAILURE() << "no parameter " << title;
    }

    /** setupProcessing, as Ardour does before anything else. */
    Steinberg::tresult setup (double sampleRate, int maximumBlockSize)
    {
        Steinberg::Vst::ProcessSetup setup { Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32,
                                             maximumBlockSize, sampleRate };
        context.sampleRate = sampleRate;
        return processor->setupProcessing (setup);
    }

    Steinberg::tresult activateBuses (bool input, bool output)
    {
        using namespace Steinberg::Vst;
        const auto in = component->activateBus (kAudio, kInput, 0, input ? 1 : 0);
        const auto out = component->activateBus (kAudio, kOutput, 0, output ? 1 : 0);
        return in != Steinberg::kResultTrue ? in : out;
    }

    Steinberg::tresult arrange (Steinberg::Vst::SpeakerArrangement in, Steinberg::Vst::SpeakerArrangement out)
    {
        return processor->setBusArrangements (&in, 1, &out, 1);
    }

    Steinberg::Vst::SpeakerArrangement arrangement (bool input)
    {
        Steinberg::Vst::SpeakerArrangement a = 0;
        processor->getBusArrangement (input ? Steinberg::Vst::kInput : Steinberg::Vst::kOutput, 0, a);
        return a;
    }

    /** setActive and setProcessing, on. */
    void start()
    {
        component->setActive (1);
        processor->setProcessing (1);
        active = true;
    }

    void stop()
    {
        processor->setProcessing (0);
        component->setActive (0);
        active = false;
    }

    int latency() { return (int) processor->getLatencySamples(); }

    /** One process call with the block's channels on the first input and output bus; an empty
        side passes no bus, and without inputBusArray the input bus has no channel array (as a
        bus the host deactivated may). Queued parameter changes go with it. */
    Steinberg::tresult process (const RawBlock& block, bool inputBusArray = true)
    {
        Steinberg::Vst::AudioBusBuffers in {}, out {};
        in.numChannels = (Steinberg::int32) block.inputs.size();
        in.channelBuffers32 = inputBusArray ? const_cast<float**> (block.inputs.data()) : nullptr;
        out.numChannels = (Steinberg::int32) block.outputs.size();
        out.channelBuffers32 = const_cast<float**> (block.outputs.data());

        Steinberg::Vst::ProcessData data {};
        data.processMode = Steinberg::Vst::kRealtime;
        data.symbolicSampleSize = Steinberg::Vst::kSample32;
        data.numSamples = block.numSamples;
        data.numInputs = block.inputs.empty() ? 0 : 1;
        data.numOutputs = block.outputs.empty() ? 0 : 1;
        data.inputs = &in;
        data.outputs = &out;
        data.processContext = &context;
        data.inputParameterChanges = changes.isEmpty() ? nullptr : &changes;

        const auto result = processor->process (data);
        changes.clear();
        return result;
    }

private:
    RawVst3Module module;
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    bool active = false;
    Steinberg::Vst::ProcessContext context {};
    RawParameterChanges changes;
};

//==============================================================================
/** The VST 2.4 library through VSTPluginMain and its dispatcher, as a VST 2.4 host drives it. */
class RawVst2AudioHost
{
public:
    explicit RawVst2AudioHost (const juce::File& file)
    {
        if (! library.open (file.getFullPathName()))
            return;
        using Entry = rawvst::AEffect* (*) (rawvst::audioMasterCallback);
        if (auto entry = (Entry) library.getFunction ("VSTPluginMain"))
            effect = entry (&hostCallback);
        if (effect != nullptr)
            dispatch (rawvst::effOpen);
    }

    ~RawVst2AudioHost()
    {
        if (effect != nullptr)
        {
            dispatch (rawvst::effMainsChanged, 0, 0);
            dispatch (rawvst::effClose);
        }
    }

    bool isValid() const { return effect != nullptr; }
    rawvst::AEffect& getEffect() { return *effect; }

    void setParameter (int index, float normalisedValue) { effect->setParameter (effect, index, normalisedValue); }

    /** effSetSpeakerArrangement with the two arrangement types; returns the plug-in's answer. */
    rawvst::VstIntPtr arrange (int inputType, int inputChannels, int outputType, int outputChannels)
    {
        rawvst::VstSpeakerArrangement in {}, out {};
        in.type = inputType;
        in.numChannels = inputChannels;
        out.type = outputType;
        out.numChannels = outputChannels;
        return dispatch (rawvst::effSetSpeakerArrangement, 0, (rawvst::VstIntPtr) &in, &out);
    }

    /** Rate and block size, then resume: what a host does before processing. */
    void start (double sampleRate, int maximumBlockSize)
    {
        effect->dispatcher (effect, rawvst::effSetSampleRate, 0, 0, nullptr, (float) sampleRate);
        dispatch (rawvst::effSetBlockSize, 0, maximumBlockSize);
        dispatch (rawvst::effMainsChanged, 0, 1);
        dispatch (rawvst::effStartProcess);
        inputPointers.assign ((size_t) effect->numInputs, nullptr);
        outputPointers.assign ((size_t) effect->numOutputs, nullptr);
    }

    int latency() const { return effect->initialDelay; }

    /** effSetBlockSize and effSetSampleRate as a host sends them, resumed or not. */
    void setBlockSize (int samples) { dispatch (rawvst::effSetBlockSize, 0, samples); }
    void setSampleRate (double sampleRate) { effect->dispatcher (effect, rawvst::effSetSampleRate, 0, 0, nullptr, (float) sampleRate); }

    /** effMainsChanged: resume (true) or suspend (false). */
    void setResumed (bool resumed) { dispatch (rawvst::effMainsChanged, 0, resumed ? 1 : 0); }

    /** A dispatcher call with a pointer argument (a text buffer, say). */
    rawvst::VstIntPtr dispatch (int opcode, int index = 0, rawvst::VstIntPtr value = 0, void* ptr = nullptr)
    {
        return effect->dispatcher (effect, opcode, index, value, ptr, 0.0f);
    }

    /** processReplacing with the block's pointers; the host passes as many as the effect has
        inputs and outputs (padded with null pointers where the block holds fewer). */
    void process (const RawBlock& block)
    {
        for (size_t i = 0; i < inputPointers.size(); ++i)
            inputPointers[i] = i < block.inputs.size() ? const_cast<float*> (block.inputs[i]) : nullptr;
        for (size_t i = 0; i < outputPointers.size(); ++i)
            outputPointers[i] = i < block.outputs.size() ? block.outputs[i] : nullptr;
        effect->processReplacing (effect, inputPointers.data(), outputPointers.data(), block.numSamples);
    }

private:
    static rawvst::VstIntPtr hostCallback (rawvst::AEffect*, rawvst::VstInt32 opcode, rawvst::VstInt32,
                                           rawvst::VstIntPtr, void*, float)
    {
        return opcode == rawvst::audioMasterVersion ? 2400 : 0;
    }

    juce::DynamicLibrary library;
    rawvst::AEffect* effect = nullptr;
    std::vector<float*> inputPointers, outputPointers; // sized at start, so process allocates nothing
};

/** Loads the built plug-in of a format into the raw host for that format, leaving the other
    empty; false when this build has no plug-in targets (the test then skips). */
inline bool loadRawHost (Format format, std::unique_ptr<RawVst3AudioHost>& vst3, std::unique_ptr<RawVst2AudioHost>& vst2)
{
    const auto file = builtPlugin (format);
    if (file == juce::File())
        return false;

    if (format == Format::vst3)
        vst3 = std::make_unique<RawVst3AudioHost> (file);
    else
        vst2 = std::make_unique<RawVst2AudioHost> (file);
    return true;
}

/** Whether the raw host that loadRawHost made holds a working plug-in. */
inline bool rawHostIsValid (const std::unique_ptr<RawVst3AudioHost>& vst3, const std::unique_ptr<RawVst2AudioHost>& vst2)
{
    return vst3 != nullptr ? vst3->isValid() : vst2 != nullptr && vst2->isValid();
}
} // namespace quillet::test
