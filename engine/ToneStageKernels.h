#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vqs::tonekernels
{
/** The delay lines hold this many values, each stored twice (entries p and p + lineLength). */
constexpr int lineLength = 60;

/** The per-sample state of one channel of the tone stage. */
struct ChannelState
{
    std::array<double, 2 * lineLength> input {};
    std::array<double, 2 * lineLength> line1 {};
    std::array<double, 2 * lineLength> line2 {};
    std::array<std::array<double, 2>, 5> smoother {};  // (a, b) per stage
    std::array<double, 3> follower {};
    std::uint32_t dither = 1;
};

/** Everything the sample loops read and write: the rate's constants and both channels' state. */
struct Core
{
    int windowLength = 2;
    double smoothing = 0.024;
    double slewScale = 0.0011;
    std::array<ChannelState, 2> channels {};   // left, right
    int ringPosition = 1;
};

/** The values a block's loops need from the controls. */
struct BlockSettings
{
    double trebleAmount;
    double midPrevious, midCurrent;
    double bassPrevious, bassCurrent;
    double leftGain, rightGain;
};

struct Buffers
{
    float* left;
    float* right;   // null for a one-channel block
};

/**
    The tone stage's sample loops with the fast arithmetic (series sines, dither scale from the
    float's bits), built once for SSE2 and once each for AVX2 with FMA and for AVX-512; best()
    picks the fastest this processor runs. The sets differ only in rounding (fused multiply-adds
    where the processor has them), far below the dither; within one set a mono block gives
    exactly the left channel of a stereo one.
*/
struct KernelSet
{
    const char* name;
    void (*process) (Core&, const Buffers&, std::size_t numSamples, const BlockSettings&) noexcept;
};

/** The same loops with the C library's sines: the reference the fast sets are checked against. */
void processExact (Core&, const Buffers&, std::size_t numSamples, const BlockSettings&) noexcept;

/** The set every processor of this build runs (SSE2 on x86-64). */
const KernelSet& portable() noexcept;

/** The AVX2 + FMA set, or nullptr when this processor lacks them. */
const KernelSet* avx2() noexcept;

/** The AVX-512 set, or nullptr when this processor lacks it. */
const KernelSet* avx512() noexcept;

/** Every set this processor runs, slowest first, ending with nullptr: for tests. */
const KernelSet* const* available() noexcept;

/** The fastest set this processor runs. */
const KernelSet& best() noexcept;

/** sin (|y| y) 0.8 / |y| + 0.2 sin (y) by the portable set's series. */
double saturatePortable (double y) noexcept;
double saturateExact (double y) noexcept;
} // namespace vqs::tonekernels
