/*
 * Binds a vertical linear slider without a text box to one parameter through a SliderAttachment
 * and draws it from an image strip when there is one. The owner holds a KnobSlider child and
 * listens to it. Every press clears the vertical sliders' shared bubble slot and reopens it for
 * this slider, mouseUp starts the bubble's hold timer, and value changes update its text while
 * this slider owns it. Strip frames are chosen linearly in the raw range, so skew does not affect
 * them.
 */
#include "ui/ParamVertSlider.h"

#include "engine/PluginProcessor.h"

namespace cmn
{
namespace
{
// Function-local static shared by every vertical slider and kept apart from the rotary knobs'
// slot.
ParamValuePopupSlot& verticalPopupSlot()
{
    static ParamValuePopupSlot slot;
    return slot;
}
} // namespace

ParamVertSlider::ParamVertSlider (PluginProcessor& p, juce::RangedAudioParameter* parameter, ControlImageStrip* strip)
    : ParamControlBase (p, strip)
{
    jassert (parameter != nullptr);
    paramID = parameter->getParameterID();
    paramName = parameter->getName (64);

    slider = std::make_unique<KnobSlider> (*this);

    const auto& r = parameter->getNormalisableRange();
    valueRange = juce::NormalisableRange<double> (r.start, r.end, r.interval, r.skew, r.symmetricSkew);
    slider->setNormalisableRange (valueRange);
    // Seeds the position from the parameter's normalised value, clamped to 0..1, without a
    // notification.
    slider->setValue (valueRange.convertFrom0to1 (juce::jlimit (0.0, 1.0, (double) parameter->getValue())), juce::dontSendNotification);
    // JUCE's own popup is turned off so only the shared bubble shows the value.
    slider->setPopupDisplayEnabled (false, false, nullptr, 2000);

    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.parameterState, paramID, *slider);

    addAndMakeVisible (*slider);
    slider->toBack();
    // Registered after setup, so the initial value does not reach updateValuePopup.
    slider->addListener (this);
}

ParamVertSlider::~ParamVertSlider()
{
    // Clears the vertical slot whichever slider owns it; the listener and attachment then go
    // before the slider member.
    deleteSharedPopup();
    slider->removeListener (this);
    attachment.reset();
}

void ParamVertSlider::resized()
{
    slider->setBounds (getLocalBounds());
}

void ParamVertSlider::sliderValueChanged (juce::Slider* s)
{
    if (s == slider.get())
        updateValuePopup (s->getTextFromValue (s->getValue()));
}

void ParamVertSlider::updateValuePopup (const juce::String& text)
{
    auto& slot = verticalPopupSlot();
    // Updates only a bubble opened for this slider.
    if (slot.belongsTo (*this))
        slot.get()->update (text);
}

void ParamVertSlider::showValuePopup()
{
    if (getSharedPopup() != nullptr || slider == nullptr || slider->getTextBoxPosition() != juce::Slider::NoTextBox)
        return;

    openPopup();
}

void ParamVertSlider::openPopup()
{
    verticalPopupSlot().open<PopupDisplayComponent> (*this, *slider, popupHoldTime, popupAbove,
                                                     slider->getTextFromValue (slider->getValue()));
}

ParamVertSlider::PopupDisplayComponent* ParamVertSlider::getSharedPopup()
{
    // The cast relies on this slot being opened with PopupDisplayComponent alone in this file.
    return static_cast<PopupDisplayComponent*> (verticalPopupSlot().get());
}

void ParamVertSlider::deleteSharedPopup()
{
    verticalPopupSlot().clear();
}

//==============================================================================
ParamVertSlider::KnobSlider::KnobSlider (ParamVertSlider& o)
    : juce::Slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox),
      owner (o),
      lookAndFeel (std::make_unique<PluginLookAndFeel>())
{
    setLookAndFeel (lookAndFeel.get());
    setOpaque (false);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

ParamVertSlider::KnobSlider::~KnobSlider()
{
    // The look-and-feel is detached before its owning member is destroyed.
    setLookAndFeel (nullptr);
}

void ParamVertSlider::KnobSlider::mouseExit (const juce::MouseEvent& e)
{
    juce::Slider::mouseExit (e);
}

void ParamVertSlider::KnobSlider::mouseDown (const juce::MouseEvent& e)
{
    // Each press closes any open vertical bubble before normal slider handling starts.
    ParamVertSlider::deleteSharedPopup();
    juce::Slider::mouseDown (e);

    if (getTextBoxPosition() == juce::Slider::NoTextBox)
        owner.openPopup();

    // The hold timer stays stopped while the button is held; mouseUp starts it with popupHoldTime.
    if (auto* popup = ParamVertSlider::getSharedPopup())
        popup->stopTimer();
}

void ParamVertSlider::KnobSlider::mouseUp (const juce::MouseEvent& e)
{
    juce::Slider::mouseUp (e);

    if (auto* popup = ParamVertSlider::getSharedPopup())
        popup->startTimer (owner.popupHoldTime);
}

int ParamVertSlider::KnobSlider::getFrameIndex() const
{
    if (! owner.hasStripImage())
        return -1;

    const auto& range = owner.getValueRange();
    const auto span = range.end - range.start;
    // Uses the raw position in the range, not the skewed proportion. For example, 25 on 0..100
    // gives 0.25 whatever the skew. An empty span gives 0.
    const auto proportion = span > 0.0 ? (getValue() - range.start) / span : 0.0;
    return frameForProportion (owner.getImageStrip()->getFrameCount(), proportion);
}

void ParamVertSlider::KnobSlider::paint (juce::Graphics& g)
{
    if (! owner.hasStripImage())
    {
        juce::Slider::paint (g);
        return;
    }

    // The frame fades to about 0.9 opacity while hovered or dragged, if enabled.
    g.setOpacity (isMouseOverOrDragging() && isEnabled() ? 230.0f / 255.0f : 1.0f);
    owner.getImageStrip()->drawFrame (g, getFrameIndex(), getLocalBounds().toFloat());
}
} // namespace cmn
