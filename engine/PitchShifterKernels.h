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
        Synthesis: the running phase of bin k advances by frequency[k]/8 turns (the phase change
        of a tone of that many bins over one hop) and is wrapped to half a turn; then the pair
        spectrum[2k], spectrum[2k + 1] takes magnitude[k] cos (phase), magnitude[k] sin (phase).
    */
    void (*synthesiseBins) (const float* magnitude, const float* frequency, float* sumPhase,
                            float* spectrum, int n) noexcept;

    /**
        Moves bins up for a ratio above 1, where every target bin has at most one source: in each
        run of 16 target bins t = 16 b + i, the bins whose bit i is set in hitMasks[b] take the
        sources firstSources[b], firstSources[b] + 1, ... in order (magnitude as it is, frequency
        times ratio); the others take 0.
    */
    void (*spreadBins) (const float* magnitude, const float* frequency, float ratio, const std::uint16_t* hitMasks,
                        const int* firstSources, float* outMagnitude, float* outFrequency, int n) noexcept;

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
