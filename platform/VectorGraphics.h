#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

/**
    Immediate-mode vector drawing: paths built point by point, filled and stroked with colours,
    gradients and image patterns, under a stack of transform, scissor and paint states.

    Drawing goes to a juce::LowLevelGraphicsContext that a Surface hands out for each frame: JUCE's
    OpenGL renderer on the OpenGL thread (VectorGraphicsOpenGL.h), a software image in tests. The
    canvas keeps its own state stack; it never leaves state behind in the target.

    Coordinates: beginFrame (width, height, ratio) spans width x height units over the surface;
    paths, scissors and paints are transformed by the current transform when they are given (a
    later transform does not move them). The device ratio only sets the hairline width (1 / ratio
    units), below which strokes are drawn at that width with reduced alpha.

    Fills use the non-zero rule after each sub-path is turned to its winding: solid sub-paths all
    one way, holes the other, so a hole inside a solid shape is left empty.

    Not thread-safe: one thread draws on a canvas.
*/
namespace vg
{
enum class Winding { solid, hole };
enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };

/** Text alignment flags: one horizontal and one vertical. */
enum Align
{
    alignLeft = 1 << 0,
    alignCentre = 1 << 1,
    alignRight = 1 << 2,
    alignTop = 1 << 3,
    alignMiddle = 1 << 4,
    alignBottom = 1 << 5,
    alignBaseline = 1 << 6
};

/** Flags of createImageRGBA. */
enum ImageFlags
{
    /** The colour channels are already multiplied by alpha (as in JUCE's ARGB images). */
    imagePremultiplied = 1 << 0
};

/** A fill or stroke style: a colour, a gradient or an image pattern, in the coordinates that were
    current when it was made (fillPaint/strokePaint then fix it in the coordinates current then). */
struct Paint
{
    enum class Kind { colour, linearGradient, radialGradient, image };

    Kind kind = Kind::colour;
    juce::Colour inner { 0xff000000 }, outer { 0xff000000 };
    juce::Point<float> start, end;        // linear: from start to end; radial: centre = start
    float innerRadius = 0.0f, outerRadius = 0.0f;
    int image = 0;
    juce::Rectangle<float> imageArea;     // where the whole image lands, before the rotation
    float angle = 0.0f, alpha = 1.0f;
    juce::AffineTransform transform;

    static Paint colour (juce::Colour c) noexcept;
};

/** Hands out the drawing target of each frame. */
class Surface
{
public:
    virtual ~Surface() = default;

    /** A context whose (0, 0, width, height) covers the whole surface, or null when nothing can be
        drawn this frame. It is destroyed before endFrame. */
    virtual std::unique_ptr<juce::LowLevelGraphicsContext> beginFrame (float width, float height) = 0;

    /** Called after the frame's context is destroyed (its drawing flushed). */
    virtual void endFrame() {}
};

/** Draws into a juce::Image with JUCE's software renderer (ARGB images). */
class ImageSurface : public Surface
{
public:
    explicit ImageSurface (juce::Image target);

    juce::Image& getImage() noexcept { return image; }

    std::unique_ptr<juce::LowLevelGraphicsContext> beginFrame (float width, float height) override;

private:
    juce::Image image;
};

/** Copies an image's pixels as premultiplied R, G, B, A bytes (JUCE keeps premultiplied BGRA in
    memory), rows top to bottom: the data for createImageRGBA with imagePremultiplied. */
void copyPremultipliedRGBA (const juce::Image& image, std::vector<std::uint8_t>& rgba);

class Canvas
{
public:
    explicit Canvas (std::unique_ptr<Surface> surface);
    ~Canvas();

    Canvas (const Canvas&) = delete;
    Canvas& operator= (const Canvas&) = delete;

    //==============================================================================
    /** Starts a frame (ending one still open): one reset state, an empty path. */
    void beginFrame (float width, float height, float devicePixelRatio);
    /** Flushes the frame's drawing to the surface. */
    void endFrame();
    bool isInFrame() const noexcept { return inFrame; }
    /** True when the frame has a target to draw into. */
    bool canDraw() const noexcept { return target != nullptr; }

    //==============================================================================
    void save();
    /** Pops the last saved state; the frame's first state is never popped. */
    void restore();
    /** Resets the current state to the defaults (identity, no scissor, black fill and stroke). */
    void reset();

    /** Transforms applied before the current one (in the current coordinates). */
    void translate (float x, float y);
    void scale (float x, float y);
    void rotate (float radians);
    void transform (const juce::AffineTransform& t);
    void resetTransform();
    const juce::AffineTransform& getTransform() const noexcept { return state().xform; }

    //==============================================================================
    /** Sets the scissor to a rectangle in the current coordinates. */
    void scissor (float x, float y, float w, float h);
    /** Intersects the scissor with a rectangle in the current coordinates; the current scissor is
        first expressed as its axis-aligned bounds in these coordinates. */
    void intersectScissor (float x, float y, float w, float h);
    void resetScissor();
    /** The scissor as its axis-aligned bounds in the current coordinates; false when none is set. */
    bool getScissor (juce::Rectangle<float>& result) const;

    //==============================================================================
    void beginPath();
    void moveTo (float x, float y);
    void lineTo (float x, float y);
    void quadTo (float cx, float cy, float x, float y);
    void bezierTo (float c1x, float c1y, float c2x, float c2y, float x, float y);
    void closePath();
    /** Sets the winding of the sub-path begun last. */
    void pathWinding (Winding w);
    void rect (float x, float y, float w, float h);
    void ellipse (float cx, float cy, float rx, float ry);

    void fill();
    void stroke();

    //==============================================================================
    void fillColour (juce::Colour c);
    void fillPaint (const Paint& p);
    void strokeColour (juce::Colour c);
    void strokePaint (const Paint& p);
    void strokeWidth (float width);
    void lineCap (LineCap c);
    void lineJoin (LineJoin j);
    /** Multiplies every paint's alpha (0..1). */
    void globalAlpha (float alpha);

    Paint linearGradient (float sx, float sy, float ex, float ey, juce::Colour inner, juce::Colour outer) const;
    /** Colour inner up to innerRadius, blending to outer at outerRadius. */
    Paint radialGradient (float cx, float cy, float innerRadius, float outerRadius, juce::Colour inner, juce::Colour outer) const;
    /** The whole image stretched over (ox, oy, ex, ey), rotated by angle about (ox, oy). */
    Paint imagePattern (float ox, float oy, float ex, float ey, float angle, int image, float alpha) const;

    //==============================================================================
    /** A w x h image from 4 bytes per pixel in R, G, B, A order, rows top to bottom. The colours
        are taken as straight (not premultiplied) unless flags has imagePremultiplied. Returns its
        id (above 0), or 0 when the size or data is invalid. */
    int createImageRGBA (int w, int h, int flags, const std::uint8_t* data);
    void deleteImage (int image);
    bool getImageSize (int image, int& w, int& h) const;
    int getNumImages() const noexcept { return (int) images.size(); }

    //==============================================================================
    /** Adds a TrueType font; returns its id (from 0), or -1 when the data is no font. */
    int createFont (const juce::String& name, const void* data, size_t size);
    int addFont (const juce::String& name, juce::Typeface::Ptr typeface);
    /** The id of the font added under the name, or -1. */
    int findFont (const juce::String& name) const;
    void fontFace (int font);
    /** Font size in current units: ascent plus descent. */
    void fontSize (float size);
    void textAlign (int alignFlags);
    /** Draws one line of text with the fill paint; returns the x where following text starts.
        Nothing is drawn without a valid font. */
    float text (float x, float y, const juce::String& s);
    /** The advance of the text in current units with the current font (0 without a font). */
    float textWidth (const juce::String& s) const;

private:
    struct State
    {
        juce::AffineTransform xform;
        juce::AffineTransform scissorXform;   // maps the centred scissor box to device units
        float scissorExtentX = -1.0f, scissorExtentY = -1.0f;
        Paint fill, stroke;
        float strokeWidth = 1.0f, alpha = 1.0f;
        LineCap cap = LineCap::butt;
        LineJoin join = LineJoin::miter;
        int font = -1, align = alignLeft | alignBaseline;
        float fontSize = 16.0f;
    };

    struct SubPath
    {
        juce::Path path;            // device units
        Winding winding = Winding::solid;
        bool closed = false;
    };

    State& state() noexcept { return states.back(); }
    const State& state() const noexcept { return states.back(); }
    SubPath* currentSubPath() noexcept;
    juce::Point<float> toDevice (float x, float y) const noexcept;
    juce::FillType toFillType (const Paint& p, float extraAlpha) const;
    bool applyScissor();
    void draw (const juce::Path& devicePath, const Paint& paint, float extraAlpha);
    juce::Font makeFont() const;

    std::unique_ptr<Surface> surface;
    std::unique_ptr<juce::LowLevelGraphicsContext> target;
    bool inFrame = false;
    float fringeWidth = 1.0f;
    std::vector<State> states;
    std::vector<SubPath> subPaths;
    size_t numSubPaths = 0;
    juce::Path scratch, stroked;
    std::vector<juce::Point<float>> flatPoints;
    std::map<int, juce::Image> images;
    int nextImageId = 1;
    struct FontEntry { juce::String name; juce::Typeface::Ptr typeface; };
    std::vector<FontEntry> fonts;
};
} // namespace vg
