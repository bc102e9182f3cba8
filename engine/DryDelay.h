#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace cmn
{
/** A multichannel delay line of a fixed number of samples, sized in prepare. Keeps the dry signal
    in time with a processed path that is late by the reported latency.

    After prepare or clear the line holds silence, and the input it delivers first is faded in
    over as many samples as it delays: a signal that was already playing when the line started
    (or restarted) does not set in with a step. */
class DryDelay
{
public:
    /** Message or host thread: sizes the line for delaySamples (0 passes the signal through). */
    void prepare (int numChannels, int delaySamples);
    void clear();

    int getDelay() const noexcept { return delay; }

    /** Audio thread: writes numSamples of input into the line and the delayed signal into output.
        Channels beyond the prepared count are copied through undelayed. */
    void process (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output, int numSamples) noexcept;

private:
    juce::AudioBuffer<float> line;
    int delay = 0;
    int writePos = 0;
    int delivered = 0;   // samples put out since the last clear, counted up to the end of the fade-in
};
} // namespace cmn
