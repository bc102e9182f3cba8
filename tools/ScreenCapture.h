#pragma once

// An X-level capture of the top-left corner of the private X server's screen, which includes what
// OpenGL threads drew (a component snapshot does not).

#include "tests/XvfbSession.h"

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace quillet::tools
{
/** Writes the screen's top-left width x height pixels to a PNG; true on success. */
inline bool captureScreen (const juce::String& outFile, int width, int height)
{
    // xwd first; ImageMagick's import where xwd cannot read the server's colour map.
    const auto display = ":" + juce::String (quillet::test::XvfbSession::displayNumber());
    const auto target = " -crop " + juce::String (width) + "x" + juce::String (height) + "+0+0 +repage png:" + outFile.quoted ('\'');
    const auto viaXwd = "xwd -root -silent -display " + display + " 2>/dev/null | convert xwd:- " + target + " 2>/dev/null";
    const auto viaImport = "import -display " + display + " -window root " + target;
    return std::system (viaXwd.toRawUTF8()) == 0 || std::system (viaImport.toRawUTF8()) == 0;
}
} // namespace quillet::tools
