/*
 * Puts the power LED and the rotary knobs on the control panel and keeps them in step with the
 * processor. createControls gives each control its named cell from the panel layout, with one knob
 * per ranged parameter whose ID is in its list, taken in the processor's order. The "bypass"
 * listener and the processing-state listener only raise a flag and trigger an async update.
 * handleAsyncUpdate then calls updatePowerLed, which sets the LED frame and enables or disables
 * every control together. The panel repaints on any knob move and paints the seasonal decoration
 * over its base picture.
 */
#include "editor/QuillCtrlPanel.h"

#include "editor/PluginEditor.h"
#include "engine/Approx.h"
#include "resources/ControlPanelLayout.h"
#include "ui/ParamRotaryKnob.h"

namespace
{
const juce::String powerLedName { "PwrLed" };

// Searches the layout's cells in order for an exact name match and returns the first one. nullptr
// means the layout has no such cell, and callers then build no control.
const cmn::panel_layout::ControlCell* findCell (const juce::String& name)
{
    for (const auto& cell : cmn::panel_layout::cells)
        if (name == cell.name)
            return &cell;
    return nullptr;
}

cmn::ControlImageStrip* makeStrip (const cmn::panel_layout::ControlCell& cell)
{
    return new cmn::ControlImageStrip (cell.resourceId, cell.x, cell.y, cell.width, cell.height,
                                       cell.offsetX, cell.offsetY, cell.referenceWidth, cell.referenceHeight);
}
} // namespace

QuillCtrlPanel::QuillCtrlPanel (cmn::PluginEditor& owner)
    : cmn::PluginControlPanel (owner, 0, sizeFactor),
      processor (owner.processor)
{
    for (const auto& id : watchedParameterIds)
        processor.parameterState.addParameterListener (id, this);

    processor.addListener (this);
}

QuillCtrlPanel::~QuillCtrlPanel()
{
    processor.removeListener (this);
    for (const auto& id : watchedParameterIds)
        processor.parameterState.removeParameterListener (id, this);

    for (auto* control : controls)
        if (auto* knob = dynamic_cast<cmn::ParamRotaryKnob*> (control))
            knob->getSlider().removeListener (this);
}

void QuillCtrlPanel::createControls()
{
    if (const auto* cell = findCell (powerLedName))
    {
        auto* led = controls.add (new cmn::ParamControlStatic (processor, makeStrip (*cell)));
        addAndMakeVisible (led);
        // updatePowerLed finds the LED again through findControl with this same name.
        led->controlName = powerLedName;
    }

    // The knobs, in the processor's parameter order.
    static const juce::StringArray knobIds { "semitones", "cents", "bass", "mid", "treble", "mix", "pan" };

    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        // A parameter gets no knob if it is not ranged or its ID is not in knobIds (an exact,
        // case-sensitive match).
        if (ranged == nullptr || ! knobIds.contains (ranged->getParameterID(), false))
            continue;

        const auto* cell = findCell (ranged->getParameterID());
        if (cell == nullptr)
            continue;

        auto* knob = new cmn::ParamRotaryKnob (processor, ranged, makeStrip (*cell));
        controls.add (knob);
        knob->setValueTextStyle (juce::Colour (valueTextColour), valueTextHeight);
        addAndMakeVisible (knob);
        knob->getSlider().addListener (this);
    }

    // Sets the LED and the enabled state of the new controls now, rather than leaving them as
    // built until the first bypass or state change.
    updatePowerLed();
    resized();
}

void QuillCtrlPanel::updatePowerLed()
{
    const auto* bypass = processor.parameterState.getRawParameterValue ("bypass");
    // A missing "bypass" parameter counts as not bypassed.
    const float bypassValue = bypass != nullptr ? bypass->load() : 0.0f;
    const bool active = cmn::approximatelyEqual (bypassValue, 0.0f) && processor.isProcessingActive();

    if (auto* led = findControl (powerLedName))
    {
        const int frames = led->hasStripImage() ? led->getImageStrip()->getFrameCount() : 0;
        // With a one-frame strip this stays on frame 0 even when active.
        led->setCurrentFrame (juce::jmin (frames - 1, active ? 1 : 0));
        led->repaint();
    }

    for (auto* control : controls)
        control->setEnabled (active);
}

//==============================================================================
void QuillCtrlPanel::parameterChanged (const juce::String&, float)
{
    // The name and value are ignored because updatePowerLed reads the current bypass value itself.
    parameterChangePending = true;
    triggerAsyncUpdate();
}

void QuillCtrlPanel::processingStateChanged()
{
    processingStateChangePending = true;
    triggerAsyncUpdate();
}

void QuillCtrlPanel::handleAsyncUpdate()
{
    // Both flags are taken: the LED is computed from the current state, whichever change came.
    const bool parameterChange = parameterChangePending.exchange (false);
    const bool stateChange = processingStateChangePending.exchange (false);
    if (parameterChange || stateChange)
        updatePowerLed();
}

void QuillCtrlPanel::sliderValueChanged (juce::Slider*)
{
    // Any knob move repaints the whole panel, not only the knob.
    repaint();
}

//==============================================================================
juce::Rectangle<float> QuillCtrlPanel::decorationArea (int panelWidth)
{
    // With a 651 px wide panel the square spans x 609 to 649 and y 2 to 42, which is 2 px in from
    // the top and right edges.
    return { (float) panelWidth - 40.0f - 2.0f, 2.0f, 40.0f, 40.0f };
}

void QuillCtrlPanel::paint (juce::Graphics& g)
{
    cmn::PluginControlPanel::paint (g);

    if (auto* decoration = getSeasonalDecoration())
        decoration->drawWithin (g, decorationArea (getWidth()), juce::RectanglePlacement::stretchToFit, 1.0f);
}
