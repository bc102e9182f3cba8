// The vocoder's per-bin kernels, written once against a small vector vocabulary and included by
// each translation unit that builds them for one instruction set. The includer defines, in the
// enclosing namespace: Vec (with a static constexpr int width), Mask, QUILLET_KERNEL_ATTR (the
// function attribute for that instruction set) and the operations load, store, splat, +, -, *,
// madd (a * b + c), vmin, vmax, reciprocal, squareRoot (both for positive arguments), vabs, withSignOf, <, >, ||, &&, select and negateWhere,
// and loadPairs / storePairs, which split 2 · width interleaved (re, im) floats into two vectors
// and join them back.
// No include guard: it is meant to be included more than once, each time in another namespace.

/** The nearest whole number (ties to even), for |x| < 2^22: adding 1.5 · 2^23 leaves no
    fraction bits. */
QUILLET_KERNEL_ATTR inline Vec roundToWhole (Vec x) noexcept
{
    const auto magic = splat (12582912.0f);
    return (x + magic) - magic;
}

/** x less the nearest whole number: in [-0.5, 0.5], exact. */
QUILLET_KERNEL_ATTR inline Vec wrapTurns (Vec x) noexcept
{
    return x - roundToWhole (x);
}

/** atan2 (y, x) in turns. The arc tangent of min/max on [0, 1] is a polynomial of degree 17
    (Abramowitz and Stegun 4.4.49, error 2e-8 rad); the octant is restored from the signs and
    the larger magnitude. */
QUILLET_KERNEL_ATTR inline Vec atan2TurnsOf (Vec y, Vec x) noexcept
{
    constexpr float inv2Pi = 0.159154943091895336f;

    const auto ax = vabs (x), ay = vabs (y);
    const auto hi = vmax (ax, ay), lo = vmin (ax, ay);
    const auto t = lo * reciprocal (vmax (hi, splat (1.0e-30f))); // 0 when both are 0
    const auto z = t * t;

    auto p = splat (0.0028662257f * inv2Pi);
    p = madd (p, z, splat (-0.0161657367f * inv2Pi));
    p = madd (p, z, splat (0.0429096138f * inv2Pi));
    p = madd (p, z, splat (-0.0752896400f * inv2Pi));
    p = madd (p, z, splat (0.1065626393f * inv2Pi));
    p = madd (p, z, splat (-0.1420889944f * inv2Pi));
    p = madd (p, z, splat (0.1999355085f * inv2Pi));
    p = madd (p, z, splat (-0.3333314528f * inv2Pi));
    p = madd (p, z, splat (inv2Pi));

    auto a = p * t;                                     // [0, 1/8]
    a = select (ay > ax, splat (0.25f) - a, a);         // [0, 1/4]
    a = select (x < splat (0.0f), splat (0.5f) - a, a); // [0, 1/2]
    return withSignOf (a, y);
}

/** sin and cos of 2π t for |t| <= 0.5: reduced by whole quarter turns to |angle| <= π/4, where
    the polynomials are accurate to a float's precision, then rotated back. */
QUILLET_KERNEL_ATTR inline void sinCosTurnsOf (Vec t, Vec& s, Vec& c) noexcept
{
    constexpr float twoPi = 6.28318530717958648f;

    const auto q = roundToWhole (t * splat (4.0f));         // -2 .. 2 quarter turns
    const auto x = (t - q * splat (0.25f)) * splat (twoPi); // |x| <= π/4
    const auto z = x * x;

    auto ps = splat (-1.9515295891e-4f);
    ps = madd (ps, z, splat (8.3321608736e-3f));
    ps = madd (ps, z, splat (-1.6666654611e-1f));
    const auto sx = madd (x * z, ps, x);

    auto pc = splat (2.443315711809948e-5f);
    pc = madd (pc, z, splat (-1.388731625493765e-3f));
    pc = madd (pc, z, splat (4.166664568298827e-2f));
    const auto cx = madd (z * z, pc, madd (splat (-0.5f), z, splat (1.0f)));

    const auto aq = vabs (q);
    const auto odd = (aq > splat (0.5f)) && (aq < splat (1.5f));
    const auto sinNegative = (q < splat (-0.5f)) || (q > splat (1.5f));
    const auto cosNegative = (q > splat (0.5f)) || (q < splat (-1.5f));

    s = negateWhere (sinNegative, select (odd, cx, sx));
    c = negateWhere (cosNegative, select (odd, sx, cx));
}

//==============================================================================
QUILLET_KERNEL_ATTR void atan2Turns (const float* y, const float* x, float* out, int n) noexcept
{
    for (int i = 0; i < n; i += Vec::width)
        store (out + i, atan2TurnsOf (load (y + i), load (x + i)));
}

QUILLET_KERNEL_ATTR void sinCosTurns (const float* t, float* s, float* c, int n) noexcept
{
    for (int i = 0; i < n; i += Vec::width)
    {
        Vec sv, cv;
        sinCosTurnsOf (load (t + i), sv, cv);
        store (s + i, sv);
        store (c + i, cv);
    }
}

QUILLET_KERNEL_ATTR void analyseBins (const float* spectrum, const float* binIndex, const float* hopAdvance,
                                      float* lastPhase, float* magnitude, float* frequency, int n) noexcept
{
    for (int i = 0; i < n; i += Vec::width)
    {
        Vec r, m;
        loadPairs (spectrum + 2 * i, r, m);
        store (magnitude + i, splat (2.0f) * squareRoot (madd (r, r, m * m)));

        const auto phase = atan2TurnsOf (m, r);
        const auto deviation = wrapTurns (phase - load (lastPhase + i) - load (hopAdvance + i));
        store (lastPhase + i, phase);
        store (frequency + i, madd (splat (8.0f), deviation, load (binIndex + i)));
    }
}

QUILLET_KERNEL_ATTR void lockPhases (const float* magnitude, const float* frequency, const float* analysisPhase,
                                     float ratio, float* offsets, float* runningPhase, int n) noexcept
{
    // ratio / 8 is exact, so the advance rounds as (ratio · frequency) / 8 would.
    const auto hopTurnsPerBin = splat (ratio * 0.125f);

    for (int i = 0; i < n; i += Vec::width)
    {
        const auto advance = wrapTurns (hopTurnsPerBin * load (frequency + i));
        store (offsets + i, wrapTurns (load (runningPhase + i) + advance - load (analysisPhase + i)));
    }

    for (int i = 0; i < n; i += Vec::width)
    {
        auto loudest = load (magnitude + i);
        auto offset = load (offsets + i);

        // Nearer neighbours first and strictly louder only: ties go to the bin itself, then to the
        // nearer and the lower neighbour.
        constexpr int neighbours[] = { -1, 1, -2, 2 };

        for (const int d : neighbours)
        {
            const auto m = load (magnitude + i + d);
            const auto louder = m > loudest;
            loudest = select (louder, m, loudest);
            offset = select (louder, load (offsets + i + d), offset);
        }

        store (runningPhase + i, wrapTurns (load (analysisPhase + i) + offset));
    }
}

QUILLET_KERNEL_ATTR void synthesiseBins (const float* magnitude, const float* phase, const float* halfTurns,
                                         float* spectrum, int n) noexcept
{
    for (int i = 0; i < n; i += Vec::width)
    {
        Vec s, c;
        sinCosTurnsOf (wrapTurns (load (phase + i) + load (halfTurns + i)), s, c);
        const auto mag = load (magnitude + i);
        storePairs (spectrum + 2 * i, mag * c, mag * s);
    }
}

QUILLET_KERNEL_ATTR void multiply (const float* a, const float* b, float* out, int n) noexcept
{
    for (int i = 0; i < n; i += Vec::width)
        store (out + i, load (a + i) * load (b + i));
}

QUILLET_KERNEL_ATTR void multiplyAdd (const float* a, const float* b, float* accumulator, int n) noexcept
{
    for (int i = 0; i < n; i += Vec::width)
        store (accumulator + i, madd (load (a + i), load (b + i), load (accumulator + i)));
}

/** The bin spread one target at a time, for sets without an expanding load. */
QUILLET_KERNEL_ATTR void spreadBinsOneByOne (const float* magnitude, const float* values, float scale,
                                             const std::uint16_t* hitMasks, const int* firstSources,
                                             float* outMagnitude, float* outValues, int n) noexcept
{
    for (int b = 0; b < n / 16; ++b)
    {
        auto source = firstSources[b];
        const unsigned mask = hitMasks[b];

        for (int i = 0; i < 16; ++i)
        {
            const auto t = 16 * b + i;

            if ((mask >> i) & 1u)
            {
                outMagnitude[t] = magnitude[source];
                outValues[t] = scale * values[source];
                ++source;
            }
            else
            {
                outMagnitude[t] = 0.0f;
                outValues[t] = 0.0f;
            }
        }
    }
}
