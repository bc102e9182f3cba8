/*
 * Implements the canvas declared in VectorGraphics.h, along with image upload, font loading and
 * the image surface. Path calls map each point through the current state's transform and store it
 * in a SubPath, so sub-paths are always kept in device units. fill() re-orients each sub-path from
 * its signed area and winding, and stroke() builds an outline in device units. Both then hand the
 * path to draw(), which saves the target's state, applies the scissor, fills, and restores. The
 * state stack's back() is always the current state. beginFrame resets it and gets the target from
 * the surface, and endFrame destroys the target before calling surface->endFrame.
 */
#include "platform/VectorGraphics.h"

#include <cmath>

namespace vg
{
namespace
{
// Takes the length of each row of the 2x2 part and averages them. For scale (2, 3) that gives (2 +
// 3) / 2 = 2.5, and for any pure rotation it gives 1. stroke() uses it to turn a stroke width into
// device units.
float averageScale (const juce::AffineTransform& t) noexcept
{
    const auto sx = std::sqrt (t.mat00 * t.mat00 + t.mat01 * t.mat01);
    const auto sy = std::sqrt (t.mat10 * t.mat10 + t.mat11 * t.mat11);
    return (sx + sy) * 0.5f;
}

// Allows a tolerance of 0.001: 10.0004 counts as whole and 10.01 does not.
bool isWhole (float v) noexcept { return std::abs (v - std::round (v)) < 1.0e-3f; }

/** The rectangle when the path is one closed sub-path along the four sides of an axis-aligned
    rectangle (as Canvas::rect makes it), else an empty one. */
juce::Rectangle<float> axisAlignedRectangle (const juce::Path& path)
{
    // Holds four corners plus room for an optional fifth point that repeats the first.
    juce::Point<float> corners[5];
    int numCorners = 0;
    bool closed = false;

    for (juce::Path::Iterator it (path); it.next();)
    {
        // Any element after closePath means a second sub-path or trailing data, so the path is not
        // one rectangle.
        if (closed)
            return {};

        switch (it.elementType)
        {
            case juce::Path::Iterator::startNewSubPath:
            case juce::Path::Iterator::lineTo:
                // Rejects a sixth point, a second startNewSubPath, and a lineTo that comes before
                // any start point.
                if (numCorners == 5 || (numCorners > 0) == (it.elementType == juce::Path::Iterator::startNewSubPath))
                    return {};
                corners[numCorners++] = { it.x1, it.y1 };
                break;
            case juce::Path::Iterator::closePath:
                closed = true;
                break;
            // Any curve element rules out a rectangle.
            default:
                return {};
        }
    }

    // A last corner back on the first one closes the outline as well.
    if (numCorners == 5 && corners[4] == corners[0])
        numCorners = 4;
    // Requires a path that was closed explicitly and has exactly four distinct corners.
    if (! closed || numCorners != 4)
        return {};

    const auto& [a, b, c, d, unused] = corners;
    // upright matches rect()'s order: down, then across, then up. sideways matches a path that
    // runs horizontally first, such as one rotated by 90 degrees. Example: rect (0, 0, 10, 5)
    // under identity gives a=(0,0), b=(0,5), c=(10,5), d=(10,0), which is upright, and the result
    // spans (0,0) to (10,5).
    const bool upright = a.x == b.x && b.y == c.y && c.x == d.x && d.y == a.y;
    const bool sideways = a.y == b.y && b.x == c.x && c.y == d.y && d.x == a.x;
    if (! upright && ! sideways)
        return {};

    // Taking min and max of opposite corners gives a positive-size rectangle even for negative
    // widths or a mirrored transform.
    return juce::Rectangle<float>::leftTopRightBottom (juce::jmin (a.x, c.x), juce::jmin (a.y, c.y),
                                                       juce::jmax (a.x, c.x), juce::jmax (a.y, c.y));
}

/** Twice the signed area of the flattened sub-path; its points are left in points. */
float signedArea (const juce::Path& path, std::vector<juce::Point<float>>& points)
{
    // Flattens curves into line segments: the first segment's start point, then each segment's
    // end. An empty path gives area 0.
    points.clear();
    for (juce::PathFlatteningIterator it (path); it.next();)
    {
        if (points.empty())
            points.push_back ({ it.x1, it.y1 });
        points.push_back ({ it.x2, it.y2 });
    }

    // Shoelace sum, with the modulo supplying the closing edge (a repeated first point adds only a
    // zero term). For rect()'s order on a unit square, the points (0,0), (0,1), (1,1), (1,0) sum
    // to -2, so fill() reverses a solid rect.
    float area = 0.0f;
    for (size_t i = 0, n = points.size(); i < n; ++i)
    {
        const auto& a = points[i];
        const auto& b = points[(i + 1) % n];
        area += a.x * b.y - b.x * a.y;
    }
    return area;
}
} // namespace

// Sets inner and outer to the same colour.
Paint Paint::colour (juce::Colour c) noexcept
{
    Paint p;
    p.kind = Kind::colour;
    p.inner = p.outer = c;
    return p;
}

//==============================================================================
ImageSurface::ImageSurface (juce::Image target) : image (std::move (target)) {}

std::unique_ptr<juce::LowLevelGraphicsContext> ImageSurface::beginFrame (float width, float height)
{
    // An invalid image gives a null context, so the canvas's canDraw() is false for that frame.
    if (! image.isValid())
        return {};

    auto context = std::make_unique<juce::LowLevelGraphicsSoftwareRenderer> (image);
    // Maps the logical width x height onto the image's pixels. A 200x100 image with beginFrame
    // (100, 50) gets scale (2, 2). A non-positive size skips the scale.
    if (width > 0.0f && height > 0.0f && (width != (float) image.getWidth() || height != (float) image.getHeight()))
        context->addTransform (juce::AffineTransform::scale ((float) image.getWidth() / width,
                                                             (float) image.getHeight() / height));
    return context;
}

//==============================================================================
Canvas::Canvas (std::unique_ptr<Surface> s) : surface (std::move (s))
{
    // One state must always exist, because state() returns states.back().
    states.emplace_back();
}

Canvas::~Canvas()
{
    if (inFrame)
        endFrame();
}

void Canvas::beginFrame (float width, float height, float devicePixelRatio)
{
    if (inFrame)
        endFrame();

    // Each frame starts with exactly one default state and no sub-paths. States saved in an
    // earlier frame are discarded.
    states.clear();
    states.emplace_back();
    beginPath();
    // The hairline width in units. Ratio 2 gives 0.5, and a ratio of zero or less falls back to 1.
    fringeWidth = devicePixelRatio > 0.0f ? 1.0f / devicePixelRatio : 1.0f;
    // The target may be null (no surface, or the surface declined the frame). Drawing calls then
    // return early.
    target = surface != nullptr ? surface->beginFrame (width, height) : nullptr;
    inFrame = true;
}

void Canvas::endFrame()
{
    if (! inFrame)
        return;

    // The context is destroyed before surface->endFrame, as Surface requires, so its drawing is
    // flushed first.
    target.reset();
    inFrame = false;
    if (surface != nullptr)
        surface->endFrame();
}

//==============================================================================
void Canvas::save() { states.push_back (state()); }

void Canvas::restore()
{
    // The bottom state is never popped, so state() stays valid.
    if (states.size() > 1)
        states.pop_back();
}

void Canvas::reset() { state() = State(); }

void Canvas::translate (float x, float y) { transform (juce::AffineTransform::translation (x, y)); }
void Canvas::scale (float x, float y) { transform (juce::AffineTransform::scale (x, y)); }
void Canvas::rotate (float radians) { transform (juce::AffineTransform::rotation (radians)); }
// t acts first, in the current coordinates. Example: scale (2, 2) then translate (10, 0) maps (1,
// 0) to (11, 0), then to (22, 0).
void Canvas::transform (const juce::AffineTransform& t) { state().xform = t.followedBy (state().xform); }
void Canvas::resetTransform() { state().xform = {}; }

juce::Point<float> Canvas::toDevice (float x, float y) const noexcept
{
    // x and y are by-value copies, so transforming them in place does not touch the caller's
    // values.
    state().xform.transformPoint (x, y);
    return { x, y };
}

//==============================================================================
void Canvas::scissor (float x, float y, float w, float h)
{
    // Negative sizes clamp to 0, giving an empty scissor that blocks all drawing.
    w = juce::jmax (0.0f, w);
    h = juce::jmax (0.0f, h);
    auto& s = state();
    // Stores the box as a centre transform plus half extents, fixed in device units. scissor (10,
    // 20, 100, 50) under identity gives centre (60, 45) and extents 50 and 25.
    s.scissorXform = juce::AffineTransform::translation (x + w * 0.5f, y + h * 0.5f).followedBy (s.xform);
    s.scissorExtentX = w * 0.5f;
    s.scissorExtentY = h * 0.5f;
}

bool Canvas::getScissor (juce::Rectangle<float>& result) const
{
    const auto& s = state();
    // A negative extent marks "no scissor", as in the State defaults and resetScissor.
    if (s.scissorExtentX < 0.0f)
        return false;

    // p maps the scissor box into the current coordinates, and its translation is the box centre.
    // The rotated box's bounds take the absolute matrix terms: under a 90 degree rotation, extents
    // 50 and 25 become tex 25 and tey 50.
    const auto p = s.scissorXform.followedBy (s.xform.inverted());
    const auto ex = s.scissorExtentX, ey = s.scissorExtentY;
    const auto tex = ex * std::abs (p.mat00) + ey * std::abs (p.mat01);
    const auto tey = ex * std::abs (p.mat10) + ey * std::abs (p.mat11);
    result = { p.mat02 - tex, p.mat12 - tey, tex * 2.0f, tey * 2.0f };
    return true;
}

void Canvas::intersectScissor (float x, float y, float w, float h)
{
    juce::Rectangle<float> current;
    // With no scissor, the rectangle simply becomes the scissor.
    if (! getScissor (current))
    {
        scissor (x, y, w, h);
        return;
    }

    const auto left = juce::jmax (current.getX(), x);
    const auto top = juce::jmax (current.getY(), y);
    const auto right = juce::jmin (current.getRight(), x + w);
    const auto bottom = juce::jmin (current.getBottom(), y + h);
    // Disjoint rectangles clamp to zero size, which leaves an empty scissor.
    scissor (left, top, juce::jmax (0.0f, right - left), juce::jmax (0.0f, bottom - top));
}

void Canvas::resetScissor()
{
    state().scissorXform = {};
    state().scissorExtentX = state().scissorExtentY = -1.0f;
}

bool Canvas::applyScissor()
{
    const auto& s = state();
    // No scissor means draw unclipped (true). A zero-size scissor means skip the draw (false).
    if (s.scissorExtentX < 0.0f)
        return true;
    if (s.scissorExtentX <= 0.0f || s.scissorExtentY <= 0.0f)
        return false;

    const juce::Rectangle<float> box (-s.scissorExtentX, -s.scissorExtentY, s.scissorExtentX * 2.0f, s.scissorExtentY * 2.0f);
    // With no rotation or skew and edges on whole pixels, the clip is an integer rectangle.
    // Example: extents 50 and 25 at centre (60, 45) give (10, 20) to (110, 70). Any other case
    // clips to the box path under scissorXform.
    if (s.scissorXform.mat01 == 0.0f && s.scissorXform.mat10 == 0.0f)
    {
        const auto r = box.transformedBy (s.scissorXform);
        if (isWhole (r.getX()) && isWhole (r.getY()) && isWhole (r.getRight()) && isWhole (r.getBottom()))
            return target->clipToRectangle (r.toNearestInt());
    }

    juce::Path clip;
    clip.addRectangle (box);
    target->clipToPath (clip, s.scissorXform);
    return ! target->isClipEmpty();
}

//==============================================================================
void Canvas::beginPath()
{
    // Only the used slots are cleared. The SubPath objects stay in the vector for reuse, and
    // numSubPaths counts the live ones.
    for (size_t i = 0; i < numSubPaths; ++i)
        subPaths[i].path.clear();
    numSubPaths = 0;
}

Canvas::SubPath* Canvas::currentSubPath() noexcept
{
    return numSubPaths > 0 ? &subPaths[numSubPaths - 1] : nullptr;
}

void Canvas::moveTo (float x, float y)
{
    // The vector grows only when every slot is in use; otherwise a slot left by beginPath is
    // reused.
    if (numSubPaths == subPaths.size())
        subPaths.emplace_back();

    auto& sub = subPaths[numSubPaths++];
    sub.path.clear();
    sub.winding = Winding::solid;
    sub.closed = false;
    // Points are stored in device units, so changing the transform later does not move them.
    sub.path.startNewSubPath (toDevice (x, y));
}

void Canvas::lineTo (float x, float y)
{
    // Without a preceding moveTo (or after beginPath), segment calls are ignored.
    if (auto* sub = currentSubPath())
        sub->path.lineTo (toDevice (x, y));
}

void Canvas::quadTo (float cx, float cy, float x, float y)
{
    if (auto* sub = currentSubPath())
        sub->path.quadraticTo (toDevice (cx, cy), toDevice (x, y));
}

void Canvas::bezierTo (float c1x, float c1y, float c2x, float c2y, float x, float y)
{
    if (auto* sub = currentSubPath())
        sub->path.cubicTo (toDevice (c1x, c1y), toDevice (c2x, c2y), toDevice (x, y));
}

void Canvas::closePath()
{
    // The closed flag keeps a second closePath from adding another close element.
    if (auto* sub = currentSubPath(); sub != nullptr && ! sub->closed)
    {
        sub->path.closeSubPath();
        sub->closed = true;
    }
}

void Canvas::pathWinding (Winding w)
{
    if (auto* sub = currentSubPath())
        sub->winding = w;
}

void Canvas::rect (float x, float y, float w, float h)
{
    // The corner order (down, right, up) is the "upright" pattern that axisAlignedRectangle
    // recognises.
    moveTo (x, y);
    lineTo (x, y + h);
    lineTo (x + w, y + h);
    lineTo (x + w, y);
    closePath();
}

void Canvas::ellipse (float cx, float cy, float rx, float ry)
{
    // moveTo only claims a fresh slot. Its content is then replaced by the ellipse, built in user
    // units and mapped by the whole transform, which also maps its curves.
    moveTo (cx - rx, cy);
    auto& sub = subPaths[numSubPaths - 1];
    sub.path.clear();
    sub.path.addEllipse (cx - rx, cy - ry, rx * 2.0f, ry * 2.0f);
    sub.path.applyTransform (state().xform);
    // Marked closed, so a later closePath adds nothing.
    sub.closed = true;
}

void Canvas::fill()
{
    if (target == nullptr || numSubPaths == 0)
        return;

    // scratch is rebuilt from every live sub-path on each fill.
    scratch.clear();
    for (size_t i = 0; i < numSubPaths; ++i)
    {
        const auto& sub = subPaths[i];
        const auto area = signedArea (sub.path, flatPoints);
        // Solid sub-paths must have area of at least 0 and holes at most 0. A zero area is never
        // reversed.
        const bool reverse = (sub.winding == Winding::solid && area < 0.0f)
                          || (sub.winding == Winding::hole && area > 0.0f);
        if (! reverse)
        {
            scratch.addPath (sub.path);
            continue;
        }

        // Uses flatPoints from this sub-path's signedArea call. The reversed copy is polygonal, so
        // curves are replaced by their flattened segments.
        scratch.startNewSubPath (flatPoints.back());
        for (auto it = flatPoints.rbegin() + 1; it != flatPoints.rend(); ++it)
            scratch.lineTo (*it);
        scratch.closeSubPath();
    }

    // With solids all one way and holes the other, windings cancel inside holes under the non-zero
    // rule.
    scratch.setUsingNonZeroWinding (true);
    draw (scratch, state().fill, 1.0f);
}

void Canvas::stroke()
{
    if (target == nullptr || numSubPaths == 0)
        return;

    const auto& s = state();
    // Strokes thinner than the hairline are widened to it, and alpha falls with the square of the
    // ratio. Fringe 0.5 and width 0.25 give a = 0.5, alpha 0.25, width 0.5.
    auto width = s.strokeWidth * averageScale (s.xform);
    auto alpha = 1.0f;
    if (width < fringeWidth)
    {
        const auto a = juce::jlimit (0.0f, 1.0f, width / fringeWidth);
        alpha = a * a;
        width = fringeWidth;
    }

    scratch.clear();
    // Strokes ignore winding, so sub-paths are added unchanged.
    for (size_t i = 0; i < numSubPaths; ++i)
        scratch.addPath (subPaths[i].path);

    const auto joint = s.join == LineJoin::round ? juce::PathStrokeType::curved
                     : s.join == LineJoin::bevel ? juce::PathStrokeType::beveled
                                                 : juce::PathStrokeType::mitered;
    const auto cap = s.cap == LineCap::round ? juce::PathStrokeType::rounded
                   : s.cap == LineCap::square ? juce::PathStrokeType::square
                                              : juce::PathStrokeType::butt;
    stroked.clear();
    // The outline is made in device units, so the width is already scaled.
    juce::PathStrokeType (width, joint, cap).createStrokedPath (stroked, scratch);
    draw (stroked, s.stroke, alpha);
}

void Canvas::draw (const juce::Path& devicePath, const Paint& paint, float extraAlpha)
{
    if (target == nullptr || devicePath.isEmpty())
        return;

    // Saving and restoring the target brackets the clip and fill so nothing stays behind in it. It
    // is restored even when the scissor skips the fill.
    target->saveState();
    if (applyScissor())
    {
        target->setFill (toFillType (paint, extraAlpha));

        // A rectangle in one colour covers the same pixels either way; filled as a rectangle it
        // is a few quads, where a path is first scanned into an edge table and drawn a scanline
        // at a time (on a software OpenGL renderer a large area then costs milliseconds a frame).
        if (const auto rect = axisAlignedRectangle (devicePath); paint.kind == Paint::Kind::colour && ! rect.isEmpty())
            target->fillRect (rect);
        else
            target->fillPath (devicePath, {});
    }
    target->restoreState();
}

juce::FillType Canvas::toFillType (const Paint& p, float extraAlpha) const
{
    // The state's alpha multiplies extraAlpha, for example the stroke hairline factor.
    const auto alpha = juce::jlimit (0.0f, 1.0f, state().alpha * extraAlpha);

    switch (p.kind)
    {
        case Paint::Kind::colour:
            return juce::FillType (p.inner.withMultipliedAlpha (alpha));

        case Paint::Kind::linearGradient:
        {
            auto end = p.end;
            // A zero-length gradient is given a one-unit downward direction so the gradient has a
            // direction.
            if (p.start.getDistanceFrom (end) < 1.0e-4f)
                end = p.start + juce::Point<float> (0.0f, 1.0f);

            juce::FillType ft (juce::ColourGradient (p.inner, p.start, p.outer, end, false));
            ft.transform = p.transform;
            ft.setOpacity (alpha);
            return ft;
        }

        case Paint::Kind::radialGradient:
        {
            // The outer radius is floored at 0.001. The radial gradient runs from the centre to a
            // point at that radius along x.
            const auto outerRadius = juce::jmax (1.0e-3f, p.outerRadius);
            juce::ColourGradient g (p.inner, p.start, p.outer, p.start + juce::Point<float> (outerRadius, 0.0f), true);
            if (p.innerRadius > 0.0f && p.innerRadius < outerRadius)
                g.addColour (p.innerRadius / outerRadius, p.inner);

            juce::FillType ft (g);
            ft.transform = p.transform;
            ft.setOpacity (alpha);
            return ft;
        }

        case Paint::Kind::image:
        {
            const auto it = images.find (p.image);
            // An unknown image id or an empty area paints transparent.
            if (it == images.end() || p.imageArea.isEmpty())
                return juce::FillType (juce::Colours::transparentBlack);

            const auto& image = it->second;
            // Scales image pixels to the area size, rotates about the area's origin, moves to that
            // origin, then applies the paint transform. A 64x32 image over a 128x64 area scales by
            // (2, 2).
            const auto t = juce::AffineTransform::scale (p.imageArea.getWidth() / (float) image.getWidth(),
                                                         p.imageArea.getHeight() / (float) image.getHeight())
                               .followedBy (juce::AffineTransform::rotation (p.angle))
                               .translated (p.imageArea.getX(), p.imageArea.getY())
                               .followedBy (p.transform);
            juce::FillType ft (image, t);
            // The paint's own alpha multiplies the state alpha.
            ft.setOpacity (juce::jlimit (0.0f, 1.0f, p.alpha * alpha));
            return ft;
        }
    }

    return {};
}

//==============================================================================
void Canvas::fillColour (juce::Colour c) { state().fill = Paint::colour (c); }
void Canvas::strokeColour (juce::Colour c) { state().stroke = Paint::colour (c); }

void Canvas::fillPaint (const Paint& p)
{
    state().fill = p;
    // Combines the paint with the transform current now, so later transforms do not move it.
    state().fill.transform = p.transform.followedBy (state().xform);
}

void Canvas::strokePaint (const Paint& p)
{
    state().stroke = p;
    state().stroke.transform = p.transform.followedBy (state().xform);
}

// Negative widths clamp to 0.
void Canvas::strokeWidth (float width) { state().strokeWidth = juce::jmax (0.0f, width); }
void Canvas::lineCap (LineCap c) { state().cap = c; }
void Canvas::lineJoin (LineJoin j) { state().join = j; }
void Canvas::globalAlpha (float alpha) { state().alpha = juce::jlimit (0.0f, 1.0f, alpha); }

Paint Canvas::linearGradient (float sx, float sy, float ex, float ey, juce::Colour inner, juce::Colour outer) const
{
    Paint p;
    p.kind = Paint::Kind::linearGradient;
    p.start = { sx, sy };
    p.end = { ex, ey };
    p.inner = inner;
    p.outer = outer;
    return p;
}

Paint Canvas::radialGradient (float cx, float cy, float innerRadius, float outerRadius, juce::Colour inner, juce::Colour outer) const
{
    Paint p;
    p.kind = Paint::Kind::radialGradient;
    p.start = { cx, cy };
    p.innerRadius = innerRadius;
    p.outerRadius = outerRadius;
    p.inner = inner;
    p.outer = outer;
    return p;
}

// ex and ey become the width and height of imageArea.
Paint Canvas::imagePattern (float ox, float oy, float ex, float ey, float angle, int image, float alpha) const
{
    Paint p;
    p.kind = Paint::Kind::image;
    p.image = image;
    p.imageArea = { ox, oy, ex, ey };
    p.angle = angle;
    p.alpha = alpha;
    return p;
}

//==============================================================================
void copyPremultipliedRGBA (const juce::Image& image, std::vector<std::uint8_t>& rgba)
{
    // The image is converted to ARGB first, so other formats yield the same byte layout. An empty
    // image leaves rgba empty.
    const auto argb = image.convertedToFormat (juce::Image::ARGB);
    const auto w = argb.getWidth(), h = argb.getHeight();
    rgba.resize ((size_t) juce::jmax (0, w) * (size_t) juce::jmax (0, h) * 4);
    if (rgba.empty())
        return;

    const juce::Image::BitmapData pixels (argb, juce::Image::BitmapData::readOnly);
    auto* dest = rgba.data();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, dest += 4)
        {
            // Bytes are copied as stored, so the colours stay premultiplied.
            const auto* p = reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (x, y));
            dest[0] = p->getRed();
            dest[1] = p->getGreen();
            dest[2] = p->getBlue();
            dest[3] = p->getAlpha();
        }
}

int Canvas::createImageRGBA (int w, int h, int flags, const std::uint8_t* data)
{
    // Returns 0 on failure, which no valid id uses since ids start at 1.
    if (w <= 0 || h <= 0 || data == nullptr)
        return 0;

    juce::Image image (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        const bool premultiplied = (flags & imagePremultiplied) != 0;

        for (int y = 0; y < h; ++y)
        {
            // Rows are read as tightly packed w * 4 bytes with no padding.
            const auto* src = data + (size_t) y * (size_t) w * 4;
            for (int x = 0; x < w; ++x, src += 4)
            {
                auto* dest = reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y));
                const auto a = src[3];
                if (premultiplied)
                {
                    // Channels above alpha are not valid premultiplied colours; keep them in range.
                    dest->setARGB (a, juce::jmin (src[0], a), juce::jmin (src[1], a), juce::jmin (src[2], a));
                }
                else
                {
                    dest->setARGB (a, src[0], src[1], src[2]);
                    // Straight colours are multiplied by alpha: alpha 128 with red 255 gives red
                    // of about 128.
                    dest->premultiply();
                }
            }
        }
    }

    // Ids only increase, so a deleted id is not handed out again by this canvas.
    const auto id = nextImageId++;
    images.emplace (id, std::move (image));
    return id;
}

// Erasing an unknown id does nothing.
void Canvas::deleteImage (int image) { images.erase (image); }

bool Canvas::getImageSize (int image, int& w, int& h) const
{
    const auto it = images.find (image);
    if (it == images.end())
        return false;

    w = it->second.getWidth();
    h = it->second.getHeight();
    return true;
}

//==============================================================================
int Canvas::createFont (const juce::String& name, const void* data, size_t size)
{
    // JUCE's FreeType loader crashes on data that is no font, so only font files get that far.
    if (data == nullptr || size < 12)
        return -1;

    // The 12-byte minimum keeps these four bytes readable. Accepts the sfnt version 00 01 00 00 or
    // the tags OTTO, true and ttcf.
    const auto tag = juce::String::fromUTF8 (static_cast<const char*> (data), 4);
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    const bool trueType = bytes[0] == 0 && bytes[1] == 1 && bytes[2] == 0 && bytes[3] == 0;
    if (! trueType && tag != "OTTO" && tag != "true" && tag != "ttcf")
        return -1;

    auto typeface = juce::Typeface::createSystemTypefaceFor (data, size);
    // A typeface with no height could not be sized, so it is rejected.
    if (typeface == nullptr || typeface->getAscent() + typeface->getDescent() <= 0.0f)
        return -1;

    return addFont (name, typeface);
}

int Canvas::addFont (const juce::String& name, juce::Typeface::Ptr typeface)
{
    if (typeface == nullptr)
        return -1;

    // The id is the index in fonts. Duplicate names are allowed, and findFont returns the first.
    fonts.push_back ({ name, std::move (typeface) });
    return (int) fonts.size() - 1;
}

int Canvas::findFont (const juce::String& name) const
{
    for (size_t i = 0; i < fonts.size(); ++i)
        if (fonts[i].name == name)
            return (int) i;
    return -1;
}

void Canvas::fontFace (int font) { state().font = font; }
void Canvas::fontSize (float size) { state().fontSize = juce::jmax (0.0f, size); }
void Canvas::textAlign (int alignFlags) { state().align = alignFlags; }

juce::Font Canvas::makeFont() const
{
    const auto id = state().font;
    // An invalid id falls back to a default juce::Font.
    if (id < 0 || id >= (int) fonts.size())
        return {};

    return juce::Font (fonts[(size_t) id].typeface).withHeight (state().fontSize);
}

float Canvas::textWidth (const juce::String& s) const
{
    const auto id = state().font;
    if (id < 0 || id >= (int) fonts.size() || s.isEmpty())
        return 0.0f;

    return makeFont().getStringWidthFloat (s);
}

float Canvas::text (float x, float y, const juce::String& s)
{
    const auto id = state().font;
    if (id < 0 || id >= (int) fonts.size())
        return x;

    const auto font = makeFont();
    const auto width = font.getStringWidthFloat (s);
    const auto align = state().align;

    // Example: width 40 centred at x = 100 starts at 80 and returns 120. With no horizontal flag,
    // x is the left edge.
    auto left = x;
    if ((align & alignCentre) != 0)
        left -= width * 0.5f;
    else if ((align & alignRight) != 0)
        left -= width;

    // Top adds the ascent, middle centres on the ascent and descent, and bottom subtracts the
    // descent. The baseline flag or no vertical flag leaves y as the baseline.
    auto baseline = y;
    if ((align & alignTop) != 0)
        baseline += font.getAscent();
    else if ((align & alignMiddle) != 0)
        baseline += (font.getAscent() - font.getDescent()) * 0.5f;
    else if ((align & alignBottom) != 0)
        baseline -= font.getDescent();

    if (target != nullptr && s.isNotEmpty())
    {
        // Glyph outlines are built in user units and mapped to device units. They go straight to
        // draw() with the fill paint, so the current path stays untouched, but scratch is
        // overwritten.
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, s, left, baseline);
        scratch.clear();
        glyphs.createPath (scratch);
        scratch.applyTransform (state().xform);
        draw (scratch, state().fill, 1.0f);
    }

    // Returns the advance even when no target exists, so layout still works without drawing.
    return left + width;
}
} // namespace vg
