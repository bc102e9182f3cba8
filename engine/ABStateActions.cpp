#include "engine/ABStateActions.h"

namespace cmn
{
void fillSlot (juce::XmlElement& slot, const juce::XmlElement& source)
{
    if (&slot == &source)
        return;

    slot = source;
    slot.setTagName ("ab_state");
}

//==============================================================================
PluginProcessor::CopyABStatesAction::CopyABStatesAction (PluginProcessor& o, juce::XmlElement* t,
                                                         const juce::XmlElement& newContent,
                                                         const juce::XmlElement& oldContent)
    : owner (o), target (t), newState (newContent), oldState (oldContent)
{
}

bool PluginProcessor::CopyABStatesAction::perform()
{
    const juce::ScopedLock sl (owner.stateLock);
    fillSlot (*target, newState);
    return true;
}

bool PluginProcessor::CopyABStatesAction::undo()
{
    const juce::ScopedLock sl (owner.stateLock);
    fillSlot (*target, oldState);
    return true;
}

//==============================================================================
PluginProcessor::SwitchABStatesAction::SwitchABStatesAction (PluginProcessor& o)
    : owner (o)
{
    {
        const juce::ScopedLock sl (owner.stateLock);
        wasB = owner.bStateActive;
        activeSlot = wasB ? &owner.stateB : &owner.stateA;
        otherCopy = otherSlot();
    }

    owner.writeParamsToXml (currentParams);
}

juce::XmlElement& PluginProcessor::SwitchABStatesAction::otherSlot() const
{
    return wasB ? owner.stateA : owner.stateB;
}

bool PluginProcessor::SwitchABStatesAction::perform()
{
    {
        const juce::ScopedLock sl (owner.stateLock);
        fillSlot (*activeSlot, currentParams);
    }

    // Parameters are set outside the lock: setting them calls into the host.
    owner.applySlot (otherCopy);

    {
        const juce::ScopedLock sl (owner.stateLock);
        owner.bStateActive = ! wasB;
    }

    owner.sendActionMessage (abSwitchMessage);
    return true;
}

bool PluginProcessor::SwitchABStatesAction::undo()
{
    {
        // Both slots go back to what they held right after the switch was first made: the
        // parameters from before it in the slot that was active, and the other slot's own
        // content, which edits made while it was active had changed.
        const juce::ScopedLock sl (owner.stateLock);
        fillSlot (*activeSlot, currentParams);
        fillSlot (otherSlot(), otherCopy);
    }

    owner.applySlot (currentParams);

    {
        const juce::ScopedLock sl (owner.stateLock);
        owner.bStateActive = wasB;
    }

    owner.sendActionMessage (abSwitchMessage);
    return true;
}
} // namespace cmn
