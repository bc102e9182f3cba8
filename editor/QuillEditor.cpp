#include "editor/QuillEditor.h"

#include "engine/QuillProcessor.h"

QuillEditor::QuillEditor (cmn::PluginProcessor& p)
    : cmn::PluginEditor (p)
{
    // The render manager already repaints continuously (see the framework editor).
    setResizable (true, true);
    setSize (1024, 600);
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
