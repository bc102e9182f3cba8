/*
 * Implements the editor's plain main panel and its right-docked side panel. Both are opaque, fill
 * themselves with the look-and-feel's panel colour and start at 250 by 250 until the editor lays
 * them out. The right panel also owns an optional close button that only hides the panel.
 */
#include "editor/PluginPanel.h"

#include "ui/BinResManager.h"
#include "ui/PluginLookAndFeel.h"

namespace cmn
{
PluginPanel::PluginPanel (PluginEditor* owner)
    : editor (owner)
{
    setOpaque (true);
    setSize (250, 250);
}

bool PluginPanel::createControls()
{
    return true;
}

void PluginPanel::paint (juce::Graphics& g)
{
    g.fillAll (PluginLookAndFeel::getInstance()->panelBackgroundColour);
}

//==============================================================================
PluginRightPanel::PluginRightPanel (PluginEditor* owner)
    : editor (owner)
{
    setOpaque (true);

    closeButton = createSvgButton (ResId::closeIcon, 1.0f);
    if (closeButton != nullptr)
    {
        closeButton->onClick = [this] { setVisible (false); };
        addAndMakeVisible (*closeButton);
    }

    setSize (250, 250);
}

PluginRightPanel::~PluginRightPanel()
{
    closeButton.reset();
}

void PluginRightPanel::paint (juce::Graphics& g)
{
    g.fillAll (PluginLookAndFeel::getInstance()->panelBackgroundColour);
}

void PluginRightPanel::resized()
{
    if (closeButton == nullptr)
        return;

    closeButton->setEdgeIndent (7);
    // The button is a 26 px square placed 2 px from the top and right edges; in a 250-wide panel
    // its left edge is at 250 - 28 = 222.
    closeButton->setBounds (getWidth() - 28, 2, 26, 26);
}
} // namespace cmn
