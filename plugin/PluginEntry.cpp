// The plug-in wrappers call createPluginFilter (defined with the product processor in the engine)
// to make the processor, and the processor opens the product editor through the factory that the
// editor installs. This unit makes sure the linker keeps both, and installs the editor (with the
// in-editor dialogs) as soon as the plug-in is loaded, before any host asks for an editor.
#include "editor/QuillEditor.h"
#include "engine/QuillProcessor.h"

namespace
{
[[maybe_unused]] juce::AudioProcessor* (JUCE_CALLTYPE *const keepFactory)() = createPluginFilter;
[[maybe_unused]] const bool editorInstalled = (QuillEditor::installEditor(), true);
} // namespace
