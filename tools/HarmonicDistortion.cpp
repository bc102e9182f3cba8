// Where the harmonics of a pure tone come from: a 440 Hz sine at -12 dBFS (48 kHz) through the
// whole product processor at 0 and ±12 semitones, mix 100 %, and through each stage of it alone.
//
//   quillet_harmonic_distortion
//
// Stages, each fed what it gets in the plug-in:
//   processor   QuillProcessor as the plug-ins run it (stereo, everything at its default but the
//               semitones and the mix)
//   vocoder     the pitch shifter without the tone stage
//   tone stage  the tone and pan stage (neutral controls) alone, on a pure sine at the shifted
//               frequency and the level the vocoder gives it
//   saturation  the tone stage's last curve alone, on the same sine
// For each: the fundamental's level and harmonics 2 to 7 relative to it, the total harmonic
// distortion (harmonics 2 to 9), and the components one hop rate (48000 / 128 = 375 Hz) below and
// above the fundamental, which the vocoder's frame-by-frame resynthesis can leave; all over the
// last two of three seconds, Hann-windowed.
#include "engine/PitchShifter.h"
#include "engine/QuillParameters.h"
#include "engine/QuillProcessor.h"
#include "engine/ToneStage.h"
#include "engine/ToneStageKernels.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int length = 288 * blockSize;   // about three seconds, whole blocks
constexpr int analysed = 2 * (int) rate;
constexpr double inputHz = 440.0;
constexpr float inputGain = 0.25118864f; // -12 dBFS

std::vector<float> sine (double hz, double gain)
{
    std::vector<float> x ((size_t) length);
    for (int i = 0; i < length; ++i)
        x[(size_t) i] = (float) (gain * std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));
    return x;
}

/** The amplitude at hz over the analysed tail, Hann-windowed. */
double amplitudeAt (const std::vector<float>& x, double hz)
{
    const int start = length - analysed;
    std::complex<double> acc;
    for (int i = 0; i < analysed; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (analysed - 1));
        acc += w * x[(size_t) (start + i)] * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * hz * i / rate);
    }
    return 4.0 * std::abs (acc) / analysed;
}

double dB (double x) { return 20.0 * std::log10 (std::max (x, 1.0e-12)); }

/** Prints the fundamental and the harmonics; returns the fundamental's amplitude. */
double report (const char* stage, double semitones, const std::vector<float>& x, double fundamentalHz)
{
    const double f1 = amplitudeAt (x, fundamentalHz);
    double sum = 0.0;
    std::printf ("%-11s %+3.0f st  f0 %6.1f Hz %7.2f dBFS |", stage, semitones, fundamentalHz, dB (f1));
    for (int h = 2; h <= 9; ++h)
    {
        const double a = amplitudeAt (x, h * fundamentalHz);
        sum += a * a;
        if (h <= 7)
            std::printf (" H%d %7.1f", h, dB (a / f1));
    }
    const double hopRate = rate / vqs::PitchShifterMono::stepSize;
    std::printf (" | THD %6.1f dB | hop-rate sidebands %6.1f %6.1f dB\n", dB (std::sqrt (sum) / f1),
                 dB (amplitudeAt (x, fundamentalHz - hopRate) / f1), dB (amplitudeAt (x, fundamentalHz + hopRate) / f1));
    return f1;
}

/** The input on two channels through process, block by block; channel 0 of what comes out. */
std::vector<float> inBlocks (const std::vector<float>& input, const std::function<void (juce::AudioBuffer<float>&)>& process)
{
    std::vector<float> out ((size_t) length);
    juce::AudioBuffer<float> block (2, blockSize);
    for (int start = 0; start < length; start += blockSize)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, input.data() + start, blockSize);
        process (block);
        std::copy (block.getReadPointer (0), block.getReadPointer (0) + blockSize, out.begin() + start);
    }
    return out;
}

std::vector<float> throughProcessor (double semitones, const std::vector<float>& input)
{
    QuillProcessor processor; // stereo in and out, as it starts

    auto set = [&] (const juce::String& id, float real)
    {
        auto* p = processor.parameterState.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (real));
    };
    set (quill::paramIds::semitones, (float) semitones);
    set (quill::paramIds::mix, 100.0f);
    processor.prepareToPlay (rate, blockSize);

    juce::MidiBuffer midi;
    auto out = inBlocks (input, [&] (juce::AudioBuffer<float>& block) { processor.processBlock (block, midi); });
    processor.releaseResources();
    return out;
}

std::vector<float> throughVocoder (double semitones, const std::vector<float>& input)
{
    vqs::PitchShifter shifter (2, rate, blockSize);
    shifter.setPitchRatio ((float) ShifterChain::computeRatio (0, (int) semitones, 0));
    shifter.setMixPercent (100.0f);
    return inBlocks (input, [&] (juce::AudioBuffer<float>& block) { shifter.process (block); });
}

std::vector<float> throughToneStage (const std::vector<float>& input)
{
    vqs::ToneStage stage (rate, 12345u);
    return inBlocks (input, [&] (juce::AudioBuffer<float>& block)
    {
        juce::dsp::AudioBlock<float> audio (block);
        stage.process (audio);
    });
}

std::vector<float> throughSaturation (const std::vector<float>& input)
{
    std::vector<float> out (input.size());
    for (size_t i = 0; i < input.size(); ++i)
        out[i] = (float) vqs::tonekernels::saturateExact (input[i]);
    return out;
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto input = sine (inputHz, inputGain);
    report ("input", 0.0, input, inputHz);

    for (const double semitones : { 0.0, 12.0, -12.0 })
    {
        const double f0 = inputHz * std::pow (2.0, semitones / 12.0);
        report ("processor", semitones, throughProcessor (semitones, input), f0);
        const double level = report ("vocoder", semitones, throughVocoder (semitones, input), f0);
        const auto shiftedSine = sine (f0, level);
        report ("tone stage", semitones, throughToneStage (shiftedSine), f0);
        report ("saturation", semitones, throughSaturation (shiftedSine), f0);
    }
    return 0;
}
