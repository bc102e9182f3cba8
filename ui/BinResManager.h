#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace cmn
{
struct ResourceEntry;

/** Ids of the embedded resources. Product ids are small; framework ids start at 64000. */
namespace ResId
{
    // Product
    constexpr int powerLedStrip = 2;        ///< PNG 54 x 108, two 54 x 54 frames (off, on), stored raw
    constexpr int knobStrip = 4;            ///< PNG 64 x 8128, 127 frames of 64 x 64, stored raw
    constexpr int controlPanel = 5;         ///< PNG 1628 x 623, control-panel background
    constexpr int productLogo = 6;          ///< PNG 512 x 512

    // Framework
    constexpr int robotoRegular = 64000;    ///< TrueType, default sans-serif face
    constexpr int robotoBold = 64001;       ///< TrueType, bold face
    constexpr int newVersionIcon = 64008;   ///< SVG, drawn unchanged
    constexpr int closeIcon = 64012;        ///< SVG, black shapes
    constexpr int statusSwitch = 64013;     ///< PNG 134 x 128: switch off (top half) and on
    constexpr int stateAIcon = 64014;
    constexpr int stateBIcon = 64015;
    constexpr int syncIcon = 64016;
    constexpr int deleteIcon = 64017;
    constexpr int inputMutedIcon = 64019;   ///< SVG 100 x 100 without fill attributes
    constexpr int menuIcon = 64020;
    constexpr int previousIcon = 64022;
    constexpr int nextIcon = 64023;
    constexpr int redoIcon = 64027;
    constexpr int saveIcon = 64028;
    constexpr int saveAsIcon = 64029;
    constexpr int undoIcon = 64030;
    constexpr int winterDecoration = 64031; ///< SVG, drawn unchanged
    constexpr int autumnDecoration = 64032; ///< SVG, drawn unchanged
    constexpr int levelBarHorizontal = 64040;   ///< PNG 540 x 14 RGB meter gradient, left to right
    constexpr int levelBarVertical = 64041;     ///< PNG 14 x 540 RGB, bottom to top
    constexpr int faderThumbHorizontal = 64042; ///< PNG 63 x 74 ARGB
    constexpr int faderThumbVertical = 64043;   ///< PNG 94 x 38 ARGB
} // namespace ResId

/** Access to every picture, icon and font compiled into the plug-in, by id.

    Each lookup tries the framework table, then the product table. Stored bytes are used in
    place when they are the resource itself and inflated (zlib) when they are compressed.
    Nothing is cached: every call inflates and decodes again, so callers keep what they fetch.
    All operations are static and may run on any thread. */
class BinResManager
{
public:
    virtual ~BinResManager() = default;

    /** Fills `out` with the resource's bytes; afterwards the block's size is exactly the
        resource's size. False (and `out` untouched) for an absent id; false for a stream that
        does not inflate to the full size. */
    static bool getResource (int id, juce::MemoryBlock& out);

    /** The loading rule behind getResource, for one table entry: raw bytes copied, compressed
        bytes inflated; true only when `out` ends up holding exactly the loaded size. */
    static bool loadEntry (const ResourceEntry& entry, juce::MemoryBlock& out);

    static int getStoredSize (int id);             ///< stored byte count, -1 when absent
    static const void* getStoredData (int id);     ///< constant stored bytes, null when absent
    static int getResourceSize (int id);           ///< loaded byte count, -1 when absent

    /** The decoded PNG/JPEG/GIF resource, a null image on any failure. */
    static juce::Image getImage (int id);

    /** A typeface made from the resource's bytes; null when absent. A new typeface each call;
        see getSharedTypeface for the process-wide ones. */
    static juce::Typeface::Ptr getTypeface (int id);

    /** An SVG resource as a drawable (owned by the caller), or null. Never reads bitmaps. */
    static std::unique_ptr<juce::Drawable> getDrawable (int id);

    /** As getDrawable, with "fill-opacity" set on every direct child of the SVG root when the
        opacity is not exactly 1. */
    static std::unique_ptr<juce::Drawable> getDrawableWithOpacity (int id, float opacity);

    //==============================================================================
    // Fonts shared by the whole process (the look-and-feel, the OpenGL text renderer, ...).

    /** The bytes of an embedded font (ResId::robotoRegular or ResId::robotoBold), inflated once
        per process and kept until exit at a stable address; an empty block for any other id
        or when the resource cannot be read. Safe on any thread. */
    static const juce::MemoryBlock& getFontData (int id);

    /** The process-wide typeface of ResId::robotoRegular or ResId::robotoBold, made once from
        getFontData; null for other ids or when the font cannot be loaded. */
    static juce::Typeface::Ptr getSharedTypeface (int id);
};

/** A DrawableButton whose five images are copies of one SVG icon with its black shapes
    recoloured: normal, over, down, disabled, and normal while toggled on. The caller owns it.
    Without the icon the button has no images. */
std::unique_ptr<juce::DrawableButton> createSvgButtonWithColours (int id, const juce::Colour& normal,
                                                                  const juce::Colour& over, const juce::Colour& down,
                                                                  const juce::Colour& disabled, const juce::Colour& normalOn);

/** An icon button in the look-and-feel's colours: not opaque, so it shows a background only
    when hovered, pressed or toggled on. An alpha below 1 makes the whole button translucent. */
std::unique_ptr<juce::DrawableButton> createSvgButton (int id, float alpha);

/** A high-quality rescale of an ARGB, RGB or single-channel image to the given size, in the
    source's format; a null image for a null source, another format or a size below 1. */
juce::Image resizeImageHighQuality (const juce::Image& source, int width, int height);
} // namespace cmn
