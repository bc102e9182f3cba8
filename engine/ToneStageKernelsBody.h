// The tone stage's sample loops. Included inside a namespace of its own by each kernel set's
// file, after that file's includes (<algorithm>, <cmath>, <cstring>, <type_traits>, the
// SSE2 intrinsics) and, for the wider sets, under that set's target options.

constexpr double twoPi = 6.283185307179586476925286766559;

// Inputs this small are replaced by a dither-derived value, so the filters never run on zeros
// or denormals.
constexpr double denormalGuard = 1.18e-23;
constexpr double guardScale = 1.18e-17;

// The follower states stay far below 1 for any signal a host sends at sane levels (they follow
// about 0.001 of the band sum). A stage's gain c grows with its input, and from c >= 1 on its
// state would grow without bound into infinities and NaN for the rest of the stage's life; the
// limit keeps it finite and lets it recover once the input is sane again.
constexpr double followerLimit = 1.0;

template <typename To, typename From>
forcedinline To bitCast (From value) noexcept
{
    static_assert (sizeof (To) == sizeof (From));
    To result;
    std::memcpy (&result, &value, sizeof (To));
    return result;
}

// Truncated Taylor series of the sine: t + t^3 * tail (t^2). Accurate to a few units in the last
// place of a double over the ranges noted at each caller.
forcedinline double sinTail7 (double q) noexcept
{
    return -1.0 / 6.0 + q * (1.0 / 120.0 + q * (-1.0 / 5040.0));
}

forcedinline double sinTail17 (double q) noexcept
{
    return -1.0 / 6.0 + q * (1.0 / 120.0 + q * (-1.0 / 5040.0 + q * (1.0 / 362880.0
         + q * (-1.0 / 39916800.0 + q * (1.0 / 6227020800.0 + q * (-1.0 / 1307674368000.0
         + q * (1.0 / 355687428096000.0)))))));
}

forcedinline double sinTail19 (double q) noexcept
{
    return -1.0 / 6.0 + q * (1.0 / 120.0 + q * (-1.0 / 5040.0 + q * (1.0 / 362880.0
         + q * (-1.0 / 39916800.0 + q * (1.0 / 6227020800.0 + q * (-1.0 / 1307674368000.0
         + q * (1.0 / 355687428096000.0 + q * (-1.0 / 121645100408832000.0))))))));
}

// sin (t) for |t| <= 1.21 (remainder below 4e-16); below 2^-5 the series is cut after t^7
// (remainder below 1e-19).
forcedinline double sinSmall (double t) noexcept
{
    const double q = t * t;
    return t + t * q * (std::abs (t) <= 0x1p-5 ? sinTail7 (q) : sinTail17 (q));
}

// sin (t) for any t: the series where it is accurate, the C library elsewhere.
forcedinline double fastSin (double t) noexcept
{
    return std::abs (t) <= 1.21 ? sinSmall (t) : std::sin (t);
}

// sin (2 pi y): y is reduced exactly to r = y - round (y), |r| <= 1/2, and folded to
// min (|r|, 1/2 - |r|) <= 1/4 with the sign of r, so the series runs on |t| <= pi/2
// (remainder below 3e-16). No branch depends on the signal.
forcedinline double fastSinTwoPi (double y) noexcept
{
    constexpr double roundingShift = 0x1.8p52;
    if (! (std::abs (y) < 0x1p50))
        return std::sin (twoPi * y);

    const double r = y - ((y + roundingShift) - roundingShift);
    const double magnitude = std::abs (r);
    const double t = twoPi * std::min (magnitude, 0.5 - magnitude);
    const double q = t * t;
    return std::copysign (t + t * q * sinTail19 (q), r);
}

// 1 - cos (t) for |t| <= 1 (remainder below 5e-19), free of the cancellation near 0.
forcedinline double scalarOneMinusCos (double t) noexcept
{
    if (! (std::abs (t) <= 1.0))
        return 1.0 - std::cos (t);

    const double q = t * t;
    return q * (0.5 + q * (-1.0 / 24.0 + q * (1.0 / 720.0 + q * (-1.0 / 40320.0 + q * (1.0 / 3628800.0
         + q * (-1.0 / 479001600.0 + q * (1.0 / 87178291200.0 + q * (-1.0 / 20922789888000.0
         + q * (1.0 / 6402373705728000.0)))))))));
}

// The two ways the stage evaluates its sines and its dither scale: the plain formulas with the
// C library, and the series above with the exponent taken from the float's bits. Their outputs
// differ by far less than the dither.
struct ExactMaths
{
    static double sin (double t) noexcept { return std::sin (t); }
    static double sinTwoPi (double y) noexcept { return std::sin (twoPi * y); }

    static double bendDown (double y, double x, double keep) noexcept
    {
        return y > 0.0 ? keep * y + keep * (1.0 - std::cos (x * y))
                       : keep * y + keep * (std::cos (x * y) - 1.0);
    }
    static double saturate (double y) noexcept
    {
        const double magnitude = std::abs (y);
        return 0.8 * std::sin (magnitude * y) / (y == 0.0 ? 1.0 : magnitude) + 0.2 * std::sin (y);
    }

    static double ditherScale (double out) noexcept
    {
        int exponent = 0;
        std::frexp (static_cast<float> (out), &exponent);
        return std::ldexp (1.0, exponent + 62);
    }
};

struct FastMaths
{
    static double sin (double t) noexcept { return fastSin (t); }
    static double sinTwoPi (double y) noexcept { return fastSinTwoPi (y); }

    // keep * y + keep * (1 - cos (x y)) for y > 0, keep * y + keep * (cos (x y) - 1) otherwise
    static double bendDown (double y, double x, double keep) noexcept
    {
        return keep * y + keep * std::copysign (scalarOneMinusCos (x * y), y);
    }
    // With z = |y| y: sin (z) / |y| = y + y z^2 tail (z^2), which needs no division and is 0 at
    // y = 0. |y| <= 1.097 keeps both series within their range.
    static double saturate (double y) noexcept
    {
        const double y2 = y * y;
        const double y4 = y2 * y2;
       #if defined (__SSE2__)
        // Both series at once, y^4 in the low lane and y^2 in the high one; each lane does the
        // scalar arithmetic exactly.
        const __m128d q = _mm_set_pd (y2, y4);
        __m128d tail = _mm_set1_pd (1.0 / 355687428096000.0);
        for (const double c : { -1.0 / 1307674368000.0, 1.0 / 6227020800.0, -1.0 / 39916800.0, 1.0 / 362880.0,
                                -1.0 / 5040.0, 1.0 / 120.0, -1.0 / 6.0 })
            tail = _mm_add_pd (_mm_set1_pd (c), _mm_mul_pd (q, tail));
        const __m128d yy = _mm_set1_pd (y);
        const __m128d sines = _mm_add_pd (yy, _mm_mul_pd (_mm_mul_pd (yy, q), tail));
        return 0.8 * _mm_cvtsd_f64 (sines) + 0.2 * _mm_cvtsd_f64 (_mm_unpackhi_pd (sines, sines));
       #else
        return 0.8 * (y + y * y4 * sinTail17 (y4)) + 0.2 * (y + y * y2 * sinTail17 (y2));
       #endif
    }

    // 2^(e + 62) with e the exponent frexp gives for (float) out, read from the float's bits.
    static double ditherScale (double out) noexcept
    {
        const auto bits = bitCast<std::uint32_t> (static_cast<float> (out));
        const auto biased = static_cast<int> ((bits >> 23) & 0xffu);
        if (biased == 0 || biased == 0xff)
            return ExactMaths::ditherScale (out);   // zero, subnormal, not finite

        const int exponent = biased - 126;
        return bitCast<double> (static_cast<std::uint64_t> (exponent + 62 + 1023) << 52);
    }
};

forcedinline double clampTo (double value, double low, double high) noexcept
{
    return std::min (std::max (value, low), high);
}

// Bends a band value y by the amount a (-1..3).
template <typename Maths>
forcedinline double bend (double y, double a) noexcept
{
    if (a > 0.0)
        return Maths::sinTwoPi (y) * a + (1.0 - std::min (1.0, a)) * y;

    if (a < 0.0)
    {
        const double x = std::min (1.0, -a);
        return Maths::bendDown (y, x, 1.0 - x);
    }

    return y;
}

template <int windowLength>
inline double windowAverage (const double* newest, double scale) noexcept
{
    double recent = 0.0;
    for (int k = 0; k < windowLength; ++k)
        recent += newest[k];

    double older = 0.0;
    for (int k = windowLength; k < 2 * windowLength; ++k)
        older += newest[k];

    return scale * (1.125 * recent - 0.125 * older);
}

inline void writeLine (double* line, int position, double value) noexcept
{
    line[position] = value;
    line[position + lineLength] = value;
}

// The samples are worked in chunks, pass by pass: the windows, then the smoother, then the bands,
// follower, saturation and dither. Each pass carries only its own short recurrence from sample to
// sample, so the processor overlaps many samples where one long per-sample chain would stall it.
// The arithmetic of every sample is exactly the one-sample-at-a-time arithmetic.
constexpr std::size_t chunkLength = 32;

struct ChunkChannel
{
    double input[chunkLength];    // the guarded input sample x
    double average[chunkLength];  // m3
    double low[chunkLength];      // the smoother's output
    double sum[chunkLength];      // the bent bands, summed and panned
    double saturatorInput[chunkLength]; // y, the follower and the sum, clamped (mono path)
    std::uint32_t dither[chunkLength]; // the dither state after this sample's advance
};

forcedinline void advanceDither (std::uint32_t& state, std::size_t count) noexcept
{
    auto d = state;
    for (std::size_t i = 0; i < count; ++i)
    {
        d ^= d << 13;
        d ^= d >> 17;
        d ^= d << 5;
    }
    state = d;
}

// Step 1 for one sample: the input as a double, with the dither state advanced. Non-finite
// samples are taken as silence; silence is replaced by a tiny value derived from the dither
// state, so the filters never run on zeros or denormals.
forcedinline double guardedInput (float sample, std::uint32_t& d) noexcept
{
    double x = sample;
    if (! std::isfinite (x))
        x = 0.0;
    if (std::abs (x) < denormalGuard)
        x = static_cast<double> (d) * guardScale;

    d ^= d << 13;
    d ^= d >> 17;
    d ^= d << 5;
    return x;
}

// Steps 1, 3 and 4 for one channel: the guarded input, the three window averages and the dither
// states (the xorshift sequence does not depend on the signal).
template <int windowLength, typename State>
forcedinline void windowPass (State& state, const float* input, std::size_t count, int position,
                              ChunkChannel& chunk) noexcept
{
    constexpr double windowScale = 1.0 / windowLength;
    constexpr int span = 2 * windowLength;   // the values of a line a window average reads
    auto d = state.dither;

    // The newest span values of each line, newest first, held in locals while the chunk runs;
    // only they are ever read, so only they go back into the rings at the end.
    double in[span], l1[span], l2[span];
    for (int k = 0; k < span; ++k)
    {
        in[k] = state.input[(std::size_t) (position + k)];
        l1[k] = state.line1[(std::size_t) (position + k)];
        l2[k] = state.line2[(std::size_t) (position + k)];
    }

    const auto push = [] (double (&line)[span], double value) noexcept
    {
        for (int k = span - 1; k > 0; --k)
            line[k] = line[k - 1];
        line[0] = value;
    };

    for (std::size_t i = 0; i < count; ++i)
    {
        const double x = guardedInput (input[i], d);
        chunk.dither[i] = d;
        chunk.input[i] = x;

        push (in, x);
        const double m1 = windowAverage<windowLength> (in, windowScale);
        push (l1, m1);
        const double m2 = windowAverage<windowLength> (l1, windowScale);
        push (l2, m2);
        chunk.average[i] = windowAverage<windowLength> (l2, windowScale);
    }

    position = static_cast<int> ((static_cast<std::size_t> (position) + lineLength - count % lineLength)
                                 % lineLength);
    for (int k = 0; k < span; ++k)
    {
        const auto at = (position + k) % lineLength;
        writeLine (state.input.data(), at, in[k]);
        writeLine (state.line1.data(), at, l1[k]);
        writeLine (state.line2.data(), at, l2[k]);
    }

    state.dither = d;
}

#if defined (__SSE2__)
// windowAverage for the left and right channel at once, each lane exactly as the scalar one.
template <int windowLength>
forcedinline __m128d windowAveragePair (const __m128d* newest, double scale) noexcept
{
    __m128d recent = _mm_setzero_pd();
    for (int k = 0; k < windowLength; ++k)
        recent = _mm_add_pd (recent, newest[k]);

    __m128d older = _mm_setzero_pd();
    for (int k = windowLength; k < 2 * windowLength; ++k)
        older = _mm_add_pd (older, newest[k]);

    return _mm_mul_pd (_mm_set1_pd (scale), _mm_sub_pd (_mm_mul_pd (_mm_set1_pd (1.125), recent),
                                                        _mm_mul_pd (_mm_set1_pd (0.125), older)));
}

// windowPass for the left and right channel at once: the guard and the dither per channel, the
// three window averages in the two lanes.
template <int windowLength, typename State>
forcedinline void windowPassPair (State& left, State& right, const float* inputLeft, const float* inputRight,
                                  std::size_t count, int position, ChunkChannel& chunkLeft, ChunkChannel& chunkRight) noexcept
{
    constexpr double windowScale = 1.0 / windowLength;
    constexpr int span = 2 * windowLength;
    std::uint32_t dither[2] = { left.dither, right.dither };
    State* states[2] = { &left, &right };
    const float* inputs[2] = { inputLeft, inputRight };
    ChunkChannel* chunks[2] = { &chunkLeft, &chunkRight };

    __m128d in[span], l1[span], l2[span];
    for (int k = 0; k < span; ++k)
    {
        const auto at = (std::size_t) (position + k);
        in[k] = _mm_set_pd (right.input[at], left.input[at]);
        l1[k] = _mm_set_pd (right.line1[at], left.line1[at]);
        l2[k] = _mm_set_pd (right.line2[at], left.line2[at]);
    }

    const auto push = [] (__m128d (&line)[span], __m128d value) noexcept
    {
        for (int k = span - 1; k > 0; --k)
            line[k] = line[k - 1];
        line[0] = value;
    };

    for (std::size_t i = 0; i < count; ++i)
    {
        double x[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            x[ch] = guardedInput (inputs[ch][i], dither[ch]);
            chunks[ch]->dither[i] = dither[ch];
            chunks[ch]->input[i] = x[ch];
        }

        push (in, _mm_set_pd (x[1], x[0]));
        push (l1, windowAveragePair<windowLength> (in, windowScale));
        push (l2, windowAveragePair<windowLength> (l1, windowScale));
        const __m128d average = windowAveragePair<windowLength> (l2, windowScale);
        _mm_storel_pd (chunkLeft.average + i, average);
        _mm_storeh_pd (chunkRight.average + i, average);
    }

    position = static_cast<int> ((static_cast<std::size_t> (position) + lineLength - count % lineLength)
                                 % lineLength);
    for (int k = 0; k < span; ++k)
    {
        const auto at = (position + k) % lineLength;
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto pick = [ch] (__m128d v) { return ch == 0 ? _mm_cvtsd_f64 (v) : _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); };
            writeLine (states[ch]->input.data(), at, pick (in[k]));
            writeLine (states[ch]->line1.data(), at, pick (l1[k]));
            writeLine (states[ch]->line2.data(), at, pick (l2[k]));
        }
    }

    left.dither = dither[0];
    right.dither = dither[1];
}
#endif

#if QUILLET_TONE_AVX2
// The window averages of one line over a run of samples, four at a time: src holds the line's
// values oldest first, 2 F - 1 of them before the run's first one; dst[i] takes the average whose
// newest value is src[2 F - 1 + i]. Each lane sums in windowAverage's order; the run is padded
// to a multiple of four.
template <int windowLength>
forcedinline void windowAverages (const double* src, double* dst, std::size_t count) noexcept
{
    constexpr int history = 2 * windowLength - 1;
    const __m256d scale = _mm256_set1_pd (1.0 / windowLength);
    for (std::size_t i = 0; i < count; i += 4)
    {
        const double* newest = src + history + i;
        __m256d recent = _mm256_setzero_pd();
        for (int k = 0; k < windowLength; ++k)
            recent = _mm256_add_pd (recent, _mm256_loadu_pd (newest - k));

        __m256d older = _mm256_setzero_pd();
        for (int k = windowLength; k < 2 * windowLength; ++k)
            older = _mm256_add_pd (older, _mm256_loadu_pd (newest - k));

        _mm256_storeu_pd (dst + i, _mm256_mul_pd (scale, _mm256_sub_pd (_mm256_mul_pd (_mm256_set1_pd (1.125), recent),
                                                                         _mm256_mul_pd (_mm256_set1_pd (0.125), older))));
    }
}

// windowPass with each cascade level worked over the whole chunk before the next, four samples
// at a time: the averages of a line only read values of the level below, so they do not wait
// for each other. Same values as windowPass.
// idleDither, when given, is the right channel's dither state on the mono path, advanced here
// beside the left one.
template <int windowLength, typename State>
forcedinline void windowPassWide (State& state, const float* input, std::size_t count, int position,
                                  ChunkChannel& chunk, std::uint32_t* idleDither = nullptr) noexcept
{
    constexpr int span = 2 * windowLength;
    constexpr int history = span - 1;
    constexpr std::size_t length = history + chunkLength;
    double in[length], l1[length], l2[length];

    for (int k = 0; k < history; ++k)
    {
        const auto at = (std::size_t) (position + k);
        in[history - 1 - k] = state.input[at];
        l1[history - 1 - k] = state.line1[at];
        l2[history - 1 - k] = state.line2[at];
    }

    auto d = state.dither;
    if (idleDither != nullptr)
    {
        auto idle = *idleDither;
        for (std::size_t i = 0; i < count; ++i)
        {
            const double x = guardedInput (input[i], d);
            chunk.dither[i] = d;
            chunk.input[i] = x;
            in[history + i] = x;
            idle ^= idle << 13;
            idle ^= idle >> 17;
            idle ^= idle << 5;
        }
        *idleDither = idle;
    }
    else
    {
        for (std::size_t i = 0; i < count; ++i)
        {
            const double x = guardedInput (input[i], d);
            chunk.dither[i] = d;
            chunk.input[i] = x;
            in[history + i] = x;
        }
    }
    state.dither = d;

    const auto padded = (count + 3) & ~std::size_t (3);
    for (std::size_t i = count; i < padded; ++i)
        in[history + i] = 0.0;

    windowAverages<windowLength> (in, l1 + history, padded);
    windowAverages<windowLength> (l1, l2 + history, padded);
    windowAverages<windowLength> (l2, chunk.average, padded);

    position = static_cast<int> ((static_cast<std::size_t> (position) + lineLength - count % lineLength) % lineLength);
    const auto newest = history + count - 1;
    for (int k = 0; k < span; ++k)
    {
        const auto at = (position + k) % lineLength;
        writeLine (state.input.data(), at, in[newest - (std::size_t) k]);
        writeLine (state.line1.data(), at, l1[newest - (std::size_t) k]);
        writeLine (state.line2.data(), at, l2[newest - (std::size_t) k]);
    }
}
#endif

// One sample through the five smoother stages; returns the low band.
forcedinline double smootherStep (double a[5], double b[5], double u, double smoothing) noexcept
{
    for (int k = 0; k < 5; ++k)
    {
        const double nextB = (u - a[k] + b[k]) * smoothing * 0.5;
        const double nextA = (a[k] + b[k]) * (1.0 - smoothing) + u * smoothing;
        a[k] = nextA;
        b[k] = nextB;
        u = nextA;
    }
    return u;
}

// Step 5 for one channel: five smoother stages give the low band.
template <typename State>
forcedinline void smootherPass (State& state, std::size_t count, double smoothing, ChunkChannel& chunk) noexcept
{
    double a[5], b[5];
    for (int k = 0; k < 5; ++k)
    {
        a[k] = state.smoother[(std::size_t) k][0];
        b[k] = state.smoother[(std::size_t) k][1];
    }

    for (std::size_t i = 0; i < count; ++i)
        chunk.low[i] = smootherStep (a, b, chunk.average[i], smoothing);

    for (int k = 0; k < 5; ++k)
    {
        state.smoother[(std::size_t) k][0] = a[k];
        state.smoother[(std::size_t) k][1] = b[k];
    }
}

#if defined (__SSE2__)
// Step 5 for the left and right channel at once, in the two lanes: each lane does exactly the
// arithmetic of smootherPass.
template <typename State>
forcedinline void smootherPassPair (State& left, State& right, std::size_t count, double smoothing,
                                    ChunkChannel& chunkLeft, ChunkChannel& chunkRight) noexcept
{
    __m128d a[5], b[5];
    for (std::size_t k = 0; k < 5; ++k)
    {
        a[k] = _mm_set_pd (right.smoother[k][0], left.smoother[k][0]);
        b[k] = _mm_set_pd (right.smoother[k][1], left.smoother[k][1]);
    }

    const __m128d s = _mm_set1_pd (smoothing), keep = _mm_set1_pd (1.0 - smoothing), half = _mm_set1_pd (0.5);

    for (std::size_t i = 0; i < count; ++i)
    {
        __m128d u = _mm_set_pd (chunkRight.average[i], chunkLeft.average[i]);
        for (int k = 0; k < 5; ++k)
        {
            const __m128d nextB = _mm_mul_pd (_mm_mul_pd (_mm_add_pd (_mm_sub_pd (u, a[k]), b[k]), s), half);
            const __m128d nextA = _mm_add_pd (_mm_mul_pd (_mm_add_pd (a[k], b[k]), keep), _mm_mul_pd (u, s));
            a[k] = nextA;
            b[k] = nextB;
            u = nextA;
        }
        _mm_storel_pd (chunkLeft.low + i, u);
        _mm_storeh_pd (chunkRight.low + i, u);
    }

    for (std::size_t k = 0; k < 5; ++k)
    {
        _mm_storel_pd (&left.smoother[k][0], a[k]);
        _mm_storeh_pd (&right.smoother[k][0], a[k]);
        _mm_storel_pd (&left.smoother[k][1], b[k]);
        _mm_storeh_pd (&right.smoother[k][1], b[k]);
    }
}
#endif

// Steps 6 and 7 for one sample of one channel: the bent bands, summed and panned.
template <typename Maths>
forcedinline double bandSum (double x, double m3, double low, double trebleAmount, double midAmount,
                             double bassAmount, double gain) noexcept
{
    double mid = m3 - low;
    double high = x - m3;

    if (trebleAmount < 0.0)
        high = clampTo (high, -1.0, 1.0);
    high = bend<Maths> (high, trebleAmount);
    mid = bend<Maths> (clampTo (mid, -1.0, 1.0), midAmount);
    low = bend<Maths> (clampTo (low, -1.0, 1.0), bassAmount);

    return (high + mid + low) * gain;
}

#if defined (__SSE2__)
// The fast band arithmetic for the left and right channel at once, in the two lanes of an SSE2
// register. Every lane does exactly what the scalar FastMaths functions do, operation for
// operation, so a channel's result does not depend on whether it ran alone or in a pair.
struct FastPair
{
    static __m128d absolute (__m128d v) noexcept { return _mm_andnot_pd (_mm_set1_pd (-0.0), v); }
    static __m128d signOf (__m128d v) noexcept { return _mm_and_pd (_mm_set1_pd (-0.0), v); }

    static bool allBelow (__m128d magnitude, double limit) noexcept
    {
        return _mm_movemask_pd (_mm_cmplt_pd (magnitude, _mm_set1_pd (limit))) == 3;
    }

    static bool allAtMost (__m128d magnitude, double limit) noexcept
    {
        return _mm_movemask_pd (_mm_cmple_pd (magnitude, _mm_set1_pd (limit))) == 3;
    }

    template <typename Function>
    static __m128d perLane (__m128d v, Function&& function) noexcept
    {
        return _mm_set_pd (function (_mm_cvtsd_f64 (_mm_unpackhi_pd (v, v))), function (_mm_cvtsd_f64 (v)));
    }

    static __m128d sinTwoPi (__m128d y) noexcept
    {
        if (! allBelow (absolute (y), 0x1p50))
            return perLane (y, fastSinTwoPi);

        const __m128d shift = _mm_set1_pd (0x1.8p52);
        const __m128d r = _mm_sub_pd (y, _mm_sub_pd (_mm_add_pd (y, shift), shift));
        const __m128d magnitude = absolute (r);
        const __m128d t = _mm_mul_pd (_mm_set1_pd (twoPi), _mm_min_pd (magnitude, _mm_sub_pd (_mm_set1_pd (0.5), magnitude)));
        const __m128d q = _mm_mul_pd (t, t);
        __m128d tail = _mm_set1_pd (-1.0 / 121645100408832000.0);
        for (const double c : { 1.0 / 355687428096000.0, -1.0 / 1307674368000.0, 1.0 / 6227020800.0,
                                -1.0 / 39916800.0, 1.0 / 362880.0, -1.0 / 5040.0, 1.0 / 120.0, -1.0 / 6.0 })
            tail = _mm_add_pd (_mm_set1_pd (c), _mm_mul_pd (q, tail));
        const __m128d sine = _mm_add_pd (_mm_mul_pd (_mm_mul_pd (t, q), tail), t);   // >= 0
        return _mm_or_pd (sine, signOf (r));
    }

    static __m128d oneMinusCos (__m128d t) noexcept
    {
        if (! allAtMost (absolute (t), 1.0))
            return perLane (t, scalarOneMinusCos);

        const __m128d q = _mm_mul_pd (t, t);
        __m128d tail = _mm_set1_pd (1.0 / 6402373705728000.0);
        for (const double c : { -1.0 / 20922789888000.0, 1.0 / 87178291200.0, -1.0 / 479001600.0,
                                1.0 / 3628800.0, -1.0 / 40320.0, 1.0 / 720.0, -1.0 / 24.0, 0.5 })
            tail = _mm_add_pd (_mm_set1_pd (c), _mm_mul_pd (q, tail));
        return _mm_mul_pd (q, tail);
    }

    static __m128d bend (__m128d y, double a) noexcept
    {
        if (a > 0.0)
            return _mm_add_pd (_mm_mul_pd (sinTwoPi (y), _mm_set1_pd (a)),
                               _mm_mul_pd (_mm_set1_pd (1.0 - std::min (1.0, a)), y));

        if (a < 0.0)
        {
            const double x = std::min (1.0, -a);
            const __m128d keep = _mm_set1_pd (1.0 - x);
            const __m128d omc = oneMinusCos (_mm_mul_pd (_mm_set1_pd (x), y));   // >= 0
            return _mm_add_pd (_mm_mul_pd (keep, y), _mm_mul_pd (keep, _mm_or_pd (omc, signOf (y))));
        }

        return y;
    }

    static __m128d clampTo (__m128d v, double low, double high) noexcept
    {
        return _mm_min_pd (_mm_max_pd (v, _mm_set1_pd (low)), _mm_set1_pd (high));
    }

    // sinSmall in both lanes: the short series in a lane at or below 2^-5, the long one above.
    static __m128d sin (__m128d t) noexcept
    {
        const __m128d magnitude = absolute (t);
        if (! allAtMost (magnitude, 1.21))
            return perLane (t, fastSin);

        const __m128d q = _mm_mul_pd (t, t);
        const __m128d shortLane = _mm_cmple_pd (magnitude, _mm_set1_pd (0x1p-5));
        const int shortLanes = _mm_movemask_pd (shortLane);

        __m128d shortTail = _mm_set1_pd (-1.0 / 5040.0);
        shortTail = _mm_add_pd (_mm_set1_pd (1.0 / 120.0), _mm_mul_pd (q, shortTail));
        shortTail = _mm_add_pd (_mm_set1_pd (-1.0 / 6.0), _mm_mul_pd (q, shortTail));

        __m128d tail = shortTail;
        if (shortLanes != 3)
        {
            __m128d longTail = _mm_set1_pd (1.0 / 355687428096000.0);
            for (const double c : { -1.0 / 1307674368000.0, 1.0 / 6227020800.0, -1.0 / 39916800.0,
                                    1.0 / 362880.0, -1.0 / 5040.0, 1.0 / 120.0, -1.0 / 6.0 })
                longTail = _mm_add_pd (_mm_set1_pd (c), _mm_mul_pd (q, longTail));
            tail = _mm_or_pd (_mm_and_pd (shortLane, shortTail), _mm_andnot_pd (shortLane, longTail));
        }

        return _mm_add_pd (_mm_mul_pd (_mm_mul_pd (t, q), tail), t);
    }

    static __m128d saturate (__m128d y) noexcept
    {
        const __m128d y2 = _mm_mul_pd (y, y);
        const __m128d y4 = _mm_mul_pd (y2, y2);
        __m128d tail2 = _mm_set1_pd (1.0 / 355687428096000.0);
        __m128d tail4 = tail2;
        for (const double c : { -1.0 / 1307674368000.0, 1.0 / 6227020800.0, -1.0 / 39916800.0, 1.0 / 362880.0,
                                -1.0 / 5040.0, 1.0 / 120.0, -1.0 / 6.0 })
        {
            tail2 = _mm_add_pd (_mm_set1_pd (c), _mm_mul_pd (y2, tail2));
            tail4 = _mm_add_pd (_mm_set1_pd (c), _mm_mul_pd (y4, tail4));
        }
        const __m128d sine2 = _mm_add_pd (y, _mm_mul_pd (_mm_mul_pd (y, y2), tail2));
        const __m128d sine4 = _mm_add_pd (y, _mm_mul_pd (_mm_mul_pd (y, y4), tail4));
        return _mm_add_pd (_mm_mul_pd (_mm_set1_pd (0.8), sine4), _mm_mul_pd (_mm_set1_pd (0.2), sine2));
    }

    // Steps 8 to 10 for the left and right channel at once.
    static void finish (__m128d follower[3], const ChunkChannel& left, const ChunkChannel& right, std::size_t j,
                        double slewScale, float& leftOut, float& rightOut) noexcept
    {
        output (follow (follower, left, right, j, slewScale), left.dither[j], right.dither[j], leftOut, rightOut);
    }

    // Step 8 for the left and right channel at once: the saturator's inputs.
    static __m128d follow (__m128d follower[3], const ChunkChannel& left, const ChunkChannel& right, std::size_t j,
                           double slewScale) noexcept
    {
        const __m128d sum = _mm_set_pd (right.sum[j], left.sum[j]);
        __m128d w = _mm_mul_pd (sum, _mm_set1_pd (slewScale));
        for (int k = 0; k < 3; ++k)
        {
            const __m128d c = _mm_add_pd (absolute (_mm_mul_pd (w, _mm_set1_pd (0.5))), _mm_set1_pd (0.5));
            const __m128d next = _mm_add_pd (follower[k], _mm_mul_pd (c, sin (_mm_sub_pd (follower[k], w))));
            follower[k] = clampTo (_mm_mul_pd (c, next), -followerLimit, followerLimit);
            w = next;
        }

        return clampTo (_mm_add_pd (_mm_mul_pd (_mm_set1_pd (16.0), clampTo (w, -0.25, 0.25)), sum), -1.097, 1.097);
    }

    // Steps 9 and 10 for two independent samples (the two channels, or two samples of one
    // channel): saturation, then the dither with its scale read from the bits of the float
    // output, as FastMaths::ditherScale does; the dither state becomes a double exactly.
    static void output (__m128d y, std::uint32_t dither0, std::uint32_t dither1, float& out0, float& out1) noexcept
    {
        const __m128d out = saturate (y);

        const __m128i bits = _mm_castps_si128 (_mm_cvtpd_ps (out));
        const __m128i biased = _mm_and_si128 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (0xff));
        const __m128i special = _mm_or_si128 (_mm_cmpeq_epi32 (biased, _mm_setzero_si128()),
                                              _mm_cmpeq_epi32 (biased, _mm_set1_epi32 (0xff)));
        __m128d scale;

        if ((_mm_movemask_epi8 (special) & 0xff) == 0)
        {
            // 2^(biased - 126 + 62) as a double: exponent field biased + 959.
            const __m128i exponent = _mm_unpacklo_epi32 (_mm_add_epi32 (biased, _mm_set1_epi32 (959)), _mm_setzero_si128());
            scale = _mm_castsi128_pd (_mm_slli_epi64 (exponent, 52));
        }
        else
        {
            scale = perLane (out, FastMaths::ditherScale);
        }

        // dither - 2147483647 = (int32) (dither ^ 2^31) + 1, exactly.
        const __m128i flipped = _mm_xor_si128 (_mm_set_epi32 (0, 0, (int) dither1, (int) dither0), _mm_set1_epi32 (INT32_MIN));
        const __m128d centred = _mm_add_pd (_mm_cvtepi32_pd (flipped), _mm_set1_pd (1.0));
        const __m128d result = _mm_add_pd (out, _mm_mul_pd (_mm_mul_pd (scale, centred), _mm_set1_pd (5.5e-36)));
        const __m128 narrowed = _mm_cvtpd_ps (result);
        out0 = _mm_cvtss_f32 (narrowed);
        out1 = _mm_cvtss_f32 (_mm_shuffle_ps (narrowed, narrowed, _MM_SHUFFLE (1, 1, 1, 1)));
    }

    static __m128d clampUnit (__m128d v) noexcept
    {
        return _mm_min_pd (_mm_max_pd (v, _mm_set1_pd (-1.0)), _mm_set1_pd (1.0));
    }

    static void bandSum (ChunkChannel& left, ChunkChannel& right, std::size_t j, double trebleAmount,
                         double midAmount, double bassAmount, double leftGain, double rightGain) noexcept
    {
        const __m128d x = _mm_set_pd (right.input[j], left.input[j]);
        const __m128d m3 = _mm_set_pd (right.average[j], left.average[j]);
        __m128d low = _mm_set_pd (right.low[j], left.low[j]);
        __m128d mid = _mm_sub_pd (m3, low);
        __m128d high = _mm_sub_pd (x, m3);

        if (trebleAmount < 0.0)
            high = clampUnit (high);
        high = bend (high, trebleAmount);
        mid = bend (clampUnit (mid), midAmount);
        low = bend (clampUnit (low), bassAmount);

        const __m128d sum = _mm_mul_pd (_mm_add_pd (_mm_add_pd (high, mid), low), _mm_set_pd (rightGain, leftGain));
        left.sum[j] = _mm_cvtsd_f64 (sum);
        right.sum[j] = _mm_cvtsd_f64 (_mm_unpackhi_pd (sum, sum));
    }
};
#endif

#if QUILLET_TONE_AVX2
// Steps 2, 6 and 7 for four consecutive samples of one channel at once, in the lanes of an AVX2
// vector; each lane does exactly what bandSum does (the same operations as FastPair's). The mid
// and bass amounts glide, so a group of four whose amounts are not all of one sign runs lane by
// lane.
struct FastQuad
{
    static __m256d absolute (__m256d v) noexcept { return _mm256_andnot_pd (_mm256_set1_pd (-0.0), v); }
    static __m256d signOf (__m256d v) noexcept { return _mm256_and_pd (_mm256_set1_pd (-0.0), v); }
    static __m256d clampUnit (__m256d v) noexcept
    {
        return _mm256_min_pd (_mm256_max_pd (v, _mm256_set1_pd (-1.0)), _mm256_set1_pd (1.0));
    }
    static bool all (__m256d mask) noexcept { return _mm256_movemask_pd (mask) == 0xf; }

    static __m256d sinTwoPi (__m256d y) noexcept
    {
        const __m256d shift = _mm256_set1_pd (0x1.8p52);
        const __m256d r = _mm256_sub_pd (y, _mm256_sub_pd (_mm256_add_pd (y, shift), shift));
        const __m256d magnitude = absolute (r);
        const __m256d t = _mm256_mul_pd (_mm256_set1_pd (twoPi), _mm256_min_pd (magnitude, _mm256_sub_pd (_mm256_set1_pd (0.5), magnitude)));
        const __m256d q = _mm256_mul_pd (t, t);
        __m256d tail = _mm256_set1_pd (-1.0 / 121645100408832000.0);
        for (const double c : { 1.0 / 355687428096000.0, -1.0 / 1307674368000.0, 1.0 / 6227020800.0,
                                -1.0 / 39916800.0, 1.0 / 362880.0, -1.0 / 5040.0, 1.0 / 120.0, -1.0 / 6.0 })
            tail = _mm256_add_pd (_mm256_set1_pd (c), _mm256_mul_pd (q, tail));
        const __m256d sine = _mm256_add_pd (_mm256_mul_pd (_mm256_mul_pd (t, q), tail), t);   // >= 0
        return _mm256_or_pd (sine, signOf (r));
    }

    static __m256d oneMinusCos (__m256d t) noexcept
    {
        const __m256d q = _mm256_mul_pd (t, t);
        __m256d tail = _mm256_set1_pd (1.0 / 6402373705728000.0);
        for (const double c : { -1.0 / 20922789888000.0, 1.0 / 87178291200.0, -1.0 / 479001600.0,
                                1.0 / 3628800.0, -1.0 / 40320.0, 1.0 / 720.0, -1.0 / 24.0, 0.5 })
            tail = _mm256_add_pd (_mm256_set1_pd (c), _mm256_mul_pd (q, tail));
        return _mm256_mul_pd (q, tail);
    }

    // bend for four values with their own amounts; false when the lanes need the scalar form
    // (amounts of mixed sign, or values beyond the series' ranges).
    static bool bend (__m256d& y, __m256d a) noexcept
    {
        const __m256d zero = _mm256_setzero_pd();
        if (all (_mm256_cmp_pd (a, zero, _CMP_EQ_OQ)))
            return true;

        if (all (_mm256_cmp_pd (a, zero, _CMP_GT_OQ)))
        {
            if (! all (_mm256_cmp_pd (absolute (y), _mm256_set1_pd (0x1p50), _CMP_LT_OQ)))
                return false;
            y = _mm256_add_pd (_mm256_mul_pd (sinTwoPi (y), a),
                               _mm256_mul_pd (_mm256_sub_pd (_mm256_set1_pd (1.0), _mm256_min_pd (_mm256_set1_pd (1.0), a)), y));
            return true;
        }

        if (all (_mm256_cmp_pd (a, zero, _CMP_LT_OQ)))
        {
            const __m256d x = _mm256_min_pd (_mm256_set1_pd (1.0), _mm256_sub_pd (zero, a));
            const __m256d xy = _mm256_mul_pd (x, y);
            if (! all (_mm256_cmp_pd (absolute (xy), _mm256_set1_pd (1.0), _CMP_LE_OQ)))
                return false;
            const __m256d keep = _mm256_sub_pd (_mm256_set1_pd (1.0), x);
            const __m256d omc = oneMinusCos (xy);   // >= 0
            y = _mm256_add_pd (_mm256_mul_pd (keep, y), _mm256_mul_pd (keep, _mm256_or_pd (omc, signOf (y))));
            return true;
        }

        return false;
    }

    // FastPair::output for four consecutive samples of one channel: saturation, then the dither
    // with its scale read from the bits of the float output.
    static void output (__m256d y, const std::uint32_t* dither, float* out) noexcept
    {
        const __m256d y2 = _mm256_mul_pd (y, y);
        const __m256d y4 = _mm256_mul_pd (y2, y2);
        __m256d tail2 = _mm256_set1_pd (1.0 / 355687428096000.0);
        __m256d tail4 = tail2;
        for (const double c : { -1.0 / 1307674368000.0, 1.0 / 6227020800.0, -1.0 / 39916800.0, 1.0 / 362880.0,
                                -1.0 / 5040.0, 1.0 / 120.0, -1.0 / 6.0 })
        {
            tail2 = _mm256_add_pd (_mm256_set1_pd (c), _mm256_mul_pd (y2, tail2));
            tail4 = _mm256_add_pd (_mm256_set1_pd (c), _mm256_mul_pd (y4, tail4));
        }
        const __m256d sine2 = _mm256_add_pd (y, _mm256_mul_pd (_mm256_mul_pd (y, y2), tail2));
        const __m256d sine4 = _mm256_add_pd (y, _mm256_mul_pd (_mm256_mul_pd (y, y4), tail4));
        const __m256d saturated = _mm256_add_pd (_mm256_mul_pd (_mm256_set1_pd (0.8), sine4),
                                                 _mm256_mul_pd (_mm256_set1_pd (0.2), sine2));

        const __m128i bits = _mm_castps_si128 (_mm256_cvtpd_ps (saturated));
        const __m128i biased = _mm_and_si128 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (0xff));
        const __m128i special = _mm_or_si128 (_mm_cmpeq_epi32 (biased, _mm_setzero_si128()),
                                              _mm_cmpeq_epi32 (biased, _mm_set1_epi32 (0xff)));
        __m256d scale;
        if (_mm_movemask_epi8 (special) == 0)
        {
            // 2^(biased - 126 + 62) as a double: exponent field biased + 959.
            const __m256i exponent = _mm256_cvtepu32_epi64 (_mm_add_epi32 (biased, _mm_set1_epi32 (959)));
            scale = _mm256_castsi256_pd (_mm256_slli_epi64 (exponent, 52));
        }
        else
        {
            double lanes[4];
            _mm256_storeu_pd (lanes, saturated);
            for (auto& lane : lanes)
                lane = FastMaths::ditherScale (lane);
            scale = _mm256_loadu_pd (lanes);
        }

        // dither - 2147483647 = (int32) (dither ^ 2^31) + 1, exactly.
        const __m128i flipped = _mm_xor_si128 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (dither)),
                                               _mm_set1_epi32 (INT32_MIN));
        const __m256d centred = _mm256_add_pd (_mm256_cvtepi32_pd (flipped), _mm256_set1_pd (1.0));
        const __m256d result = _mm256_add_pd (saturated, _mm256_mul_pd (_mm256_mul_pd (scale, centred), _mm256_set1_pd (5.5e-36)));
        _mm_storeu_ps (out, _mm256_cvtpd_ps (result));
    }

    // chunk.sum[j] for j in [0, count) of a chunk starting at sample start of a block of
    // numSamples.
    static void bandSums (ChunkChannel& chunk, std::size_t start, std::size_t count, std::size_t numSamples,
                          const BlockSettings& settings, double gain) noexcept
    {
        const double n = static_cast<double> (numSamples);
        const __m256d nn = _mm256_set1_pd (n), one = _mm256_set1_pd (1.0), treble = _mm256_set1_pd (settings.trebleAmount);
        std::size_t j = 0;
        for (; j + 4 <= count; j += 4)
        {
            const auto first = static_cast<double> (numSamples - 1 - (start + j));
            const __m256d s = _mm256_div_pd (_mm256_set_pd (first - 3.0, first - 2.0, first - 1.0, first), nn);
            const __m256d midAmount = _mm256_add_pd (_mm256_mul_pd (s, _mm256_set1_pd (settings.midPrevious)),
                                                     _mm256_mul_pd (_mm256_sub_pd (one, s), _mm256_set1_pd (settings.midCurrent)));
            const __m256d bassAmount = _mm256_add_pd (_mm256_mul_pd (s, _mm256_set1_pd (settings.bassPrevious)),
                                                      _mm256_mul_pd (_mm256_sub_pd (one, s), _mm256_set1_pd (settings.bassCurrent)));

            const __m256d x = _mm256_loadu_pd (chunk.input + j);
            const __m256d m3 = _mm256_loadu_pd (chunk.average + j);
            __m256d low = _mm256_loadu_pd (chunk.low + j);
            __m256d mid = clampUnit (_mm256_sub_pd (m3, low));
            __m256d high = _mm256_sub_pd (x, m3);
            low = clampUnit (low);
            if (settings.trebleAmount < 0.0)
                high = clampUnit (high);

            if (bend (high, treble) && bend (mid, midAmount) && bend (low, bassAmount))
            {
                _mm256_storeu_pd (chunk.sum + j, _mm256_mul_pd (_mm256_add_pd (_mm256_add_pd (high, mid), low),
                                                                _mm256_set1_pd (gain)));
                continue;
            }

            double mids[4], basses[4];
            _mm256_storeu_pd (mids, midAmount);
            _mm256_storeu_pd (basses, bassAmount);
            for (std::size_t k = 0; k < 4; ++k)
                chunk.sum[j + k] = bandSum<FastMaths> (chunk.input[j + k], chunk.average[j + k], chunk.low[j + k],
                                                       settings.trebleAmount, mids[k], basses[k], gain);
        }

        for (; j < count; ++j)
        {
            const double s = static_cast<double> (numSamples - 1 - (start + j)) / n;
            const double midAmount = s * settings.midPrevious + (1.0 - s) * settings.midCurrent;
            const double bassAmount = s * settings.bassPrevious + (1.0 - s) * settings.bassCurrent;
            chunk.sum[j] = bandSum<FastMaths> (chunk.input[j], chunk.average[j], chunk.low[j],
                                               settings.trebleAmount, midAmount, bassAmount, gain);
        }
    }
};
#endif

#if defined (__SSE2__)
// Steps 9 and 10 for a chunk of one channel whose saturator inputs are in place: four samples at
// a time where the set has AVX2, then pairs, then a last single one.
forcedinline void outputChunk (const ChunkChannel& chunk, std::size_t count, float* out) noexcept
{
    std::size_t j = 0;
   #if QUILLET_TONE_AVX2
    for (; j + 3 < count; j += 4)
        FastQuad::output (_mm256_loadu_pd (chunk.saturatorInput + j), chunk.dither + j, out + j);
   #endif
    for (; j + 1 < count; j += 2)
        FastPair::output (_mm_loadu_pd (chunk.saturatorInput + j), chunk.dither[j], chunk.dither[j + 1], out[j], out[j + 1]);

    if (j < count)
    {
        float unused;
        FastPair::output (_mm_set1_pd (chunk.saturatorInput[j]), chunk.dither[j], chunk.dither[j], out[j], unused);
    }
}
#endif

// One follower stage with state s and input u; returns the stage's output.
template <typename Maths>
forcedinline double followerStage (double& s, double u) noexcept
{
    const double c = std::abs (u * 0.5) + 0.5;
    const double next = s + c * Maths::sin (s - u);
    s = clampTo (c * next, -followerLimit, followerLimit);
    return next;
}

// The saturator's input from the third follower output and the band sum.
forcedinline double saturatorInputFor (double w, double sum) noexcept
{
    return clampTo (16.0 * clampTo (w, -0.25, 0.25) + sum, -1.097, 1.097);
}

// Step 8 for one sample of one channel: the follower chain, giving the saturator's input.
template <typename Maths>
forcedinline double followSample (double follower[3], double sum, double slewScale) noexcept
{
    double w = sum * slewScale;
    for (int k = 0; k < 3; ++k)
        w = followerStage<Maths> (follower[k], w);

    return saturatorInputFor (w, sum);
}

#if QUILLET_TONE_AVX2
// The follower chain of one channel with its three stages side by side in the lanes of one
// vector, each stage a sample behind the one before it: at step j, lane 0 runs stage 1 on sample
// j, lane 1 stage 2 on sample j - 1 and lane 2 stage 3 on sample j - 2 (lane 3 idles at zero).
// A stage's input is the output its predecessor gave one step earlier, so the three recurrences
// run as one, with a third of the instructions. The first two and last two samples of a run fill
// and drain the pipeline one stage at a time. Every lane does exactly what followerStage does.
struct StaggeredFollower
{
    static __m256d absolute (__m256d v) noexcept { return _mm256_andnot_pd (_mm256_set1_pd (-0.0), v); }

    // FastPair::sin in four lanes.
    static __m256d sin (__m256d t, bool& fallback) noexcept
    {
        const __m256d magnitude = absolute (t);
        if (_mm256_movemask_pd (_mm256_cmp_pd (magnitude, _mm256_set1_pd (1.21), _CMP_LE_OQ)) != 0xf)
        {
            fallback = true;
            return t;
        }

        const __m256d q = _mm256_mul_pd (t, t);
        const __m256d shortLane = _mm256_cmp_pd (magnitude, _mm256_set1_pd (0x1p-5), _CMP_LE_OQ);

        __m256d shortTail = _mm256_set1_pd (-1.0 / 5040.0);
        shortTail = _mm256_add_pd (_mm256_set1_pd (1.0 / 120.0), _mm256_mul_pd (q, shortTail));
        shortTail = _mm256_add_pd (_mm256_set1_pd (-1.0 / 6.0), _mm256_mul_pd (q, shortTail));

        __m256d tail = shortTail;
        if (_mm256_movemask_pd (shortLane) != 0xf)
        {
            __m256d longTail = _mm256_set1_pd (1.0 / 355687428096000.0);
            for (const double c : { -1.0 / 1307674368000.0, 1.0 / 6227020800.0, -1.0 / 39916800.0,
                                    1.0 / 362880.0, -1.0 / 5040.0, 1.0 / 120.0, -1.0 / 6.0 })
                longTail = _mm256_add_pd (_mm256_set1_pd (c), _mm256_mul_pd (q, longTail));
            tail = _mm256_blendv_pd (longTail, shortTail, shortLane);
        }

        return _mm256_add_pd (_mm256_mul_pd (_mm256_mul_pd (t, q), tail), t);
    }

    // A run of the chain over sums[0..count), count >= 3, writing the saturator inputs; follower
    // holds the three states before and after. begin, then step for j = 2 .. count - 1 in
    // order, then end.
    StaggeredFollower (double* followerToUse, const double* sumsToUse, double* saturatorInputsToUse,
                       std::size_t countToUse, double slewScaleToUse) noexcept
        : follower (followerToUse), sums (sumsToUse), saturatorInputs (saturatorInputsToUse),
          count (countToUse), slewScale (slewScaleToUse)
    {
        double s[4] = { follower[0], follower[1], follower[2], 0.0 };
        const double w10 = followerStage<FastMaths> (s[0], sums[0] * slewScale);
        const double w20 = followerStage<FastMaths> (s[1], w10);
        const double w11 = followerStage<FastMaths> (s[0], sums[1] * slewScale);
        state = _mm256_loadu_pd (s);
        outputs = _mm256_set_pd (0.0, 0.0, w20, w11);
    }

    forcedinline void step (std::size_t j) noexcept
    {
        const __m256d half = _mm256_set1_pd (0.5);

        // (sum_j * slewScale, w1 of sample j - 1, w2 of sample j - 2, 0)
        const __m256d previous = _mm256_permute4x64_pd (outputs, _MM_SHUFFLE (3, 1, 0, 0));
        const __m256d u = _mm256_blend_pd (_mm256_blend_pd (previous, _mm256_set1_pd (sums[j] * slewScale), 0x1),
                                           _mm256_setzero_pd(), 0x8);
        const __m256d c = _mm256_add_pd (absolute (_mm256_mul_pd (u, half)), half);
        bool fallback = false;
        const __m256d sine = sin (_mm256_sub_pd (state, u), fallback);
        if (fallback)
        {
            // An input beyond the series' range: this step lane by lane.
            double lanes[4], inputs[4], nextLanes[4];
            _mm256_storeu_pd (lanes, state);
            _mm256_storeu_pd (inputs, u);
            for (int k = 0; k < 3; ++k)
                nextLanes[k] = followerStage<FastMaths> (lanes[k], inputs[k]);
            nextLanes[3] = 0.0;
            state = _mm256_loadu_pd (lanes);
            outputs = _mm256_loadu_pd (nextLanes);
        }
        else
        {
            const __m256d next = _mm256_add_pd (state, _mm256_mul_pd (c, sine));
            state = _mm256_mul_pd (c, next);
            outputs = next;

            // The limit leaves a state within it as it is, so it is applied only when a lane
            // leaves it (or is NaN), which keeps the two operations off the recurrence's path.
            if (_mm256_movemask_pd (_mm256_cmp_pd (absolute (state), _mm256_set1_pd (followerLimit), _CMP_LE_OQ)) != 0xf)
                state = _mm256_min_pd (_mm256_max_pd (state, _mm256_set1_pd (-followerLimit)), _mm256_set1_pd (followerLimit));
        }

        saturatorInputs[j - 2] = saturatorInputFor (_mm_cvtsd_f64 (_mm256_extractf128_pd (outputs, 1)), sums[j - 2]);
    }

    void end() noexcept
    {
        double s[4], w[4];
        _mm256_storeu_pd (s, state);
        _mm256_storeu_pd (w, outputs);
        const double w2Last = followerStage<FastMaths> (s[1], w[0]);
        saturatorInputs[count - 2] = saturatorInputFor (followerStage<FastMaths> (s[2], w[1]), sums[count - 2]);
        saturatorInputs[count - 1] = saturatorInputFor (followerStage<FastMaths> (s[2], w2Last), sums[count - 1]);
        std::copy (s, s + 3, follower);
    }

    static void run (double follower[3], const double* sums, double* saturatorInputs, std::size_t count,
                     double slewScale) noexcept
    {
        if (count < 3)
        {
            for (std::size_t j = 0; j < count; ++j)
                saturatorInputs[j] = followSample<FastMaths> (follower, sums[j], slewScale);
            return;
        }

        StaggeredFollower chain (follower, sums, saturatorInputs, count, slewScale);
        for (std::size_t j = 2; j < count; ++j)
            chain.step (j);
        chain.end();
    }

private:
    double* follower;
    const double* sums;
    double* saturatorInputs;
    std::size_t count;
    double slewScale;
    __m256d state, outputs;
};
#endif
// Steps 8 to 10 for one sample of one channel: follower chain, saturation and dither.
template <typename Maths>
forcedinline double finishSample (double follower[3], double sum, std::uint32_t dither, double slewScale) noexcept
{
    const double out = Maths::saturate (followSample<Maths> (follower, sum, slewScale));
    return out + Maths::ditherScale (out) * (static_cast<double> (dither) - 2147483647.0) * 5.5e-36;
}

#if defined (__SSE2__)
// The mono path with the fast arithmetic, software-pipelined: the smoother (a recurrence) runs
// through one chunk in the same loop as the follower (another recurrence) runs through the chunk
// before it, so the two overlap instead of waiting for each other; saturation and dither, which
// are not recurrences, then run two samples at a time in the lanes. Every value is computed
// exactly as the one-sample-at-a-time arithmetic computes it (the mono output equals the left
// channel of a stereo run).
template <int windowLength>
void processMonoFast (Core& core, float* samples, std::size_t numSamples, const BlockSettings& settings) noexcept
{
    [[maybe_unused]] const double n = static_cast<double> (numSamples);
    const double slewScale = core.slewScale;
    const double smoothing = core.smoothing;
    auto& state = core.channels[0];

    ChunkChannel chunks[2];
    double follower[3];
    std::copy (state.follower.begin(), state.follower.end(), follower);
    double a[5], b[5];
    for (std::size_t k = 0; k < 5; ++k)
    {
        a[k] = state.smoother[k][0];
        b[k] = state.smoother[k][1];
    }

    ChunkChannel* pending = nullptr;
    std::size_t pendingStart = 0, pendingCount = 0;

    const auto finishPending = [&] (std::size_t from) noexcept
    {
        for (std::size_t j = from; j < pendingCount; ++j)
            pending->saturatorInput[j] = followSample<FastMaths> (follower, pending->sum[j], slewScale);
    };
   #if QUILLET_TONE_AVX2
    (void) finishPending;
   #endif

    // outputChunk's loops, written out here: the mono loop measured about 10 % slower when it
    // called the shared function instead.
    const auto outputPending = [&]() noexcept
    {
        auto* out = samples + pendingStart;
        std::size_t j = 0;
       #if QUILLET_TONE_AVX2
        for (; j + 3 < pendingCount; j += 4)
            FastQuad::output (_mm256_loadu_pd (pending->saturatorInput + j), pending->dither + j, out + j);
       #endif
        for (; j + 1 < pendingCount; j += 2)
            FastPair::output (_mm_loadu_pd (pending->saturatorInput + j), pending->dither[j], pending->dither[j + 1],
                              out[j], out[j + 1]);

        if (j < pendingCount)
        {
            float unused;
            FastPair::output (_mm_set1_pd (pending->saturatorInput[j]), pending->dither[j], pending->dither[j], out[j], unused);
        }
    };

    int parity = 0;
    for (std::size_t start = 0; start < numSamples; start += chunkLength, parity ^= 1)
    {
        const auto count = std::min (chunkLength, numSamples - start);
        auto& chunk = chunks[parity];

       #if QUILLET_TONE_AVX2
        windowPassWide<windowLength> (state, samples + start, count, core.ringPosition, chunk, &core.channels[1].dither);
       #else
        windowPass<windowLength> (state, samples + start, count, core.ringPosition, chunk);
        advanceDither (core.channels[1].dither, count);
       #endif
        core.ringPosition = static_cast<int> ((static_cast<std::size_t> (core.ringPosition) + lineLength - count) % lineLength);

       #if QUILLET_TONE_AVX2
        if (pending != nullptr)
        {
            // The chunk before this one is a full one: only the last can be shorter.
            StaggeredFollower chain (follower, pending->sum, pending->saturatorInput, pendingCount, slewScale);
            for (std::size_t j = 0; j < count; ++j)
            {
                chunk.low[j] = smootherStep (a, b, chunk.average[j], smoothing);
                if (j + 2 < pendingCount)
                    chain.step (j + 2);
            }
            for (std::size_t j = count + 2; j < pendingCount; ++j)
                chain.step (j);
            chain.end();
            outputPending();
        }
        else
        {
            for (std::size_t j = 0; j < count; ++j)
                chunk.low[j] = smootherStep (a, b, chunk.average[j], smoothing);
        }
       #else
        // The chunk before this one is a full one: only the last can be shorter.
        auto* previous = pending;
        for (std::size_t j = 0; j < count; ++j)
        {
            chunk.low[j] = smootherStep (a, b, chunk.average[j], smoothing);
            if (previous != nullptr)
                previous->saturatorInput[j] = followSample<FastMaths> (follower, previous->sum[j], slewScale);
        }

        if (pending != nullptr)
        {
            finishPending (count);
            outputPending();
        }
       #endif

       #if QUILLET_TONE_AVX2
        FastQuad::bandSums (chunk, start, count, numSamples, settings, settings.leftGain);
       #else
        for (std::size_t j = 0; j < count; ++j)
        {
            const double s = static_cast<double> (numSamples - 1 - (start + j)) / n;
            const double midAmount = s * settings.midPrevious + (1.0 - s) * settings.midCurrent;
            const double bassAmount = s * settings.bassPrevious + (1.0 - s) * settings.bassCurrent;
            chunk.sum[j] = bandSum<FastMaths> (chunk.input[j], chunk.average[j], chunk.low[j],
                                               settings.trebleAmount, midAmount, bassAmount, settings.leftGain);
        }
       #endif

        pending = &chunk;
        pendingStart = start;
        pendingCount = count;
    }

    if (pending != nullptr)
    {
       #if QUILLET_TONE_AVX2
        StaggeredFollower::run (follower, pending->sum, pending->saturatorInput, pendingCount, slewScale);
       #else
        finishPending (0);
       #endif
        outputPending();
    }

    for (std::size_t k = 0; k < 5; ++k)
    {
        state.smoother[k][0] = a[k];
        state.smoother[k][1] = b[k];
    }
    std::copy (follower, follower + 3, state.follower.begin());
}
#endif

template <int windowLength, typename Maths, bool stereo>
void processSamples (Core& core, const Buffers& buffers, std::size_t numSamples, const BlockSettings& settings) noexcept
{
   #if defined (__SSE2__)
    if constexpr (! stereo && std::is_same_v<Maths, FastMaths>)
    {
        processMonoFast<windowLength> (core, buffers.left, numSamples, settings);
        return;
    }
   #endif

    [[maybe_unused]] const double n = static_cast<double> (numSamples);
    const double slewScale = core.slewScale;
    ChunkChannel chunkLeft, chunkRight;

    double followerLeft[3], followerRight[3];
    std::copy (core.channels[0].follower.begin(), core.channels[0].follower.end(), followerLeft);
    std::copy (core.channels[1].follower.begin(), core.channels[1].follower.end(), followerRight);

    for (std::size_t start = 0; start < numSamples; start += chunkLength)
    {
        const auto count = std::min (chunkLength, numSamples - start);

        // 3. The common write position moves back once per sample.
       #if defined (__SSE2__)
        if constexpr (stereo)
            windowPassPair<windowLength> (core.channels[0], core.channels[1], buffers.left + start, buffers.right + start, count,
                                          core.ringPosition, chunkLeft, chunkRight);
        else
        {
            windowPass<windowLength> (core.channels[0], buffers.left + start, count, core.ringPosition, chunkLeft);
            advanceDither (core.channels[1].dither, count);
        }
       #else
        windowPass<windowLength> (core.channels[0], buffers.left + start, count, core.ringPosition, chunkLeft);
        if constexpr (stereo)
            windowPass<windowLength> (core.channels[1], buffers.right + start, count, core.ringPosition, chunkRight);
        else
            advanceDither (core.channels[1].dither, count);
       #endif
        core.ringPosition = static_cast<int> ((static_cast<std::size_t> (core.ringPosition) + lineLength - count) % lineLength);

       #if defined (__SSE2__)
        if constexpr (stereo)
            smootherPassPair (core.channels[0], core.channels[1], count, core.smoothing, chunkLeft, chunkRight);
        else
            smootherPass (core.channels[0], count, core.smoothing, chunkLeft);
       #else
        smootherPass (core.channels[0], count, core.smoothing, chunkLeft);
        if constexpr (stereo)
            smootherPass (core.channels[1], count, core.smoothing, chunkRight);
       #endif

        // 2, 6, 7. The mid and bass amounts glide from the previous block's value to this
        // block's; the bands are bent, summed and panned.
       #if QUILLET_TONE_AVX2
        FastQuad::bandSums (chunkLeft, start, count, numSamples, settings, settings.leftGain);
        if constexpr (stereo)
            FastQuad::bandSums (chunkRight, start, count, numSamples, settings, settings.rightGain);
       #else
        for (std::size_t j = 0; j < count; ++j)
        {
            const double s = static_cast<double> (numSamples - 1 - (start + j)) / n;
            const double midAmount = s * settings.midPrevious + (1.0 - s) * settings.midCurrent;
            const double bassAmount = s * settings.bassPrevious + (1.0 - s) * settings.bassCurrent;

           #if defined (__SSE2__)
            if constexpr (stereo && std::is_same_v<Maths, FastMaths>)
            {
                FastPair::bandSum (chunkLeft, chunkRight, j, settings.trebleAmount, midAmount, bassAmount,
                                   settings.leftGain, settings.rightGain);
                continue;
            }
           #endif

            chunkLeft.sum[j] = bandSum<Maths> (chunkLeft.input[j], chunkLeft.average[j], chunkLeft.low[j],
                                               settings.trebleAmount, midAmount, bassAmount, settings.leftGain);
            if constexpr (stereo)
                chunkRight.sum[j] = bandSum<Maths> (chunkRight.input[j], chunkRight.average[j], chunkRight.low[j],
                                                    settings.trebleAmount, midAmount, bassAmount, settings.rightGain);
        }
       #endif

        // 8, 9, 10.
       #if defined (__SSE2__)
        if constexpr (stereo && std::is_same_v<Maths, FastMaths>)
        {
            __m128d follower[3];
            for (int k = 0; k < 3; ++k)
                follower[k] = _mm_set_pd (followerRight[k], followerLeft[k]);

           #if QUILLET_TONE_AVX2
            for (std::size_t j = 0; j < count; ++j)
            {
                const __m128d y = FastPair::follow (follower, chunkLeft, chunkRight, j, slewScale);
                _mm_storel_pd (chunkLeft.saturatorInput + j, y);
                _mm_storeh_pd (chunkRight.saturatorInput + j, y);
            }
            outputChunk (chunkLeft, count, buffers.left + start);
            outputChunk (chunkRight, count, buffers.right + start);
           #else
            for (std::size_t j = 0; j < count; ++j)
                FastPair::finish (follower, chunkLeft, chunkRight, j, slewScale,
                                  buffers.left[start + j], buffers.right[start + j]);
           #endif

            for (int k = 0; k < 3; ++k)
            {
                followerLeft[k] = _mm_cvtsd_f64 (follower[k]);
                followerRight[k] = _mm_cvtsd_f64 (_mm_unpackhi_pd (follower[k], follower[k]));
            }
            continue;
        }
       #endif

        for (std::size_t j = 0; j < count; ++j)
        {
            buffers.left[start + j] = static_cast<float> (finishSample<Maths> (followerLeft, chunkLeft.sum[j],
                                                                               chunkLeft.dither[j], slewScale));
            if constexpr (stereo)
                buffers.right[start + j] = static_cast<float> (finishSample<Maths> (followerRight, chunkRight.sum[j],
                                                                                    chunkRight.dither[j], slewScale));
        }
    }

    std::copy (followerLeft, followerLeft + 3, core.channels[0].follower.begin());
    std::copy (followerRight, followerRight + 3, core.channels[1].follower.begin());
}


template <typename Maths>
void processBlock (Core& core, const Buffers& buffers, std::size_t numSamples, const BlockSettings& settings) noexcept
{
    const auto run = [&] (auto window) noexcept
    {
        constexpr int windowLength = decltype (window)::value;
        if (buffers.right != nullptr)
            processSamples<windowLength, Maths, true> (core, buffers, numSamples, settings);
        else
            processSamples<windowLength, Maths, false> (core, buffers, numSamples, settings);
    };

    switch (core.windowLength)
    {
        case 2:  run (std::integral_constant<int, 2>()); break;
        case 4:  run (std::integral_constant<int, 4>()); break;
        case 6:  run (std::integral_constant<int, 6>()); break;
        default: run (std::integral_constant<int, 8>()); break;
    }
}
