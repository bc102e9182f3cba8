#pragma once

// Shared by the benchmark programs that run the product processor in their own process: the
// settings every benchmark measures, and a steady test signal.

#include "engine/QuillProcessor.h"

#include <cmath>

namespace quillet::bench
{
inline void setParameter (QuillProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.parameterState.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** Up a fifth and 13 cents, bass, treble and pan moved, mix 70: every stage of the path runs. */
inline void applyBenchSettings (QuillProcessor& processor)
{
    setParameter (processor, "semitones", 7.0f);
    setParameter (processor, "cents", 13.0f);
    setParameter (processor, "bass", 40.0f);
    setParameter (processor, "treble", -20.0f);
    setParameter (processor, "pan", 30.0f);
    setParameter (processor, "mix", 70.0f);
}

/** A steady stereo signal (196 Hz and two harmonics, the right channel inverted and softer), the
    block that starts at `firstSample`. */
inline void fillBenchSignal (juce::AudioBuffer<float>& buffer, long long firstSample, double rate)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto t = (double) (firstSample + i) / rate;
        double v = 0.0;
        for (int h = 1; h <= 3; ++h)
            v += 0.3 / h * std::sin (juce::MathConstants<double>::twoPi * 196.0 * h * t);
        buffer.setSample (0, i, (float) v);
        buffer.setSample (1, i, (float) (-0.8 * v));
    }
}
} // namespace quillet::bench
