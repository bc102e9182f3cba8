// The factory the plug-in wrappers call to make the processor. It installs the product editor
// first, so the processor of either plug-in reports and opens its editor (and shows its in-editor
// dialogs) from the start.
#include "editor/QuillEditor.h"
#include "engine/QuillProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    QuillEditor::installEditor();
    return new QuillProcessor();
}
