#pragma once

#include "engine/ChannelRenderer.h"
#include "engine/FftImpl.h"
#include "engine/PitchShifterKernels.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace vqs
{
/**
    One channel of the pitch shifter: a short-time Fourier phase vocoder with a 1024-sample Hann
    frame and eightfold overlap (a frame every 128 samples, independent of block boundaries).
    Each frame measures every bin's true frequency from its phase change, advances each bin's
    running phase by its shifted frequency, locks the bins of each partial to the phase of its
    loudest bin (so that they keep the phase relations the analysis found, whatever happened
    before), moves magnitude and phase to the bin at (bin · ratio) and resynthesises.

    The wet signal is latencySamples (1024) late and about 0.46 dB louder than the input.
    Construction allocates; process() does not.
*/
class PitchShifterMono
{
public:
    static constexpr int frameSize = 1024;
    static constexpr int halfFrame = frameSize / 2;
    static constexpr int oversampling = 8;
    static constexpr int stepSize = frameSize / oversampling;
    static constexpr int numBins = halfFrame + 1;

    /** Where the write position restarts after each frame: the input FIFO keeps this many of the
        frame's samples for the next frame. */
    static constexpr int fifoLatency = frameSize - stepSize;

    /** Delay of the wet signal: a sample leaves the output FIFO one hop after the frame that
        completes its overlap-add, frameSize samples after it came in. */
    static constexpr int latencySamples = frameSize;

    /** Factor from the overlap-add to the output; with the doubled magnitudes, the 1/2048 of the
        synthesis window and the eightfold Hann² overlap (sum 3) a steady tone comes out 1.0547
        times (0.46 dB) as loud as it went in. */
    static constexpr double outputGain = 360.0;

    PitchShifterMono (double sampleRate, int maximumBlockSize);
    ~PitchShifterMono();

    PitchShifterMono (const PitchShifterMono&) = delete;
    PitchShifterMono& operator= (const PitchShifterMono&) = delete;

    /** Shifts numSamples samples; input and output may be the same array. A non-finite input
        sample counts as 0. The ratio is read once, at the start. Real-time safe. */
    void process (int numSamples, const float* input, float* output) noexcept;

    /** Starts again from silence, as a new shifter would: FIFOs, overlap-add and phases cleared.
        Real-time safe. */
    void reset() noexcept;

    int getLatencySamples() const noexcept { return latencySamples; }

    /** How many frames the next numSamples samples will complete. */
    int framesDueWithin (int numSamples) const noexcept { return (rover - fifoLatency + numSamples) / stepSize; }

    double getSampleRate() const noexcept { return sampleRate; }

    /** Frequency ratio of the shift (2^(semitones/12 + cents/1200)), written from any thread by
        atomic exchange; taken at the start of each process() call. Values are held to 1/16 .. 16,
        and a non-finite one counts as 1. */
    std::atomic<float> pitchRatio { 1.0f };

private:
    struct State;

    void processFrame (float ratio) noexcept;
    void mapBins (float ratio) noexcept;

    const double sampleRate;
    const kernels::KernelSet& binKernels;
    int rover = fifoLatency;
    cmn::FftImpl fft;
    std::unique_ptr<State> state;
};

//==============================================================================
/**
    Shifts every channel of a block by one common ratio, each channel with its own
    PitchShifterMono, the channels of a block in parallel on the render thread pool where that
    pays (see RenderPoolUse), then runs the tone hook on the shifted (wet) block and blends it
    (juce::dsp::DryWetMixer, linear rule) with the dry input delayed by the same latency.

    Wet proportion: mixPercent / 100, except that with a ratio of exactly 1 any mix below 100
    gives the dry signal only. The mixer ramps its gains over 50 ms; the first block starts at the
    current mix.

    process() is real-time safe: blocks longer than the maximum block size are processed in
    pieces, a buffer with other channel counts has its common channels processed (extra buffer
    channels are left as they are), and non-finite samples are taken as 0.
*/
class PitchShifter final : public cmn::IChannelRenderer<float>
{
public:
    /** Where the channels of a block run. */
    enum class RenderPoolUse
    {
        never,       ///< one after the other on the calling thread
        whereItPays, ///< on the pool for the pieces where poolPays, else as never
        always       ///< on the pool, whenever a piece completes a frame
    };

    /** Whether the pool pays for numSamples samples of numChannels channels: whether the caller
        gets the block back at least a quarter sooner than by running every channel itself. A
        dispatch wakes workers (some 20 µs of CPU each on these machines, more when they sleep)
        and moves the channels' state between caches, so it pays only for many channels with
        many frames each; it never saves CPU. Measured on 8 processors and on 2 (one worker), by
        the BM_PitchShifter rows of bench/PitchShifterBench.cpp: from 4 channels of 2048 samples
        (16 frames each) on, on both. Mono and stereo always run inline. */
    static constexpr int minPoolChannels = 4;
    static constexpr int minPoolFrames = 16;
    static bool poolPays (int numChannels, int numSamples) noexcept
    {
        return numChannels >= minPoolChannels && numSamples / PitchShifterMono::stepSize >= minPoolFrames;
    }

    PitchShifter (int numChannels, double sampleRate, int maximumBlockSize,
                  RenderPoolUse poolUse = RenderPoolUse::whereItPays);
    ~PitchShifter();

    /** Audio thread: processes the buffer in place. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** Audio thread: every channel shifter, the dry delay and the mixer start again from silence,
        as in a new shifter. Allocates nothing. */
    void reset() noexcept;

    /** Latency of the whole shifter, wet and dry alike: 1024 samples, 0 without channels. */
    int getLatencySamples() const noexcept;

    /** Any thread: writes the ratio into every channel shifter. */
    void setPitchRatio (float ratio) noexcept;

    /** Any thread: the wet share in percent, 0..100. */
    void setMixPercent (float percent) noexcept { mixPercent.exchange (percent); }

    PitchShifterMono& getChannelShifter (int channel) noexcept { return *channelShifters[(size_t) channel]; }
    int getMaximumBlockSize() const noexcept { return maximumBlockSize; }
    bool isUsingRenderPool() const noexcept { return renderer.isUsingPool(); }

    // cmn::IChannelRenderer
    int getNumChannels() override { return (int) channelShifters.size(); }
    void processChannel (int channel, const float* input, float* output, int numSamples) override;

    /** Called on the audio thread with the wet block before the mix (the tone stage). Set it
        before processing starts. */
    std::function<void (juce::dsp::AudioBlock<float>&)> toneHook;

    /** Wet share in percent, 0..100; written from any thread by atomic exchange, read once per
        block. */
    std::atomic<float> mixPercent { 100.0f };

private:
    void processPiece (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept;
    void delayDry (const juce::AudioBuffer<float>& input, int startSample, int numSamples) noexcept;
    float wetProportion() const noexcept;

    std::vector<std::unique_ptr<PitchShifterMono>> channelShifters;
    cmn::ChannelRenderer<float> renderer;
    std::unique_ptr<juce::dsp::DryWetMixer<float>> mixer; // blends only; the dry delay is dryLine
    juce::AudioBuffer<float> dryLine;      // ring of the last latency samples of input
    juce::AudioBuffer<float> dryPiece;     // the delayed dry signal of the current piece
    juce::AudioBuffer<float> narrowBuffer; // stands in for a buffer with fewer channels
    int dryWritePos = 0;
    const int maximumBlockSize;
    const bool poolAlways;
    bool mixerPrimed = false;
};
} // namespace vqs
