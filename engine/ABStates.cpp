// The A/B comparison slots, the shared undo history and the operations that move parameter
// values into and out of XML elements (slots, default state, presets).

#include "engine/ABStateActions.h"
#include "engine/Approx.h"
#include "engine/NumberText.h"

namespace cmn
{
const juce::String PluginProcessor::abSwitchMessage { "ABSC" };

namespace
{
    template <typename Fn>
    void forEachParameterWithID (juce::AudioProcessor& processor, Fn&& fn)
    {
        for (auto* parameter : processor.getParameters())
            if (auto* withID = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
                if (withID->paramID.isNotEmpty())
                    fn (*withID);
    }

    /** Switches to the slot that is not active, as one transaction of the given name. */
    void switchSlots (PluginProcessor& processor, const juce::String& transactionName)
    {
        // Edits the parameter tree has not recorded yet belong ahead of the switch.
        processor.flushParameterState();
        processor.undoManager.beginNewTransaction (transactionName);
        processor.undoManager.perform (new PluginProcessor::SwitchABStatesAction (processor));

        // The tree records the switched values in the same transaction, so undo and redo move tree
        // and parameters together and no later flush can cut off the redo history.
        processor.flushParameterState();
    }
} // namespace

//==============================================================================
bool PluginProcessor::isBStateActive() const
{
    const juce::ScopedLock sl (stateLock);
    return bStateActive;
}

bool PluginProcessor::abStatesEqual() const
{
    const juce::ScopedLock sl (stateLock);
    return stateA.isEquivalentTo (&stateB, true);
}

bool PluginProcessor::copyActiveStateToOther()
{
    // Edits not yet recorded by the parameter tree go into the history ahead of the sync.
    flushParameterState();
    undoManager.beginNewTransaction ("sync_state");

    juce::XmlElement snapshot ("ab_state");
    juce::XmlElement oldState ("ab_state");
    juce::XmlElement* target = nullptr;
    {
        const juce::ScopedLock sl (stateLock);
        snapshot = activeSlot();
        target = bStateActive ? &stateA : &stateB;
        oldState = *target;
    }

    writeParamsToXml (snapshot);

    {
        const juce::ScopedLock sl (stateLock);
        fillSlot (activeSlot(), snapshot);
    }

    undoManager.perform (new CopyABStatesAction (*this, target, snapshot, oldState));
    return true;
}

bool PluginProcessor::switchToStateA()
{
    switchSlots (*this, "a_state");
    return true;
}

bool PluginProcessor::switchToStateB()
{
    switchSlots (*this, "b_state");
    return true;
}

void PluginProcessor::clearUndoHistory()
{
    undoManager.clearUndoHistory();
}

bool PluginProcessor::undo()
{
    flushParameterState();
    return undoManager.undo();
}

bool PluginProcessor::redo()
{
    flushParameterState();
    return undoManager.redo();
}

bool PluginProcessor::canUndo() const
{
    return undoManager.canUndo();
}

bool PluginProcessor::canRedo() const
{
    return undoManager.canRedo();
}

void PluginProcessor::applySlot (const juce::XmlElement& slot)
{
    readParamsFromXml (slot);
}

//==============================================================================
void PluginProcessor::flushParameterState()
{
    // copyState flushes every parameter into the tree under the tree's lock; the copy is not needed.
    parameterState.copyState();
}

void PluginProcessor::writeParamsToXml (juce::XmlElement& element)
{
    forEachParameterWithID (*this, [&element] (juce::AudioProcessorParameterWithID& parameter)
    {
        element.setAttribute (parameter.paramID, numberText (parameter.getValue()));
    });

    element.setAttribute ("uid", getPresetUid());
}

void PluginProcessor::readParamsFromXml (const juce::XmlElement& element)
{
    forEachParameterWithID (*this, [&element] (juce::AudioProcessorParameterWithID& parameter)
    {
        // Only a finite number is taken, clamped to 0..1; anything else keeps the current value,
        // which is still sent again so that the host and the listeners see every parameter.
        auto value = parameter.getValue();
        if (const auto read = readFiniteAttribute (element, parameter.paramID, 0.0, 1.0))
            value = (float) *read;

        parameter.setValueNotifyingHost (value);
    });

    const auto uid = element.getStringAttribute ("uid");
    if (uid.isNotEmpty())
        setPresetUid (uid);
}

bool PluginProcessor::paramsMatchXml (const juce::XmlElement& element)
{
    bool matches = true;
    forEachParameterWithID (*this, [&] (juce::AudioProcessorParameterWithID& parameter)
    {
        if (! matches)
            return;

        if (! element.hasAttribute (parameter.paramID))
        {
            matches = false;
            return;
        }

        const auto read = parseNumberText (element.getStringAttribute (parameter.paramID));
        matches = read.has_value() && approximatelyEqual ((float) *read, parameter.getValue());
    });
    return matches;
}
} // namespace cmn
