#pragma once

#include "ui/ParamControl.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace cmn
{
/** A two-frame strip button bound to a parameter of the processor's "params" tree: frame 0 off,
    frame 1 on. A click toggles the parameter. Message thread only. */
class ParamSwitch : public ParamControlBase
{
public:
    class SwitchButton;

    /** The strip's ownership passes. offText and onText name the two states; the button's
        text is the off text. */
    ParamSwitch (PluginProcessor& processor, juce::RangedAudioParameter* parameter, ControlImageStrip* strip,
                 const juce::String& offText = "Off", const juce::String& onText = "On");
    ~ParamSwitch() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    /** Also sets the tooltip on the button. */
    void setTooltip (const juce::String& newTooltip) override;

    SwitchButton& getButton() const noexcept { return *button; }
    const juce::String& getStateText (bool on) const noexcept { return on ? onText : offText; }

private:
    std::unique_ptr<SwitchButton> button;
    juce::String offText, onText;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamSwitch)
};

class ParamSwitch::SwitchButton : public juce::Button
{
public:
    explicit SwitchButton (ParamSwitch& owner);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    ParamSwitch& owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SwitchButton)
};
} // namespace cmn
