// The vocoder's kernels for AVX2 with FMA, eight bins at a time. Every function here carries the
// target attribute itself (no file-wide switch), so nothing built here can stand in for code that
// other processors run; kernels::avx2() hands them out only when the processor has both features.
#include "engine/PitchShifterKernels.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
 #include <immintrin.h>

namespace vqs::kernels
{
namespace avx2set
{
#define QUILLET_KERNEL_ATTR __attribute__ ((target ("avx2,fma")))

struct Vec
{
    __m256 v;
    static constexpr int width = 8;
};
struct Mask
{
    __m256 m;
};

QUILLET_KERNEL_ATTR inline Vec load (const float* p) noexcept { return { _mm256_loadu_ps (p) }; }
QUILLET_KERNEL_ATTR inline void store (float* p, Vec a) noexcept { _mm256_storeu_ps (p, a.v); }
QUILLET_KERNEL_ATTR inline Vec splat (float x) noexcept { return { _mm256_set1_ps (x) }; }
QUILLET_KERNEL_ATTR inline Vec operator+ (Vec a, Vec b) noexcept { return { _mm256_add_ps (a.v, b.v) }; }
QUILLET_KERNEL_ATTR inline Vec operator- (Vec a, Vec b) noexcept { return { _mm256_sub_ps (a.v, b.v) }; }
QUILLET_KERNEL_ATTR inline Vec operator* (Vec a, Vec b) noexcept { return { _mm256_mul_ps (a.v, b.v) }; }
QUILLET_KERNEL_ATTR inline Vec madd (Vec a, Vec b, Vec c) noexcept { return { _mm256_fmadd_ps (a.v, b.v, c.v) }; }
QUILLET_KERNEL_ATTR inline Vec vmin (Vec a, Vec b) noexcept { return { _mm256_min_ps (a.v, b.v) }; }
QUILLET_KERNEL_ATTR inline Vec vmax (Vec a, Vec b) noexcept { return { _mm256_max_ps (a.v, b.v) }; }
/** 1/a from the 12-bit estimate and one Newton step (about 1e-7 relative), for normal a > 0. */
QUILLET_KERNEL_ATTR inline Vec reciprocal (Vec a) noexcept
{
    const auto r = _mm256_rcp_ps (a.v);
    return { _mm256_mul_ps (r, _mm256_fnmadd_ps (a.v, r, _mm256_set1_ps (2.0f))) };
}
/** sqrt (a) as a / sqrt (a) from the 12-bit estimate and one Newton step, for a >= 0. */
QUILLET_KERNEL_ATTR inline Vec squareRoot (Vec a) noexcept
{
    const auto x = _mm256_max_ps (a.v, _mm256_set1_ps (1.0e-30f)); // keeps 0 finite
    const auto y = _mm256_rsqrt_ps (x);
    const auto xy = _mm256_mul_ps (x, y);
    const auto correction = _mm256_fnmadd_ps (xy, y, _mm256_set1_ps (3.0f)); // 3 - x y²
    return { _mm256_mul_ps (_mm256_mul_ps (_mm256_set1_ps (0.5f), _mm256_mul_ps (a.v, y)), correction) };
}
QUILLET_KERNEL_ATTR inline __m256 signBit() noexcept { return _mm256_set1_ps (-0.0f); }
QUILLET_KERNEL_ATTR inline Vec vabs (Vec a) noexcept { return { _mm256_andnot_ps (signBit(), a.v) }; }
/** |a| with the sign of b. */
QUILLET_KERNEL_ATTR inline Vec withSignOf (Vec a, Vec b) noexcept { return { _mm256_or_ps (vabs (a).v, _mm256_and_ps (signBit(), b.v)) }; }
QUILLET_KERNEL_ATTR inline Mask operator< (Vec a, Vec b) noexcept { return { _mm256_cmp_ps (a.v, b.v, _CMP_LT_OQ) }; }
QUILLET_KERNEL_ATTR inline Mask operator> (Vec a, Vec b) noexcept { return { _mm256_cmp_ps (a.v, b.v, _CMP_GT_OQ) }; }
QUILLET_KERNEL_ATTR inline Mask operator|| (Mask a, Mask b) noexcept { return { _mm256_or_ps (a.m, b.m) }; }
QUILLET_KERNEL_ATTR inline Mask operator&& (Mask a, Mask b) noexcept { return { _mm256_and_ps (a.m, b.m) }; }
QUILLET_KERNEL_ATTR inline Vec select (Mask m, Vec a, Vec b) noexcept { return { _mm256_blendv_ps (b.v, a.v, m.m) }; }
QUILLET_KERNEL_ATTR inline Vec negateWhere (Mask m, Vec a) noexcept { return { _mm256_xor_ps (a.v, _mm256_and_ps (m.m, signBit())) }; }
/** Eight (re, im) pairs into a vector of re and one of im, and back. */
QUILLET_KERNEL_ATTR inline void loadPairs (const float* p, Vec& re, Vec& im) noexcept
{
    const auto a = _mm256_loadu_ps (p), b = _mm256_loadu_ps (p + 8);      // pairs 0-3, 4-7
    const auto lo = _mm256_permute2f128_ps (a, b, 0x20);                    // pairs 0 1 4 5
    const auto hi = _mm256_permute2f128_ps (a, b, 0x31);                    // pairs 2 3 6 7
    re.v = _mm256_shuffle_ps (lo, hi, _MM_SHUFFLE (2, 0, 2, 0));
    im.v = _mm256_shuffle_ps (lo, hi, _MM_SHUFFLE (3, 1, 3, 1));
}
QUILLET_KERNEL_ATTR inline void storePairs (float* p, Vec re, Vec im) noexcept
{
    const auto lo = _mm256_unpacklo_ps (re.v, im.v);                        // pairs 0 1 4 5
    const auto hi = _mm256_unpackhi_ps (re.v, im.v);                        // pairs 2 3 6 7
    _mm256_storeu_ps (p, _mm256_permute2f128_ps (lo, hi, 0x20));
    _mm256_storeu_ps (p + 8, _mm256_permute2f128_ps (lo, hi, 0x31));
}

#include "engine/PitchShifterKernelsBody.h"

#undef QUILLET_KERNEL_ATTR
} // namespace avx2set

const KernelSet* avx2() noexcept
{
    static const KernelSet set { "AVX2+FMA", avx2set::atan2Turns, avx2set::sinCosTurns,
                                 avx2set::analyseBins, avx2set::lockPhases, avx2set::synthesiseBins, avx2set::spreadBinsOneByOne,
                                 avx2set::multiply, avx2set::multiplyAdd };
    static const bool supported = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    return supported ? &set : nullptr;
}
} // namespace vqs::kernels

#else

namespace vqs::kernels
{
const KernelSet* avx2() noexcept { return nullptr; }
} // namespace vqs::kernels

#endif
