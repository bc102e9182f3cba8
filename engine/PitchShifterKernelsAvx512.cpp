// The vocoder's kernels for AVX-512 (foundation and DQ), sixteen bins at a time. As with the AVX2
// set, every function carries the target attribute itself, and kernels::avx512() hands them out
// only when the processor has the features.
#include "engine/PitchShifterKernels.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
 #include <immintrin.h>

 // GCC 12 takes the undefined vector its own AVX-512 intrinsics start from for an uninitialised
 // variable.
 #if defined(__GNUC__) && ! defined(__clang__)
  #pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
 #endif

namespace vqs::kernels
{
namespace avx512set
{
#define QUILLET_KERNEL_ATTR __attribute__ ((target ("avx512f,avx512dq")))

struct Vec
{
    __m512 v;
    static constexpr int width = 16;
};
struct Mask
{
    __mmask16 m;
};

QUILLET_KERNEL_ATTR inline Vec load (const float* p) noexcept { return { _mm512_loadu_ps (p) }; }
QUILLET_KERNEL_ATTR inline void store (float* p, Vec a) noexcept { _mm512_storeu_ps (p, a.v); }
QUILLET_KERNEL_ATTR inline Vec splat (float x) noexcept { return { _mm512_set1_ps (x) }; }
QUILLET_KERNEL_ATTR inline Vec operator+ (Vec a, Vec b) noexcept { return { _mm512_add_ps (a.v, b.v) }; }
QUILLET_KERNEL_ATTR inline Vec operator- (Vec a, Vec b) noexcept { return { _mm512_sub_ps (a.v, b.v) }; }
QUILLET_KERNEL_ATTR inline Vec operator* (Vec a, Vec b) noexcept { return { _mm512_mul_ps (a.v, b.v) }; }
QUILLET_KERNEL_ATTR inline Vec madd (Vec a, Vec b, Vec c) noexcept { return { _mm512_fmadd_ps (a.v, b.v, c.v) }; }
QUILLET_KERNEL_ATTR inline Vec vmin (Vec a, Vec b) noexcept { return { _mm512_min_ps (a.v, b.v) }; }
QUILLET_KERNEL_ATTR inline Vec vmax (Vec a, Vec b) noexcept { return { _mm512_max_ps (a.v, b.v) }; }
/** 1/a from the 14-bit estimate and one Newton step, for normal a > 0. */
QUILLET_KERNEL_ATTR inline Vec reciprocal (Vec a) noexcept
{
    const auto r = _mm512_rcp14_ps (a.v);
    return { _mm512_mul_ps (r, _mm512_fnmadd_ps (a.v, r, _mm512_set1_ps (2.0f))) };
}
/** sqrt (a) as a / sqrt (a) from the 14-bit estimate and one Newton step, for a >= 0. */
QUILLET_KERNEL_ATTR inline Vec squareRoot (Vec a) noexcept
{
    const auto x = _mm512_max_ps (a.v, _mm512_set1_ps (1.0e-30f)); // keeps 0 finite
    const auto y = _mm512_rsqrt14_ps (x);
    const auto xy = _mm512_mul_ps (x, y);
    const auto correction = _mm512_fnmadd_ps (xy, y, _mm512_set1_ps (3.0f)); // 3 - x y²
    return { _mm512_mul_ps (_mm512_mul_ps (_mm512_set1_ps (0.5f), _mm512_mul_ps (a.v, y)), correction) };
}
QUILLET_KERNEL_ATTR inline __m512 signBit() noexcept { return _mm512_set1_ps (-0.0f); }
QUILLET_KERNEL_ATTR inline Vec vabs (Vec a) noexcept { return { _mm512_andnot_ps (signBit(), a.v) }; }
/** |a| with the sign of b. */
QUILLET_KERNEL_ATTR inline Vec withSignOf (Vec a, Vec b) noexcept { return { _mm512_or_ps (vabs (a).v, _mm512_and_ps (signBit(), b.v)) }; }
QUILLET_KERNEL_ATTR inline Mask operator< (Vec a, Vec b) noexcept { return { _mm512_cmp_ps_mask (a.v, b.v, _CMP_LT_OQ) }; }
QUILLET_KERNEL_ATTR inline Mask operator> (Vec a, Vec b) noexcept { return { _mm512_cmp_ps_mask (a.v, b.v, _CMP_GT_OQ) }; }
QUILLET_KERNEL_ATTR inline Mask operator|| (Mask a, Mask b) noexcept { return { (__mmask16) (a.m | b.m) }; }
QUILLET_KERNEL_ATTR inline Mask operator&& (Mask a, Mask b) noexcept { return { (__mmask16) (a.m & b.m) }; }
QUILLET_KERNEL_ATTR inline Vec select (Mask m, Vec a, Vec b) noexcept { return { _mm512_mask_blend_ps (m.m, b.v, a.v) }; }
QUILLET_KERNEL_ATTR inline Vec negateWhere (Mask m, Vec a) noexcept { return { _mm512_mask_xor_ps (a.v, m.m, a.v, signBit()) }; }
/** Sixteen (re, im) pairs into a vector of re and one of im, and back. */
QUILLET_KERNEL_ATTR inline void loadPairs (const float* p, Vec& re, Vec& im) noexcept
{
    const auto a = _mm512_loadu_ps (p), b = _mm512_loadu_ps (p + 16); // pairs 0-7, 8-15
    const auto even = _mm512_setr_epi32 (0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const auto odd = _mm512_setr_epi32 (1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    re.v = _mm512_permutex2var_ps (a, even, b);
    im.v = _mm512_permutex2var_ps (a, odd, b);
}
QUILLET_KERNEL_ATTR inline void storePairs (float* p, Vec re, Vec im) noexcept
{
    const auto low = _mm512_setr_epi32 (0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const auto high = _mm512_setr_epi32 (8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    _mm512_storeu_ps (p, _mm512_permutex2var_ps (re.v, low, im.v));
    _mm512_storeu_ps (p + 16, _mm512_permutex2var_ps (re.v, high, im.v));
}

#include "engine/PitchShifterKernelsBody.h"

/** The bin spread sixteen targets at a time: an expanding load puts the next sources into the
    lanes of the mask and zeros elsewhere. */
QUILLET_KERNEL_ATTR void spreadBinsExpanding (const float* magnitude, const float* values, float scale,
                                              const std::uint16_t* hitMasks, const int* firstSources,
                                              float* outMagnitude, float* outValues, int n) noexcept
{
    const auto r = _mm512_set1_ps (scale);

    for (int b = 0; b < n / 16; ++b)
    {
        const auto mask = (__mmask16) hitMasks[b];
        const auto source = firstSources[b];
        _mm512_storeu_ps (outMagnitude + 16 * b, _mm512_maskz_expandloadu_ps (mask, magnitude + source));
        _mm512_storeu_ps (outValues + 16 * b, _mm512_mul_ps (r, _mm512_maskz_expandloadu_ps (mask, values + source)));
    }
}

#undef QUILLET_KERNEL_ATTR
} // namespace avx512set

const KernelSet* avx512() noexcept
{
    static const KernelSet set { "AVX-512", avx512set::atan2Turns, avx512set::sinCosTurns,
                                 avx512set::analyseBins, avx512set::lockPhases, avx512set::synthesiseBins, avx512set::spreadBinsExpanding,
                                 avx512set::multiply, avx512set::multiplyAdd };
    static const bool supported = __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq");
    return supported ? &set : nullptr;
}
} // namespace vqs::kernels

#else

namespace vqs::kernels
{
const KernelSet* avx512() noexcept { return nullptr; }
} // namespace vqs::kernels

#endif
