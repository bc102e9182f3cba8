#pragma once

#include "editor/PluginControlPanel.h"
#include "engine/PluginProcessor.h"

#include <atomic>

/** The product's control panel: seven knobs (semitones, cents, bass, mid, treble, pan, mix) and
    a power LED over the panel's picture, each where the panel layout puts it.

    The LED is lit and the controls respond only while the processor is prepared and the plug-in
    is not bypassed. Changes of the "bypass" parameter and of the prepared state may come from any
    thread (the audio thread for automation, the host's for prepare and release); they only set a
    flag and trigger an update, which sets the LED and the controls on the message thread.

    The panel paints its seasonal decoration, when it has one, in a 40 x 40 square at the top
    right corner. */
class QuillCtrlPanel : public cmn::PluginControlPanel,
                       public juce::Slider::Listener,
                       public juce::AudioProcessorValueTreeState::Listener,
                       public cmn::FlaggedAsyncUpdater,
                       public cmn::PluginProcessor::Listener
{
public:
    /** The panel's size relative to its picture: 1628 x 623 gives 651 x 249. */
    static constexpr float sizeFactor = 0.4f;
    /** The knobs' value text. */
    static constexpr juce::uint32 valueTextColour = 0xff81b1ff;
    static constexpr float valueTextHeight = 14.0f;

    explicit QuillCtrlPanel (cmn::PluginEditor& editor);
    ~QuillCtrlPanel() override;

    /** Lights the LED (frame 1) and enables every control when the processor is prepared and
        "bypass" is off; otherwise the LED shows frame 0 and the controls are disabled. */
    void updatePowerLed();

    void createControls() override;
    void onLongPressOrRightClick() override {}

    void paint (juce::Graphics&) override;

    void sliderValueChanged (juce::Slider*) override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void processingStateChanged() override;

    /** Where the seasonal decoration is painted on a panel of this width. */
    static juce::Rectangle<float> decorationArea (int panelWidth);

private:
    void handleAsyncUpdate() override;

    cmn::PluginProcessor& processor;
    const juce::StringArray watchedParameterIds { "bypass" };

    // Set on whatever thread reports the change, taken on the message thread.
    std::atomic<bool> parameterChangePending { false };
    std::atomic<bool> processingStateChangePending { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillCtrlPanel)
};
