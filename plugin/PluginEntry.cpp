// The plug-in wrappers call createPluginFilter (defined with the product processor in the engine)
// to make the processor. This unit only makes sure the linker keeps it.
#include "engine/QuillProcessor.h"

namespace
{
[[maybe_unused]] juce::AudioProcessor* (JUCE_CALLTYPE *const keepFactory)() = createPluginFilter;
} // namespace
