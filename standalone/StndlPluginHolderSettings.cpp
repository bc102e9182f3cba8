/*
 * Builds the audio settings panel: a JUCE device selector and, when the holder reports a possible
 * feedback loop, a mute toggle in a strip above it. The toggle shares the holder's shouldMuteInput
 * value. Layout runs two ways: resized places the children and then sizes the panel to the
 * selector, and childBoundsChanged does the same when the selector changes its own bounds.
 * detachFromDeviceManager deletes the selector, after which resized does nothing.
 */
#include "standalone/StndlPluginHolderSettings.h"
#include "ui/PluginLookAndFeel.h"

namespace cmn
{
StndlPluginHolder::SettingsComponent::SettingsComponent (StndlPluginHolder& holder, juce::AudioDeviceManager& deviceManager,
                                                         int maxInputChannels, int maxOutputChannels)
    : hasFeedbackControls (holder.processorHasPotentialFeedbackLoop),
      deviceSelector (std::make_unique<juce::AudioDeviceSelectorComponent> (
          deviceManager, 0, maxInputChannels, 0, maxOutputChannels, true,
          holder.processor != nullptr && holder.processor->producesMidi(), true, false)),
      shouldMuteLabel ("feedback_mute", "Feedback Loop:"),
      shouldMuteButton ("Mute audio input")
{
    setOpaque (true);
    addAndMakeVisible (*deviceSelector);

    if (hasFeedbackControls)
    {
        // referTo makes the button and holder.shouldMuteInput share one Value, so a change to
        // either shows in the other.
        shouldMuteButton.getToggleStateValue().referTo (holder.shouldMuteInput);
        addAndMakeVisible (shouldMuteButton);
        addAndMakeVisible (shouldMuteLabel);
        shouldMuteLabel.attachToComponent (&shouldMuteButton, true);
    }
}

StndlPluginHolder::SettingsComponent::~SettingsComponent() = default;

void StndlPluginHolder::SettingsComponent::detachFromDeviceManager()
{
    deviceSelector = nullptr;
}

void StndlPluginHolder::SettingsComponent::paint (juce::Graphics& g)
{
    g.fillAll (PluginLookAndFeel::getInstance()->windowBackgroundColour);
}

void StndlPluginHolder::SettingsComponent::resized()
{
    if (deviceSelector == nullptr)
        return;

    {
        // While this flag is set, childBoundsChanged ignores the selector's move caused by
        // setBounds below, and the fit check after this block handles it instead.
        const juce::ScopedValueSetter<bool> resizing (isResizing, true);
        auto area = getLocalBounds();

        if (hasFeedbackControls)
        {
            const int itemHeight = deviceSelector->getItemHeight();
            const int width = area.getWidth();
            // With width 400 and itemHeight 24, the button gets x 140, y 12, width 240 and height
            // 24.
            shouldMuteButton.setBounds (juce::roundToInt (width * 0.35f), itemHeight / 2,
                                        juce::roundToInt (width * 0.6f), itemHeight);

            // Together the two cuts reserve itemHeight plus half of it (24 + 12 = 36), each
            // clamped so a short panel never goes negative.
            area.removeFromTop (juce::jmin (area.getHeight(), itemHeight));
            area.removeFromTop (juce::jmin (area.getHeight(), itemHeight / 2));
        }

        deviceSelector->setBounds (area);
    }

    // The selector settles on its own height while it lays out; the panel then takes that height,
    // so the dialog neither cuts it off nor leaves a gap under it.
    if (deviceSelector->getBottom() != getHeight())
        fitToSelector();
}

void StndlPluginHolder::SettingsComponent::childBoundsChanged (juce::Component* child)
{
    if (! isResizing && child != nullptr && child == deviceSelector.get())
        fitToSelector();
}

void StndlPluginHolder::SettingsComponent::fitToSelector()
{
    const int itemHeight = deviceSelector->getItemHeight();
    // Must match what resized removed above the selector (36 for itemHeight 24), or the panel
    // would cut off the selector or leave a gap.
    const int extra = hasFeedbackControls ? itemHeight + itemHeight / 2 : 0;
    setSize (getWidth(), deviceSelector->getHeight() + extra);
}
} // namespace cmn
