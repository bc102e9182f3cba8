#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

namespace cmn
{
/** A scrolling history of level readings drawn like a curve: the newest reading at the left edge
    of the area, older ones moving right at 250 px a second, levels from the range's minimum at the
    bottom to its maximum at the top.

    A timeline whose visible readings all lie on one pixel row, with a new reading on that row
    too, is still: redrawing it would change no pixel (a level floor while the host sends silence).

    setArea runs on the message thread, getPath on the render thread; the area, the range and the
    history are shared under a lock, the path belongs to the render thread. */
class LevelMeterTimeline
{
public:
    /** The source is asked for the current level in dB at every rebuild. */
    explicit LevelMeterTimeline (std::function<float()> levelSource);
    virtual ~LevelMeterTimeline() = default;

    /** The plot area and the level range; grows the history to at least one entry per pixel
        column (new entries copy the oldest one). */
    void setArea (juce::Rectangle<int> area, juce::Range<float> dbRange);

    /** The history curve, rebuilt at most every 4 ms with a new reading; between rebuilds the
        last one. */
    const juce::Path& getPath();

    /** Rebuilds the curve for the time `seconds` with a new reading (getPath's work, without its
        rate limit and corner rounding). */
    void rebuild (double seconds);

    /** The curve as last built. */
    const juce::Path& getLastPath() const noexcept { return path; }

    int getHistorySize() const noexcept { return (int) history.size(); }

    /** Whether the last rebuild drew the same flat line as the one before (every visible reading
        on the same pixel row, the area unchanged): scrolling it on changes no pixel. Render
        thread, after getPath or rebuild. */
    bool isStill() const noexcept { return still; }

    /** Whether the level source now reads a level that would leave the still line's pixel row.
        Any thread. */
    bool readingLeavesTheLine() const;

    static constexpr double minUpdateIntervalMs = 4.0;
    static constexpr double pixelsPerSecond = 250.0;
    static constexpr float cornerRadius = 10.0f;

private:
    /** The pixel row of a level in the area (under the lock). */
    float rowFor (float db) const;

    struct Entry
    {
        double time = 0.0;   // seconds
        float level = 0.0f;  // dB
    };

    std::vector<Entry> history { Entry {} };
    float minDb = -100.0f, maxDb = 12.0f;
    double lastUpdateMs = 0.0;
    int pathCapacity = 0;   // under the lock: room the path needs for the history
    juce::Path path;
    int numPoints = 0;
    bool still = false;                  // render thread
    float flatY = -1.0f;                 // under the lock: the flat line's row, or -1 when not flat
    juce::Rectangle<int> flatArea;       // under the lock: the area the flat line was drawn in
    juce::CriticalSection lock;
    juce::Rectangle<int> area;
    std::function<float()> levelSource;

    JUCE_DECLARE_NON_COPYABLE (LevelMeterTimeline)
};
} // namespace cmn
