/*
 * Exercises the rotary knob control against a test processor's parameters, on a panel shown on the
 * desktop. It covers how the knob is built and where its text box goes, clicks on one-step and
 * continuous parameters, frame choice and hover opacity, and the value bubble that all knobs
 * share. Each test builds knobs through the fixture, which adds them to the panel, and drives them
 * with a mouse driver in panel coordinates. Checks pump the message loop until the processor's
 * parameter reaches the expected value. TearDown deletes the shared bubble before clearing the
 * panel, so a bubble left by one test does not carry into the next.
 */
#include "UiTestSupport.h"

#include "../engine/TestProcessor.h"
#include "engine/PluginParameters.h"
#include "ui/BinResManager.h"
#include "ui/ParamRotaryKnob.h"

#include <cmath>

using namespace quillet::test;
using Knob = cmn::ParamRotaryKnob;

namespace
{
// Counts gesture begin and end notifications from one parameter, so a test can check that each
// click opens and closes exactly one gesture; value changes are ignored.
struct GestureCounter : public juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override {}
    // The conditional picks the counter: a starting gesture increments begins, an ending one
    // increments ends.
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }
    int begins = 0, ends = 0;
};

// The strip uses 64 by 64 frames, and its offsets decide where a knob puts its text box; the
// returned raw pointer goes straight into a knob constructor and no test deletes it itself.
cmn::ControlImageStrip* makeKnobStrip (int offsetX = 0, int offsetY = 0)
{
    return new cmn::ControlImageStrip (cmn::ResId::knobStrip, 0.0, 0.0, 0.1, 0.1, offsetX, offsetY, 64, 64);
}

class ParamRotaryKnobTest : public DisplayTest
{
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        // When the base setup skipped the test, the panel is never shown.
        if (IsSkipped())
            return;
        panel.setOpaque (true);
        showOnDesktop (panel, { 40, 40, 400, 300 });
    }

    void TearDown() override
    {
        // The bubble is a static shared by every knob, so it is deleted here rather than going
        // away with the panel's children.
        Knob::deleteSharedPopup();
        panel.removeAllChildren();
        DisplayTest::TearDown();
    }

    // Makes a knob for the given parameter id, adds it to the panel and places it at (100, 80), 80
    // wide and 100 high; the caller owns the knob, while the panel only refers to it.
    std::unique_ptr<Knob> makeKnob (const juce::String& id, cmn::ControlImageStrip* strip)
    {
        auto knob = std::make_unique<Knob> (processor, processor.parameterState.getParameter (id), strip);
        panel.addAndMakeVisible (*knob);
        knob->setBounds (100, 80, 80, 100);
        return knob;
    }

    /** A component's centre in the window's coordinates. */
    juce::Point<int> window (juce::Component& c) { return panel.getLocalPoint (&c, c.getLocalBounds().getCentre()); }

    // Reads the normalised value from the processor's parameter state, so checks see the parameter
    // itself rather than what the slider shows.
    float normalised (const juce::String& id) { return processor.parameterState.getParameter (id)->getValue(); }

    // Declared before the processor, so it is built first and destroyed after the processor.
    ScopedTempHome home;
    TestProcessor processor;
    juce::Component panel;
};
} // namespace

// Offsets (0, 4) put the text box below and (6, 2) put it to the right; no strip means no text box
// and an opaque knob. Text box below, worked: the knob is 80 by 100, three quarters of 80 is 60, x
// = (80 - 60) / 2 = 10, and a 20-high box ends at the bottom, so y = 100 - 20 = 80.
TEST_F (ParamRotaryKnobTest, ConstructionTakesTheParameterRangeAndPlacesTheTextBoxByTheStripOffset)
{
    auto below = makeKnob (cmn::paramIds::inLevel, makeKnobStrip (0, 4));
    EXPECT_EQ (below->getParameterID(), "in_level");
    EXPECT_EQ (below->getParameterName(), "Input");
    EXPECT_EQ (below->getSlider().getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_EQ (below->getSlider().getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_FALSE (below->isOpaque());
    EXPECT_EQ (below->getSlider().getBounds(), below->getLocalBounds());

    auto right = makeKnob (cmn::paramIds::outLevel, makeKnobStrip (6, 2));
    EXPECT_EQ (right->getSlider().getTextBoxPosition(), juce::Slider::TextBoxRight);

    auto plain = makeKnob (cmn::paramIds::outLevel, nullptr);
    EXPECT_EQ (plain->getSlider().getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_TRUE (plain->isOpaque());

    // The text box below: three quarters of JUCE's 80-pixel width, centred, at the bottom.
    EXPECT_EQ (below->getSlider().getLookAndFeel().getSliderLayout (below->getSlider()).textBoxBounds,
               juce::Rectangle<int> (10, 80, 60, 20));
}

TEST_F (ParamRotaryKnobTest, AClickOnAOneStepParameterTogglesItWithExactlyOneGesture)
{
    auto knob = makeKnob (cmn::paramIds::bypass, makeKnobStrip());
    ASSERT_TRUE (knob->isOneStep());
    auto* parameter = processor.parameterState.getParameter (cmn::paramIds::bypass);
    GestureCounter gestures;
    parameter->addListener (&gestures);
    MouseDriver mouse (panel);

    mouse.click (knob->getSlider());
    // The toggle is polled with the message loop running, not read straight after the click.
    EXPECT_TRUE (pumpUntil ([&] { return normalised (cmn::paramIds::bypass) == 1.0f; }));
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);

    mouse.click (knob->getSlider());
    EXPECT_TRUE (pumpUntil ([&] { return normalised (cmn::paramIds::bypass) == 0.0f; }));
    EXPECT_EQ (gestures.begins, 2);
    EXPECT_EQ (gestures.ends, 2);

    // A double-click: its first press toggles, its second is an ordinary slider press (a gesture
    // of its own) that changes nothing.
    mouse.doubleClick (window (knob->getSlider()));
    // Before the double-click the value is 0, after the two toggles above. The first press takes
    // it to 1 and the second changes nothing, so it ends at 1, with every begun gesture ended.
    pumpFor (30);
    EXPECT_EQ (normalised (cmn::paramIds::bypass), 1.0f);
    EXPECT_EQ (gestures.begins, gestures.ends);

    parameter->removeListener (&gestures);
}

// A JUCE slider can return to a default on a double-click or an alt-click; here both must leave
// 0.3 in place.
TEST_F (ParamRotaryKnobTest, DoubleClickAndAltClickDoNotResetAContinuousKnob)
{
    auto knob = makeKnob (cmn::paramIds::inLevel, makeKnobStrip());
    EXPECT_FALSE (knob->isOneStep());
    processor.setParameter (cmn::paramIds::inLevel, 0.3f);
    // The value is set from the processor's side, and the loop is pumped so the knob picks it up
    // before the assertion.
    pumpFor (20);
    ASSERT_NEAR (knob->getSlider().getValue(), 0.3, 1e-6);

    MouseDriver mouse (panel);
    mouse.doubleClick (window (knob->getSlider()));
    mouse.click (knob->getSlider(), juce::ModifierKeys::altModifier);
    pumpFor (30);
    EXPECT_NEAR (knob->getSlider().getValue(), 0.3, 1e-6);
    EXPECT_NEAR (normalised (cmn::paramIds::inLevel), 0.3f, 1e-6f);
}

TEST_F (ParamRotaryKnobTest, FrameFollowsTheValueAndHoverDrawsAtReducedOpacity)
{
    auto knob = makeKnob (cmn::paramIds::inLevel, makeKnobStrip());
    auto& slider = knob->getSlider();
    // A last frame of 126 means 127 frames. The cases below trace 0 to frame 0, 0.001 to frame 1
    // (any value above zero leaves frame 0), 0.5 to 63, and the top of the range to 126.
    const int last = knob->getImageStrip()->getFrameCount() - 1;
    ASSERT_EQ (last, 126);

    struct Case { double value; int frame; };
    for (auto c : { Case { 0.0, 0 }, Case { 0.001, 1 }, Case { 0.5, 63 }, Case { std::exp (0.0), last } })
    {
        slider.setValue (c.value, juce::sendNotificationSync);
        EXPECT_EQ (slider.getFrameIndex(), c.frame) << c.value;
    }

    MouseDriver mouse (panel);
    // (5, 5) is far from the knob at (100, 80), so nothing is hovered; over the slider the frame
    // draws at 230/255, and a disabled knob goes back to full opacity.
    mouse.move ({ 5, 5 });
    EXPECT_EQ (slider.getFrameOpacity(), 1.0f);
    mouse.move (window (slider));
    EXPECT_FLOAT_EQ (slider.getFrameOpacity(), 230.0f / 255.0f);
    knob->setEnabled (false);
    EXPECT_EQ (slider.getFrameOpacity(), 1.0f);

    // With 127 frames a NaN proportion falls back to frame 0, while a strip with no frames gives
    // -1.
    EXPECT_EQ (cmn::frameForProportion (127, std::nan ("")), 0);   // an empty range
    EXPECT_EQ (cmn::frameForProportion (0, 0.5), -1);
}

TEST_F (ParamRotaryKnobTest, AKnobWithoutAStripShowsTheBubbleAboveItselfWhereAValueCanBeTyped)
{
    auto knob = makeKnob (cmn::paramIds::outLevel, nullptr);
    // A short hold time lets the test wait for the bubble to vanish within the pump timeout.
    knob->popupHoldTime = 100;
    MouseDriver mouse (panel);

    const auto centre = window (knob->getSlider());
    mouse.press (centre);
    auto* popup = Knob::getSharedPopup();
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (&popup->getOwner(), knob.get());
    EXPECT_EQ (popup->getParentComponent(), &panel);
    EXPECT_LT (popup->getY(), knob->getY());
    EXPECT_LE (popup->getBottom(), knob->getY() + 6);   // its arrow's tip reaches the knob
    // The bubble's label draws with the bubble's own look-and-feel, which the bubble alone owns.
    EXPECT_NE (dynamic_cast<cmn::ParamValuePopup::PopupLookAndFeel*> (&popup->getLabel().getLookAndFeel()), nullptr);
    EXPECT_EQ (popup->getText(), knob->getSlider().getTextFromValue (knob->getSlider().getValue()));
    // The hold countdown does not run while the button is held; it starts on release.
    EXPECT_FALSE (popup->isTimerRunning());
    mouse.release (centre);
    EXPECT_TRUE (popup->isTimerRunning());

    // Typing a value sets the parameter; the bubble then follows the slider.
    popup->getLabel().setText (knob->getSlider().getTextFromValue (0.5), juce::sendNotificationSync);
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (normalised (cmn::paramIds::outLevel) - 0.5f) < 0.01f; }));

    // It goes away after the hold time, and a second knob's press replaces it.
    EXPECT_TRUE (pumpUntil ([] { return Knob::getSharedPopup() == nullptr; }));

    // Moved to x 200 so its slider does not overlap the first knob's.
    auto other = makeKnob (cmn::paramIds::inLevel, nullptr);
    other->setBounds (200, 80, 80, 100);
    mouse.press (window (other->getSlider()));
    ASSERT_NE (Knob::getSharedPopup(), nullptr);
    EXPECT_EQ (&Knob::getSharedPopup()->getOwner(), other.get());
    // Only the bubble's owner may change its text; this knob no longer owns it, so its update is
    // ignored.
    knob->updateValuePopup ("not mine");
    EXPECT_NE (Knob::getSharedPopup()->getText(), "not mine");
    mouse.release (window (other->getSlider()));

    knob.reset();   // any knob's destruction deletes the bubble
    EXPECT_EQ (Knob::getSharedPopup(), nullptr);
}
