/*
 * Runs a processor as a standalone application on the message thread, while the audio device's
 * thread calls in through a chunking callback. The device manager's registered callback is the
 * CallbackMaxSizeEnforcer, which cuts oversized device blocks into buffer-sized chunks and hands
 * each one to the holder; the holder zeroes the input count while muted and passes the chunk to
 * the processor player. The constructor must make the processor before init, because init opens
 * the device with the channel counts taken from it, restores the saved state and only then hands
 * the processor to the player. The settings file keeps the device setup, the mute flag, the Base64
 * processor state and the last state file. State files are chosen with asynchronous file choosers,
 * and JUCE's own chooser dialog gets a keyboard helper.
 */
#include "standalone/StndlPluginHolder.h"
#include "standalone/StndlPluginHolderSettings.h"
#include "editor/QuillEditor.h"
#include "engine/QuillProcessor.h"
#include "ui/FullClientDialog.h"
#include "ui/KeyboardFocusIndicator.h"
#include "platform/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <limits>

namespace cmn
{
//==============================================================================
void StndlPluginHolder::CallbackMaxSizeEnforcer::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // This size becomes the chunk limit for later blocks, and zero or less turns chunking off.
    maximumSize = device->getCurrentBufferSizeSamples();
    sampleRate = device->getCurrentSampleRate();
    // The pointer arrays are sized here, outside the device callback, to the number of active
    // channels (set bits in each mask), so the callback only refills them.
    storedInputChannels.resize ((size_t) device->getActiveInputChannels().countNumberOfSetBits());
    storedOutputChannels.resize ((size_t) device->getActiveOutputChannels().countNumberOfSetBits());

    // The target is told last, so it starts with the same device these fields were taken from.
    target.audioDeviceAboutToStart (device);
}

void StndlPluginHolder::CallbackMaxSizeEnforcer::audioDeviceStopped()
{
    target.audioDeviceStopped();
}

void StndlPluginHolder::CallbackMaxSizeEnforcer::audioDeviceIOCallbackWithContext (
    const float* const* inputChannelData, int numInputChannels,
    float* const* outputChannelData, int numOutputChannels,
    int numSamples, const juce::AudioIODeviceCallbackContext& context)
{
    // A block no larger than the limit passes through untouched. With a limit of 256, a block of
    // 256 goes straight on and a block of 257 is split.
    if (maximumSize <= 0 || numSamples <= maximumSize)
    {
        target.audioDeviceIOCallbackWithContext (inputChannelData, numInputChannels, outputChannelData,
                                                 numOutputChannels, numSamples, context);
        return;
    }

    // Only the channels the arrays were sized for at start are passed on; any further output
    // channel is silenced rather than left holding whatever the device had in it.
    const int numIns = juce::jmin (numInputChannels, (int) storedInputChannels.size());
    // An array sized at start bounds how many channels each chunk can carry, even if the device
    // reports more.
    const int numOuts = juce::jmin (numOutputChannels, (int) storedOutputChannels.size());
    // Extra output channels are cleared over the whole block once, before any chunking.
    for (int c = numOuts; c < numOutputChannels; ++c)
        juce::FloatVectorOperations::clear (outputChannelData[c], numSamples);

    // For example, 600 samples with a limit of 256 go out as chunks of 256, 256 and 88, starting
    // at positions 0, 256 and 512.
    for (int position = 0; position < numSamples;)
    {
        const int chunk = juce::jmin (maximumSize, numSamples - position);

        // Each chunk's channel pointers point into the caller's buffers at the chunk's offset, so
        // no audio is copied.
        for (int c = 0; c < numIns; ++c)
            storedInputChannels[(size_t) c] = inputChannelData[c] + position;
        for (int c = 0; c < numOuts; ++c)
            storedOutputChannels[(size_t) c] = outputChannelData[c] + position;

        // Each chunk carries the host time of its own first sample.
        std::uint64_t chunkTime = 0;
        // The copy keeps every other field of the context; only the host time is replaced.
        juce::AudioIODeviceCallbackContext chunkContext (context);
        if (context.hostTimeNs != nullptr && sampleRate > 0.0)
        {
            // The host time is offset by the chunk's start in nanoseconds: position 256 at 48000
            // Hz adds 256 × 1e9 / 48000 ≈ 5,333,333 ns.
            chunkTime = *context.hostTimeNs + (std::uint64_t) ((double) position * 1.0e9 / sampleRate);
            // chunkTime lives until the end of this loop pass, so the pointer stays valid through
            // the target call below.
            chunkContext.hostTimeNs = &chunkTime;
        }

        target.audioDeviceIOCallbackWithContext (storedInputChannels.data(), numIns, storedOutputChannels.data(),
                                                 numOuts, chunk, chunkContext);
        position += chunk;
    }
}

//==============================================================================
std::unique_ptr<juce::AudioProcessor> StndlPluginHolder::createProductProcessor()
{
    // The application shows the product's own editor, as the plug-ins do.
    QuillEditor::installEditor();
    // This processor is used only when the factories supply no processor of their own.
    return std::make_unique<QuillProcessor>();
}

StndlPluginHolder::StndlPluginHolder (juce::PropertySet* settingsToUse,
                                      bool takeOwnershipOfSettings,
                                      const juce::String& preferredDefaultDeviceName,
                                      const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetupOptions,
                                      const juce::Array<PluginInOuts>& channels,
                                      bool shouldAutoOpenMidiDevices,
                                      Factories factoriesToUse)
    : maxSizeEnforcer (std::make_unique<CallbackMaxSizeEnforcer> (*this)),
      settings (settingsToUse),
      channelConfiguration (channels),
      ownedSettings (takeOwnershipOfSettings ? settingsToUse : nullptr),
      factories (std::move (factoriesToUse)),
      autoOpenMidiDevices (shouldAutoOpenMidiDevices)
{
    // The factory must be in place before the device manager's first initialise, which is when it
    // creates its device types.
    deviceManager.deviceTypeFactory = factories.createDeviceTypes;
    if (preferredSetupOptions != nullptr)
        preferredSetup = std::make_unique<juce::AudioDeviceManager::AudioDeviceSetup> (*preferredSetupOptions);

    // The listener is attached before the assignment, so the value's change notification reaches
    // valueChanged, which copies it into muteInput.
    shouldMuteInput.addListener (this);
    shouldMuteInput = true;

    // The processor must exist before init, since numInputChannels and numOutputChannels come from
    // it or from the first channel configuration.
    createPlugin();

    // Audio input is enabled only if the first configuration, or else the processor's main bus,
    // has inputs.
    const bool inputs = channelConfiguration.isEmpty() ? numInputChannels > 0
                                                       : channelConfiguration.getReference (0).numIns > 0;
    init (inputs, preferredDefaultDeviceName);
}

StndlPluginHolder::~StndlPluginHolder()
{
    // Open settings dialogs are detached from the device manager first, while it still exists.
    closeSettingsPanels();
    stopTimer();
    // The player is cleared and the processor deleted before the device state is saved and the
    // callbacks are removed.
    deletePlugin();
    saveAudioDeviceState();

    // Once the enforcer is removed, the device thread no longer calls into the holder.
    deviceManager.removeAudioCallback (maxSizeEnforcer.get());
    deviceManager.removeMidiInputDeviceCallback ({}, &player);

    chooserKeyboard.reset();
    stateFileChooser.reset();
    shouldMuteInput.removeListener (this);
}

//==============================================================================
void StndlPluginHolder::createPlugin()
{
    // The player must not keep the processor that is about to go.
    if (processor != nullptr)
        stopPlaying();

    // The type is set for the constructor about to run, and the guard resets it to undefined even
    // if the factory throws.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    std::unique_ptr<juce::AudioProcessor> created;
    {
        const juce::ScopeGuard resetType { [] { juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined); } };
        created = factories.createProcessor ? factories.createProcessor() : createProductProcessor();
    }
    jassert (created != nullptr);

    processor = std::move (created);
    // The processor runs with its main buses only. The rate and size set here stand until the
    // player prepares it for the open device.
    processor->disableNonMainBuses();
    processor->setRateAndBufferSizeDetails (44100.0, 512);

    // The channel counts the device is opened for are taken from the processor as it was made:
    // the player later narrows its buses to whatever the current device offers.
    if (! channelConfiguration.isEmpty())
    {
        numInputChannels = channelConfiguration.getReference (0).numIns;
        numOutputChannels = channelConfiguration.getReference (0).numOuts;
    }
    else
    {
        numInputChannels = processor->getMainBusNumInputChannels();
        numOutputChannels = processor->getMainBusNumOutputChannels();
    }

    // A processor with both inputs and outputs could feed its output back into its input through
    // the device.
    processorHasPotentialFeedbackLoop = numInputChannels > 0 && numOutputChannels > 0;
}

void StndlPluginHolder::deletePlugin()
{
    stopPlaying();
    // The player lets go of the processor before it is deleted, so the device thread never reaches
    // a deleted processor.
    processor = nullptr;
}

void StndlPluginHolder::init (bool enableAudioInput, const juce::String& preferredDefaultDeviceName)
{
    // The enforcer is registered rather than the holder, so every block passes through the
    // chunking first.
    deviceManager.addAudioCallback (maxSizeEnforcer.get());
    // An empty identifier subscribes the player to every enabled MIDI input.
    deviceManager.addMidiInputDeviceCallback ({}, &player);

    // The device is opened before the processor state is restored, and the processor is given to
    // the player last.
    reloadAudioDeviceState (enableAudioInput, preferredDefaultDeviceName, preferredSetup.get());
    reloadPluginState();
    startPlaying();

    // Every 500 ms, timerCallback enables newly appeared MIDI inputs and disables vanished ones.
    if (autoOpenMidiDevices)
        startTimer (500);
}

void StndlPluginHolder::startPlaying()
{
    player.setProcessor (processor.get());
}

void StndlPluginHolder::stopPlaying()
{
    player.setProcessor (nullptr);
}

//==============================================================================
void StndlPluginHolder::savePluginState()
{
    if (settings == nullptr || processor == nullptr)
        return;

    juce::MemoryBlock data;
    processor->getStateInformation (data);
    // The state is stored as Base64 text because the settings hold strings.
    settings->setValue (filterStateKey, data.toBase64Encoding());
}

void StndlPluginHolder::reloadPluginState()
{
    if (settings == nullptr || processor == nullptr)
        return;

    juce::MemoryBlock data;
    // Missing, undecodable or empty data leaves the processor at its defaults.
    if (data.fromBase64Encoding (settings->getValue (filterStateKey)) && data.getSize() > 0)
        processor->setStateInformation (data.getData(), (int) data.getSize());
}

void StndlPluginHolder::saveAudioDeviceState()
{
    if (settings == nullptr)
        return;

    const auto xml = deviceManager.createStateXml();
    settings->setValue (audioSetupKey, xml.get());
    settings->setValue (shouldMuteInputKey, (bool) shouldMuteInput.getValue());
}

void StndlPluginHolder::reloadAudioDeviceState (bool enableAudioInput, const juce::String& preferredDefaultDeviceName,
                                                const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetupOptions)
{
    std::unique_ptr<juce::XmlElement> savedState;

    if (settings != nullptr)
    {
        savedState = settings->getXmlValue (audioSetupKey);

        // The audio thread takes the flag at once; the value's listeners hear of it later.
        const bool mute = settings->getBoolValue (shouldMuteInputKey, true);
        // Both the atomic flag and the Value are set: the atomic for the device thread, the Value
        // for the settings dialog and listeners.
        muteInput = mute;
        shouldMuteInput = mute;
    }

    // XML with any other tag is ignored, so the device manager falls back to its defaults.
    if (savedState != nullptr && ! savedState->hasTagName ("DEVICESETUP"))
        savedState = nullptr;

    // With inputs disabled the device opens with 0 inputs. The true argument selects a default
    // device when the saved one cannot be opened.
    deviceManager.initialise (enableAudioInput ? numInputChannels : 0, numOutputChannels, savedState.get(), true,
                              preferredDefaultDeviceName, preferredSetupOptions);
}

//==============================================================================
juce::String StndlPluginHolder::getFilePatterns (const juce::String& fileSuffix)
{
    if (fileSuffix.isEmpty())
        return {};

    // "xml" gives "*.xml", ".xml" gives "*.xml" and an empty suffix gives an empty pattern.
    return (fileSuffix.startsWithChar ('.') ? "*" : "*.") + fileSuffix;
}

juce::File StndlPluginHolder::getLastStateFile() const
{
    // An empty or relative stored path sends the chooser to the user's documents folder.
    const auto path = settings != nullptr ? settings->getValue (lastStateFileKey) : juce::String();
    if (path.isNotEmpty() && juce::File::isAbsolutePath (path))
        return juce::File (path);

    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

namespace
{
/** The first component of the type among the descendants of `parent` that matches. */
template <typename Type, typename Matches>
Type* findChild (juce::Component& parent, Matches&& matches)
{
    // The search is depth-first: a child is tested before its own descendants, and then before its
    // later siblings.
    for (auto* child : parent.getChildren())
    {
        if (auto* c = dynamic_cast<Type*> (child); c != nullptr && matches (*c))
            return c;
        if (auto* found = findChild<Type> (*child, matches))
            return found;
    }
    return nullptr;
}
} // namespace

/** JUCE's own file chooser (used where the system has none) made usable from the keyboard: it
    opens with the name box focused and its text selected, and the window itself never keeps the
    focus (JUCE gives it to the window when it is shown, and then Tab and typing go nowhere); Tab
    shows the ring; Return presses only the ringed button, or Open/Save from the name box; the
    space bar presses the ringed button. */
class StndlPluginHolder::ChooserKeyboard : private juce::ComponentListener,
                                            private juce::FocusChangeListener
{
public:
    ChooserKeyboard (juce::Component& chooserWindow, juce::TextEditor& name, juce::Button& confirm)
        : window (&chooserWindow), nameBox (&name)
    {
        indicator->attachTo (chooserWindow);
        chooserWindow.addComponentListener (this);
        juce::Desktop::getInstance().addFocusChangeListener (this);

        // The confirming button keeps no Return of its own, which it would take whatever button
        // wears the ring: the name box's Return confirms instead. A typed path to a file first
        // takes the chooser to its folder (JUCE's own handling), then confirms.
        confirm.clearShortcuts();
        // JUCE's own Return handling is kept and run first inside the replacement.
        auto original = std::move (name.onReturnKey);
        juce::Component::SafePointer<juce::Button> button (&confirm);
        name.onReturnKey = [original, button, safeName = nameBox]
        {
            // The separator check is made before the original handler runs, because that handler
            // may change the text while it moves to the folder.
            const bool path = safeName != nullptr && safeName->getText().containsChar (juce::File::getSeparatorChar());
            if (original)
                original();
            // Confirm is pressed only for a typed path with text still left afterwards, and only
            // if both components still exist.
            if (path && button != nullptr && safeName != nullptr && safeName->getText().isNotEmpty())
                button->triggerClick();
        };

        focusNameBox();
    }

    ~ChooserKeyboard() override
    {
        // The focus listener is always removed; the window's listener and indicator are removed
        // only if the window still exists.
        juce::Desktop::getInstance().removeFocusChangeListener (this);
        if (window != nullptr)
        {
            window->removeComponentListener (this);
            indicator->detachFrom (*window);
        }
    }

private:
    void focusNameBox()
    {
        if (nameBox == nullptr || ! nameBox->isShowing())
            return;
        nameBox->grabKeyboardFocus();
        // The text is selected only if the focus was really taken, so typing replaces the proposed
        // name.
        if (nameBox->hasKeyboardFocus (false))
            nameBox->selectAll();
    }

    void globalFocusChanged (juce::Component* focused) override
    {
        // The window took the focus itself (shown, or a click where no control is).
        if (window != nullptr && focused == window.getComponent())
            focusNameBox();
    }

    // When the window is deleted before this helper, its pointer is dropped here so the destructor
    // does not touch it.
    void componentBeingDeleted (juce::Component& component) override
    {
        component.removeComponentListener (this);
        indicator->detachFrom (component);
        window = nullptr;
    }

    juce::SharedResourcePointer<KeyboardFocusIndicator> indicator;
    juce::Component::SafePointer<juce::Component> window;
    juce::Component::SafePointer<juce::TextEditor> nameBox;
};

void StndlPluginHolder::prepareChooserForKeyboard()
{
    // Any helper from an earlier chooser is dropped before a new one is looked for.
    chooserKeyboard.reset();
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
    {
        // Only a visible JUCE chooser dialog gets a helper; a native chooser is not a
        // FileChooserDialogBox.
        auto* box = dynamic_cast<juce::FileChooserDialogBox*> (juce::TopLevelWindow::getTopLevelWindow (i));
        if (box == nullptr || ! box->isVisible())
            continue;

        // The browser's name box, and the button named with its verb ("Open", "Save").
        auto* browser = findChild<juce::FileBrowserComponent> (*box, [] (auto&) { return true; });
        // The search stops at the first visible dialog, even if no helper could be made for it.
        if (browser == nullptr)
            return;
        auto* name = findChild<juce::TextEditor> (*browser, [] (auto&) { return true; });
        // The confirm button is the one whose text equals the browser's action verb.
        auto* confirm = findChild<juce::TextButton> (*box, [verb = browser->getActionVerb()] (juce::TextButton& b)
        {
            return b.getButtonText() == verb;
        });
        if (name != nullptr && confirm != nullptr)
            chooserKeyboard = std::make_unique<ChooserKeyboard> (*box, *name, *confirm);
        return;
    }
}

void StndlPluginHolder::askUserToSaveState (const juce::String& fileSuffix)
{
    // Assigning a new chooser destroys any previous one. The callback captures this, and the
    // holder owns the chooser.
    stateFileChooser = std::make_unique<juce::FileChooser> ("Save current state", getLastStateFile(), getFilePatterns (fileSuffix));
    const auto flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                     | juce::FileBrowserComponent::warnAboutOverwriting;

    stateFileChooser->launchAsync (flags, [this] (const juce::FileChooser& chooser) { onSaveStateFileChosen (chooser.getResult()); });
    prepareChooserForKeyboard();
}

void StndlPluginHolder::askUserToLoadState (const juce::String& fileSuffix)
{
    stateFileChooser = std::make_unique<juce::FileChooser> ("Load a saved state", getLastStateFile(), getFilePatterns (fileSuffix));
    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    stateFileChooser->launchAsync (flags, [this] (const juce::FileChooser& chooser) { onLoadStateFileChosen (chooser.getResult()); });
    prepareChooserForKeyboard();
}

bool StndlPluginHolder::rememberStateFile (const juce::File& file)
{
    // An empty File is the result of a cancelled chooser: nothing is remembered and nothing is
    // done.
    if (file == juce::File())
        return false;

    if (settings != nullptr)
        settings->setValue (lastStateFileKey, file.getFullPathName());
    return true;
}

void StndlPluginHolder::onLoadStateFileChosen (const juce::File& file)
{
    if (! rememberStateFile (file))
        return;

    // The whole file is read, and it must hold a complete state: a cut-off or foreign file would
    // otherwise be ignored by the processor without a word, as if it had loaded. The message says
    // why: the system's reason, or that the file holds no state.
    juce::MemoryBlock data;
    juce::String reason;
    // A directory is reported with the system's text for EISDIR.
    if (file.isDirectory())
        reason = std::strerror (EISDIR);
    else if (juce::FileInputStream in (file); in.failedToOpen())
        reason = in.getStatus().getErrorMessage();
    else if (in.getTotalLength() > std::numeric_limits<int>::max())
        reason = "it is larger than any state";
    else if ((juce::int64) in.readIntoMemoryBlock (data) != in.getTotalLength() || ! in.getStatus().wasOk())
        reason = in.getStatus().wasOk() ? "it holds no complete state" : in.getStatus().getErrorMessage();
    else if (processor == nullptr
             || (dynamic_cast<PluginProcessor*> (processor.get()) != nullptr
                 && ! PluginProcessor::isCompleteStateChunk (data.getData(), (int) data.getSize())))
        reason = "it holds no complete state";

    if (reason.isNotEmpty())
    {
        showWarning ("Error whilst loading", "Couldn't read from the specified file!\n'" + file.getFileName() + "' in the folder '"
                                                 + file.getParentDirectory().getFullPathName() + "': " + reason);
        return;
    }

    // The state is applied only when every check above has passed.
    processor->setStateInformation (data.getData(), (int) data.getSize());
}

void StndlPluginHolder::onSaveStateFileChosen (const juce::File& file)
{
    if (! rememberStateFile (file))
        return;

    juce::MemoryBlock data;
    if (processor != nullptr)
        processor->getStateInformation (data);

    // An empty state is not written: replacing a file with nothing would delete it. A file that
    // could not be replaced is left as it was, and the message names the folder and the reason.
    using quillet::platform::AtomicFile;
    // Without a processor, or with an empty state, nothing is written and the existing file stays.
    if (processor == nullptr || data.isEmpty())
        showWarning ("Error whilst saving", "Couldn't write to the specified file!\nThere is no state to write.");
    else if (AtomicFile::write (file, data, AtomicFile::Mode::replace) != AtomicFile::Result::written)
        showWarning ("Error whilst saving", "Couldn't write to the specified file!\n'" + file.getFileName() + "' "
                                                + AtomicFile::describeLastFailure());
}

void StndlPluginHolder::showWarning (const juce::String& title, const juce::String& message)
{
    // The warning is asynchronous and has no callback, so it returns at once.
    juce::AlertWindow::showAsync (juce::MessageBoxOptions().withIconType (juce::MessageBoxIconType::WarningIcon)
                                                           .withTitle (title)
                                                           .withMessage (message)
                                                           .withButton ("OK"),
                                  nullptr);
}

//==============================================================================
void StndlPluginHolder::showAudioSettingsDialog (juce::Component& parent)
{
    auto* content = new SettingsComponent (*this, deviceManager, numInputChannels, numOutputChannels);
    content->setSize (500, 550);
    // The SafePointers of deleted dialogs are null; pruning them keeps the list from growing with
    // each dialog opened.
    settingsPanels.removeIf ([] (const auto& panel) { return panel == nullptr; });
    settingsPanels.add (content);
    showFullClientDialog (&parent, "Audio setup", content, true, true, 0.25f);
}

void StndlPluginHolder::closeSettingsPanels()
{
    for (auto& panel : settingsPanels)
        if (auto* settingsPanel = dynamic_cast<SettingsComponent*> (panel.getComponent()))
        {
            // Each dialog still alive is detached from the device manager before its hosting
            // dialog is closed.
            settingsPanel->detachFromDeviceManager();
            closeHostingFullClientDialog (settingsPanel);
        }

    settingsPanels.clear();
}

//==============================================================================
void StndlPluginHolder::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                          float* const* outputChannelData, int numOutputChannels,
                                                          int numSamples, const juce::AudioIODeviceCallbackContext& context)
{
    // With zero input channels the player receives no input data, so the processor never hears the
    // device's input.
    if (muteInput.load())
        numInputChannels = 0; // the player then feeds silence to every input

    player.audioDeviceIOCallbackWithContext (inputChannelData, numInputChannels, outputChannelData,
                                             numOutputChannels, numSamples, context);
}

void StndlPluginHolder::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    player.audioDeviceAboutToStart (device);
    // The device manager's default MIDI output is attached on every device start and removed on
    // stop, before the player stops.
    player.setMidiOutput (deviceManager.getDefaultMidiOutput());
}

void StndlPluginHolder::audioDeviceStopped()
{
    player.setMidiOutput (nullptr);
    player.audioDeviceStopped();
}

//==============================================================================
void StndlPluginHolder::timerCallback()
{
    const auto available = juce::MidiInput::getAvailableDevices();
    // The device lists are compared first, so an unchanged list costs no enable calls.
    if (available == lastMidiDevices)
        return;

    // For example, if the last list was A, B and the new list is B, C, then A is disabled, C is
    // enabled and B is left as it was.
    for (const auto& device : lastMidiDevices)
        if (! available.contains (device))
            deviceManager.setMidiInputDeviceEnabled (device.identifier, false);

    for (const auto& device : available)
        if (! lastMidiDevices.contains (device))
            deviceManager.setMidiInputDeviceEnabled (device.identifier, true);

    lastMidiDevices = available;
}

void StndlPluginHolder::valueChanged (juce::Value& value)
{
    // This runs on the message thread. The atomic store is what the device thread reads in
    // audioDeviceIOCallbackWithContext.
    muteInput = (bool) value.getValue();
}
} // namespace cmn
