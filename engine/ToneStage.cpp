#include "engine/ToneStage.h"
#include "engine/KernelSelection.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace vqs
{
namespace tonekernels
{
namespace portableset
{
#define QUILLET_TONE_AVX2 0
#include "engine/ToneStageKernelsBody.h"
#undef QUILLET_TONE_AVX2
} // namespace portableset

void processExact (Core& core, const Buffers& buffers, std::size_t numSamples, const BlockSettings& settings) noexcept
{
    portableset::processBlock<portableset::ExactMaths> (core, buffers, numSamples, settings);
}

double saturatePortable (double y) noexcept { return portableset::FastMaths::saturate (y); }
double saturateExact (double y) noexcept { return portableset::ExactMaths::saturate (y); }

const KernelSet& portable() noexcept
{
    static const KernelSet set { "SSE2", portableset::processBlock<portableset::FastMaths> };
    return set;
}

namespace
{
    const cmn::KernelSelection<KernelSet>& selection() noexcept
    {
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
} // namespace tonekernels

namespace
{
std::uint64_t splitMix64 (std::uint64_t& state) noexcept
{
    auto z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A fresh seed for every stage: a process-wide counter started from the clock, so two stages
// never share a dither sequence. The C library's rand() state is left to the host.
std::uint64_t freshDitherSeed() noexcept
{
    static std::atomic<std::uint64_t> counter {
        static_cast<std::uint64_t> (std::chrono::steady_clock::now().time_since_epoch().count())
    };
    return counter.fetch_add (0xD1B54A32D192ED03ull, std::memory_order_relaxed);
}

// The xorshift states start at 16386 or above.
std::uint32_t ditherStateFrom (std::uint64_t& seedState) noexcept
{
    for (;;)
    {
        const auto candidate = static_cast<std::uint32_t> (splitMix64 (seedState) >> 32);
        if (candidate >= 16386u)
            return candidate;
    }
}

double sanitisedControl (float value) noexcept
{
    if (! std::isfinite (value))
        return 0.5;
    return std::clamp (static_cast<double> (value), 0.0, 1.0);
}
} // namespace

//==================================================================================================
ToneStage::ToneStage (double rate)
    : ToneStage (rate, freshDitherSeed())
{
}

ToneStage::ToneStage (double rate, std::uint64_t ditherSeed, Arithmetic arithmeticMode,
                      const tonekernels::KernelSet* kernelSet)
    : sampleRate (rate),
      constants (rateConstantsFor (rate)),
      arithmetic (arithmeticMode),
      kernels (kernelSet != nullptr ? kernelSet : &tonekernels::best())
{
    core.windowLength = constants.windowLength;
    core.smoothing = constants.smoothing;
    core.slewScale = constants.slewScale;

    auto seedState = ditherSeed;
    core.channels[0].dither = ditherStateFrom (seedState);
    core.channels[1].dither = ditherStateFrom (seedState);
}

ToneStage::RateConstants ToneStage::rateConstantsFor (double rate) noexcept
{
    if (! (std::isfinite (rate) && rate > 0.0))
        rate = 44100.0;

    const double scale = rate / 44100.0;
    const int factor = static_cast<int> (std::clamp (std::floor (scale), 1.0, 4.0));

    // The smoother's corner follows the sample rate, so the band split stays near 100 Hz:
    // halve the coefficient as the rate doubles.
    double smoothing = 0.024;
    if (factor == 2)
        smoothing = 0.012;
    else if (factor >= 3)
        smoothing = 0.006;

    return { factor, 2 * factor, smoothing, 0.0011 / scale };
}

double ToneStage::bandAmount (float control) noexcept
{
    const double m = 6.0 * sanitisedControl (control) - 3.0;
    return m < 0.0 ? m / 3.0 : m;
}

ToneStage::PanGains ToneStage::panGainsFor (float panControl) noexcept
{
    const double p = 2.0 * sanitisedControl (panControl) - 1.0;
    const double room = 1.0 - std::abs (p);
    const double steps = room > 0.0 ? std::min (std::floor (1.0 / room), 20.0) : 20.0;
    const int a = std::clamp (static_cast<int> (steps), 0, 17);
    const double farGain = a == 17 ? 0.0 : std::ldexp (1.0, -a);

    return { p > 0.25 ? farGain : 1.0, p < -0.25 ? farGain : 1.0 };
}

double ToneStage::saturateFast (double y) noexcept
{
    return tonekernels::saturatePortable (y);
}

double ToneStage::saturateExact (double y) noexcept
{
    return tonekernels::saturateExact (y);
}

//==================================================================================================
void ToneStage::reset() noexcept
{
    for (auto& channel : core.channels)
    {
        const auto dither = channel.dither;
        channel = {};
        channel.dither = dither;
    }

    core.ringPosition = tonekernels::Core {}.ringPosition;

    // The band amounts stand where the controls are: the first block after a reset is not a ramp
    // from neutral, which over a long block would take the bass and mid out of the next attack.
    midPrevious = midCurrent = bandAmount (mid.load());
    bassPrevious = bassCurrent = bandAmount (bass.load());
}

void ToneStage::process (juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto numChannels = block.getNumChannels();
    const auto numSamples = block.getNumSamples();
    if (numChannels == 0 || numSamples == 0)
        return;

    midPrevious = midCurrent;
    midCurrent = bandAmount (mid.load());
    bassPrevious = bassCurrent;
    bassCurrent = bandAmount (bass.load());
    // A one-channel block is a mono output: panning has no side to move it to, so it keeps the
    // level it has at the centre whatever the pan control says.
    const auto gains = numChannels >= 2 ? panGainsFor (pan.load()) : PanGains { 1.0, 1.0 };

    const tonekernels::BlockSettings settings { bandAmount (treble.load()), midPrevious, midCurrent,
                                   bassPrevious, bassCurrent, gains.left, gains.right };

    const tonekernels::Buffers buffers { block.getChannelPointer (0), numChannels >= 2 ? block.getChannelPointer (1) : nullptr };

    if (arithmetic == Arithmetic::exact)
        tonekernels::processExact (core, buffers, numSamples, settings);
    else
        kernels->process (core, buffers, numSamples, settings);
}
} // namespace vqs
