// Writes one PNG showing all embedded artwork as the plug-in uses it, for reviewing the look:
//
//   quillet_artwork_contact_sheet <output.png>
//
// The control panel with its knobs (frames 0, 63 and 126) and the LED, control cells outlined;
// knob and LED frames; every icon in its normal, over, down, disabled and toggled-on colours;
// the decorations; the status switch halves; the meter bar and fader thumb; the logo; text in
// both fonts. Software rendering only: no display needed.

#include "resources/ControlPanelLayout.h"
#include "ui/BinResManager.h"
#include "ui/ControlImageStrip.h"
#include "ui/PluginLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

namespace
{
using cmn::BinResManager;
namespace ResId = cmn::ResId;

// Bundles the Graphics context and look-and-feel that every drawing helper uses. It holds
// references only, so main creates it after both and lets it go out of scope with them.
struct Sheet
{
    juce::Graphics& g;
    cmn::PluginLookAndFeel& laf;

    // Draws a section heading in upper case, bold at 13 px, in an 18-pixel-high box starting at y.
    // Callers place the section's content 20 to 30 px lower so the content clears it.
    void caption (const juce::String& text, float x, float y, float w = 400.0f)
    {
        g.setColour (laf.secondaryTextColour);
        g.setFont (laf.boldFont.withHeight (13.0f));
        g.drawText (text.toUpperCase(), juce::Rectangle<float> (x, y, w, 18.0f), juce::Justification::centredLeft, false);
    }

    // Draws a centred 11 px label inside the given box. The final false turns off the ellipsis, so
    // a name too long for the box is not shortened with dots.
    void small (const juce::String& text, juce::Rectangle<float> area)
    {
        g.setColour (laf.secondaryTextColour);
        g.setFont (laf.regularFont.withHeight (11.0f));
        g.drawText (text, area, juce::Justification::centred, false);
    }
};

/** The control panel at a given size with its controls drawn through their strips. */
void drawControlPanel (Sheet& s, juce::Rectangle<int> area, bool outlineCells)
{
    using namespace cmn::panel_layout;
    auto& g = s.g;
    // The background is resampled to the area's exact size, so every cell position below must be
    // mapped with that same width and height.
    const auto background = BinResManager::getImage (ResId::controlPanel);
    const auto scaled = cmn::resizeImageHighQuality (background, area.getWidth(), area.getHeight());
    g.drawImageAt (scaled, area.getX(), area.getY());

    const int knobFrames[] = { 0, 63, 126 };
    int knobIndex = 0;
    // Converts layout units into area pixels so the value box and its font grow with the panel. It
    // is taken from the width alone, so the height of the area does not change the text size.
    const float scale = (float) area.getWidth() / (float) backgroundWidth / (float) sizeFactor;

    for (const auto& c : cells)
    {
        // Each cell gets its own strip from the layout's coordinates and reference size.
        // getBoundsInPanel maps the cell into a panel of the area's size, and adding the area's
        // origin places it on the sheet.
        cmn::ControlImageStrip strip (c.resourceId, c.x, c.y, c.width, c.height, c.offsetX, c.offsetY,
                                      c.referenceWidth, c.referenceHeight);
        const auto cell = strip.getBoundsInPanel (area.getWidth(), area.getHeight()) + area.getPosition();
        const bool isLed = c.resourceId == ResId::powerLedStrip;
        // The LED always shows frame 1. Knobs take 0, 63 and 126 in turn, counting knobs only, so
        // the fourth knob shows frame 0 again.
        const int frame = isLed ? 1 : knobFrames[knobIndex++ % 3];

        strip.drawFrame (g, frame, cell.toFloat());

        if (! isLed)
        {
            // The knob's value box, as the knob's own text box shows it.
            const float boxH = (float) valueBoxHeight * scale;
            // The value box is the bottom strip of the cell, valueBoxHeight layout units high once
            // scaled, which is where the knob's own text box sits.
            const auto box = cell.toFloat().removeFromBottom (boxH);
            // Only frames 0, 63 and 126 reach here, so the three labels cover every case.
            const juce::String value = frame == 0 ? "-12" : (frame == 63 ? "0" : "+12");
            g.setColour (juce::Colour (0xff81b1ff));
            g.setFont (s.laf.regularFont.withHeight (14.0f * scale));
            g.drawText (value, box, juce::Justification::centred, false);
        }

        if (outlineCells)
        {
            // The outline is drawn after the cell's frame and value text so it lies on top of
            // them. At 80% alpha the artwork still shows through it.
            g.setColour (juce::Colours::red.withAlpha (0.8f));
            g.drawRect (cell, 1);
        }
    }
}

// Draws one row: the name in a 110 px box, the icon in five button states spaced 34 px apart
// starting 116 px right of x, then one 46 px copy. A missing drawable leaves only the name.
void drawIconRow (Sheet& s, int id, const juce::String& name, float x, float y)
{
    auto& g = s.g;
    auto& laf = s.laf;
    auto icon = BinResManager::getDrawable (id);
    s.small (name, { x, y, 110.0f, 26.0f });

    if (icon == nullptr)
        return;

    // A default-constructed background colour means the state has no button fill.
    struct State { const char* label; juce::Colour colour; juce::Colour background; };
    const State states[] = {
        { "normal", laf.secondaryTextColour, juce::Colour() },
        { "over", laf.textColour, laf.getExtraColour2() },
        { "down", laf.secondaryTextColour, laf.getExtraColour3() },
        { "disabled", laf.secondaryTextColour.withAlpha ((juce::uint8) 0x80), juce::Colour() },
        { "on", laf.highlightColour, laf.getExtraColour3() },
    };

    float cx = x + 116.0f;

    for (const auto& state : states)
    {
        const juce::Rectangle<float> button (cx, y, 26.0f, 26.0f);   // toolbar button size

        // A default Colour is transparent black. Comparing against it skips the rounded fill for
        // the normal and disabled states.
        if (state.background != juce::Colour())
        {
            g.setColour (state.background);
            // The corner radius is one eighth of the 26 px button, which is 3.25 px.
            g.fillRoundedRectangle (button, 26.0f / 8.0f);
        }

        // replaceColour changes the drawable in place, so each state recolours a fresh copy and
        // the next state still starts from the black original.
        auto copy = icon->createCopy();
        copy->replaceColour (juce::Colours::black, state.colour);
        // A 3 px inset leaves a 20 x 20 area for the icon inside the 26 px button.
        copy->drawWithin (g, button.reduced (3.0f), juce::RectanglePlacement::centred, 1.0f);
        // Each step is the 26 px button width plus an 8 px gap.
        cx += 34.0f;
    }

    // Large, for checking the shapes.
    auto large = icon->createCopy();
    large->replaceColour (juce::Colours::black, laf.textColour);
    // After the loop, cx is x + 116 + 5 × 34 = x + 286. The 46 px box spans y − 10 to y + 36, so
    // its centre (y + 13) lines up with the centre of the 26 px buttons.
    large->drawWithin (g, { cx + 6.0f, y - 10.0f, 46.0f, 46.0f }, juce::RectanglePlacement::centred, 1.0f);
}
} // namespace

// Renders the whole sheet in software into one image and writes it as a PNG. It returns 1 if the
// argument count is wrong or the file cannot be written.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: quillet_artwork_contact_sheet <output.png>\n");
        return 1;
    }

    // The JUCE GUI subsystem stays up for the whole of main, so the look-and-feel, fonts and
    // resource images it creates remain usable until the PNG is written.
    juce::ScopedJuceInitialiser_GUI juceGui;
    auto* laf = cmn::PluginLookAndFeel::getInstance();

    // The image starts cleared and is then filled with the window background. SoftwareImageType
    // keeps all drawing off any display.
    juce::Image sheetImage (juce::Image::ARGB, 1720, 1380, true, juce::SoftwareImageType());
    juce::Graphics g (sheetImage);
    g.fillAll (laf->windowBackgroundColour);
    Sheet s { g, *laf };

    // Control panel: the product's size, and larger with the cells outlined.
    s.caption ("Control panel at product size (651 x 249)", 20, 14);
    drawControlPanel (s, { 20, 36, 651, 249 }, false);
    s.caption ("Control panel at 0.6, cells outlined; knob frames 0, 63, 126", 700, 14, 700);
    // The area is the product size scaled by 1.5: 651 × 1.5 = 976.5 and 249 × 1.5 = 373.5, rounded
    // to 977 x 374.
    drawControlPanel (s, { 700, 36, 977, 374 }, true);

    // Knob and LED frames.
    s.caption ("Knob frames 0 / 31 / 63 / 95 / 126 (64 px, then 2x)", 20, 300);
    {
        // Only drawFrame is used on this strip, always with an explicit target rectangle.
        cmn::ControlImageStrip knob (ResId::knobStrip, 0, 0, 1, 1, 0, 0, 64, 64);
        const int frames[] = { 0, 31, 63, 95, 126 };
        float x = 20.0f;

        for (int f : frames)
        {
            // Each frame is drawn twice, at 64 px and at 128 px. The 134 px column step fits the
            // larger copy plus a 6 px gap.
            knob.drawFrame (g, f, { x, 324.0f, 64.0f, 64.0f });
            knob.drawFrame (g, f, { x, 396.0f, 128.0f, 128.0f });
            s.small (juce::String (f), { x, 526.0f, 64.0f, 14.0f });
            x += 134.0f;
        }

        // The LED strip has an off frame (0) and an on frame (1).
        cmn::ControlImageStrip led (ResId::powerLedStrip, 0, 0, 1, 1, 0, 0, 54, 54);
        s.caption ("LED off / on", 20, 556);
        for (int f = 0; f < 2; ++f)
        {
            // Each state is shown at 54 px and again at 108 px, 60 px to its right. The two pairs
            // are 200 px apart.
            led.drawFrame (g, f, { 20.0f + (float) f * 200.0f, 580.0f, 54.0f, 54.0f });
            led.drawFrame (g, f, { 80.0f + (float) f * 200.0f, 580.0f, 108.0f, 108.0f });
        }
    }

    // Icons in their button colours.
    s.caption ("Icons: normal, over, down, disabled, toggled on; large", 20, 700, 600);
    {
        struct Icon { int id; const char* name; };
        // The numbers in the names are shown only as label text.
        const Icon icons[] = {
            { ResId::menuIcon, "menu 64020" }, { ResId::saveIcon, "save 64028" }, { ResId::saveAsIcon, "save as 64029" },
            { ResId::undoIcon, "undo 64030" }, { ResId::redoIcon, "redo 64027" }, { ResId::stateAIcon, "A 64014" },
            { ResId::stateBIcon, "B 64015" }, { ResId::syncIcon, "sync 64016" }, { ResId::previousIcon, "previous 64022" },
            { ResId::nextIcon, "next 64023" }, { ResId::deleteIcon, "delete 64017" }, { ResId::closeIcon, "close 64012" },
            { ResId::inputMutedIcon, "muted 64019" },
        };

        float y = 730.0f;
        for (size_t i = 0; i < std::size (icons); ++i)
        {
            // The first seven icons fill the left column and the rest fill the right. i % 7
            // restarts the 52 px rows, so the eighth icon lands at x 420, y 730.
            const float x = i < 7 ? 20.0f : 420.0f;
            drawIconRow (s, icons[i].id, icons[i].name, x, y + 52.0f * (float) (i % 7));
        }
    }

    // Drawn-unchanged SVGs.
    s.caption ("Unrecoloured SVGs: new version, winter, autumn", 840, 430, 500);
    {
        const int ids[] = { ResId::newVersionIcon, ResId::winterDecoration, ResId::autumnDecoration };
        float x = 840.0f;
        for (int id : ids)
        {
            // A null drawable is skipped, but x still advances so the remaining columns stay in
            // place.
            if (auto d = BinResManager::getDrawableWithOpacity (id, 1.0f))
            {
                d->drawWithin (g, { x, 454.0f, 120.0f, 120.0f }, juce::RectanglePlacement::centred, 1.0f);
                // The 40 px copy ends at y 574, the same bottom edge as the 120 px copy (454 +
                // 120).
                d->drawWithin (g, { x + 130.0f, 534.0f, 40.0f, 40.0f }, juce::RectanglePlacement::centred, 1.0f);
            }
            x += 190.0f;
        }
    }

    // Status bar pieces.
    s.caption ("Status bar: switch halves, meter bar, fader thumb", 840, 780, 600);
    {
        const auto bar = juce::Rectangle<float> (840.0f, 800.0f, 560.0f, 30.0f);
        g.setColour (laf->barBackgroundColour);
        g.fillRect (bar.withWidth (840.0f));

        const auto switchImage = BinResManager::getImage (ResId::statusSwitch);
        // The switch image holds two stacked halves: the top half is off and the bottom half is
        // on. Integer division drops the last row if the height is odd.
        const auto off = switchImage.getClippedImage ({ 0, 0, switchImage.getWidth(), switchImage.getHeight() / 2 });
        const auto on = switchImage.getClippedImage ({ 0, switchImage.getHeight() / 2, switchImage.getWidth(), switchImage.getHeight() / 2 });
        g.setColour (laf->getExtraColour4());
        g.setFont (laf->regularFont);
        g.drawText ("Bypass:", juce::Rectangle<float> (850.0f, 800.0f, 60.0f, 30.0f), juce::Justification::centredLeft, false);
        // The halves are shown stretched to the bar's 50 x 24 size here, and at their native size
        // further below.
        g.drawImage (off, { 912.0f, 804.0f, 50.0f, 24.0f }, juce::RectanglePlacement::stretchToFit);
        g.drawImage (on, { 972.0f, 804.0f, 50.0f, 24.0f }, juce::RectanglePlacement::stretchToFit);
        g.drawImageAt (off, 1040, 840);
        g.drawImageAt (on, 1190, 840);

        // A fader: the meter bar two-thirds full, the thumb over it.
        const auto meter = BinResManager::getImage (ResId::levelBarHorizontal);
        const auto thumb = BinResManager::getImage (ResId::faderThumbHorizontal);
        const juce::Rectangle<float> fader (1040.0f, 800.0f, 180.0f, 30.0f);
        g.setColour (laf->textColour);
        g.setFont (laf->boldFont);
        g.drawText ("INP", fader.withWidth (40.0f), juce::Justification::centred, false);
        // The meter area is what is left after the 40 px label, inset 3 px top and bottom: 140 x
        // 24 px.
        const auto bars = fader.withTrimmedLeft (40.0f).reduced (0.0f, 3.0f);
        for (int i = 0; i < 2; ++i)
        {
            // Two 9 px bars at offsets 2 and 13 px, so the second ends at 22 of the 24 px.
            const auto b = bars.withHeight (9.0f).translated (0.0f, 2.0f + (float) i * 11.0f);
            g.setColour (juce::Colours::black);
            g.fillRect (b);
            // Saving and restoring the state keeps the clip to one bar. The meter image is
            // stretched over the whole bar, and the clip shows only its left 66% or 52% as the
            // level.
            g.saveState();
            g.reduceClipRegion (b.withWidth (b.getWidth() * (i == 0 ? 0.66f : 0.52f)).toNearestInt());
            g.drawImage (meter, b, juce::RectanglePlacement::stretchToFit);
            g.restoreState();
        }
        // The thumb keeps a 63 : 74 width-to-height ratio. At 30 px high it is about 25.5 px wide.
        const float thumbH = 30.0f, thumbW = 63.0f * thumbH / 74.0f;
        // The thumb is centred 74% along the bars: 1080 + 140 × 0.74 = 1183.6, minus half its
        // width, gives x ≈ 1170.8.
        g.drawImage (thumb, { bars.getX() + bars.getWidth() * 0.74f - thumbW * 0.5f, 800.0f, thumbW, thumbH },
                     juce::RectanglePlacement::stretchToFit);

        // The bar and thumb images are repeated at native size for comparison with the stretched
        // versions.
        g.drawImageAt (meter, 840, 1000);
        g.drawImageAt (BinResManager::getImage (ResId::levelBarVertical), 1680, 800);
        g.drawImageAt (thumb, 1440, 840);
        g.drawImageAt (BinResManager::getImage (ResId::faderThumbVertical), 1520, 840);
    }

    // Logo at its display sizes.
    s.caption ("Logo: 256 / 120 / 30", 840, 1030);
    {
        const auto logo = BinResManager::getImage (ResId::productLogo);
        // The logo is resampled separately for each display size rather than drawn scaled.
        g.drawImageAt (cmn::resizeImageHighQuality (logo, 256, 256), 840, 1054);
        g.drawImageAt (cmn::resizeImageHighQuality (logo, 120, 120), 1110, 1054);
        g.drawImageAt (cmn::resizeImageHighQuality (logo, 30, 30), 1250, 1054);
    }

    // Text in both fonts.
    s.caption ("Fonts: Roboto Regular and Bold", 20, 1100);
    {
        const juce::String sample ("MV Quillet by Marvane: Semitones -12 .. +12, Cents 0123456789");
        float y = 1124.0f;
        // Each height draws a regular line and then a bold line. y goes 1124, 1150, 1180 at 16 px,
        // then 1214 and 1252 at 24 px, where the colour samples follow.
        for (float h : { 16.0f, 24.0f })
        {
            g.setColour (laf->textColour);
            g.setFont (laf->regularFont.withHeight (h));
            g.drawText (sample, juce::Rectangle<float> (20.0f, y, 800.0f, h + 8.0f), juce::Justification::centredLeft, false);
            y += h + 10.0f;
            g.setFont (laf->boldFont.withHeight (h));
            g.drawText (sample, juce::Rectangle<float> (20.0f, y, 800.0f, h + 8.0f), juce::Justification::centredLeft, false);
            y += h + 14.0f;
        }

        // Text and secondary text, as the panels use them.
        g.setFont (laf->regularFont);
        g.setColour (laf->secondaryTextColour);
        g.drawText ("Secondary text in 0xff708499", juce::Rectangle<float> (20.0f, y, 400.0f, 24.0f), juce::Justification::centredLeft, false);
        g.setColour (laf->highlightColour);
        g.drawText ("Highlighted text and links", juce::Rectangle<float> (300.0f, y, 400.0f, 24.0f), juce::Justification::centredLeft, false);
    }

    // A relative path is resolved against the working directory; an absolute path stays as given.
    juce::File output (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[1])));
    // Deleting first matters because FileOutputStream appends to an existing file, which would
    // leave stale bytes after the new PNG.
    output.deleteFile();
    juce::FileOutputStream stream (output);
    juce::PNGImageFormat png;

    // A failure to open the file and a failure to encode both report the same message and exit
    // code.
    if (! stream.openedOk() || ! png.writeImageToStream (sheetImage, stream))
    {
        std::fprintf (stderr, "cannot write %s\n", argv[1]);
        return 1;
    }

    std::printf ("wrote %s\n", output.getFullPathName().toRawUTF8());
    return 0;
}
