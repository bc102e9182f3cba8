#pragma once

#include "engine/ToneStageKernels.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vqs
{
/** Tone and pan stage for the shifted (wet) signal.

    Splits each of the first two channels into a high, a mid and a low band, bends each band with
    its control (treble, mid, bass), attenuates one side for the pan control, adds a small nonlinear
    follower component, soft-saturates the sum and adds a dither at the level of a float's last
    bit. All per-sample arithmetic is in double precision; the state lives inside the object, so
    `process` never allocates.

    The owner creates one stage per sample rate (on the heap, off the audio thread) and writes the
    four controls from any thread by atomic exchange; `process` reads each control once per block.
*/
class ToneStage
{
public:
    /** How the stage evaluates its sines, cosines and dither scale: `fast` by truncated series
        and bit operations whose error is far below the dither level, `exact` by the C library
        (kept as the reference the fast form is checked against). */
    enum class Arithmetic { fast, exact };

    /** A stage for this sample rate, controls neutral (0.5), dither seeded afresh. */
    explicit ToneStage (double sampleRate);

    /** A stage with a chosen dither seed: equal seeds give equal output for equal input. The fast
        arithmetic runs the given kernel set (one of tonekernels::available()), or the fastest this
        processor runs when none is given. */
    ToneStage (double sampleRate, std::uint64_t ditherSeed, Arithmetic arithmetic = Arithmetic::fast,
               const tonekernels::KernelSet* kernels = nullptr);

    /** Processes the block in place on the audio thread. Channel 0 is the left channel and
        channel 1 the right one; further channels are not touched. A one-channel block is a mono
        output: it runs the left path only, unpanned (as at the centre, whatever the pan control),
        and of the right path only the dither advances.
        (A stage is built for one channel layout; were a two-channel block to follow one-channel
        blocks, the right path would start from the filter state it had before them.) */
    void process (juce::dsp::AudioBlock<float>& block) noexcept;

    /** Clears the filter, line and follower state (the dither runs on), as in a new stage, and
        sets the smoothed mid and bass amounts to what their controls ask for now, so that the
        next block starts at them instead of ramping from neutral. Real-time safe. */
    void reset() noexcept;

    /** Controls, normalised 0..1 (0.5 is neutral). Written by the owner from any thread; values
        outside 0..1 are clamped and a non-finite value counts as 0.5. */
    std::atomic<float> treble { 0.5f };
    std::atomic<float> mid { 0.5f };
    std::atomic<float> bass { 0.5f };
    std::atomic<float> pan { 0.5f };

    //==============================================================================================
    /** The constants the stage derives from its sample rate. */
    struct RateConstants
    {
        int factor;          ///< floor (sampleRate / 44100), clamped to 1..4
        int windowLength;    ///< 2 * factor samples
        double smoothing;    ///< the low-band smoother's coefficient
        double slewScale;    ///< the follower's input scale, 0.0011 * 44100 / sampleRate
    };

    static RateConstants rateConstantsFor (double sampleRate) noexcept;

    /** The amount a band control (0..1) bends its band by: 0 -> -1, 0.5 -> 0, 1 -> +3. */
    static double bandAmount (float control) noexcept;

    struct PanGains
    {
        double left;
        double right;
    };

    /** The left and right gains for a pan control (0..1, 0.5 centre). */
    static PanGains panGainsFor (float pan) noexcept;

    /** The soft saturation 0.8 sin(|y| y) / |y| + 0.2 sin(y) for |y| <= 1.097, by series and by
        the C library. */
    static double saturateFast (double y) noexcept;
    static double saturateExact (double y) noexcept;

    /** The largest dither the stage adds to an output whose float exponent (as frexp gives it)
        is e, at e = 0; it scales with 2^e. */
    static constexpr double ditherAmplitudeAtExponentZero = 0x1p62 * 0x1p31 * 5.5e-36;

    static constexpr int lineLength = tonekernels::lineLength;

private:
    double sampleRate;
    RateConstants constants;
    Arithmetic arithmetic;
    const tonekernels::KernelSet* kernels;
    tonekernels::Core core;
    double midPrevious = 0.0, midCurrent = 0.0;
    double bassPrevious = 0.0, bassCurrent = 0.0;

    JUCE_DECLARE_NON_COPYABLE (ToneStage)
};
} // namespace vqs
