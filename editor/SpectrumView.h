#pragma once

#include "editor/LevelMeterTimeline.h"
#include "editor/PluginPanel.h"
#include "engine/PluginProcessor.h"
#include "editor/SpectrumCurves.h"
#include "ui/HousekeepingClock.h"
#include "ui/Render3DManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace cmn
{
class PluginEditor;

/** One horizontal grid line of the spectrum view. */
struct DbMark
{
    int depth = 0;          ///< 0 for the fixed marks, one more per subdivision
    double db = 0.0;
    float y = 0.0f;         ///< in the view's coordinates, the plot's top offset included
    juce::String label;
    float alpha = 1.0f;
};

/** One vertical grid line of the spectrum view. */
struct FrequencyMark
{
    int depth = 0;
    float frequency = 0.0f;
    float x = 0.0f;         ///< in the view's coordinates, the plot's left offset included
    float alpha = 0.0f;
};

/** A text of the axes and where it is drawn. */
struct AxisLabel
{
    juce::String text;
    juce::Rectangle<int> area;
};

/**
    The spectra of the plug-in's input and output as two curves over a grid of levels (-96 dB at
    the bottom to +12 dB at the top) and frequencies (20 Hz to 20 kHz, logarithmic).

    The curves are drawn on the editor's OpenGL thread (render3D) from the processor's analysers;
    the grid and the legend are painted on the message thread and composited over them. Which
    curves exist is fixed at construction by the processor's analyser flags. The curve paths are
    rebuilt only when an analyser has finished a new frame, and a frame is asked for only then
    (the processor tells the view), when a curve's style changes, after a layout, or, while a level
    timeline moves, continuously (it scrolls); a timeline lying still as a flat line draws nothing
    until a reading leaves the line (a watch on the editors' shared housekeeping clock: every
    40 ms while a meter moves, every 200 ms while everything rests).

    Threads: the message thread constructs the view and runs resized, paint and the curve setters;
    the render thread runs render3D. A pass and a layout never overlap (renderLock); a layout marks
    the curves stale and asks for the pass that rebuilds them at the new size. Each pass
    holds its own references to the analysers it draws, so a prepare or a release that replaces
    them on another thread never leaves it with a deleted one, and it takes no lock that the audio
    thread waits on.
*/
class SpectrumComp : public juce::Component,
                     public juce::Renderer3D,
                     private PluginProcessor::AnalyserListener,
                     private HousekeepingClock::Client
{
public:
    explicit SpectrumComp (PluginEditor& editor);
    ~SpectrumComp() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void init3D() override {}
    void render3D() override;
    void release3D() override {}

    //==============================================================================
    /** The style of the input (isInput) or the output curve. Set before the view is shown. */
    void setCurveStyle (const CurveStyle& style, bool isInput);
    CurveStyle getCurveStyle (bool isInput) const;

    bool showsAnything() const noexcept { return showAnything; }
    bool showsSpectrum() const noexcept { return showSpectrum; }
    bool showsInputSpectrum() const noexcept { return showInputSpectrum; }
    bool showsOutputSpectrum() const noexcept { return showOutputSpectrum; }
    bool hasTimelines() const noexcept { return inputTimeline != nullptr || outputTimeline != nullptr; }

    /** The grid, sorted by depth; rebuilt by every layout (message thread). */
    const juce::Array<DbMark>& getDbMarks() const noexcept { return dbMarks; }
    const juce::Array<FrequencyMark>& getFrequencyMarks() const noexcept { return frequencyMarks; }
    /** The view's bounds inset by 3 on every side, in the view's coordinates. */
    juce::Rectangle<int> getPlotArea() const noexcept { return plotArea; }

    /** How many render passes drew the view, and how many of them rebuilt the curve paths. */
    int getNumRenderPasses() const noexcept { return renderPasses.load(); }
    int getNumPathRebuilds() const noexcept { return pathRebuilds.load(); }

    /** Whether the timelines' watch is on the housekeeping clock (while the view has timelines). */
    bool isWatchingTimelines() const { return watchClock->contains (*this); }

    static constexpr float legendFontHeight = 20.0f;
    static constexpr float spectrumCornerRadius = 10.0f;

private:
    void analyserCurvesChanged() override;
    // HousekeepingClock::Client: the timelines' watch. It never asks for the busy pace: while the
    // timelines move, frames come anyway and the watch has nothing to do.
    void tick() override;
    bool isAtRest() const override { return true; }
    void requestFrame();

    void rebuildDbMarks();
    float addDbMark (int depth, double db, float alpha);
    void rebuildFrequencyMarks();
    void addFrequencyMark (int depth, float lo, float hi, float alpha);
    float frequencyX (float frequency) const;

    juce::Render3DManager* renderManager;
    PluginProcessor& processor;

    bool showAnything = false, showSpectrum = false;
    bool showInputSpectrum = false, showOutputSpectrum = false;
    bool showInputTimeline = false, showOutputTimeline = false;

    juce::Array<DbMark> dbMarks;
    juce::Array<FrequencyMark> frequencyMarks;

    // Shared with the render thread under renderLock.
    juce::CriticalSection renderLock;
    juce::Rectangle<int> plotArea;
    int viewWidth = 0, viewHeight = 0;
    bool pathsStale = true;   // the curves were built for another plot area (set by resized)

    const juce::Colour dbGridColour { 0xffc0c0c0 };
    const float dbGridThickness = 1.0f;
    const juce::Colour frequencyGridColour { 0xffc0c0c0 };
    const float frequencyGridThickness = 1.0f;

    juce::Path inputPath;
    CurveStyle inputCurve { juce::Colour (0xff3e82a6), juce::Colour (0x803e82a6), 2.0f, 10 };
    juce::Path outputPath;
    CurveStyle outputCurve { juce::Colour (0xffffcc02), juce::Colour (0x80ffcc02), 2.0f, 10 };
    CurveStyle inputTimelineStyle { juce::Colour (0xff3e82a6), juce::Colour (0x803e82a6), 1.0f, 10 };
    CurveStyle outputTimelineStyle { juce::Colour (0xffffcc02), juce::Colour (0x80ffcc02), 1.0f, 10 };

    std::unique_ptr<LevelMeterTimeline> inputTimeline, outputTimeline;
    std::atomic<int> renderPasses { 0 }, pathRebuilds { 0 };
    std::atomic<bool> timelinesStill { false };   // set by the render thread
    juce::SharedResourcePointer<HousekeepingClock> watchClock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumComp)
};

//==============================================================================
/** The editor's main panel for the spectrum view: the view, with the dB labels in a 24 px margin
    at its left and the frequency labels in a 20 px margin below it. Message thread. */
class SpectrumPanel : public PluginPanel
{
public:
    explicit SpectrumPanel (PluginEditor& editor);
    ~SpectrumPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Sets the curve's line colour, and its fill colour to the same colour at alpha 0xbf. */
    void setCurveColour (juce::Colour colour, bool isInput);
    void setCurveFillColour (juce::Colour colour, bool isInput);
    void setCurveLineWidth (float width, bool isInput);
    void setCurveFillFlags (int flags, bool isInput);

    SpectrumComp* getSpectrumComp() const noexcept { return view.get(); }

    /** The dB labels: every mark whose rounded level is even, right-aligned in the left margin
        beside its line. */
    std::vector<AxisLabel> getDbLabels() const;
    /** The frequency labels below the view, each centred on its grid line but never starting
        left of the view; every grid frequency but the last. */
    std::vector<AxisLabel> getFrequencyLabels() const;

    /** "640 Hz", "1.2 kHz" (one decimal place, ties to even), "10.0 kHz". */
    static juce::String frequencyLabelText (float frequency);

    static constexpr int labelHeight = 13;

private:
    template <typename Change>
    void changeCurve (bool isInput, Change&& change);

    std::unique_ptr<SpectrumComp> view;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumPanel)
};
} // namespace cmn
