/*
 * Tests the vertical slider and the on/off switch against a test processor's parameters, on a
 * panel shown on the desktop. The slider test checks that the slider fills its component, how
 * values map to frames, and that its value bubble is a static separate from the rotary knobs'
 * bubble. The switch test renders its button into an offscreen image to see the frame change as
 * the parameter toggles from either side.
 */
#include "UiTestSupport.h"

#include "../engine/TestProcessor.h"
#include "engine/PluginParameters.h"
#include "ui/BinResManager.h"
#include "ui/ParamRotaryKnob.h"
#include "ui/ParamSwitch.h"
#include "ui/ParamVertSlider.h"

using namespace quillet::test;

namespace
{
class VertSliderSwitchTest : public DisplayTest
{
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        if (IsSkipped())
            return;
        // Only reached when the display is available; a skipped setup leaves the panel hidden.
        showOnDesktop (panel, { 40, 40, 400, 300 });
    }

    void TearDown() override
    {
        panel.removeAllChildren();
        DisplayTest::TearDown();
    }

    juce::RangedAudioParameter* parameter (const juce::String& id) { return processor.parameterState.getParameter (id); }

    ScopedTempHome home;
    TestProcessor processor;
    juce::Component panel;
};
} // namespace

TEST_F (VertSliderSwitchTest, VerticalSliderFramesAreLinearInTheRawRangeAndItsBubbleIsItsOwn)
{
    cmn::ParamVertSlider slider (processor, parameter (cmn::paramIds::outLevel),
                                 new cmn::ControlImageStrip (cmn::ResId::knobStrip, 0, 0, 0.1, 0.1, 0, 0, 64, 64));
    panel.addAndMakeVisible (slider);
    slider.setBounds (100, 60, 40, 160);
    EXPECT_EQ (slider.getSlider().getBounds(), slider.getLocalBounds());
    EXPECT_EQ (slider.getSlider().getSliderStyle(), juce::Slider::LinearVertical);

    struct Case { double value; int frame; };
    for (auto c : { Case { 0.0, 0 }, Case { 0.001, 1 }, Case { 0.5, 63 }, Case { 1.0, 126 } })
    {
        slider.getSlider().setValue (c.value, juce::sendNotificationSync);
        EXPECT_EQ (slider.getSlider().getFrameIndex(), c.frame) << c.value;
    }

    // A press shows the vertical bubble; the rotary knobs' bubble is a different one.
    MouseDriver mouse (panel);
    const auto p = panel.getLocalPoint (&slider, slider.getLocalBounds().getCentre());
    // A press brings up the slider's own shared bubble and leaves the knobs' bubble null; as with
    // knobs, the hold timer starts only on release.
    mouse.press (p);
    ASSERT_NE (cmn::ParamVertSlider::getSharedPopup(), nullptr);
    EXPECT_EQ (cmn::ParamRotaryKnob::getSharedPopup(), nullptr);
    EXPECT_FALSE (cmn::ParamVertSlider::getSharedPopup()->isTimerRunning());
    mouse.release (p);
    EXPECT_TRUE (cmn::ParamVertSlider::getSharedPopup()->isTimerRunning());

    // While the bubble is still up after release, it follows value changes made directly on the
    // slider.
    slider.getSlider().setValue (0.25, juce::sendNotificationSync);
    EXPECT_EQ (cmn::ParamVertSlider::getSharedPopup()->getText(), slider.getSlider().getTextFromValue (0.25));
}

TEST_F (VertSliderSwitchTest, SwitchTogglesItsParameterAndShowsTheMatchingFrame)
{
    cmn::ParamSwitch control (processor, parameter (cmn::paramIds::bypass),
                              new cmn::ControlImageStrip (cmn::ResId::powerLedStrip, 0, 0, 0.1, 0.1, 0, 0, 54, 54));
    panel.addAndMakeVisible (control);
    control.setBounds (20, 20, 54, 54);
    control.setTooltip ("Bypass");
    EXPECT_EQ (control.getButton().getTooltip(), "Bypass");

    // Paints the button into a transparent 54 by 54 image and samples its centre (27, 27), so a
    // change of frame shows as a change of pixel with no screen capture.
    auto frameColour = [&]
    {
        juce::Image image (juce::Image::ARGB, 54, 54, true);
        juce::Graphics g (image);
        control.getButton().paintButton (g, false, false);
        return image.getPixelAt (27, 27);
    };

    const auto off = frameColour();
    MouseDriver (panel).click (control.getButton());
    EXPECT_TRUE (pumpUntil ([&] { return parameter (cmn::paramIds::bypass)->getValue() == 1.0f; }));
    EXPECT_TRUE (control.getButton().getToggleState());
    EXPECT_NE (frameColour(), off);

    // Switching the parameter off from the processor's side must turn the button off and bring
    // back the first frame's pixel.
    processor.setParameter (cmn::paramIds::bypass, 0.0f);
    EXPECT_TRUE (pumpUntil ([&] { return ! control.getButton().getToggleState(); }));
    EXPECT_EQ (frameColour(), off);
}
