/*
 * Draws through vg::Canvas into a software JUCE image and checks pixels, pinning transforms
 * captured when a path or paint is given, rectangle fills against path fills, winding, scissors,
 * saved state, gradients, image patterns, strokes, global alpha, text and a surface with no
 * target. The fixture clears a 100 by 100 ARGB image to black and opens a frame. px ends the frame
 * before reading, so a test that draws after reading begins a new frame, either directly or by
 * calling SetUp again. Two tests build their own canvas: one compares alpha between two images,
 * and one uses a surface that yields no context.
 */
#include "platform/VectorGraphics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace
{
// Absolute path of the regular Roboto face on systems that ship the unhinted Roboto fonts. The
// text test stops with a hint when this file cannot be read.
constexpr auto robotoPath = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf";

class VectorGraphicsTest : public ::testing::Test
{
protected:
    // Declared before canvas so it is built first, since members are constructed in declaration
    // order and the surface below is made from this image. It is created cleared, then SetUp turns
    // it black.
    juce::Image image { juce::Image::ARGB, 100, 100, true, juce::SoftwareImageType() };
    // The canvas owns its surface through the unique_ptr, so every draw in the fixture lands in
    // image.
    vg::Canvas canvas { std::make_unique<vg::ImageSurface> (image) };

    // Gives every test a black image and an open 100 by 100 frame at pixel ratio 1, so canvas
    // units equal image pixels unless a test transforms them.
    void SetUp() override
    {
        image.clear (image.getBounds(), juce::Colours::black);
        canvas.beginFrame (100.0f, 100.0f, 1.0f);
    }

    // Ends the frame so the drawing reaches image, then reads one pixel as ARGB. Calling it
    // several times in a row relies on endFrame doing nothing further once the frame is closed,
    // which the no-target test checks.
    juce::PixelARGB px (int x, int y)
    {
        canvas.endFrame();
        return image.getPixelAt (x, y).getPixelARGB();
    }

    // Fills a rectangle from -1000 to 2000 in current coordinates, which covers the whole image
    // under every transform these tests use. What shows is therefore decided by the scissor and
    // the paint alone.
    void fillAll (juce::Colour c)
    {
        canvas.beginPath();
        canvas.rect (-1000.0f, -1000.0f, 3000.0f, 3000.0f);
        canvas.fillColour (c);
        canvas.fill();
    }
};

TEST_F (VectorGraphicsTest, PathsAreFixedInTheTransformCurrentWhenTheyAreGiven)
{
    // Translate then scale, so a later point (x, y) lands at (2x + 10, 2y + 20).
    canvas.translate (10.0f, 20.0f);
    canvas.scale (2.0f, 2.0f);
    canvas.beginPath();
    canvas.rect (0.0f, 0.0f, 10.0f, 5.0f); // device (10, 20) .. (30, 30)
    canvas.resetTransform();               // moves nothing already given
    canvas.fillColour (juce::Colours::red);
    canvas.fill();

    // Edges are exclusive on the right and bottom: 29 is the last lit column and row, and 30 is
    // outside, as is 9 on the left.
    EXPECT_EQ (px (10, 20).getRed(), 255);
    EXPECT_EQ (px (29, 29).getRed(), 255);
    EXPECT_EQ (px (30, 25).getRed(), 0);
    EXPECT_EQ (px (9, 25).getRed(), 0);
    EXPECT_EQ (px (20, 30).getRed(), 0);
}

// Rectangles in one colour are filled as rectangles (a few quads on OpenGL, where a path is drawn
// a scanline at a time): the pixels are those of the same outline filled as a path, with a point
// more on one side, whatever the corners' order and transform. Only the coverage of pixels that a
// fractional edge cuts may round apart, by at most two steps.
TEST (VectorGraphicsRectangles, FillTheSamePixelsAsTheirOutlineAsAPath)
{
    // what labels failures. clockwise draws the corners by hand in the other order instead of
    // through rect. tolerance is the largest alpha difference allowed between the two images.
    struct Case { const char* what; juce::Rectangle<float> r; juce::AffineTransform t; bool clockwise; int tolerance; };
    // Under scale 1.5 the third case lands on whole pixels (x 12..45, y 15..33). The fifth lands
    // on half pixels (x 10.5..42, y 13.5..30), which is why only the fractional cases get a
    // tolerance.
    const Case cases[] = {
        { "whole", { 10.0f, 10.0f, 30.0f, 20.0f }, {}, false, 0 },
        { "whole, other way round", { 10.0f, 10.0f, 30.0f, 20.0f }, {}, true, 0 },
        { "whole when scaled", { 8.0f, 10.0f, 22.0f, 12.0f }, juce::AffineTransform::scale (1.5f), false, 0 },
        { "fractions", { 10.25f, 10.5f, 30.5f, 20.75f }, {}, false, 2 },
        { "fractions when scaled", { 7.0f, 9.0f, 21.0f, 11.0f }, juce::AffineTransform::scale (1.5f), false, 2 },
        { "rotated (a path either way)", { 30.0f, 10.0f, 30.0f, 20.0f }, juce::AffineTransform::rotation (0.5f), false, 1 },
    };

    for (const auto& c : cases)
    {
        // Draws the case into a fresh transparent image with its own canvas. extraPoint adds a
        // midpoint on the left edge, giving the same outline as a five-point path that serves as
        // the reference.
        auto draw = [&c] (bool extraPoint)
        {
            juce::Image image (juce::Image::ARGB, 100, 100, true, juce::SoftwareImageType());
            vg::Canvas canvas (std::make_unique<vg::ImageSurface> (image));
            canvas.beginFrame (100.0f, 100.0f, 1.0f);
            canvas.transform (c.t);
            canvas.beginPath();
            const auto r = c.r;
            if (extraPoint)
            {
                canvas.moveTo (r.getX(), r.getY());
                canvas.lineTo (r.getX(), r.getCentreY());
                canvas.lineTo (r.getX(), r.getBottom());
                canvas.lineTo (r.getRight(), r.getBottom());
                canvas.lineTo (r.getRight(), r.getY());
                canvas.closePath();
            }
            else if (c.clockwise)
            {
                canvas.moveTo (r.getX(), r.getY());
                canvas.lineTo (r.getRight(), r.getY());
                canvas.lineTo (r.getRight(), r.getBottom());
                canvas.lineTo (r.getX(), r.getBottom());
                canvas.closePath();
            }
            else
            {
                canvas.rect (r.getX(), r.getY(), r.getWidth(), r.getHeight());
            }
            // Alpha 0xc0 on a transparent image, so a fully covered pixel reads back alpha 0xc0
            // and a partly covered one reads less.
            canvas.fillColour (juce::Colour (0xc0ff8000));
            canvas.fill();
            canvas.endFrame();
            return image;
        };

        const auto asRectangle = draw (false), asPath = draw (true);
        // Largest alpha difference over all 10000 pixels. Only alpha is compared, because both
        // images use one colour.
        int largest = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                largest = std::max (largest, std::abs ((int) asRectangle.getPixelAt (x, y).getAlpha()
                                                       - (int) asPath.getPixelAt (x, y).getAlpha()));
        EXPECT_LE (largest, c.tolerance) << c.what;
        // The pixel at the transformed centre must be fully covered. In the rotated case the
        // centre (45, 20) turns by 0.5 radians to about (29.9, 39.1) and is read at (30, 39).
        const auto centre = c.r.getCentre().transformedBy (c.t).roundToInt();
        EXPECT_EQ (asRectangle.getPixelAt (centre.x, centre.y).getAlpha(), 0xc0) << c.what;
    }
}

TEST_F (VectorGraphicsTest, HolesFollowTheWindingNotTheDirectionOfThePoints)
{
    // innerReversed gives the inner square by hand instead of through rect. innerWinding is
    // applied after the inner sub-path, and innerFilled is what its centre should show.
    struct Case { bool innerReversed; vg::Winding innerWinding; bool innerFilled; };
    for (const auto& c : { Case { false, vg::Winding::hole, false },
                           Case { true, vg::Winding::hole, false },
                           Case { false, vg::Winding::solid, true },
                           Case { true, vg::Winding::solid, true } })
    {
        // px ended the previous case's frame, so each case starts again from a black image and a
        // new frame.
        SetUp();
        canvas.beginPath();
        canvas.rect (10.0f, 10.0f, 80.0f, 80.0f);
        if (c.innerReversed)
        {
            canvas.moveTo (30.0f, 30.0f);
            canvas.lineTo (70.0f, 30.0f);
            canvas.lineTo (70.0f, 70.0f);
            canvas.lineTo (30.0f, 70.0f);
            canvas.closePath();
        }
        else
        {
            canvas.rect (30.0f, 30.0f, 40.0f, 40.0f);
        }
        canvas.pathWinding (c.innerWinding);
        canvas.fillColour (juce::Colours::white);
        canvas.fill();

        // The ring between the squares stays white in every case, so the winding given after the
        // inner sub-path decides only the inner square.
        EXPECT_EQ (px (20, 20).getGreen(), 255);
        EXPECT_EQ (px (50, 50).getGreen(), c.innerFilled ? 255 : 0) << c.innerReversed;
    }
}

TEST_F (VectorGraphicsTest, ScissorIsReadBackAndIntersectedInCurrentCoordinates)
{
    juce::Rectangle<float> r;
    // With no scissor set, getScissor reports false.
    EXPECT_FALSE (canvas.getScissor (r));

    canvas.translate (10.0f, 10.0f);
    canvas.scissor (0.0f, 0.0f, 50.0f, 40.0f); // device (10, 10, 50, 40)
    // Read back in current coordinates: device 10 minus the new total offset of 15 gives -5.
    canvas.translate (5.0f, 5.0f);
    ASSERT_TRUE (canvas.getScissor (r));
    EXPECT_EQ (r, juce::Rectangle<float> (-5.0f, -5.0f, 50.0f, 40.0f));

    canvas.save();
    // Scaling by 2 halves the read-back, so (-5, -5, 50, 40) becomes (-2.5, -2.5, 25, 20).
    canvas.scale (2.0f, 2.0f);
    ASSERT_TRUE (canvas.getScissor (r));
    EXPECT_EQ (r, juce::Rectangle<float> (-2.5f, -2.5f, 25.0f, 20.0f));
    // restore drops the scale but keeps the scissor set before save.
    canvas.restore();

    // In device terms (15, 15, 100, 10) intersected with (10, 10, 50, 40) leaves x 15..60 and y
    // 15..25, which is (0, 0, 45, 10) back in current coordinates.
    canvas.intersectScissor (0.0f, 0.0f, 100.0f, 10.0f);
    ASSERT_TRUE (canvas.getScissor (r));
    EXPECT_EQ (r, juce::Rectangle<float> (0.0f, 0.0f, 45.0f, 10.0f)); // device (15, 15, 45, 10)

    fillAll (juce::Colours::red);
    // Probes the clipped band: the top-left corner is lit, the last column is nearly full, and
    // pixels to the left, right and below stay dark.
    EXPECT_EQ (px (15, 15).getRed(), 255);
    EXPECT_GE (px (59, 24).getRed(), 250); // JUCE leaves 253 in the last column of a clip
    EXPECT_EQ (px (14, 20).getRed(), 0);
    EXPECT_EQ (px (60, 20).getRed(), 0);
    EXPECT_EQ (px (30, 25).getRed(), 0);

    // A new frame is needed because px ended the last one. The two scissors below share no area.
    canvas.beginFrame (100.0f, 100.0f, 1.0f);
    canvas.scissor (0.0f, 0.0f, 10.0f, 10.0f);
    canvas.intersectScissor (20.0f, 0.0f, 10.0f, 10.0f); // disjoint: empty, draws nothing
    // An empty intersection still counts as a scissor: getScissor is true with an empty rectangle,
    // and nothing is drawn anywhere.
    ASSERT_TRUE (canvas.getScissor (r));
    EXPECT_TRUE (r.isEmpty());
    fillAll (juce::Colours::red);
    EXPECT_EQ (px (5, 5).getRed(), 0);
    EXPECT_EQ (px (25, 5).getRed(), 0);
}

TEST_F (VectorGraphicsTest, RotatedScissorReadsBackAsItsBoundsAndClipsExactly)
{
    // A quarter turn about (50, 50), so a later point (x, y) lands at device (50 - y, 50 + x).
    canvas.translate (50.0f, 50.0f);
    canvas.rotate (juce::MathConstants<float>::halfPi);
    canvas.scissor (0.0f, 0.0f, 20.0f, 10.0f); // device x 40..50, y 50..70
    juce::Rectangle<float> r;
    // Read back under the same rotation, the bounds match the rectangle as given. The tolerance
    // absorbs the rounding of cos and sin at a quarter turn.
    ASSERT_TRUE (canvas.getScissor (r));
    EXPECT_NEAR (r.getX(), 0.0f, 1e-4f);
    EXPECT_NEAR (r.getWidth(), 20.0f, 1e-4f);
    EXPECT_NEAR (r.getHeight(), 10.0f, 1e-4f);

    // With the identity transform the read-back is the device bounds, with width and height
    // swapped by the turn.
    canvas.resetTransform();
    ASSERT_TRUE (canvas.getScissor (r));
    EXPECT_NEAR (r.getX(), 40.0f, 1e-4f);
    EXPECT_NEAR (r.getY(), 50.0f, 1e-4f);
    EXPECT_NEAR (r.getWidth(), 10.0f, 1e-4f);
    EXPECT_NEAR (r.getHeight(), 20.0f, 1e-4f);

    fillAll (juce::Colours::red);
    // Inside, above and to the right of the clipped area.
    EXPECT_EQ (px (45, 60).getRed(), 255);
    EXPECT_EQ (px (45, 45).getRed(), 0);
    EXPECT_EQ (px (55, 60).getRed(), 0);
}

TEST_F (VectorGraphicsTest, RestoreBringsBackTransformScissorPaintsAndAlpha)
{
    // Blue is set before save, so restore must bring it back.
    canvas.fillColour (juce::Colours::blue);
    canvas.save();
    canvas.translate (50.0f, 0.0f);
    canvas.scissor (0.0f, 0.0f, 10.0f, 10.0f);
    canvas.fillColour (juce::Colours::red);
    // Zero alpha would make the later fill invisible if it survived the restore.
    canvas.globalAlpha (0.0f);
    canvas.restore();
    canvas.restore(); // the first state is never popped

    juce::Rectangle<float> r;
    // Each checked piece of state is back to its value before save. (80, 80) also lies outside the
    // (50, 0, 10, 10) scissor that was set, so it shows the scissor is gone too.
    EXPECT_FALSE (canvas.getScissor (r));
    EXPECT_EQ (canvas.getTransform(), juce::AffineTransform());
    canvas.beginPath();
    canvas.rect (0.0f, 0.0f, 100.0f, 100.0f);
    canvas.fill();
    EXPECT_EQ (px (80, 80).getBlue(), 255);
    EXPECT_EQ (px (80, 80).getRed(), 0);
}

TEST_F (VectorGraphicsTest, LinearGradientRunsBetweenItsPointsInThePaintsCoordinates)
{
    canvas.translate (0.0f, 0.0f);
    canvas.scale (2.0f, 1.0f);
    // gradient from x 0 to 50 in these coordinates: device 0 .. 100
    canvas.fillPaint (canvas.linearGradient (0.0f, 0.0f, 50.0f, 0.0f, juce::Colours::black, juce::Colours::white));
    // The gradient keeps the transform in effect when it was given. The rectangle is then given in
    // device pixels.
    canvas.resetTransform();
    canvas.beginPath();
    canvas.rect (0.0f, 0.0f, 100.0f, 100.0f);
    canvas.fill();

    // Black to white over device 0..100: x 25 is a quarter of the way, 255 / 4 ≈ 64, and x 75 is
    // three quarters, ≈ 191.
    EXPECT_NEAR (px (25, 50).getGreen(), 64, 3);
    EXPECT_NEAR (px (75, 50).getGreen(), 191, 3);
    EXPECT_LT (px (1, 50).getGreen(), 6);
    EXPECT_GT (px (98, 50).getGreen(), 249);
}

TEST_F (VectorGraphicsTest, RadialGradientHoldsTheInnerColourInsideTheInnerRadius)
{
    // Centre (50, 50), white up to radius 10 and black from radius 40 on.
    canvas.fillPaint (canvas.radialGradient (50.0f, 50.0f, 10.0f, 40.0f, juce::Colours::white, juce::Colours::black));
    canvas.beginPath();
    canvas.rect (0.0f, 0.0f, 100.0f, 100.0f);
    canvas.fill();

    // Distances 5, 25 and 45 from the centre: inside the inner radius; halfway from 10 to 40, so ≈
    // 128; and past the outer radius.
    EXPECT_GT (px (55, 50).getGreen(), 250);
    EXPECT_NEAR (px (75, 50).getGreen(), 128, 12);
    EXPECT_LT (px (95, 50).getGreen(), 3);
}

TEST_F (VectorGraphicsTest, ImagesBlendTheSameWhetherGivenStraightOrPremultiplied)
{
    // Red at half alpha given straight. The next array is the same pixel with red already
    // multiplied by 128 / 255.
    const std::uint8_t straight[] = { 255, 0, 0, 128 };
    const std::uint8_t premultiplied[] = { 128, 0, 0, 128 };
    const auto a = canvas.createImageRGBA (1, 1, 0, straight);
    const auto b = canvas.createImageRGBA (1, 1, vg::imagePremultiplied, premultiplied);
    // Ids are positive and a later image gets a larger id. A zero-width image yields 0.
    ASSERT_GT (a, 0);
    ASSERT_GT (b, a);
    EXPECT_EQ (canvas.createImageRGBA (0, 1, 0, straight), 0);

    canvas.beginPath();
    canvas.rect (0.0f, 0.0f, 50.0f, 100.0f);
    // Each 1 by 1 image is stretched over one half of the target. At alpha 128 over black, either
    // form should leave red ≈ 128.
    canvas.fillPaint (canvas.imagePattern (0.0f, 0.0f, 50.0f, 100.0f, 0.0f, a, 1.0f));
    canvas.fill();
    canvas.beginPath();
    canvas.rect (50.0f, 0.0f, 50.0f, 100.0f);
    canvas.fillPaint (canvas.imagePattern (50.0f, 0.0f, 50.0f, 100.0f, 0.0f, b, 1.0f));
    canvas.fill();

    EXPECT_NEAR (px (25, 50).getRed(), 128, 2);
    EXPECT_NEAR (px (75, 50).getRed(), 128, 2);
}

TEST_F (VectorGraphicsTest, ImagePatternStretchesTheImageOverItsExtentWithAlpha)
{
    // Row-major RGBA, 2 by 2: red and green on the top row, blue and white on the bottom row.
    const std::uint8_t pixels[] = { 255, 0, 0, 255,   0, 255, 0, 255,
                                    0, 0, 255, 255,   255, 255, 255, 255 };
    const auto id = canvas.createImageRGBA (2, 2, 0, pixels);
    int w = 0, h = 0;
    ASSERT_TRUE (canvas.getImageSize (id, w, h));
    // Packs both sizes into one check: 2 * 10 + 2 = 22.
    EXPECT_EQ (w * 10 + h, 22);

    canvas.beginPath();
    canvas.rect (20.0f, 20.0f, 40.0f, 40.0f);
    // Each source pixel covers a 20 by 20 quarter of the 40 by 40 rectangle. The pattern alpha of
    // 0.5 over black gives about 128 in the lit channel.
    canvas.fillPaint (canvas.imagePattern (20.0f, 20.0f, 40.0f, 40.0f, 0.0f, id, 0.5f));
    canvas.fill();

    EXPECT_NEAR (px (25, 25).getRed(), 128, 2);   // top-left quarter: red at half alpha
    EXPECT_NEAR (px (55, 25).getGreen(), 128, 2); // top-right: green
    EXPECT_NEAR (px (25, 55).getBlue(), 128, 2);  // bottom-left: blue
    EXPECT_EQ (px (10, 10).getRed(), 0);

    // After deletion the size lookup fails. A pattern naming the old id leaves the black image
    // untouched, as the red check below shows.
    canvas.deleteImage (id);
    EXPECT_FALSE (canvas.getImageSize (id, w, h));
    SetUp();
    canvas.beginPath();
    canvas.rect (0.0f, 0.0f, 100.0f, 100.0f);
    canvas.fillPaint (canvas.imagePattern (0.0f, 0.0f, 100.0f, 100.0f, 0.0f, id, 1.0f));
    canvas.fill();
    EXPECT_EQ (px (25, 25).getRed(), 0);
}

TEST_F (VectorGraphicsTest, StrokesHaveTheirWidthScaledAndHairlinesFade)
{
    canvas.scale (2.0f, 2.0f);
    canvas.beginPath();
    canvas.moveTo (5.0f, 25.0f);
    canvas.lineTo (45.0f, 25.0f); // device y 50, width 4: rows 48 .. 51
    canvas.strokeWidth (2.0f);
    canvas.strokeColour (juce::Colours::white);
    canvas.stroke();

    canvas.resetTransform();
    canvas.beginPath();
    // Centred at y 80.5, so a one-pixel hairline covers row 80 exactly and its 0.25 alpha reads as
    // 0.25 * 255 ≈ 64.
    canvas.moveTo (0.0f, 80.5f);
    canvas.lineTo (100.0f, 80.5f);
    canvas.strokeWidth (0.5f); // below the 1-unit hairline: drawn 1 wide at alpha 0.25
    canvas.stroke();

    // Rows 48 and 51 are the first and last lit rows, while 47 and 52 must stay dark.
    EXPECT_EQ (px (50, 48).getGreen(), 255);
    EXPECT_EQ (px (50, 51).getGreen(), 255);
    EXPECT_EQ (px (50, 47).getGreen(), 0);
    EXPECT_EQ (px (50, 52).getGreen(), 0);
    EXPECT_EQ (px (8, 50).getGreen(), 0); // butt cap at device x 10
    EXPECT_NEAR (px (50, 80).getGreen(), 64, 3);
}

TEST_F (VectorGraphicsTest, GlobalAlphaScalesEveryPaint)
{
    // Half alpha scales the white fill: 0.5 * 255 = 127.5, read as 128 within one step.
    canvas.globalAlpha (0.5f);
    fillAll (juce::Colours::white);
    EXPECT_NEAR (px (50, 50).getGreen(), 128, 1);
}

TEST_F (VectorGraphicsTest, TextDrawsWithTheAddedFontAndItsAlignment)
{
    // Loads the whole font file into memory, because createFont takes the bytes and their size.
    juce::MemoryBlock data;
    ASSERT_TRUE (juce::File (robotoPath).loadFileAsData (data)) << "fonts-roboto-unhinted is needed";

    EXPECT_EQ (canvas.text (10.0f, 10.0f, "x"), 10.0f); // no font: nothing
    // Bytes that are not a font give -1. The first font that loads gets id 0, and findFont maps
    // its name back to that id, or to -1 for an unknown name.
    EXPECT_EQ (canvas.createFont ("bad", "not a font", 10), -1);
    const auto font = canvas.createFont ("Roboto", data.getData(), data.getSize());
    ASSERT_EQ (font, 0);
    EXPECT_EQ (canvas.findFont ("Roboto"), 0);
    EXPECT_EQ (canvas.findFont ("Other"), -1);

    canvas.fontFace (font);
    canvas.fontSize (40.0f);
    canvas.fillColour (juce::Colours::white);
    // Right and top alignment: the text should end at x 90 and hang down from y 10.
    canvas.textAlign (vg::alignRight | vg::alignTop);
    const auto width = canvas.textWidth ("HH");
    EXPECT_GT (width, 30.0f);
    // With this alignment the returned x is the anchor itself.
    EXPECT_NEAR (canvas.text (90.0f, 10.0f, "HH"), 90.0f, 1e-3f);

    // Counts bright pixels inside the box 89 - width < x < 91, 10 ≤ y < 50 and anywhere else. This
    // gives one pixel of slack at each side, and the 40-unit font size sets the box height.
    int inside = 0, outside = 0;
    canvas.endFrame();
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            (x > 90 - width - 1 && x < 91 && y >= 10 && y < 50 ? inside : outside) += image.getPixelAt (x, y).getGreen() > 128 ? 1 : 0;
    EXPECT_GT (inside, 150);
    EXPECT_EQ (outside, 0);
}

TEST (VectorGraphicsCanvas, DrawsNothingAndStaysConsistentWithoutATarget)
{
    // A surface whose beginFrame returns no graphics context and that counts the endFrame calls it
    // receives.
    struct NoTarget : vg::Surface
    {
        int frames = 0;
        std::unique_ptr<juce::LowLevelGraphicsContext> beginFrame (float, float) override { return {}; }
        void endFrame() override { ++frames; }
    };

    auto surface = std::make_unique<NoTarget>();
    auto* s = surface.get();
    vg::Canvas canvas (std::move (surface));
    // Drawing before any frame has begun must do nothing.
    canvas.rect (0.0f, 0.0f, 10.0f, 10.0f);
    canvas.fill(); // outside a frame
    canvas.beginFrame (10.0f, 10.0f, 2.0f);
    // beginFrame went through but gave no context, so canDraw reports false and the fill, stroke
    // and text below have nowhere to draw.
    EXPECT_FALSE (canvas.canDraw());
    canvas.rect (0.0f, 0.0f, 10.0f, 10.0f);
    canvas.fill();
    canvas.stroke();
    canvas.text (0.0f, 0.0f, "x");
    canvas.endFrame();
    // A second endFrame without a new beginFrame is not passed on, so the surface sees one end for
    // its one begun frame.
    canvas.endFrame();
    EXPECT_EQ (s->frames, 1);
}
} // namespace
