/*
 * Binds a toggle button to a parameter through a ButtonAttachment and draws it from a two-frame
 * image strip. The switch owns a SwitchButton child that fills its bounds. A click flips the
 * toggle state, the attachment writes it to the parameter, and paintButton shows frame 1 for on
 * and frame 0 for off.
 */
#include "ui/ParamSwitch.h"

#include "engine/PluginProcessor.h"

namespace cmn
{
ParamSwitch::ParamSwitch (PluginProcessor& p, juce::RangedAudioParameter* parameter, ControlImageStrip* strip,
                          const juce::String& off, const juce::String& on)
    : ParamControlBase (p, strip), offText (off), onText (on)
{
    jassert (parameter != nullptr);
    button = std::make_unique<SwitchButton> (*this);
    // Without this, a click would not change the toggle state, so the attachment would never see
    // it.
    button->setClickingTogglesState (true);
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        processor.parameterState, parameter->getParameterID(), *button);
    addAndMakeVisible (*button);
}

ParamSwitch::~ParamSwitch()
{
    // The attachment is detached before the button member is destroyed.
    attachment.reset();
}

void ParamSwitch::resized()
{
    button->setBounds (getLocalBounds());
}

void ParamSwitch::setTooltip (const juce::String& newTooltip)
{
    ParamControlBase::setTooltip (newTooltip);
    // The button covers the whole switch and takes the mouse, so it needs the tooltip too.
    button->setTooltip (newTooltip);
}

//==============================================================================
ParamSwitch::SwitchButton::SwitchButton (ParamSwitch& o)
    : juce::Button (o.getStateText (false)), owner (o)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void ParamSwitch::SwitchButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    // Without a strip image the button paints nothing.
    if (! owner.hasStripImage())
        return;

    g.setOpacity (highlighted ? 230.0f / 255.0f : 1.0f);
    owner.getImageStrip()->drawFrame (g, getToggleState() ? 1 : 0, getLocalBounds().toFloat());
}
} // namespace cmn
