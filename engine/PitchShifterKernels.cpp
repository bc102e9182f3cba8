/*
 * Builds the kernel set that every processor of this build runs. Vec and Mask wrap four SSE2 lanes
 * where SSE2 is available, and one float and one bool elsewhere. The shared kernel body is then
 * included inside portableset, so that it compiles against these helpers. portable() packs the
 * resulting functions into a KernelSet. selection() builds one cmn::KernelSelection from the
 * portable, AVX2 and AVX-512 sets, and best() and available() read it; each static is built on
 * first call.
 */
#include "engine/PitchShifterKernels.h"
#include "engine/KernelSelection.h"

#include <cmath>
#include <initializer_list>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 // _M_X64 is tested too because MSVC targets SSE2 on x64 without defining __SSE2__.
 #define QUILLET_KERNELS_SSE2 1
#endif

namespace vqs::kernels
{
namespace portableset
{
// Four SSE2 lanes, or one plain float where SSE2 is missing.
#define QUILLET_KERNEL_ATTR

#if QUILLET_KERNELS_SSE2
struct Vec
{
    __m128 v;
    static constexpr int width = 4;
};
struct Mask
{
    __m128 m;
};

inline Vec load (const float* p) noexcept { return { _mm_loadu_ps (p) }; }
inline void store (float* p, Vec a) noexcept { _mm_storeu_ps (p, a.v); }
inline Vec splat (float x) noexcept { return { _mm_set1_ps (x) }; }
inline Vec operator+ (Vec a, Vec b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
inline Vec operator- (Vec a, Vec b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
inline Vec operator* (Vec a, Vec b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
// A true division, exact to float rounding, where the AVX2 set refines an estimate instead.
inline Vec reciprocal (Vec a) noexcept { return { _mm_div_ps (_mm_set1_ps (1.0f), a.v) }; }
inline Vec madd (Vec a, Vec b, Vec c) noexcept { return a * b + c; }
inline Vec vmin (Vec a, Vec b) noexcept { return { _mm_min_ps (a.v, b.v) }; }
inline Vec vmax (Vec a, Vec b) noexcept { return { _mm_max_ps (a.v, b.v) }; }
inline Vec squareRoot (Vec a) noexcept { return { _mm_sqrt_ps (a.v) }; }
inline __m128 signBit() noexcept { return _mm_set1_ps (-0.0f); }
// Clears only the sign bit: andnot with -0.0 keeps every other bit of each lane.
inline Vec vabs (Vec a) noexcept { return { _mm_andnot_ps (signBit(), a.v) }; }
/** |a| with the sign of b. */
inline Vec withSignOf (Vec a, Vec b) noexcept { return { _mm_or_ps (vabs (a).v, _mm_and_ps (signBit(), b.v)) }; }
inline Mask operator< (Vec a, Vec b) noexcept { return { _mm_cmplt_ps (a.v, b.v) }; }
inline Mask operator> (Vec a, Vec b) noexcept { return { _mm_cmpgt_ps (a.v, b.v) }; }
inline Mask operator|| (Mask a, Mask b) noexcept { return { _mm_or_ps (a.m, b.m) }; }
inline Mask operator&& (Mask a, Mask b) noexcept { return { _mm_and_ps (a.m, b.m) }; }
// Comparison masks are all ones or all zeros per lane, so the and/andnot pair takes a where the
// mask is set and b elsewhere.
inline Vec select (Mask m, Vec a, Vec b) noexcept { return { _mm_or_ps (_mm_and_ps (m.m, a.v), _mm_andnot_ps (m.m, b.v)) }; }
// Flips the sign bit only in masked lanes; for example, a = (1, -2, 3, 4) with the first two lanes
// set gives (-1, 2, 3, 4).
inline Vec negateWhere (Mask m, Vec a) noexcept { return { _mm_xor_ps (a.v, _mm_and_ps (m.m, signBit())) }; }
// Splits four interleaved pairs p[0..7]: re takes the even floats p0, p2, p4, p6 and im the odd
// ones p1, p3, p5, p7.
inline void loadPairs (const float* p, Vec& re, Vec& im) noexcept
{
    const auto a = _mm_loadu_ps (p), b = _mm_loadu_ps (p + 4);
    re.v = _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0));
    im.v = _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));
}
// Undoes loadPairs: unpacklo writes re0 im0 re1 im1 and unpackhi writes re2 im2 re3 im3.
inline void storePairs (float* p, Vec re, Vec im) noexcept
{
    _mm_storeu_ps (p, _mm_unpacklo_ps (re.v, im.v));
    _mm_storeu_ps (p + 4, _mm_unpackhi_ps (re.v, im.v));
}
#else
// With width 1 the kernel loops step one bin at a time.
struct Vec
{
    float v;
    static constexpr int width = 1;
};
struct Mask
{
    bool m;
};

inline Vec load (const float* p) noexcept { return { *p }; }
inline void store (float* p, Vec a) noexcept { *p = a.v; }
inline Vec splat (float x) noexcept { return { x }; }
inline Vec operator+ (Vec a, Vec b) noexcept { return { a.v + b.v }; }
inline Vec operator- (Vec a, Vec b) noexcept { return { a.v - b.v }; }
inline Vec operator* (Vec a, Vec b) noexcept { return { a.v * b.v }; }
inline Vec reciprocal (Vec a) noexcept { return { 1.0f / a.v }; }
inline Vec madd (Vec a, Vec b, Vec c) noexcept { return a * b + c; }
inline Vec vmin (Vec a, Vec b) noexcept { return { a.v < b.v ? a.v : b.v }; }
inline Vec vmax (Vec a, Vec b) noexcept { return { a.v > b.v ? a.v : b.v }; }
inline Vec squareRoot (Vec a) noexcept { return { std::sqrt (a.v) }; }
inline Vec vabs (Vec a) noexcept { return { std::fabs (a.v) }; }
inline Vec withSignOf (Vec a, Vec b) noexcept { return { std::copysign (a.v, b.v) }; }
inline Mask operator< (Vec a, Vec b) noexcept { return { a.v < b.v }; }
inline Mask operator> (Vec a, Vec b) noexcept { return { a.v > b.v }; }
inline Mask operator|| (Mask a, Mask b) noexcept { return { a.m || b.m }; }
inline Mask operator&& (Mask a, Mask b) noexcept { return { a.m && b.m }; }
inline Vec select (Mask m, Vec a, Vec b) noexcept { return m.m ? a : b; }
inline Vec negateWhere (Mask m, Vec a) noexcept { return { m.m ? -a.v : a.v }; }
inline void loadPairs (const float* p, Vec& re, Vec& im) noexcept { re.v = p[0]; im.v = p[1]; }
inline void storePairs (float* p, Vec re, Vec im) noexcept { p[0] = re.v; p[1] = im.v; }
#endif

#include "engine/PitchShifterKernelsBody.h"

#undef QUILLET_KERNEL_ATTR
} // namespace portableset

//==============================================================================
const KernelSet& portable() noexcept
{
    // The initialiser order must follow the field order of KernelSet. spreadBinsOneByOne fills the
    // spreadBins slot.
    static const KernelSet set { QUILLET_KERNELS_SSE2 ? "SSE2" : "scalar",
                                 portableset::atan2Turns, portableset::sinCosTurns,
                                 portableset::analyseBins, portableset::lockPhases, portableset::synthesiseBins, portableset::spreadBinsOneByOne,
                                 portableset::multiply, portableset::multiplyAdd };
    return set;
}

namespace
{
    const cmn::KernelSelection<KernelSet>& selection() noexcept
    {
        // Listed slowest first; avx2() and avx512() yield nullptr on processors that lack those
        // features.
        static const cmn::KernelSelection<KernelSet> sets { portable(), avx2(), avx512() };
        return sets;
    }
} // namespace

const KernelSet& best() noexcept
{
    return *selection().chosen;
}

const KernelSet* const* available() noexcept
{
    return selection().items;
}
} // namespace vqs::kernels
