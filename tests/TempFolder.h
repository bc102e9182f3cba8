#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace quillet::test
{
/** Makes a new, empty folder under the temporary folder, atomically (mkdtemp): test processes that
    run at once never share one, as they could with a name that was merely free when asked for.
    Returns an invalid file when it cannot be made. */
inline juce::File createUniqueTempFolder (const juce::String& prefix)
{
    const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory);
    base.createDirectory();

    std::string path = base.getChildFile (prefix + "_XXXXXX").getFullPathName().toStdString();
    if (::mkdtemp (path.data()) == nullptr)
        return {};

    return juce::File (path);
}
} // namespace quillet::test
