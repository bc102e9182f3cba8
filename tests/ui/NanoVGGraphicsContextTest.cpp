/*
 * Checks NanoVGGraphicsContext, a LowLevelGraphicsContext that draws through a canvas onto a
 * surface, by rendering into a 100 x 100 software image and reading pixels back. The fixture wraps
 * the image in a CountingSurface that counts its beginFrame and endFrame calls. It gives the
 * context options with a function returning 1.0 and the font data read from robotoPath, then opens
 * one outermost frame. px ends every open frame before it reads, so pixels are read only after the
 * outermost endFrame. The tests cover frame nesting, clipping and saved state, path fills and
 * strokes, alpha layers, the image cache, glyphs, text layout, and a context built without a
 * surface.
 */
#include "ui/NanoVGGraphicsContext.h"

#include <gtest/gtest.h>

namespace
{
using namespace juce;

// SetUp fails each test with a hint when no file exists at this path.
constexpr auto robotoPath = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf";

// Reads the whole file into a block; the result of loadFileAsData is ignored, because SetUp has
// already checked that the file exists.
MemoryBlock loadRoboto()
{
    MemoryBlock data;
    File (robotoPath).loadFileAsData (data);
    return data;
}

// Counts the surface frames begun and ended; endFrame only counts.
struct CountingSurface : vg::ImageSurface
{
    using vg::ImageSurface::ImageSurface;
    int begun = 0, flushed = 0;

    std::unique_ptr<LowLevelGraphicsContext> beginFrame (float w, float h) override
    {
        ++begun;
        return vg::ImageSurface::beginFrame (w, h);
    }
    void endFrame() override { ++flushed; }
};

class NanoVGGraphicsContextTest : public ::testing::Test
{
protected:
    // SetUp clears the image to opaque black, so any drawn colour shows up as a non-zero channel.
    Image image { Image::ARGB, 100, 100, true, SoftwareImageType() };
    // Non-owning pointer to the surface that the context owns, kept so tests can read its
    // counters.
    CountingSurface* surface = nullptr;
    std::unique_ptr<NanoVGGraphicsContext> context;

    void SetUp() override
    {
        ASSERT_TRUE (File (robotoPath).existsAsFile()) << "fonts-roboto-unhinted is needed";
        image.clear (image.getBounds(), Colours::black);
        auto s = std::make_unique<CountingSurface> (image);
        surface = s.get();
        context = std::make_unique<NanoVGGraphicsContext> (std::move (s),
                                                           NanoVGGraphicsContext::Options { [] { return 1.0; }, loadRoboto() });
        // Opens the outermost frame each test draws into; px ends it.
        context->beginFrame (100, 100);
    }

    // Ends frames until the depth is 0, which flushes the drawing into image, then reads one
    // pixel. After the first call, further drawing needs a new beginFrame.
    PixelARGB px (int x, int y)
    {
        while (context->getFrameDepth() > 0)
            context->endFrame();
        return image.getPixelAt (x, y).getPixelARGB();
    }
};

// A nested beginFrame neither starts a surface frame nor resets the state. Only the endFrame that
// brings the depth back to 0 flushes.
TEST_F (NanoVGGraphicsContextTest, NestedFramesFlushOnlyAtTheOutermostEnd)
{
    context->setFill (Colours::red);
    context->beginFrame (100, 100); // nested: keeps the fill, starts nothing
    context->fillRect (Rectangle<float> (0.0f, 0.0f, 10.0f, 10.0f));
    EXPECT_EQ (surface->begun, 1);

    context->endFrame();
    EXPECT_EQ (surface->flushed, 0);
    context->endFrame();
    EXPECT_EQ (surface->flushed, 1);
    context->endFrame(); // unbalanced: ignored
    EXPECT_EQ (surface->flushed, 1);
    EXPECT_EQ (image.getPixelAt (5, 5).getRed(), 255);

    context->beginFrame (100, 100); // a new outermost frame resets the fill to black
    context->fillRect (Rectangle<float> (0.0f, 0.0f, 10.0f, 10.0f));
    EXPECT_EQ (px (5, 5).getRed(), 0);
    EXPECT_EQ (surface->begun, 2);
}

TEST_F (NanoVGGraphicsContextTest, ClipBoundsAreTheScissorInCurrentCoordinates)
{
    // With no clip set, the reported bounds are an empty rectangle, yet the clip does not count as
    // empty.
    EXPECT_EQ (context->getClipBounds(), Rectangle<int>());
    EXPECT_FALSE (context->isClipEmpty());

    EXPECT_TRUE (context->clipToRectangle ({ 10, 10, 50, 20 }));
    EXPECT_EQ (context->getClipBounds(), Rectangle<int> (10, 10, 50, 20));
    // Intersection treats rectangles as half-open: a rectangle at (55,25) overlaps the clip ending
    // at x 60 and y 30, but one starting at x 60 does not.
    EXPECT_TRUE (context->clipRegionIntersects ({ 55, 25, 10, 10 }));
    EXPECT_FALSE (context->clipRegionIntersects ({ 60, 10, 10, 10 }));

    context->saveState();
    context->setOrigin ({ 5, 5 });
    context->addTransform (AffineTransform::scale (2.0f));
    // Bounds are given in the current coordinates: the clip (10,10,50,20) with origin (5,5)
    // becomes (5,5,50,20), and a scale of 2 halves it to (2,2,25,10), with 2.5 truncated to 2.
    EXPECT_EQ (context->getClipBounds(), Rectangle<int> (2, 2, 25, 10));
    context->restoreState();
    EXPECT_EQ (context->getClipBounds(), Rectangle<int> (10, 10, 50, 20));

    context->saveState();
    RectangleList<int> disjoint;
    disjoint.add ({ 0, 0, 20, 20 });
    disjoint.add ({ 40, 0, 20, 20 });
    EXPECT_FALSE (context->clipToRectangleList (disjoint)); // their intersection, not their union
    EXPECT_TRUE (context->isClipEmpty());
    context->setFill (Colours::white);
    // Under an empty clip the white fill draws nothing, so (15,15) stays black even though it lies
    // inside one of the two rectangles.
    context->fillRect (Rectangle<int> (0, 0, 100, 100), false);
    context->restoreState();
    EXPECT_EQ (px (15, 15).getGreen(), 0);
}

// restoreState brings back the clip but not the fill: the red set after saveState stays current,
// and red at (50,50) shows that the 10 x 10 clip is gone.
TEST_F (NanoVGGraphicsContextTest, RestoreStateKeepsTheFillButBringsBackTheClip)
{
    context->setFill (Colours::blue);
    context->saveState();
    context->clipToRectangle ({ 0, 0, 10, 10 });
    context->setFill (Colours::red);
    context->restoreState();
    context->fillRect (Rectangle<int> (0, 0, 100, 100), false);
    EXPECT_EQ (px (50, 50).getRed(), 255);
    EXPECT_EQ (px (50, 50).getBlue(), 0);
}

// Two rectangles drawn in the same direction still leave a hole, so fills alternate: (20,50) in
// the ring is white, while (50,50) in the hole and (95,50) outside stay black. A three-colour
// gradient runs from its first colour to its last, so its middle reads grey near 128.
TEST_F (NanoVGGraphicsContextTest, GraphicsFillsPathsWithAlternatingHolesAndGradients)
{
    {
        Graphics g (*context);
        Path frame;
        frame.addRectangle (10.0f, 10.0f, 80.0f, 80.0f);
        frame.addRectangle (30.0f, 30.0f, 40.0f, 40.0f); // same direction: a hole all the same
        g.setColour (Colours::white);
        g.fillPath (frame);

        // three colours: the middle one is skipped, the gradient runs from the first to the last
        ColourGradient gradient (Colours::black, 0.0f, 95.0f, Colours::white, 100.0f, 95.0f, false);
        gradient.addColour (0.5, Colours::red);
        g.setGradientFill (gradient);
        g.fillRect (0, 92, 100, 8);
    }

    EXPECT_EQ (px (20, 50).getGreen(), 255);
    EXPECT_EQ (px (50, 50).getGreen(), 0);
    EXPECT_EQ (px (95, 50).getGreen(), 0);
    const auto mid = px (50, 95);
    EXPECT_NEAR (mid.getRed(), 128, 3);
    EXPECT_NEAR (mid.getGreen(), 128, 3);
}

// A 6-pixel stroke of the line at y 20, translated by 30, covers rows 47 to 52: a half-width of 3
// around y 50 gives 47 up to 53 exclusive. x 5 lies before the line's start at 10.
TEST_F (NanoVGGraphicsContextTest, StrokeAndLinesUseTheCanvasStroker)
{
    context->setFill (Colours::white);
    Path line;
    line.startNewSubPath (10.0f, 20.0f);
    line.lineTo (90.0f, 20.0f);
    context->strokePath (line, PathStrokeType (6.0f), AffineTransform::translation (0.0f, 30.0f));

    EXPECT_EQ (px (50, 47).getGreen(), 255);
    EXPECT_EQ (px (50, 52).getGreen(), 255);
    EXPECT_EQ (px (50, 46).getGreen(), 0);
    EXPECT_EQ (px (50, 53).getGreen(), 0);
    EXPECT_EQ (px (5, 50).getGreen(), 0);
}

// Drawing between beginTransparencyLayer and endTransparencyLayer is scaled by 0.5, so white over
// black reads about 128; after the layer ends, full white comes back.
TEST_F (NanoVGGraphicsContextTest, TransparencyLayerSetsTheAlphaUntilItEnds)
{
    context->setFill (Colours::white);
    context->beginTransparencyLayer (0.5f);
    context->fillRect (Rectangle<float> (0.0f, 0.0f, 50.0f, 100.0f));
    context->endTransparencyLayer();
    context->fillRect (Rectangle<float> (50.0f, 0.0f, 50.0f, 100.0f));
    EXPECT_NEAR (px (25, 50).getGreen(), 128, 1);
    EXPECT_EQ (px (75, 50).getGreen(), 255);
}

// Each call makes a new ARGB image of size x size filled with one colour.
Image makeImage (Colour c, int size = 4)
{
    Image im (Image::ARGB, size, size, false, SoftwareImageType());
    im.clear (im.getBounds(), c);
    return im;
}

// A 4 x 4 image drawn twice makes one cache entry and one canvas image. Half-transparent red over
// black reads about 128, so the premultiplied pixels are passed on as they are; premultiplying
// them once more would give about 64.
TEST_F (NanoVGGraphicsContextTest, ImagesBecomeCanvasImagesOnceAndKeepTheirPremultipliedColours)
{
    auto halfRed = makeImage (Colours::red.withAlpha (0.5f));
    context->drawImage (halfRed, AffineTransform::scale (10.0f));             // 0..40
    context->drawImage (halfRed, AffineTransform::scale (10.0f).translated (50.0f, 0.0f));
    EXPECT_EQ (context->getImageCacheSize(), 1);
    EXPECT_EQ (context->getNvgContext()->getNumImages(), 1);

    EXPECT_NEAR (px (20, 20).getRed(), 128, 2); // not darkened by a second premultiplication
    EXPECT_NEAR (px (70, 20).getRed(), 128, 2);
    // x 45 lies in the gap between the first image, 0 to 40, and the second, 50 to 90.
    EXPECT_EQ (px (45, 20).getRed(), 0);
}

TEST_F (NanoVGGraphicsContextTest, ImageCacheNeverShowsAnEarlierImageAtAReusedAddress)
{
    for (int i = 0; i < 50; ++i)
    {
        // Each image is a temporary freed right after drawImage, so the next one may get the same
        // address. Every frame must still show its own colour, alternating red and lime.
        const auto colour = i % 2 == 0 ? Colours::red : Colours::lime;
        context->drawImage (makeImage (colour), AffineTransform::translation ((float) i, 0.0f)); // dropped at once
        EXPECT_EQ (px (i + 3, 2).getRed(), colour.getRed()) << i;
        EXPECT_EQ (image.getPixelAt (i + 3, 2).getGreen(), colour.getGreen()) << i;
        // px ended the frame, so a fresh outermost frame is opened for the next image.
        context->beginFrame (100, 100);
    }
}

// 256 distinct 1 x 1 images fill the cache, and images 7 and 9 are drawn a second time. The 257th
// image purges every entry used only once, so the cache keeps 3 entries and the canvas's image
// count drops with it.
TEST_F (NanoVGGraphicsContextTest, The257thDistinctImagePurgesTheLeastUsed)
{
    std::vector<Image> images;
    for (int i = 0; i < 256; ++i)
    {
        images.push_back (makeImage (Colours::white, 1));
        context->drawImage (images.back(), {});
    }
    context->drawImage (images[7], {});   // used twice
    context->drawImage (images[9], {});
    EXPECT_EQ (context->getImageCacheSize(), 256);

    context->drawImage (makeImage (Colours::white, 1), {});
    EXPECT_EQ (context->getImageCacheSize(), 3); // images 7 and 9 and the new one
    EXPECT_EQ (context->getNvgContext()->getNumImages(), 3);
}

// The unknown glyph 987654 must render exactly like '?'. 'A' must render differently and light
// more than 100 pixels.
TEST_F (NanoVGGraphicsContextTest, GlyphsOutsideTheMapAreDrawnAsQuestionMarks)
{
    const auto font = Font (Typeface::createSystemTypefaceFor (loadRoboto().getData(), loadRoboto().getSize())).withHeight (40.0f);
    Array<int> glyphs;
    Array<float> offsets;
    font.getGlyphPositions ("A?", glyphs, offsets);
    ASSERT_EQ (glyphs.size(), 2);

    // Clears the image, opens a new outermost frame, sets font and fill, and draws one glyph;
    // px(0,0) then ends the frame, so the copy holds the flushed result.
    auto drawGlyph = [&] (int glyph)
    {
        image.clear (image.getBounds(), Colours::black);
        context->beginFrame (100, 100);
        context->setFont (font);
        context->setFill (Colours::white);
        context->drawGlyph (glyph, AffineTransform::translation (20.0f, 60.0f));
        px (0, 0);
        return image.createCopy();
    };

    auto sameImage = [] (const Image& a, const Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };

    // Ends the fixture's initial frame, so that drawGlyph's beginFrame starts an outermost one.
    px (0, 0);
    const auto a = drawGlyph (glyphs[0]);
    const auto question = drawGlyph (glyphs[1]);
    const auto unknown = drawGlyph (987654);
    EXPECT_FALSE (sameImage (a, question));
    EXPECT_TRUE (sameImage (unknown, question));

    int lit = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            lit += a.getPixelAt (x, y).getGreen() > 128 ? 1 : 0;
    EXPECT_GT (lit, 100);
}

// Two runs of MM at 30 pixels must stand on one line of the 100-wide box. Red must lie left of x
// 50 and green from x 45 on (the two may overlap). Nothing coloured may sit outside rows 10 to 49,
// the box's vertical extent.
TEST_F (NanoVGGraphicsContextTest, TextLayoutRunsStandOnOneLineInTheirColours)
{
    const auto font = Font (Typeface::createSystemTypefaceFor (loadRoboto().getData(), loadRoboto().getSize())).withHeight (30.0f);
    AttributedString text;
    text.append ("MM", font, Colours::red);
    text.append ("MM", font, Colours::lime);
    EXPECT_TRUE (context->drawTextLayout (text, { 0.0f, 10.0f, 100.0f, 40.0f }));

    px (0, 0);
    int redLeft = 0, greenRight = 0, misplaced = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
        {
            const auto p = image.getPixelAt (x, y);
            if (p.getRed() > 200) (x < 50 ? redLeft : misplaced) += 1;
            if (p.getGreen() > 200) (x >= 45 ? greenRight : misplaced) += 1;
            if ((p.getRed() > 0 || p.getGreen() > 0) && (y < 10 || y >= 50)) ++misplaced;
        }
    EXPECT_GT (redLeft, 100);
    EXPECT_GT (greenRight, 100);
    EXPECT_EQ (misplaced, 0);
}

// With a null surface there is no canvas: the clip is empty and clipToRectangle fails. Fills,
// lines, images, text and strokes, through Graphics or called directly, all return without drawing
// and leave the image cache at 0.
TEST (NanoVGGraphicsContextWithoutCanvas, DoesNothingSafely)
{
    NanoVGGraphicsContext context (nullptr, {});
    EXPECT_EQ (context.getNvgContext(), nullptr);
    context.beginFrame (10, 10);
    EXPECT_TRUE (context.isClipEmpty());
    EXPECT_FALSE (context.clipToRectangle ({ 0, 0, 5, 5 }));
    {
        Graphics g (context);
        g.fillAll (Colours::red);
        g.drawLine (0.0f, 0.0f, 5.0f, 5.0f, 2.0f);
        g.drawImageAt (makeImage (Colours::red), 0, 0);
        g.setFont (14.0f);
        g.drawText ("text", 0, 0, 10, 10, Justification::left);
    }
    context.strokePath (Path(), PathStrokeType (1.0f), {});
    context.endFrame();
    EXPECT_EQ (context.getImageCacheSize(), 0);
}
} // namespace

namespace
{
// The default font data must equal the file byte for byte, and a W drawn with default options must
// light more than 20 pixels.
TEST (NanoVGGraphicsContextDefaultFont, IsTheEmbeddedRobotoRegular)
{
    const auto embedded = juce::NanoVGGraphicsContext::getDefaultFontData();
    EXPECT_EQ (embedded, loadRoboto());

    juce::Image image (juce::Image::ARGB, 60, 60, true, juce::SoftwareImageType());
    // The options are left at their defaults, so no font data is passed in.
    juce::NanoVGGraphicsContext context (std::make_unique<vg::ImageSurface> (image), {});
    context.beginFrame (60, 60);
    context.setFill (juce::Colours::white);
    context.drawGlyph ('W', juce::AffineTransform::translation (5.0f, 40.0f));
    context.endFrame();

    int lit = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            lit += image.getPixelAt (x, y).getAlpha() > 128 ? 1 : 0;
    EXPECT_GT (lit, 20);
}
} // namespace
