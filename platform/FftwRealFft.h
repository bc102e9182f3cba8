#pragma once

#include <cstddef>
#include <memory>

namespace cmn
{
/**
    Single-precision real FFT on FFTW3.

    The spectrum is handed over as two split arrays of size/2 + 1 values each: re[k] and im[k]
    for bins 0 .. size/2. The imaginary parts of bin 0 and, for an even size, of bin size/2 are
    always 0 on output and ignored on input. Transforms are not scaled, except that inverse()
    divides by size when asked to.

    setSize() and the destructor plan and allocate: call them outside the audio thread. Plans
    are made under one process-wide lock (FFTW's planner is not thread-safe) and shared by every
    instance of the same size. Sizes up to 2048 get measured plans, for the fastest transforms:
    the first setSize() of such a size in a process takes about a quarter of a second (later
    ones reuse the plans or the process's wisdom); larger sizes get estimated plans in
    milliseconds. forward() and inverse() never allocate, lock or wait; one
    instance must not be used by two threads at once, but instances of the same size may run
    concurrently.
*/
class FftwRealFft
{
public:
    FftwRealFft() noexcept;
    explicit FftwRealFft (std::size_t numPoints);
    ~FftwRealFft();

    FftwRealFft (const FftwRealFft&) = delete;
    FftwRealFft& operator= (const FftwRealFft&) = delete;

    /** Sets the number of points (0 frees everything). Does nothing when it is unchanged. */
    void setSize (std::size_t numPoints);

    std::size_t getSize() const noexcept { return size; }
    std::size_t getNumBins() const noexcept { return size > 0 ? size / 2 + 1 : 0; }

    /** in: size samples; re, im: getNumBins() values each. */
    void forward (const float* in, float* re, float* im) noexcept;

    /** re, im: getNumBins() values each; out: size samples, multiplied by 1/size when normalise. */
    void inverse (const float* re, const float* im, float* out, bool normalise) noexcept;

    /** The transforms on FFTW's own interleaved layout, with no copying where the arrays allow:
        spectrum holds getNumBins() (re, im) pairs. forwardInterleaved() sets the imaginary parts
        of bins 0 and size/2 to 0. inverseInterleaved() is unscaled and overwrites spectrum (it
        is the transform's scratch). Arrays aligned as FFTW's own allocations are (64-byte
        alignment always is) run in place; any others go through the instance's own buffers. */
    void forwardInterleaved (const float* in, float* spectrum) noexcept;
    void inverseInterleaved (float* spectrum, float* out) noexcept;

    struct Plans;

private:
    void release() noexcept;

    std::size_t size = 0;
    std::shared_ptr<Plans> plans;
    float* timeBuffer = nullptr;       // size floats, FFTW-aligned
    float* spectrumBuffer = nullptr;   // (size/2 + 1) interleaved complex values, FFTW-aligned
};
} // namespace cmn
