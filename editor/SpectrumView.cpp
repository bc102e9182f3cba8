/*
 * Draws the analyser display in two layers. In render3D, SpectrumComp fills the background and
 * draws the spectrum curves and level timelines on the render manager's vector canvas; its
 * component paint then adds legends and grid lines on top. Curve styles, cached sizes, marks and
 * paths are shared between component calls and the render pass under renderLock. Analyser
 * callbacks, style changes, resizes and the timeline tick only request frames; the next pass
 * rebuilds the spectrum paths when an analyser has new data or the plot changed. SpectrumPanel
 * holds the view, leaves margins for the axis labels it paints itself and forwards curve style
 * changes to it.
 */
#include "editor/SpectrumView.h"

#include "editor/PluginEditor.h"
#include "engine/FftAnalyser.h"
#include "ui/PluginLookAndFeel.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace cmn
{
namespace
{
PluginLookAndFeel& palette()
{
    return *PluginLookAndFeel::getInstance();
}

template <typename Mark>
void sortByDepth (juce::Array<Mark>& marks)
{
    // The sort is stable, so marks of one depth keep their building order. paint relies on the
    // marks being grouped by depth so it sets each group's colour once.
    std::stable_sort (marks.begin(), marks.end(), [] (const Mark& a, const Mark& b) { return a.depth < b.depth; });
}

// Each level of subdivision draws at 55% of its parent's alpha: 1, then 0.55, then 0.3025, and so
// on.
constexpr float markAlphaStep = 0.55f;
// These are the largest gaps, in pixels, allowed between neighbouring dB lines, and between a
// frequency line and the next one up, before the gap is split.
constexpr float maxDbMarkGap = 40.0f;
constexpr float maxFrequencyMarkGap = 30.0f;
constexpr float frequencyMarkAlpha = 0.3f;
} // namespace

//==============================================================================
SpectrumComp::SpectrumComp (PluginEditor& owner)
    : renderManager (owner.getRenderManager()),
      processor (owner.processor)
{
    // Without a render manager the canvas layer is never drawn and requestFrame does nothing.
    if (renderManager != nullptr)
        renderManager->addRenderer (this);

    // The flags say which analysers the processor runs. An analyser may be missing for now (the
    // host has not prepared the processor yet); its curve appears once it exists.
    const int flags = processor.getAnalyserFlags();
    const bool spectrum = (flags & PluginProcessor::Analyser::spectrumFlag) != 0;
    const bool timelines = (flags & (PluginProcessor::Analyser::rmsLevelFlag | PluginProcessor::Analyser::peakLevelFlag)) != 0;
    const bool input = (flags & PluginProcessor::Analyser::inputAnalyserFlag) != 0;
    const bool output = (flags & PluginProcessor::Analyser::outputAnalyserFlag) != 0;

    // A curve or timeline is shown only when both its kind of analysis and its side are flagged;
    // spectrum plus input alone shows just the input spectrum.
    showInputSpectrum = spectrum && input;
    showOutputSpectrum = spectrum && output;
    showInputTimeline = timelines && input;
    showOutputTimeline = timelines && output;
    showAnything = spectrum || timelines;
    showSpectrum = spectrum;

    auto& p = processor;
    if (showInputTimeline)
        inputTimeline = std::make_unique<LevelMeterTimeline> ([&p] { return p.getAnalyserLevel (true); });
    if (showOutputTimeline)
        outputTimeline = std::make_unique<LevelMeterTimeline> ([&p] { return p.getAnalyserLevel (false); });

    setOpaque (true);
    processor.addAnalyserListener (this);

    // Only views with timelines are ticked, because tick is what restarts frames once still
    // timelines move again.
    if (hasTimelines())
        watchClock->add (*this);
}

SpectrumComp::~SpectrumComp()
{
    // Ticks and analyser callbacks stop first, so nothing requests frames while the view is torn
    // down.
    watchClock->remove (*this);
    processor.removeAnalyserListener (this);

    // Returns once no render pass can reach this view any more.
    if (renderManager != nullptr)
        renderManager->removeRenderer (this);

    // The timelines are released only after the render manager has let go of the view, so no pass
    // reads them while they are destroyed.
    inputTimeline.reset();
    outputTimeline.reset();
}

void SpectrumComp::setCurveStyle (const CurveStyle& style, bool isInput)
{
    {
        // Under renderLock a pass sees either the whole old style or the whole new one; the lock
        // is released before the frame request.
        const juce::ScopedLock sl (renderLock);
        (isInput ? inputCurve : outputCurve) = style;
    }
    requestFrame();
}

void SpectrumComp::requestFrame()
{
    if (renderManager != nullptr)
        renderManager->requestFrame();
}

void SpectrumComp::analyserCurvesChanged()
{
    // A new frame to draw, or analysers that came or went: the next pass draws what they hold.
    requestFrame();
}

CurveStyle SpectrumComp::getCurveStyle (bool isInput) const
{
    const juce::ScopedLock sl (renderLock);
    return isInput ? inputCurve : outputCurve;
}

//==============================================================================
void SpectrumComp::resized()
{
    {
        const juce::ScopedLock sl (renderLock);
        // The render pass reads these cached sizes under the same lock instead of the component's
        // own bounds.
        viewWidth = getWidth();
        viewHeight = getHeight();
        // The plot has a 3 px inset on every side and is never negative: a 400 x 200 view gives {
        // 3, 3, 394, 194 }.
        plotArea = { 3, 3, juce::jmax (viewWidth - 6, 0), juce::jmax (viewHeight - 6, 0) };

        for (auto* timeline : { inputTimeline.get(), outputTimeline.get() })
            if (timeline != nullptr)
                timeline->setArea (plotArea, { (float) plot_scale::minDb, (float) plot_scale::maxDb });

        // The curves were built for the old plot: the next pass builds them again from what the
        // analysers hold, whether or not they have a new frame (they have none while the host
        // sends no audio).
        pathsStale = true;

        rebuildDbMarks();
        rebuildFrequencyMarks();
    }

    requestFrame();
}

void SpectrumComp::rebuildDbMarks()
{
    if (getWidth() < 1 || getHeight() < 1)
        return;   // the old marks stay

    dbMarks.clearQuick();

    const auto top = (double) plotArea.getY(), height = (double) plotArea.getHeight();
    // The +12 dB line sits at the plot's top (position 0) and the -96 dB line at its bottom (gain
    // 0 gives position 1). Both lines are depth 0 at full alpha.
    dbMarks.add ({ 0, plot_scale::maxDb, (float) (levelToPlotPosition (std::pow (10.0, plot_scale::maxDb / 20.0)) * height + top),
                   "+" + juce::String ((int) plot_scale::maxDb), 1.0f });
    dbMarks.add ({ 0, plot_scale::minDb, (float) (levelToPlotPosition (0.0) * height + top),
                   juce::String ((int) plot_scale::minDb), 1.0f });
    // The 0 dB line goes between them and recursively fills both gaps. On a plot 194 px high at y
    // 3 it lies at 12 / 108 × 194 + 3 ≈ 24.6. The 172 px gap below it gets -48 dB (y ≈ 110.8),
    // then -24 and -72, then -12, -36, -60 and -84, at which point every gap is under 40 px.
    addDbMark (0, 0.0, 1.0f);

    // Insertion kept the list in level order; sorting by depth regroups it for painting.
    sortByDepth (dbMarks);
}

float SpectrumComp::addDbMark (int depth, double db, float alpha)
{
    // The marks stay in descending order of level while they are being built.
    int index = -1;
    for (int i = 0; i + 1 < dbMarks.size(); ++i)
    {
        // Only a level strictly between two neighbouring marks finds a slot. A level equal to an
        // existing mark, or outside +12 to -96, adds nothing and returns 0.
        if (dbMarks.getReference (i).db > db && db > dbMarks.getReference (i + 1).db)
        {
            index = i + 1;
            break;
        }
    }
    if (index < 0)
        return 0.0f;

    // The round trip through gain gives db back, clamped to the -96 dB floor; y then uses the same
    // scale as levelToPlotPosition.
    const double level = db <= plot_scale::minDb ? plot_scale::minDb
                                                 : juce::jmax (20.0 * std::log10 (std::pow (10.0, db * 0.05)), plot_scale::minDb);
    const auto y = (float) ((plot_scale::maxDb - level) / (plot_scale::maxDb - plot_scale::minDb) * plotArea.getHeight() + plotArea.getY());

    // Positive levels get a "+" sign, and the label shows the level rounded to a whole dB.
    const int rounded = juce::roundToInt (db);
    dbMarks.insert (index, { depth, db, y, (db > 0.0 ? "+" : "") + juce::String (rounded), alpha });

    // These are copies, taken before the recursive calls insert more marks and shift the indices.
    const auto previous = dbMarks[index - 1];
    const auto next = dbMarks[index + 1];
    const float subAlpha = alpha * markAlphaStep;

    // Halve the gaps until neighbouring lines are at most 40 px apart.
    if (y - previous.y > maxDbMarkGap)
        addDbMark (depth + 1, previous.db - (previous.db - db) * 0.5, subAlpha);
    // Each recursion halves the gap in dB, and so in pixels, so it ends once a gap is 40 px or
    // less.
    if (next.y - y > maxDbMarkGap)
        addDbMark (depth + 1, db - (db - next.db) * 0.5, subAlpha);

    return y;
}

float SpectrumComp::frequencyX (float frequency) const
{
    // On a plot at x 3 and 394 px wide, 1 kHz lands at 0.566 × 394 + 3 ≈ 226.
    return frequencyToPlotPosition (frequency) * (float) plotArea.getWidth() + (float) plotArea.getX();
}

void SpectrumComp::rebuildFrequencyMarks()
{
    if (getWidth() < 1 || getHeight() < 1)
        return;

    frequencyMarks.clearQuick();
    const auto& grid = processor.frequencyGrid;

    // Each grid frequency gets a depth-0 line at alpha 0.3.
    for (const float f : grid)
        frequencyMarks.add ({ 0, f, frequencyX (f), frequencyMarkAlpha });

    // Each pair of neighbouring grid frequencies is subdivided; jmax keeps hi at or above lo where
    // the grid steps down.
    for (size_t i = 0; i + 1 < grid.size(); ++i)
        addFrequencyMark (1, grid[i], juce::jmax (grid[i + 1], grid[i]), frequencyMarkAlpha);

    sortByDepth (frequencyMarks);
}

void SpectrumComp::addFrequencyMark (int depth, float lo, float hi, float alpha)
{
    // The split point is the arithmetic middle in Hz, which lies right of the middle on the log
    // axis: 100 to 1000 Hz splits at 550 Hz. The upper half is therefore the narrower one, and it
    // alone decides whether both halves are split further.
    const float mid = lo + (hi - lo) * 0.5f;
    const float xHigh = frequencyX (hi), xMid = frequencyX (mid);
    const float subAlpha = alpha * markAlphaStep;

    // Each call adds one line at its parent's alpha times 0.55, so a grid pair's first midpoint
    // draws at 0.165.
    frequencyMarks.add ({ depth, mid, xMid, subAlpha });

    if (xHigh - xMid > maxFrequencyMarkGap)
    {
        addFrequencyMark (depth + 1, lo, juce::jmax (mid, lo), subAlpha);
        addFrequencyMark (depth + 1, mid, juce::jmax (hi, mid), subAlpha);
    }
}

//==============================================================================
void SpectrumComp::paint (juce::Graphics& g)
{
    // Drawn over the curves: the render layer composites component painting on top of its pass.
    const juce::Graphics::ScopedSaveState saved (g);
    g.setFont (palette().boldFont.withHeight (legendFontHeight));

    const auto plot = plotArea;
    // Legends sit 8 px inside the plot on each side and are right-aligned.
    const int legendWidth = juce::jmax (plot.getWidth() - 16, 0);

    auto legend = [&] (const juce::String& text, bool spectrum, bool timeline, const CurveStyle& curve,
                       const CurveStyle& timelineStyle, juce::Rectangle<int> area)
    {
        // A legend takes the spectrum curve's line colour when that curve is shown, otherwise the
        // timeline's colour; with neither shown it is not drawn.
        if (! spectrum && ! timeline)
            return;
        g.setColour (spectrum ? curve.lineColour : timelineStyle.lineColour);
        g.drawFittedText (text, area, juce::Justification::topRight, 1);
    };

    legend ("Input", showInputSpectrum, showInputTimeline, inputCurve, inputTimelineStyle,
            { plot.getX() + 8, plot.getY() + 8, legendWidth, juce::jmax (plot.getHeight() - 16, 0) });
    // "Output" starts 20 px below "Input".
    legend ("Output", showOutputSpectrum, showOutputTimeline, outputCurve, outputTimelineStyle,
            { plot.getX() + 8, plot.getY() + 28, legendWidth, juce::jmax (plot.getHeight() - 56, 0) });

    // Frequency lines are drawn only with a spectrum, but dB lines whenever anything is shown.
    if (showSpectrum)
    {
        // depth starts at -1 so the first mark always sets a colour; after that the colour changes
        // only between depth groups.
        int depth = -1;
        for (const auto& mark : frequencyMarks)
        {
            if (mark.depth != depth)
            {
                depth = mark.depth;
                g.setColour (frequencyGridColour.withAlpha (mark.alpha));
            }
            g.fillRect (juce::Rectangle<float> (mark.x, (float) plot.getY(), frequencyGridThickness, (float) plot.getHeight()));
        }
    }

    if (showAnything)
    {
        int depth = -1;
        for (const auto& mark : dbMarks)
        {
            if (mark.depth != depth)
            {
                depth = mark.depth;
                // dB lines draw at three quarters of their mark's alpha.
                g.setColour (dbGridColour.withAlpha (mark.alpha * 0.75f));
            }
            g.fillRect (juce::Rectangle<float> ((float) plot.getX(), mark.y, (float) plot.getWidth(), dbGridThickness));
        }
    }
}

void SpectrumComp::render3D()
{
    // Without a render manager or a NanoVG context there is no pass.
    auto* context = renderManager != nullptr ? renderManager->getNanoVGContext() : nullptr;
    auto* canvas = context != nullptr ? context->getNvgContext() : nullptr;
    if (canvas == nullptr)
        return;

    // The lock is held for the whole pass, so style, size and mark changes wait for it and never
    // show half applied.
    const juce::ScopedLock sl (renderLock);
    ++renderPasses;
    // The background is filled even when no curve or timeline is shown.
    juce::fillRectangleNvg (canvas, { 0.0f, 0.0f, (float) viewWidth, (float) viewHeight }, palette().windowBackgroundColour);

    if (! (showInputSpectrum || showOutputSpectrum || showInputTimeline || showOutputTimeline))
        return;

    canvas->save();
    // The clip is inset by the wider of the two line widths (2 px for the editor's 1 px and 2 px
    // curves), so strokes stay inside the plot.
    const float inset = juce::jmax (inputCurve.lineWidth, outputCurve.lineWidth);
    const auto plot = plotArea.toFloat();
    canvas->intersectScissor (plot.getX() + inset, plot.getY() + inset,
                              juce::jmax (plot.getWidth() - 2.0f * inset, 0.0f), juce::jmax (plot.getHeight() - 2.0f * inset, 0.0f));

    // This pass's own references: a prepare or release elsewhere cannot delete them under it.
    const auto input = processor.getAnalyser (true);
    const auto output = processor.getAnalyser (false);

    // At most one analyser's new frame is taken per pass, the input's first; either way both shown
    // curves are rebuilt from what their analysers hold.
    bool newFrame = input != nullptr && input->takeNewData();
    if (! newFrame)
        newFrame = output != nullptr && output->takeNewData();
    else if (output != nullptr && output->hasNewData())
        requestFrame();   // the output's new frame is the next pass's to take

    // This clears the flag set by resized, so one resize forces exactly one rebuild.
    const bool stale = std::exchange (pathsStale, false);
    if (newFrame || stale)
    {
        const auto& grid = processor.frequencyGrid;
        auto rebuild = [&] (juce::Path& path, PluginProcessor::Analyser* analyser)
        {
            path.clear();   // keeps its storage
            if (analyser == nullptr)
                return;
            // At most one point per pixel column; rounded here, in place, so that steady drawing
            // allocates nothing.
            analyser->getSpectrumPath (path, plot, 0.0f, grid.front(), grid.back(), plot_scale::minDb, plot_scale::maxDb);
            // The size hint is the plot width plus 3 elements: 397 for a 394 px plot.
            roundPathCorners (path, spectrumCornerRadius, plotArea.getWidth() + 3);
        };

        if (showInputSpectrum)
            rebuild (inputPath, input.get());
        if (showOutputSpectrum)
            rebuild (outputPath, output.get());
        ++pathRebuilds;
    }

    // Curves are drawn only while their analyser exists, and timelines only while their path has
    // points.
    if (showInputSpectrum && input != nullptr)
        drawCurve (*canvas, inputPath, inputCurve, plot);
    if (showOutputSpectrum && output != nullptr)
        drawCurve (*canvas, outputPath, outputCurve, plot);
    if (showInputTimeline && inputTimeline != nullptr)
        if (const auto& path = inputTimeline->getPath(); ! path.isEmpty())
            drawCurve (*canvas, path, inputTimelineStyle, plot);
    if (showOutputTimeline && outputTimeline != nullptr)
        if (const auto& path = outputTimeline->getPath(); ! path.isEmpty())
            drawCurve (*canvas, path, outputTimelineStyle, plot);

    canvas->restore();

    // The timelines scroll with time: while one of them moves, every frame asks for the next.
    // Once both lie still (a flat line at an unchanging level) the next frame would change no
    // pixel: the frames stop, and the timeline watch asks again once a reading leaves the line.
    auto moving = [] (bool shown, LevelMeterTimeline* timeline) { return shown && timeline != nullptr && ! timeline->isStill(); };
    if (hasTimelines())
    {
        const bool anyMoving = moving (showInputTimeline, inputTimeline.get()) || moving (showOutputTimeline, outputTimeline.get());
        // timelinesStill tells tick whether frames have stopped, so tick knows it must watch the
        // readings.
        timelinesStill = ! anyMoving;
        if (anyMoving)
            requestFrame();
    }
}

void SpectrumComp::tick()
{
    // While frames run, each pass checks the timelines itself, so tick has nothing to do.
    if (! timelinesStill.load())
        return;

    for (auto* timeline : { inputTimeline.get(), outputTimeline.get() })
    {
        // The first timeline whose reading leaves its flat line restarts the frames; one frame
        // request is enough.
        if (timeline != nullptr && timeline->readingLeavesTheLine())
        {
            timelinesStill = false;
            requestFrame();
            return;
        }
    }
}

//==============================================================================
SpectrumPanel::SpectrumPanel (PluginEditor& owner)
    : PluginPanel (&owner)
{
    view = std::make_unique<SpectrumComp> (owner);
    addAndMakeVisible (*view);
    setOpaque (true);
    setSize (250, 250);
    // setSize to an unchanged size does not call resized, so the view gets its bounds here.
    resized();   // the base is already 250 x 250
}

SpectrumPanel::~SpectrumPanel()
{
    // The view is destroyed before the PluginPanel base part.
    view.reset();
}

template <typename Change>
void SpectrumPanel::changeCurve (bool isInput, Change&& change)
{
    // The current style is copied, edited by change and written back, so each setter alters only
    // its own fields. Nothing happens before the view exists.
    if (view == nullptr)
        return;
    auto style = view->getCurveStyle (isInput);
    change (style);
    view->setCurveStyle (style, isInput);
}

void SpectrumPanel::setCurveColour (juce::Colour colour, bool isInput)
{
    changeCurve (isInput, [colour] (CurveStyle& s)
    {
        s.lineColour = colour;
        // The fill follows the line colour at alpha 0xbf (about 75%); a later setCurveFillColour
        // overrides it.
        s.fillColour = colour.withAlpha ((juce::uint8) 0xbf);
    });
}

void SpectrumPanel::setCurveFillColour (juce::Colour colour, bool isInput)
{
    changeCurve (isInput, [colour] (CurveStyle& s) { s.fillColour = colour; });
}

void SpectrumPanel::setCurveLineWidth (float width, bool isInput)
{
    changeCurve (isInput, [width] (CurveStyle& s) { s.lineWidth = width; });
}

void SpectrumPanel::setCurveFillFlags (int flags, bool isInput)
{
    changeCurve (isInput, [flags] (CurveStyle& s) { s.fillFlags = flags; });
}

void SpectrumPanel::resized()
{
    if (view == nullptr)
        return;

    // The left margin is 24 px for dB labels when anything is shown, and the bottom margin 20 px
    // for frequency labels with a spectrum, each capped at the panel's size. A 1024 x 600 panel
    // with a spectrum puts the view at { 24, 0, 1000, 580 }.
    const int left = view->showsAnything() ? juce::jmin (getWidth(), 24) : 0;
    const int bottom = view->showsSpectrum() ? juce::jmin (getHeight(), 20) : 0;
    view->setBounds (left, 0, getWidth() - left, getHeight() - bottom);
}

juce::String SpectrumPanel::frequencyLabelText (float frequency)
{
    if (frequency < 1000.0f)
        return juce::String ((double) frequency) + " Hz";
    // Frequencies of 1 kHz and above show in kHz with one decimal, so 2000 gives "2.0 kHz".
    return juce::String ((double) frequency / 1000.0, 1) + " kHz";
}

std::vector<AxisLabel> SpectrumPanel::getDbLabels() const
{
    std::vector<AxisLabel> labels;
    if (view == nullptr || ! view->showsAnything())
        return labels;

    const auto bounds = view->getBounds();
    const auto plot = view->getPlotArea();
    const int first = bounds.getY() + plot.getY(), last = first + plot.getHeight();

    for (const auto& mark : view->getDbMarks())
    {
        // Only marks at even whole dB get a label: -12 and -24 do, a line at -3 does not.
        if (juce::roundToInt (mark.db) % 2 != 0)
            continue;   // a line without a label

        // The label's top is 6 px above its line, clamped to the plot's vertical span in panel
        // coordinates.
        int top = juce::jlimit (first, last, bounds.getY() + juce::roundToInt (mark.y - 6.0f));
        // Without a spectrum there is no bottom margin, so the lowest label is kept inside the
        // plot.
        if (! view->showsSpectrum())
            top = juce::jmin (top, last - labelHeight);
        // The label box is 22 px wide and right-aligned in the 24 px left margin.
        labels.push_back ({ mark.label, { bounds.getX() - 24, top, 22, labelHeight } });
    }
    return labels;
}

std::vector<AxisLabel> SpectrumPanel::getFrequencyLabels() const
{
    std::vector<AxisLabel> labels;
    if (view == nullptr || ! view->showsSpectrum())
        return labels;

    const auto bounds = view->getBounds();
    const auto plot = view->getPlotArea();
    const auto& grid = editor->processor.frequencyGrid;
    // The last grid frequency gets no label.
    for (size_t i = 0; i + 1 < grid.size(); ++i)
    {
        // The 50 px box is centred on the frequency's line and never starts left of the view.
        const int x = juce::jmax (bounds.getX(), juce::roundToInt (frequencyToPlotPosition (grid[i]) * (float) plot.getWidth()
                                                                   + (float) (bounds.getX() + plot.getX() - 25)));
        labels.push_back ({ frequencyLabelText (grid[i]), { x, bounds.getBottom(), 50, labelHeight } });
    }
    return labels;
}

void SpectrumPanel::paint (juce::Graphics& g)
{
    g.fillAll (palette().panelBackgroundColour);
    if (view == nullptr)
        return;

    const juce::Colour silver (0xffc0c0c0);
    g.setFont (palette().regularFont.withHeight ((float) labelHeight));
    g.setColour (silver.withAlpha ((juce::uint8) 0x99));

    for (const auto& label : getDbLabels())
        g.drawFittedText (label.text, label.area, juce::Justification::centredRight, 1);
    for (const auto& label : getFrequencyLabels())
        g.drawFittedText (label.text, label.area, juce::Justification::centred, 1);

    // This draws a 1 px line along the view's bottom edge, above the frequency labels.
    if (view->showsSpectrum())
    {
        const auto bounds = view->getBounds();
        g.setColour (silver.withAlpha ((juce::uint8) 0x80));
        if (bounds.getWidth() > 0)
            g.fillRect (bounds.getX(), bounds.getBottom(), bounds.getWidth(), 1);
    }
}
} // namespace cmn
