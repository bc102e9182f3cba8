#include "engine/DryDelay.h"

namespace cmn
{
void DryDelay::prepare (int numChannels, int delaySamples)
{
    delay = juce::jmax (0, delaySamples);
    line.setSize (juce::jmax (0, numChannels), delay, false, true, false);
    clear();
}

void DryDelay::clear()
{
    line.clear();
    writePos = 0;
    delivered = 0;
}

void DryDelay::process (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output, int numSamples) noexcept
{
    const int channels = juce::jmin (input.getNumChannels(), output.getNumChannels());

    if (delay == 0)
    {
        for (int c = 0; c < channels; ++c)
            output.copyFrom (c, 0, input, c, 0, numSamples);
        return;
    }

    const int delayedChannels = juce::jmin (channels, line.getNumChannels());

    for (int c = 0; c < channels; ++c)
    {
        const float* in = input.getReadPointer (c);
        float* out = output.getWritePointer (c);

        if (c >= delayedChannels)
        {
            juce::FloatVectorOperations::copy (out, in, numSamples);
            continue;
        }

        float* ring = line.getWritePointer (c);
        int pos = writePos;
        int done = 0;

        // Read the oldest samples out and write the new ones in, in runs up to the ring's end.
        while (done < numSamples)
        {
            const int run = juce::jmin (numSamples - done, delay - pos);
            juce::FloatVectorOperations::copy (out + done, ring + pos, run);
            juce::FloatVectorOperations::copy (ring + pos, in + done, run);
            done += run;
            pos = (pos + run) % delay;
        }
    }

    writePos = (writePos + numSamples) % delay;

    // The first input to come out after a clear fades in over `delay` samples: output sample i
    // carries input sample (delivered + i - delay), silence before the first.
    if (delivered < 2 * delay)
    {
        for (int i = juce::jmax (0, delay - delivered); i < numSamples; ++i)
        {
            const int k = delivered + i - delay;
            if (k >= delay)
                break;
            const float gain = (float) k / (float) delay;
            for (int c = 0; c < delayedChannels; ++c)
                output.getWritePointer (c)[i] *= gain;
        }
        delivered = juce::jmin (2 * delay, delivered + numSamples);
    }
}
} // namespace cmn
