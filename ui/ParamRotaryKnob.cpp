/*
 * Binds a rotary slider to one processor parameter through a SliderAttachment and, when a strip is
 * given, draws it as a frame of that image strip. The knob owns a KnobSlider child that takes the
 * mouse input, paints the strip frame for its value and toggles one-step ranges on a single click;
 * a nested look-and-feel styles and places its text box. The value bubble lives in one
 * function-local slot shared by all rotary knobs. mouseDown clears the slot and, for a knob
 * without a text box, opens it for this knob; mouseUp starts its hold timer; sliderValueChanged
 * rewrites its text only while this knob owns it. The destructor clears the slot before the
 * listener and attachment are detached.
 */
#include "ui/ParamRotaryKnob.h"

#include "engine/PluginProcessor.h"
#include "ui/KeyboardFocusIndicator.h"

#include <cmath>

namespace cmn
{
namespace
{
// Function-local static, so the slot is built on first use and shared by every rotary knob;
// vertical sliders keep a slot of their own in their file.
ParamValuePopupSlot& rotaryPopupSlot()
{
    static ParamValuePopupSlot slot;
    return slot;
}

// A mostly horizontal strip offset puts the box on the right, and anything else puts it below. For
// example, offset (40, 0) gives TextBoxRight, while (0, 40) and (30, 30) give TextBoxBelow because
// ties fall to below.
juce::Slider::TextEntryBoxPosition textBoxPositionFor (const ControlImageStrip* strip)
{
    // A null strip means no text box, which is the case that uses the shared bubble.
    if (strip == nullptr)
        return juce::Slider::NoTextBox;

    const auto offset = strip->getOffset();
    return std::abs (offset.y) < std::abs (offset.x) ? juce::Slider::TextBoxRight : juce::Slider::TextBoxBelow;
}
} // namespace

//==============================================================================
ParamRotaryKnob::ParamRotaryKnob (PluginProcessor& p, juce::RangedAudioParameter* parameter, ControlImageStrip* strip)
    : ParamControlBase (p, strip)
{
    jassert (parameter != nullptr);
    paramID = parameter->getParameterID();
    paramName = parameter->getName (64);

    // The strip is read through the base class, which has already taken ownership of it.
    slider = std::make_unique<KnobSlider> (*this, textBoxPositionFor (imageStrip.get()));

    const auto& r = parameter->getNormalisableRange();
    // Copies the parameter's float range into a double range with the same interval and skew, so
    // the slider snaps and skews like the parameter.
    valueRange = juce::NormalisableRange<double> (r.start, r.end, r.interval, r.skew, r.symmetricSkew);
    slider->setNormalisableRange (valueRange);

    // Ranges ending above 10 show whole numbers. For example, 0..100 shows "42", while 0..1 keeps
    // the slider's default decimals; 10.4 rounds to 10 and so also keeps them.
    if (juce::roundToInt (valueRange.end) > 10)
        slider->setNumDecimalPlacesToDisplay (0);

    // getDefaultValue is normalised, so it is clamped to 0..1 and mapped into the real range; for
    // example, 0.5 on an unskewed 0..100 gives 50.
    const auto defaultValue = valueRange.convertFrom0to1 (juce::jlimit (0.0, 1.0, (double) parameter->getDefaultValue()));
    slider->setDoubleClickReturnValue (false, defaultValue, juce::ModifierKeys::altModifier);
    // Seeds the position from the parameter's normalised value without a notification; the
    // listener is not registered yet in any case.
    slider->setValue (valueRange.convertFrom0to1 (juce::jlimit (0.0, 1.0, (double) parameter->getValue())), juce::dontSendNotification);

    if (valueSuffix.isNotEmpty())
        slider->setTextValueSuffix (valueSuffix);

    // Turns off JUCE's built-in value popup, since the shared bubble takes its place.
    slider->setPopupDisplayEnabled (false, false, nullptr, 2000);

    // Made after the range and value are set, the attachment keeps the slider and the parameter in
    // step both ways until it is reset in the destructor.
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.parameterState, paramID, *slider);
    // The attachment switches the double-click reset on; a knob never resets on a double-click or
    // an Alt-click.
    slider->setDoubleClickReturnValue (false, defaultValue, juce::ModifierKeys::altModifier);

    addAndMakeVisible (*slider);
    // Keeps the slider beneath any other children of the knob.
    slider->toBack();
    // Registered last, so none of the setup above reaches updateValuePopup.
    slider->addListener (this);
}

ParamRotaryKnob::~ParamRotaryKnob()
{
    // Clears the rotary slot whichever knob owns it, so no bubble is left anchored to this knob's
    // slider. The listener and attachment then go before the slider member is destroyed.
    deleteSharedPopup();
    slider->removeListener (this);
    attachment.reset();
}

void ParamRotaryKnob::setValueTextStyle (juce::Colour colour, float fontHeight)
{
    // These fields are read by KnobSliderLookAndFeel::createSliderTextBox, so they take effect
    // only when the text box is rebuilt.
    textColour = colour;
    textFontHeight = fontHeight;
    slider->lookAndFeelChanged();   // the slider makes its text box again, through createSliderTextBox
}

void ParamRotaryKnob::resized()
{
    slider->setBounds (0, 0, getWidth(), getHeight());
}

bool ParamRotaryKnob::isOneStep() const noexcept
{
    // One interval spans the whole range. For example, 0..1 with step 1 gives round(1 / 1) = 1 and
    // counts as one step, while 0..2 with step 1 gives 2 and does not. A continuous range
    // (interval 0) or an empty span never counts.
    const auto span = valueRange.end - valueRange.start;
    return valueRange.interval > 0.0 && span > 0.0 && juce::roundToInt (span / valueRange.interval) == 1;
}

void ParamRotaryKnob::sliderValueChanged (juce::Slider* s)
{
    // Only this knob's own slider feeds the bubble, with the slider's formatted text for its
    // value.
    if (s == slider.get())
        updateValuePopup (s->getTextFromValue (s->getValue()));
}

void ParamRotaryKnob::updateValuePopup (const juce::String& text)
{
    auto& slot = rotaryPopupSlot();
    // Writes only to a bubble opened for this knob, so moving one knob never rewrites the text
    // shown for another.
    if (slot.belongsTo (*this))
        slot.get()->update (text);
}

void ParamRotaryKnob::showValuePopup()
{
    // Returns early when any rotary bubble is already open, when there is no slider, or when the
    // knob has a text box of its own.
    if (getSharedPopup() != nullptr || slider == nullptr || slider->getTextBoxPosition() != juce::Slider::NoTextBox)
        return;

    openPopup();
}

void ParamRotaryKnob::openPopup()
{
    // Opens the rotary bubble for this knob beside its slider, seeded with the current formatted
    // value and with this knob's hold time and placement.
    rotaryPopupSlot().open<PopupDisplayComponent> (*this, *slider, popupHoldTime, popupAbove,
                                                   slider->getTextFromValue (slider->getValue()));
}

ParamRotaryKnob::PopupDisplayComponent* ParamRotaryKnob::getSharedPopup()
{
    // The cast relies on this slot being opened with PopupDisplayComponent alone in this file.
    return static_cast<PopupDisplayComponent*> (rotaryPopupSlot().get());
}

void ParamRotaryKnob::deleteSharedPopup()
{
    rotaryPopupSlot().clear();
}

//==============================================================================
ParamRotaryKnob::KnobSlider::KnobSlider (ParamRotaryKnob& owner, juce::Slider::TextEntryBoxPosition textBoxPosition)
    : juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, textBoxPosition),
      knob (owner),
      lookAndFeel (std::make_unique<KnobSliderLookAndFeel>())
{
    // The look-and-feel is owned by the slider and applies to it alone, not to its parent.
    setLookAndFeel (lookAndFeel.get());
    setOpaque (false);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

ParamRotaryKnob::KnobSlider::~KnobSlider()
{
    // Detached in the body, before the lookAndFeel member is destroyed, so the Slider base never
    // points at a deleted look-and-feel.
    setLookAndFeel (nullptr);
}

void ParamRotaryKnob::KnobSlider::mouseExit (const juce::MouseEvent& e)
{
    juce::Slider::mouseExit (e);   // drops JUCE's own value popup, if any
}

void ParamRotaryKnob::KnobSlider::mouseDown (const juce::MouseEvent& e)
{
    // Any press first closes whatever rotary bubble is open, whether this knob's or another's.
    ParamRotaryKnob::deleteSharedPopup();

    // A single click on an enabled one-step knob toggles instead of dragging, and the base
    // mouseDown is skipped so no drag starts. The toggle is posted to the message queue, and the
    // SafePointer drops it if the slider is deleted before it runs.
    if (isEnabled() && e.getNumberOfClicks() == 1 && knob.isOneStep())
    {
        juce::Component::SafePointer<KnobSlider> safeThis (this);
        juce::MessageManager::callAsync ([safeThis]
        {
            if (auto* s = safeThis.getComponent())
                s->toggleValue();
        });
    }
    else
    {
        // Double clicks, disabled knobs and ranges of more than one step take the normal drag
        // path.
        juce::Slider::mouseDown (e);
    }

    // A knob without a text box opens the bubble on every press.
    if (getTextBoxPosition() == juce::Slider::NoTextBox)
        knob.openPopup();

    // The hold timer is stopped so the bubble stays up while the button is held; mouseUp restarts
    // it with popupHoldTime.
    if (auto* popup = ParamRotaryKnob::getSharedPopup())
        popup->stopTimer();
}

void ParamRotaryKnob::KnobSlider::mouseUp (const juce::MouseEvent& e)
{
    juce::Slider::mouseUp (e);

    if (auto* popup = ParamRotaryKnob::getSharedPopup())
        popup->startTimer (knob.popupHoldTime);
}

void ParamRotaryKnob::KnobSlider::toggleValue()
{
    // The scoped gesture brackets the single change, so the attachment reports a begin and an end
    // around it.
    const juce::Slider::ScopedDragNotification gesture (*this);
    const auto& range = knob.getValueRange();
    // Only a value exactly at start moves to end, and any other value goes to start. On 0..1, 0
    // becomes 1 and 1 becomes 0. The synchronous notification lets listeners see the change before
    // the gesture closes.
    const auto newValue = getValue() == range.start ? range.end : range.start;
    setValue (newValue, juce::sendNotificationSync);
}

int ParamRotaryKnob::KnobSlider::getFrameIndex() const
{
    if (! knob.hasStripImage())
        return -1;

    // Uses the slider's proportion of length, which applies the range's skew, so frames follow the
    // knob's travel. The const_cast is there because valueToProportionOfLength is not const.
    return frameForProportion (knob.getImageStrip()->getFrameCount(),
                               const_cast<KnobSlider*> (this)->valueToProportionOfLength (getValue()));
}

float ParamRotaryKnob::KnobSlider::getFrameOpacity() const
{
    // 230/255 is about 0.9, a slight fade while the mouse is over or dragging.
    return isMouseOverOrDragging() && isEnabled() ? 230.0f / 255.0f : 1.0f;
}

void ParamRotaryKnob::KnobSlider::paint (juce::Graphics& g)
{
    // Without a strip image, JUCE's own rotary drawing is used through the nested look-and-feel.
    if (! knob.hasStripImage())
    {
        juce::Slider::paint (g);
        return;
    }

    g.setOpacity (getFrameOpacity());
    knob.getImageStrip()->drawFrame (g, getFrameIndex(), getLocalBounds().toFloat());
}

//==============================================================================
juce::Font ParamRotaryKnob::KnobSlider::KnobSliderLookAndFeel::getLabelFont (juce::Label& label)
{
    // Keeps the font that createSliderTextBox set on the label, rather than PluginLookAndFeel's
    // regularFont.
    return label.getFont();
}

juce::Label* ParamRotaryKnob::KnobSlider::KnobSliderLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // LookAndFeel_V2 builds the label; it is then made borderless with a transparent outline, and
    // a grey outline is shown while editing.
    auto* label = juce::LookAndFeel_V2::createSliderTextBox (slider);
    auto font = regularFont;

    label->setBorderSize ({});
    label->setColour (juce::Label::outlineColourId, juce::Colour (0x00000000));
    label->setColour (juce::Label::outlineWhenEditingColourId, juce::Colour (0xff484848));

    if (auto* knobSlider = dynamic_cast<KnobSlider*> (&slider))
    {
        const auto& knob = knobSlider->getKnob();
        // Transparent white marks "no override", so that exact colour can never be applied as one.
        if (knob.textColour != juce::Colour (0x00ffffff))
            label->setColour (juce::Label::textColourId, knob.textColour);
        // A height of 0 or below keeps regularFont's height.
        if (knob.textFontHeight > 0.0f)
            font = font.withHeight (knob.textFontHeight);
    }

    label->setFont (font);
    label->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    KeyboardFocusIndicator::keepFocusAfterEditing (*label);
    return label;
}

juce::Slider::SliderLayout ParamRotaryKnob::KnobSlider::KnobSliderLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    const auto position = slider.getTextBoxPosition();
    // NoTextBox, and every position other than right or below, keeps LookAndFeel_V2's layout.
    if (position == juce::Slider::NoTextBox)
        return juce::LookAndFeel_V2::getSliderLayout (slider);

    const bool below = position == juce::Slider::TextBoxBelow;
    const bool right = position == juce::Slider::TextBoxRight;
    const int width = slider.getWidth(), height = slider.getHeight();

    // When the box is below, at least 15 px of height stays for the knob. For example, height 80
    // with a 20 px text box height gives a 20 px box.
    const int boxHeight = juce::jmax (0, juce::jmin (height - (below ? 15 : 0), slider.getTextBoxHeight()));
    // The width is capped at width - 30 when the box is on the right, then scaled by 0.75, and by
    // 0.75 again on the right. For example, text box width 80 on a 120-wide slider gives min(90,
    // 80) = 80, then 60, then 45.
    int boxWidth = juce::roundToInt ((float) juce::jmax (0, juce::jmin (width - (right ? 30 : 0), slider.getTextBoxWidth())) * 0.75f);
    if (right)
        boxWidth = juce::roundToInt ((float) boxWidth * 0.75f);

    juce::Slider::SliderLayout layout;

    if (right)
    {
        // On the right, the knob keeps the full bounds and the box sits over it.
        layout.sliderBounds = { 0, 0, width, height };
        // The box is centred in the space to the right of a square knob of side height. For
        // example, width 120, height 60, box 45×20 gives x = 120 - 7 - 45 = 68 and y = 20.
        layout.textBoxBounds = { width - (width - height - boxWidth) / 2 - boxWidth, (height - boxHeight) / 2, boxWidth, boxHeight };
    }
    else if (below)
    {
        // The box is centred horizontally on the bottom edge, and the knob takes the height above
        // it.
        layout.textBoxBounds = { (width - boxWidth) / 2, height - boxHeight, boxWidth, boxHeight };
        layout.sliderBounds = { 0, 0, width, height - juce::jmin (height, boxHeight) };
    }
    else
    {
        return juce::LookAndFeel_V2::getSliderLayout (slider);
    }

    return layout;
}
} // namespace cmn
