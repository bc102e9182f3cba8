#pragma once

#include "platform/VectorGraphics.h"

#include <juce_opengl/juce_opengl.h>

#include <functional>
#include <map>

namespace juce
{
/**
    A LowLevelGraphicsContext on the vector canvas (platform/VectorGraphics.h), owned by the render
    layer's OpenGL context and used on its OpenGL thread only.

    The render layer places each renderer with saveState, clipToRectangle, addTransform and
    restoreState; renderers take the canvas (getNvgContext) and draw on it directly. The JUCE
    drawing operations are enough for juce::Graphics code: clips are scissor rectangles
    (intersections, never unions; no exclusions, no image masks), fills take solid colours and
    linear gradients between their first and last colour, images are drawn as their bounding box,
    and all text is drawn with the one built-in font on a single line.

    When the canvas cannot be created (no OpenGL, no shaders) every operation does nothing and
    getNvgContext returns null.
*/
class NanoVGGraphicsContext : public LowLevelGraphicsContext
{
public:
    struct Options
    {
        /** Device pixel ratio of each frame; 1 when empty. */
        std::function<double()> renderScale;
        /** TrueType data of the font that draws all text; empty: getDefaultFontData(). */
        MemoryBlock fontData;
    };

    /** Draws into the OpenGL context's current framebuffer. Run it on the render thread with the
        context active. */
    explicit NanoVGGraphicsContext (OpenGLContext& context);
    /** Draws into the given surface (null: a context that draws nothing). */
    NanoVGGraphicsContext (std::unique_ptr<vg::Surface> surface, Options options);
    ~NanoVGGraphicsContext() override;

    /** Nested frame bracket: only the outermost beginFrame starts a canvas frame (resetting fill
        and font), only the matching endFrame flushes it. */
    void beginFrame (int width, int height);
    void endFrame();
    int getFrameDepth() const noexcept { return frameDepth; }

    /** The canvas that renderers draw on, or null. */
    vg::Canvas* getNvgContext() const noexcept { return canvas.get(); }

    /** Strokes with the canvas's own stroker (width, joint and end cap of the stroke type) and the
        fill colour. juce::Graphics::strokePath builds and fills an outline instead; call this for
        strokes that should not. */
    void strokePath (const Path& path, const PathStrokeType& strokeType, const AffineTransform& transform);

    /** The built-in font: Roboto Regular from the embedded resources. */
    static MemoryBlock getDefaultFontData();
    /** The 95 characters from 32 to 126, in order. */
    static const String& printableAsciiCharacters();

    /** Images currently held as canvas images. */
    int getImageCacheSize() const noexcept { return (int) imageCache.size(); }

    //==============================================================================
    bool isVectorDevice() const override { return false; }
    void setOrigin (Point<int>) override;
    void addTransform (const AffineTransform&) override;
    float getPhysicalPixelScaleFactor() override { return physicalPixelScale; }

    bool clipToRectangle (const Rectangle<int>&) override;
    bool clipToRectangleList (const RectangleList<int>&) override;
    void excludeClipRectangle (const Rectangle<int>&) override {}
    void clipToPath (const Path&, const AffineTransform&) override;
    void clipToImageAlpha (const Image&, const AffineTransform&) override {}

    bool clipRegionIntersects (const Rectangle<int>&) override;
    Rectangle<int> getClipBounds() const override;
    bool isClipEmpty() const override;

    void saveState() override;
    void restoreState() override;
    void beginTransparencyLayer (float opacity) override;
    void endTransparencyLayer() override;

    void setFill (const FillType&) override;
    void setOpacity (float) override;
    void setInterpolationQuality (Graphics::ResamplingQuality) override {}

    void fillRect (const Rectangle<int>&, bool replaceExistingContents) override;
    void fillRect (const Rectangle<float>&) override;
    void fillRectList (const RectangleList<float>&) override;
    void fillPath (const Path&, const AffineTransform&) override;
    void drawImage (const Image&, const AffineTransform&) override;
    void drawLine (const Line<float>&) override;

    void setFont (const Font&) override;
    const Font& getFont() override { return font; }
    void drawGlyph (int glyphNumber, const AffineTransform&) override;
    bool drawTextLayout (const AttributedString&, const Rectangle<float>&) override;

private:
    using GlyphMap = std::map<int, juce_wchar>;
    struct CachedImage
    {
        int id = 0;
        int uses = 0;
        Image image; // holds the pixel data, so its address cannot be reused while cached
    };

    void setUp (std::unique_ptr<vg::Surface>);
    void applyFillPaint();
    void applyStrokePaint();
    void addPath (const Path&, const AffineTransform&);
    void fillRectangle (Rectangle<float>);
    int getImageId (const Image&);
    bool loadFont (const String& key);
    void applyFont();

    std::function<double()> renderScale;
    const String defaultFontName { "Roboto-regular" };
    std::unique_ptr<vg::Canvas> canvas;
    int frameDepth = 0;
    int surfaceWidth = 0, surfaceHeight = 0;
    float physicalPixelScale = 1.0f;
    FillType fill { Colours::black };
    Font font;
    MemoryBlock fontData;
    Typeface::Ptr glyphTypeface;
    std::map<String, GlyphMap> fontTable;
    const GlyphMap* currentGlyphs = nullptr;
    std::map<const ImagePixelData*, CachedImage> imageCache;
    std::vector<uint8> pixelScratch;

    JUCE_DECLARE_NON_COPYABLE (NanoVGGraphicsContext)
};
} // namespace juce
