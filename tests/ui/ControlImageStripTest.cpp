/*
 * Builds synthetic strip PNGs by splicing chunks between the IHDR header and the rest of a
 * JUCE-encoded PNG, then checks how they are read. readStripFrameSize is expected to take the
 * frame size from tEXt chunks, and ControlImageStrip::loadStrip and getStripFrameCount to derive
 * the frame geometry from it. The tests also check that drawFrame fits, centres and offsets one
 * frame, and that strips sharing a resource id share one cached decode, counted by use.
 * CachedStrip holds a synthetic strip in the cache under syntheticId, so ControlImageStrip objects
 * built with that id draw its pixels.
 */
#include "ui/BinResManager.h"
#include "ui/ControlImageStrip.h"

#include <gtest/gtest.h>

#include <zlib.h>

using cmn::ControlImageStrip;

namespace
{
/** A PNG chunk: 4-byte length, type, data, CRC over type and data. The declared length can be
    forced to lie. */
juce::MemoryBlock makeChunk (const char* type, const juce::MemoryBlock& data, juce::int64 declaredLength = -1)
{
    // The CRC covers the 4-byte type and the data but not the length, so only these two are
    // gathered for crc32.
    juce::MemoryBlock body (type, 4);
    body.append (data.getData(), data.getSize());

    // The default of -1 writes the real data size; any value of zero or more is written instead,
    // so a chunk can claim more bytes than follow it.
    const auto length = (juce::uint32) (declaredLength >= 0 ? declaredLength : (juce::int64) data.getSize());
    // zlib's crc32 seeded with 0 is the CRC-32 that PNG chunks carry.
    const auto crc = (juce::uint32) crc32 (0L, static_cast<const Bytef*> (body.getData()), (uInt) body.getSize());

    juce::MemoryOutputStream out;
    // PNG stores the length and the CRC big-endian; the int casts only suit writeIntBigEndian's
    // signature and keep the same 32 bits.
    out.writeIntBigEndian ((int) length);
    out.write (body.getData(), body.getSize());
    out.writeIntBigEndian ((int) crc);
    return out.getMemoryBlock();
}

juce::MemoryBlock textChunk (const juce::String& keyword)
{
    juce::MemoryBlock data (keyword.toRawUTF8(), keyword.getNumBytesAsUTF8());
    // The whole key=value string goes in as the keyword, followed by the NUL separator and an
    // empty text, so the reader must find the value inside the keyword.
    data.append ("\0", 1);
    return makeChunk ("tEXt", data);
}

/** Splits a PNG into signature + IHDR and the rest, so chunks can be put between them. */
struct PngParts
{
    juce::MemoryBlock head, tail;
};

PngParts encodePng (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    const auto png = out.getMemoryBlock();
    // 8 signature bytes plus the IHDR chunk: 12 bytes of length, type and CRC around 13 bytes of
    // data, 33 in all. PNG requires IHDR to come first, so this split holds for any encoded image.
    const size_t headSize = 8 + 12 + 13;
    return { juce::MemoryBlock (png.getData(), headSize),
             juce::MemoryBlock (static_cast<const char*> (png.getData()) + headSize, png.getSize() - headSize) };
}

juce::MemoryBlock pngWith (const juce::Image& image, std::initializer_list<juce::MemoryBlock> chunks)
{
    auto parts = encodePng (image);
    // Chunks land after IHDR and before everything else the encoder wrote, so they precede the
    // image data.
    juce::MemoryBlock result = parts.head;
    for (const auto& c : chunks)
        result.append (c.getData(), c.getSize());
    result.append (parts.tail.getData(), parts.tail.getSize());
    return result;
}

/** A strip whose frames are flat colours: frame i filled with colours[i]. */
juce::Image colourStrip (int frameW, int frameH, bool vertical, std::initializer_list<juce::Colour> colours)
{
    const int n = (int) colours.size();
    // A vertical strip stacks the frames down the image and a horizontal one across it: two 64 x
    // 64 vertical frames make a 64 x 128 image.
    juce::Image image (juce::Image::ARGB, vertical ? frameW : frameW * n, vertical ? frameH * n : frameH, true,
                       juce::SoftwareImageType());
    int i = 0;
    for (auto c : colours)
    {
        // Each frame's rectangle is filled with its colour, so a drawn pixel shows which frame was
        // used.
        image.clear (vertical ? juce::Rectangle<int> (0, i * frameH, frameW, frameH)
                              : juce::Rectangle<int> (i * frameW, 0, frameW, frameH), c);
        ++i;
    }
    return image;
}

std::pair<int, int> frameSizeOf (const juce::MemoryBlock& png)
{
    int w = 0, h = 0;
    // w and h come back as the parsed values, or -1 where none was found.
    cmn::readStripFrameSize (png.getData(), (int) png.getSize(), w, h);
    return { w, h };
}

/** Puts a synthetic strip into the cache under a private id for as long as it lives, so
    ControlImageStrip objects made with that id use it. */
struct CachedStrip
{
    // The record stays registered until the destructor releases it, so a CachedStrip must outlive
    // every ControlImageStrip that uses its id.
    CachedStrip (int id, const juce::MemoryBlock& png) { ControlImageStrip::loadStrip (record, id, png.getData(), (int) png.getSize()); }
    ~CachedStrip() { cmn::releaseStrip (record); }
    cmn::StripImage record;
};

// Other synthetic strips use syntheticId + 10 and up, so each test case loads under an id of its
// own.
constexpr int syntheticId = 910001;
} // namespace

//==============================================================================
TEST (StripFrameSize, ChunkCases)
{
    // Only the chunks matter here; every case wraps the same 300 x 50 image.
    const juce::Image image (juce::Image::ARGB, 300, 50, true);

    struct Case { const char* name; juce::MemoryBlock png; int w, h; };
    // -1 marks a size not found. Zero, negative or digit-free values count as absent, and a
    // frame_w text inside a chunk of another type is not read.
    const Case cases[] = {
        { "no chunks", pngWith (image, {}), -1, -1 },
        { "both", pngWith (image, { textChunk ("frame_w=64"), textChunk ("frame_h=32") }), 64, 32 },
        { "width only", pngWith (image, { textChunk ("frame_w=50") }), 50, -1 },
        { "zero counts as absent", pngWith (image, { textChunk ("frame_w=0"), textChunk ("frame_h=40") }), -1, 40 },
        { "negative counts as absent", pngWith (image, { textChunk ("frame_h=-5") }), -1, -1 },
        { "no digits", pngWith (image, { textChunk ("frame_w=") }), -1, -1 },
        { "other text chunks skipped", pngWith (image, { textChunk ("Software=ours"), textChunk ("frame_h=7") }), -1, 7 },
        { "other chunk types skipped", pngWith (image, { makeChunk ("zzZz", juce::MemoryBlock ("frame_w=9", 9)), textChunk ("frame_w=8") }), 8, -1 },
    };

    for (const auto& c : cases)
    {
        const auto [w, h] = frameSizeOf (c.png);
        EXPECT_EQ (w, c.w) << c.name;
        EXPECT_EQ (h, c.h) << c.name;
    }
}

TEST (StripFrameSize, ChunksAfterImageDataAreIgnored)
{
    auto parts = encodePng (juce::Image (juce::Image::ARGB, 8, 8, true));
    // Insert a text chunk just before IEND (the last 12 bytes), that is after IDAT.
    juce::MemoryBlock png = parts.head;
    // The tail minus its last 12 bytes ends just before IEND, whose data is empty, leaving only
    // the 12 framing bytes.
    png.append (parts.tail.getData(), parts.tail.getSize() - 12);
    const auto chunk = textChunk ("frame_w=4");
    png.append (chunk.getData(), chunk.getSize());
    png.append (static_cast<const char*> (parts.tail.getData()) + parts.tail.getSize() - 12, 12);

    // The frame_w chunk lies after the image data, so no size is found.
    EXPECT_EQ (frameSizeOf (png), std::make_pair (-1, -1));
}

TEST (StripFrameSize, HostileDataIsBoundedByItsSize)
{
    const juce::Image image (juce::Image::ARGB, 8, 8, true);
    int w = 0, h = 0;

    // A null pointer with a non-zero size yields -1 for both outputs, replacing the zeros they
    // held before.
    cmn::readStripFrameSize (nullptr, 100, w, h);
    EXPECT_EQ (std::make_pair (w, h), std::make_pair (-1, -1));

    // Twelve bytes that begin with a GIF signature fail the PNG signature check.
    const unsigned char notPng[] = { 'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0 };
    cmn::readStripFrameSize (notPng, (int) sizeof (notPng), w, h);
    EXPECT_EQ (std::make_pair (w, h), std::make_pair (-1, -1));

    // A chunk that claims to run far past the end of the data ends the walk.
    auto liar = pngWith (image, { makeChunk ("tEXt", juce::MemoryBlock ("frame_w=5", 10), 0x7ffffff0) });
    // The literal copies 10 bytes, its 9 characters and the terminating NUL; the claimed length of
    // about 2 GiB reaches past the end, and the walk stops without a size.
    EXPECT_EQ (frameSizeOf (liar), std::make_pair (-1, -1));

    // A text chunk without its NUL that ends exactly at the end of the data: read only its bytes.
    const auto sig = encodePng (image).head;
    juce::MemoryBlock noNul = sig;
    // Exactly the 10 characters of "frame_h=12", with no NUL.
    const auto chunk = makeChunk ("tEXt", juce::MemoryBlock ("frame_h=12", 10));
    // Dropping the last 4 bytes removes the CRC, so the chunk data ends at the last byte of the
    // buffer.
    noNul.append (chunk.getData(), chunk.getSize() - 4);   // cut the CRC off as well
    // The value is still read, bounded by the buffer's end rather than by a NUL.
    EXPECT_EQ (frameSizeOf (noNul), std::make_pair (-1, 12));

    // Every truncation of a valid strip PNG is read safely and never invents a size.
    const auto good = pngWith (image, { textChunk ("frame_w=64"), textChunk ("frame_h=64") });
    // Every prefix from empty to whole is read: each output is either the full 64 or -1, never a
    // value from a cut-off digit string.
    for (int size = 0; size <= (int) good.getSize(); ++size)
    {
        cmn::readStripFrameSize (good.getData(), size, w, h);
        EXPECT_TRUE (w == -1 || w == 64) << size;
        EXPECT_TRUE (h == -1 || h == 64) << size;
    }
}

//==============================================================================
TEST (ControlImageStrip, EmbeddedStripsGeometry)
{
    // The four doubles come back as getRelativeBounds and the next two ints as getOffset.
    ControlImageStrip knob (cmn::ResId::knobStrip, 0.1, 0.2, 0.3, 0.4, 0, -23, 64, 64);
    ASSERT_TRUE (knob.hasImage());
    EXPECT_EQ (knob.getFrameWidth(), 64);
    EXPECT_EQ (knob.getFrameHeight(), 64);
    // The embedded knob strip holds 127 frames of 64 x 64.
    EXPECT_EQ (knob.getFrameCount(), 127);
    EXPECT_EQ (knob.getRelativeBounds(), juce::Rectangle<double> (0.1, 0.2, 0.3, 0.4));
    EXPECT_EQ (knob.getOffset(), juce::Point<int> (0, -23));

    ControlImageStrip led (cmn::ResId::powerLedStrip, 0, 0, 1, 1, 0, 0, 54, 54);
    EXPECT_EQ (led.getFrameWidth(), 54);
    EXPECT_EQ (led.getFrameCount(), 2);
}

TEST (ControlImageStrip, FrameCountFromSyntheticPngs)
{
    struct Case { const char* name; juce::MemoryBlock png; int frameW, frameH, count; };
    // 300 x 50 with only frame_w=50 takes the image height as the frame height, giving 300 / 50 =
    // 6 frames. In the last case frame_w=0 falls back to the image width of 20, and frame_h=10
    // gives 100 / 10 = 10 frames.
    const Case cases[] = {
        { "no chunks: one frame", pngWith (juce::Image (juce::Image::ARGB, 40, 30, true), {}), 40, 30, 1 },
        { "horizontal 300 x 50, width only", pngWith (juce::Image (juce::Image::ARGB, 300, 50, true), { textChunk ("frame_w=50") }), 50, 50, 6 },
        { "vertical", pngWith (juce::Image (juce::Image::ARGB, 20, 100, true), { textChunk ("frame_w=20"), textChunk ("frame_h=25") }), 20, 25, 4 },
        { "zero width falls back", pngWith (juce::Image (juce::Image::ARGB, 20, 100, true), { textChunk ("frame_w=0"), textChunk ("frame_h=10") }), 20, 10, 10 },
    };

    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        const auto& c = cases[i];
        // A fresh record for each case, released at the end of the loop so no cache entry outlives
        // it.
        cmn::StripImage record;
        ControlImageStrip::loadStrip (record, syntheticId + 10 + i, c.png.getData(), (int) c.png.getSize());
        EXPECT_EQ (record.frameWidth, c.frameW) << c.name;
        EXPECT_EQ (record.frameHeight, c.frameH) << c.name;
        EXPECT_EQ (cmn::getStripFrameCount (record), c.count) << c.name;
        cmn::releaseStrip (record);
    }
}

TEST (ControlImageStrip, DrawFramePlacesTheRightFrame)
{
    // Frame 0 is red and frame 1 lime, stacked in a 64 x 128 image.
    const auto png = pngWith (colourStrip (64, 64, true, { juce::Colours::red, juce::Colours::lime }),
                              { textChunk ("frame_w=64"), textChunk ("frame_h=64") });
    CachedStrip cached (syntheticId, png);

    auto draw = [] (const ControlImageStrip& strip, int index)
    {
        // A 100 x 50 target: the 64 x 64 frame scales by 50 / 64 to 50 x 50.
        juce::Image target (juce::Image::ARGB, 100, 50, true, juce::SoftwareImageType());
        juce::Graphics g (target);
        strip.drawFrame (g, index, { 0.0f, 0.0f, 100.0f, 50.0f });
        return target;
    };

    // Fitted and centred: 50 x 50 at x 25..75.
    ControlImageStrip plain (syntheticId, 0, 0, 1, 1, 0, 0, 64, 64);
    const auto frame1 = draw (plain, 1);
    EXPECT_EQ (frame1.getPixelAt (50, 25), juce::Colours::lime);
    // Pixels just inside the top-left and bottom-right corners of the 25..75 by 0..50 square.
    EXPECT_EQ (frame1.getPixelAt (27, 2), juce::Colours::lime);
    EXPECT_EQ (frame1.getPixelAt (72, 47), juce::Colours::lime);
    // Three pixels outside the square on each side stay transparent.
    EXPECT_EQ (frame1.getPixelAt (22, 25).getAlpha(), 0);
    EXPECT_EQ (frame1.getPixelAt (78, 25).getAlpha(), 0);
    EXPECT_EQ (draw (plain, 0).getPixelAt (50, 25), juce::Colours::red);

    // Out-of-range indices draw nothing.
    for (int index : { -1, 2, 1000 })
    {
        // Indices below zero or at or past the frame count leave the target untouched.
        const auto empty = draw (plain, index);
        EXPECT_EQ (empty.getPixelAt (50, 25).getAlpha(), 0) << index;
    }

    // An offset of (0, -27) frame pixels moves the 50-pixel frame up by 27 * 50 / 64 = 21.1.
    ControlImageStrip moved (syntheticId, 0, 0, 1, 1, 0, -27, 64, 64);
    const auto up = draw (moved, 1);
    // The frame now spans y from -21.1 to 50 - 21.1 = 28.9, so y 27 is lime and y 31 is empty.
    EXPECT_EQ (up.getPixelAt (50, 27), juce::Colours::lime);
    EXPECT_EQ (up.getPixelAt (50, 31).getAlpha(), 0);
}

TEST (ControlImageStrip, StripsShareOneDecodeWhileAnyLives)
{
    const int id = cmn::ResId::knobStrip;
    // The strips built in EmbeddedStripsGeometry are gone by now, so no knob entry should remain.
    ASSERT_FALSE (ControlImageStrip::isCached (id));

    const void* firstPixels = nullptr;
    {
        ControlImageStrip a (id, 0, 0, 1, 1, 0, 0, 64, 64);
        ControlImageStrip b (id, 0, 0, 1, 1, 0, 0, 64, 64);
        EXPECT_TRUE (ControlImageStrip::isCached (id));
        EXPECT_EQ (ControlImageStrip::getUseCount (id), 2);
        // The same pixel pointer shows both strips draw from one decoded image.
        EXPECT_EQ (a.getImage().getPixelData(), b.getImage().getPixelData());
        firstPixels = a.getImage().getPixelData();
        EXPECT_NE (firstPixels, nullptr);
    }

    // Once the last user is destroyed, the entry leaves the cache.
    EXPECT_FALSE (ControlImageStrip::isCached (id));
    EXPECT_EQ (ControlImageStrip::getUseCount (id), 0);

    // A new strip decodes and caches the resource again.
    ControlImageStrip c (id, 0, 0, 1, 1, 0, 0, 64, 64);
    EXPECT_TRUE (ControlImageStrip::isCached (id));
    EXPECT_EQ (ControlImageStrip::getUseCount (id), 1);
    EXPECT_EQ (c.getFrameCount(), 127);
}

TEST (ControlImageStrip, MissingOrUndecodableResourceHoldsNothing)
{
    // No resource has id 70000, so there is nothing to decode and no cache entry.
    ControlImageStrip missing (70000, 0, 0, 1, 1, 0, 0, 64, 64);
    EXPECT_FALSE (missing.hasImage());
    EXPECT_FALSE (missing.getImage().isValid());
    EXPECT_EQ (missing.getFrameCount(), 0);
    EXPECT_EQ (ControlImageStrip::getUseCount (70000), 0);

    juce::Image target (juce::Image::ARGB, 10, 10, true);
    juce::Graphics g (target);
    // Drawing without an image is a no-op.
    missing.drawFrame (g, 0, { 0.0f, 0.0f, 10.0f, 10.0f });   // nothing, no crash

    // An SVG id: bytes exist but no image format accepts them; not cached.
    ControlImageStrip svg (cmn::ResId::closeIcon, 0, 0, 1, 1, 0, 0, 64, 64);
    // Bytes that no image format decodes give no image and leave no cache entry.
    EXPECT_FALSE (svg.hasImage());
    EXPECT_FALSE (ControlImageStrip::isCached (cmn::ResId::closeIcon));
    EXPECT_EQ (ControlImageStrip::getUseCount (cmn::ResId::closeIcon), 0);
}

TEST (ControlImageStrip, BoundsInPanel)
{
    ControlImageStrip quarter (70000, 0.5, 0.5, 0.25, 0.25, 0, 0, 1, 1);
    // 0.5 x 100 = 50, 0.5 x 60 = 30, 0.25 x 100 = 25 and 0.25 x 60 = 15.
    EXPECT_EQ (quarter.getBoundsInPanel (100, 60), juce::Rectangle<int> (50, 30, 25, 15));

    ControlImageStrip third (70000, 0.333, 0.0, 0.333, 1.0, 0, 0, 1, 1);
    const auto r = third.getBoundsInPanel (100, 10);
    // The left edge 33.3 rounds to 33, and the right edge 0.666 x 100 = 66.6 rounds to 67. Each
    // edge is rounded on its own, whereas rounding the width would give 66.
    EXPECT_EQ (r.getX(), 33);
    EXPECT_EQ (r.getRight(), 67);
}
