/*
 * Draws each bitmap the plug-in embeds with JUCE's software renderer, from one shared constant
 * palette and no other state. drawKnobStrip stacks one paintKnob frame per value step.
 * drawControlPanel reads the panel_layout::cells table and, through frameBoundsInCell, puts knob
 * ticks, captions and value wells exactly where the strip frames will land on the picture. The
 * other functions each draw one fixed-size ARGB or RGB image and return it; none depends on
 * another's output, so they can be called in any order.
 */
#include "resources/ArtworkPainter.h"
#include "resources/ControlPanelLayout.h"

namespace cmn::artwork
{
namespace
{
// The look-and-feel's palette, and a few shades between its entries.
const juce::Colour windowBackground { 0xff0e1621 };
const juce::Colour base { 0xff17212b };
const juce::Colour baseHighlight { 0xff2c3847 };
const juce::Colour accent { 0xff276899 };
const juce::Colour text { 0xfffcfcfc };
const juce::Colour secondaryText { 0xff708499 };
const juce::Colour highlight { 0xff6ab2f2 };
const juce::Colour valueText { 0xff81b1ff };
const juce::Colour cardFill { 0xff1b2734 };
const juce::Colour cardBorder { 0xff27374a };

// The knob sweep runs from -0.75π to +0.75π, 270 degrees in all; JUCE measures these angles
// clockwise from twelve o'clock, so a proportion of 0.5 points the knob straight up.
constexpr float knobStartAngle = -juce::MathConstants<float>::pi * 0.75f;
constexpr float knobEndAngle = juce::MathConstants<float>::pi * 0.75f;

juce::Image makeImage (juce::Image::PixelFormat format, int w, int h)
{
    // A software image, so drawing is the same with or without a display.
    return juce::Image (format, w, h, true, juce::SoftwareImageType());
}

juce::Font makeFont (const juce::Typeface::Ptr& typeface, float height, float kerning = 0.0f)
{
    // Falls back to JUCE's default font when the typeface could not be loaded, so drawing still
    // succeeds.
    juce::Font font = typeface != nullptr ? juce::Font (typeface) : juce::Font();
    font.setHeight (height);
    font.setExtraKerningFactor (kerning);
    return font;
}

juce::Path arc (juce::Point<float> centre, float radius, float from, float to)
{
    juce::Path p;
    // Starts a new sub-path with no rotation, so the path holds just this arc.
    p.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, from, to, true);
    return p;
}

/** Where drawFrame puts a strip frame inside a control cell: the frame fitted and centred in
    the cell, then moved by the offset scaled like the frame. */
juce::Rectangle<float> frameBoundsInCell (const panel_layout::ControlCell& c, float panelW, float panelH)
{
    // Worked example for "semitones": the cell is about 215.1, 175.1, 100.0 x 175.1; scale =
    // min(100.0/64, 175.1/64) ≈ 1.563, so the frame is 100 x 100 centred at (265.1, 262.7), then
    // moved up by 23 × 1.563 ≈ 35.9 to centre y ≈ 226.8.
    const auto cell = juce::Rectangle<double> (c.x * panelW, c.y * panelH, c.width * panelW, c.height * panelH).toFloat();
    const float scale = juce::jmin (cell.getWidth() / (float) c.referenceWidth, cell.getHeight() / (float) c.referenceHeight);
    const auto frame = juce::Rectangle<float> ((float) c.referenceWidth * scale, (float) c.referenceHeight * scale)
                           .withCentre (cell.getCentre());
    return frame.translated ((float) c.offsetX * scale, (float) c.offsetY * scale);
}
} // namespace

void paintKnob (juce::Graphics& g, juce::Rectangle<float> area, float proportion)
{
    // Every length below is in frame pixels times s, so a 64-pixel area gives s = 1 and larger
    // areas scale the whole knob.
    const float s = area.getWidth() / (float) knobFrameSize;   // drawing units are frame pixels
    const auto centre = area.getCentre();
    // The proportion is clamped only for the angle: 0 gives the start angle, 1 the end angle, 0.5
    // an angle of 0.
    const float angle = knobStartAngle + juce::jlimit (0.0f, 1.0f, proportion) * (knobEndAngle - knobStartAngle);
    const juce::PathStrokeType arcStroke (4.5f * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    const float arcRadius = 27.0f * s;

    // Track and value arc.
    g.setColour (windowBackground);
    // The dark track goes down first so the value arc is drawn over it along the same radius and
    // stroke.
    g.strokePath (arc (centre, arcRadius, knobStartAngle, knobEndAngle), arcStroke);

    // Uses the raw proportion, so at 0 or below no value arc is stroked at all.
    if (proportion > 0.0f)
    {
        g.setColour (highlight);
        g.strokePath (arc (centre, arcRadius, knobStartAngle, angle), arcStroke);
    }

    // Soft contact shadow, then the dial body.
    const float bodyRadius = 19.5f * s;
    const auto body = juce::Rectangle<float> (bodyRadius * 2.0f, bodyRadius * 2.0f).withCentre (centre);

    // Three translucent rings, drawn largest first and each shifted down by i × 0.6 units, overlap
    // so the shadow is darkest next to the body.
    for (int i = 3; i >= 1; --i)
    {
        g.setColour (juce::Colours::black.withAlpha (0.12f));
        g.fillEllipse (body.expanded ((float) i * 0.6f * s).translated (0.0f, (float) i * 0.6f * s));
    }

    // Vertical gradient from a lighter top to a darker bottom of the dial body.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff324559), centre.x, body.getY(),
                                             juce::Colour (0xff233243), centre.x, body.getBottom(), false));
    g.fillEllipse (body);

    g.setColour (juce::Colour (0xff41566d));
    // Inset by half the one-unit stroke so the outline stays inside the filled body.
    g.drawEllipse (body.reduced (0.5f * s), 1.0f * s);

    // Pointer.
    const auto inner = centre.getPointOnCircumference (6.5f * s, angle);
    const auto outer = centre.getPointOnCircumference (15.5f * s, angle);
    juce::Path pointer;
    pointer.startNewSubPath (inner);
    pointer.lineTo (outer);
    g.setColour (text);
    g.strokePath (pointer, juce::PathStrokeType (3.0f * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Image drawKnobStrip()
{
    // A 64 x 8128 image: 127 square frames stacked top to bottom.
    auto image = makeImage (juce::Image::ARGB, knobFrameSize, knobFrameSize * knobFrameCount);
    juce::Graphics g (image);

    // Frame i shows proportion i/126, so frame 0 is empty, frame 126 is full and frame 63 points
    // straight up.
    for (int i = 0; i < knobFrameCount; ++i)
        paintKnob (g, juce::Rectangle<float> (0.0f, (float) (i * knobFrameSize), (float) knobFrameSize, (float) knobFrameSize),
                   (float) i / (float) (knobFrameCount - 1));

    return image;
}

juce::Image drawLedStrip()
{
    // Two 54-pixel frames stacked: off at the top, on below.
    auto image = makeImage (juce::Image::ARGB, ledFrameSize, ledFrameSize * 2);
    juce::Graphics g (image);

    for (int frame = 0; frame < 2; ++frame)
    {
        const bool on = frame == 1;
        // Centres fall at y = 27 for frame 0 and y = 81 for frame 1.
        const auto centre = juce::Point<float> (ledFrameSize * 0.5f, ledFrameSize * (0.5f + (float) frame));

        if (on)
        {
            // Radial glow that fades to transparent 26 pixels out, filled in a 52-pixel circle so
            // it stays inside the 54-pixel frame.
            juce::ColourGradient glow (highlight.withAlpha (0.55f), centre, highlight.withAlpha (0.0f),
                                       centre.translated (26.0f, 0.0f), true);
            g.setGradientFill (glow);
            g.fillEllipse (juce::Rectangle<float> (52.0f, 52.0f).withCentre (centre));
        }

        const auto bezel = juce::Rectangle<float> (30.0f, 30.0f).withCentre (centre);
        g.setColour (windowBackground);
        g.fillEllipse (bezel);
        g.setColour (on ? juce::Colour (0xff3d6f9c) : baseHighlight);
        g.drawEllipse (bezel.reduced (1.0f), 2.0f);

        const auto lens = juce::Rectangle<float> (18.0f, 18.0f).withCentre (centre);

        if (on)
        {
            // The light stop is offset up and left of centre, so the lit lens looks highlighted
            // from the top left.
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xffe4f2ff), centre.translated (-2.0f, -3.0f),
                                                     highlight, centre.translated (9.0f, 9.0f), true));
        }
        else
        {
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2a4058), centre.translated (-2.0f, -3.0f),
                                                     juce::Colour (0xff1a2a3a), centre.translated (9.0f, 9.0f), true));
        }

        g.fillEllipse (lens);
    }

    return image;
}

juce::Image drawControlPanel (const Fonts& fonts)
{
    using namespace panel_layout;
    // 1628 x 623, the same size the layout table's fractions refer to.
    const float W = (float) backgroundWidth, H = (float) backgroundHeight;
    auto image = makeImage (juce::Image::ARGB, backgroundWidth, backgroundHeight);
    juce::Graphics g (image);

    // The plate: rounded, with transparent corners (the panel is not opaque).
    const auto plate = juce::Rectangle<float> (W, H).reduced (1.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1a2430), 0.0f, 0.0f, juce::Colour (0xff141d27), 0.0f, H, false));
    g.fillRoundedRectangle (plate, 30.0f);
    g.setColour (baseHighlight);
    // Inset by 1.5, half the 3-pixel stroke, so the border lies inside the plate's edge.
    g.drawRoundedRectangle (plate.reduced (1.5f), 29.0f, 3.0f);

    const auto titleFont = makeFont (fonts.bold, 27.0f, 0.14f);
    const auto captionFont = makeFont (fonts.bold, 27.0f, 0.08f);

    // Captures g and titleFont by reference; draws the card fill and border, the title in a
    // 34-pixel band 16 pixels below the card's top, and a 36 x 4 accent rule 8 pixels under that
    // band.
    auto card = [&] (juce::Rectangle<float> r, const juce::String& title)
    {
        g.setColour (cardFill);
        g.fillRoundedRectangle (r, 20.0f);
        g.setColour (cardBorder);
        g.drawRoundedRectangle (r.reduced (1.25f), 19.0f, 2.5f);

        // Title with a short accent rule under it.
        g.setFont (titleFont);
        g.setColour (secondaryText);
        const auto titleArea = juce::Rectangle<float> (r.getX(), r.getY() + 16.0f, r.getWidth(), 34.0f);
        g.drawText (title, titleArea, juce::Justification::centred, false);
        g.setColour (accent);
        g.fillRoundedRectangle (juce::Rectangle<float> (36.0f, 4.0f).withCentre ({ r.getCentreX(), titleArea.getBottom() + 8.0f }), 2.0f);
    };

    // Card rectangles are in background pixels; the tone card starts lower to leave room for the
    // brand line.
    card ({ 138.0f, 40.0f, 260.0f, 545.0f }, "PITCH");
    card ({ 470.0f, 236.0f, 690.0f, 349.0f }, "TONE");
    card ({ 1230.0f, 40.0f, 260.0f, 545.0f }, "OUTPUT");

    // Brand line in the free area above the tone section.
    {
        const juce::Rectangle<float> brand (486.0f, 52.0f, 560.0f, 196.0f);
        g.setFont (makeFont (fonts.bold, 76.0f, 0.06f));
        g.setColour (text);
        g.drawText ("QUILLET", brand.withHeight (90.0f), juce::Justification::centredLeft, false);
        g.setFont (makeFont (fonts.regular, 28.0f, 0.32f));
        g.setColour (secondaryText);
        g.drawText ("PITCH SHIFTER", brand.withTrimmedTop (92.0f).withHeight (36.0f), juce::Justification::centredLeft, false);

        // Two waves an interval apart: the product's motif.
        const float top = brand.getY() + 150.0f;
        for (int w = 0; w < 2; ++w)
        {
            juce::Path wave;
            const float cycles = w == 0 ? 3.0f : 4.5f;
            for (int i = 0; i <= 200; ++i)
            {
                const float t = (float) i / 200.0f;
                const float x = brand.getX() + t * 520.0f;
                const float y = top + 14.0f * std::sin (t * cycles * juce::MathConstants<float>::twoPi) * std::sin (t * juce::MathConstants<float>::pi);
                if (i == 0)
                    wave.startNewSubPath (x, y);
                else
                    wave.lineTo (x, y);
            }
            g.setColour (w == 0 ? accent.withAlpha (0.9f) : highlight.withAlpha (0.55f));
            g.strokePath (wave, juce::PathStrokeType (3.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    }

    // The LED cell gets only a caption; every other cell gets ticks, a caption and a value well.
    for (const auto& c : cells)
    {
        const auto frame = frameBoundsInCell (c, W, H);
        const auto cellBounds = juce::Rectangle<double> (c.x * W, c.y * H, c.width * W, c.height * H).toFloat();

        // In the table only the "PwrLed" entry has resourceId 2; the knob cells carry 4.
        if (c.resourceId == 2)
        {
            // Power LED: caption to its left, in line with it.
            g.setFont (captionFont);
            g.setColour (secondaryText);
            g.drawText (c.caption, juce::Rectangle<float> (frame.getX() - 130.0f, frame.getY(), 122.0f, frame.getHeight()),
                        juce::Justification::centredRight, false);
            continue;
        }

        // Scale marks just outside the knob's arc: eleven ticks, longer at both ends and the centre.
        const auto centre = frame.getCentre();
        // Knob frame pixels per panel pixel, about 1.563 for "semitones".
        const float unit = frame.getWidth() / (float) artwork::knobFrameSize;
        for (int i = 0; i <= 10; ++i)
        {
            // Ticks sit at tenths of the same sweep paintKnob uses, so tick i lines up with the
            // pointer at proportion i/10.
            const float a = knobStartAngle + (float) i / 10.0f * (knobEndAngle - knobStartAngle);
            const bool major = i == 0 || i == 5 || i == 10;
            // The knob arc's outer edge is 27 + 2.25 = 29.25 units, so 31.5 units plus 3 pixels
            // clears it; for "semitones" r0 ≈ 52.2, with major ticks reaching 63.2 and minor ones
            // 58.2.
            const float r0 = 31.5f * unit + 3.0f;
            const float r1 = r0 + (major ? 11.0f : 6.0f);
            g.setColour (major ? secondaryText : secondaryText.withAlpha (0.55f));
            juce::Path tick;
            tick.startNewSubPath (centre.getPointOnCircumference (r0, a));
            tick.lineTo (centre.getPointOnCircumference (r1, a));
            g.strokePath (tick, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }

        // Caption above the knob.
        g.setFont (captionFont);
        g.setColour (text.withAlpha (0.8f));
        // A 220-pixel-wide caption band centred on the knob, its top 48 pixels above the frame.
        g.drawText (c.caption, juce::Rectangle<float> (centre.x - 110.0f, frame.getY() - 48.0f, 220.0f, 32.0f),
                    juce::Justification::centred, false);

        // Value well where the knob's text box sits (the bottom of its cell).
        const float boxHeight = (float) (valueBoxHeight / sizeFactor);
        // Placed against the cell's bottom, not the offset frame, and reduced to 46 pixels high;
        // it is 136 pixels wide and centred on the cell.
        const auto box = juce::Rectangle<float> (cellBounds.getCentreX() - 68.0f, cellBounds.getBottom() - boxHeight,
                                                 136.0f, boxHeight).reduced (0.0f, 2.0f);
        g.setColour (windowBackground);
        g.fillRoundedRectangle (box, 10.0f);
        g.setColour (cardBorder);
        g.drawRoundedRectangle (box.reduced (1.0f), 9.0f, 2.0f);
    }

    return image;
}

juce::Image drawLogo()
{
    // A 512 x 512 image with the rounded square inset 8 pixels on every side.
    auto image = makeImage (juce::Image::ARGB, 512, 512);
    juce::Graphics g (image);

    const auto square = juce::Rectangle<float> (8.0f, 8.0f, 496.0f, 496.0f);
    // Diagonal gradient from darker at the bottom left to lighter at the top right.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1f5783), 8.0f, 504.0f, juce::Colour (0xff4f9be0), 504.0f, 8.0f, false));
    g.fillRoundedRectangle (square, 112.0f);
    g.setColour (juce::Colours::white.withAlpha (0.10f));
    g.drawRoundedRectangle (square.reduced (3.0f), 109.0f, 6.0f);

    // A "Q" whose ring holds two waves an interval apart, its tail a quill stroke.
    const juce::Point<float> c (248.0f, 242.0f);
    const float r = 132.0f;
    g.setColour (text);
    // The ring has radius 132 and a 42-pixel stroke, centred on its path.
    g.drawEllipse (juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (c), 42.0f);

    juce::Path tail;
    // The tail starts inside the ring at 0.55 r, down and to the right of centre, and curves out
    // past the ring to 1.62 r.
    tail.startNewSubPath (c.getPointOnCircumference (r * 0.55f, juce::MathConstants<float>::pi * 0.75f));
    tail.quadraticTo (c.getPointOnCircumference (r * 1.15f, juce::MathConstants<float>::pi * 0.70f),
                      c.getPointOnCircumference (r * 1.62f, juce::MathConstants<float>::pi * 0.76f));
    g.strokePath (tail, juce::PathStrokeType (42.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // Two waves across 184 pixels centred on the ring: 1.5 cycles at amplitude 38 and 2.25 cycles
    // at amplitude 22, the second fainter and thinner.
    for (int w = 0; w < 2; ++w)
    {
        juce::Path wave;
        const float cycles = w == 0 ? 1.5f : 2.25f;
        const float amp = w == 0 ? 38.0f : 22.0f;
        for (int i = 0; i <= 120; ++i)
        {
            const float t = (float) i / 120.0f;
            const float x = c.x - 92.0f + t * 184.0f;
            const float y = c.y + amp * std::sin (t * cycles * juce::MathConstants<float>::twoPi);
            if (i == 0)
                wave.startNewSubPath (x, y);
            else
                wave.lineTo (x, y);
        }
        g.setColour (w == 0 ? text : text.withAlpha (0.55f));
        g.strokePath (wave, juce::PathStrokeType (w == 0 ? 18.0f : 12.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    return image;
}

juce::Image drawStatusSwitch()
{
    // Two 64-pixel-high frames: off at y 0, on at y 64.
    auto image = makeImage (juce::Image::ARGB, 134, 128);
    juce::Graphics g (image);

    for (int frame = 0; frame < 2; ++frame)
    {
        const bool on = frame == 1;
        const float top = 64.0f * (float) frame;
        const auto track = juce::Rectangle<float> (6.0f, top + 10.0f, 122.0f, 44.0f);

        g.setColour (on ? accent : windowBackground);
        g.fillRoundedRectangle (track, 22.0f);
        g.setColour (on ? juce::Colour (0xff3a85c0) : baseHighlight);
        g.drawRoundedRectangle (track.reduced (1.5f), 20.5f, 3.0f);

        // The 34-pixel knob is centred on the track's middle height (top + 10 + 22) and at x 30
        // when off or x 104 when on, near the ends of the track that spans x 6 to 128.
        const auto knob = juce::Rectangle<float> (34.0f, 34.0f).withCentre ({ on ? 104.0f : 30.0f, top + 32.0f });
        g.setColour (juce::Colours::black.withAlpha (0.3f));
        g.fillEllipse (knob.translated (0.0f, 1.5f));
        g.setColour (on ? text : secondaryText);
        g.fillEllipse (knob);
    }

    return image;
}

juce::Image drawLevelBar (bool vertical)
{
    const int length = 540, thickness = 14;
    // RGB with no alpha; the gradient fills every pixel.
    auto image = makeImage (juce::Image::RGB, vertical ? thickness : length, vertical ? length : thickness);
    juce::Graphics g (image);

    // Green at the quiet end through olive to amber at full scale.
    juce::ColourGradient gradient;
    gradient.isRadial = false;
    // Vertical bars run green at the bottom to amber at the top; horizontal bars run left to
    // right.
    if (vertical)
    {
        gradient.point1 = { 0.0f, (float) length };
        gradient.point2 = { 0.0f, 0.0f };
    }
    else
    {
        gradient.point1 = { 0.0f, 0.0f };
        gradient.point2 = { (float) length, 0.0f };
    }
    // Three stops at 0, 0.5 and 1, so the olive shade falls exactly at mid-length (270 pixels).
    gradient.addColour (0.0, juce::Colour (66, 106, 2));
    gradient.addColour (0.5, juce::Colour (112, 155, 12));
    gradient.addColour (1.0, juce::Colour (225, 183, 54));
    g.setGradientFill (gradient);
    g.fillAll();
    return image;
}

juce::Image drawFaderThumb (bool vertical)
{
    // 63 x 74 for the horizontal fader's thumb, 94 x 38 for the vertical fader's.
    const int w = vertical ? 94 : 63, h = vertical ? 38 : 74;
    auto image = makeImage (juce::Image::ARGB, w, h);
    juce::Graphics g (image);

    // Inset 5 x 3 for the horizontal thumb and 3 x 3 for the vertical one.
    const auto cap = juce::Rectangle<float> ((float) w, (float) h).reduced (vertical ? 3.0f : 5.0f, vertical ? 3.0f : 3.0f);
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    // The shadow is one pixel larger than the cap and moved down 1.5 pixels, drawn before the cap
    // so only its edge shows.
    g.fillRoundedRectangle (cap.translated (0.0f, 1.5f).expanded (1.0f), 9.0f);

    if (vertical)
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3b4c61), 0.0f, cap.getY(), juce::Colour (0xff263342), 0.0f, cap.getBottom(), false));
    else
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3b4c61), cap.getX(), 0.0f, juce::Colour (0xff263342), cap.getRight(), 0.0f, false));

    g.fillRoundedRectangle (cap, 8.0f);
    g.setColour (juce::Colour (0xff52677f));
    g.drawRoundedRectangle (cap.reduced (1.0f), 7.0f, 2.0f);

    // Grip: a light centre line between two faint ones.
    for (int i = -1; i <= 1; ++i)
    {
        // Three grip lines at i = -1, 0 and 1: the centre one 4 pixels thick in full text colour,
        // the outer ones 2 pixels at 22 % alpha, spaced 8 pixels apart across the vertical thumb
        // or 11 across the horizontal one.
        g.setColour (i == 0 ? text : text.withAlpha (0.22f));
        const float thickness = i == 0 ? 4.0f : 2.0f;
        if (vertical)
            g.fillRoundedRectangle (juce::Rectangle<float> (cap.getWidth() - 22.0f, thickness)
                                        .withCentre (cap.getCentre().translated (0.0f, (float) i * 8.0f)), thickness * 0.5f);
        else
            g.fillRoundedRectangle (juce::Rectangle<float> (thickness, cap.getHeight() - 18.0f)
                                        .withCentre (cap.getCentre().translated ((float) i * 11.0f, 0.0f)), thickness * 0.5f);
    }

    return image;
}
} // namespace cmn::artwork
