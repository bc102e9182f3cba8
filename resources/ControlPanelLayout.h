#pragma once

// Where the product control panel's controls sit on its background picture (resource 5,
// 1628 x 623): fractions of the panel's size, strip offset and reference size, as the panel's
// image strips carry them. The artwork generator draws the knob names and value wells from
// this table, so picture and controls line up.

namespace cmn::panel_layout
{
constexpr int backgroundWidth = 1628;
constexpr int backgroundHeight = 623;

struct ControlCell
{
    const char* name;      ///< parameter ID, or "PwrLed"
    const char* caption;   ///< text printed on the panel
    int resourceId;
    double x, y, width, height;
    int offsetX, offsetY;
    int referenceWidth, referenceHeight;
};

constexpr ControlCell cells[] = {
    { "PwrLed",    "POWER",     2, 0.680492, 0.0803213, 0.0583717, 0.15261,  0,   0, 54, 54 },
    { "semitones", "SEMITONES", 4, 0.132104, 0.281124,  0.0614439, 0.281124, 0, -23, 64, 64 },
    { "cents",     "CENTS",     4, 0.138249, 0.650602,  0.0491551, 0.236948, 0, -27, 64, 64 },
    { "bass",      "BASS",      4, 0.324117, 0.578313,  0.0675883, 0.305221, 0, -22, 64, 64 },
    { "mid",       "MID",       4, 0.465438, 0.578313,  0.0675883, 0.305221, 0, -22, 64, 64 },
    { "treble",    "TREBLE",    4, 0.608295, 0.578313,  0.0675883, 0.305221, 0, -22, 64, 64 },
    { "pan",       "PAN",       4, 0.81106,  0.650602,  0.0491551, 0.236948, 0, -27, 64, 64 },
    { "mix",       "MIX",       4, 0.804916, 0.281124,  0.0614439, 0.281124, 0, -23, 64, 64 },
};

/** Height of a knob's value box below the knob, in panel pixels at the product's size factor. */
constexpr double valueBoxHeight = 20.0;
/** The product panel's size relative to its background picture. */
constexpr double sizeFactor = 0.4;
} // namespace cmn::panel_layout
