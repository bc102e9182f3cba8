#pragma once

#include <cstdint>

namespace vqs::kernels
{
/**
    The per-bin work of the phase vocoder, over arrays, with phases held in turns (1 turn = 2π)
    so that wrapping is an exact subtraction of a whole number.

    n is a multiple of 16 (arrays padded to it); arrays need no particular alignment. The arc
    tangent is good to about 2e-8 turns and the sine and cosine to about 1e-7; both are
    polynomial and run several bins at a time. One set of kernels is built for SSE2 (or plain
    floats off x86), one for AVX2 with FMA and one for AVX-512; best() picks the fastest this
    processor runs.
*/
struct KernelSet
{
    const char* name;

    /** out[i] = atan2 (y[i], x[i]) / 2π, in [-0.5, 0.5]; 0 when both are 0. */
    void (*atan2Turns) (const float* y, const float* x, float* out, int n) noexcept;

    /** s[i] = sin (2π t[i]), c[i] = cos (2π t[i]), for |t[i]| <= 0.5. */
    void (*sinCosTurns) (const float* t, float* s, float* c, int n) noexcept;

    /**
        Analysis of one frame's spectrum, bin k as the interleaved pair spectrum[2k] (re),
        spectrum[2k + 1] (im):
          magnitude[k] = 2 |X[k]|;
          frequency[k] = k + 8 d, in bins, where d is the phase change of bin k since the previous
          frame less the change a bin-centred tone makes in one hop of an eighth of the frame
          (k/8 turns), wrapped to half a turn; lastPhase[k] takes the new phase.
        binIndex[k] holds k and hopAdvance[k] holds frac (k/8).
    */
    void (*analyseBins) (const float* spectrum, const float* binIndex, const float* hopAdvance,
                         float* lastPhase, float* magnitude, float* frequency, int n) noexcept;

    /**
        Phase locking, in the source bins: the phase each bin is to be resynthesised with.
        First every bin's candidate, its running phase advanced over one hop by the shifted
        frequency (runningPhase[k] + ratio · frequency[k] / 8 turns), is taken relative to its
        analysis phase: offsets[k] = that less analysisPhase[k], wrapped. Then each bin takes the
        offset of the loudest of bins k - 2 .. k + 2 (the width of the Hann window's main lobe; the
        bin itself on a tie, then the nearer and the lower neighbour), so that
        runningPhase[k] = analysisPhase[k] + that offset, wrapped to half a turn.

        The bins of one partial thus all keep the phase relations the analysis found between them,
        however their running phases stood before (a change of ratio, an onset), while the
        loudest bin carries the partial's phase on from frame to frame. With ratio 1 every offset
        stays 0 and the running phases are the analysis phases.

        magnitude and offsets need two readable entries before index 0 and after index n - 1;
        those of magnitude must be 0.
    */
    void (*lockPhases) (const float* magnitude, const float* frequency, const float* analysisPhase, float ratio,
                        float* offsets, float* runningPhase, int n) noexcept;

    /**
        Synthesis: the pair spectrum[2k], spectrum[2k + 1] takes magnitude[k] cos (p),
        magnitude[k] sin (p) with p = phase[k] + halfTurns[k] turns (halfTurns[k] is 0 or 0.5;
        |phase[k]| <= 0.5).
    */
    void (*synthesiseBins) (const float* magnitude, const float* phase, const float* halfTurns, float* spectrum,
                            int n) noexcept;

    /**
        Moves bins up for a ratio above 1, where every target bin has at most one source: in each
        run of 16 target bins t = 16 b + i, the bins whose bit i is set in hitMasks[b] take the
        sources firstSources[b], firstSources[b] + 1, ... in order (magnitude as it is, the second
        value times scale); the others take 0.
    */
    void (*spreadBins) (const float* magnitude, const float* values, float scale, const std::uint16_t* hitMasks,
                        const int* firstSources, float* outMagnitude, float* outValues, int n) noexcept;

    /** out[i] = a[i] · b[i] (windowing). */
    void (*multiply) (const float* a, const float* b, float* out, int n) noexcept;

    /** accumulator[i] += a[i] · b[i] (overlap-add); fused where the set has FMA. */
    void (*multiplyAdd) (const float* a, const float* b, float* accumulator, int n) noexcept;
};

/** The kernels every processor of this build runs (SSE2 on x86-64). */
const KernelSet& portable() noexcept;

/** The AVX2 + FMA kernels, or nullptr when this processor lacks them. */
const KernelSet* avx2() noexcept;

/** The AVX-512 (F and DQ) kernels, or nullptr when this processor lacks them. */
const KernelSet* avx512() noexcept;

/** Every set this processor runs, slowest first, ending with nullptr: for tests. */
const KernelSet* const* available() noexcept;

/** The fastest set this processor runs. */
const KernelSet& best() noexcept;
} // namespace vqs::kernels
