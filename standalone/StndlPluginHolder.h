#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace cmn
{
/** Runs the product processor as a standalone application: owns the processor, an audio device
    manager and a processor player, feeds the device's audio to the processor, keeps the device
    setup, the processor state and the last state file in a settings file, mutes the audio input
    against feedback, and saves and loads state files.

    The device callbacks run on the audio device's thread; of what the message thread changes they
    read only the mute flag (atomic). Everything else runs on the message thread. */
class StndlPluginHolder : public juce::AudioIODeviceCallback,
                          private juce::Timer,
                          private juce::Value::Listener
{
public:
    /** A channel configuration: numbers of inputs and outputs. */
    struct PluginInOuts
    {
        short numIns, numOuts;
    };

    /** Where the processor and the audio device types come from. Empty functions stand for the
        product's own processor (createProductProcessor) and JUCE's device types for this system
        (ALSA and JACK on Linux); tests and embedding programs supply their own. */
    struct Factories
    {
        std::function<std::unique_ptr<juce::AudioProcessor>()> createProcessor;
        std::function<void (juce::OwnedArray<juce::AudioIODeviceType>&)> createDeviceTypes;
    };

    class CallbackMaxSizeEnforcer;
    class SettingsComponent;

    /** The device manager, with the device types the factories give. */
    class DeviceManager : public juce::AudioDeviceManager
    {
    public:
        std::function<void (juce::OwnedArray<juce::AudioIODeviceType>&)> deviceTypeFactory;

        void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override
        {
            if (deviceTypeFactory)
                deviceTypeFactory (types);
            else
                juce::AudioDeviceManager::createAudioDeviceTypes (types);
        }
    };

    /** Settings keys. */
    static constexpr const char* audioSetupKey = "audioSetup";
    static constexpr const char* shouldMuteInputKey = "shouldMuteInput";
    static constexpr const char* filterStateKey = "filterState";
    static constexpr const char* lastStateFileKey = "lastStateFile";

    /** The settings are owned only when takeOwnershipOfSettings is true; the others are kept for
        later device (re)initialisation. Creates the processor and opens the audio device. */
    StndlPluginHolder (juce::PropertySet* settingsToUse,
                       bool takeOwnershipOfSettings = false,
                       const juce::String& preferredDefaultDeviceName = {},
                       const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetupOptions = nullptr,
                       const juce::Array<PluginInOuts>& channels = {},
                       bool shouldAutoOpenMidiDevices = false,
                       Factories factories = {});

    ~StndlPluginHolder() override;

    //==============================================================================
    // juce::AudioIODeviceCallback (device thread)
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    //==============================================================================
    /** Makes a new processor (marked as running in a standalone application) in place of the old
        one, which stops playing first; startPlaying plays the new one. */
    virtual void createPlugin();

    /** Stops playing and deletes the processor. */
    virtual void deletePlugin();

    /** The product's processor, as the application makes it: with the product's own editor. */
    static std::unique_ptr<juce::AudioProcessor> createProductProcessor();

    void init (bool enableAudioInput, const juce::String& preferredDefaultDeviceName);

    /** Hands the processor to the player, or takes it away (under the player's lock). */
    void startPlaying();
    void stopPlaying();

    /** The processor state under "filterState" (Base64), written or read back. */
    void savePluginState();
    void reloadPluginState();

    /** The device setup under "audioSetup" and the mute flag, written or read back; reading opens
        the saved device, or the default one when there is none or it cannot be opened. */
    void saveAudioDeviceState();
    void reloadAudioDeviceState (bool enableAudioInput, const juce::String& preferredDefaultDeviceName,
                                 const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetupOptions);

    /** Asynchronous file choosers for state files; the pattern is "*" + fileSuffix ("*." + the
        suffix when it has no leading dot), none for an empty suffix. */
    void askUserToSaveState (const juce::String& fileSuffix = {});
    void askUserToLoadState (const juce::String& fileSuffix = {});
    static juce::String getFilePatterns (const juce::String& fileSuffix);

    /** What the choosers do with the chosen file; nothing for an empty choice. A file that cannot
        be read or written whole, or (for the product's processor) that holds no complete state,
        shows a warning and leaves the processor as it was. */
    void onLoadStateFileChosen (const juce::File& file);
    void onSaveStateFileChosen (const juce::File& file);

    /** Shows the audio settings in an in-window dialog over `parent`. */
    void showAudioSettingsDialog (juce::Component& parent);

    /** Closes the audio settings dialogs still open and detaches them from the device manager
        (the destructor does this: a dialog's deletion may come after the holder's). */
    void closeSettingsPanels();

    /** True while an audio device is open. */
    bool hasOpenDevice() const { return deviceManager.getCurrentAudioDevice() != nullptr; }

    /** The numbers of audio inputs and outputs the device is opened for (from the first channel
        configuration when there is one, else from the processor's main buses as created). */
    int getNumInputChannels() const noexcept { return numInputChannels; }
    int getNumOutputChannels() const noexcept { return numOutputChannels; }

    juce::PropertySet* getSettings() const noexcept { return settings; }

    //==============================================================================
    std::unique_ptr<CallbackMaxSizeEnforcer> maxSizeEnforcer;
    juce::PropertySet* settings = nullptr;
    std::unique_ptr<juce::AudioProcessor> processor;
    DeviceManager deviceManager;
    juce::AudioProcessorPlayer player;
    juce::Array<PluginInOuts> channelConfiguration;
    bool processorHasPotentialFeedbackLoop = true;
    std::atomic<bool> muteInput { true };
    juce::Value shouldMuteInput;

private:
    void timerCallback() override;
    void valueChanged (juce::Value& value) override;
    juce::File getLastStateFile() const;
    bool rememberStateFile (const juce::File& file);
    void showWarning (const juce::String& title, const juce::String& message);
    void prepareChooserForKeyboard();

    std::unique_ptr<juce::PropertySet> ownedSettings;
    Factories factories;
    std::unique_ptr<juce::AudioDeviceManager::AudioDeviceSetup> preferredSetup;
    int numInputChannels = 0, numOutputChannels = 0;

    bool autoOpenMidiDevices = false;
    juce::Array<juce::MidiDeviceInfo> lastMidiDevices;
    std::unique_ptr<juce::FileChooser> stateFileChooser;
    class ChooserKeyboard;
    std::unique_ptr<ChooserKeyboard> chooserKeyboard;   // while JUCE's own chooser shows
    juce::Array<juce::Component::SafePointer<juce::Component>> settingsPanels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StndlPluginHolder)
};

/** The callback the device manager really calls: it splits every device block into consecutive
    chunks of at most the device's buffer size at start, offsetting every channel pointer by the
    chunk's start, and hands each chunk to the holder. Its channel-pointer arrays are sized when the
    device starts, so the device thread never allocates. */
class StndlPluginHolder::CallbackMaxSizeEnforcer : public juce::AudioIODeviceCallback
{
public:
    explicit CallbackMaxSizeEnforcer (juce::AudioIODeviceCallback& callbackToUse) : target (callbackToUse) {}

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;


private:
    juce::AudioIODeviceCallback& target;
    int maximumSize = 0;
    double sampleRate = 0.0;
    std::vector<const float*> storedInputChannels;
    std::vector<float*> storedOutputChannels;
};
} // namespace cmn
