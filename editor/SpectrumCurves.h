#pragma once

#include "platform/VectorGraphics.h"

#include <juce_graphics/juce_graphics.h>

#include <limits>

// The geometry of the spectrum view's curves: the plot's level and frequency scales, the corner
// softening of curve paths, and the hand-over of a curve to the vector canvas.

namespace cmn
{
/** How one curve is drawn. fillFlags 0 draws an open line only; any other value closes the curve
    down to the bottom of the plot and fills it, with bit 3 (gradientFill) as a vertical gradient
    from fillColour at the curve's highest point to transparent at the plot's bottom. */
struct CurveStyle
{
    static constexpr int gradientFill = 8;

    juce::Colour lineColour;
    juce::Colour fillColour;
    float lineWidth = 2.0f;
    int fillFlags = 0;
};

/** The fixed scales of the plot: -96 dB at the bottom to +12 dB at the top, 20 Hz at the left to
    20 kHz at the right on a logarithmic axis. */
namespace plot_scale
{
    constexpr double minDb = -96.0;
    constexpr double maxDb = 12.0;
}

/** Where a gain lies on the plot's level axis: 0 at the top (+12 dB), 1 at the bottom (-96 dB and
    below, and every gain that is not above 0). */
double levelToPlotPosition (double gain);

/** Where a frequency lies on the plot's frequency axis: 0 at 20 Hz, 1 at 20 kHz (0 for 0.01 Hz
    and below). */
float frequencyToPlotPosition (float frequency);

/** Replaces the path by the same outline with softened corners: exactly the outline that
    juce::Path::createPathWithRoundedCorners (cornerRadius) gives. The path is rebuilt in place
    with room for 5 x sizeHint floats; repeated calls on paths of similar size allocate nothing.
    Any thread. */
void roundPathCorners (juce::Path& path, float cornerRadius, int sizeHint);

/** Issues the path's elements to a sink with beginPath, moveTo, lineTo, quadTo, bezierTo,
    closePath and pathWinding (the vector canvas, or a recorder in tests).

    With fillFlags set, each sub-path starts at the bottom of `area` below its first point and
    rises to it, and a path that never closes is taken down to the bottom below its last point and
    closed, so that it can be filled. Closed sub-paths alternate between solid and hole.

    Returns rough bounds for the fill gradient: the span of the first points of the elements
    horizontally, and from the highest of them down to the bottom of `area`. */
template <typename Sink>
juce::Rectangle<float> addPathCommands (Sink& sink, const juce::Path& path, juce::Rectangle<float> area, int fillFlags)
{
    const float base = area.getBottom();
    const bool fill = fillFlags != 0;
    constexpr float inf = std::numeric_limits<float>::infinity();
    float left = inf, right = -inf, top = inf, lastX = 0.0f;
    bool begun = false;
    int closes = 0;

    auto note = [&] (float x, float y)
    {
        left = juce::jmin (left, x);
        right = juce::jmax (right, x);
        top = juce::jmin (top, y);
    };

    for (juce::Path::Iterator it (path); it.next();)
    {
        switch (it.elementType)
        {
            case juce::Path::Iterator::startNewSubPath:
                if (! begun)
                {
                    sink.beginPath();
                    begun = true;
                }
                if (fill)
                {
                    sink.moveTo (it.x1, base);
                    sink.lineTo (it.x1, it.y1);
                }
                else
                {
                    sink.moveTo (it.x1, it.y1);
                }
                note (it.x1, it.y1);
                lastX = it.x1;
                break;

            case juce::Path::Iterator::lineTo:
                sink.lineTo (it.x1, it.y1);
                note (it.x1, it.y1);
                lastX = it.x1;
                break;

            case juce::Path::Iterator::quadraticTo:
                sink.quadTo (it.x1, it.y1, it.x2, it.y2);
                note (it.x1, it.y1);
                lastX = it.x2;
                break;

            case juce::Path::Iterator::cubicTo:
                sink.bezierTo (it.x1, it.y1, it.x2, it.y2, it.x3, it.y3);
                note (it.x1, it.y1);
                lastX = it.x3;
                break;

            case juce::Path::Iterator::closePath:
                sink.closePath();
                sink.pathWinding (closes++ % 2 == 0 ? vg::Winding::solid : vg::Winding::hole);
                break;
        }
    }

    if (begun && closes == 0 && fill)
    {
        sink.lineTo (lastX, base);
        sink.closePath();
    }

    if (left > right)
        return {};
    return { left, top, right - left, base - top };
}

/** Issues the path to the canvas (addPathCommands). */
juce::Rectangle<float> addPathToNanoVG (vg::Canvas& canvas, const juce::Path& path, juce::Rectangle<float> area, int fillFlags);

/** Draws one curve over the plot area: filled as the style asks, then stroked. Nothing for an
    empty path or a style whose colours are both transparent. Render thread. */
void drawCurve (vg::Canvas& canvas, const juce::Path& path, const CurveStyle& style, juce::Rectangle<float> plotArea);
} // namespace cmn
