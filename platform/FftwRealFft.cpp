#include "platform/FftwRealFft.h"

#include <fftw3.h>

#include <cstring>
#include <map>
#include <mutex>

namespace cmn
{
struct FftwRealFft::Plans
{
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
};

namespace
{
/** The largest size whose plans are measured rather than estimated. */
constexpr std::size_t measuredPlanLimit = 2048;

/** Every plan in the process, one pair per size, made and destroyed under one lock. The
    registry is never destroyed, so instances that outlive static destruction stay safe. */
struct PlanRegistry
{
    std::mutex lock;
    std::map<std::size_t, std::weak_ptr<FftwRealFft::Plans>> bySize;

    static PlanRegistry& get()
    {
        static auto* registry = []
        {
            // Our lock covers only this library's planning; FFTW's own makes the planner safe
            // against anything else in the process that plans with the same libfftw3f (the
            // other plug-in format loaded into the same host, for one).
            fftwf_make_planner_thread_safe();
            return new PlanRegistry();
        }();
        return *registry;
    }

    std::shared_ptr<FftwRealFft::Plans> acquire (std::size_t n)
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (auto existing = bySize[n].lock())
            return existing;

        // Small sizes (the pitch shifter's 1024-point frames, run hundreds of times a second per
        // channel) get measured plans: a 1024-point round trip drops from about 2.3 to 1.7 µs, for
        // about a quarter of a second of planning once per size and process (FFTW keeps what it
        // measured as wisdom in the process, so a size planned again later is ready at once).
        // The large sizes of the spectrum analysers, run at display rate, keep estimated plans,
        // which take milliseconds. Planning runs here, under the lock, on whichever thread sets
        // the size first: never the audio thread.
        // The planner only needs arrays of the right size and alignment; measuring overwrites
        // them, so they are scratch arrays of our own. Every buffer the plans later run on comes
        // from fftwf_malloc as well, so it has the alignment the plans were made for.
        auto* time = fftwf_alloc_real (n);
        auto* spectrum = fftwf_alloc_complex (n / 2 + 1);

        auto* made = new FftwRealFft::Plans();
        const unsigned flags = n <= measuredPlanLimit ? FFTW_MEASURE : FFTW_ESTIMATE;
        made->forward = fftwf_plan_dft_r2c_1d ((int) n, time, spectrum, flags);
        made->inverse = fftwf_plan_dft_c2r_1d ((int) n, spectrum, time, flags);

        fftwf_free (spectrum);
        fftwf_free (time);

        std::shared_ptr<FftwRealFft::Plans> shared (made, [this, n] (FftwRealFft::Plans* p) { destroy (n, p); });
        bySize[n] = shared;
        return shared;
    }

    void destroy (std::size_t n, FftwRealFft::Plans* p)
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (p->forward != nullptr)
            fftwf_destroy_plan (p->forward);
        if (p->inverse != nullptr)
            fftwf_destroy_plan (p->inverse);
        delete p;

        // A new pair for the same size may have been made since the last owner let go.
        if (auto it = bySize.find (n); it != bySize.end() && it->second.expired())
            bySize.erase (it);
    }
};
} // namespace

FftwRealFft::FftwRealFft() noexcept = default;

FftwRealFft::FftwRealFft (std::size_t numPoints)
{
    setSize (numPoints);
}

FftwRealFft::~FftwRealFft()
{
    release();
}

void FftwRealFft::release() noexcept
{
    fftwf_free (timeBuffer);
    fftwf_free (spectrumBuffer);
    timeBuffer = nullptr;
    spectrumBuffer = nullptr;
    plans.reset();
    size = 0;
}

void FftwRealFft::setSize (std::size_t numPoints)
{
    if (numPoints == size)
        return;

    release();

    if (numPoints == 0)
        return;

    plans = PlanRegistry::get().acquire (numPoints);
    timeBuffer = fftwf_alloc_real (numPoints);
    spectrumBuffer = reinterpret_cast<float*> (fftwf_alloc_complex (numPoints / 2 + 1));
    std::memset (timeBuffer, 0, numPoints * sizeof (float));
    std::memset (spectrumBuffer, 0, (numPoints / 2 + 1) * sizeof (fftwf_complex));
    size = numPoints;
}

void FftwRealFft::forward (const float* in, float* re, float* im) noexcept
{
    if (size == 0)
        return;

    std::memcpy (timeBuffer, in, size * sizeof (float));
    fftwf_execute_dft_r2c (plans->forward, timeBuffer, reinterpret_cast<fftwf_complex*> (spectrumBuffer));

    const auto numBins = size / 2 + 1;
    const float* s = spectrumBuffer;

    for (std::size_t k = 0; k < numBins; ++k)
    {
        re[k] = s[2 * k];
        im[k] = s[2 * k + 1];
    }

    im[0] = 0.0f;
    if (size % 2 == 0)
        im[numBins - 1] = 0.0f;
}

void FftwRealFft::inverse (const float* re, const float* im, float* out, bool normalise) noexcept
{
    if (size == 0)
        return;

    const auto numBins = size / 2 + 1;
    float* s = spectrumBuffer;

    for (std::size_t k = 0; k < numBins; ++k)
    {
        s[2 * k] = re[k];
        s[2 * k + 1] = im[k];
    }

    // A real signal has no imaginary part at DC or at the Nyquist frequency.
    s[1] = 0.0f;
    if (size % 2 == 0)
        s[2 * numBins - 1] = 0.0f;

    // The complex-to-real transform overwrites its input, which is our own scratch copy.
    fftwf_execute_dft_c2r (plans->inverse, reinterpret_cast<fftwf_complex*> (spectrumBuffer), timeBuffer);

    if (normalise)
    {
        const auto scale = 1.0f / (float) size;
        for (std::size_t i = 0; i < size; ++i)
            out[i] = timeBuffer[i] * scale;
    }
    else
    {
        std::memcpy (out, timeBuffer, size * sizeof (float));
    }
}
} // namespace cmn

namespace cmn
{
namespace
{
/** True where FFTW may run a plan on the array directly: the same alignment as the arrays the
    plans were made on (fftwf_malloc's, alignment_of 0). */
bool planAligned (const float* p) noexcept
{
    return fftwf_alignment_of (const_cast<float*> (p)) == 0;
}
} // namespace

void FftwRealFft::forwardInterleaved (const float* in, float* spectrum) noexcept
{
    if (size == 0)
        return;

    // An out-of-place real-to-complex plan leaves its input as it was.
    auto* source = const_cast<float*> (in);

    if (! planAligned (in))
    {
        std::memcpy (timeBuffer, in, size * sizeof (float));
        source = timeBuffer;
    }

    auto* target = planAligned (spectrum) ? spectrum : spectrumBuffer;
    fftwf_execute_dft_r2c (plans->forward, source, reinterpret_cast<fftwf_complex*> (target));

    const auto numBins = size / 2 + 1;
    if (target != spectrum)
        std::memcpy (spectrum, target, numBins * 2 * sizeof (float));

    spectrum[1] = 0.0f;
    if (size % 2 == 0)
        spectrum[2 * numBins - 1] = 0.0f;
}

void FftwRealFft::inverseInterleaved (float* spectrum, float* out) noexcept
{
    if (size == 0)
        return;

    const auto numBins = size / 2 + 1;
    spectrum[1] = 0.0f;
    if (size % 2 == 0)
        spectrum[2 * numBins - 1] = 0.0f;

    auto* source = spectrum;

    if (! planAligned (spectrum))
    {
        std::memcpy (spectrumBuffer, spectrum, numBins * 2 * sizeof (float));
        source = spectrumBuffer;
    }

    auto* target = planAligned (out) ? out : timeBuffer;
    fftwf_execute_dft_c2r (plans->inverse, reinterpret_cast<fftwf_complex*> (source), target);

    if (target != out)
        std::memcpy (out, target, size * sizeof (float));
}
} // namespace cmn
