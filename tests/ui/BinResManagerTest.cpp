/*
 * Checks the embedded-resource layer from stored bytes up to rendered pixels. Each resource id
 * maps to a table entry whose bytes are either stored raw or zlib-compressed. getResource and
 * loadEntry inflate those bytes into a MemoryBlock, and the typed getters (image, typeface,
 * drawable, shared font data) decode that block further. Further tests sample the pixels of SVG
 * buttons built from those drawables in each button state. The last group checks that
 * resizeImageHighQuality keeps the format and size it is asked for, averages correctly, keeps
 * premultiplied pixels valid and follows the source line stride.
 */
#include "resources/ResourceTables.h"
#include "ui/BinResManager.h"
#include "ui/PluginLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <zlib.h>

using cmn::BinResManager;
namespace ResId = cmn::ResId;

namespace
{
// One row for each id that must be found. mustBeRaw requires the stored size to equal the loaded
// size, and width and height are checked only when kind is "png".
struct Expected
{
    int id;
    bool mustBeRaw;
    const char* kind;   // "png", "ttf", "svg"
    int width, height;  // images only
};

// The kind field picks which typed getter EveryPresentIdThroughEveryGetter runs for each id, so a
// new resource needs a row here with its real pixel size.
const Expected present[] = {
    { 2, true, "png", 54, 108 },       { 4, true, "png", 64, 8128 },      { 5, false, "png", 1628, 623 },
    { 6, false, "png", 512, 512 },     { 64000, false, "ttf", 0, 0 },     { 64001, false, "ttf", 0, 0 },
    { 64008, false, "svg", 0, 0 },     { 64012, false, "svg", 0, 0 },     { 64013, false, "png", 134, 128 },
    { 64014, false, "svg", 0, 0 },     { 64015, false, "svg", 0, 0 },     { 64016, false, "svg", 0, 0 },
    { 64017, false, "svg", 0, 0 },     { 64019, false, "svg", 0, 0 },     { 64020, false, "svg", 0, 0 },
    { 64022, false, "svg", 0, 0 },     { 64023, false, "svg", 0, 0 },     { 64027, false, "svg", 0, 0 },
    { 64028, false, "svg", 0, 0 },     { 64029, false, "svg", 0, 0 },     { 64030, false, "svg", 0, 0 },
    { 64031, false, "svg", 0, 0 },     { 64032, false, "svg", 0, 0 },     { 64040, false, "png", 540, 14 },
    { 64041, false, "png", 14, 540 },  { 64042, false, "png", 63, 74 },   { 64043, false, "png", 94, 38 },
};

// Every lookup must report these ids as missing. They include zero, a negative id and gaps between
// present ids.
const int absent[] = { 64002, 64003, 64004, 64005, 64006, 64007, 0, 1, 3, 7, 70000, -1 };

// Draws the drawable stretched into a square image that starts fully transparent, so any pixel the
// drawable does not cover reads back with alpha 0.
juce::Image render (juce::Drawable& d, int size)
{
    juce::Image image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    d.drawWithin (g, { 0.0f, 0.0f, (float) size, (float) size }, juce::RectanglePlacement::stretchToFit, 1.0f);
    return image;
}

// Renders at scale 1, so snapshot pixel coordinates match the component's local coordinates.
juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), false, 1.0f);
}

// Each channel is compared separately within the tolerance, and both colours are printed on
// failure. The default of 2 absorbs rounding from antialiasing and alpha blending.
void expectColourNear (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    EXPECT_NEAR (actual.getAlpha(), expected.getAlpha(), tolerance) << actual.toString() << " vs " << expected.toString();
    EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance) << actual.toString() << " vs " << expected.toString();
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << actual.toString() << " vs " << expected.toString();
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance) << actual.toString() << " vs " << expected.toString();
}

// compressBound gives the worst-case output size. compress2 overwrites packed with the real length
// at level 9, and the vector is then shrunk to that length.
std::vector<unsigned char> zlibCompress (const void* data, size_t size)
{
    uLongf packed = compressBound ((uLong) size);
    std::vector<unsigned char> out (packed);
    compress2 (out.data(), &packed, static_cast<const Bytef*> (data), (uLong) size, 9);
    out.resize (packed);
    return out;
}
} // namespace

//==============================================================================
TEST (BinResManager, EveryPresentIdThroughEveryGetter)
{
    for (const auto& e : present)
    {
        SCOPED_TRACE (e.id);
        // stored is the byte count kept in the table and loaded is the byte count after inflating.
        // When the two are equal, the entry is taken to be raw.
        const int stored = BinResManager::getStoredSize (e.id);
        const int loaded = BinResManager::getResourceSize (e.id);
        const auto* data = static_cast<const unsigned char*> (BinResManager::getStoredData (e.id));
        ASSERT_GT (stored, 0);
        ASSERT_GT (loaded, 0);
        ASSERT_NE (data, nullptr);

        if (e.mustBeRaw)
            EXPECT_EQ (stored, loaded);

        // A differing size means the entry is compressed, so the stored bytes must be fewer than
        // the inflated ones.
        if (stored != loaded)
        {
            EXPECT_LT (stored, loaded);
            EXPECT_EQ (data[0], 0x78);   // zlib header
        }

        juce::MemoryBlock block;
        // getResource must hand back exactly the loaded byte count whether or not it had to
        // inflate.
        ASSERT_TRUE (BinResManager::getResource (e.id, block));
        ASSERT_EQ ((int) block.getSize(), loaded);

        // Raw entries must come back byte for byte identical to the stored data.
        if (stored == loaded)
            EXPECT_EQ (std::memcmp (block.getData(), data, (size_t) stored), 0);

        const auto* bytes = static_cast<const unsigned char*> (block.getData());
        const juce::String kind (e.kind);

        if (kind == "png")
        {
            // 0x89 is the first byte of the PNG signature. The decoded size must match the row,
            // and a PNG id yields no drawable.
            EXPECT_EQ (bytes[0], 0x89);
            const auto image = BinResManager::getImage (e.id);
            ASSERT_TRUE (image.isValid());
            EXPECT_EQ (image.getWidth(), e.width);
            EXPECT_EQ (image.getHeight(), e.height);
            EXPECT_EQ (BinResManager::getDrawable (e.id), nullptr);   // never read as a bitmap
        }
        else if (kind == "ttf")
        {
            // A TrueType font file begins with the version bytes 00 01 00 00, checked one by one.
            EXPECT_EQ (bytes[0], 0x00);
            EXPECT_EQ (bytes[1], 0x01);
            EXPECT_EQ (bytes[2], 0x00);
            EXPECT_EQ (bytes[3], 0x00);
            auto typeface = BinResManager::getTypeface (e.id);
            ASSERT_NE (typeface, nullptr);
            EXPECT_EQ (typeface->getName(), "Roboto");
            EXPECT_FALSE (BinResManager::getImage (e.id).isValid());
        }
        else
        {
            // SVG ids must yield a drawable from both drawable getters and no bitmap image.
            EXPECT_NE (BinResManager::getDrawable (e.id), nullptr);
            EXPECT_NE (BinResManager::getDrawableWithOpacity (e.id, 0.5f), nullptr);
            EXPECT_FALSE (BinResManager::getImage (e.id).isValid());
        }
    }
}

TEST (BinResManager, StripsAreStoredRawAndFontsMatchTheirFiles)
{
    // Equal stored and loaded sizes mean these two strips are kept uncompressed.
    EXPECT_EQ (BinResManager::getStoredSize (ResId::knobStrip), BinResManager::getResourceSize (ResId::knobStrip));
    EXPECT_EQ (BinResManager::getStoredSize (ResId::powerLedStrip), BinResManager::getResourceSize (ResId::powerLedStrip));

    // The fonts are compressed, and inflate to the font files they were made from.
    EXPECT_LT (BinResManager::getStoredSize (ResId::robotoRegular), BinResManager::getResourceSize (ResId::robotoRegular));
    // The byte comparison runs only when this system font file is installed. Otherwise only the
    // size check above applies.
    const juce::File systemFont ("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf");

    if (systemFont.existsAsFile())
    {
        juce::MemoryBlock fromFile, embedded;
        ASSERT_TRUE (systemFont.loadFileAsData (fromFile));
        ASSERT_TRUE (BinResManager::getResource (ResId::robotoRegular, embedded));
        EXPECT_EQ (fromFile, embedded);
    }
}

TEST (BinResManager, AbsentIdsAreAbsentEverywhere)
{
    for (int id : absent)
    {
        SCOPED_TRACE (id);
        // The block is preset to four known bytes to prove that a failed lookup leaves the
        // caller's block untouched.
        juce::MemoryBlock block ("keep", 4);
        EXPECT_FALSE (BinResManager::getResource (id, block));
        EXPECT_EQ (block, juce::MemoryBlock ("keep", 4));
        // -1 is the size reported for an id that is not found, for both the stored and the loaded
        // size.
        EXPECT_EQ (BinResManager::getStoredSize (id), -1);
        EXPECT_EQ (BinResManager::getResourceSize (id), -1);
        EXPECT_EQ (BinResManager::getStoredData (id), nullptr);
        EXPECT_FALSE (BinResManager::getImage (id).isValid());
        EXPECT_EQ (BinResManager::getTypeface (id), nullptr);
        EXPECT_EQ (BinResManager::getDrawable (id), nullptr);
        EXPECT_EQ (BinResManager::getDrawableWithOpacity (id, 1.0f), nullptr);

        // createSvgButton still returns a button for a missing id, only without a normal image.
        auto button = cmn::createSvgButton (id, 1.0f);
        ASSERT_NE (button, nullptr);
        EXPECT_EQ (button->getNormalImage(), nullptr);
    }
}

TEST (BinResManager, ReusedBlockEndsAtTheResource)
{
    for (int id : { ResId::closeIcon, ResId::powerLedStrip })
    {
        // The block starts far larger than either resource and filled with 0xaa, so getResource
        // must set the block's size to the resource size rather than write into its front and
        // leave a stale tail.
        juce::MemoryBlock block (500000, false);
        block.fillWith (0xaa);
        ASSERT_TRUE (BinResManager::getResource (id, block));
        EXPECT_EQ ((int) block.getSize(), BinResManager::getResourceSize (id)) << id;
    }
}

TEST (BinResManager, LoadEntryInflatesOrFails)
{
    // textSize leaves out the terminating null, so the inflated text must equal the string without
    // it.
    const char text[] = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\"><rect width=\"10\" height=\"10\"/></svg>";
    const int textSize = (int) sizeof (text) - 1;
    const auto packed = zlibCompress (text, (size_t) textSize);

    juce::MemoryBlock out;
    // The initialisers give, in order, the id, the stored bytes, the stored size and the size
    // after inflating.
    const cmn::ResourceEntry good { 1, packed.data(), (int) packed.size(), textSize };
    ASSERT_TRUE (BinResManager::loadEntry (good, out));
    EXPECT_EQ (out.toString(), juce::String (text));

    // A stream that ends early: fewer bytes than the loaded size.
    const cmn::ResourceEntry truncated { 1, packed.data(), (int) packed.size() / 2, textSize };
    // Half of the compressed stream cannot produce textSize bytes, so loading fails.
    EXPECT_FALSE (BinResManager::loadEntry (truncated, out));

    // A stream that inflates to less than the loaded size claims.
    const cmn::ResourceEntry overclaimed { 1, packed.data(), (int) packed.size(), textSize + 100 };
    // The full stream inflates to textSize bytes, 100 short of the claim, and that shortfall must
    // count as a failure.
    EXPECT_FALSE (BinResManager::loadEntry (overclaimed, out));

    // Not a zlib stream at all.
    const unsigned char garbage[] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    // Eight bytes that do not form a zlib stream must fail, even though they claim a loaded size
    // of 64.
    const cmn::ResourceEntry bad { 1, garbage, (int) sizeof (garbage), 64 };
    EXPECT_FALSE (BinResManager::loadEntry (bad, out));
}

TEST (BinResManager, TablesHoldEachIdOnceAndFrameworkIdsAreHigh)
{
    // One set is shared across both tables, so an id repeated within a table or across the two
    // tables both fail the insert.
    std::set<int> seen;

    for (auto table : { cmn::getFrameworkResourceTable(), cmn::getProductResourceTable() })
        for (int i = 0; i < table.count; ++i)
            EXPECT_TRUE (seen.insert (table.entries[i]->id).second) << table.entries[i]->id;

    // Framework ids sit at 64000 or above and product ids below it, so the two ranges cannot
    // collide.
    const auto framework = cmn::getFrameworkResourceTable();
    for (int i = 0; i < framework.count; ++i)
        EXPECT_GE (framework.entries[i]->id, 64000);

    const auto product = cmn::getProductResourceTable();
    for (int i = 0; i < product.count; ++i)
        EXPECT_LT (product.entries[i]->id, 64000);
}

//==============================================================================
TEST (BinResManager, OpacityOneMatchesPlainDrawableAndHalfHalvesAlpha)
{
    // Opacity 1 must render exactly like the plain drawable. The comparison samples every third
    // pixel both ways, a 22 by 22 grid on the 64-pixel image.
    auto plain = BinResManager::getDrawable (ResId::newVersionIcon);
    auto same = BinResManager::getDrawableWithOpacity (ResId::newVersionIcon, 1.0f);
    ASSERT_NE (plain, nullptr);
    ASSERT_NE (same, nullptr);

    const auto a = render (*plain, 64), b = render (*same, 64);
    for (int y = 0; y < 64; y += 3)
        for (int x = 0; x < 64; x += 3)
            ASSERT_EQ (a.getPixelAt (x, y).getARGB(), b.getPixelAt (x, y).getARGB()) << x << "," << y;

    // The close icon is one black polygon crossing the centre.
    auto half = BinResManager::getDrawableWithOpacity (ResId::closeIcon, 0.5f);
    // The centre pixel is fully opaque under the full drawable. At opacity 0.5 it must be near 255
    // × 0.5 = 127.5, within 2 of 128.
    auto full = BinResManager::getDrawable (ResId::closeIcon);
    ASSERT_NE (half, nullptr);
    const auto halfImage = render (*half, 64), fullImage = render (*full, 64);
    EXPECT_EQ (fullImage.getPixelAt (32, 32).getAlpha(), 255);
    EXPECT_NEAR (halfImage.getPixelAt (32, 32).getAlpha(), 128, 2);
}

TEST (BinResManager, SvgButtonColoursSampledFromRenderedStates)
{
    // Icons with black fills and the one without any fill attribute (black by default). Each is
    // sampled on one shape only (overlapping translucent shapes would compound their alpha).
    const std::pair<int, juce::Point<int>> icons[] = { { ResId::closeIcon, { 32, 32 } }, { ResId::inputMutedIcon, { 46, 46 } } };

    for (const auto& [id, sample] : icons)
    {
        SCOPED_TRACE (id);
        auto button = cmn::createSvgButton (id, 1.0f);
        ASSERT_NE (button->getNormalImage(), nullptr);
        EXPECT_FALSE (button->isOpaque());
        // The background-on colour is read back as set on the button, separate from the sampled
        // icon colours.
        EXPECT_EQ (button->findColour (juce::DrawableButton::backgroundOnColourId), juce::Colour (0xffff0000));
        button->setSize (64, 64);

        const int px = sample.x, py = sample.y;

        // With no state set, the sample must show the normal colour.
        expectColourNear (snapshot (*button).getPixelAt (px, py), juce::Colour (0xff708499));

        button->setState (juce::Button::buttonOver);
        expectColourNear (snapshot (*button).getPixelAt (px, py), juce::Colour (0xfffcfcfc));

        button->setState (juce::Button::buttonDown);
        // The down state must show the same colour as the normal state.
        expectColourNear (snapshot (*button).getPixelAt (px, py), juce::Colour (0xff708499));

        // The state returns to normal before toggling, so the toggled colour is not mixed with the
        // down state.
        button->setState (juce::Button::buttonNormal);
        button->setToggleState (true, juce::dontSendNotification);
        expectColourNear (snapshot (*button).getPixelAt (px, py), juce::Colour (0xff6ab2f2));

        button->setToggleState (false, juce::dontSendNotification);
        button->setEnabled (false);
        // The disabled expectation is the normal colour at alpha 0x80.
        expectColourNear (snapshot (*button).getPixelAt (px, py), juce::Colour (0x80708499));
    }
}

TEST (BinResManager, SvgButtonWithOwnColoursAndAlpha)
{
    // Five colours are passed. Only the first, seen in the normal state, and the third, seen when
    // down, are checked at the centre pixel.
    auto button = cmn::createSvgButtonWithColours (ResId::closeIcon, juce::Colours::red, juce::Colours::green,
                                                   juce::Colours::blue, juce::Colours::yellow, juce::Colours::cyan);
    button->setSize (40, 40);
    expectColourNear (snapshot (*button).getPixelAt (20, 20), juce::Colours::red);
    button->setState (juce::Button::buttonDown);
    expectColourNear (snapshot (*button).getPixelAt (20, 20), juce::Colours::blue);

    // The alpha argument sets the button's component alpha. 0.25 must come back within 0.005.
    EXPECT_EQ (cmn::createSvgButton (ResId::closeIcon, 1.0f)->getAlpha(), 1.0f);
    EXPECT_NEAR (cmn::createSvgButton (ResId::closeIcon, 0.25f)->getAlpha(), 0.25f, 0.005f);
}

//==============================================================================
TEST (ResizeImageHighQuality, KeepsFormatAndSize)
{
    // Each pixel format must survive a 512 to 120 shrink with its format and the requested size
    // intact.
    for (auto format : { juce::Image::ARGB, juce::Image::RGB, juce::Image::SingleChannel })
    {
        juce::Image source (format, 512, 512, true);
        const auto result = cmn::resizeImageHighQuality (source, 120, 120);
        ASSERT_TRUE (result.isValid());
        EXPECT_EQ (result.getFormat(), format);
        EXPECT_EQ (result.getWidth(), 120);
        EXPECT_EQ (result.getHeight(), 120);
    }

    // A null source image or a zero target width gives an invalid image instead of a result.
    EXPECT_FALSE (cmn::resizeImageHighQuality ({}, 120, 120).isValid());
    EXPECT_FALSE (cmn::resizeImageHighQuality (juce::Image (juce::Image::ARGB, 8, 8, true), 0, 10).isValid());

    // A real embedded image is scaled as well. Only the width is asserted.
    const auto logo = cmn::resizeImageHighQuality (BinResManager::getImage (ResId::productLogo), 120, 120);
    EXPECT_EQ (logo.getWidth(), 120);
}

TEST (ResizeImageHighQuality, AveragesAndKeepsFlatColours)
{
    // One-pixel black and white columns average to mid grey when shrunk by four.
    juce::Image stripes (juce::Image::RGB, 256, 16, true, juce::SoftwareImageType());
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 256; ++x)
            stripes.setPixelAt (x, y, (x & 1) ? juce::Colours::white : juce::Colours::black);

    // Shrinking 256 columns to 64 is a factor of 4, so each output pixel covers two black and two
    // white columns: (0+0+255+255)/4 = 127.5. Columns 0 to 3 and 60 to 63 are skipped, and the
    // tolerance is 6.
    const auto grey = cmn::resizeImageHighQuality (stripes, 64, 4);
    for (int x = 4; x < 60; ++x)
        EXPECT_NEAR (grey.getPixelAt (x, 2).getRed(), 128, 6) << x;

    // A flat translucent colour stays that colour, premultiplied or not.
    const juce::Colour flat (0x80336699);
    // 90 by 70 to 37 by 201 shrinks one axis while growing the other. Two corners and the centre
    // are sampled.
    juce::Image argb (juce::Image::ARGB, 90, 70, true, juce::SoftwareImageType());
    argb.clear (argb.getBounds(), flat);
    const auto scaled = cmn::resizeImageHighQuality (argb, 37, 201);
    for (auto p : { juce::Point<int> (0, 0), juce::Point<int> (18, 100), juce::Point<int> (36, 200) })
        expectColourNear (scaled.getPixelAt (p.x, p.y), flat, 3);
}

TEST (ResizeImageHighQuality, PremultipliedResultStaysValidAtHardEdges)
{
    // Opaque white next to transparent: sharpening filters ring; colour may never exceed alpha.
    juce::Image source (juce::Image::ARGB, 16, 16, true, juce::SoftwareImageType());
    // The left half is opaque white and the right half transparent, so the vertical edge is
    // upscaled by the non-integer ratio 97/16.
    source.clear ({ 0, 0, 8, 16 }, juce::Colours::white);
    const auto big = cmn::resizeImageHighQuality (source, 97, 97);

    // The raw premultiplied pixels are read through BitmapData, because getPixelAt returns an
    // unpremultiplied colour that would hide any colour channel exceeding alpha.
    const juce::Image::BitmapData data (big, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < big.getHeight(); ++y)
        for (int x = 0; x < big.getWidth(); ++x)
        {
            const auto* p = reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y));
            ASSERT_LE (p->getRed(), p->getAlpha()) << x << "," << y;
            ASSERT_LE (p->getGreen(), p->getAlpha());
            ASSERT_LE (p->getBlue(), p->getAlpha());
        }
}

TEST (ResizeImageHighQuality, HonoursTheSourceLineStride)
{
    // A clipped view shares its parent's rows: the stride is the parent's, the origin is offset.
    juce::Image parent (juce::Image::ARGB, 100, 60, true, juce::SoftwareImageType());
    // The clipped 40 by 20 area is pure red inside a blue parent.
    parent.clear (parent.getBounds(), juce::Colours::blue);
    parent.clear ({ 30, 20, 40, 20 }, juce::Colours::red);
    const auto view = parent.getClippedImage ({ 30, 20, 40, 20 });

    // If the resize ignored the parent's stride or the view's offset origin, blue pixels would
    // appear. Every output pixel must be red within 1.
    const auto result = cmn::resizeImageHighQuality (view, 20, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            expectColourNear (result.getPixelAt (x, y), juce::Colours::red, 1);
}

TEST (BinResManager, SharedFontDataIsStableAndShared)
{
    // getFontData returns a reference, and the same address on a repeat call shows it is the same
    // block each time. A non-font id gives an empty block.
    const auto& regular = BinResManager::getFontData (ResId::robotoRegular);
    const auto& bold = BinResManager::getFontData (ResId::robotoBold);
    EXPECT_EQ ((int) regular.getSize(), BinResManager::getResourceSize (ResId::robotoRegular));
    EXPECT_EQ ((int) bold.getSize(), BinResManager::getResourceSize (ResId::robotoBold));
    EXPECT_EQ (&regular, &BinResManager::getFontData (ResId::robotoRegular));
    EXPECT_TRUE (BinResManager::getFontData (ResId::closeIcon).isEmpty());

    // Repeat calls must return the same typeface object. A non-font id gives null.
    auto t1 = BinResManager::getSharedTypeface (ResId::robotoBold);
    ASSERT_NE (t1, nullptr);
    EXPECT_EQ (t1.get(), BinResManager::getSharedTypeface (ResId::robotoBold).get());
    EXPECT_EQ (t1->getStyle(), "Bold");
    EXPECT_EQ (BinResManager::getSharedTypeface (ResId::closeIcon), nullptr);
}
