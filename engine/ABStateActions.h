#pragma once

#include "engine/PluginProcessor.h"

namespace cmn
{
/** Replaces a slot's attributes and children with copies of the source's; the slot keeps its
    "ab_state" tag whatever the source's tag is. The caller holds the processor's stateLock. */
void fillSlot (juce::XmlElement& slot, const juce::XmlElement& source);

/** The "sync" step: puts a snapshot of the active slot into the other one. */
class PluginProcessor::CopyABStatesAction : public juce::UndoableAction
{
public:
    CopyABStatesAction (PluginProcessor& owner, juce::XmlElement* target,
                        const juce::XmlElement& newState, const juce::XmlElement& oldState);

    bool perform() override;
    bool undo() override;

private:
    PluginProcessor& owner;
    juce::XmlElement* target;
    juce::XmlElement newState;
    juce::XmlElement oldState;
};

/** A switch to the other slot. Made, it records which slot is active, a copy of the other slot and
    the live parameters. Performed, it stores the parameters in the active slot and loads the other
    one; undone, it brings back the parameters, the flag and the other slot's previous content, so
    undo followed by redo lands exactly where the switch did. */
class PluginProcessor::SwitchABStatesAction : public juce::UndoableAction
{
public:
    explicit SwitchABStatesAction (PluginProcessor& owner);

    bool perform() override;
    bool undo() override;

private:
    PluginProcessor& owner;
    bool wasB = false;
    juce::XmlElement* activeSlot = nullptr;
    juce::XmlElement otherCopy { "ab_state" };
    juce::XmlElement currentParams { "ab_state" };

    juce::XmlElement& otherSlot() const;
};
} // namespace cmn
