#pragma once

#include "ui/ParamControl.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace cmn
{
/** A knob bound to one parameter of the processor's "params" tree: a rotary slider child that
    draws the strip frame for its value, shows a value text box (beside or below the knob, by the
    strip's offset) and toggles one-step parameters on a single click. A knob without a strip has
    no text box and shows the shared value bubble, where a value can be typed, while pressed.
    Message thread only. */
class ParamRotaryKnob : public ParamControlBase,
                        public juce::Slider::Listener
{
public:
    class KnobSlider;
    class PopupDisplayComponent;

    /** The strip's ownership passes (may be null). */
    ParamRotaryKnob (PluginProcessor& processor, juce::RangedAudioParameter* parameter, ControlImageStrip* strip);
    ~ParamRotaryKnob() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override {}
    void sliderDragEnded (juce::Slider*) override {}

    void showValuePopup();
    void updateValuePopup (const juce::String& text);

    KnobSlider& getSlider() const noexcept { return *slider; }
    const juce::String& getParameterID() const noexcept { return paramID; }
    const juce::String& getParameterName() const noexcept { return paramName; }
    const juce::NormalisableRange<double>& getValueRange() const noexcept { return valueRange; }

    /** True when the range holds exactly one step (a click toggles between its ends). */
    bool isOneStep() const noexcept;

    /** The process-wide bubble shared by every rotary knob (null when none is shown). */
    static PopupDisplayComponent* getSharedPopup();
    static void deleteSharedPopup();

    /** Sets the value text's colour and height overrides and rebuilds the text box with them. */
    void setValueTextStyle (juce::Colour colour, float fontHeight);

    /** Value text colour; transparent white (0x00ffffff) means the look-and-feel's. */
    juce::Colour textColour { 0x00ffffff };
    /** Value text height; only a value above 0 applies. */
    float textFontHeight = -1.0f;
    /** Text after the value; when set it must be set before construction of the slider's text. */
    juce::String valueSuffix;
    int popupHoldTime = 2000;
    bool popupAbove = true;

private:
    friend class KnobSlider;
    void openPopup();

    std::unique_ptr<KnobSlider> slider;
    juce::String paramID, paramName;
    juce::NormalisableRange<double> valueRange;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamRotaryKnob)
};

/** The knob's rotary slider. */
class ParamRotaryKnob::KnobSlider : public juce::Slider
{
public:
    /** Text box fonts and colours from the knob; the text box laid out by the strip's placement. */
    class KnobSliderLookAndFeel : public PluginLookAndFeel
    {
    public:
        juce::Font getLabelFont (juce::Label&) override;
        juce::Label* createSliderTextBox (juce::Slider&) override;
        juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;
    };

    KnobSlider (ParamRotaryKnob& knob, juce::Slider::TextEntryBoxPosition textBoxPosition);
    ~KnobSlider() override;

    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** The body of a one-step click, run asynchronously: one gesture, start <-> end. */
    void toggleValue();

    ParamRotaryKnob& getKnob() const noexcept { return knob; }

    /** The frame painted for the current value, or -1 without a strip image. */
    int getFrameIndex() const;
    /** The opacity the frame is painted with (230/255 while hovered or dragged when enabled). */
    float getFrameOpacity() const;

private:
    ParamRotaryKnob& knob;
    std::unique_ptr<KnobSliderLookAndFeel> lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobSlider)
};

/** The rotary knobs' shared value bubble. */
class ParamRotaryKnob::PopupDisplayComponent : public ParamValuePopup
{
public:
    using ParamValuePopup::ParamValuePopup;
};
} // namespace cmn
