#include "engine/PitchShifter.h"

#include "engine/PitchShifterKernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vqs
{
namespace
{
/** out[i] = in[i], or 0 where in[i] is infinite or NaN. in and out may be the same array. */
void copyFinite (const float* in, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, in + i, sizeof (bits));
        out[i] = (bits & 0x7f800000u) == 0x7f800000u ? 0.0f : in[i];
    }
}

float usableRatio (float ratio) noexcept
{
    if (! std::isfinite (ratio))
        return 1.0f;

    return juce::jlimit (1.0f / 16.0f, 16.0f, ratio);
}
} // namespace

//==============================================================================
struct PitchShifterMono::State
{
    /** Bins rounded up to whole vectors; the bins past the Nyquist bin stay 0. */
    static constexpr int paddedBins = (numBins + 15) & ~15;

    /** Room before and after the arrays the phase locking reads around each bin (it reads two
        bins either side); a whole vector, so that the arrays stay aligned. Always 0. */
    static constexpr int lockMargin = 16;

    // The last frameSize input samples, a ring: frame sample p is at (inStart + p) mod frameSize.
    alignas (64) float inRing[frameSize];
    alignas (64) float outFifo[stepSize];
    alignas (64) float fftInput[frameSize];
    alignas (64) float fftOutput[frameSize];
    alignas (64) float spectrum[2 * paddedBins];       // interleaved (re, im) pairs, FFTW's layout
    alignas (64) float lastPhase[paddedBins];          // turns: the analysis phases of the last frame
    alignas (64) float runningPhase[paddedBins];       // turns, per source bin: the phase it is resynthesised with
    alignas (64) float analysisMagnitudeWithMargins[lockMargin + paddedBins + lockMargin];
    alignas (64) float lockOffsetsWithMargins[lockMargin + paddedBins + lockMargin];
    alignas (64) float analysisFrequency[paddedBins]; // bins
    alignas (64) float synthesisMagnitude[paddedBins];
    alignas (64) float synthesisPhase[paddedBins];     // turns, per target bin
    // The overlap-add, a ring: output sample p of the frame being built is at
    // (accumulatorStart + p) mod frameSize.
    alignas (64) float outputAccumulator[frameSize];

    float* analysisMagnitude() noexcept { return analysisMagnitudeWithMargins + lockMargin; }
    float* lockOffsets() noexcept { return lockOffsetsWithMargins + lockMargin; }

    // Tables
    alignas (64) float analysisWindow[frameSize];
    alignas (64) float synthesisWindow[frameSize];
    alignas (64) float binIndex[paddedBins];   // k
    alignas (64) float hopAdvance[paddedBins]; // phase change of a bin-centred tone over a hop, k/8 turns, wrapped
    alignas (64) float noHalfTurns[paddedBins]; // 0

    // Half a turn for the target bins whose (highest) source lies an odd number of bins from them
    // at shiftRatio: see processFrame.
    alignas (64) float halfTurns[paddedBins];

    // Where each bin goes at shiftRatio: bins 0 .. numShiftSources - 1 land on shiftTarget[k].
    int shiftTarget[numBins];
    int numShiftSources = 0;
    float shiftRatio = 0.0f;

    float lastFrameRatio = 0.0f; // the ratio of the last frame; 0 before the first

    // The same map for the spread kernel, when no two sources share a target (every ratio above
    // 1): per run of 16 targets, which of them are hit and by which first source.
    bool oneSourcePerTarget = false;
    std::uint16_t hitMasks[paddedBins / 16];
    int firstSources[paddedBins / 16];

    int inStart = 0;          // whole hops
    int accumulatorStart = 0; // whole hops
};

PitchShifterMono::PitchShifterMono (double sampleRateIn, int /*maximumBlockSize*/)
    : sampleRate (sampleRateIn), binKernels (kernels::best()), fft (frameSize), state (std::make_unique<State>())
{
    auto& s = *state;

    for (int k = 0; k < frameSize; ++k)
    {
        const auto hann = 0.5 * (1.0 - std::cos (juce::MathConstants<double>::twoPi * k / frameSize));
        s.analysisWindow[k] = (float) hann;

        // The inverse transform is left unscaled: its 1/N is folded in here.
        const auto synthesisScale = 2.0 / (halfFrame * oversampling);
        s.synthesisWindow[k] = (float) (hann * synthesisScale * outputGain / frameSize);
    }

    for (int k = 0; k < numBins; ++k)
    {
        s.binIndex[k] = (float) k;
        s.hopAdvance[k] = (float) (k % oversampling) / (float) oversampling;
    }
}

PitchShifterMono::~PitchShifterMono() = default;

void PitchShifterMono::reset() noexcept
{
    auto& s = *state;
    rover = fifoLatency;
    s.inStart = 0;
    s.accumulatorStart = 0;
    s.lastFrameRatio = 0.0f;

    const auto clear = [] (auto& array) { std::fill (std::begin (array), std::end (array), 0.0f); };
    clear (s.inRing);
    clear (s.outFifo);
    clear (s.outputAccumulator);
    clear (s.lastPhase);
    clear (s.runningPhase);
    clear (s.analysisMagnitudeWithMargins);
    clear (s.lockOffsetsWithMargins);
    clear (s.analysisFrequency);
    clear (s.synthesisMagnitude);
    clear (s.synthesisPhase);
}

void PitchShifterMono::process (int numSamples, const float* input, float* output) noexcept
{
    // The same floating-point mode on every thread that runs a channel: results do not depend on
    // which one it was.
    const juce::ScopedNoDenormals noDenormals;

    const auto ratio = usableRatio (pitchRatio.load (std::memory_order_relaxed));
    auto& s = *state;

    for (int done = 0; done < numSamples;)
    {
        const auto count = juce::jmin (numSamples - done, frameSize - rover);

        // Input before output, so that the two may share one array.
        // The samples from rover on lie in one hop of the ring: they do not wrap.
        copyFinite (input + done, s.inRing + ((s.inStart + rover) & (frameSize - 1)), count);
        std::memcpy (output + done, s.outFifo + (rover - fifoLatency), (size_t) count * sizeof (float));

        rover += count;
        done += count;

        if (rover == frameSize)
        {
            rover = fifoLatency;
            processFrame (ratio);
        }
    }
}

void PitchShifterMono::mapBins (float ratio) noexcept
{
    auto& s = *state;

    // Bin k goes to bin (int) (k · ratio), in single precision. Targets never decrease with k, so
    // the first one past the Nyquist bin ends the list.
    s.numShiftSources = 0;

    for (int k = 0; k < numBins; ++k)
    {
        const auto target = (int) ((float) k * ratio);

        if (target > halfFrame)
            break;

        s.shiftTarget[k] = target;
        s.numShiftSources = k + 1;
    }

    s.shiftRatio = ratio;
    s.oneSourcePerTarget = true;

    for (int k = 1; k < s.numShiftSources; ++k)
        if (s.shiftTarget[k] == s.shiftTarget[k - 1])
            s.oneSourcePerTarget = false;

    std::fill (std::begin (s.hitMasks), std::end (s.hitMasks), (std::uint16_t) 0);
    std::fill (std::begin (s.firstSources), std::end (s.firstSources), 0);
    std::fill (std::begin (s.halfTurns), std::end (s.halfTurns), 0.0f);

    for (int k = 0; k < s.numShiftSources; ++k)
        s.halfTurns[s.shiftTarget[k]] = ((k - s.shiftTarget[k]) & 1) != 0 ? 0.5f : 0.0f; // the highest source remains

    for (int k = s.numShiftSources; --k >= 0;)
    {
        const auto target = s.shiftTarget[k];
        s.hitMasks[target / 16] = (std::uint16_t) (s.hitMasks[target / 16] | (1u << (target % 16)));
        s.firstSources[target / 16] = k; // the lowest source of the run remains
    }
}

void PitchShifterMono::processFrame (float ratio) noexcept
{
    auto& s = *state;
    constexpr auto bins = State::paddedBins;

    // Both rings start on a whole hop, so each splits into two whole-hop runs (multiples of the
    // kernels' widths).
    const auto inTail = frameSize - s.inStart;
    binKernels.multiply (s.inRing + s.inStart, s.analysisWindow, s.fftInput, inTail);
    binKernels.multiply (s.inRing, s.analysisWindow + inTail, s.fftInput + inTail, s.inStart);
    s.inStart = (s.inStart + stepSize) & (frameSize - 1); // the oldest hop is overwritten next
    fft.getCalc().forwardInterleaved (s.fftInput, s.spectrum);

    auto* magnitude = s.analysisMagnitude();
    binKernels.analyseBins (s.spectrum, s.binIndex, s.hopAdvance, s.lastPhase, magnitude, s.analysisFrequency, bins);

    // The DC and Nyquist bins are real: their phase is 0 or half a turn, and a change between the
    // two is a change of sign, not a frequency. Read as a phase step it would claim a frequency
    // four bins off, which a shift would carry to 512 · ratio as a false tone.
    s.analysisFrequency[0] = 0.0f;
    s.analysisFrequency[halfFrame] = (float) halfFrame;

    // Each source bin's phase for this frame, locked to the loudest bin near it: the bins of a
    // partial add up in phase whatever their running phases were (set by an earlier ratio, or by
    // what played before). A frame whose ratio differs from the last one's advances by the mean
    // of the two, so that the frames on either side of the change meet half-way in phase. The
    // real bins have no running phase: their sign is their phase, and bins locked to them keep
    // the phases they were analysed with (DC does not move).
    if (ratio != 1.0f && ratio != s.shiftRatio)
        mapBins (ratio);

    // Above 1 the sources whose targets lie past the Nyquist bin are dropped: only the bins up to
    // two past the last one heard (whose offsets it may take) are locked. The others' running
    // phases wait; they matter again only as the offset a partial starts from.
    const auto lockedBins = ratio > 1.0f ? juce::jmin (bins, (s.numShiftSources + 2 + 15) & ~15) : bins;
    const auto advanceRatio = s.lastFrameRatio > 0.0f ? 0.5f * (ratio + s.lastFrameRatio) : ratio;
    s.lastFrameRatio = ratio;
    s.runningPhase[0] = s.lastPhase[0];
    s.runningPhase[halfFrame] = s.lastPhase[halfFrame];
    binKernels.lockPhases (magnitude, s.analysisFrequency, s.lastPhase, advanceRatio, s.lockOffsets(),
                           s.runningPhase, lockedBins);
    s.runningPhase[0] = s.lastPhase[0];
    s.runningPhase[halfFrame] = s.lastPhase[halfFrame];

    // Target bin t takes its source k's magnitude and phase, and half a turn more when k and t lie
    // an odd number of bins apart. Phases measured from the frame's start differ by half a turn
    // per bin between the bins of one steady partial (the Hann window is centred in the frame);
    // the half turns keep that relation among the target bins, so that a shifted partial's bins
    // add up in phase as the input's did.
    const float* synthesisMagnitude = magnitude;
    const float* synthesisPhase = s.runningPhase;
    const float* halfTurns = s.noHalfTurns;

    if (ratio != 1.0f)
    {
        if (s.oneSourcePerTarget)
        {
            binKernels.spreadBins (magnitude, s.runningPhase, 1.0f, s.hitMasks, s.firstSources,
                                   s.synthesisMagnitude, s.synthesisPhase, bins);
        }
        else
        {
            std::memset (s.synthesisMagnitude, 0, sizeof (s.synthesisMagnitude));
            std::memset (s.synthesisPhase, 0, sizeof (s.synthesisPhase));

            // Magnitudes landing on one bin add up and the phase of the highest source bin
            // remains.
            for (int k = 0; k < s.numShiftSources; ++k)
            {
                const auto target = s.shiftTarget[k];
                s.synthesisMagnitude[target] += magnitude[k];
                s.synthesisPhase[target] = s.runningPhase[k];
            }
        }

        synthesisMagnitude = s.synthesisMagnitude;
        synthesisPhase = s.synthesisPhase;
        halfTurns = s.halfTurns;
    }

    binKernels.synthesiseBins (synthesisMagnitude, synthesisPhase, halfTurns, s.spectrum, bins);

    // The real DC bin keeps its sign when it is the only source of the synthesised DC bin (any
    // ratio of 1 or more), and likewise the Nyquist bin (ratios from 1 to just below 513/512).
    if ((int) ratio >= 1)
    {
        s.spectrum[0] = s.lastPhase[0] == 0.0f ? synthesisMagnitude[0] : -synthesisMagnitude[0];
        s.spectrum[1] = 0.0f;
    }

    if ((int) ((float) halfFrame * ratio) == halfFrame)
    {
        s.spectrum[2 * halfFrame] = s.lastPhase[halfFrame] == 0.0f ? synthesisMagnitude[halfFrame]
                                                                   : -synthesisMagnitude[halfFrame];
        s.spectrum[2 * halfFrame + 1] = 0.0f;
    }

    fft.getCalc().inverseInterleaved (s.spectrum, s.fftOutput);

    const auto accumulatorTail = frameSize - s.accumulatorStart;
    binKernels.multiplyAdd (s.fftOutput, s.synthesisWindow, s.outputAccumulator + s.accumulatorStart, accumulatorTail);
    binKernels.multiplyAdd (s.fftOutput + accumulatorTail, s.synthesisWindow + accumulatorTail, s.outputAccumulator,
                            s.accumulatorStart);

    // The finished hop leaves; its place starts the newest hop at 0.
    auto* finished = s.outputAccumulator + s.accumulatorStart;
    std::memcpy (s.outFifo, finished, sizeof (s.outFifo));
    std::memset (finished, 0, sizeof (s.outFifo));
    s.accumulatorStart = (s.accumulatorStart + stepSize) & (frameSize - 1);
}

//==============================================================================
namespace
{
std::vector<std::unique_ptr<PitchShifterMono>> makeChannelShifters (int numChannels, double sampleRate, int maximumBlockSize)
{
    std::vector<std::unique_ptr<PitchShifterMono>> shifters;

    for (int ch = 0; ch < numChannels; ++ch)
        shifters.push_back (std::make_unique<PitchShifterMono> (sampleRate, maximumBlockSize));

    return shifters;
}
} // namespace

PitchShifter::PitchShifter (int numChannels, double sampleRate, int maximumBlockSizeIn, RenderPoolUse poolUse)
    : channelShifters (makeChannelShifters (numChannels, sampleRate, maximumBlockSizeIn)),
      renderer (*this, juce::jmax (0, numChannels),
                poolUse == RenderPoolUse::always
                    || (poolUse == RenderPoolUse::whereItPays && poolPays (numChannels, maximumBlockSizeIn))),
      maximumBlockSize (juce::jmax (1, maximumBlockSizeIn)),
      poolAlways (poolUse == RenderPoolUse::always)
{
    if (channelShifters.empty())
        return;

    // The dry signal is delayed here, by exactly the wet latency, in a ring that any block size
    // fits: the mixer's own delay line limits the delay to the room it was built with and works
    // sample by sample. The mixer then only blends.
    const auto numShifters = (int) channelShifters.size();
    dryLine.setSize (numShifters, getLatencySamples());
    dryLine.clear();
    dryPiece.setSize (numShifters, maximumBlockSize);
    narrowBuffer.setSize (numShifters, maximumBlockSize);

    mixer = std::make_unique<juce::dsp::DryWetMixer<float>> (0);
    mixer->setMixingRule (juce::dsp::DryWetMixingRule::linear);
    mixer->prepare ({ sampleRate, (juce::uint32) maximumBlockSize, (juce::uint32) numShifters });
}

PitchShifter::~PitchShifter() = default;

void PitchShifter::reset() noexcept
{
    for (auto& shifter : channelShifters)
        shifter->reset();

    dryLine.clear();
    dryWritePos = 0;

    // The next block starts the mixer at the mix of that moment, as in a new shifter.
    if (mixer != nullptr)
        mixer->reset();
    mixerPrimed = false;
}

int PitchShifter::getLatencySamples() const noexcept
{
    return channelShifters.empty() ? 0 : channelShifters.front()->getLatencySamples();
}

void PitchShifter::setPitchRatio (float ratio) noexcept
{
    for (auto& shifter : channelShifters)
        shifter->pitchRatio.exchange (ratio);
}

void PitchShifter::processChannel (int channel, const float* input, float* output, int numSamples)
{
    if (juce::isPositiveAndBelow (channel, getNumChannels()))
        channelShifters[(size_t) channel]->process (numSamples, input, output);
}

float PitchShifter::wetProportion() const noexcept
{
    auto percent = mixPercent.load (std::memory_order_relaxed);
    if (! std::isfinite (percent))
        percent = 100.0f;

    // With no pitch change the vocoder's resynthesis is only heard at 100 %.
    if (channelShifters.front()->pitchRatio.load (std::memory_order_relaxed) == 1.0f && percent != 100.0f)
        return 0.0f;

    return juce::jlimit (0.0f, 1.0f, percent / 100.0f);
}

void PitchShifter::process (juce::AudioBuffer<float>& buffer) noexcept
{
    if (channelShifters.empty())
        return;

    const auto total = buffer.getNumSamples();

    for (int start = 0; start < total; start += maximumBlockSize)
        processPiece (buffer, start, juce::jmin (maximumBlockSize, total - start));
}

void PitchShifter::delayDry (const juce::AudioBuffer<float>& input, int startSample, int numSamples) noexcept
{
    const auto length = dryLine.getNumSamples();

    for (int ch = 0; ch < dryLine.getNumChannels(); ++ch)
    {
        const auto* in = input.getReadPointer (ch, startSample);
        auto* ring = dryLine.getWritePointer (ch);
        auto* out = dryPiece.getWritePointer (ch);

        // Oldest samples out, new ones in, in runs up to the ring's end.
        for (int done = 0, pos = dryWritePos; done < numSamples;)
        {
            const auto run = juce::jmin (numSamples - done, length - pos);
            std::memcpy (out + done, ring + pos, (size_t) run * sizeof (float));
            std::memcpy (ring + pos, in + done, (size_t) run * sizeof (float));
            done += run;
            pos = (pos + run) % length;
        }
    }

    dryWritePos = (dryWritePos + numSamples) % length;
}

void PitchShifter::processPiece (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    const auto numShifters = getNumChannels();
    const auto numCommon = juce::jmin (numShifters, buffer.getNumChannels());

    if (numCommon <= 0)
        return;

    // A buffer with fewer channels than the shifter is processed through a stand-in that has
    // them all (the missing ones silent), so the mixer always sees the channels it was made for.
    const bool narrow = numCommon < numShifters;
    auto& work = narrow ? narrowBuffer : buffer;
    const auto workStart = narrow ? 0 : startSample;

    for (int ch = 0; ch < numShifters; ++ch)
    {
        if (ch < numCommon)
            copyFinite (buffer.getReadPointer (ch, startSample), work.getWritePointer (ch, workStart), numSamples);
        else
            work.clear (ch, workStart, numSamples);
    }

    auto block = juce::dsp::AudioBlock<float> (work)
                     .getSubsetChannelBlock (0, (size_t) numShifters)
                     .getSubBlock ((size_t) workStart, (size_t) numSamples);

    const auto wet = wetProportion();

    if (! mixerPrimed)
    {
        // Start at the mix the owner has set instead of ramping from the default.
        mixer->setWetMixProportion (wet);
        mixer->reset();
        mixerPrimed = true;
    }

    delayDry (work, workStart, numSamples);
    mixer->pushDrySamples (juce::dsp::AudioBlock<float> (dryPiece)
                               .getSubsetChannelBlock (0, (size_t) numShifters)
                               .getSubBlock (0, (size_t) numSamples));

    // A piece that completes no frame only moves samples through the FIFOs: never worth waking a
    // worker for. Where the pool is used for what pays, it takes only pieces with enough frames.
    const auto framesDue = channelShifters.front()->framesDueWithin (numSamples);
    const auto useWorkers = poolAlways ? framesDue > 0 : framesDue >= minPoolFrames;
    renderer.renderChannels (work, workStart, numSamples, useWorkers);

    if (toneHook)
        toneHook (block);

    mixer->setWetMixProportion (wet);
    mixer->mixWetSamples (block);

    if (narrow)
        for (int ch = 0; ch < numCommon; ++ch)
            buffer.copyFrom (ch, startSample, work, ch, 0, numSamples);
}
} // namespace vqs
