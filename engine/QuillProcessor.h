#pragma once

#include "engine/PluginProcessor.h"

#include <atomic>
#include <memory>

namespace vqs { class PitchShifter; }
namespace vqs { class ToneStage; }

/** The product's DSP: the pitch shifter and the tone and pan stage, and the settings that drive
    them. The settings are atomics that live as long as the processor; any thread may write them,
    and the audio thread pulls them into the current shifter and tone stage once per block, so a
    parameter change can never reach a DSP object that prepare is replacing. */
class ShifterChain
{
public:
    ShifterChain();
    ~ShifterChain();

    /** Host thread, never concurrent with process(): builds a fresh shifter and tone stage. */
    void prepare (int numChannels, double sampleRate, int maximumBlockSize);

    /** Audio thread: applies the current settings and shifts, shapes and mixes the buffer in place. */
    void process (juce::AudioBuffer<float>& buffer);

    /** Audio thread: the shifter and the tone stage start again from silence, the tone stage's
        smoothing from the current controls. */
    void reset() noexcept;

    /** The latency of the current shifter in samples, 0 without one or without channels. */
    int getLatencySamples() const;

    // Settings, from any thread. Each returns true when the value changed.
    bool setSemitones (int value);
    bool setCents (int value);
    bool setMix (int percent);
    void setBass (float proportion) { bass.store (proportion); }
    void setMid (float proportion) { mid.store (proportion); }
    void setTreble (float proportion) { treble.store (proportion); }
    void setPan (float proportion) { pan.store (proportion); }

    int getSemitones() const { return semitones.load(); }
    int getCents() const { return cents.load(); }
    int getMix() const { return mix.load(); }
    /** The ratio of the current semitones and cents, as the shifter gets it. */
    float getRatio() const { return (float) computeRatio (octave, semitones.load(), cents.load()); }

    bool hasShifter() const { return pitchShifter != nullptr; }
    vqs::ToneStage* getToneStage() const { return toneStage.get(); }

    /** 2^(semitones/12 + octave + cents/1200), in double precision. */
    static double computeRatio (int octave, int semitones, int cents);

private:
    /** Audio thread: hands the current tone controls to the tone stage. */
    void storeToneControls() noexcept;

    std::unique_ptr<vqs::PitchShifter> pitchShifter;
    std::unique_ptr<vqs::ToneStage> toneStage;

    const int octave = 0;
    std::atomic<int> semitones { 0 }, cents { 0 }, mix { 50 };
    std::atomic<float> bass { 0.5f }, mid { 0.5f }, treble { 0.5f }, pan { 0.5f };

    // The audio thread's ratio, worked out from semitones and cents when either changed: two
    // threads setting one each can never leave a ratio made of a stale pair.
    int appliedSemitones = 0, appliedCents = 0;
    float appliedRatio = 1.0f;
};

/** The product processor: pitch shift by semitones and cents, tone and pan on the shifted signal,
    and a dry/wet mix. */
class QuillProcessor : public cmn::PluginProcessor
{
public:
    QuillProcessor();
    ~QuillProcessor() override;

    /** Makes the product editor for a processor, sized and initialised, owned by the caller. The
        editor layer installs it (the engine does not link the interface); without one the
        processor reports no editor. */
    using EditorFactory = juce::AudioProcessorEditor* (*) (QuillProcessor&);
    static void setEditorFactory (EditorFactory factory);

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    void prepareProcessing (double sampleRate, int maximumBlockSize) override;
    void releaseProcessing() override {}
    void resetProcessing() override;
    void processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterChanged (const juce::String& paramID, float value) override;

    juce::String getProductCode() const override { return "qlt"; }
    int getProductImageId() const override { return 6; }
    juce::String getPresetFileExtension() const override { return ".sp_preset"; }
    void createFactoryPresets (const juce::File&) override {}
    int getAnalyserFlags() const override { return 7; }

    ShifterChain& getShifterChain() { return *shifterChain; }

private:
    std::unique_ptr<ShifterChain> shifterChain;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillProcessor)
};

