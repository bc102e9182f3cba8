#pragma once

#include <juce_graphics/juce_graphics.h>

// Draws the product's bitmap artwork with JUCE's software renderer. Used by the build-time
// artwork generator; every picture is ours, drawn from the palette of the plug-in's look.

namespace cmn::artwork
{
struct Fonts
{
    juce::Typeface::Ptr regular, bold;
};

constexpr int knobFrameSize = 64;
constexpr int knobFrameCount = 127;
constexpr int ledFrameSize = 54;

juce::Image drawKnobStrip();                          ///< 64 x 8128, 127 frames stacked vertically
juce::Image drawLedStrip();                           ///< 54 x 108, frame 0 off, frame 1 on
juce::Image drawControlPanel (const Fonts& fonts);    ///< 1628 x 623
juce::Image drawLogo();                               ///< 512 x 512
juce::Image drawStatusSwitch();                       ///< 134 x 128, off above, on below
juce::Image drawLevelBar (bool vertical);             ///< 540 x 14 RGB, or 14 x 540
juce::Image drawFaderThumb (bool vertical);           ///< 63 x 74 ARGB, or 94 x 38

/** One knob frame for a value proportion 0..1, drawn into a square of the given side. */
void paintKnob (juce::Graphics& g, juce::Rectangle<float> area, float proportion);
} // namespace cmn::artwork
