/*
 * Tests how the spectrum panel and its view map levels and frequencies onto the plot, subdivide
 * and label both grids, let the processor's flags choose curves, legend and grid, and round,
 * encode and draw curves. Recording helpers sit between the code under test and the graphics stack
 * and keep, as plain values, what reaches a path sink, a canvas renderer or a component's own
 * paint. FlagProbe is registered as an extra renderer after the view, so it can inspect the
 * analysers' new-frame flags within the same render pass. The on-screen tests show an editor on
 * the desktop and pump the message loop until a condition holds, so they rely on the render thread
 * making progress. The last tests rebuild level timelines on another thread and prepare and
 * release the processor on a host thread while drawing continues.
 */
#include "AllocationCounter.h"
#include "EditorTestSupport.h"

#include "editor/SpectrumView.h"
#include "engine/FftAnalyser.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <thread>

using namespace quillet::test;

namespace
{
using Rect = juce::Rectangle<int>;

/** A framework editor whose main panel is the spectrum panel, for processors of any flags. */
struct SpectrumEditor : public cmn::PluginEditor
{
    using cmn::PluginEditor::PluginEditor;
    // The panel is built on the editor itself, so any processor gets a spectrum panel as its main
    // panel, whatever its flags are.
    cmn::PluginPanel* createMainPanel() override { return new cmn::SpectrumPanel (*this); }
    // Null gives the editor no control panel; these tests only read the main panel.
    cmn::PluginControlPanel* createControlPanel() override { return nullptr; }
};

class SpectrumViewTest : public EditorTest
{
protected:
    /** A framework editor for the processor whose main panel is the spectrum panel. */
    static std::unique_ptr<juce::AudioProcessorEditor> openSpectrumEditor (cmn::PluginProcessor& p)
    {
        // open takes the new editor and returns it as a raw pointer. Wrapping that pointer makes
        // the test its owner, so the editor is destroyed when the case or scope ends.
        return std::unique_ptr<juce::AudioProcessorEditor> (cmn::PluginEditor::open (std::make_unique<SpectrumEditor> (p)));
    }

    static cmn::SpectrumPanel* spectrumPanelOf (juce::AudioProcessorEditor& e)
    {
        // The static_cast is unchecked, so it only holds for editors made from cmn::PluginEditor.
        // The dynamic_cast yields null when the main panel is not a spectrum panel, and callers
        // assert against that.
        return dynamic_cast<cmn::SpectrumPanel*> (static_cast<cmn::PluginEditor&> (e).getMainPanel());
    }

    /** A spectrum panel of the product's editor, of its own size, outside the window. */
    std::unique_ptr<cmn::SpectrumPanel> panelOfSize (int width, int height)
    {
        // The editor is opened lazily, so every panel in one test is built on the same editor.
        if (editor == nullptr)
            openProductEditor();
        // The panel is never added to the editor, so its size alone drives its layout. For
        // example, 250 x 250 gives the view (24, 0, 226, 230).
        auto panel = std::make_unique<cmn::SpectrumPanel> (*editor);
        // Callers read the layout straight after this call, at this size.
        panel->setSize (width, height);
        return panel;
    }

    static std::vector<cmn::DbMark> byDepthThenLevel (const juce::Array<cmn::DbMark>& marks)
    {
        // Copying the marks leaves the view's own order untouched, so sortedByDepth can still
        // check it.
        std::vector<cmn::DbMark> sorted (marks.begin(), marks.end());
        // Shallower marks come first, and within one depth the higher level (nearer the plot's
        // top) comes first. This is the order of the expected tables, and stable_sort keeps equal
        // marks as given.
        std::stable_sort (sorted.begin(), sorted.end(), [] (const auto& a, const auto& b)
                          { return a.depth != b.depth ? a.depth < b.depth : a.db > b.db; });
        return sorted;
    }

    template <typename Mark>
    static bool sortedByDepth (const juce::Array<Mark>& marks)
    {
        // Only the depth must be non-decreasing; marks of one depth may come in any order.
        return std::is_sorted (marks.begin(), marks.end(), [] (const auto& a, const auto& b) { return a.depth < b.depth; });
    }
};

//==============================================================================
/** The commands addPathCommands issues, as text. */
struct CommandRecorder
{
    // One entry per command, in the order addPathCommands issued them.
    juce::StringArray commands;

    // One decimal place keeps float noise out of the comparisons: 227 becomes "227.0".
    static juce::String n (float v) { return juce::String (v, 1); }
    void beginPath() { commands.add ("B"); }
    void moveTo (float x, float y) { commands.add ("M " + n (x) + " " + n (y)); }
    void lineTo (float x, float y) { commands.add ("L " + n (x) + " " + n (y)); }
    void quadTo (float cx, float cy, float x, float y) { commands.add ("Q " + n (cx) + " " + n (cy) + " " + n (x) + " " + n (y)); }
    // Only the end point is kept; both control points are dropped.
    void bezierTo (float, float, float, float, float x, float y) { commands.add ("C " + n (x) + " " + n (y)); }
    void closePath() { commands.add ("Z"); }
    // The winding is recorded as the word "solid" or "hole", in sequence with the path commands.
    void pathWinding (vg::Winding w) { commands.add (w == vg::Winding::solid ? "solid" : "hole"); }
};

/** What the canvas hands to its drawing target: each filled shape with the fill it was given. */
struct Draw
{
    // The fill that was current when the shape was filled.
    juce::FillType fill;
    // The path's bounds after its transform, in the 300 x 300 image's pixels.
    juce::Rectangle<float> bounds;
};

class RecordingRenderer : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    // The image goes to the base class, so the shapes are still rendered as usual while being
    // recorded.
    RecordingRenderer (const juce::Image& image, std::vector<Draw>& d) : juce::LowLevelGraphicsSoftwareRenderer (image), draws (d) {}

    void setFill (const juce::FillType& f) override
    {
        // Kept so that the next fillPath can be paired with it.
        fill = f;
        juce::LowLevelGraphicsSoftwareRenderer::setFill (f);
    }

    void fillPath (const juce::Path& p, const juce::AffineTransform& t) override
    {
        // Each filled path is logged with the most recent fill, before the base class draws it.
        draws.push_back ({ fill, p.getBoundsTransformed (t) });
        juce::LowLevelGraphicsSoftwareRenderer::fillPath (p, t);
    }

private:
    // The list belongs to the caller and must outlive the renderer.
    std::vector<Draw>& draws;
    juce::FillType fill;
};

struct RecordingSurface : vg::Surface
{
    explicit RecordingSurface (std::vector<Draw>& d) : draws (d) {}
    std::unique_ptr<juce::LowLevelGraphicsContext> beginFrame (float, float) override
    {
        // Each frame gets a new renderer that writes into the same image and list. The requested
        // frame size is ignored, and the image stays 300 x 300.
        return std::make_unique<RecordingRenderer> (image, draws);
    }

    // Matches the 300 x 300 frame that the curve test begins.
    juce::Image image { juce::Image::ARGB, 300, 300, true };
    std::vector<Draw>& draws;
};

//==============================================================================
/** What paint hands to the graphics context: filled rectangles and glyphs, each with the colour
    it was drawn in; the glyphs can be read back as text. */
class PaintRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    // Equality compares area and colour, so comparing vectors checks both the order and the
    // content of the fills.
    struct FilledRect
    {
        juce::Rectangle<float> area;
        juce::Colour colour;
        bool operator== (const FilledRect& o) const { return area == o.area && colour == o.colour; }
    };

    /** A run of glyphs on one baseline in one colour, read back as text (blanks are not drawn,
        so they are missing), with the start of its baseline. */
    struct Text
    {
        juce::String text;
        juce::Point<float> baseline;
        juce::Colour colour;
    };

    struct Painting
    {
        std::vector<FilledRect> rects;
        std::vector<Text> texts;
    };

    /** Records the component's own paint (not its children's). */
    static Painting record (juce::Component& c)
    {
        // jmax keeps the image at least 1 x 1, so a component with no width or height can still be
        // recorded.
        PaintRecorder recorder (juce::Image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true));
        {
            // The Graphics object lives in an inner scope and is destroyed before the recordings
            // are read.
            juce::Graphics g (recorder);
            // paint is called directly, so children and paintOverChildren are not recorded.
            c.paint (g);
        }
        // The glyphs are grouped into text runs only once, after painting has finished.
        return { recorder.rects, recorder.texts() };
    }

    void setFill (const juce::FillType& f) override
    {
        // Only the plain colour is kept; for a gradient fill this records whatever the FillType's
        // colour member holds.
        colour = f.colour;
        juce::LowLevelGraphicsSoftwareRenderer::setFill (f);
    }

    void setFont (const juce::Font& f) override
    {
        // The font is needed later, both for the run-grouping threshold and to map glyph numbers
        // to characters.
        font = f;
        juce::LowLevelGraphicsSoftwareRenderer::setFont (f);
    }

    void fillRect (const juce::Rectangle<float>& r) override
    {
        // Each rectangle is paired with the colour of the latest setFill.
        rects.push_back ({ r, colour });
        juce::LowLevelGraphicsSoftwareRenderer::fillRect (r);
    }

    void drawGlyph (int glyph, const juce::AffineTransform& t) override
    {
        // Only the transform's translation is kept, which is where the glyph's baseline starts.
        glyphs.push_back ({ glyph, font, { t.getTranslationX(), t.getTranslationY() }, colour });
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyph, t);
    }

private:
    std::vector<Text> texts() const
    {
        std::vector<Text> result;
        // Points into glyphs, which is not modified while this loop runs.
        const Glyph* previous = nullptr;
        for (const auto& g : glyphs)
        {
            // A glyph joins the current run when it has the same colour and baseline y and lies to
            // the right of the previous glyph by less than one font height. With a 12 px font, a
            // glyph 7 px further right joins the run, while one 20 px further right starts a new
            // run.
            const bool sameRun = previous != nullptr && g.colour == previous->colour && g.position.y == previous->position.y
                              && g.position.x > previous->position.x && g.position.x - previous->position.x < g.font.getHeight();
            if (! sameRun)
                result.push_back ({ {}, g.position, g.colour });
            // Every glyph adds exactly one character; unknown glyphs add '?'.
            result.back().text << characterOf (g);
            previous = &g;
        }
        return result;
    }

private:
    struct Glyph
    {
        // The glyph number within the font's typeface, as passed to drawGlyph.
        int number;
        juce::Font font;
        juce::Point<float> position;
        juce::Colour colour;
    };

    // Private, so an instance exists only inside record.
    explicit PaintRecorder (const juce::Image& image) : juce::LowLevelGraphicsSoftwareRenderer (image) {}

    /** The character a glyph of the font shows, among those the view writes; '?' for others. */
    static juce::juce_wchar characterOf (const Glyph& g)
    {
        // With no typeface, nothing can be matched and the glyph reads as '?'.
        if (auto typeface = g.font.getTypefacePtr())
        {
            // Only these characters are tried; a glyph that none of them produces reads as '?'.
            for (auto c : juce::String ("+-0123456789.HzkInputOu"))
            {
                juce::Array<int> numbers;
                juce::Array<float> offsets;
                typeface->getGlyphPositions (juce::String::charToString (c), numbers, offsets);
                // A character that takes more than one glyph in this font never matches.
                if (numbers.size() == 1 && numbers[0] == g.number)
                    return c;
            }
        }
        return '?';
    }

    // Colour of the latest setFill, stamped onto each rectangle and glyph.
    juce::Colour colour;
    juce::Font font;
    std::vector<FilledRect> rects;
    std::vector<Glyph> glyphs;
};

/** A renderer that the render layer draws right after the spectrum view in every pass (it
    registers later). Once armed, in the pass in which the view has just rebuilt its curves, it
    takes both analysers' new-frame flags itself and keeps what it found. */
class FlagProbe : public juce::Component, public juce::Renderer3D
{
public:
    // A 1 x 1 child on the editor's bottom row makes the probe part of the editor. The probe is
    // added to the render manager after the view, which already exists at this point.
    FlagProbe (cmn::PluginEditor& e, cmn::SpectrumComp& v) : manager (*e.getRenderManager()), processor (e.processor), view (v)
    {
        e.addAndMakeVisible (*this);
        setBounds (0, e.getHeight() - 1, 1, 1);
        manager.addRenderer (this);
    }

    // Unregistering in the destructor stops render3D from being called on a probe whose members
    // are gone.
    ~FlagProbe() override { manager.removeRenderer (this); }

    void arm()
    {
        // The baseline is stored before armed is set, so a render pass that sees armed also sees
        // this baseline; only rebuilds made after arming count.
        rebuildsAtArm = view.getNumPathRebuilds();
        armed = true;
    }

    void init3D() override {}
    void release3D() override {}
    void render3D() override
    {
        // Counted on every pass, armed or not; the settle step in the flag test watches this
        // counter.
        ++passes;
        // Does nothing until the probe is armed and the view has rebuilt its curves since arming.
        // After the first find it stops, so it reads the flags only once.
        if (! armed || found || view.getNumPathRebuilds() <= rebuildsAtArm)
            return;

        // takeNewData consumes each flag, so the probe records what the view's pass left and
        // leaves neither flag for later passes.
        inputPending = processor.getAnalyser (true)->takeNewData();
        outputPending = processor.getAnalyser (false)->takeNewData();
        // found is stored after both pending values, so once the test thread reads it as true,
        // both values are complete.
        found = true;
    }

    // Atomic because the render thread writes these and the test thread reads them.
    std::atomic<int> passes { 0 };
    std::atomic<bool> found { false }, inputPending { false }, outputPending { false };

private:
    juce::Render3DManager& manager;
    cmn::PluginProcessor& processor;
    cmn::SpectrumComp& view;
    std::atomic<bool> armed { false };
    std::atomic<int> rebuildsAtArm { 0 };
};

/** An open curve as the analysers build it: from the plot's bottom-left corner up, then across. */
juce::Path analyserLikeCurve()
{
    // Starts on the bottom-left corner (3, 227) of a plot at (3, 3) that is 220 x 224, peaks at y
    // 50 when x is 100, and ends at x 223 on the plot's right edge.
    juce::Path p;
    p.startNewSubPath (3.0f, 227.0f);
    p.lineTo (3.0f, 200.0f);
    p.lineTo (50.0f, 100.0f);
    p.lineTo (100.0f, 50.0f);
    p.lineTo (150.0f, 150.0f);
    p.lineTo (223.0f, 200.0f);
    return p;
}
} // namespace

//==============================================================================
TEST_F (SpectrumViewTest, TheScalesMapLevelsAndFrequenciesOntoThePlot)
{
    // An amplitude of 10^0.6 is 20 x 0.6 = +12 dB, the top of a 108 dB span from +12 down to -96.
    EXPECT_NEAR (cmn::levelToPlotPosition (std::pow (10.0, 0.6)), 0.0, 1.0e-12);   // +12 dB: top
    EXPECT_NEAR (cmn::levelToPlotPosition (1.0), 12.0 / 108.0, 1.0e-12);            // 0 dB
    // 1e-6 is -120 dB, which lies below the floor, so it is clamped to the bottom.
    EXPECT_NEAR (cmn::levelToPlotPosition (1.0e-6), 1.0, 1.0e-12);                  // -120 dB: held at -96
    // Zero and negative amplitudes have no logarithm and also map to the bottom.
    EXPECT_EQ (cmn::levelToPlotPosition (0.0), 1.0);
    EXPECT_EQ (cmn::levelToPlotPosition (-1.0), 1.0);

    // The frequency scale is logarithmic from 20 Hz to 20 kHz. 632.456 is close to sqrt (20 x
    // 20000), the geometric mean, so it lands halfway.
    EXPECT_FLOAT_EQ (cmn::frequencyToPlotPosition (20.0f), 0.0f);
    EXPECT_NEAR (cmn::frequencyToPlotPosition (632.456f), 0.5f, 1.0e-5f);
    EXPECT_FLOAT_EQ (cmn::frequencyToPlotPosition (20000.0f), 1.0f);
    // Below 20 Hz the position is clamped to the left edge.
    EXPECT_EQ (cmn::frequencyToPlotPosition (0.01f), 0.0f);
}

// At depth 0 the grid has +12, 0 and -96 dB. Each deeper depth halves the gaps that are still
// wider than 40 px, and each depth's alpha is 0.55 times that of the depth above.
TEST_F (SpectrumViewTest, TheLevelGridHalvesItsGapsUntilLinesAreAtMost40PxApart)
{
    // A 250 x 250 panel: the view is (24, 0, 226, 230), its plot (3, 3, 220, 224).
    {
        auto panel = panelOfSize (250, 250);
        auto& view = *panel->getSpectrumComp();
        // The 24 px on the left and the 20 px below are left free for the labels.
        ASSERT_EQ (view.getBounds(), Rect (24, 0, 226, 230));
        // The plot is the view inset by 3 px on every side: 226 - 6 = 220 wide and 230 - 6 = 224
        // tall.
        ASSERT_EQ (view.getPlotArea(), Rect (3, 3, 220, 224));
        EXPECT_TRUE (sortedByDepth (view.getDbMarks()));

        struct Expected
        {
            int depth;
            double db;
            float y, alpha;
            const char* label;
        };

        // y = 3 + 224 x (12 - dB) / 108, so -48 dB gives 3 + 224 x 60 / 108 = 127.44. At 224 px a
        // 12 dB gap is 24.9 px, so depth 3 is the last. The alphas are 0.55, 0.3025 and 0.166375
        // for depths 1 to 3.
        const Expected expected[] = {
            { 0, 12, 3.0f, 1.0f, "+12" },          { 0, 0, 27.89f, 1.0f, "0" },           { 0, -96, 227.0f, 1.0f, "-96" },
            { 1, -48, 127.44f, 0.55f, "-48" },     { 2, -24, 77.67f, 0.3025f, "-24" },    { 2, -72, 177.22f, 0.3025f, "-72" },
            { 3, -12, 52.78f, 0.166375f, "-12" },  { 3, -36, 102.56f, 0.166375f, "-36" }, { 3, -60, 152.33f, 0.166375f, "-60" },
            { 3, -84, 202.11f, 0.166375f, "-84" },
        };

        const auto marks = byDepthThenLevel (view.getDbMarks());
        ASSERT_EQ (marks.size(), std::size (expected));
        for (size_t i = 0; i < marks.size(); ++i)
        {
            SCOPED_TRACE (expected[i].label);
            EXPECT_EQ (marks[i].depth, expected[i].depth);
            EXPECT_DOUBLE_EQ (marks[i].db, expected[i].db);
            EXPECT_NEAR (marks[i].y, expected[i].y, 0.01f);
            EXPECT_FLOAT_EQ (marks[i].alpha, expected[i].alpha);
            EXPECT_EQ (marks[i].label, expected[i].label);
        }
    }

    // A plot 500 px high adds +6 dB and, at the fourth level, the 6 dB steps down to -90 dB.
    {
        // 526 - 20 px label strip - 6 px inset leaves a 500 px plot.
        auto panel = panelOfSize (250, 526);
        ASSERT_EQ (panel->getSpectrumComp()->getPlotArea().getHeight(), 500);

        // Grouping by depth makes the comparison independent of the order within a depth.
        std::map<int, std::vector<double>> levelsByDepth;
        std::map<int, float> alphaByDepth;
        for (const auto& mark : panel->getSpectrumComp()->getDbMarks())
        {
            levelsByDepth[mark.depth].push_back (mark.db);
            // Only the last alpha seen for each depth is kept; depth 4 is the one checked.
            alphaByDepth[mark.depth] = mark.alpha;
        }
        for (auto& [depth, levels] : levelsByDepth)
            std::sort (levels.begin(), levels.end());

        // At 500 px, 12 dB spans 55.6 px, which is more than 40, so the gap 0 to +12 is split at
        // +6 at depth 1. The 12 dB steps are then halved to 6 dB (27.8 px) at depth 4.
        const std::map<int, std::vector<double>> expected {
            { 0, { -96, 0, 12 } }, { 1, { -48, 6 } }, { 2, { -72, -24 } }, { 3, { -84, -60, -36, -12 } },
            { 4, { -90, -78, -66, -54, -42, -30, -18, -6 } },
        };
        EXPECT_EQ (levelsByDepth, expected);
        // 0.55^4 = 0.0915.
        EXPECT_NEAR (alphaByDepth[4], 0.0915f, 1.0e-4f);
    }

    // A view below 1 px keeps the marks it had.
    auto panel = panelOfSize (250, 250);
    const int before = panel->getSpectrumComp()->getDbMarks().size();
    // 20 px is all taken by the frequency label strip, so nothing is left for the view.
    panel->setSize (250, 20);
    EXPECT_EQ (panel->getSpectrumComp()->getHeight(), 0);
    EXPECT_EQ (panel->getSpectrumComp()->getDbMarks().size(), before);
    // The plot keeps its left, top and width, and only its height drops to 0.
    EXPECT_EQ (panel->getSpectrumComp()->getPlotArea(), Rect (3, 3, 220, 0));
}

// The grid starts at the octaves from 20 Hz and adds midpoints at deeper depths. Each depth's
// alpha is 0.3 x 0.55^depth.
TEST_F (SpectrumViewTest, TheFrequencyGridSplitsOctavesUntilLinesAreAtMost30PxApart)
{
    struct Case
    {
        int plotWidth;
        std::map<int, int> countByDepth;
    };

    // A 220 px plot stops at depth 1. At 1000 px an octave is about 100 px, so a second split adds
    // 20 quarter-octave marks.
    const Case cases[] = {
        { 220, { { 0, 11 }, { 1, 10 } } },
        { 1000, { { 0, 11 }, { 1, 10 }, { 2, 20 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.plotWidth);
        // 30 px = the 24 px label strip plus 3 px of inset on each side, so the plot is exactly
        // plotWidth wide.
        auto panel = panelOfSize (c.plotWidth + 30, 250);
        const auto& view = *panel->getSpectrumComp();
        ASSERT_EQ (view.getPlotArea().getWidth(), c.plotWidth);
        EXPECT_TRUE (sortedByDepth (view.getFrequencyMarks()));

        std::map<int, int> counts;
        for (const auto& mark : view.getFrequencyMarks())
        {
            ++counts[mark.depth];
            const float alpha = mark.depth == 0 ? 0.3f : 0.3f * std::pow (0.55f, (float) mark.depth);
            EXPECT_NEAR (mark.alpha, alpha, 1.0e-6f);
            // x = plot left (3) + the log position x the plot width.
            EXPECT_NEAR (mark.x, 3.0f + cmn::frequencyToPlotPosition (mark.frequency) * (float) c.plotWidth, 1.0e-3f);
        }
        EXPECT_EQ (counts, c.countByDepth);
    }

    // The midpoints between the grid frequencies, on the 220 px plot.
    auto panel = panelOfSize (250, 250);
    std::vector<float> midpoints;
    for (const auto& mark : panel->getSpectrumComp()->getFrequencyMarks())
        if (mark.depth == 1)
            midpoints.push_back (mark.frequency);
    // These are the arithmetic means of neighbouring octave marks. The grid goes from 640 to 1250
    // rather than 1280, so the sixth midpoint is (640 + 1250) / 2 = 945 and the next is (1250 +
    // 2500) / 2 = 1875.
    EXPECT_EQ (midpoints, (std::vector<float> { 30, 60, 120, 240, 480, 945, 1875, 3750, 7500, 15000 }));
}

TEST_F (SpectrumViewTest, TheAxesAreLabelledBesideAndBelowThePlot)
{
    auto panel = panelOfSize (250, 250);

    std::vector<std::pair<juce::String, Rect>> dbLabels;
    for (const auto& label : panel->getDbLabels())
        dbLabels.emplace_back (label.text, label.area);
    // Sorting by top puts the labels in the plot's top-to-bottom order.
    std::sort (dbLabels.begin(), dbLabels.end(), [] (const auto& a, const auto& b) { return a.second.getY() < b.second.getY(); });

    // Each label sits in the 22 px wide strip left of the view and is 13 px tall, with its top
    // close to its mark's y.
    const std::vector<std::pair<juce::String, Rect>> expectedDb {
        { "+12", { 0, 3, 22, 13 } },   { "0", { 0, 22, 22, 13 } },     { "-12", { 0, 47, 22, 13 } },  { "-24", { 0, 72, 22, 13 } },
        { "-36", { 0, 97, 22, 13 } },  { "-48", { 0, 121, 22, 13 } },  { "-60", { 0, 146, 22, 13 } }, { "-72", { 0, 171, 22, 13 } },
        { "-84", { 0, 196, 22, 13 } }, { "-96", { 0, 221, 22, 13 } },
    };
    EXPECT_EQ (dbLabels, expectedDb);

    // Each label is 50 px wide, starting at y 230, the view's bottom. The 20 Hz and 40 Hz labels
    // are both at x 24, the view's left edge, and after that the labels step 22 px per octave.
    const int xs[] = { 24, 24, 46, 68, 90, 112, 134, 156, 178, 200 };
    const char* texts[] = { "20 Hz", "40 Hz", "80 Hz", "160 Hz", "320 Hz", "640 Hz", "1.2 kHz", "2.5 kHz", "5.0 kHz", "10.0 kHz" };
    const auto frequencyLabels = panel->getFrequencyLabels();
    ASSERT_EQ (frequencyLabels.size(), std::size (xs)) << "every grid frequency but 20 kHz";
    for (size_t i = 0; i < frequencyLabels.size(); ++i)
    {
        EXPECT_EQ (frequencyLabels[i].text, texts[i]);
        EXPECT_EQ (frequencyLabels[i].area, Rect (xs[i], 230, 50, 13));
    }

    // One decimal place, the tie 1.25 rounded to even.
    EXPECT_EQ (cmn::SpectrumPanel::frequencyLabelText (1250.0f), "1.2 kHz");
    EXPECT_EQ (cmn::SpectrumPanel::frequencyLabelText (999.0f), "999 Hz");
    // From 1000 Hz on, the label is in kHz with one decimal place.
    EXPECT_EQ (cmn::SpectrumPanel::frequencyLabelText (1000.0f), "1.0 kHz");

    // Odd whole levels get a line but no label.
    auto tall = panelOfSize (250, 1000);
    for (const auto& label : tall->getDbLabels())
        EXPECT_EQ (label.text.getIntValue() % 2, 0) << label.text.toStdString();
    int unlabelled = 0;
    for (const auto& mark : tall->getSpectrumComp()->getDbMarks())
        if (juce::roundToInt (mark.db) % 2 != 0)
            ++unlabelled;
    EXPECT_GT (unlabelled, 0) << "a 1000 px plot has lines at odd levels (3 dB steps)";
    // Every mark is either labelled or at an odd level, so the two counts add up to the number of
    // marks.
    EXPECT_EQ ((int) tall->getDbLabels().size() + unlabelled, tall->getSpectrumComp()->getDbMarks().size());
}

// Each case gives the flags to a TestProcessor and checks which curves show, the view's bounds,
// the legend lines painted in the view and the exact grid rectangles.
TEST_F (SpectrumViewTest, TheProcessorsFlagsDecideTheCurvesTheirLegendAndTheGrid)
{
    const juce::Colour blue (0xff3e82a6), yellow (0xffffcc02), red (0xffff0000), silver (0xffc0c0c0);

    struct Case
    {
        int flags;
        bool input, output, timelines;
        Rect view;
        std::vector<std::pair<juce::String, juce::Colour>> legend;   // top to bottom
        bool frequencyGrid;
    };

    const Case cases[] = {
        // The input curve is restyled red in every case: the legend follows the curve's colour.
        { 7, true, true, false, { 24, 0, 226, 230 }, { { "Input", red }, { "Output", yellow } }, true },
        // The framework's default: the output alone, its legend on the second line.
        { 6, false, true, false, { 24, 0, 226, 230 }, { { "Output", yellow } }, true },
        // Levels only: no frequency axis; the legend in the timelines' own colours.
        { 0x13, true, true, true, { 24, 0, 226, 250 }, { { "Input", blue }, { "Output", yellow } }, false },
        { 0, false, false, false, { 0, 0, 250, 250 }, {}, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.flags);
        TestProcessor p (0, c.flags);
        const auto e = openSpectrumEditor (p);
        auto* panel = spectrumPanelOf (*e);
        ASSERT_NE (panel, nullptr);
        // Input's colour is set to red before the layout. The timeline case still paints "Input"
        // in blue, so there the legend uses the timelines' colours.
        panel->setCurveColour (red, true);
        panel->setSize (250, 250);
        auto& view = *panel->getSpectrumComp();
        // The spectrum curves show only when the flags include the value 4 and the case expects
        // that curve.
        EXPECT_EQ (view.showsInputSpectrum(), c.input && (c.flags & 4) != 0);
        EXPECT_EQ (view.showsOutputSpectrum(), c.output && (c.flags & 4) != 0);
        EXPECT_EQ (view.hasTimelines(), c.timelines);
        EXPECT_EQ (view.getBounds(), c.view);
        // The frequency labels exist exactly when the flags include 4.
        EXPECT_EQ (panel->getFrequencyLabels().empty(), (c.flags & 4) == 0);

        const auto plot = view.getPlotArea().toFloat();
        const auto painting = PaintRecorder::record (view);

        // The legend: right-aligned at the plot's top, "Output" on the second line (20 px lower)
        // even when it stands alone.
        const float ascent = cmn::PluginLookAndFeel::getInstance()->boldFont.withHeight (cmn::SpectrumComp::legendFontHeight).getAscent();
        ASSERT_EQ (painting.texts.size(), c.legend.size());
        for (size_t i = 0; i < c.legend.size(); ++i)
        {
            const auto& text = painting.texts[i];
            const auto& [name, colour] = c.legend[i];
            EXPECT_EQ (text.text, name);
            EXPECT_EQ (text.colour, colour) << name;
            EXPECT_NEAR (text.baseline.y, plot.getY() + (name == "Input" ? 8.0f : 28.0f) + ascent, 1.0f) << name;
            // Being right-aligned puts every legend run in the plot's right half.
            EXPECT_GT (text.baseline.x, plot.getCentreX()) << name;
        }

        // The grid: a 1 px line per mark, vertical ones over the plot's height, horizontal ones
        // across its width, each in silver at the mark's alpha (three quarters of it for levels);
        // +12 dB on the plot's first row, -96 dB on the row just below it.
        std::vector<PaintRecorder::FilledRect> expected;
        // The expected rectangles follow the order they are painted in: the frequency lines, then
        // the level lines, each in their marks' order.
        if (c.frequencyGrid)
            for (const auto& mark : view.getFrequencyMarks())
                expected.push_back ({ { mark.x, plot.getY(), 1.0f, plot.getHeight() }, silver.withAlpha (mark.alpha) });
        if (view.showsAnything())
        {
            for (const auto& mark : view.getDbMarks())
            {
                // Level lines use three quarters of their mark's alpha.
                expected.push_back ({ { plot.getX(), mark.y, plot.getWidth(), 1.0f }, silver.withAlpha (mark.alpha * 0.75f) });
                if (mark.db == 12.0 || mark.db == -96.0)
                    EXPECT_EQ (mark.y, mark.db > 0.0 ? plot.getY() : plot.getBottom());
            }
        }
        EXPECT_EQ (painting.rects, expected);
    }
}

TEST_F (SpectrumViewTest, HalfDecibelMarksAreLabelledRoundedHalfToEven)
{
    // A plot over 1440 px high splits the 3 dB steps once more: lines at 1.5, 4.5, 7.5 ... dB.
    auto panel = panelOfSize (250, 1600);
    auto& view = *panel->getSpectrumComp();
    ASSERT_GT (view.getPlotArea().getHeight(), 1440);

    std::map<double, juce::String> labelOf;
    for (const auto& mark : view.getDbMarks())
        labelOf[mark.db] = mark.label;

    // Ties are rounded to the even number: 1.5 gives 2, 4.5 gives 4, 10.5 gives 10, -4.5 gives -4
    // and -94.5 gives -94.
    const std::pair<double, const char*> halves[] = {
        { 1.5, "+2" }, { 4.5, "+4" }, { 7.5, "+8" }, { 10.5, "+10" }, { -1.5, "-2" }, { -4.5, "-4" }, { -10.5, "-10" }, { -94.5, "-94" },
    };
    for (const auto& [db, label] : halves)
    {
        ASSERT_EQ (labelOf.count (db), 1u) << db;
        EXPECT_EQ (labelOf[db], label) << db;
    }

    // What the panel paints beside the plot: every mark whose rounded level is even, so 4.5 dB
    // shows "+4" and 10.5 dB "+10", while the lines at 3 and 9 dB go unlabelled.
    juce::StringArray painted;
    for (const auto& text : PaintRecorder::record (*panel).texts)
        if (text.baseline.x < (float) view.getX())
            painted.add (text.text);

    juce::StringArray expected;
    for (const auto& mark : view.getDbMarks())
        if (juce::roundToInt (mark.db) % 2 == 0)
            expected.add (mark.label);
    // Paint order and mark order differ, so both lists are sorted before they are compared.
    painted.sort (false);
    expected.sort (false);
    EXPECT_EQ (painted, expected);
    for (const char* label : { "+2", "+4", "+10", "-4" })
        EXPECT_TRUE (painted.contains (label)) << label;
    for (const char* label : { "+3", "+5", "+9", "+11", "-5" })
        EXPECT_FALSE (painted.contains (label)) << label;
}

TEST_F (SpectrumViewTest, OnScreenOnlyTheOutputLegendShowsWhenOnlyTheOutputIsAnalysed)
{
    TestProcessor p (0, 6);
    const auto e = openSpectrumEditor (p);
    showOnDesktop (*e, { 20, 20, 640, 480 });
    auto& view = *spectrumPanelOf (*e)->getSpectrumComp();
    // Waits until the view has drawn at least once.
    ASSERT_TRUE (pumpUntil ([&] { return view.getNumRenderPasses() > 0; }, 10000));   // set up, then drawn
    pumpFor (300);   // the frame composited

    const juce::TemporaryFile file (".png");
    const auto shot = captureDisplay (file.getFile());
    ASSERT_TRUE (shot.isValid());

    // The legend's two lines, in screen pixels: the last 120 px of the plot's width, 20 px each.
    const auto plot = view.getScreenBounds().getPosition() + view.getPlotArea().getTopRight();
    // Counts the matching pixels in a 120 x 20 band. The band starts lineTop pixels below the
    // plot's top and ends 8 px left of the plot's right edge.
    auto count = [&shot, plot] (int lineTop, std::function<bool (juce::Colour)> matches)
    {
        int n = 0;
        for (int y = plot.y + lineTop; y < plot.y + lineTop + 20; ++y)
            for (int x = plot.x - 128; x < plot.x - 8; ++x)
                n += matches (shot.getPixelAt (x, y)) ? 1 : 0;
        return n;
    };
    // Loose thresholds, so antialiased text pixels still count.
    auto yellowish = [] (juce::Colour c) { return c.getRed() > 180 && c.getGreen() > 150 && c.getBlue() < 90; };
    auto bluish = [] (juce::Colour c) { return c.getBlue() > 110 && c.getBlue() > c.getRed() + 50; };

    EXPECT_GT (count (28, yellowish), 30) << "\"Output\" in the output curve's colour, on the second line";
    EXPECT_EQ (count (8, bluish) + count (8, yellowish), 0) << "no \"Input\" line";
}

// Each render pass that finds new data takes the input's flag first. It takes the output's flag
// only in a pass where the input had none, and then asks for another pass.
TEST_F (SpectrumViewTest, APassTakesTheInputsNewFrameFirstAndTheOutputsOnlyWhenTheInputHadNone)
{
    auto& e = openProductEditor();
    // Two inputs and two outputs at 48 kHz in 512-sample blocks.
    processor->setPlayConfigDetails (2, 2, 48000.0, 512);
    processor->prepareToPlay (48000.0, 512);
    showOnDesktop (e, { 20, 20, 1024, 800 });
    auto& view = *dynamic_cast<cmn::SpectrumPanel&> (*e.getMainPanel()).getSpectrumComp();
    const auto input = processor->getAnalyser (true), output = processor->getAnalyser (false);
    ASSERT_TRUE (input != nullptr && output != nullptr);
    // The probe is created after the view, so it is drawn after the view in each pass.
    FlagProbe probe (e, view);
    disconnectMeters (e);

    // Both set up and drawn once. Frames come only on change: nothing owes the test a second pass.
    ASSERT_TRUE (pumpUntil ([&] { return view.getNumRenderPasses() > 0 && probe.passes > 0; }, 10000));

    // A finished frame is either analysed or silent; both kinds count.
    auto frames = [] (const cmn::PluginProcessor::AnalyserPtr& a) { return a->getNumFramesAnalysed() + a->getNumSilentFrames(); };

    // Hides the view from the render passes, plays a tone louder than the last until both
    // analysers have finished a frame of it, and stops them: both new-frame flags are then set and
    // stay so. The meters are disconnected: only the analysers see the tone, and no meter asks
    // for frames.
    float amplitude = 0.005f;
    auto settle = [&]
    {
        // passes starts at -1, so there is always at least one 150 ms pump. The loop ends once a
        // whole pump passes with no render pass.
        for (int passes = -1; passes != probe.passes;)
        {
            passes = probe.passes;
            pumpFor (150);
        }
    };
    auto bothFlagsSet = [&]
    {
        // With the view hidden, no pass can take the flags while the tone plays.
        view.setVisible (false);
        settle();
        input->start();
        output->start();
        const int in = frames (input), out = frames (output);
        // Doubling makes each tone louder than the one before it: 0.01 on the first call, 0.02 on
        // the second.
        amplitude *= 2.0f;
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        const bool finished = pumpUntil ([&]
        {
            // The block is refilled before every call because processBlock processes the buffer in
            // place.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    block.setSample (c, i, amplitude * std::sin (0.1309f * (float) i));
            processor->processBlock (block, midi);
            // Finished once each analyser has counted at least one more frame than before.
            return frames (input) > in && frames (output) > out;
        }, 5000);
        input->stop();
        output->stop();
        settle();   // no pass is under way or asked for when the view shows again
        return finished;
    };

    // Both set: one pass rebuilds the curves taking the input's flag alone and asks for the next,
    // which takes the output's and rebuilds them again; then nothing is left to take.
    {
        SCOPED_TRACE ("two passes");
        ASSERT_TRUE (bothFlagsSet());
        const int rebuilds = view.getNumPathRebuilds();
        view.setVisible (true);
        // Two rebuilds: one for the input's frame, then one for the output's.
        ASSERT_TRUE (pumpUntil ([&] { return view.getNumPathRebuilds() >= rebuilds + 2; }, 10000));
        pumpFor (500);   // time for passes that would find more
        // No third rebuild, even with 500 ms more of passes.
        EXPECT_EQ (view.getNumPathRebuilds(), rebuilds + 2);
        EXPECT_FALSE (input->takeNewData());
        EXPECT_FALSE (output->takeNewData());
    }

    // Right after the first of those passes, the input's flag is taken and the output's is not.
    {
        SCOPED_TRACE ("the first pass");
        ASSERT_TRUE (bothFlagsSet());
        // Arming while the view is hidden takes the rebuild baseline before any pass can rebuild.
        probe.arm();
        view.setVisible (true);
        ASSERT_TRUE (pumpUntil ([&] { return probe.found.load(); }, 10000));
        // The view's first pass took the input's flag and left the output's flag set.
        EXPECT_FALSE (probe.inputPending.load());
        EXPECT_TRUE (probe.outputPending.load());
    }

    processor->releaseResources();
}

//==============================================================================
TEST_F (SpectrumViewTest, RoundedCornersMatchJucesOutlineExactly)
{
    // The first point starts the sub-path, the rest are joined by lines, and the path is closed
    // only if asked.
    auto path = [] (std::initializer_list<juce::Point<float>> points, bool closed)
    {
        juce::Path p;
        bool first = true;
        for (auto pt : points)
        {
            if (first)
                p.startNewSubPath (pt);
            else
                p.lineTo (pt);
            first = false;
        }
        if (closed)
            p.closeSubPath();
        return p;
    };

    // Each shape is rounded at every radius below and compared with
    // juce::Path::createPathWithRoundedCorners.
    std::vector<std::pair<const char*, juce::Path>> cases {
        { "an analyser curve", analyserLikeCurve() },
        { "a closed triangle", path ({ { 10, 10 }, { 90, 20 }, { 40, 80 } }, true) },
        { "a rectangle", path ({ { 0, 0 }, { 100, 0 }, { 100, 50 }, { 0, 50 } }, true) },
        { "repeated points", path ({ { 0, 0 }, { 0, 0 }, { 30, 0 }, { 30, 0 }, { 30, 40 } }, false) },
        { "segments shorter than the radius", path ({ { 0, 0 }, { 3, 1 }, { 5, 6 }, { 6, 2 } }, true) },
        { "a lone point", path ({ { 5, 5 } }, false) },
    };

    // A quadratic, lines, a cubic and a closing point, followed by a second sub-path made by
    // addTriangle.
    juce::Path mixed = path ({ { 0, 100 }, { 20, 50 }, { 40, 60 } }, false);
    mixed.quadraticTo (60, 0, 80, 40);
    mixed.lineTo (100, 10);
    mixed.lineTo (120, 90);
    mixed.cubicTo (130, 0, 140, 100, 150, 50);
    mixed.closeSubPath();
    mixed.addTriangle (200, 200, 260, 210, 230, 260);
    cases.emplace_back ("curves and two sub-paths", mixed);

    for (auto& [what, original] : cases)
    {
        for (const float radius : { 1.0f, 4.0f, 10.0f, 100.0f })
        {
            SCOPED_TRACE (juce::String (what) + ", radius " + juce::String (radius));
            auto rounded = original;
            // The path is rounded in place.
            cmn::roundPathCorners (rounded, radius, 16);
            const auto reference = original.createPathWithRoundedCorners (radius);

            // Comparing the serialised bytes makes any difference in element type, order or
            // coordinate fail.
            juce::MemoryOutputStream ours, juces;
            rounded.writePathToStream (ours);
            reference.writePathToStream (juces);
            EXPECT_EQ (ours.getMemoryBlock(), juces.getMemoryBlock());
        }
    }
}

TEST_F (SpectrumViewTest, RoundingACurveAgainAllocatesNothing)
{
    juce::Path curve;
    // Rebuilds the same 401-point curve, a start plus 400 lines, each time.
    auto build = [&curve]
    {
        curve.clear();
        curve.startNewSubPath (0.0f, 200.0f);
        for (int x = 0; x < 400; ++x)
            curve.lineTo ((float) x, 100.0f + 50.0f * std::sin ((float) x * 0.1f));
    };

    build();
    // This call runs before the scope opens, so any allocation it makes is not counted.
    cmn::roundPathCorners (curve, 10.0f, 402);   // the first call makes room

    // Only allocations on this thread are counted.
    const AllocationScope scope (AllocationScope::thisThreadOnly);
    for (int i = 0; i < 3; ++i)
    {
        build();
        cmn::roundPathCorners (curve, 10.0f, 402);
    }
    EXPECT_EQ (scope.count(), 0);
}

TEST_F (SpectrumViewTest, CurvesReachTheCanvasAsOnePathClosedToThePlotBottomWhenFilled)
{
    const juce::Rectangle<float> area (3.0f, 3.0f, 220.0f, 224.0f);
    juce::Path open;
    open.startNewSubPath (3.0f, 227.0f);
    open.lineTo (3.0f, 200.0f);
    open.quadraticTo (10.0f, 150.0f, 20.0f, 120.0f);
    open.lineTo (40.0f, 160.0f);

    {
        SCOPED_TRACE ("a line");
        CommandRecorder r;
        // With 0 the path is sent as a line: a beginPath, then one command per element, with no
        // close.
        const auto bounds = cmn::addPathCommands (r, open, area, 0);
        EXPECT_EQ (r.commands, juce::StringArray ({ "B", "M 3.0 227.0", "L 3.0 200.0", "Q 10.0 150.0 20.0 120.0", "L 40.0 160.0" }));
        // The quadratic contributes its control point (10, 150), not its end (20, 120), so the top
        // is 150. x runs from 3 to 40 (width 37) and y from 150 to 227 (height 77).
        EXPECT_EQ (bounds, juce::Rectangle<float> (3.0f, 150.0f, 37.0f, 77.0f)) << "from each element's first point";
    }
    {
        SCOPED_TRACE ("filled: down to the bottom and closed");
        CommandRecorder r;
        // A non-zero value fills the curve. After the move comes a line down to the plot bottom at
        // the first x, here repeating (3, 227). At the end come a line down to (40, 227) and a
        // close.
        cmn::addPathCommands (r, open, area, 10);
        EXPECT_EQ (r.commands, juce::StringArray ({ "B", "M 3.0 227.0", "L 3.0 227.0", "L 3.0 200.0", "Q 10.0 150.0 20.0 120.0",
                                                    "L 40.0 160.0", "L 40.0 227.0", "Z" }));
    }
    {
        SCOPED_TRACE ("closed sub-paths alternate between solid and hole");
        juce::Path frame;
        frame.addRectangle (10.0f, 10.0f, 100.0f, 100.0f);
        frame.addRectangle (30.0f, 30.0f, 20.0f, 20.0f);
        frame.addRectangle (60.0f, 60.0f, 20.0f, 20.0f);
        CommandRecorder r;
        cmn::addPathCommands (r, frame, area, 10);
        juce::StringArray windings;
        for (auto& c : r.commands)
            if (c == "solid" || c == "hole")
                windings.add (c);
        // The windings alternate by sub-path order, not by nesting: the third square lies inside
        // the frame, outside the second square, and is still solid.
        EXPECT_EQ (windings, juce::StringArray ({ "solid", "hole", "solid" }));
        EXPECT_EQ (r.commands.indexOf ("B"), 0);
        // All sub-paths go into one path that is begun once.
        EXPECT_EQ (r.commands.indexOf ("B", false, 1), -1) << "earlier sub-paths are kept";
    }
    {
        CommandRecorder r;
        // An empty path gives empty bounds and no commands at all.
        EXPECT_TRUE (cmn::addPathCommands (r, juce::Path(), area, 10).isEmpty());
        EXPECT_TRUE (r.commands.isEmpty());
    }
}

TEST_F (SpectrumViewTest, TheProductsCurvesAreAGradientAreaWithAThinLineAndAPlainLine)
{
    const juce::Rectangle<float> plot (3.0f, 3.0f, 220.0f, 224.0f);
    // A non-zero last field gives a filled area as well as the line; 0 gives the line alone. The
    // second colour is the area's colour at its top.
    const cmn::CurveStyle input { juce::Colour (0xff3e82a6), juce::Colour (0xbf3e82a6), 1.0f, 10 };
    const cmn::CurveStyle output { juce::Colour (0xffffcc02), juce::Colour (0xbfffcc02), 2.0f, 0 };

    auto drawnWith = [&] (const cmn::CurveStyle& style)
    {
        std::vector<Draw> draws;
        // The canvas draws through the recording surface, so draws receives every filled shape.
        vg::Canvas canvas (std::make_unique<RecordingSurface> (draws));
        canvas.beginFrame (300.0f, 300.0f, 1.0f);
        cmn::drawCurve (canvas, analyserLikeCurve(), style, plot);
        canvas.endFrame();
        return draws;
    };

    {
        SCOPED_TRACE ("input");
        const auto draws = drawnWith (input);
        ASSERT_EQ (draws.size(), 2u) << "the area, then the line";

        const auto& area = draws[0];
        ASSERT_TRUE (area.fill.isGradient());
        const auto& gradient = *area.fill.gradient;
        EXPECT_EQ (gradient.getColourAtPosition (0.0), juce::Colour (0xbf3e82a6)) << "at the curve's peak";
        EXPECT_EQ (gradient.getColourAtPosition (1.0).getAlpha(), 0) << "transparent at the plot's bottom";
        // The gradient runs down the plot's centre line, x = 3 + 220 / 2 = 113, from the curve's
        // peak at y 50 to the plot's bottom at 227.
        EXPECT_EQ (gradient.point1, juce::Point<float> (113.0f, 50.0f));
        EXPECT_EQ (gradient.point2, juce::Point<float> (113.0f, 227.0f));
        // x from 3 to 223 and y from 50 to 227.
        EXPECT_EQ (area.bounds, juce::Rectangle<float> (3.0f, 50.0f, 220.0f, 177.0f)) << "closed down to the plot's bottom";

        const auto& line = draws[1];
        ASSERT_TRUE (line.fill.isColour());
        EXPECT_EQ (line.fill.colour, juce::Colour (0xff3e82a6));
    }
    {
        SCOPED_TRACE ("output");
        const auto draws = drawnWith (output);
        ASSERT_EQ (draws.size(), 1u) << "a line only";
        ASSERT_TRUE (draws[0].fill.isColour());
        EXPECT_EQ (draws[0].fill.colour, juce::Colour (0xffffcc02));
        // A 2 px line reaches about 1 px above the peak at y 50.
        EXPECT_NEAR (draws[0].bounds.getY(), 49.0f, 1.5f) << "a 2 px line round the peak";
    }

    // Fully transparent colours draw nothing.
    EXPECT_TRUE (drawnWith ({ juce::Colour (0x00ffffff), juce::Colour (0x00ffffff), 2.0f, 10 }).empty());
    // Zero width and no area draw nothing.
    EXPECT_TRUE (drawnWith ({ juce::Colour (0xffffffff), juce::Colour (0xffffffff), 0.0f, 0 }).empty());
}

//==============================================================================
TEST_F (SpectrumViewTest, TheLevelTimelineScrollsToTheRightAt250PxASecond)
{
    float level = 12.0f;
    cmn::LevelMeterTimeline timeline ([&level] { return level; });
    // The timeline covers 100 x 50 px at (3, 3) and spans -96 to +12 dB; it keeps one reading per
    // pixel column.
    timeline.setArea ({ 3, 3, 100, 50 }, { -96.0f, 12.0f });
    EXPECT_EQ (timeline.getHistorySize(), 100);

    auto points = [&timeline]
    {
        juce::StringArray result;
        for (juce::Path::Iterator it (timeline.getLastPath()); it.next();)
            result.add (juce::String (it.x1) + "," + juce::String (it.y1));
        return result;
    };

    // The first reading is +12 dB, so a flat line runs along the top from x 3 to 103.
    timeline.rebuild (1.0);
    EXPECT_EQ (points(), juce::StringArray ({ "3,3", "103,3" }));

    level = -96.0f;
    // 0.1 s x 250 px/s = 25 px. The -96 dB reading sits at the left at y 3 + 50 = 53 and steps up
    // at x 28, with the older +12 dB readings to its right.
    timeline.rebuild (1.1);
    EXPECT_EQ (points(), juce::StringArray ({ "3,53", "28,3", "103,3" })) << "the newest reading at the left edge";

    // After another 25 px, the -96 dB run covers x 3 to 28 and the step moves to x 53.
    timeline.rebuild (1.2);
    EXPECT_EQ (points(), juce::StringArray ({ "3,53", "28,53", "53,3", "103,3" }));
}

// A timeline scrolling a flat line (silence at the floor) changes no pixel: once its visible
// readings lie on one row and the next one does too, it is still and asks for no frames, until a
// reading leaves that row or the area changes.
TEST_F (SpectrumViewTest, AFlatTimelineLiesStillUntilAReadingLeavesItsRow)
{
    float level = -96.0f;
    cmn::LevelMeterTimeline timeline ([&level] { return level; });
    timeline.setArea ({ 3, 3, 100, 50 }, { -96.0f, 12.0f });

    timeline.rebuild (1.0);
    EXPECT_FALSE (timeline.isStill()) << "the first line drawn";
    timeline.rebuild (1.1);
    EXPECT_TRUE (timeline.isStill());
    EXPECT_FALSE (timeline.readingLeavesTheLine());

    // 50 px for 108 dB makes 0.1 dB less than 0.05 px, so the reading stays on the same row.
    level = -95.9f;   // the same pixel row
    EXPECT_FALSE (timeline.readingLeavesTheLine());
    timeline.rebuild (1.2);
    EXPECT_TRUE (timeline.isStill());

    level = -20.0f;
    EXPECT_TRUE (timeline.readingLeavesTheLine());
    timeline.rebuild (1.3);
    EXPECT_FALSE (timeline.isStill()) << "a step scrolls";

    // A new area draws the line again before it lies still.
    level = -96.0f;
    // 1.6 s at 250 px/s is 400 px, which scrolls the -20 dB reading far past the 100 px edge.
    for (double t = 1.4; t < 3.0; t += 0.1)
        timeline.rebuild (t);
    EXPECT_TRUE (timeline.isStill());
    // A larger area, 120 x 60.
    timeline.setArea ({ 3, 3, 120, 60 }, { -96.0f, 12.0f });
    EXPECT_TRUE (timeline.readingLeavesTheLine());
    timeline.rebuild (3.1);
    EXPECT_FALSE (timeline.isStill());
    timeline.rebuild (3.2);
    EXPECT_TRUE (timeline.isStill());
}

// On screen: level timelines with nothing coming in lie still and the frames stop; a tone brings
// them back through the timeline watch.
TEST_F (SpectrumViewTest, StillTimelinesDrawNoFramesUntilTheLevelMoves)
{
    TestProcessor p (0, 0x13);   // input and output analysers with RMS levels, no spectrum
    p.setPlayConfigDetails (2, 2, 48000.0, 512);
    p.prepareToPlay (48000.0, 512);
    const auto e = openSpectrumEditor (p);
    disconnectMeters (*e);
    showOnDesktop (*e, { 20, 20, 640, 480 });
    auto& view = *spectrumPanelOf (*e)->getSpectrumComp();
    auto& manager = *static_cast<cmn::PluginEditor&> (*e).getRenderManager();
    ASSERT_TRUE (view.hasTimelines());

    // The frames have stopped when a whole 500 ms window brings no new frame; this is retried for
    // up to 20 s.
    auto framesStop = [&]
    {
        return pumpUntil ([&]
        {
            const auto before = manager.getNumFramesRendered();
            pumpFor (500);
            return manager.getNumFramesRendered() == before;
        }, 20000);
    };
    ASSERT_TRUE (framesStop()) << "frames kept coming for still timelines";

    const auto before = manager.getNumFramesRendered();
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    // Plays the tone block after block until more than 5 new frames have been drawn.
    EXPECT_TRUE (pumpUntil ([&]
    {
        for (int i = 0; i < 512; ++i)
            for (int c = 0; c < 2; ++c)
                block.setSample (c, i, 0.5f * std::sin (0.1309f * (float) i));
        p.processBlock (block, midi);
        return manager.getNumFramesRendered() > before + 5;
    }, 5000)) << "no frames for a tone";

    EXPECT_TRUE (framesStop()) << "frames kept coming once the level stopped";
    p.releaseResources();
}

TEST_F (SpectrumViewTest, TheTimelinesAreaMayChangeWhileTheRenderThreadDraws)
{
    // Always reads -20 dB.
    cmn::LevelMeterTimeline timeline ([] { return -20.0f; });
    std::atomic<bool> running { true };
    std::thread render ([&]
    {
        // The render thread rebuilds without pause, with time advancing 1 ms per call.
        for (double t = 1.0; running; t += 0.001)
            timeline.rebuild (t);
    });

    // Widths 10, 17, ... 395 are set while the other thread keeps rebuilding.
    for (int width = 10; width < 400; width += 7)
        timeline.setArea ({ 0, 0, width, 100 }, { -96.0f, 12.0f });

    running = false;
    render.join();
    // The last width set is 395, so the history holds at least that many readings.
    EXPECT_GE (timeline.getHistorySize(), 395);
}

//==============================================================================
TEST_F (SpectrumViewTest, DrawsWhileTheHostPreparesAndReleasesTheProcessor200Times)
{
    auto& e = openProductEditor();
    showOnDesktop (e, { 20, 20, 1024, 800 });
    auto* panel = dynamic_cast<cmn::SpectrumPanel*> (e.getMainPanel());
    ASSERT_NE (panel, nullptr);
    auto& view = *panel->getSpectrumComp();
    // The editor draws when something changes: its first frames.
    ASSERT_TRUE (pumpUntil ([&] { return view.getNumRenderPasses() > 0; }, 10000));

    auto feed = [this] (int blocks)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 512; ++i)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, 0.25f * std::sin (0.1309f * (float) (b * 512 + i)));   // 1 kHz at 48 kHz
            processor->processBlock (buffer, midi);
        }
    };

    // The host: prepare, a few blocks, release, on a thread of its own; the render thread draws
    // all along, and each pass must find live analysers or none.
    std::atomic<bool> hostDone { false };
    // Render passes counted from here show that drawing went on during the host's cycles.
    const int passesBefore = view.getNumRenderPasses();
    std::thread host ([&]
    {
        // Cycles feed 0, 1 or 2 blocks in turn, so some cycles release the processor without any
        // audio.
        for (int cycle = 0; cycle < 200; ++cycle)
        {
            processor->setPlayConfigDetails (2, 2, 48000.0, 512);
            processor->prepareToPlay (48000.0, 512);
            feed (cycle % 3);
            processor->releaseResources();
        }
        hostDone = true;
    });
    // Waits up to 120 s for the host thread to finish.
    pumpUntil ([&] { return hostDone.load(); }, 120000);
    host.join();
    ASSERT_TRUE (hostDone.load());
    EXPECT_GT (view.getNumRenderPasses(), passesBefore) << "the render thread kept drawing";

    // Released, the view draws no curve; the next prepare brings the curves back.
    processor->prepareToPlay (48000.0, 512);
    const int rebuildsBefore = view.getNumPathRebuilds();
    std::atomic<bool> audioRunning { true };
    // The audio thread feeds one block about every 5 ms until it is stopped.
    std::thread audio ([&]
    {
        while (audioRunning)
        {
            feed (1);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });
    // A rebuild after this prepare shows that the curves came back.
    EXPECT_TRUE (pumpUntil ([&] { return view.getNumPathRebuilds() > rebuildsBefore; }, 10000));
    audioRunning = false;
    audio.join();

    editor.reset();
    processor->releaseResources();
}
