#pragma once

#include "standalone/StndlPluginHolder.h"

namespace cmn
{
/** The audio settings panel: JUCE's device selector and, when the processor could feed its own
    output back into its input, a toggle that mutes the audio input. Shown in an in-window dialog
    (StndlPluginHolder::showAudioSettingsDialog); it follows the selector's height.

    The dialog may outlive the holder (its modal state ends asynchronously): the holder then
    detaches the panel from the device manager before the manager goes. */
class StndlPluginHolder::SettingsComponent : public juce::Component
{
public:
    SettingsComponent (StndlPluginHolder& holder, juce::AudioDeviceManager& deviceManager,
                       int maxInputChannels, int maxOutputChannels);
    ~SettingsComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;

    /** Deletes the device selector (which listens to the device manager). */
    void detachFromDeviceManager();

    /** The device selector; null once detached. */
    juce::AudioDeviceSelectorComponent* getDeviceSelector() const noexcept { return deviceSelector.get(); }
    juce::ToggleButton& getMuteButton() noexcept { return shouldMuteButton; }

private:
    void fitToSelector();

    const bool hasFeedbackControls;
    std::unique_ptr<juce::AudioDeviceSelectorComponent> deviceSelector;
    juce::Label shouldMuteLabel;
    juce::ToggleButton shouldMuteButton;
    bool isResizing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsComponent)
};
} // namespace cmn
