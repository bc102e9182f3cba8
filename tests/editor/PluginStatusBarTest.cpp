/*
 * Tests the editor's status bar: where its input fader, output fader and bypass switch sit at
 * several sizes, how the faders and the switch are tied to the processor's meters and parameters,
 * and how the switch paints when on, off and disabled. The helpers measure the "Bypass:" text in
 * the shared look-and-feel's regular font, paint the switch into a transparent image and find the
 * strongest alpha in an area, so states can be compared pixel by pixel. Each test opens the
 * product editor first, because statusBar() dereferences the live editor.
 */
#include "EditorTestSupport.h"

#include "ui/BinResManager.h"

#include <cmath>

using namespace quillet::test;

namespace
{
using Rect = juce::Rectangle<int>;
using Switch = cmn::PluginStatusBar::StatusBarSwitch;

int bypassTextWidth()
{
    // Rounded up so the expected widths stay whole pixels; the layout cases expect the bypass
    // switch to be three times this width.
    return (int) std::ceil (cmn::PluginLookAndFeel::getInstance()->regularFont.getStringWidthFloat ("Bypass:"));
}

/** The highest alpha of any pixel in an area of a picture. */
int maxAlpha (const juce::Image& image, Rect area)
{
    // Starts at 0, so an empty area gives 0.
    int alpha = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            alpha = juce::jmax (alpha, (int) image.getPixelAt (x, y).getAlpha());
    return alpha;
}

/** The switch as it paints itself on a transparent background. */
juce::Image paintSwitch (Switch& button)
{
    // The last argument clears the image to transparent, so every non-zero alpha comes from the
    // switch itself.
    juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g (image);
    // Passing false for ignoreAlphaLevel keeps the component's own alpha in the picture, which the
    // disabled-opacity check depends on.
    button.paintEntireComponent (g, false);
    return image;
}

class PluginStatusBarTest : public EditorTest
{
protected:
    // Only valid after openProductEditor() has created the editor.
    cmn::PluginStatusBar& statusBar() { return *editor->getStatusBar(); }
};
} // namespace

TEST_F (PluginStatusBarTest, LaysOutTheFadersAndTheSwitchLeavingTheCornerFree)
{
    // The cases show a pattern. The faders are six heights wide (180 at height 30, 60 at height
    // 10). The bypass switch starts one height after the input fader (210 = 180 + 30). The output
    // fader ends one height short of the right edge (814 + 180 = 994 = 1024 − 30). At narrower
    // widths, the input fader is served first, then the output fader, and the switch gets what is
    // left, down to 0.
    const int sw = 3 * bypassTextWidth();
    struct Case
    {
        int width, height;
        Rect input, output, bypass;
    };

    const Case cases[] = {
        { 1024, 30, { 0, 0, 180, 30 }, { 814, 0, 180, 30 }, { 210, 0, sw, 30 } },
        { 600, 30,  { 0, 0, 180, 30 }, { 390, 0, 180, 30 }, { 210, 0, sw, 30 } },
        { 300, 30,  { 0, 0, 180, 30 }, { 180, 0, 90, 30 },  { 180, 0, 0, 30 } },
        { 100, 30,  { 0, 0, 70, 30 },  { 70, 0, 0, 30 },    { 70, 0, 0, 30 } },
        { 20, 30,   { 0, 0, 0, 30 },   { 0, 0, 0, 30 },     { 0, 0, 0, 30 } },
        { 1024, 10, { 0, 0, 60, 10 },  { 954, 0, 60, 10 },  { 70, 0, sw, 10 } },
    };

    openProductEditor();
    // The bar is the bottom 30 px of the 1024 x 800 editor (770 + 30 = 800).
    ASSERT_EQ (statusBar().getBounds(), Rect (0, 770, 1024, 30));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        statusBar().setSize (c.width, c.height);
        EXPECT_EQ (statusBar().getInputFader().getBounds(), c.input);
        EXPECT_EQ (statusBar().getOutputFader().getBounds(), c.output);
        EXPECT_EQ (statusBar().getBypassSwitch().getBounds(), c.bypass);
    }
}

TEST_F (PluginStatusBarTest, FadersShowTheProcessorsMetersAndSetTheLevels)
{
    openProductEditor();
    auto& input = statusBar().getInputFader();
    auto& output = statusBar().getOutputFader();

    EXPECT_TRUE (statusBar().isOpaque());
    EXPECT_EQ (input.getLabel(), "INP");
    EXPECT_EQ (output.getLabel(), "OUT");
    // The meters are compared by pointer, so each fader must show the processor's own measurer and
    // not a copy.
    EXPECT_EQ (input.getLevelMeasurer(), processor->inputMeter.get());
    EXPECT_EQ (output.getLevelMeasurer(), processor->outputMeter.get());
    EXPECT_EQ (input.getBarBackgroundColour(), juce::Colour (0xff2c353e));
    EXPECT_EQ (output.getBarBackgroundColour(), juce::Colour (0xff2c353e));

    // Host to fader ...
    auto* inLevel = processor->parameterState.getParameter ("in_level");
    auto* outLevel = processor->parameterState.getParameter ("out_level");
    // The level is given in real units; convertTo0to1 maps 0.5 to the normalised value the host
    // sends.
    inLevel->setValueNotifyingHost (inLevel->convertTo0to1 (0.5f));
    EXPECT_NEAR (input.getSlider().getValue(), 0.5, 1.0e-6);

    // ... and fader to host.
    output.getSlider().setValue (0.25, juce::sendNotificationSync);
    // Because the slider was set with a synchronous notification, the parameter already holds the
    // value when it is read back.
    EXPECT_NEAR (outLevel->convertFrom0to1 (outLevel->getValue()), 0.25f, 1.0e-6f);
}

TEST_F (PluginStatusBarTest, TheBypassSwitchFollowsTheParameterBothWays)
{
    openProductEditor();
    auto& button = statusBar().getBypassSwitch();
    auto* bypass = processor->parameterState.getParameter ("bypass");
    ASSERT_EQ (button.getButtonText(), "Bypass:");
    ASSERT_TRUE (button.getSwitchImage().isValid());
    EXPECT_EQ (button.getSwitchImage().getBounds(), Rect (0, 0, 134, 128));

    button.setSize (120, 30);
    const auto switchArea = button.getSwitchArea (120, 30).toNearestInt();
    // The text takes 1.25 times its measured width. The switch starts 2 px after it, 4 px from the
    // top, is 24 px tall, and is min(remaining width, 60) − 4 px wide.
    const int tw = juce::roundToInt ((float) bypassTextWidth() * 1.25f);
    EXPECT_EQ (switchArea, Rect (tw + 2, 4, juce::jmin (120 - tw, 60) - 4, 24));

    const auto off = paintSwitch (button);

    bypass->setValueNotifyingHost (1.0f);   // the host switches bypass on
    // The parameter change reaches the button through the message loop, so the loop is pumped
    // before the toggle state is read.
    pumpFor (20);
    EXPECT_TRUE (button.getToggleState());
    const auto on = paintSwitch (button);

    // The picture moves to its other frame; the text stays as it was.
    int switchDiffers = 0, textDiffers = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x)
            if (off.getPixelAt (x, y) != on.getPixelAt (x, y))
                ++(switchArea.contains (x, y) ? switchDiffers : textDiffers);
    EXPECT_GT (switchDiffers, 50);
    EXPECT_EQ (textDiffers, 0);

    // A click switches it off again and reaches the host.
    button.triggerClick();
    pumpFor (20);
    EXPECT_FALSE (button.getToggleState());
    EXPECT_EQ (bypass->getValue(), 0.0f);

    // Disabled (itself or through a parent), everything draws at half opacity.
    const int enabledAlpha = maxAlpha (off, { 0, 0, 120, 30 });
    statusBar().setEnabled (false);
    const int disabledAlpha = maxAlpha (paintSwitch (button), { 0, 0, 120, 30 });
    EXPECT_GT (enabledAlpha, 240);
    // A tolerance of 2 allows for rounding when the alpha is halved.
    EXPECT_NEAR (disabledAlpha, enabledAlpha / 2, 2);
}

TEST_F (PluginStatusBarTest, APlainPanelAddsNothing)
{
    // A panel with no owner has no controls, stays opaque and keeps a 250 x 250 default size.
    cmn::PluginPanel panel (nullptr);
    EXPECT_TRUE (panel.createControls());
    EXPECT_EQ (panel.getNumChildComponents(), 0);
    EXPECT_TRUE (panel.isOpaque());
    EXPECT_EQ (panel.getBounds(), Rect (0, 0, 250, 250));
}
