/*
 * Builds the editor's bottom strip and draws its bypass switch. The constructor creates the input
 * and output level faders and the switch, then ties each one to a processor parameter through an
 * attachment; the destructor removes the attachments before the controls they refer to. resized()
 * places the input fader at the left edge, the output fader just short of a free square at the
 * right, and the switch one bar-height after the input fader. The switch draws its text, then one
 * of two stacked frames of its picture.
 */
#include "editor/PluginStatusBar.h"

#include "editor/PluginEditor.h"
#include "ui/BinResManager.h"

#include <cmath>

namespace cmn
{
namespace
{
PluginLookAndFeel& palette()
{
    return *PluginLookAndFeel::getInstance();
}

// Rounds the regular font's width up, so a box this wide never cuts the last glyph.
int textWidth (const juce::String& text)
{
    return (int) std::ceil (palette().regularFont.getStringWidthFloat (text));
}
} // namespace

//==============================================================================
juce::Colour PluginStatusBar::faderBackgroundColour()
{
    return palette().barBackgroundColour.brighter (0.1f);
}

PluginStatusBar::PluginStatusBar (PluginEditor* owner)
    : editor (owner)
{
    auto& processor = editor->processor;
    const auto background = faderBackgroundColour();

    inputFader = std::make_unique<HorzLevelFader> (editor, editor->getRenderManager(), "INP", juce::Colour (0xff3e82a6));
    inputFader->setLevelMeasurer (processor.inputMeter);
    inputFader->setBarBackgroundColour (background);
    addAndMakeVisible (*inputFader);

    outputFader = std::make_unique<HorzLevelFader> (editor, editor->getRenderManager(), "OUT", juce::Colour (0xffffcc02));
    outputFader->setLevelMeasurer (processor.outputMeter);
    outputFader->setBarBackgroundColour (background);
    addAndMakeVisible (*outputFader);

    using Attachments = juce::AudioProcessorValueTreeState;
    // The attachments need the controls to exist already, so they are created after them.
    sliderAttachments.push_back (std::make_unique<Attachments::SliderAttachment> (processor.parameterState, "in_level",
                                                                                  inputFader->getSlider()));
    sliderAttachments.push_back (std::make_unique<Attachments::SliderAttachment> (processor.parameterState, "out_level",
                                                                                  outputFader->getSlider()));

    bypassSwitch = std::make_unique<BypassSwitch>();
    addAndMakeVisible (*bypassSwitch);
    bypassAttachment = std::make_unique<Attachments::ButtonAttachment> (processor.parameterState, "bypass", *bypassSwitch);

    setOpaque (true);
}

PluginStatusBar::~PluginStatusBar()
{
    // Each attachment refers to its slider or button and detaches from it when destroyed, so it
    // has to go before the control does.
    bypassAttachment.reset();
    sliderAttachments.clear();
    bypassSwitch.reset();
    outputFader.reset();
    inputFader.reset();
}

PluginStatusBar::StatusBarSwitch& PluginStatusBar::getBypassSwitch() const noexcept
{
    return *bypassSwitch;
}

void PluginStatusBar::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    // The rightmost square belongs to the editor's resize corner.
    int rest = w - juce::jmin (w, h);

    // Input, output, gap and switch each take what is left in turn, so in a narrow bar the later
    // items shrink first. Example: w=400, h=20 leaves rest=380. The input fader spans 0..120 and
    // the output fader 260..380. The switch then starts at 140 with at most 120 pixels.
    const int inputWidth = juce::jmin (rest, 6 * h);
    inputFader->setBounds (0, 0, inputWidth, h);
    int x = inputWidth;
    rest -= inputWidth;

    const int outputWidth = juce::jmin (rest, 6 * h);
    outputFader->setBounds (x + rest - outputWidth, 0, outputWidth, h);
    rest -= outputWidth;

    const int gap = juce::jmin (rest, h);
    x += gap;
    rest -= gap;
    bypassSwitch->setBounds (x, 0, juce::jmin (rest, 3 * textWidth (bypassSwitch->getButtonText())), h);
}

void PluginStatusBar::paint (juce::Graphics& g)
{
    g.fillAll (palette().barBackgroundColour);
}

//==============================================================================
PluginStatusBar::StatusBarSwitch::StatusBarSwitch (const juce::String& text)
    : juce::ToggleButton (text),
      switchImage (BinResManager::getImage (ResId::statusSwitch))
{
}

PluginStatusBar::StatusBarSwitch::~StatusBarSwitch()
{
    switchImage = {};
}

juce::Rectangle<float> PluginStatusBar::StatusBarSwitch::getSwitchArea (int w, int h) const
{
    // The picture starts 2 pixels after 1.25 times the text width. Example: tw=50, h=20, w=200
    // gives x=52, y=4, width min(150,40)-4=36 and height 14.
    const int tw = juce::roundToInt ((float) textWidth (getButtonText()) * 1.25f);
    return { (float) (tw + 2), 4.0f, (float) juce::jmax (0, juce::jmin (w - tw, 2 * h) - 4), (float) juce::jmax (0, h - 6) };
}

void PluginStatusBar::StatusBarSwitch::paintButton (juce::Graphics& g, bool shouldDrawAsHighlighted, bool shouldDrawAsDown)
{
    // Without the image resource, the look and feel draws an ordinary toggle.
    if (! switchImage.isValid())
    {
        getLookAndFeel().drawToggleButton (g, *this, shouldDrawAsHighlighted, shouldDrawAsDown);
        return;
    }

    const int w = getWidth();
    const int h = getHeight();
    const float opacity = isEnabled() ? 1.0f : 0.5f;   // false too when a parent is disabled

    auto& lf = palette();
    g.setColour (lf.textColour.withAlpha (0.75f * opacity));
    g.setFont (lf.regularFont);
    g.drawFittedText (getButtonText(), 2, 0, juce::jmax (0, juce::jmax (0, w - 2) - 2), h,
                      juce::Justification::centredLeft, 10, 0.0f);

    // The top half is the off frame and the bottom half the on frame; with an odd image height the
    // last row is dropped.
    const int frameHeight = switchImage.getHeight() / 2;
    const auto frame = switchImage.getClippedImage ({ 0, getToggleState() ? frameHeight : 0, switchImage.getWidth(), frameHeight });

    g.setOpacity (opacity);
    g.drawImage (frame, getSwitchArea (w, h), juce::RectanglePlacement::stretchToFit);
    // Resetting the opacity keeps anything drawn later in this context from being dimmed.
    g.setOpacity (1.0f);
}
} // namespace cmn
