/*
 * Implements JUCE's low-level graphics context on a vector canvas, turning juce::Graphics calls
 * into canvas path, paint, scissor and text calls. Construction wraps a surface in the canvas and
 * registers the built-in font under defaultFontName. A null surface leaves canvas null, so almost
 * every operation returns early. Drawing must fall between beginFrame and endFrame, which nest
 * through a depth counter, so only the outermost pair opens and flushes a canvas frame. Fill state
 * is kept in fill and turned into canvas paint just before each fill or stroke. Images are
 * uploaded once per pixel-data pointer into imageCache, and glyph numbers are mapped back to
 * characters through per-font tables built from printable ASCII.
 */
#include "ui/NanoVGGraphicsContext.h"

#include "platform/VectorGraphicsOpenGL.h"
#include "ui/BinResManager.h"

namespace juce
{
namespace
{
// Eviction in getImageId starts when the cache holds more than this many entries, that is, when a
// new image arrives while 256 are already cached.
constexpr size_t maxCachedImages = 255;
} // namespace

// The renderScale lambda captures the OpenGL context by reference, so the context must outlive
// this object; the scale is read afresh at each beginFrame.
NanoVGGraphicsContext::NanoVGGraphicsContext (OpenGLContext& context)
    : renderScale ([&context] { return context.getRenderingScale(); }),
      fontData (getDefaultFontData())
{
    // setUp accepts a null surface and then leaves canvas null.
    setUp (vg::OpenGLSurface::create (context));
}

NanoVGGraphicsContext::NanoVGGraphicsContext (std::unique_ptr<vg::Surface> surface, Options options)
    : renderScale (std::move (options.renderScale)),
      fontData (options.fontData.isEmpty() ? getDefaultFontData() : std::move (options.fontData))
{
    setUp (std::move (surface));
}

NanoVGGraphicsContext::~NanoVGGraphicsContext()
{
    // The canvas goes first; clearing imageCache afterwards only releases the held Image objects
    // and issues no deleteImage calls, since those happen only during eviction in getImageId.
    canvas.reset();
    imageCache.clear();
    fontTable.clear();
}

void NanoVGGraphicsContext::setUp (std::unique_ptr<vg::Surface> surface)
{
    if (surface == nullptr)
        return;

    canvas = std::make_unique<vg::Canvas> (std::move (surface));
    // Registers the default font and builds its glyph table; beginFrame and applyFont use this
    // entry as their fallback.
    loadFont (defaultFontName);
}

MemoryBlock NanoVGGraphicsContext::getDefaultFontData()
{
    return cmn::BinResManager::getFontData (cmn::ResId::robotoRegular);
}

const String& NanoVGGraphicsContext::printableAsciiCharacters()
{
    // Built once on first use and shared by every instance; the order matters because loadFont
    // pairs the i-th glyph number with the i-th character.
    static const String characters = []
    {
        String s;
        for (juce_wchar c = 32; c <= 126; ++c)
            s += String::charToString (c);
        return s;
    }();
    return characters;
}

//==============================================================================
void NanoVGGraphicsContext::beginFrame (int width, int height)
{
    // Post-increment: the first call sees 0 and proceeds, while nested calls only raise the depth
    // and keep the outer frame's fill, font and canvas state.
    if (frameDepth++ > 0)
        return;

    // Fill and font are reset before the null-canvas check, so the state is defined even when
    // nothing can be drawn.
    fill = FillType (Colours::black);
    font = Font();

    if (canvas == nullptr)
        return;

    // An empty renderScale function means a scale of 1.
    const auto scale = renderScale ? renderScale() : 1.0;
    canvas->beginFrame ((float) width, (float) height, (float) scale);
    // Sets the default face and size to match the Font() just assigned; currentGlyphs is null if
    // the default font failed to load.
    canvas->fontFace (canvas->findFont (defaultFontName));
    canvas->fontSize (font.getHeight());
    const auto it = fontTable.find (defaultFontName);
    currentGlyphs = it != fontTable.end() ? &it->second : nullptr;
}

void NanoVGGraphicsContext::endFrame()
{
    // Unbalanced endFrame calls are ignored, so the depth never goes negative.
    if (frameDepth <= 0)
        return;

    if (--frameDepth == 0 && canvas != nullptr)
        canvas->endFrame();
}

//==============================================================================
void NanoVGGraphicsContext::setOrigin (Point<int> origin)
{
    // Applied as a translation of the current canvas transform, so successive calls accumulate.
    if (canvas != nullptr)
        canvas->translate ((float) origin.x, (float) origin.y);
}

void NanoVGGraphicsContext::addTransform (const AffineTransform& t)
{
    if (canvas != nullptr)
        canvas->transform (t);
}

bool NanoVGGraphicsContext::clipToRectangle (const Rectangle<int>& r)
{
    if (canvas == nullptr)
        return false;

    // Scissors only intersect, so the clip can only shrink; the result is read back through
    // getClipBounds to report whether anything remains visible.
    canvas->intersectScissor ((float) r.getX(), (float) r.getY(), (float) r.getWidth(), (float) r.getHeight());
    return ! getClipBounds().isEmpty();
}

bool NanoVGGraphicsContext::clipToRectangleList (const RectangleList<int>& list)
{
    if (canvas == nullptr)
        return false;

    // An empty list must clip everything, so a zero-size scissor is applied. Otherwise each
    // rectangle is intersected in turn, so two disjoint rectangles give an empty clip rather than
    // their union.
    if (list.isEmpty())
        canvas->intersectScissor (0.0f, 0.0f, 0.0f, 0.0f);

    for (const auto& r : list)
        canvas->intersectScissor ((float) r.getX(), (float) r.getY(), (float) r.getWidth(), (float) r.getHeight());

    return ! getClipBounds().isEmpty();
}

void NanoVGGraphicsContext::clipToPath (const Path& path, const AffineTransform& t)
{
    if (canvas == nullptr)
        return;

    // The clip becomes the path's transformed bounding box; for a circle of radius 10 at the
    // origin, that is the 20 by 20 square, corners included.
    const auto bounds = path.getBoundsTransformed (t);
    canvas->intersectScissor (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight());
}

bool NanoVGGraphicsContext::clipRegionIntersects (const Rectangle<int>& r)
{
    return r.intersects (getClipBounds());
}

Rectangle<int> NanoVGGraphicsContext::getClipBounds() const
{
    Rectangle<float> r;
    // With no canvas, or no scissor set, the clip is the whole surface, taken from surfaceWidth
    // and surfaceHeight.
    if (canvas == nullptr || ! canvas->getScissor (r))
        return { 0, 0, surfaceWidth, surfaceHeight };

    // Casting truncates toward zero: a scissor at x 10.7 with width 5.6 becomes x 10, width 5.
    return { (int) r.getX(), (int) r.getY(), (int) r.getWidth(), (int) r.getHeight() };
}

bool NanoVGGraphicsContext::isClipEmpty() const
{
    Rectangle<float> r;
    if (canvas == nullptr)
        return true;

    // No canvas counts as empty, and a canvas without a scissor counts as not empty; otherwise the
    // clip is empty when its width or height is not positive.
    return canvas->getScissor (r) && (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f);
}

void NanoVGGraphicsContext::saveState()
{
    if (canvas != nullptr)
        canvas->save();
}

void NanoVGGraphicsContext::restoreState()
{
    if (canvas != nullptr)
        canvas->restore();
}

void NanoVGGraphicsContext::beginTransparencyLayer (float opacity)
{
    // No separate layer is created; the alpha is set as canvas state after a save, and the restore
    // in endTransparencyLayer pairs with that save.
    saveState();
    if (canvas != nullptr)
        canvas->globalAlpha (opacity);
}

void NanoVGGraphicsContext::endTransparencyLayer()
{
    restoreState();
}

//==============================================================================
void NanoVGGraphicsContext::setFill (const FillType& f)
{
    fill = f;
}

void NanoVGGraphicsContext::setOpacity (float opacity)
{
    // Stored as the alpha of fill.colour, clamped to 0..1; FillType::getOpacity reads it back, so
    // gradients and images drawn later are scaled by it too.
    fill.colour = fill.colour.withAlpha (jlimit (0.0f, 1.0f, opacity));
}

void NanoVGGraphicsContext::applyFillPaint()
{
    // Only the first and last gradient stops are used, so a red-white-blue gradient renders as red
    // to blue. A radial gradient is centred on point1, with radius equal to the distance from
    // point1 to point2.
    if (fill.isGradient())
    {
        const auto& g = *fill.gradient;
        const auto numColours = g.getNumColours();
        // A gradient with no colours leaves the canvas fill paint unchanged.
        if (numColours == 0)
            return;

        const auto opacity = fill.getOpacity();
        const auto first = g.getColour (0).withMultipliedAlpha (opacity);
        if (numColours == 1)
        {
            canvas->fillColour (first);
            return;
        }

        const auto last = g.getColour (numColours - 1).withMultipliedAlpha (opacity);
        const auto p1 = g.point1.transformedBy (fill.transform);
        const auto p2 = g.point2.transformedBy (fill.transform);
        if (g.isRadial)
            canvas->fillPaint (canvas->radialGradient (p1.x, p1.y, 0.0f, p1.getDistanceFrom (p2), first, last));
        else
            canvas->fillPaint (canvas->linearGradient (p1.x, p1.y, p2.x, p2.y, first, last));
    }
    else if (! fill.isTiledImage())
    {
        // Tiled image fills set no paint, so the previous fill paint stays in effect.
        canvas->fillColour (fill.colour);
    }
}

void NanoVGGraphicsContext::applyStrokePaint()
{
    // Only solid colours set a stroke paint; gradient and image fills keep whatever stroke colour
    // was set last.
    if (fill.isColour())
        canvas->strokeColour (fill.colour);
}

void NanoVGGraphicsContext::addPath (const Path& source, const AffineTransform& t)
{
    // The path is copied so the transform can be baked into its points without touching the
    // caller's path.
    Path path (source);
    path.applyTransform (t);

    // Callers must have checked canvas for null; beginPath also discards any path left from an
    // earlier call.
    canvas->beginPath();
    int closedCount = 0;
    for (Path::Iterator it (path); it.next();)
    {
        switch (it.elementType)
        {
            case Path::Iterator::startNewSubPath: canvas->moveTo (it.x1, it.y1); break;
            case Path::Iterator::lineTo: canvas->lineTo (it.x1, it.y1); break;
            case Path::Iterator::quadraticTo: canvas->quadTo (it.x1, it.y1, it.x2, it.y2); break;
            case Path::Iterator::cubicTo: canvas->bezierTo (it.x1, it.y1, it.x2, it.y2, it.x3, it.y3); break;
            case Path::Iterator::closePath:
                canvas->closePath();
                // Closed subpaths alternate solid and hole by order: the first is solid, the
                // second a hole, the third solid again, whatever their actual nesting or
                // direction.
                canvas->pathWinding (closedCount++ % 2 == 0 ? vg::Winding::solid : vg::Winding::hole);
                break;
        }
    }
}

void NanoVGGraphicsContext::fillRectangle (Rectangle<float> r)
{
    if (canvas == nullptr)
        return;

    // The paint is set after beginPath and before fill, and fill uses whatever paint is current at
    // that moment.
    canvas->beginPath();
    applyFillPaint();
    canvas->rect (r.getX(), r.getY(), r.getWidth(), r.getHeight());
    canvas->fill();
}

// replaceExistingContents is ignored, and the rectangle is blended like any other fill.
void NanoVGGraphicsContext::fillRect (const Rectangle<int>& r, bool)
{
    fillRectangle (r.toFloat());
}

void NanoVGGraphicsContext::fillRect (const Rectangle<float>& r)
{
    fillRectangle (r);
}

void NanoVGGraphicsContext::fillRectList (const RectangleList<float>& list)
{
    // Each rectangle is a separate path and fill, so a translucent colour is blended twice where
    // rectangles overlap.
    for (const auto& r : list)
        fillRectangle (r);
}

void NanoVGGraphicsContext::fillPath (const Path& path, const AffineTransform& t)
{
    if (canvas == nullptr)
        return;

    addPath (path, t);
    applyFillPaint();
    canvas->fill();
}

void NanoVGGraphicsContext::strokePath (const Path& path, const PathStrokeType& strokeType, const AffineTransform& t)
{
    if (canvas == nullptr)
        return;

    // Width, join and cap are set before the path is built; drawLine sets none of these itself.
    canvas->strokeWidth (strokeType.getStrokeThickness());
    switch (strokeType.getJointStyle())
    {
        case PathStrokeType::mitered: canvas->lineJoin (vg::LineJoin::miter); break;
        case PathStrokeType::curved: canvas->lineJoin (vg::LineJoin::round); break;
        case PathStrokeType::beveled: canvas->lineJoin (vg::LineJoin::bevel); break;
    }
    switch (strokeType.getEndStyle())
    {
        case PathStrokeType::butt: canvas->lineCap (vg::LineCap::butt); break;
        case PathStrokeType::square: canvas->lineCap (vg::LineCap::square); break;
        case PathStrokeType::rounded: canvas->lineCap (vg::LineCap::round); break;
    }

    addPath (path, t);
    applyStrokePaint();
    canvas->stroke();
}

void NanoVGGraphicsContext::drawLine (const Line<float>& line)
{
    if (canvas == nullptr)
        return;

    canvas->beginPath();
    canvas->moveTo (line.getStartX(), line.getStartY());
    canvas->lineTo (line.getEndX(), line.getEndY());
    applyStrokePaint();
    canvas->stroke();
}

//==============================================================================
int NanoVGGraphicsContext::getImageId (const Image& image)
{
    // Images are keyed by their pixel-data pointer, so copies of one Image share one canvas image,
    // and the upload happens only once. An image without pixel data gets id 0, which drawImage
    // treats as nothing to draw.
    const auto* key = image.getPixelData();
    if (key == nullptr)
        return 0;

    if (const auto it = imageCache.find (key); it != imageCache.end())
    {
        ++it->second.uses;
        return it->second.id;
    }

    // pixelScratch is reused for every upload instead of a new buffer per image.
    vg::copyPremultipliedRGBA (image, pixelScratch);
    const auto id = canvas->createImageRGBA (image.getWidth(), image.getHeight(), vg::imagePremultiplied, pixelScratch.data());
    if (id <= 0)
        return 0;

    // The least-used entries are deleted from the canvas and the rest have that count subtracted:
    // with uses 1, 3 and 5, the first is dropped and the others become 2 and 4. Every entry tied
    // at the minimum is dropped.
    if (imageCache.size() > maxCachedImages)
    {
        auto fewest = std::numeric_limits<int>::max();
        for (const auto& entry : imageCache)
            fewest = jmin (fewest, entry.second.uses);

        for (auto it = imageCache.begin(); it != imageCache.end();)
        {
            if (it->second.uses <= fewest)
            {
                canvas->deleteImage (it->second.id);
                it = imageCache.erase (it);
            }
            else
            {
                it->second.uses -= fewest;
                ++it;
            }
        }
    }

    // The new entry starts at one use and holds the Image, which keeps its pixel data, and so the
    // key address, alive.
    imageCache[key] = { id, 1, image };
    return id;
}

void NanoVGGraphicsContext::drawImage (const Image& image, const AffineTransform& t)
{
    if (canvas == nullptr || ! image.isValid())
        return;

    const auto id = getImageId (image);
    if (id <= 0)
        return;

    // The image fills the axis-aligned box of its transformed bounds with angle 0, so a 100 by 50
    // image rotated by 90 degrees is squeezed unrotated into a 50 by 100 box.
    const auto box = image.getBounds().toFloat().transformedBy (t);
    canvas->beginPath();
    canvas->rect (box.getX(), box.getY(), box.getWidth(), box.getHeight());
    canvas->fillPaint (canvas->imagePattern (box.getX(), box.getY(), box.getWidth(), box.getHeight(), 0.0f, id, fill.getOpacity()));
    canvas->fill();
}

//==============================================================================
bool NanoVGGraphicsContext::loadFont (const String& key)
{
    // A known key only makes its glyph table current, without touching the canvas.
    if (const auto it = fontTable.find (key); it != fontTable.end())
    {
        currentGlyphs = &it->second;
        return true;
    }

    // Every key is registered with the same fontData, so each font name draws with the built-in
    // font; a negative result from createFont means failure.
    if (canvas == nullptr || canvas->createFont (key, fontData.getData(), fontData.getSize()) < 0)
        return false;

    // The typeface that supplies glyph numbers is made once from fontData and shared by all keys.
    if (glyphTypeface == nullptr)
        glyphTypeface = Typeface::createSystemTypefaceFor (fontData.getData(), fontData.getSize());

    GlyphMap glyphs;
    if (glyphTypeface != nullptr)
    {
        Array<int> numbers;
        Array<float> offsets;
        const auto& characters = printableAsciiCharacters();
        // Glyph numbers come back in character order; pairing them by index builds the map that
        // drawGlyph reverses, and it only ever holds characters 32 to 126.
        glyphTypeface->getGlyphPositions (characters, numbers, offsets);
        for (int i = 0; i < jmin (numbers.size(), characters.length()); ++i)
            glyphs[numbers[i]] = characters[i];
    }

    // fontTable is a std::map, so the pointer to this entry stays valid as other keys are added.
    currentGlyphs = &(fontTable[key] = std::move (glyphs));
    return true;
}

void NanoVGGraphicsContext::applyFont()
{
    if (canvas == nullptr)
        return;

    const auto typeface = font.getTypefacePtr();
    const auto name = typeface != nullptr ? typeface->getName() : font.getTypefaceName();
    // For example, a typeface Sans in style Bold gives the key Sans-Bold, so each name and style
    // pair gets its own canvas font and table entry.
    const auto key = name + "-" + font.getTypefaceStyle();

    if (loadFont (key))
    {
        canvas->fontFace (canvas->findFont (key));
    }
    else
    {
        // If registering fails, the default face and its glyph table are used.
        canvas->fontFace (canvas->findFont (defaultFontName));
        const auto it = fontTable.find (defaultFontName);
        currentGlyphs = it != fontTable.end() ? &it->second : nullptr;
    }

    canvas->fontSize (font.getHeight());
}

void NanoVGGraphicsContext::setFont (const Font& newFont)
{
    if (! (font == newFont))
        font = newFont;

    // Runs whether or not the font changed, re-applying face and size on the canvas each time.
    applyFont();
}

void NanoVGGraphicsContext::drawGlyph (int glyphNumber, const AffineTransform& t)
{
    if (canvas == nullptr || currentGlyphs == nullptr)
        return;

    const auto it = currentGlyphs->find (glyphNumber);
    // A glyph missing from the table, such as one for an accented letter, is drawn as '?'. Only
    // the transform's translation is used, so scaling and rotation are ignored, and the colour is
    // fill.colour even for gradient fills.
    const auto character = it != currentGlyphs->end() ? it->second : (juce_wchar) '?';
    canvas->fillColour (fill.colour);
    canvas->text (t.getTranslationX(), t.getTranslationY(), String::charToString (character));
}

bool NanoVGGraphicsContext::drawTextLayout (const AttributedString& text, const Rectangle<float>& area)
{
    if (canvas == nullptr)
        return true;

    canvas->save();
    // Text is clipped to the area and set on one line from its top-left, and each attribute's run
    // starts at the x that canvas->text returned for the previous run.
    canvas->intersectScissor (area.getX(), area.getY(), area.getWidth(), area.getHeight());
    canvas->textAlign (vg::alignLeft | vg::alignTop);

    auto x = area.getX();
    const auto y = area.getY();
    const auto& string = text.getText();
    for (int i = 0; i < text.getNumAttributes(); ++i)
    {
        const auto& attribute = text.getAttribute (i);
        // This changes the context's font member, and the restore below does not reset it.
        setFont (attribute.font);
        canvas->fillColour (attribute.colour);
        x = canvas->text (x, y, string.substring (attribute.range.getStart(), attribute.range.getEnd()));
    }

    canvas->restore();
    // Returning true, even with no canvas, tells JUCE the layout was handled, so it does not fall
    // back to drawing glyph by glyph.
    return true;
}
} // namespace juce
