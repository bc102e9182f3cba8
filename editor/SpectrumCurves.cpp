/*
 * Maps gains and frequencies onto the plot's unit axes, softens the corners between consecutive
 * straight segments of a curve path, and hands a curve to the vector canvas. roundPathCorners
 * walks the path once into a per-thread element list and pulls each line's end back from every
 * line-to-line corner. It inserts a quadratic curve through each such corner and then rewrites the
 * path from the list. drawCurve issues the path through addPathCommands, fills it with a solid
 * colour or a vertical gradient over the returned bounds, then strokes it.
 */
#include "editor/SpectrumCurves.h"

#include <cmath>
#include <vector>

namespace cmn
{
double levelToPlotPosition (double gain)
{
    // This test also catches NaN. Gain 1 is 0 dB and gives (12 - 0) / 108 ≈ 0.111. Gains above +12
    // dB are not clamped and go negative: gain 10 (+20 dB) gives -0.074.
    if (! (gain > 0.0))
        return 1.0;
    const double db = juce::jmax (20.0 * std::log10 (gain), plot_scale::minDb);
    return (plot_scale::maxDb - db) / (plot_scale::maxDb - plot_scale::minDb);
}

float frequencyToPlotPosition (float frequency)
{
    // 1 kHz gives ln 50 / ln 1000 ≈ 0.566. Frequencies between 0.01 Hz and 20 Hz give negative
    // positions, and the guard keeps the logarithm away from zero and negative input.
    return frequency > 0.01f ? std::log (frequency / 20.0f) / std::log (1000.0f) : 0.0f;
}

//==============================================================================
namespace
{
/** One element of a path being rebuilt; the end point is the last pair used by its type. */
struct Element
{
    juce::Path::Iterator::PathElementType type;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;

    void setEnd (float x, float y) noexcept
    {
        switch (type)
        {
            case juce::Path::Iterator::quadraticTo: x2 = x; y2 = y; break;
            case juce::Path::Iterator::cubicTo:     x3 = x; y3 = y; break;
            default:                                x1 = x; y1 = y; break;
        }
    }
};

double lengthOf (juce::Point<float> a, juce::Point<float> b) noexcept
{
    return std::hypot ((double) (a.x - b.x), (double) (a.y - b.y));
}

/** The corner point moved back towards `from` along the incoming segment. Computed in the same
    precision as JUCE's own rounding, so the outlines match exactly. */
juce::Point<float> pullBack (juce::Point<float> join, juce::Point<float> from, float radius) noexcept
{
    const auto len = lengthOf (from, join);
    // Capping at 0.5 keeps the point at or before the segment's middle, so the two rounded corners
    // of one segment never cross. On a 10 px segment, radius 8 pulls back 5 px and radius 2 pulls
    // back 2 px.
    const auto prop = juce::jmin (0.5, radius / len);
    return { (float) (join.x - (join.x - from.x) * prop), (float) (join.y - (join.y - from.y) * prop) };
}
} // namespace

void roundPathCorners (juce::Path& path, float cornerRadius, int sizeHint)
{
    // Radii of 0.01 and below leave the path untouched.
    if (cornerRadius <= 0.01f)
        return;

    // The rebuilt elements, kept per thread so that steady use allocates nothing.
    thread_local std::vector<Element> out;
    out.clear();
    if (sizeHint > 0)
        out.reserve ((size_t) sizeHint);

    using It = juce::Path::Iterator;
    // previous and current are the start and end of the last element read. firstLineEnd is where
    // the sub-path's first element ends when that element is a line; it is kept for rounding the
    // start corner at closePath.
    juce::Point<float> previous, current, subPathStart, firstLineEnd;
    bool lastWasLine = false, firstWasLine = false, justStarted = false;
    size_t subPathStartIndex = 0;

    // Rounds the corner at `join` between a segment from `from` and one towards `to`: the last
    // element written ends short of the corner and a quadratic curve round it follows. Returns
    // whether the curve was added; `end` is where it ends.
    auto roundCorner = [&] (juce::Point<float> from, juce::Point<float> join, juce::Point<float> to, juce::Point<float>& end)
    {
        if (lengthOf (from, join) > 0.0 && ! out.empty())
        {
            const auto p = pullBack (join, from, cornerRadius);
            // out.back() is the element ending at the corner; its end moves back along the
            // incoming segment.
            out.back().setEnd (p.x, p.y);
        }

        if (! (lengthOf (to, join) > 0.0))
            return false;

        end = pullBack (join, to, cornerRadius);
        // The corner point becomes the curve's control point. With radius 2 and lines
        // (0,0)-(10,0)-(10,10), the first line now ends at (8,0) and the curve runs through
        // control (10,0) to (10,2), where the next line starts.
        out.push_back ({ It::quadraticTo, join.x, join.y, end.x, end.y });
        return true;
    };
    juce::Point<float> curveEnd;

    for (It it (path); it.next();)
    {
        const auto type = it.elementType;

        if (justStarted)
        {
            firstWasLine = type == It::lineTo;
            if (firstWasLine)
                firstLineEnd = { it.x1, it.y1 };
            justStarted = false;
        }

        switch (type)
        {
            case It::startNewSubPath:
                subPathStartIndex = out.size();
                out.push_back ({ type, it.x1, it.y1 });
                previous = current;
                current = subPathStart = { it.x1, it.y1 };
                // A new sub-path starts with no incoming line, so no corner is rounded across
                // sub-paths.
                lastWasLine = false;
                firstWasLine = false;
                justStarted = true;
                break;

            case It::lineTo:
            {
                const juce::Point<float> end (it.x1, it.y1);
                if (lastWasLine)
                    roundCorner (previous, current, end, curveEnd);
                out.push_back ({ type, end.x, end.y });
                lastWasLine = true;
                previous = current;
                current = end;
                break;
            }

            case It::quadraticTo:
                out.push_back ({ type, it.x1, it.y1, it.x2, it.y2 });
                // Joins to or from curves are left as they are; only corners between two lines are
                // rounded.
                lastWasLine = false;
                previous = current;
                current = { it.x2, it.y2 };
                break;

            case It::cubicTo:
                out.push_back ({ type, it.x1, it.y1, it.x2, it.y2, it.x3, it.y3 });
                lastWasLine = false;
                previous = current;
                current = { it.x3, it.y3 };
                break;

            case It::closePath:
            {
                if (lastWasLine)
                {
                    roundCorner (previous, current, subPathStart, curveEnd);
                    // The closing segment is written as an explicit line, so the start corner can
                    // shorten it in turn.
                    out.push_back ({ It::lineTo, subPathStart.x, subPathStart.y });
                }

                // The corner at the start, between the closing segment and the first line.
                if (firstWasLine)
                {
                    if (roundCorner (current, subPathStart, firstLineEnd, curveEnd))
                        out[subPathStartIndex].setEnd (curveEnd.x, curveEnd.y);
                }

                out.push_back ({ type });
                previous = current;
                current = subPathStart;
                break;
            }
        }
    }

    path.clear();   // keeps its storage
    if (sizeHint > 0)
        path.preallocateSpace (5 * sizeHint);

    for (const auto& e : out)
    {
        switch (e.type)
        {
            case It::startNewSubPath: path.startNewSubPath (e.x1, e.y1); break;
            case It::lineTo:          path.lineTo (e.x1, e.y1); break;
            case It::quadraticTo:     path.quadraticTo (e.x1, e.y1, e.x2, e.y2); break;
            case It::cubicTo:         path.cubicTo (e.x1, e.y1, e.x2, e.y2, e.x3, e.y3); break;
            case It::closePath:       path.closeSubPath(); break;
        }
    }
}

//==============================================================================
juce::Rectangle<float> addPathToNanoVG (vg::Canvas& canvas, const juce::Path& path, juce::Rectangle<float> area, int fillFlags)
{
    return addPathCommands (canvas, path, area, fillFlags);
}

void drawCurve (vg::Canvas& canvas, const juce::Path& path, const CurveStyle& style, juce::Rectangle<float> plotArea)
{
    if (path.isEmpty() || (style.lineColour.getAlpha() == 0 && style.fillColour.getAlpha() == 0))
        return;

    const auto bounds = addPathToNanoVG (canvas, path, plotArea, style.fillFlags);

    // Bounds of zero size would give a degenerate gradient, so such curves are only stroked.
    if (style.fillFlags != 0 && style.fillColour.getAlpha() != 0 && bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
    {
        if ((style.fillFlags & CurveStyle::gradientFill) != 0)
        {
            const float x = bounds.getCentreX();
            // The gradient runs from the curve's highest point down to the plot's bottom, fading
            // from fillColour to the same colour fully transparent.
            canvas.fillPaint (canvas.linearGradient (x, bounds.getY(), x, bounds.getBottom(),
                                                     style.fillColour, style.fillColour.withAlpha ((juce::uint8) 0)));
        }
        else
        {
            canvas.fillColour (style.fillColour);
        }
        // Fill and stroke both use the path issued above.
        canvas.fill();
    }

    if (style.lineWidth > 0.0f && style.lineColour.getAlpha() != 0)
    {
        canvas.strokeColour (style.lineColour);
        canvas.strokeWidth (style.lineWidth);
        canvas.stroke();
    }
}
} // namespace cmn
