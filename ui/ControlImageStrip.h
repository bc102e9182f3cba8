#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace cmn
{
/** One user's view of a decoded film strip. The image is shared with the process-wide strip
    cache and with every other user of the same resource id. */
struct StripImage
{
    int resourceId = 0;
    std::shared_ptr<juce::Image> image;   ///< empty when decoding failed
    int frameWidth = -1;                  ///< -1 until known
    int frameHeight = -1;
};

/** Frames in a strip: image height / frame height when the image is one frame wide (vertical
    strip), else image width / frame width; 0 without an image or a frame size. */
int getStripFrameCount (const StripImage& strip);

/** Ends one use of a strip made by ControlImageStrip::loadStrip; the last use of an id drops
    it from the cache. Message thread only. */
void releaseStrip (const StripImage& strip);

/** Reads the frame size from the "frame_w=NN" and "frame_h=NN" tEXt chunks of a PNG that come
    before its image data. Each output is -1 when its chunk is missing, unreadable or not above
    0. Every read is bounded by `size`: a chunk that runs past the end ends the walk. */
void readStripFrameSize (const void* data, int size, int& frameWidth, int& frameHeight);

/** A control's film strip: an embedded PNG of equal frames stacked vertically (when the image
    is one frame wide) or side by side, plus where the control sits on its panel.

    Strips of the same resource id share one decoded image for as long as any of them lives.
    Made, drawn and destroyed on the message thread. */
class ControlImageStrip
{
public:
    /** Decodes (or takes from the cache) the stored bytes of the resource; strip resources are
        stored uncompressed and never inflated. The bounds are fractions of the panel's size,
        the offset is in frame pixels. */
    ControlImageStrip (int resourceId, double relativeX, double relativeY, double relativeWidth, double relativeHeight,
                       int offsetX, int offsetY, int referenceWidth, int referenceHeight);
    virtual ~ControlImageStrip();

    /** The decoded strip, or a null image when the strip holds none. */
    const juce::Image& getImage() const;
    bool hasImage() const;

    /** Number of frames; 0 without an image. */
    int getFrameCount() const;
    int getFrameWidth() const;    ///< -1 without an image
    int getFrameHeight() const;   ///< -1 without an image

    /** Draws frame `index` fitted and centred in `area`, moved by the offset (scaled like the
        frame). Draws nothing for an index outside 0 .. frame count - 1 or without an image. */
    void drawFrame (juce::Graphics& g, int index, const juce::Rectangle<float>& area) const;

    juce::Rectangle<double> getRelativeBounds() const noexcept { return relativeBounds; }
    juce::Point<int> getOffset() const noexcept { return offset; }
    int getReferenceWidth() const noexcept { return referenceWidth; }
    int getReferenceHeight() const noexcept { return referenceHeight; }

    /** The integer rectangle a control with this strip takes on a panel of the given size: the
        smallest one containing the relative bounds scaled to the panel. */
    juce::Rectangle<int> getBoundsInPanel (int panelWidth, int panelHeight) const;

    /** Fills `target` from the cache, or by decoding `data` (and caching it when it decodes),
        and counts one use of the id either way. */
    static void loadStrip (StripImage& target, int resourceId, const void* data, int size);

    /** Live uses of an id (for diagnostics and tests). */
    static int getUseCount (int resourceId);
    /** Whether the id's decoded image is in the cache (for diagnostics and tests). */
    static bool isCached (int resourceId);

private:
    std::unique_ptr<StripImage> strip;
    juce::Rectangle<double> relativeBounds;
    juce::Point<int> offset;
    int referenceWidth, referenceHeight;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlImageStrip)
};
} // namespace cmn
