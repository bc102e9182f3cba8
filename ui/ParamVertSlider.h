#pragma once

#include "ui/ParamControl.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace cmn
{
/** A strip-drawn vertical slider bound to one parameter of the processor's "params" tree. It has
    no text box: while pressed it shows its own kind of shared value bubble (separate from the
    rotary knobs' one), where a value can be typed. The strip frame is a linear proportion of the
    raw range. Message thread only. */
class ParamVertSlider : public ParamControlBase,
                        public juce::Slider::Listener
{
public:
    class KnobSlider;
    class PopupDisplayComponent;

    /** The strip's ownership passes (may be null: the slider then paints as a plain slider). */
    ParamVertSlider (PluginProcessor& processor, juce::RangedAudioParameter* parameter, ControlImageStrip* strip);
    ~ParamVertSlider() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override {}
    void sliderDragEnded (juce::Slider*) override {}

    void showValuePopup();
    void updateValuePopup (const juce::String& text);

    KnobSlider& getSlider() const noexcept { return *slider; }
    const juce::String& getParameterID() const noexcept { return paramID; }
    const juce::NormalisableRange<double>& getValueRange() const noexcept { return valueRange; }

    static PopupDisplayComponent* getSharedPopup();
    static void deleteSharedPopup();

    int popupHoldTime = 2000;
    bool popupAbove = true;

private:
    friend class KnobSlider;
    void openPopup();

    std::unique_ptr<KnobSlider> slider;
    juce::String paramID, paramName;
    juce::NormalisableRange<double> valueRange;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamVertSlider)
};

class ParamVertSlider::KnobSlider : public juce::Slider
{
public:
    explicit KnobSlider (ParamVertSlider& owner);
    ~KnobSlider() override;

    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** The frame for the current value (linear in the raw range), or -1 without a strip image. */
    int getFrameIndex() const;

private:
    ParamVertSlider& owner;
    std::unique_ptr<PluginLookAndFeel> lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobSlider)
};

/** The vertical sliders' shared value bubble. */
class ParamVertSlider::PopupDisplayComponent : public ParamValuePopup
{
public:
    using ParamValuePopup::ParamValuePopup;
};
} // namespace cmn
