#pragma once

#include "engine/LevelMeasurer.h"
#include "engine/DryDelay.h"
#include "platform/SettingsFile.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

namespace cmn
{
template <typename SampleType> class FftAnalyser;

/** An asynchronous updater whose subclasses keep their own pending flags: they set them before
    triggering the update and test and clear them in handleAsyncUpdate. */
class FlaggedAsyncUpdater : public juce::AsyncUpdater
{
};

/** A processor with empty overrides, owner of the non-parameter state tree. */
class DummyProcessor : public juce::AudioProcessor
{
public:
    DummyProcessor() = default;
    explicit DummyProcessor (const BusesProperties& buses) : juce::AudioProcessor (buses) {}

    const juce::String getName() const override { return {}; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

/** The framework's audio processor, base of every product processor.

    Every block runs input gain, a dry copy, the product's processing cross-faded with the dry
    signal by the bypass ramp, output gain, metering and the analyser feed. Parameter changes are
    flagged on any thread and applied on the message thread; the level gains are taken by the
    audio thread itself from the parameters' atomic values, so the output never depends on the
    message loop running.

    Threads: prepareToPlay, releaseResources and processBlock never overlap (the host's
    contract); any of them may overlap the message thread's work, parameter changes and state
    calls, which share only atomics and the locks named below with them.

    Rates and block sizes: prepareToPlay accepts any values. A rate outside minSampleRate ..
    maxSampleRate (or not a number) leaves the processor passing its input through untouched, with
    no latency, until a usable rate is prepared; block sizes are held to 1 .. maxPreparedBlockSize
    (longer blocks run in pieces), so nothing prepare allocates grows without bound. */
class PluginProcessor : public juce::AudioProcessor,
                        public juce::AudioProcessorValueTreeState::Listener,
                        public FlaggedAsyncUpdater,
                        public juce::ActionBroadcaster,
                        public juce::Timer
{
public:
    using Analyser = FftAnalyser<float>;
    using AnalyserPtr = juce::ReferenceCountedObjectPtr<Analyser>;

    PluginProcessor();
    ~PluginProcessor() override;

    //==============================================================================
    /** Called after prepare and after release; read isProcessingActive() to know which. */
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void processingStateChanged() = 0;
    };

    /** Told on the message thread when the analysers' curves may look different: an analyser
        finished a frame that changed its average, or the analysers were started, replaced or
        removed. Several such events may come as one call. */
    struct AnalyserListener
    {
        virtual ~AnalyserListener() = default;
        virtual void analyserCurvesChanged() = 0;
    };

    /** Shows a component in the open editor's in-editor dialog. Installed by the interface layer. */
    struct DialogPresenter
    {
        virtual ~DialogPresenter() = default;
        virtual bool showEditorDialog (juce::AudioProcessorEditor& editor, const juce::String& title,
                                       juce::Component* content, bool showDismissButton, bool closeOnOutsideClick) = 0;
        virtual void showOkCancelMessageBox (PluginProcessor& processor, const juce::String& message,
                                             juce::ModalComponentManager::Callback* callback,
                                             const juce::String& okButtonText) = 0;
        virtual void showOkMessageBox (PluginProcessor& processor, const juce::String& message,
                                       juce::ModalComponentManager::Callback* callback) = 0;
    };

    static void setDialogPresenter (DialogPresenter* presenter);

    /** An open editor that shows more of the state than the parameters (its size, where its
        panels are): told on the message thread after setStateInformation restored a state, so it
        shows the state at once, as a reopened editor would. */
    struct RestoredStateView
    {
        virtual ~RestoredStateView() = default;
        virtual void showRestoredState() = 0;
    };

    //==============================================================================
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    static BusesProperties getDefaultBusesProperties();
    static juce::File getPresetsFolder();
    /** The presets folder under a given documents folder; none (an empty path) when that is empty. */
    static juce::File getPresetsFolder (const juce::File& documentsFolder);
    static PluginProcessor* getCurrentProcessor();

    //==============================================================================
    // juce::AudioProcessor
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void reset() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    /** The one program carries the product's name: hosts list it, and a program without a name
        fails Steinberg's VST 3 validator. */
    const juce::String getProgramName (int) override { return productName; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Whether setStateInformation would take anything from these bytes: a whole state chunk whose
        text parses to a "state" element. A chunk that ends before its stated length is refused. */
    static bool isCompleteStateChunk (const void* data, int sizeInBytes);
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** How many channels carry the input in the current layout: the input channels, or both
        sides where a mono input feeds a stereo output. */
    int getFedChannels() const;

    // juce::AudioProcessorValueTreeState::Listener
    void parameterChanged (const juce::String& paramID, float newValue) override;

    // juce::Timer
    void timerCallback() override {}

    //==============================================================================
    // The framework's own hooks.
    virtual void prepareProcessing (double sampleRate, int maximumBlockSize) = 0;
    virtual void releaseProcessing() = 0;
    /** Audio thread, at the start of a block: the product clears its DSP state to silence, without
        allocating or locking. Called when processing resumes after a full bypass (host or
        parameter) and at the first block after a host reset(). */
    virtual void resetProcessing() {}
    virtual void processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) = 0;
    virtual void processAudioBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    virtual void parameterApplied (const juce::String& paramID, float mappedValue);
    virtual float mapParameterValue (const juce::String& paramID, float value);
    /** An editor opened: the analysers run (now, or from the next prepare) until every editor
        that opened has closed again. */
    virtual void startAnalysers();
    /** An editor closed: once none is open, the analysers' threads stop and the audio thread no
        longer feeds them. The parameter trees follow each change only while an editor is open too
        (see setTreeFlushing). */
    virtual void stopAnalysers();
    virtual juce::String getProductDisplayName() const { return productName; }
    virtual juce::String getProductCode() const = 0;
    virtual bool showEditorDialog (const juce::String& title, juce::Component* content,
                                   bool showDismissButton, bool closeOnOutsideClick);
    virtual void showOkCancelMessageBoxAsync (const juce::String& message, juce::ModalComponentManager::Callback* callback,
                                              const juce::String& okButtonText);
    virtual void showMessageBoxAsync (const juce::String& message, juce::ModalComponentManager::Callback* callback);
    virtual int getProductImageId() const = 0;
    virtual juce::String getPresetFileExtension() const = 0;
    virtual void createFactoryPresets (const juce::File& presetsFolder) = 0;
    virtual juce::String getContactUrl() const;
    virtual void flushParameterState();
    virtual void writeParamsToXml (juce::XmlElement& element);
    virtual void readParamsFromXml (const juce::XmlElement& element);
    virtual bool paramsMatchXml (const juce::XmlElement& element);
    virtual const juce::XmlElement& getDefaultState() const { return defaultState; }
    virtual int getAnalyserFlags() const { return 6; }

    //==============================================================================
    void setPresetUid (const juce::String& uid);
    juce::String getPresetUid() const;

    /** The preset editor's record of the current preset as it was last loaded, saved or read
        (its element with "uid", "preset_file" and "is_user"), kept across editors so that a
        new editor knows the preset and its unsaved changes before its list has found it. Valid
        only while its "uid" is the current uid. Message thread. */
    std::unique_ptr<juce::XmlElement> currentPresetRecord;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);
    bool isProcessingActive() const noexcept { return processingActive.load(); }

    /** Message thread. */
    void addAnalyserListener (AnalyserListener* listener) { analyserNews.listeners.addIfNotAlreadyThere (listener); }
    void removeAnalyserListener (AnalyserListener* listener) { analyserNews.listeners.removeFirstMatchingValue (listener); }

    /** Whether the analysers run (an editor is open and the processor is prepared). */
    bool areAnalysersRunning() const noexcept { return analysersRunning.load(); }

    bool hasNewAnalyserData();
    float getAnalyserLevel (bool input);
    bool getAnalyserSpectrum (juce::Path& path, juce::Rectangle<int> area, float cornerRadius, bool input);
    /** The analyser itself, held by reference so that a reader on another thread stays safe
        while a prepare or a release replaces it. Any thread; takes only a short lock of the
        readers' own, never one the audio thread waits on. */
    AnalyserPtr getAnalyser (bool input);
    void pushToAnalysers (const juce::AudioBuffer<float>& inputBuffer, const juce::AudioBuffer<float>& outputBuffer);

    //==============================================================================
    // A/B comparison slots and undo.
    bool isBStateActive() const;
    bool abStatesEqual() const;
    bool copyActiveStateToOther();
    bool switchToStateA();
    bool switchToStateB();
    void clearUndoHistory();
    bool undo();
    bool redo();
    bool canUndo() const;
    bool canRedo() const;

    /** Sets the normalised parameter values an element holds (used by the A/B actions). */
    void applySlot (const juce::XmlElement& slot);

    /** Undoable A/B steps: "sync_state" copies a slot, "a_state"/"b_state" switch (ABStateActions.h). */
    class CopyABStatesAction;
    class SwitchABStatesAction;

    /** The action message sent after every A/B switch and every undo or redo of one. */
    static const juce::String abSwitchMessage;

    /** Options of the per-user settings file: the sanitised product name with nameSuffix, the
        extension fileSuffix, in the maker's folder of the user's configuration directory. */
    static juce::PropertiesFile::Options makeSettingsOptions (const juce::String& nameSuffix,
                                                              const juce::String& fileSuffix);

    /** The per-user settings file (made by the constructor, kept until destruction). Message thread. */
    quillet::platform::SettingsFile* getSettingsFile() const noexcept { return userSettings.get(); }

    /** The sample rates the processor works at; others pass the audio through untouched. */
    static constexpr double minSampleRate = 8000.0;
    static constexpr double maxSampleRate = 768000.0;
    static bool isSupportedSampleRate (double sampleRate) noexcept
    {
        return sampleRate >= minSampleRate && sampleRate <= maxSampleRate; // false for NaN
    }

    /** The largest block the processor prepares for; longer blocks are processed in pieces. */
    static constexpr int maxPreparedBlockSize = 1 << 15;

private:
    std::unique_ptr<juce::XmlElement> createParamsXml();

public:

    //==============================================================================
    juce::UndoManager undoManager;  // declared first: the parameter tree points to it
    juce::AudioProcessorValueTreeState parameterState;

private:
    DummyProcessor otherStateProcessor;

public:
    juce::AudioProcessorValueTreeState otherParameterState;

    /** Guards the A/B slots and the editor fields below; never taken by the audio thread. */
    mutable juce::CriticalSection stateLock;
    juce::XmlElement stateA { "ab_state" };
    juce::XmlElement stateB { "ab_state" };
    bool bStateActive = false;

    int editorWidth = -1;
    int editorHeight = -1;
    float controlPanelX = 0.5f;
    float controlPanelY = 0.0f;

    const std::vector<float> frequencyGrid { 20.0f, 40.0f, 80.0f, 160.0f, 320.0f, 640.0f,
                                             1250.0f, 2500.0f, 5000.0f, 10000.0f, 20000.0f };

    LevelMeasurer::Ptr inputMeter, outputMeter;

    const juce::String bundleId;
    const juce::String productName;

protected:
    /** Products call this last in their constructor: parameter changes flagged before it are
        applied on the message thread only from then on. */
    void constructionFinished();

    /** Opens the per-user settings file; the constructor calls it. */
    void openSettings();

    std::unique_ptr<quillet::platform::SettingsFile> userSettings;

    // The prepared rate and maximum block size: host and audio thread only.
    double currentSampleRate = 44100.0;
    int currentBlockSize = 1024;

private:
    /** A parameter's applied state, shared by any thread that changes the parameter and the
        message thread that applies it: atomics only, so no thread (prepare's included) can race
        another on it. */
    struct ParameterRamp
    {
        std::atomic<bool> changed { false };
    };

    /** A level gain the audio thread follows from its parameter's atomic value. Its ramp belongs
        to the audio thread (and to prepare, which never overlaps it). */
    struct LevelGain
    {
        const juce::String* paramID = nullptr;
        std::atomic<float>* rawValue = nullptr;
        juce::SmoothedValue<float> ramp;
        float lastRaw = -1.0f;
    };

    enum class ProcessingMode { silent, passThrough, processing };

    void processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void updateLevelGain (LevelGain& gain);
    void prepareAnalysers (double sampleRate, int blockSize);
    void removeAnalysers();
    void installAnalysers (AnalyserPtr newInput, AnalyserPtr newOutput, bool running);
    void setTreeFlushing (bool running);
    void flushTrees();
    void notifyListeners();
    void handleAsyncUpdate() override;
    juce::XmlElement& activeSlot() { return bStateActive ? stateB : stateA; }

    juce::AudioBuffer<float> dryBuffer;
    juce::AudioBuffer<float> delayedDryBuffer;
    DryDelay dryDelay;

    // The audio thread's side: the analysers it feeds, swapped under analyserLock, and whether it
    // feeds them at all. Readers on other threads (getAnalyser) take analyserReadLock instead; the
    // swap holds both, the readers' first.
    juce::CriticalSection analyserLock;
    juce::SpinLock analyserReadLock;
    AnalyserPtr inputAnalyser, outputAnalyser;
    std::atomic<bool> analysersRunning { false };

    // The editor's and the host's side: how many editors are open. Taken by prepare, release and
    // the editor's start and stop, never by the audio thread; analyserLock nests inside it.
    juce::CriticalSection analyserStateLock;
    int openEditors = 0;
    std::atomic<bool> flushTreesOnChange { false };   // an editor is open: handleAsyncUpdate flushes the trees

    /** Carries the analysers' news from their threads (and from prepare and release) to the
        analyser listeners on the message thread. */
    struct AnalyserNews : juce::AsyncUpdater
    {
        void handleAsyncUpdate() override;
        juce::Array<AnalyserListener*> listeners; // message thread
    };
    AnalyserNews analyserNews;

    juce::SmoothedValue<float> bypassRamp;
    std::map<juce::String, ParameterRamp> parameterRamps;
    LevelGain inputGain, outputGain;
    std::atomic<float>* bypassValue = nullptr;
    juce::AudioProcessorParameter* bypassParameter = nullptr;

    juce::SpinLock presetUidLock;
    juce::String presetUid;

    juce::XmlElement defaultState;

    std::atomic<bool> hostBypassed { false };
    std::atomic<bool> processingActive { false };
    std::atomic<ProcessingMode> mode { ProcessingMode::silent };
    std::atomic<bool> constructed { false };
    std::atomic<bool> resetRequested { false };
    bool productIdle = false; // audio thread: the product skipped a block and holds stale state
    /** Audio thread: samples the fade towards the product still waits, after the product started
        from silence. */
    int warmUpLeft = 0;
    /** How long a product that starts from silence takes to give its steady output: its latency
        for the first input to come out, and as much again for it to have heard nothing but the
        new input (a frame-based process looks back as far as it delays). */
    int getProductWarmUp() const noexcept { return 2 * juce::jmax (0, getLatencySamples()); }
    // Audio thread: silent input samples in a row, and whether the product's last output was.
    juce::int64 silentInputRun = 0;
    bool productOutputSilent = false;
    /** Whether no sample of the channels lies beyond ±floor. */
    static bool isSilent (const juce::AudioBuffer<float>&, int numChannels, int numSamples, float floor) noexcept;
    static constexpr float restingOutputFloor = 1.0e-6f; // -120 dB
    int preparedChannels = 0;
    int fedChannels = 0;       // getFedChannels() at the last prepare

    juce::CriticalSection listenerLock;
    juce::Array<Listener*> listeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};
} // namespace cmn
