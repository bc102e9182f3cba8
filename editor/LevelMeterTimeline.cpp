/*
 * Keeps a scrolling history of level readings and turns it into a curve across the plot area.
 * setArea, called from the message thread, sets the area and the dB range under the lock, and
 * grows the history so there is at least one entry per pixel column. getPath limits how often a
 * rebuild runs. Each rebuild takes a new reading, puts it at the front of the history, and draws
 * one point for each newly reached pixel column, moving right. A rebuild also records whether the
 * curve was a flat line, so isStill and readingLeavesTheLine can tell whether a redraw would
 * change anything.
 */
#include "editor/LevelMeterTimeline.h"

#include "editor/SpectrumCurves.h"

#include <algorithm>

namespace cmn
{
LevelMeterTimeline::LevelMeterTimeline (std::function<float()> source)
    : levelSource (std::move (source))
{
}

void LevelMeterTimeline::setArea (juce::Rectangle<int> newArea, juce::Range<float> dbRange)
{
    const juce::ScopedLock sl (lock);
    area = newArea;
    minDb = dbRange.getStart();
    maxDb = dbRange.getEnd();

    // The history only grows here, never shrinks. The new entries copy the oldest one, so they
    // share its time.
    if ((int) history.size() < area.getWidth())
        history.resize ((size_t) area.getWidth(), history.back());

    // Reserves three stored values for each history entry, plus a margin for the start point and
    // the closing point.
    pathCapacity = 3 * (int) history.size() + 12;
}

const juce::Path& LevelMeterTimeline::getPath()
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    if (lastUpdateMs == 0.0)
        lastUpdateMs = now;

    // Calls less than 4 ms apart get the previous path back unchanged.
    if (now - lastUpdateMs < minUpdateIntervalMs)
        return path;

    lastUpdateMs = now;
    rebuild (now / 1000.0);

    if (cornerRadius >= 1.0f)
        roundPathCorners (path, cornerRadius, numPoints);

    return path;
}

void LevelMeterTimeline::rebuild (double seconds)
{
    path.clear();
    numPoints = 0;
    if (! levelSource)
        return;

    const float level = levelSource();

    const juce::ScopedLock sl (lock);
    path.preallocateSpace (pathCapacity);

    // The newest reading first; the oldest falls out.
    std::move_backward (history.begin(), history.end() - 1, history.end());
    history.front() = { seconds, level };

    // Kept so this rebuild's flat line can be compared with the one before.
    const auto wasFlatY = flatY;
    const auto wasFlatArea = flatArea;
    flatY = -1.0f;
    still = false;

    // The reading is still stored above, but nothing is drawn. numPoints stays 0, and the line
    // counts as not flat.
    if (area.getWidth() <= 0 || area.getHeight() <= 0 || minDb == maxDb)
        return;

    auto yFor = [this] (float db) { return rowFor (db); };
    auto xFor = [&] (const Entry& e) { return (float) juce::roundToInt ((seconds - e.time) * pixelsPerSecond + area.getX()); };

    float lastX = (float) area.getX(), lastY = yFor (history.front().level);
    path.startNewSubPath (lastX, lastY);
    numPoints = 1;
    bool flat = true;

    for (size_t i = 0; i < history.size(); ++i)
    {
        const float x = xFor (history[i]);
        // The history runs from newest to oldest, so only the newest reading in each pixel column
        // is drawn.
        if (x != lastX)
        {
            lastX = x;
            const float y = yFor (history[i].level);
            flat = flat && y == lastY;
            lastY = y;
            path.lineTo (lastX, lastY);
            ++numPoints;
        }

        // Stops past the right edge, or before an entry whose time is not positive. Such entries
        // come from construction or padding and were never read.
        if (x > (float) area.getRight() || (i + 1 < history.size() && ! (history[i + 1].time > 0.0)))
            break;
    }

    path.lineTo ((float) area.getRight(), lastY);
    ++numPoints;

    if (flat)
    {
        flatY = lastY;
        flatArea = area;
        still = wasFlatY == flatY && wasFlatArea == area;
    }
}

float LevelMeterTimeline::rowFor (float db) const
{
    const auto top = (float) area.getY(), bottom = (float) area.getBottom();
    // Maps minDb to the bottom edge and maxDb to the top edge. With a top of 0, a bottom of 100
    // and a range of -100..12, -44 dB gives 56 * -100 / 112 + 100 = 50.
    return (float) juce::roundToInt ((db - minDb) * (top - bottom) / (maxDb - minDb) + bottom);
}

bool LevelMeterTimeline::readingLeavesTheLine() const
{
    const float level = levelSource ? levelSource() : minDb;
    const juce::ScopedLock sl (lock);
    // True when there is no flat line, when the area has changed, when the range is empty, or when
    // the current reading falls on a different row.
    return flatY < 0.0f || flatArea != area || minDb == maxDb || rowFor (level) != flatY;
}
} // namespace cmn
