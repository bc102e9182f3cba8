#include "engine/PitchShifterKernels.h"

#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define QUILLET_KERNELS_SSE2 1
#endif

namespace vqs::kernels
{
namespace
{
//==============================================================================
// A few operations on a vector of floats (four SSE2 lanes, or one float elsewhere), so that the
// kernels below are written once.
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

inline Vec load (const float* p) noexcept { return { _mm_load_ps (p) }; }
inline void store (float* p, Vec a) noexcept { _mm_store_ps (p, a.v); }
inline Vec splat (float x) noexcept { return { _mm_set1_ps (x) }; }
inline Vec operator+ (Vec a, Vec b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
inline Vec operator- (Vec a, Vec b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
inline Vec operator* (Vec a, Vec b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
inline Vec operator/ (Vec a, Vec b) noexcept { return { _mm_div_ps (a.v, b.v) }; }
inline Vec vmin (Vec a, Vec b) noexcept { return { _mm_min_ps (a.v, b.v) }; }
inline Vec vmax (Vec a, Vec b) noexcept { return { _mm_max_ps (a.v, b.v) }; }
inline Vec vsqrt (Vec a) noexcept { return { _mm_sqrt_ps (a.v) }; }
inline Vec signBit() noexcept { return { _mm_set1_ps (-0.0f) }; }
inline Vec vabs (Vec a) noexcept { return { _mm_andnot_ps (signBit().v, a.v) }; }
/** |a| with the sign of b. */
inline Vec withSignOf (Vec a, Vec b) noexcept { return { _mm_or_ps (vabs (a).v, _mm_and_ps (signBit().v, b.v)) }; }
inline Mask operator< (Vec a, Vec b) noexcept { return { _mm_cmplt_ps (a.v, b.v) }; }
inline Mask operator> (Vec a, Vec b) noexcept { return { _mm_cmpgt_ps (a.v, b.v) }; }
inline Mask operator|| (Mask a, Mask b) noexcept { return { _mm_or_ps (a.m, b.m) }; }
inline Mask operator&& (Mask a, Mask b) noexcept { return { _mm_and_ps (a.m, b.m) }; }
inline Vec select (Mask m, Vec a, Vec b) noexcept { return { _mm_or_ps (_mm_and_ps (m.m, a.v), _mm_andnot_ps (m.m, b.v)) }; }
inline Vec negateWhere (Mask m, Vec a) noexcept { return { _mm_xor_ps (a.v, _mm_and_ps (m.m, signBit().v)) }; }
#else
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
inline Vec operator/ (Vec a, Vec b) noexcept { return { a.v / b.v }; }
inline Vec vmin (Vec a, Vec b) noexcept { return { a.v < b.v ? a.v : b.v }; }
inline Vec vmax (Vec a, Vec b) noexcept { return { a.v > b.v ? a.v : b.v }; }
inline Vec vsqrt (Vec a) noexcept { return { std::sqrt (a.v) }; }
inline Vec vabs (Vec a) noexcept { return { std::fabs (a.v) }; }
inline Vec withSignOf (Vec a, Vec b) noexcept { return { std::copysign (a.v, b.v) }; }
inline Mask operator< (Vec a, Vec b) noexcept { return { a.v < b.v }; }
inline Mask operator> (Vec a, Vec b) noexcept { return { a.v > b.v }; }
inline Mask operator|| (Mask a, Mask b) noexcept { return { a.m || b.m }; }
inline Mask operator&& (Mask a, Mask b) noexcept { return { a.m && b.m }; }
inline Vec select (Mask m, Vec a, Vec b) noexcept { return m.m ? a : b; }
inline Vec negateWhere (Mask m, Vec a) noexcept { return { m.m ? -a.v : a.v }; }
#endif

//==============================================================================
/** The nearest whole number (ties to even), for |x| < 2^22: adding 1.5 · 2^23 leaves no
    fraction bits. */
inline Vec roundToWhole (Vec x) noexcept
{
    const auto magic = splat (12582912.0f);
    return (x + magic) - magic;
}

/** x less the nearest whole number: in [-0.5, 0.5], exact. */
inline Vec wrapTurns (Vec x) noexcept
{
    return x - roundToWhole (x);
}

/** atan2 (y, x) in turns. The arc tangent of min/max on [0, 1] is a polynomial of degree 17
    (Abramowitz and Stegun 4.4.49, error 2e-8 rad); the octant is restored from the signs and
    the larger magnitude. */
inline Vec atan2Turns (Vec y, Vec x) noexcept
{
    constexpr float inv2Pi = 0.159154943091895336f;

    const auto ax = vabs (x), ay = vabs (y);
    const auto hi = vmax (ax, ay), lo = vmin (ax, ay);
    const auto t = lo / vmax (hi, splat (1.0e-37f)); // 0 when both are 0
    const auto z = t * t;

    auto p = splat (0.0028662257f * inv2Pi);
    p = p * z + splat (-0.0161657367f * inv2Pi);
    p = p * z + splat (0.0429096138f * inv2Pi);
    p = p * z + splat (-0.0752896400f * inv2Pi);
    p = p * z + splat (0.1065626393f * inv2Pi);
    p = p * z + splat (-0.1420889944f * inv2Pi);
    p = p * z + splat (0.1999355085f * inv2Pi);
    p = p * z + splat (-0.3333314528f * inv2Pi);
    p = p * z + splat (inv2Pi);

    auto a = p * t;                                           // [0, 1/8]
    a = select (ay > ax, splat (0.25f) - a, a);               // [0, 1/4]
    a = select (x < splat (0.0f), splat (0.5f) - a, a);       // [0, 1/2]
    return withSignOf (a, y);
}

/** sin and cos of 2π t for |t| <= 0.5: reduced by whole quarter turns to |angle| <= π/4, where
    the polynomials are accurate to a float's precision, then rotated back. */
inline void sinCosTurns (Vec t, Vec& s, Vec& c) noexcept
{
    constexpr float twoPi = 6.28318530717958648f;

    const auto q = roundToWhole (t * splat (4.0f));           // -2 .. 2 quarter turns
    const auto x = (t - q * splat (0.25f)) * splat (twoPi);   // |x| <= π/4
    const auto z = x * x;

    auto ps = splat (-1.9515295891e-4f);
    ps = ps * z + splat (8.3321608736e-3f);
    ps = ps * z + splat (-1.6666654611e-1f);
    const auto sx = x + x * z * ps;

    auto pc = splat (2.443315711809948e-5f);
    pc = pc * z + splat (-1.388731625493765e-3f);
    pc = pc * z + splat (4.166664568298827e-2f);
    const auto cx = splat (1.0f) - splat (0.5f) * z + z * z * pc;

    const auto aq = vabs (q);
    const auto odd = (aq > splat (0.5f)) && (aq < splat (1.5f));
    const auto sinNegative = (q < splat (-0.5f)) || (q > splat (1.5f));
    const auto cosNegative = (q > splat (0.5f)) || (q < splat (-1.5f));

    s = negateWhere (sinNegative, select (odd, cx, sx));
    c = negateWhere (cosNegative, select (odd, sx, cx));
}
} // namespace

//==============================================================================
void atan2Turns (const float* y, const float* x, float* out, int n) noexcept
{
    for (int i = 0; i < n; i += Vec::width)
        store (out + i, atan2Turns (load (y + i), load (x + i)));
}

void sinCosTurns (const float* t, float* s, float* c, int n) noexcept
{
    for (int i = 0; i < n; i += Vec::width)
    {
        Vec sv, cv;
        sinCosTurns (load (t + i), sv, cv);
        store (s + i, sv);
        store (c + i, cv);
    }
}

void analyseBins (const float* re, const float* im, const float* binIndex, const float* hopAdvance,
                  float* lastPhase, float* magnitude, float* frequency, int n) noexcept
{
    for (int i = 0; i < n; i += Vec::width)
    {
        const auto r = load (re + i), m = load (im + i);
        store (magnitude + i, splat (2.0f) * vsqrt (r * r + m * m));

        const auto phase = atan2Turns (m, r);
        const auto deviation = wrapTurns (phase - load (lastPhase + i) - load (hopAdvance + i));
        store (lastPhase + i, phase);
        store (frequency + i, load (binIndex + i) + splat (8.0f) * deviation);
    }
}

void synthesiseBins (const float* magnitude, const float* frequency, float* sumPhase,
                     float* re, float* im, int n) noexcept
{
    for (int i = 0; i < n; i += Vec::width)
    {
        const auto advance = wrapTurns (load (frequency + i) * splat (0.125f));
        const auto phase = wrapTurns (load (sumPhase + i) + advance);
        store (sumPhase + i, phase);

        Vec s, c;
        sinCosTurns (phase, s, c);
        const auto mag = load (magnitude + i);
        store (re + i, mag * c);
        store (im + i, mag * s);
    }
}
} // namespace vqs::kernels
