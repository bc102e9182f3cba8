#pragma once

#include "engine/FftImpl.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

namespace cmn
{
/**
    Spectrum (and optional level) analyser of the signal the audio thread hands it.

    The audio thread pushes blocks into a one-second mono ring; the analyser's own thread
    ("Oscilloscope") takes frames of getFftSize() samples with a hop of half a frame, windows them
    (Hann), transforms them and averages the magnitudes of the last five frames. The spectrum view
    turns that average into a curve with getSpectrumPath().

    The thread sleeps until a frame is due: a push wakes it only when the ring then holds a whole
    frame and the thread is waiting for one; otherwise it wakes on its own after the update
    interval (at most 100 ms) to analyse a silent frame when input has stopped. Once silent frames
    have emptied the average (the curve lies flat), it sleeps until a push brings a frame.

    A frame that changes the average above its floor (floorMagnitude) sets the new-data flag and
    then calls the frame callback, so that a view can ask for a redraw; frames that change nothing
    visible (silence, or faint noise, on a curve lying at the floor) do neither, and an all-zero
    frame is not transformed.

    Lifetime: analysers are reference-counted. Whoever keeps one (the processor, a spectrum view
    reading it on the render thread) holds a Ptr, so replacing or releasing it elsewhere never
    leaves a reader with a deleted object.

    Thread rules:
    - constructor, prepare(), start(), stop(): any thread except the audio thread and the
      analyser's own. prepare() only works on an analyser whose thread is not running (a fresh one,
      or one after stop()). prepare() and start() may overlap push(): pushes made while they reset
      the rings are dropped, and they wait only for a push already copying to finish; the audio
      thread never waits.
    - push(): the audio thread (one writer). It allocates nothing and takes only the wake event's
      short internal lock.
    - getSpectrumPath(), copyAveragedSpectrum(), takeNewData(), getLevel(): any thread.
    - destructor: stops the thread (1000 ms time-out) if it still runs. Stop first with stop() so
      that whichever thread drops the last reference never waits.
*/
template <typename SampleType>
class FftAnalyser : public juce::Thread,
                    public juce::ReferenceCountedObject
{
    static_assert (std::is_same_v<SampleType, float>, "The analyser is built for float samples");

public:
    using Ptr = juce::ReferenceCountedObjectPtr<FftAnalyser>;

    /** Bits of the analysis flags. */
    enum Flags
    {
        inputAnalyserFlag = 0x01,   // read by the processor: make an input analyser
        outputAnalyserFlag = 0x02,  // read by the processor: make an output analyser
        spectrumFlag = 0x04,        // compute the spectrum (runs the thread)
        rmsLevelFlag = 0x10,        // compute an RMS level reading
        peakLevelFlag = 0x20        // compute a peak level reading (when rmsLevelFlag is clear)
    };

    static constexpr int initialRingSize = 9600;
    static constexpr int numAveragedFrames = 5;
    static constexpr int levelChunk = 1024;
    static constexpr int maxLevelChannels = 8;
    static constexpr float silenceDb = -100.0f;
    /** The averaged magnitude of silenceDb: below it a curve cannot show a difference (a view's
        floor lies above it), so changes there are no new frame. */
    static constexpr float floorMagnitude = 1.0e-5f;

    /** The sample rate fixes the FFT size: 4096 points, or 16384 above 48000 Hz. */
    FftAnalyser (int flags, double sampleRate);
    ~FftAnalyser() override;

    /** Sizes the ring for one second at this rate (at most maxRingSize; a rate that is not a
        positive number counts as fallbackSampleRate), sets the update interval, re-arms the skip of the
        first frame and, with startNow, starts the thread. Returns false, changing nothing,
        while the thread runs: stop() it first. */
    bool prepare (double sampleRate, int blockSize, bool startNow = true);

    /** Starts the thread of a prepared analyser from an empty ring and average (the skip of the
        first frame re-armed), as a fresh one would; nothing when it runs already. */
    void start();

    /** Stops the thread (1000 ms time-out). The analyser keeps its results and may be prepared
        or started again. */
    void stop();

    /** Tells the thread to end without waiting for it: an owner stopping several analysers asks
        them all first, so that they end together, then stops each. */
    void signalExit();

    /** Audio thread: sums channels 0 .. numChannels-1 of the whole buffer into the ring and wakes
        the thread. A block that does not fit in the ring's free space is dropped whole. */
    void push (const juce::AudioBuffer<SampleType>& buffer, int numChannels) noexcept;

    /** Called on the analyser's thread after each frame that changed the averaged spectrum, once
        the new-data flag is set. Set it before the thread first starts; it must not block. */
    void setFrameCallback (std::function<void()> callback) { frameCallback = std::move (callback); }

    /** Builds the curve of the averaged spectrum over area, minFreq..maxFreq on a log axis,
        minDb..maxDb upwards. Left open; rounded with cornerRadius when it is at least 1. Does
        nothing without spectrumFlag. */
    void getSpectrumPath (juce::Path& path, juce::Rectangle<float> area, float cornerRadius,
                          float minFreq, float maxFreq, double minDb, double maxDb);

    /** Returns whether a frame was analysed since the last call, and clears the flag. */
    bool takeNewData() noexcept { return newData.exchange (0) != 0; }

    /** Whether a new frame waits to be taken, leaving it there. */
    bool hasNewData() const noexcept { return newData.load() != 0; }

    /** The averaged level in dB (floor -100) with rmsLevelFlag or peakLevelFlag, else -100. */
    float getLevel() const noexcept;

    /** Copies up to numBins values of the averaged magnitude spectrum (full-scale sine on a bin
        centre: about 0.5). Returns the number copied. */
    int copyAveragedSpectrum (float* dest, int numBins) const;

    int getFlags() const noexcept { return flags; }
    int getFftSize() const noexcept { return fftSize; }
    double getSampleRate() const noexcept { return sampleRate.load(); }
    int getUpdateIntervalMs() const noexcept { return updateIntervalMs.load(); }
    int getRingSize() const noexcept { return ringSize; }

    /** Samples in the ring not yet consumed by the thread. */
    int getNumSamplesQueued() const noexcept;

    /** Counters: frames taken from the ring (skipped ones included), frames that reached the
        average, and silent frames analysed while no input came. */
    int getNumFramesRead() const noexcept { return framesRead.load(); }
    int getNumFramesAnalysed() const noexcept { return framesAnalysed.load(); }
    int getNumSilentFrames() const noexcept { return silentFrames.load(); }

    /** How often push() has woken the thread. */
    int getNumWakeUps() const noexcept { return wakeUps.load(); }

    /** The largest ring prepare() makes: one second at the highest rate a host may use. */
    static constexpr int maxRingSize = 768000;
    static constexpr double fallbackSampleRate = 48000.0;

private:
    void run() override;

    bool hasSpectrum() const noexcept { return (flags & spectrumFlag) != 0; }
    bool hasLevel() const noexcept { return (flags & (rmsLevelFlag | peakLevelFlag)) != 0; }

    void resetRings() noexcept;
    void readFrame() noexcept;
    void analyseSilentFrame() noexcept;
    /** Returns whether the average changed. */
    bool addToAverager() noexcept;
    void publishNewData();
    void pushLevel (const juce::AudioBuffer<SampleType>& buffer) noexcept;

    bool skipNextFrame = true;
    const int flags;
    juce::WaitableEvent wakeEvent;
    juce::CriticalSection lock;
    std::atomic<double> sampleRate;

    const int fftSize;
    FftImpl fft;
    std::vector<float> magnitudeBuffer;

    int ringSize = initialRingSize;
    std::atomic<int> ringReadPos { 0 }, ringWritePos { 0 };
    std::vector<float> ring;
    std::vector<float> frame;

    // Row 0: sum of rows 1..5 scaled so that it is their mean divided by fftSize.
    juce::AudioBuffer<float> averager;
    int averagerNext = 1;
    std::vector<float> previousSum;   // row 0 before the last frame, to tell whether it changed

    // Set by the thread when silent frames have emptied the average: no more silent frames are due.
    bool silenceSettled = false;
    std::function<void()> frameCallback;

    std::unique_ptr<juce::dsp::WindowingFunction<float>> window;

    std::atomic<int> newData { 0 };
    juce::uint32 lastUpdateMs = 0;             // monotonic millisecond counter
    std::atomic<int> updateIntervalMs { 100 };

    std::atomic<int> framesRead { 0 }, framesAnalysed { 0 }, silentFrames { 0 }, wakeUps { 0 };

    // Set by the thread while it waits for a frame; a push that completes one clears it and
    // signals (see run and push).
    std::atomic<bool> threadWaiting { false };

    // Keeps push() off the rings while prepare() reallocates them (see push and prepare).
    std::atomic<bool> preparing { false };
    std::atomic<int> activePushes { 0 };

    // Level readings: used by the audio thread only, apart from the published level.
    juce::AudioBuffer<float> levelRing;
    int levelRingSize = 0, levelChannels = 0, levelReadPos = 0, levelWritePos = 0;
    float levelAverager[3] {};
    int levelAveragerNext = 1;
    std::atomic<float> level { silenceDb };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FftAnalyser)
};

extern template class FftAnalyser<float>;
} // namespace cmn
