/*
 * Wraps a real FFT by passing every transform to a private back end built on FftwRealFft, which
 * the constructor creates. setSize resizes that back end and the re/im scratch arrays together, so
 * it has to run before any transform. magnitudes runs the forward transform into the scratch
 * arrays and then reduces each bin to its modulus.
 */
#include "engine/FftImpl.h"

#include "platform/FftwRealFft.h"

#include <cmath>

namespace cmn
{
namespace
{
// Passes each call unchanged to FftwRealFft, so the layout and scaling are whatever that class
// produces.
class FftwCalc final : public FftImpl::FFTCalc
{
public:
    void setSize (std::size_t numPoints) override { fft.setSize (numPoints); }

    void forward (const float* in, float* re, float* im) noexcept override
    {
        fft.forward (in, re, im);
    }

    void inverse (const float* re, const float* im, float* out, bool normalise) noexcept override
    {
        fft.inverse (re, im, out, normalise);
    }

    void forwardInterleaved (const float* in, float* spectrum) noexcept override
    {
        fft.forwardInterleaved (in, spectrum);
    }

    void inverseInterleaved (float* spectrum, float* out) noexcept override
    {
        fft.inverseInterleaved (spectrum, out);
    }

private:
    FftwRealFft fft;
};
} // namespace

FftImpl::FftImpl()
    : calc (std::make_unique<FftwCalc>())
{
}

// Delegating first creates the back end, so setSize has calc to call.
FftImpl::FftImpl (int numPoints)
    : FftImpl()
{
    setSize (numPoints);
}

FftImpl::~FftImpl() = default;

void FftImpl::setSize (int numPoints)
{
    // A negative size clamps to 0, which frees everything.
    if (numPoints < 0)
        numPoints = 0;

    calc->setSize ((std::size_t) numPoints);
    size = numPoints;
    // For example, 1024 points give 513 bins (DC through Nyquist), and 0 points give 0 bins.
    numBins = numPoints > 0 ? numPoints / 2 + 1 : 0;
    // The arrays hold numPoints zero-filled values, although only numBins are read.
    re.assign ((std::size_t) numPoints, 0.0f);
    im.assign ((std::size_t) numPoints, 0.0f);
}

void FftImpl::forward (const float* in, float* outRe, float* outIm) noexcept
{
    calc->forward (in, outRe, outIm);
}

void FftImpl::inverse (const float* inRe, const float* inIm, float* out) noexcept
{
    // Passing true makes inverse (forward (x)) return x; callers who want the unscaled result use
    // getCalc().
    calc->inverse (inRe, inIm, out, true);
}

void FftImpl::magnitudes (const float* in, float* out) noexcept
{
    // With size 0, out is left untouched.
    if (size == 0)
        return;

    // This overwrites the scratch spectrum that getRe and getIm expose.
    calc->forward (in, re.data(), im.data());

    for (int k = 0; k < numBins; ++k)
        out[k] = std::sqrt (re[(std::size_t) k] * re[(std::size_t) k] + im[(std::size_t) k] * im[(std::size_t) k]);
}
} // namespace cmn
