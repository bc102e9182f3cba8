/*
 * Creates the product's editor, whose main panel is a spectrum view with a 1 px gradient-filled
 * input curve and a 2 px line-only output curve, and whose control panel is QuillCtrlPanel; create
 * and installEditor let the processor open it.
 */
#include "editor/QuillEditor.h"

#include "editor/QuillCtrlPanel.h"
#include "editor/SpectrumView.h"
#include "engine/QuillProcessor.h"

QuillEditor::QuillEditor (cmn::PluginProcessor& p)
    : cmn::PluginEditor (p)
{
    // The render manager draws whenever something visible changes (see the framework editor).
    setResizable (true, true);
    setSize (1024, 600);
}

cmn::PluginPanel* QuillEditor::createMainPanel()
{
    auto* panel = new cmn::SpectrumPanel (*this);

    // setCurveColour also sets the fill colour (at alpha 0xbf), so it runs before the other curve
    // settings.
    panel->setCurveColour (juce::Colour (inputCurveColour), true);
    panel->setCurveLineWidth (1.0f, true);
    panel->setCurveFillFlags (10, true);   // a gradient area below the curve

    panel->setCurveColour (juce::Colour (outputCurveColour), false);
    panel->setCurveLineWidth (2.0f, false);
    panel->setCurveFillFlags (0, false);   // the line only

    return panel;
}

cmn::PluginControlPanel* QuillEditor::createControlPanel()
{
    return new QuillCtrlPanel (*this);
}

juce::AudioProcessorEditor* QuillEditor::create (QuillProcessor& processor)
{
    return open (std::make_unique<QuillEditor> (processor));
}

void QuillEditor::installEditor()
{
    QuillProcessor::setEditorFactory (&QuillEditor::create);
    cmn::installDialogPresenter();
}
