/*
 * Decodes embedded PNG film strips once per resource id and shares each decoded image among every
 * ControlImageStrip that uses that id. It keeps two process-wide maps keyed by id: one holds the
 * images and one counts the uses. loadStrip fills a StripImage, either from the cache or by
 * decoding the stored bytes and reading the frame size from the PNG's tEXt chunks, and counts one
 * use. releaseStrip ends one use and drops the cached image when the last use ends. The
 * constructor calls loadStrip once and the destructor calls releaseStrip once, so loads and
 * releases always pair up. drawFrame cuts one frame out of the strip and maps it into the area it
 * is given.
 */
#include "ui/ControlImageStrip.h"

#include "ui/BinResManager.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>

namespace cmn
{
namespace
{
// Process-wide and unlocked: strips live on the message thread only.
std::map<int, StripImage>& stripImageCache()
{
    // An entry is added only when decoding succeeds, so an id that failed to decode is decoded
    // again on its next load.
    static std::map<int, StripImage> cache;
    return cache;
}

std::map<int, int>& stripUseCounts()
{
    // Counts every load, including loads whose decoding failed; releaseStrip removes the entry
    // when its count is 1 or lower.
    static std::map<int, int> counts;
    return counts;
}

juce::uint32 readBigEndian32 (const juce::uint8* p) noexcept
{
    // PNG chunk lengths are stored big-endian, so the bytes 00 00 01 0A read as 266.
    return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | (juce::uint32) p[3];
}

int clampToInt (double v) noexcept
{
    // The value is clamped while still a double and only then cast, so a pixel edge far outside
    // the int range becomes INT_MIN or INT_MAX.
    return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), v);
}
} // namespace

//==============================================================================
void readStripFrameSize (const void* data, int size, int& frameWidth, int& frameHeight)
{
    // Both outputs start at -1, so every early return below leaves them as "unknown".
    frameWidth = -1;
    frameHeight = -1;

    const auto* bytes = static_cast<const juce::uint8*> (data);

    // Only the first four signature bytes are checked, but the walk still starts after the full
    // 8-byte signature.
    if (bytes == nullptr || size < 8 || bytes[0] != 0x89 || bytes[1] != 'P' || bytes[2] != 'N' || bytes[3] != 'G')
        return;

    const size_t total = (size_t) size;
    size_t pos = 8;

    // total - pos cannot wrap around: the CRC check at the end of the loop keeps the next pos at
    // or below total.
    while (total - pos >= 8)   // a whole length and type left
    {
        const size_t length = readBigEndian32 (bytes + pos);
        const auto* type = bytes + pos + 4;

        // Only chunks that come before the first IDAT are read, so frame tags placed after the
        // image data are ignored.
        if (std::memcmp (type, "IDAT", 4) == 0)
            break;

        const size_t dataStart = pos + 8;

        // The length is compared with the bytes that remain, so the keyword scan can never read
        // past size.
        if (length > total - dataStart)
            break;   // declared past the end of the data

        if (std::memcmp (type, "tEXt", 4) == 0)
        {
            // The keyword field, up to its NUL separator (or the chunk's end), as plain ASCII.
            std::string text;

            // The scan stops at the keyword's NUL. Non-printable bytes become '?', so they cannot
            // be read as digits.
            for (size_t i = 0; i < length && bytes[dataStart + i] != 0; ++i)
            {
                const auto c = bytes[dataStart + i];
                text += (c >= 0x20 && c < 0x7f) ? (char) c : '?';
            }

            const juce::String s (text);

            // "frame_w" is tested first, so a keyword that contains both tags sets only the width.
            if (s.contains ("frame_w"))
            {
                // getTrailingIntValue reads the digits at the end, so "frame_w=54" gives 54. A
                // keyword with no trailing digits gives 0, which the v > 0 test rejects.
                const int v = s.getTrailingIntValue();
                if (v > 0)
                    frameWidth = v;
            }
            else if (s.contains ("frame_h"))
            {
                const int v = s.getTrailingIntValue();
                if (v > 0)
                    frameHeight = v;
            }

            // The walk ends as soon as both sizes are known. Until then, a later chunk with the
            // same tag overwrites the earlier value.
            if (frameWidth > 0 && frameHeight > 0)
                return;
        }

        // The 4-byte CRC that follows the chunk data must also fit before the walk moves on to the
        // next chunk.
        if (length + 4 > total - dataStart)
            break;   // no room for the CRC: nothing follows

        pos = dataStart + length + 4;
    }
}

int getStripFrameCount (const StripImage& strip)
{
    if (strip.image == nullptr || ! strip.image->isValid() || strip.frameWidth <= 0 || strip.frameHeight <= 0)
        return 0;

    const auto& image = *strip.image;

    // An image exactly one frame wide counts as vertical. For example, 64 x 8128 with 64 x 64
    // frames gives 8128 / 64 = 127 frames, and 54 x 108 with 54 x 54 frames gives 2.
    if (image.getWidth() == strip.frameWidth)
        return image.getHeight() / strip.frameHeight;

    return image.getWidth() / strip.frameWidth;
}

void releaseStrip (const StripImage& strip)
{
    auto& counts = stripUseCounts();
    const auto it = counts.find (strip.resourceId);

    if (it == counts.end())
        return;

    // A count below 2 means this is the last use, so the count and the cached image are both
    // erased. An id that was never loaded is ignored.
    if (it->second < 2)
    {
        counts.erase (it);
        stripImageCache().erase (strip.resourceId);
    }
    else
    {
        --it->second;
    }
}

//==============================================================================
void ControlImageStrip::loadStrip (StripImage& target, int resourceId, const void* data, int size)
{
    // The record is reset first, so a failed decode leaves a null image and -1 sizes rather than
    // values from an earlier fill.
    target = StripImage { resourceId, nullptr, -1, -1 };

    auto& cache = stripImageCache();

    if (const auto cached = cache.find (resourceId); cached != cache.end())
    {
        // This copies the shared pointer, so each user keeps the image alive even after the cache
        // entry is erased.
        target.image = cached->second.image;
        target.frameWidth = cached->second.frameWidth;
        target.frameHeight = cached->second.frameHeight;
    }
    else if (data != nullptr && size > 0)
    {
        // The Image object is created even when decoding fails. In that case target.image is
        // non-null but invalid, which is why the code tests isValid.
        target.image = std::make_shared<juce::Image> (juce::ImageFileFormat::loadFrom (data, (size_t) size));

        if (target.image->isValid())
        {
            readStripFrameSize (data, size, target.frameWidth, target.frameHeight);

            // Without frame tags the whole image is one frame: width and height equal the image's
            // size, which gives a frame count of 1.
            if (target.frameWidth <= 0)
                target.frameWidth = target.image->getWidth();

            if (target.frameHeight <= 0)
                target.frameHeight = target.image->getHeight();

            cache[resourceId] = target;
        }
    }

    // The use is counted on every path, including a cache miss with no data, so every load needs
    // exactly one release.
    ++stripUseCounts()[resourceId];
}

int ControlImageStrip::getUseCount (int resourceId)
{
    const auto& counts = stripUseCounts();
    const auto it = counts.find (resourceId);
    return it != counts.end() ? it->second : 0;
}

bool ControlImageStrip::isCached (int resourceId)
{
    return stripImageCache().count (resourceId) != 0;
}

//==============================================================================
ControlImageStrip::ControlImageStrip (int resourceId, double relativeX, double relativeY, double relativeWidth,
                                      double relativeHeight, int offsetX, int offsetY, int refWidth, int refHeight)
    : relativeBounds (relativeX, relativeY, relativeWidth, relativeHeight),
      offset (offsetX, offsetY),
      referenceWidth (refWidth),
      referenceHeight (refHeight)
{
    auto record = std::make_unique<StripImage>();
    // For an absent id the stored data is null and the size is -1, so nothing is decoded, but a
    // use is still counted.
    loadStrip (*record, resourceId, BinResManager::getStoredData (resourceId), BinResManager::getStoredSize (resourceId));

    // A failed load is released at once and strip stays null, so every accessor then reports that
    // there is no image.
    if (record->image == nullptr || ! record->image->isValid())
        releaseStrip (*record);
    else
        strip = std::move (record);
}

ControlImageStrip::~ControlImageStrip()
{
    if (strip != nullptr)
        releaseStrip (*strip);
}

const juce::Image& ControlImageStrip::getImage() const
{
    // A function-level static null image lets the method return a reference even when there is no
    // strip.
    static const juce::Image none;
    return strip != nullptr && strip->image != nullptr ? *strip->image : none;
}

bool ControlImageStrip::hasImage() const
{
    return getImage().isValid();
}

int ControlImageStrip::getFrameWidth() const { return hasImage() ? strip->frameWidth : -1; }
int ControlImageStrip::getFrameHeight() const { return hasImage() ? strip->frameHeight : -1; }

int ControlImageStrip::getFrameCount() const
{
    return strip != nullptr ? getStripFrameCount (*strip) : 0;
}

void ControlImageStrip::drawFrame (juce::Graphics& g, int index, const juce::Rectangle<float>& area) const
{
    const int count = getFrameCount();

    // The unsigned cast rejects negative indexes as well, because -1 becomes a value far above
    // count.
    if (count <= 0 || (unsigned) index >= (unsigned) count)
        return;

    const auto& image = *strip->image;
    const int fw = strip->frameWidth, fh = strip->frameHeight;
    const bool vertical = image.getWidth() == fw;
    const auto source = vertical ? juce::Rectangle<int> (0, index * fh, fw, fh)
                                 : juce::Rectangle<int> (index * fw, 0, fw, fh);
    const auto frame = image.getClippedImage (source);

    const juce::Rectangle<float> frameBounds ((float) fw, (float) fh);
    const auto t = juce::RectanglePlacement (juce::RectanglePlacement::xMid | juce::RectanglePlacement::yMid)
                       .getTransformToFit (frameBounds, area);
    const auto fitted = frameBounds.transformedBy (t);
    // The fitted frame is scaled again by reference size / frame size. A 64-pixel frame with a
    // reference width of 128 is drawn twice as wide as the fit in x. The offset, given in frame
    // pixels, moves the frame by the fit ratio: an offset of 4 on a 64-pixel frame fitted to 32
    // pixels shifts it by 2.
    const float sx = (float) referenceWidth / (float) fw;
    const float sy = (float) referenceHeight / (float) fh;

    const juce::AffineTransform m (t.mat00 * sx, t.mat01 * sx, t.mat02 * sx + (float) offset.x * fitted.getWidth() / (float) fw,
                                   t.mat10 * sy, t.mat11 * sy, t.mat12 * sy + (float) offset.y * fitted.getHeight() / (float) fh);

    // Nothing is drawn when the clip region is empty.
    if (! g.getClipBounds().isEmpty())
        g.drawImageTransformed (frame, m, false);
}

juce::Rectangle<int> ControlImageStrip::getBoundsInPanel (int panelWidth, int panelHeight) const
{
    // Example: relative bounds 0.1, 0.2, 0.25, 0.5 on a 1628 x 623 panel give x 162.8, y 124.6,
    // right 569.8 and bottom 436.1. Flooring the left and top and ceiling the right and bottom
    // gives 162, 124, 408 x 313.
    const double x = relativeBounds.getX() * panelWidth, y = relativeBounds.getY() * panelHeight;
    const double w = relativeBounds.getWidth() * panelWidth, h = relativeBounds.getHeight() * panelHeight;
    const int left = clampToInt (std::floor (x)), top = clampToInt (std::floor (y));
    const int right = clampToInt (std::ceil (w + x)), bottom = clampToInt (std::ceil (h + y));
    return { left, top, right - left, bottom - top };
}
} // namespace cmn
