#include "engine/FftAnalyser.h"

#include <cmath>
#include <cstring>
#include <thread>

namespace cmn
{
namespace
{
/** Samples between a read and a write position of a ring of the given size. */
inline int ringDistance (int readPos, int writePos, int size) noexcept
{
    return writePos >= readPos ? writePos - readPos : size - readPos + writePos;
}

/** Free room for a writer: one slot always stays empty so that full and empty differ. */
inline int ringFree (int readPos, int writePos, int size) noexcept
{
    return writePos < readPos ? readPos - writePos : size + readPos - writePos;
}
} // namespace

template <typename SampleType>
FftAnalyser<SampleType>::FftAnalyser (int analysisFlags, double rate)
    : juce::Thread ("Oscilloscope"),
      flags (analysisFlags),
      sampleRate (rate),
      fftSize (rate > 48000.0 ? (1 << 14) : (1 << 12)),
      ring ((size_t) initialRingSize, 0.0f)
{
    if (hasSpectrum())
    {
        frame.assign ((size_t) fftSize, 0.0f);
        fft.setSize (fftSize);
        magnitudeBuffer.assign ((size_t) fftSize, 0.0f);
        averager.setSize (numAveragedFrames + 1, fftSize);
        averager.clear();
        previousSum.assign ((size_t) fftSize / 2 + 1, 0.0f);
        window = std::make_unique<juce::dsp::WindowingFunction<float>> (
            (size_t) fftSize, juce::dsp::WindowingFunction<float>::hann);
    }
}

template <typename SampleType>
FftAnalyser<SampleType>::~FftAnalyser()
{
    stop();
}

template <typename SampleType>
void FftAnalyser<SampleType>::signalExit()
{
    signalThreadShouldExit();
    wakeEvent.signal();
}

template <typename SampleType>
void FftAnalyser<SampleType>::stop()
{
    signalExit();
    stopThread (1000);
}

template <typename SampleType>
bool FftAnalyser<SampleType>::prepare (double rate, int blockSize, bool startNow)
{
    // The ring is reallocated below: the thread reading it must not run.
    if (isThreadRunning())
    {
        jassertfalse;
        return false;
    }

    if (! (rate > 0.0 && rate < 1.0e12))
        rate = fallbackSampleRate;
    blockSize = juce::jmax (1, blockSize);

    // A push that has already passed its check finishes before the rings change; later ones see
    // the flag and drop their block. Both sides use sequentially consistent operations, so at
    // least one of them sees the other.
    preparing = true;
    while (activePushes.load() > 0)
        std::this_thread::yield();

    lastUpdateMs = juce::Time::getMillisecondCounter();

    const auto interval = juce::roundToInt (juce::jmin (1.0e6, blockSize * 1000.0 / rate));
    updateIntervalMs = interval <= 100 ? 100 : interval;

    sampleRate = rate;
    skipNextFrame = true;

    if (hasSpectrum())
    {
        ringSize = juce::jlimit (1, maxRingSize, (int) juce::jmin (rate, (double) maxRingSize));
        ring.assign ((size_t) ringSize, 0.0f);
        ringReadPos = 0;
        ringWritePos = 0;
    }

    if (hasLevel())
    {
        levelRingSize = juce::jlimit (levelChunk + 1, maxRingSize, (int) juce::jmin (rate, (double) maxRingSize));
        levelRing.setSize (maxLevelChannels, levelRingSize);
        levelRing.clear();
        levelChannels = 0;
        levelReadPos = levelWritePos = 0;
        levelAverager[0] = levelAverager[1] = levelAverager[2] = 0.0f;
        levelAveragerNext = 1;
        level = silenceDb;
    }

    preparing = false;

    if (startNow && hasSpectrum())
        startThread();

    return true;
}

template <typename SampleType>
void FftAnalyser<SampleType>::resetRings() noexcept
{
    preparing = true;
    while (activePushes.load() > 0)
        std::this_thread::yield();

    ringReadPos = 0;
    ringWritePos = 0;
    skipNextFrame = true;
    lastUpdateMs = juce::Time::getMillisecondCounter();

    if (hasSpectrum())
    {
        const juce::ScopedLock sl (lock);
        averager.clear();
        averagerNext = 1;
    }

    newData = 0;
    silenceSettled = false;
    preparing = false;
}

template <typename SampleType>
void FftAnalyser<SampleType>::start()
{
    if (! hasSpectrum() || isThreadRunning())
        return;

    resetRings();
    startThread();
}

template <typename SampleType>
void FftAnalyser<SampleType>::push (const juce::AudioBuffer<SampleType>& buffer, int numChannels) noexcept
{
    numChannels = juce::jmin (numChannels, buffer.getNumChannels());
    const int n = buffer.getNumSamples();

    if (numChannels <= 0 || n <= 0)
        return;

    struct PushScope
    {
        explicit PushScope (std::atomic<int>& c) : count (c) { ++count; }
        ~PushScope() { --count; }
        std::atomic<int>& count;
    } scope (activePushes);

    if (preparing.load())
        return;

    if (hasLevel())
        pushLevel (buffer);

    if (! hasSpectrum())
        return;

    const int writePos = ringWritePos.load (std::memory_order_relaxed);
    const int readPos = ringReadPos.load (std::memory_order_acquire);

    if (n >= ringFree (readPos, writePos, ringSize))
        return;

    const int first = juce::jmin (n, ringSize - writePos);
    const int second = n - first;
    float* const dest = ring.data();

    juce::FloatVectorOperations::copy (dest + writePos, buffer.getReadPointer (0), first);
    if (second > 0)
        juce::FloatVectorOperations::copy (dest, buffer.getReadPointer (0, first), second);

    for (int ch = 1; ch < numChannels; ++ch)
    {
        juce::FloatVectorOperations::add (dest + writePos, buffer.getReadPointer (ch), first);
        if (second > 0)
            juce::FloatVectorOperations::add (dest, buffer.getReadPointer (ch, first), second);
    }

    const int newWritePos = (writePos + n) % ringSize;
    ringWritePos.store (newWritePos);

    // Wake the thread only when it waits and a frame is now due. Store then load here, store then
    // load in run(): one side always sees the other, so no frame is left waiting for a timeout.
    if (threadWaiting.load() && ringDistance (ringReadPos.load(), newWritePos, ringSize) >= fftSize
        && threadWaiting.exchange (false))
    {
        ++wakeUps;
        wakeEvent.signal();
    }
}

template <typename SampleType>
int FftAnalyser<SampleType>::getNumSamplesQueued() const noexcept
{
    return ringDistance (ringReadPos.load(), ringWritePos.load(), ringSize);
}

template <typename SampleType>
void FftAnalyser<SampleType>::run()
{
    while (! threadShouldExit())
    {
        auto available = [this]
        {
            return ringDistance (ringReadPos.load (std::memory_order_relaxed),
                                 ringWritePos.load (std::memory_order_acquire), ringSize);
        };

        if (available() >= fftSize)
        {
            readFrame();
            lastUpdateMs = juce::Time::getMillisecondCounter();
        }

        if (available() >= fftSize)
            continue;

        // When the host stops delivering blocks the curve must fall to silence: after an update
        // interval without a frame the thread analyses a silent frame of its own. The ring is left
        // alone, since the audio thread is its only writer.
        // Once silent frames have emptied the average the curve lies flat and further ones would
        // change nothing: the thread then sleeps until a push brings a frame.
        const auto interval = (juce::uint32) updateIntervalMs.load();
        const auto elapsed = juce::Time::getMillisecondCounter() - lastUpdateMs;

        if (elapsed > interval && ! silenceSettled)
        {
            analyseSilentFrame();
            lastUpdateMs = juce::Time::getMillisecondCounter();
        }
        else
        {
            threadWaiting = true;
            if (getNumSamplesQueued() < fftSize)
                wakeEvent.wait (silenceSettled ? -1 : (int) juce::jmin ((juce::uint32) 100, interval - elapsed + 1));
            threadWaiting = false;
        }
    }
}

template <typename SampleType>
void FftAnalyser<SampleType>::readFrame() noexcept
{
    const int readPos = ringReadPos.load (std::memory_order_relaxed);
    const int first = juce::jmin (fftSize, ringSize - readPos);
    const float* const src = ring.data();

    juce::FloatVectorOperations::copy (frame.data(), src + readPos, first);
    if (first < fftSize)
        juce::FloatVectorOperations::copy (frame.data() + first, src, fftSize - first);

    // Successive frames overlap by half.
    ringReadPos.store ((readPos + fftSize / 2) % ringSize, std::memory_order_release);

    if (skipNextFrame)
    {
        skipNextFrame = false;
    }
    else
    {
        // Silence, which hosts with a stopped transport often keep sending, needs no transform.
        const auto range = juce::FloatVectorOperations::findMinAndMax (frame.data(), fftSize);
        if (range.getStart() == 0.0f && range.getEnd() == 0.0f)
        {
            std::fill (magnitudeBuffer.begin(), magnitudeBuffer.end(), 0.0f);
        }
        else
        {
            window->multiplyWithWindowingTable (frame.data(), (size_t) fftSize);
            fft.magnitudes (frame.data(), magnitudeBuffer.data());
        }
        ++framesAnalysed;
        silenceSettled = false;
        if (addToAverager())
            publishNewData();
    }

    ++framesRead;
}

template <typename SampleType>
void FftAnalyser<SampleType>::analyseSilentFrame() noexcept
{
    std::fill (magnitudeBuffer.begin(), magnitudeBuffer.end(), 0.0f);
    ++silentFrames;
    if (addToAverager())
        publishNewData();

    // Once the average lies at the floor everywhere (the sum of the rows, all of them magnitudes,
    // is at most the floor), further silent frames cannot change the curve.
    silenceSettled = juce::FloatVectorOperations::findMaximum (averager.getReadPointer (0), fftSize / 2 + 1) <= floorMagnitude;
}

template <typename SampleType>
void FftAnalyser<SampleType>::publishNewData()
{
    newData = 1;
    if (frameCallback)
        frameCallback();
}

template <typename SampleType>
bool FftAnalyser<SampleType>::addToAverager() noexcept
{
    const int numBins = fftSize / 2 + 1;
    const float scale = 1.0f / ((float) fftSize * (float) numAveragedFrames);

    const juce::ScopedLock sl (lock);

    const int idx = averagerNext;
    juce::FloatVectorOperations::copyWithMultiply (averager.getWritePointer (idx), magnitudeBuffer.data(), scale, numBins);

    // The sum is formed afresh from the five rows rather than kept as a running total, so float
    // rounding never accumulates over a long session.
    auto* sum = averager.getWritePointer (0);
    juce::FloatVectorOperations::copy (previousSum.data(), sum, numBins);
    juce::FloatVectorOperations::copy (sum, averager.getReadPointer (1), numBins);
    for (int row = 2; row <= numAveragedFrames; ++row)
        juce::FloatVectorOperations::add (sum, averager.getReadPointer (row), numBins);

    averagerNext = idx == numAveragedFrames ? 1 : idx + 1;

    // A bin counts as changed only where it shows: below the floor every value draws the same,
    // so a curve resting there (silence, or the faint noise a processor leaves in it) is still.
    for (int i = 0; i < numBins; ++i)
        if (sum[i] != previousSum[(size_t) i] && (sum[i] > floorMagnitude || previousSum[(size_t) i] > floorMagnitude))
            return true;

    return false;
}

template <typename SampleType>
int FftAnalyser<SampleType>::copyAveragedSpectrum (float* dest, int numBins) const
{
    if (! hasSpectrum())
        return 0;

    numBins = juce::jlimit (0, fftSize / 2 + 1, numBins);
    const juce::ScopedLock sl (lock);
    juce::FloatVectorOperations::copy (dest, averager.getReadPointer (0), numBins);
    return numBins;
}

template <typename SampleType>
void FftAnalyser<SampleType>::getSpectrumPath (juce::Path& path, juce::Rectangle<float> area, float cornerRadius,
                                               float minFreq, float maxFreq, double minDb, double maxDb)
{
    if (! hasSpectrum())
        return;

    path.clear();
    path.preallocateSpace (3 * fftSize + 12);
    path.startNewSubPath (area.getBottomLeft());

    if (! (minFreq > 0.0f && maxFreq > minFreq && maxDb > minDb))
        return;

    const double rate = sampleRate.load();
    const double logRange = std::log ((double) maxFreq / minFreq);
    const double dbRange = maxDb - minDb;

    {
        const juce::ScopedLock sl (lock);
        const float* values = averager.getReadPointer (0);
        int lastX = -1;

        for (int i = 0; i <= fftSize / 2; ++i)
        {
            const double f = i * rate / fftSize;

            if (f < minFreq)
                continue;
            if (f > maxFreq)
                break;

            const double t = f > 0.01 ? std::log (f / minFreq) / logRange : 0.0;
            const int x = juce::roundToInt (area.getWidth() * t);

            if (x <= lastX)
                continue;

            const float value = values[i];
            const double db = value > 0.0f ? juce::jmax (minDb, 20.0 * std::log10 ((double) value)) : minDb;
            const auto y = (float) (area.getBottom() - (db - minDb) / dbRange * area.getHeight());

            if (lastX < 0)
                path.lineTo (area.getX(), y);

            path.lineTo (area.getX() + (float) x, y);
            lastX = x;
        }
    }

    if (cornerRadius >= 1.0f)
        path = path.createPathWithRoundedCorners (cornerRadius);
}

template <typename SampleType>
float FftAnalyser<SampleType>::getLevel() const noexcept
{
    return hasLevel() ? level.load() : silenceDb;
}

template <typename SampleType>
void FftAnalyser<SampleType>::pushLevel (const juce::AudioBuffer<SampleType>& buffer) noexcept
{
    if (levelRingSize == 0)
        return;

    // The ring holds room for maxLevelChannels, allocated in prepare; further channels are not
    // measured. Channels that come into use start from silence.
    const int numChannels = juce::jmin (buffer.getNumChannels(), maxLevelChannels);
    for (int ch = levelChannels; ch < numChannels; ++ch)
        levelRing.clear (ch, 0, levelRingSize);
    levelChannels = numChannels;

    const int n = buffer.getNumSamples();
    if (n >= ringFree (levelReadPos, levelWritePos, levelRingSize))
        return;

    const int first = juce::jmin (n, levelRingSize - levelWritePos);
    for (int ch = 0; ch < levelChannels; ++ch)
    {
        levelRing.copyFrom (ch, levelWritePos, buffer, ch, 0, first);
        if (first < n)
            levelRing.copyFrom (ch, 0, buffer, ch, first, n - first);
    }
    levelWritePos = (levelWritePos + n) % levelRingSize;

    const bool rms = (flags & rmsLevelFlag) != 0;

    while (ringDistance (levelReadPos, levelWritePos, levelRingSize) >= levelChunk)
    {
        double reading = 0.0;

        for (int ch = 0; ch < levelChannels; ++ch)
        {
            const float* data = levelRing.getReadPointer (ch);
            double sumSquares = 0.0, peak = 0.0;

            for (int i = 0, pos = levelReadPos; i < levelChunk; ++i)
            {
                const double v = data[pos];
                sumSquares += v * v;
                peak = juce::jmax (peak, std::abs (v));
                if (++pos == levelRingSize)
                    pos = 0;
            }

            reading = juce::jmax (reading, rms ? std::sqrt (sumSquares / levelChunk) : peak);
        }

        levelReadPos = (levelReadPos + levelChunk) % levelRingSize;

        // Mean of the last two readings, by the same scheme as the spectrum's averager.
        const int idx = levelAveragerNext;
        levelAverager[idx] = (float) reading * 0.5f;
        levelAverager[0] = levelAverager[1] + levelAverager[2];
        levelAveragerNext = idx == 2 ? 1 : 2;

        const float mean = levelAverager[0];
        level = mean > 0.0f ? juce::jmax (silenceDb, 20.0f * std::log10 (mean)) : silenceDb;
    }
}

template class FftAnalyser<float>;
} // namespace cmn
