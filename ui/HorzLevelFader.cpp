/*
 * Lays out a LevelFader with a text label on its left. getBarsArea starts right after the label,
 * so the base class places the slider and bars there. paint fills the whole opaque component, then
 * draws the label right-aligned in its strip.
 */
#include "ui/HorzLevelFader.h"

#include <cmath>

namespace cmn
{
HorzLevelFader::HorzLevelFader (juce::Component* editorComponent, juce::Render3DManager* manager, const juce::String& text,
                                juce::Colour colour)
    : LevelFader (manager), editor (editorComponent), label (text), labelColour (colour)
{
    setOpaque (true);
    slider->setPopupDisplayEnabled (true, true, editor, 2000);
}

int HorzLevelFader::getLabelWidth() const
{
    const auto& font = PluginLookAndFeel::getInstance()->boldFont;
    // The strip is the bold text width, rounded up, plus a quarter. For example, 40.2 px becomes
    // 41 * 1.25 = 51.25, which rounds to 51.
    return juce::roundToInt (std::ceil (font.getStringWidthFloat (label)) * 1.25f);
}

juce::Rectangle<int> HorzLevelFader::getBarsArea() const
{
    const int w = getWidth();
    // A fader narrower than its label gives the bars no width instead of a negative one.
    const int lw = juce::jmin (w, getLabelWidth());
    return { lw, 0, w - lw, getHeight() };
}

void HorzLevelFader::paint (juce::Graphics& g)
{
    auto& lf = *PluginLookAndFeel::getInstance();
    g.fillAll (lf.barBackgroundColour);

    if (label.isEmpty() || labelColour.isTransparent())
        return;

    const int lw = juce::jmin (getWidth(), getLabelWidth());
    g.setFont (lf.boldFont);
    g.setColour (labelColour);
    g.drawText (label, juce::Rectangle<int> (2, 0, juce::jmax (lw - 4, 0), getHeight()), juce::Justification::centredRight, true);
}
} // namespace cmn
