#include "engine/PluginProcessor.h"
#include "engine/Approx.h"
#include "engine/FftAnalyser.h"
#include "engine/NameSanitiser.h"
#include "engine/NumberText.h"
#include "engine/PluginParameters.h"
#include "engine/ProductInfo.h"

#include <type_traits>

namespace cmn
{
namespace
{
    juce::SpinLock currentProcessorLock;
    juce::WeakReference<PluginProcessor> currentProcessor;

    std::atomic<PluginProcessor::DialogPresenter*> dialogPresenter { nullptr };
} // namespace

//==============================================================================
PluginProcessor::BusesProperties PluginProcessor::getDefaultBusesProperties()
{
    return BusesProperties().withInput ("Stereo In", juce::AudioChannelSet::stereo(), true)
                            .withOutput ("Stereo Out", juce::AudioChannelSet::stereo(), true);
}

juce::File PluginProcessor::getPresetsFolder()
{
    return getPresetsFolder (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
}

juce::File PluginProcessor::getPresetsFolder (const juce::File& documentsFolder)
{
    // Without a documents folder there is no presets folder: a path built on an empty one would
    // name a folder relative to the current directory (or the file system's root).
    if (documentsFolder.getFullPathName().isEmpty())
        return {};

    return documentsFolder.getChildFile (sanitiseName (product::maker) + "/Plugin_Presets/" + sanitiseName (product::name));
}

PluginProcessor* PluginProcessor::getCurrentProcessor()
{
    const juce::SpinLock::ScopedLockType sl (currentProcessorLock);
    return currentProcessor.get();
}

void PluginProcessor::setDialogPresenter (DialogPresenter* presenter)
{
    dialogPresenter.store (presenter);
}

//==============================================================================
PluginProcessor::PluginProcessor()
    : juce::AudioProcessor (getDefaultBusesProperties()),
      parameterState (*this, &undoManager, "params", createParameterLayout()),
      otherParameterState (otherStateProcessor, nullptr, "otherState", {}),
      bundleId (product::bundleId),
      productName (product::name),
      presetUid (product::defaultPresetUid),
      defaultState (sanitiseName (product::name))
{
    {
        const juce::SpinLock::ScopedLockType sl (currentProcessorLock);
        currentProcessor = this;
    }

    openSettings();

    for (const auto& child : parameterState.state)
    {
        const auto id = child.getProperty ("id").toString();
        if (id.isEmpty())
            continue;

        parameterState.addParameterListener (id, this);
        parameterRamps.try_emplace (id);

        if (auto* value = parameterState.getRawParameterValue (id))
            parameterChanged (id, value->load());
    }

    auto bindLevel = [this] (LevelGain& gain, const juce::String& id)
    {
        gain.paramID = &id;
        gain.rawValue = parameterState.getRawParameterValue (id);
    };
    bindLevel (inputGain, paramIds::inLevel);
    bindLevel (outputGain, paramIds::outLevel);
    bypassValue = parameterState.getRawParameterValue (paramIds::bypass);
    bypassParameter = parameterState.getParameter (paramIds::bypass);

    writeParamsToXml (defaultState);
    stateA = defaultState;
    stateA.setTagName ("ab_state");
    stateB = stateA;

    inputMeter = new LevelMeasurer();
    outputMeter = new LevelMeasurer();

    setTreeFlushing (false);
}

PluginProcessor::~PluginProcessor()
{
    masterReference.clear();
    cancelPendingUpdate();

    inputMeter = nullptr;
    outputMeter = nullptr;

    removeAnalysers();

    userSettings = nullptr;   // saves what is unsaved
}

void PluginProcessor::constructionFinished()
{
    constructed = true;
    triggerAsyncUpdate();
}

const juce::String PluginProcessor::getName() const
{
    return productName;
}

juce::AudioProcessorParameter* PluginProcessor::getBypassParameter() const
{
    // Hosts' wrappers ask on every block: the parameter found once, not looked up by name.
    return bypassParameter;
}

bool PluginProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Mono and stereo alike, and a mono input into a stereo output (a mono track whose host runs
    // the plug-in as a stereo effect), where the one input feeds both sides.
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return in == out || (in == juce::AudioChannelSet::mono() && out == juce::AudioChannelSet::stereo());
}

int PluginProcessor::getFedChannels() const
{
    // A mono input into a stereo output feeds both sides.
    const int inputs = getTotalNumInputChannels();
    const int outputs = getTotalNumOutputChannels();
    return inputs == 1 && outputs == 2 ? 2 : juce::jmin (inputs, outputs);
}

//==============================================================================
void PluginProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    mode = ProcessingMode::silent;

    if (! isSupportedSampleRate (sampleRate))
    {
        // Nothing is built for a rate the DSP cannot work at: the input passes through untouched
        // and the analysers stay away, until a usable rate comes.
        removeAnalysers();

        setLatencySamples (0);
        mode = ProcessingMode::passThrough;
        processingActive = false;
        notifyListeners();
        return;
    }

    maximumBlockSize = juce::jlimit (1, maxPreparedBlockSize, maximumBlockSize);
    currentSampleRate = sampleRate;
    currentBlockSize = maximumBlockSize;

    prepareAnalysers (currentSampleRate, currentBlockSize);

    bypassRamp.reset ((int) std::floor (currentSampleRate * 0.075));
    bypassRamp.setCurrentAndTargetValue (0.0f);

    for (auto* gain : { &inputGain, &outputGain })
    {
        gain->ramp.reset ((int) std::floor (currentSampleRate * 0.05));
        gain->lastRaw = -1.0f;
        updateLevelGain (*gain);
        gain->ramp.setCurrentAndTargetValue (gain->ramp.getTargetValue());
    }

    prepareProcessing (currentSampleRate, maximumBlockSize);

    preparedChannels = juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels());
    fedChannels = juce::jmin (getFedChannels(), preparedChannels);
    dryBuffer.setSize (preparedChannels, maximumBlockSize, false, true, false);
    delayedDryBuffer.setSize (preparedChannels, maximumBlockSize, false, true, false);
    dryDelay.prepare (preparedChannels, getLatencySamples());

    // The product's DSP is fresh, and warms up before the fade from the dry copy moves.
    productIdle = false;
    warmUpLeft = getProductWarmUp();
    resetRequested = false;
    silentInputRun = 0;
    productOutputSilent = false;

    mode = ProcessingMode::processing;
    processingActive = true;
    notifyListeners();
}

void PluginProcessor::releaseResources()
{
    mode = ProcessingMode::silent;
    releaseProcessing();

    if (inputMeter != nullptr)
        inputMeter->reset();
    if (outputMeter != nullptr)
        outputMeter->reset();

    removeAnalysers();

    processingActive = false;
    notifyListeners();
}

void PluginProcessor::reset()
{
    // Honoured by the audio thread at the start of its next block, where the product's DSP and
    // the dry delay are cleared without allocating: a host may call this from any thread.
    resetRequested = true;
}

void PluginProcessor::notifyListeners()
{
    const juce::ScopedLock sl (listenerLock);
    for (int i = listeners.size(); --i >= 0;)
        listeners.getUnchecked (i)->processingStateChanged();
}

void PluginProcessor::addListener (Listener* listener)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.addIfNotAlreadyThere (listener);
}

void PluginProcessor::removeListener (Listener* listener)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.removeFirstMatchingValue (listener);
}

//==============================================================================
void PluginProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    hostBypassed = true;
    processBlock (buffer, midi);
}

void PluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;

    // Channels beyond the inputs carry no input; a mono input into a stereo output feeds both.
    const int numInputs = juce::jmin (getTotalNumInputChannels(), buffer.getNumChannels());
    const int numFed = juce::jmin (getFedChannels(), buffer.getNumChannels());
    for (int c = numInputs; c < numFed; ++c)
        buffer.copyFrom (c, 0, buffer, 0, 0, buffer.getNumSamples());
    if (! buffer.hasBeenCleared())
        for (int c = juce::jmax (numInputs, numFed); c < buffer.getNumChannels(); ++c)
            buffer.clear (c, 0, buffer.getNumSamples());

    const auto currentMode = mode.load();
    if (currentMode != ProcessingMode::processing)
    {
        // Not prepared: nothing sensible to output. Prepared for an unusable rate: the input
        // passes through as it came.
        if (currentMode == ProcessingMode::silent)
            buffer.clear();
        hostBypassed = false;
        return;
    }

    // Blocks longer than the prepared maximum run in pieces, so nothing here ever allocates.
    const int total = buffer.getNumSamples();
    for (int start = 0; start < total; start += currentBlockSize)
    {
        const int n = juce::jmin (currentBlockSize, total - start);
        if (start == 0 && n == total)
        {
            processChunk (buffer, midi);
            break;
        }

        juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        processChunk (chunk, midi);
    }

    hostBypassed = false;
}

bool PluginProcessor::isSilent (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, float floor) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        if (const auto range = juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (c), numSamples);
            range.getStart() < -floor || range.getEnd() > floor)
            return false;
    return true;
}

void PluginProcessor::updateLevelGain (LevelGain& gain)
{
    if (gain.rawValue == nullptr)
        return;

    const float raw = gain.rawValue->load (std::memory_order_relaxed);
    if (raw == gain.lastRaw)
        return;

    gain.lastRaw = raw;
    const float mapped = mapParameterValue (*gain.paramID, raw);
    if (! approximatelyEqual (mapped, gain.ramp.getTargetValue()))
        gain.ramp.setTargetValue (mapped);
}

void PluginProcessor::processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int numSamples = buffer.getNumSamples();
    const int channels = juce::jmin (buffer.getNumChannels(), preparedChannels);
    const int numInputs = juce::jmin (fedChannels, channels);

    updateLevelGain (inputGain);
    updateLevelGain (outputGain);

    inputGain.ramp.applyGain (buffer, numSamples);

    // The dry copy, and the same delayed by the latency so that it lines up with the processed path.
    juce::AudioBuffer<float> dry (dryBuffer.getArrayOfWritePointers(), channels, numSamples);
    juce::AudioBuffer<float> delayedDry (delayedDryBuffer.getArrayOfWritePointers(), channels, numSamples);
    for (int c = 0; c < channels; ++c)
    {
        if (c < numInputs)
            dry.copyFrom (c, 0, buffer, c, 0, numSamples);
        else
            dry.clear (c, 0, numSamples);
    }

    // A host's reset starts a new stream: nothing of the old one may come out, dry or processed.
    // The output stays on the side it was (a host that resets on every stop and start must not
    // hear the dry copy first each time it plays).
    if (resetRequested.load (std::memory_order_relaxed) && resetRequested.exchange (false))
    {
        dryDelay.clear();
        productIdle = true;
    }

    dryDelay.process (dry, delayedDry, numSamples);

    const bool bypassOn = bypassValue != nullptr && bypassValue->load (std::memory_order_relaxed) > 0.5f;
    bypassRamp.setTargetValue (bypassOn ? 0.0f : 1.0f);

    // The product processes whenever the fade is at or heading to the processed side, so its DSP
    // sees every sample from the start of a fade-in: the first block after a prepare or an
    // un-bypass is not lost to it, and the output does not depend on the host's block sizes.
    // A product that skipped blocks holds what it last heard; when it processes again it starts
    // from silence, so only the input from this block on reaches its output. The point where it
    // resumes is the start of a block, as the fade's, whatever the host's block sizes.
    const bool processing = bypassRamp.getCurrentValue() > 0.0f || bypassRamp.getTargetValue() > 0.0f;

    // Many hosts keep processing silence while their transport is stopped, for hours. Once a
    // second of silent input has drained through the product and its output is silent (below
    // -120 dB: what a processor's filters leave circulating in silence), more silence can only give
    // silence: the product rests (and starts from silence again, as after a bypass, with the
    // first block that is not silent).
    silentInputRun = isSilent (dry, numInputs, numSamples, 0.0f) ? silentInputRun + numSamples : 0;
    const bool drained = productOutputSilent && ! bypassRamp.isSmoothing()
                      && (double) silentInputRun > juce::jmax (currentSampleRate, 4.0 * getLatencySamples());

    if (processing && ! hostBypassed.load())
    {
        if (drained)
        {
            for (int c = 0; c < channels; ++c)
                buffer.clear (c, 0, numSamples);
            productIdle = true;
        }
        else
        {
            if (productIdle)
            {
                resetProcessing();
                productIdle = false;

                // Restarted from silence while the output still comes (partly) from the dry
                // copy: the fade over waits until the product's output is its steady answer to
                // the input, not its start from silence.
                if (bypassRamp.getCurrentValue() < 1.0f)
                    warmUpLeft = getProductWarmUp();
            }

            processAudio (buffer, midi);
            productOutputSilent = isSilent (buffer, channels, numSamples, restingOutputFloor);
        }
    }
    else
    {
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom (c, 0, delayedDry, c, 0, numSamples);
        processAudioBypassed (buffer, midi);
        productIdle = true;
    }

    if (bypassRamp.isSmoothing())
    {
        // A fade towards the product holds still while the product warms up.
        const bool towardsProduct = bypassRamp.getTargetValue() > bypassRamp.getCurrentValue();
        const int held = towardsProduct ? juce::jmin (warmUpLeft, numSamples) : 0;
        warmUpLeft = towardsProduct ? warmUpLeft - held : 0;
        const float heldGain = bypassRamp.getCurrentValue();

        for (int i = 0; i < numSamples; ++i)
        {
            const float g = i < held ? heldGain : bypassRamp.getNextValue();
            for (int c = 0; c < channels; ++c)
            {
                float* out = buffer.getWritePointer (c);
                out[i] = (1.0f - g) * delayedDry.getSample (c, i) + g * out[i];
            }
        }
    }

    outputGain.ramp.applyGain (buffer, numSamples);

    if (inputMeter != nullptr)
        inputMeter->measure (dry, numSamples);
    if (outputMeter != nullptr)
        outputMeter->measure (buffer, numSamples);

    pushToAnalysers (dry, buffer);
}

void PluginProcessor::processAudioBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
}

//==============================================================================
void PluginProcessor::parameterChanged (const juce::String& paramID, float)
{
    auto entry = parameterRamps.find (paramID);
    if (entry == parameterRamps.end())
        return;

    entry->second.changed.store (true);
    if (constructed.load())
        triggerAsyncUpdate();
}

void PluginProcessor::handleAsyncUpdate()
{
    if (! constructed.load())
        return;

    for (auto& [id, entry] : parameterRamps)
    {
        if (! entry.changed.exchange (false))
            continue;

        auto* parameter = parameterState.getParameter (id);
        if (parameter == nullptr)
            continue;

        const float mapped = mapParameterValue (id, parameterState.getRawParameterValue (id)->load());

        {
            const juce::ScopedLock sl (stateLock);
            activeSlot().setAttribute (id, numberText (parameter->getValue()));
        }

        parameterApplied (id, mapped);
    }

    // While an editor is open an edit reaches the tree, so the undo history and the Undo button,
    // at once (see setTreeFlushing).
    if (flushTreesOnChange.load())
        flushTrees();
}

void PluginProcessor::parameterApplied (const juce::String&, float)
{
}

//==============================================================================
void PluginProcessor::AnalyserNews::handleAsyncUpdate()
{
    // A listener may remove itself (or another) while being told.
    for (int i = listeners.size(); --i >= 0;)
        if (auto* listener = listeners[i])
            listener->analyserCurvesChanged();
}

void PluginProcessor::removeAnalysers()
{
    const juce::ScopedLock sl (analyserStateLock);
    installAnalysers (nullptr, nullptr, false);
}

void PluginProcessor::prepareAnalysers (double sampleRate, int blockSize)
{
    const juce::ScopedLock sl (analyserStateLock);

    // Fresh analysers for this rate, made and prepared (allocating) before the audio thread can
    // reach them. Their threads run only while an editor is open.
    AnalyserPtr newInput, newOutput;
    const int flags = getAnalyserFlags();
    if ((flags & Analyser::inputAnalyserFlag) != 0)
        newInput = new Analyser (flags, sampleRate);
    if ((flags & Analyser::outputAnalyserFlag) != 0)
        newOutput = new Analyser (flags, sampleRate);

    for (auto* analyser : { newInput.get(), newOutput.get() })
    {
        if (analyser != nullptr)
        {
            analyser->setFrameCallback ([this] { analyserNews.triggerAsyncUpdate(); });
            analyser->prepare (sampleRate, blockSize, false);
        }
    }

    installAnalysers (newInput, newOutput, openEditors > 0);
}

void PluginProcessor::installAnalysers (AnalyserPtr newInput, AnalyserPtr newOutput, bool running)
{
    // Called with analyserStateLock held. The audio thread only ever waits for the pointer swap;
    // threads start before it and the replaced ones stop after it.
    running = running && (newInput != nullptr || newOutput != nullptr);
    if (running)
        for (auto* analyser : { newInput.get(), newOutput.get() })
            if (analyser != nullptr)
                analyser->start();

    {
        // Readers (the spectrum view's render thread) wait for the swap under a lock of their
        // own, taken first, so the audio thread never waits for a reader.
        const juce::SpinLock::ScopedLockType rl (analyserReadLock);
        const juce::ScopedLock sl (analyserLock);
        std::swap (inputAnalyser, newInput);
        std::swap (outputAnalyser, newOutput);
        analysersRunning = running;
    }

    for (auto* old : { newInput.get(), newOutput.get() })
        if (old != nullptr)
            old->stop();

    analyserNews.triggerAsyncUpdate();
}

void PluginProcessor::setTreeFlushing (bool running)
{
    // JUCE's parameter trees copy the parameters into their value trees on a timer of their own,
    // which is what makes edits undoable. That timer never stops once started (it slows to two
    // ticks a second while nothing changes, each tree waking the message thread for nothing), so
    // it stays stopped: while an editor is open every change is flushed as it reaches the message
    // thread (handleAsyncUpdate, which every parameter's change triggers), and without an editor
    // nothing reads the trees between the explicit flushes (state, A/B slots, presets). An editor
    // that opens finds the trees up to date.
    flushTreesOnChange = running;
    if (running)
        flushTrees();
    else
        for (auto* tree : { &parameterState, &otherParameterState })
            ((juce::Timer*) tree)->stopTimer();   // the tree's own (private) timer base
}

void PluginProcessor::flushTrees()
{
    static_assert (std::is_base_of_v<juce::Timer, juce::AudioProcessorValueTreeState>);

    for (auto* tree : { &parameterState, &otherParameterState })
    {
        // The tree's timer callback is its flush (the changed parameters into the tree); it then
        // restarts its timer, which is not wanted here.
        auto* flushTimer = (juce::Timer*) tree;
        flushTimer->timerCallback();
        flushTimer->stopTimer();
    }
}

void PluginProcessor::startAnalysers()
{
    const juce::ScopedLock sl (analyserStateLock);
    if (++openEditors == 1)
        setTreeFlushing (true);

    AnalyserPtr input, output;
    {
        const juce::ScopedLock al (analyserLock);
        if (analysersRunning.load())
            return;
        input = inputAnalyser;
        output = outputAnalyser;
    }

    // Not prepared yet: the next prepare starts them.
    if (input == nullptr && output == nullptr)
        return;

    // The audio thread does not feed them while they are stopped, so they restart from an empty
    // ring and average: the view starts from a fresh curve, as with new analysers.
    for (auto* analyser : { input.get(), output.get() })
        if (analyser != nullptr)
            analyser->start();

    {
        const juce::ScopedLock al (analyserLock);
        analysersRunning = true;
    }
    analyserNews.triggerAsyncUpdate();
}

void PluginProcessor::stopAnalysers()
{
    const juce::ScopedLock sl (analyserStateLock);
    if (openEditors == 0 || --openEditors > 0)
        return;

    setTreeFlushing (false);

    AnalyserPtr input, output;
    {
        // Once the flag is down under the lock, no push is under way and none follows.
        const juce::ScopedLock al (analyserLock);
        analysersRunning = false;
        input = inputAnalyser;
        output = outputAnalyser;
    }

    // Both threads are told first, so that they end together: the editor's close waits once.
    for (auto* analyser : { input.get(), output.get() })
        if (analyser != nullptr)
            analyser->signalExit();

    for (auto* analyser : { input.get(), output.get() })
        if (analyser != nullptr)
            analyser->stop();
}

PluginProcessor::AnalyserPtr PluginProcessor::getAnalyser (bool input)
{
    // Not analyserLock: the audio thread waits on that one once per block.
    const juce::SpinLock::ScopedLockType rl (analyserReadLock);
    return input ? inputAnalyser : outputAnalyser;
}

bool PluginProcessor::hasNewAnalyserData()
{
    if (auto in = getAnalyser (true); in != nullptr && in->takeNewData())
        return true;

    auto out = getAnalyser (false);
    return out != nullptr && out->takeNewData();
}

float PluginProcessor::getAnalyserLevel (bool input)
{
    auto analyser = getAnalyser (input);
    if (analyser == nullptr || (analyser->getFlags() & 0x30) == 0)
        return -100.0f;
    return analyser->getLevel();
}

bool PluginProcessor::getAnalyserSpectrum (juce::Path& path, juce::Rectangle<int> area, float cornerRadius, bool input)
{
    path.clear();
    if (auto analyser = getAnalyser (input))
        analyser->getSpectrumPath (path, area.toFloat(), cornerRadius, frequencyGrid.front(), frequencyGrid.back(), -96.0, 12.0);
    return true;
}

void PluginProcessor::pushToAnalysers (const juce::AudioBuffer<float>& inputBuffer, const juce::AudioBuffer<float>& outputBuffer)
{
    // Without an open editor nobody reads the analysers: no copy, no lock, no wake-up.
    if (! analysersRunning.load (std::memory_order_relaxed))
        return;

    const juce::ScopedLock sl (analyserLock);
    if (! analysersRunning.load())
        return;

    if (inputAnalyser != nullptr)
        inputAnalyser->push (inputBuffer, inputBuffer.getNumChannels());
    if (outputAnalyser != nullptr)
        outputAnalyser->push (outputBuffer, outputBuffer.getNumChannels());
}

//==============================================================================
void PluginProcessor::setPresetUid (const juce::String& uid)
{
    const juce::SpinLock::ScopedLockType sl (presetUidLock);
    presetUid = uid;
}

juce::String PluginProcessor::getPresetUid() const
{
    const juce::SpinLock::ScopedLockType sl (const_cast<juce::SpinLock&> (presetUidLock));
    return presetUid;
}

juce::String PluginProcessor::getContactUrl() const
{
    return "https://www.marvane.com/contact";
}

//==============================================================================
bool PluginProcessor::showEditorDialog (const juce::String& title, juce::Component* content,
                                        bool showDismissButton, bool closeOnOutsideClick)
{
    auto* editor = getActiveEditor();
    auto* presenter = dialogPresenter.load();
    if (editor == nullptr || presenter == nullptr)
        return false;

    return presenter->showEditorDialog (*editor, title, content, showDismissButton, closeOnOutsideClick);
}

void PluginProcessor::showOkCancelMessageBoxAsync (const juce::String& message, juce::ModalComponentManager::Callback* callback,
                                                   const juce::String& okButtonText)
{
    // The callback is handed to the box exactly once, or deleted unused when no box shows.
    auto owned = std::make_shared<std::unique_ptr<juce::ModalComponentManager::Callback>> (callback);
    if (message.isEmpty())
        return;

    juce::WeakReference<PluginProcessor> target (this);
    juce::MessageManager::callAsync ([target, message, okButtonText, owned]
    {
        auto* presenter = dialogPresenter.load();
        if (auto* processor = target.get(); processor != nullptr && presenter != nullptr)
            presenter->showOkCancelMessageBox (*processor, message, owned->release(), okButtonText);
    });
}

void PluginProcessor::showMessageBoxAsync (const juce::String& message, juce::ModalComponentManager::Callback* callback)
{
    auto owned = std::make_shared<std::unique_ptr<juce::ModalComponentManager::Callback>> (callback);
    if (message.isEmpty())
        return;

    juce::WeakReference<PluginProcessor> target (this);
    juce::MessageManager::callAsync ([target, message, owned]
    {
        auto* presenter = dialogPresenter.load();
        if (auto* processor = target.get(); processor != nullptr && presenter != nullptr)
            presenter->showOkMessageBox (*processor, message, owned->release());
    });
}
} // namespace cmn
