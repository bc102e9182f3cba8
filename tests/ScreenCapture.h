#pragma once

// Pictures of the test display as the user sees it, OpenGL layers included, and the colour
// comparison the interface tests read them with.

#include "XInput.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace quillet::test
{
/** The whole test display as the user sees it, OpenGL layers included (component snapshots do
    not see what OpenGL drew), kept as `pngFile`; a null image when it could not be captured. The
    tools are named by their paths: a test may have emptied PATH (ScopedXdgOpen). */
inline juce::Image captureDisplay (const juce::File& pngFile)
{
    const auto display = juce::SystemStats::getEnvironmentVariable ("DISPLAY", ":0");
    const auto path = pngFile.getFullPathName();
    pngFile.deleteFile();
    const bool captured = runProgram ({ "/bin/sh", "-c", "/usr/bin/xwd -root -silent -display " + display
                                                             + " | /usr/bin/convert xwd:- png:" + path.quoted ('\'') })
                       || runProgram ({ "/usr/bin/import", "-display", display, "-window", "root", "png:" + path });
    return captured ? juce::ImageFileFormat::loadFrom (pngFile) : juce::Image();
}

/** The same, kept nowhere. */
inline juce::Image captureScreen()
{
    const juce::TemporaryFile shot (".png");
    return captureDisplay (shot.getFile());
}

/** Each of red, green and blue within `tolerance` of the expected colour's. */
inline bool isColourNear (juce::Colour actual, juce::Colour expected, int tolerance)
{
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance
        && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
        && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
}
} // namespace quillet::test
