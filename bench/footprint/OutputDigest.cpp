// Every output sample of the shifter and the processor, for comparing two builds of the DSP bit
// for bit in separate processes:
//
//   quillet_output_digest OUTPUT WISDOM     (one build, then the other; then cmp the two outputs)
//
// FFTW's measured plans differ from process to process, and so do their last bits: the first run
// writes the plans it made to WISDOM and every later run plans from it, so both builds run the
// same transforms. The tone stage's dither is seeded. The shifter runs at ratios below, at and
// above 1 (the three paths of the bin map), with regular and irregular block sizes and a reset
// part-way; the whole processor runs with the mix at 0 (dry only, no dither) through a bypass and
// back.
#include "../BenchSettings.h"
#include "engine/PitchShifter.h"
#include "engine/QuillProcessor.h"
#include "engine/ToneStage.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int totalSamples = 3 * 48000;

/** A few harmonics and a little noise, with a stretch of digital silence. */
std::vector<float> makeSignal (int channel)
{
    std::mt19937 rng ((unsigned) (7 + channel));
    std::uniform_real_distribution<float> noise (-0.02f, 0.02f);
    std::vector<float> x ((size_t) totalSamples);

    for (int i = 0; i < totalSamples; ++i)
    {
        double v = 0.0;
        for (int h = 1; h <= 6; ++h)
            v += 0.3 / h * std::sin (juce::MathConstants<double>::twoPi * 196.0 * h * i / rate + channel);

        x[(size_t) i] = (float) (channel == 0 ? v : -0.8 * v) + noise (rng);
        if (i > 30000 && i < 32000)
            x[(size_t) i] = 0.0f;
    }
    return x;
}

/** The size of block `index` in block pattern `pattern`: 32, 64, 512, 2048, or irregular. */
int blockSizeOf (int pattern, int index)
{
    static const int regular[] = { 32, 64, 512, 2048 };
    static const int irregular[] = { 1, 17, 128, 300, 64, 2048, 5, 700, 33, 1000 };
    return pattern < 4 ? regular[pattern] : irregular[index % 10];
}
constexpr int numPatterns = 5;

/** Runs the input through `process` in the blocks of a pattern and writes every output sample. */
template <typename Process>
void runPattern (int pattern, const std::vector<float>& left, const std::vector<float>& right, std::FILE* out,
                 Process&& process)
{
    for (int start = 0, index = 0; start < totalSamples; ++index)
    {
        const int n = std::min (blockSizeOf (pattern, index), totalSamples - start);
        juce::AudioBuffer<float> block (2, n);
        block.copyFrom (0, 0, left.data() + start, n);
        block.copyFrom (1, 0, right.data() + start, n);
        process (block, start);
        std::fwrite (block.getReadPointer (0), sizeof (float), (size_t) n, out);
        std::fwrite (block.getReadPointer (1), sizeof (float), (size_t) n, out);
        start += n;
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s OUTPUT WISDOM\n", argv[0]);
        return 2;
    }

    const bool hadWisdom = fftwf_import_wisdom_from_filename (argv[2]) != 0;
    std::FILE* out = std::fopen (argv[1], "wb");
    if (out == nullptr)
    {
        std::fprintf (stderr, "cannot write %s\n", argv[1]);
        return 1;
    }

    const auto left = makeSignal (0), right = makeSignal (1);

    // The shifter with a seeded tone stage: ratio, mix, bass, mid, treble, pan.
    const float settings[][6] = { { 1.5f, 70, 0.7f, 0.3f, 0.65f, 0.7f }, { 0.7f, 100, 0.5f, 0.5f, 0.5f, 0.5f },
                                  { 1.0f, 100, 0.2f, 0.9f, 0.4f, 0.2f }, { 1.0f, 50, 0.5f, 0.5f, 0.5f, 0.5f },
                                  { 2.0f, 80, 0.6f, 0.6f, 0.6f, 0.9f } };
    for (const auto& s : settings)
        for (int pattern = 0; pattern < numPatterns; ++pattern)
        {
            vqs::PitchShifter shifter (2, rate, 2048);
            vqs::ToneStage tone (rate, 1234);
            shifter.toneHook = [&tone] (juce::dsp::AudioBlock<float>& b) { tone.process (b); };
            shifter.setPitchRatio (s[0]);
            shifter.setMixPercent (s[1]);
            tone.bass = s[2];
            tone.mid = s[3];
            tone.treble = s[4];
            tone.pan = s[5];

            runPattern (pattern, left, right, out, [&] (juce::AudioBuffer<float>& block, int start)
            {
                if (start > 60000 && start < 61000)
                    shifter.reset();
                shifter.process (block);
            });
        }

    for (int pattern = 0; pattern < numPatterns; ++pattern)
    {
        QuillProcessor processor;
        const auto set = [&processor] (const char* id, float value) { quillet::bench::setParameter (processor, id, value); };
        set ("semitones", 7);
        set ("mix", 0);
        set ("in_level", 0);
        processor.setRateAndBufferSizeDetails (rate, 2048);
        processor.prepareToPlay (rate, 2048);

        juce::MidiBuffer midi;
        runPattern (pattern, left, right, out, [&] (juce::AudioBuffer<float>& block, int start)
        {
            if (start > 70000 && start < 71000)
                set ("bypass", 1);
            if (start > 90000 && start < 91000)
                set ("bypass", 0);
            processor.processBlock (block, midi);
        });
        processor.releaseResources();
    }

    std::fclose (out);
    if (! hadWisdom)
        fftwf_export_wisdom_to_filename (argv[2]);
    std::printf ("done (plans %s %s)\n", hadWisdom ? "read from" : "written to", argv[2]);
    return 0;
}
