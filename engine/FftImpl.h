#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace cmn
{
/**
    Real FFT used by the pitch shifter and the spectrum analysers.

    A spectrum of an n-point signal is held as two split arrays of n/2 + 1 floats, re[k] and
    im[k] for bins 0 .. n/2 (the Nyquist bin included). forward() writes them unscaled and sets
    the imaginary parts of bins 0 and n/2 to 0; inverse() ignores those two imaginary parts and
    scales by 1/n, so inverse (forward (x)) == x.

    setSize() plans and allocates: call it outside the audio thread. The transforms allocate
    nothing and take no lock. One instance belongs to one thread at a time.
*/
class FftImpl
{
public:
    /** The transform back end. */
    class FFTCalc
    {
    public:
        virtual ~FFTCalc() = default;

        /** Number of points; 0 frees everything. Not for the audio thread. */
        virtual void setSize (std::size_t numPoints) = 0;

        /** in: n samples; re, im: n/2 + 1 values each. No scaling. */
        virtual void forward (const float* in, float* re, float* im) noexcept = 0;

        /** re, im: n/2 + 1 values each; out: n samples, times 1/n when normalise is true. */
        virtual void inverse (const float* re, const float* im, float* out, bool normalise) noexcept = 0;

        /** in: n samples; spectrum: n/2 + 1 interleaved (re, im) pairs, the imaginary parts of
            bins 0 and n/2 set to 0. No scaling. Fastest with 64-byte aligned arrays, which need no copy. */
        virtual void forwardInterleaved (const float* in, float* spectrum) noexcept = 0;

        /** spectrum: n/2 + 1 interleaved (re, im) pairs, overwritten (used as scratch); the
            imaginary parts of bins 0 and n/2 are ignored. out: n samples, unscaled. */
        virtual void inverseInterleaved (float* spectrum, float* out) noexcept = 0;
    };

    FftImpl();
    explicit FftImpl (int numPoints);
    virtual ~FftImpl();

    FftImpl (const FftImpl&) = delete;
    FftImpl& operator= (const FftImpl&) = delete;

    /** Sets the number of points (even; 0 frees everything). Not for the audio thread. */
    void setSize (int numPoints);

    int getSize() const noexcept { return size; }
    int getNumBins() const noexcept { return numBins; }

    /** in: getSize() samples; re, im: getNumBins() values each. Unscaled. */
    void forward (const float* in, float* re, float* im) noexcept;

    /** re, im: getNumBins() values each; out: getSize() samples. Always normalised by 1/n. */
    void inverse (const float* re, const float* im, float* out) noexcept;

    /** out[k] = |X[k]| for the getNumBins() bins of in's spectrum (unscaled). Uses re and im. */
    void magnitudes (const float* in, float* out) noexcept;

    /** The back end, for callers that want to choose the inverse's scaling themselves. */
    FFTCalc& getCalc() noexcept { return *calc; }

    /** Scratch spectrum that magnitudes() fills (getNumBins() values used, getSize() held). */
    float* getRe() noexcept { return re.data(); }
    float* getIm() noexcept { return im.data(); }

private:
    std::unique_ptr<FFTCalc> calc;
    int size = 0;
    int numBins = 0;
    std::vector<float> re, im;
};
} // namespace cmn
