// The spectrum analyser: its sizes by sample rate, the level it reads, its frame handling, the
// fall to silence when input stops, the curve it draws, and an audio-thread push that never
// allocates.
#include "engine/FftAnalyser.h"

#include "AllocationCounter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
using Analyser = cmn::FftAnalyser<float>;

constexpr int spectrumFlags = 7;

/** An update interval long enough that no silent frame can come between pushes and checks. */
constexpr int longBlockAt48k = 48000 * 30;

/** Pushes a sine of the given amplitude, split over several channels that sum to it. */
void pushSine (Analyser& analyser, double frequency, double sampleRate, int numSamples,
               float amplitude = 1.0f, int numChannels = 2, int blockSize = 512)
{
    juce::AudioBuffer<float> block (numChannels, blockSize);

    for (int done = 0; done < numSamples; done += blockSize)
    {
        const int n = juce::jmin (blockSize, numSamples - done);
        block.setSize (numChannels, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            const auto v = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (done + i) / sampleRate);
            for (int ch = 0; ch < numChannels; ++ch)
                block.setSample (ch, i, v / (float) numChannels);
        }
        analyser.push (block, numChannels);
    }
}

std::vector<float> averaged (const Analyser& analyser)
{
    std::vector<float> values ((size_t) analyser.getFftSize() / 2 + 1);
    analyser.copyAveragedSpectrum (values.data(), (int) values.size());
    return values;
}

/** All points of a path, in order. */
std::vector<juce::Point<float>> pointsOf (const juce::Path& path)
{
    std::vector<juce::Point<float>> points;
    for (juce::Path::Iterator it (path); it.next();)
        points.emplace_back (it.x1, it.y1);
    return points;
}

bool waitFor (const std::function<bool()>& condition, int timeoutMs = 5000)
{
    return quillet::test::pumpUntil (condition, timeoutMs);
}

//==============================================================================
struct SizeCase
{
    double constructRate, prepareRate;
    int blockSize, fftSize, intervalMs;
};

TEST (FftAnalyser, FftSizeAndUpdateIntervalFollowTheSampleRate)
{
    const SizeCase cases[] = {
        { 44100.0, 44100.0, 512, 4096, 100 },    // 11.6 ms rounds to 12, raised to 100
        { 48000.0, 48000.0, 4800, 4096, 100 },   // exactly 100 stays 100
        { 44100.0, 44100.0, 4433, 4096, 101 },   // 100.5 rounds up
        { 48000.0, 48000.0, 9600, 4096, 200 },
        { 48001.0, 48001.0, 512, 16384, 100 },   // above 48000 Hz: 2^14 points
        { 96000.0, 96000.0, 512, 16384, 100 },
        { 44100.0, 96000.0, 512, 4096, 100 },    // the size is fixed at construction
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.constructRate) + " / " + juce::String (c.prepareRate) + " / " + juce::String (c.blockSize));
        Analyser::Ptr analyser (new Analyser (spectrumFlags, c.constructRate));
        EXPECT_EQ (analyser->getFftSize(), c.fftSize);
        EXPECT_EQ (analyser->getRingSize(), Analyser::initialRingSize);

        ASSERT_TRUE (analyser->prepare (c.prepareRate, c.blockSize));
        EXPECT_EQ (analyser->getUpdateIntervalMs(), c.intervalMs);
        EXPECT_EQ (analyser->getRingSize(), (int) c.prepareRate);
        EXPECT_TRUE (analyser->isThreadRunning());
        analyser->stop();
    }
}

TEST (FftAnalyser, PrepareRefusesARunningAnalyserAndWorksAfterStop)
{
    Analyser::Ptr analyser (new Analyser (spectrumFlags, 44100.0));
    ASSERT_TRUE (analyser->prepare (44100.0, 512));

    // Reallocating the ring under the running thread would race with it.
    EXPECT_FALSE (analyser->prepare (48000.0, 512));
    EXPECT_EQ (analyser->getRingSize(), 44100);

    analyser->stop();
    EXPECT_FALSE (analyser->isThreadRunning());
    ASSERT_TRUE (analyser->prepare (48000.0, 512));
    EXPECT_EQ (analyser->getRingSize(), 48000);
    EXPECT_TRUE (analyser->isThreadRunning());
}

// Prepared without its thread, an analyser holds still; start() runs it from an empty ring and
// average with the first frame skipped, as a new analyser would, also after stop().
TEST (FftAnalyser, StartBeginsAfreshAsANewAnalyserWould)
{
    constexpr double rate = 48000.0;
    const double binFrequency = 100 * rate / 4096;
    Analyser::Ptr analyser (new Analyser (spectrumFlags, rate));
    ASSERT_TRUE (analyser->prepare (rate, longBlockAt48k, false));
    EXPECT_FALSE (analyser->isThreadRunning());

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        pushSine (*analyser, binFrequency, rate, 3000); // left over from before
        analyser->start();
        EXPECT_TRUE (analyser->isThreadRunning());
        EXPECT_EQ (analyser->getNumSamplesQueued(), 0);
        const auto average = averaged (*analyser);
        EXPECT_EQ (*std::max_element (average.begin(), average.end()), 0.0f);

        const int analysedBefore = analyser->getNumFramesAnalysed();
        pushSine (*analyser, binFrequency, rate, 4096 + 2048);
        ASSERT_TRUE (waitFor ([&] { return analyser->getNumFramesAnalysed() == analysedBefore + 1; }));
        EXPECT_EQ (analyser->getNumFramesRead() - analyser->getNumFramesAnalysed(), round + 1); // one skipped per start
        analyser->stop();
    }
}

// Blocks of 64 samples, a little faster than real time: the thread is woken once per frame that
// becomes due (a frame every 32 blocks), not on every push.
TEST (FftAnalyser, PushesWakeTheThreadOnlyWhenAFrameIsDue)
{
    constexpr double rate = 48000.0;
    Analyser::Ptr analyser (new Analyser (spectrumFlags, rate));
    ASSERT_TRUE (analyser->prepare (rate, 64));

    constexpr int numBlocks = 48000 / 64;
    juce::AudioBuffer<float> block (2, 64);
    for (int b = 0; b < numBlocks; ++b)
    {
        for (int i = 0; i < 64; ++i)
            block.setSample (0, i, (float) std::sin (0.05 * (b * 64 + i))), block.setSample (1, i, 0.0f);
        analyser->push (block, 2);
        if (b % 4 == 3)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    const int framesDue = (48000 - 4096) / 2048 + 1;
    ASSERT_TRUE (waitFor ([&] { return analyser->getNumFramesRead() == framesDue; }));
    EXPECT_GE (analyser->getNumWakeUps(), 1);
    EXPECT_LE (analyser->getNumWakeUps(), framesDue + 1);
    analyser->stop();
}

// An owner may install a fresh analyser where the audio thread reaches it and prepare it
// afterwards: pushes during the prepare must not touch the rings being reallocated.
TEST (FftAnalyser, PrepareIsSafeAgainstAConcurrentPush)
{
    for (int round = 0; round < 20; ++round)
    {
        Analyser::Ptr analyser (new Analyser (0x17, 44100.0));
        std::atomic<bool> done { false };
        std::atomic<int> pushes { 0 };

        std::thread audio ([&]
        {
            juce::AudioBuffer<float> block (2, 256);
            block.clear();
            while (! done)
            {
                analyser->push (block, 2);
                ++pushes;
            }
        });

        while (pushes.load() < 5)
            std::this_thread::yield();

        ASSERT_TRUE (analyser->prepare (44100.0 + round, 512));
        EXPECT_EQ (analyser->getRingSize(), 44100 + round);

        const int after = pushes.load();
        while (pushes.load() < after + 5)
            std::this_thread::yield();

        done = true;
        audio.join();
        analyser->stop();
    }
}

TEST (FftAnalyser, WithoutTheSpectrumBitNothingRuns)
{
    Analyser::Ptr analyser (new Analyser (3, 44100.0));
    ASSERT_TRUE (analyser->prepare (44100.0, 512));
    EXPECT_FALSE (analyser->isThreadRunning());

    pushSine (*analyser, 1000.0, 44100.0, 8192);
    EXPECT_EQ (analyser->getNumSamplesQueued(), 0);
    EXPECT_FLOAT_EQ (analyser->getLevel(), -100.0f);

    juce::Path path;
    path.addRectangle (0.0f, 0.0f, 5.0f, 5.0f);
    analyser->getSpectrumPath (path, { 0.0f, 0.0f, 100.0f, 100.0f }, 0.0f, 20.0f, 20000.0f, -96.0, 12.0);
    EXPECT_EQ (path.getBounds(), juce::Rectangle<float> (0.0f, 0.0f, 5.0f, 5.0f));
}

//==============================================================================
// Frames are read with a hop of half a frame; the first one after prepare never reaches the
// average, and each later one adds a fifth of its magnitude.
TEST (FftAnalyser, FirstFrameAfterPrepareIsSkipped)
{
    constexpr double rate = 48000.0;
    const double binFrequency = 100 * rate / 4096;

    Analyser::Ptr analyser (new Analyser (spectrumFlags, rate));

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round == 0 ? "first prepare" : "second prepare");
        ASSERT_TRUE (analyser->prepare (rate, longBlockAt48k));
        const int readBefore = analyser->getNumFramesRead();
        const int analysedBefore = analyser->getNumFramesAnalysed();
        const float binBefore = averaged (*analyser)[100];

        pushSine (*analyser, binFrequency, rate, 4096);
        ASSERT_TRUE (waitFor ([&] { return analyser->getNumFramesRead() == readBefore + 1; }));
        EXPECT_EQ (analyser->getNumFramesAnalysed(), analysedBefore);
        EXPECT_EQ (analyser->getNumSamplesQueued(), 2048);
        EXPECT_FALSE (analyser->takeNewData());
        EXPECT_EQ (averaged (*analyser)[100], binBefore);

        // Half a frame more completes the next frame, which is analysed.
        pushSine (*analyser, binFrequency, rate, 2048);
        ASSERT_TRUE (waitFor ([&] { return analyser->getNumFramesAnalysed() == analysedBefore + 1; }));
        EXPECT_TRUE (analyser->takeNewData());
        EXPECT_FALSE (analyser->takeNewData());
        EXPECT_GT (averaged (*analyser)[100], binBefore + 0.05f);
        EXPECT_EQ (analyser->getNumSilentFrames(), 0);

        analyser->stop();
    }
}

// A full-scale sine on a bin centre reads 0.5 (-6 dB) once five frames are averaged, and the curve
// peaks at that level.
TEST (FftAnalyser, BinCentredSineReadsMinusSixDecibels)
{
    // At 96 kHz several bins share a pixel column, so only the 48 kHz curve is checked.
    struct Case { double rate; int bin; int numChannels; bool checkPath; };
    for (const auto c : { Case { 48000.0, 100, 2, true }, Case { 96000.0, 300, 1, false } })
    {
        SCOPED_TRACE (c.rate);
        Analyser::Ptr analyser (new Analyser (spectrumFlags, c.rate));
        const int fftSize = analyser->getFftSize();
        const double frequency = c.bin * c.rate / fftSize;

        ASSERT_TRUE (analyser->prepare (c.rate, (int) c.rate * 30));
        // One skipped frame, then six analysed: the average holds only sine frames.
        pushSine (*analyser, frequency, c.rate, fftSize + 6 * fftSize / 2, 1.0f, c.numChannels);
        ASSERT_TRUE (waitFor ([&] { return analyser->getNumFramesAnalysed() == 6; }));

        const auto values = averaged (*analyser);
        EXPECT_NEAR (values[(size_t) c.bin], 0.5f, 0.005f);
        // A Hann window leaks into the neighbours only.
        EXPECT_NEAR (values[(size_t) c.bin + 1], 0.25f, 0.005f);
        EXPECT_LT (values[(size_t) c.bin + 3], 1e-4f);
        EXPECT_LT (values[(size_t) c.bin - 3], 1e-4f);

        // 10 px per dB: -6.02 dB lies 180.2 px below the +12 dB top.
        if (c.checkPath)
        {
            juce::Path path;
            analyser->getSpectrumPath (path, { 0.0f, 0.0f, 1000.0f, 1080.0f }, 0.0f, 20.0f, 20000.0f, -96.0, 12.0);
            EXPECT_NEAR (path.getBounds().getY(), 180.2f, 0.5f);
        }
        analyser->stop();
    }
}

//==============================================================================
// Ring handling, checked on an analyser whose thread has not been started (one-second ring of
// the construction default, nothing consuming).
TEST (FftAnalyser, BlockThatDoesNotFitIsDroppedWhole)
{
    Analyser::Ptr analyser (new Analyser (spectrumFlags, 44100.0));
    const int ringSize = analyser->getRingSize();

    juce::AudioBuffer<float> block (2, ringSize);
    block.clear();

    // One slot always stays empty: a block as long as the ring never fits.
    analyser->push (block, 2);
    EXPECT_EQ (analyser->getNumSamplesQueued(), 0);

    block.setSize (2, ringSize - 100, false, false, true);
    analyser->push (block, 2);
    EXPECT_EQ (analyser->getNumSamplesQueued(), ringSize - 100);

    block.setSize (2, 100, false, false, true);
    analyser->push (block, 2);
    EXPECT_EQ (analyser->getNumSamplesQueued(), ringSize - 100);

    block.setSize (2, 99, false, false, true);
    analyser->push (block, 2);
    EXPECT_EQ (analyser->getNumSamplesQueued(), ringSize - 1);
}

// When input stops, the thread analyses silent frames of its own: the average falls to nothing
// and the ring, which only the audio thread writes, is left as it was.
TEST (FftAnalyser, SpectrumDecaysToTheFloorAfterPushesStop)
{
    constexpr double rate = 48000.0;
    Analyser::Ptr analyser (new Analyser (spectrumFlags, rate));
    ASSERT_TRUE (analyser->prepare (rate, 512));
    ASSERT_EQ (analyser->getUpdateIntervalMs(), 100);

    const auto start = juce::Time::getMillisecondCounter();
    pushSine (*analyser, 1000.0, rate, 4096 + 5 * 2048 + 1000);
    ASSERT_TRUE (waitFor ([&] { return analyser->getNumFramesRead() == 6; }));
    const auto sine = averaged (*analyser);
    ASSERT_GT (*std::max_element (sine.begin(), sine.end()), 0.1f);

    const int leftInRing = analyser->getNumSamplesQueued();
    EXPECT_EQ (leftInRing, 2048 + 1000);

    ASSERT_TRUE (waitFor ([&] { return analyser->getNumSilentFrames() >= 5; }));
    // Five silent frames take at least five update intervals.
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, 500u);

    for (float v : averaged (*analyser))
        ASSERT_LT (v, 1e-9f);

    EXPECT_EQ (analyser->getNumSamplesQueued(), leftInRing);
    EXPECT_EQ (analyser->getNumFramesRead(), 6);

    juce::Path path;
    analyser->getSpectrumPath (path, { 10.0f, 20.0f, 400.0f, 108.0f }, 0.0f, 20.0f, 20000.0f, -96.0, 12.0);
    EXPECT_FLOAT_EQ (path.getBounds().getY(), 128.0f);
    EXPECT_FLOAT_EQ (path.getBounds().getHeight(), 0.0f);

    // Input that comes back is analysed again.
    pushSine (*analyser, 1000.0, rate, 2048);
    ASSERT_TRUE (waitFor ([&] { return analyser->getNumFramesAnalysed() == 6; }));
}

// A view redraws when the analyser tells it a frame changed the curve: the callback comes once for
// each such frame (whose new data the view then takes). Silent frames call it while they still
// lower the curve; once it lies flat they stop coming, until input returns, whether the host
// stops sending blocks or keeps sending silence.
TEST (FftAnalyser, CallsBackForEachFrameThatChangesTheCurveAndRestsOnceItIsFlat)
{
    constexpr double rate = 48000.0;
    Analyser::Ptr analyser (new Analyser (spectrumFlags, rate));
    std::atomic<int> calls { 0 };
    analyser->setFrameCallback ([&] { ++calls; });
    ASSERT_TRUE (analyser->prepare (rate, 512));

    // Two frames reach the average (the first one read after a prepare is skipped).
    pushSine (*analyser, 1000.0, rate, 4096 + 2 * 2048);
    ASSERT_TRUE (waitFor ([&] { return calls.load() == 2; }));
    EXPECT_EQ (analyser->getNumFramesAnalysed(), 2);
    EXPECT_TRUE (analyser->takeNewData());

    // Five silent frames replace the five averaged rows: the three empty ones change nothing and
    // call nothing, the two with the tone do. Then the curve is flat and no silent frame follows.
    ASSERT_TRUE (waitFor ([&] { return analyser->getNumSilentFrames() >= 5; }));
    EXPECT_TRUE (waitFor ([&] { return calls.load() == 4; }));
    juce::Thread::sleep (600);
    EXPECT_EQ (analyser->getNumSilentFrames(), 5) << "silent frames on a flat curve";
    EXPECT_EQ (calls.load(), 4);
    for (float v : averaged (*analyser))
        ASSERT_EQ (v, 0.0f);

    // Input that comes back completes a frame (2048 samples were left in the ring): analysed and
    // reported at once.
    pushSine (*analyser, 1000.0, rate, 2048);
    EXPECT_TRUE (waitFor ([&] { return calls.load() == 5; }));
    EXPECT_EQ (analyser->getNumFramesAnalysed(), 3);
    EXPECT_TRUE (analyser->takeNewData());

    // Many hosts keep sending blocks of silence while their transport is stopped, and a processor
    // may leave faint noise in them. Once the curve lies at the floor, such frames change nothing
    // that shows: no callback; a tone that comes back is reported at once.
    juce::Random random (1);
    auto pushFrames = [&] (int frames, float noise)
    {
        juce::AudioBuffer<float> block (2, 2048);
        for (int f = 0; f < frames; ++f)
        {
            const int read = analyser->getNumFramesRead();
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 2048; ++i)
                    block.setSample (ch, i, noise * (random.nextFloat() * 2.0f - 1.0f));
            analyser->push (block, 2);
            if (! waitFor ([&] { return analyser->getNumFramesRead() > read; }))
                return false;
        }
        return true;
    };

    ASSERT_TRUE (pushFrames (6, 0.0f));   // the tone leaves the average
    const int afterTone = calls.load();
    ASSERT_TRUE (pushFrames (20, 0.0f));
    EXPECT_EQ (calls.load(), afterTone) << "silence";
    ASSERT_TRUE (pushFrames (20, 1.0e-6f));   // about -120 dBFS, every frame different
    EXPECT_EQ (calls.load(), afterTone) << "noise below the floor";

    pushSine (*analyser, 1000.0, rate, 2048, 0.01f);
    EXPECT_TRUE (waitFor ([&] { return calls.load() > afterTone; })) << "a tone after silence";
    analyser->stop();
}

//==============================================================================
TEST (FftAnalyser, PathStaysInsideItsAreaWithOnePointPerColumn)
{
    constexpr double rate = 44100.0;
    Analyser::Ptr analyser (new Analyser (spectrumFlags, rate));
    const juce::Rectangle<float> area (30.0f, 40.0f, 300.0f, 200.0f);

    // Empty average: every bin is drawn at minDb, on the bottom edge.
    juce::Path path;
    analyser->getSpectrumPath (path, area, 0.0f, 20.0f, 20000.0f, -96.0, 12.0);
    auto points = pointsOf (path);
    ASSERT_GE (points.size(), 3u);
    EXPECT_EQ (points[0], area.getBottomLeft());
    EXPECT_EQ (points[1], area.getBottomLeft());
    for (const auto& p : points)
        EXPECT_FLOAT_EQ (p.y, area.getBottom());

    // Filled with white noise, the curve rises but stays within the area.
    ASSERT_TRUE (analyser->prepare (rate, 44100 * 30));
    juce::AudioBuffer<float> block (1, 4096);
    juce::Random random (1);
    for (int b = 0; b < 6; ++b)
    {
        for (int i = 0; i < 4096; ++i)
            block.setSample (0, i, random.nextFloat() * 2.0f - 1.0f);
        analyser->push (block, 1);
    }
    ASSERT_TRUE (waitFor ([&] { return analyser->getNumFramesAnalysed() >= 10; }));

    analyser->getSpectrumPath (path, area, 0.0f, 20.0f, 20000.0f, -96.0, 12.0);
    points = pointsOf (path);

    // Bins outside 20 Hz .. 20 kHz add nothing; the first bin at or above 20 Hz (bin 2, 21.5 Hz)
    // lands in column 3, the last one at or below 20 kHz (bin 1857) in the last column.
    EXPECT_EQ (points[1].x, area.getX());
    EXPECT_FLOAT_EQ (points[2].x, area.getX() + 3.0f);
    EXPECT_FLOAT_EQ (points.back().x, area.getRight());
    EXPECT_LE (points.size(), (size_t) area.getWidth() + 2);

    for (size_t i = 2; i < points.size(); ++i)
        EXPECT_GT (points[i].x, points[i - 1].x) << "point " << i;

    EXPECT_TRUE (area.contains (path.getBounds()));
    EXPECT_LT (path.getBounds().getY(), area.getBottom() - 50.0f);

    // Rounded corners keep the curve in the same bounds, roughly.
    juce::Path rounded;
    analyser->getSpectrumPath (rounded, area, 4.0f, 20.0f, 20000.0f, -96.0, 12.0);
    EXPECT_TRUE (area.expanded (0.5f).contains (rounded.getBounds()));
    EXPECT_GT (rounded.getLength(), 0.0f);
    analyser->stop();
}

//==============================================================================
TEST (FftAnalyser, LevelReadingsAreTheMeanOfTheLastTwoChunks)
{
    constexpr double rate = 48000.0;
    struct Case { int flags; float expectedDb; };
    // A full-scale sine: RMS 1/sqrt 2 (-3.01 dB), peak 1 (0 dB).
    for (const auto c : { Case { 0x17, -3.0103f }, Case { 0x27, 0.0f } })
    {
        Analyser::Ptr analyser (new Analyser (c.flags, rate));
        ASSERT_TRUE (analyser->prepare (rate, 512));
        EXPECT_FLOAT_EQ (analyser->getLevel(), -100.0f);

        // One chunk gives half the reading (the other averaged reading is still 0): -6 dB lower.
        pushSine (*analyser, 375.0, rate, 1024, 1.0f, 1);
        EXPECT_NEAR (analyser->getLevel(), c.expectedDb - 6.0206f, 0.01f);

        pushSine (*analyser, 375.0, rate, 1024, 1.0f, 1);
        EXPECT_NEAR (analyser->getLevel(), c.expectedDb, 0.01f);
        analyser->stop();
    }
}

//==============================================================================
TEST (FftAnalyser, PushAllocatesNothing)
{
    constexpr double rate = 48000.0;
    Analyser::Ptr analyser (new Analyser (0x17, rate));
    ASSERT_TRUE (analyser->prepare (rate, 512));

    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    block.setSample (0, 10, 0.5f);

    long allocations = 0;
    {
        // Only the pushing (audio) thread counts: the analyser's own thread may allocate.
        quillet::test::AllocationScope scope (quillet::test::AllocationScope::thisThreadOnly);
        for (int i = 0; i < 200; ++i)
            analyser->push (block, 2);
        allocations = scope.count();
    }
    EXPECT_EQ (allocations, 0);

    ASSERT_TRUE (waitFor ([&] { return analyser->getNumFramesAnalysed() > 0; }));
    analyser->stop();
}

// The owner replaces its analyser while another thread keeps a reference and reads it: the
// reader's analyser stays alive until it lets go, and never blocks on a running thread.
TEST (FftAnalyser, ReaderKeepsAReplacedAnalyserAlive)
{
    constexpr double rate = 44100.0;
    juce::CriticalSection ownerLock;
    Analyser::Ptr current;
    {
        const juce::ScopedLock sl (ownerLock);
        current = new Analyser (spectrumFlags, rate);
        current->prepare (rate, 512);
    }

    std::atomic<bool> done { false };
    std::atomic<int> pathsRead { 0 };
    std::thread reader ([&]
    {
        juce::Path path;
        while (! done)
        {
            Analyser::Ptr held;
            {
                const juce::ScopedLock sl (ownerLock);
                held = current;
            }
            if (held != nullptr)
            {
                held->getSpectrumPath (path, { 0.0f, 0.0f, 200.0f, 100.0f }, 2.0f, 20.0f, 20000.0f, -96.0, 12.0);
                held->takeNewData();
                ++pathsRead;
            }
        }
    });

    juce::AudioBuffer<float> block (2, 512);
    block.clear();

    for (int round = 0; round < 10; ++round)
    {
        Analyser::Ptr replacement (new Analyser (spectrumFlags, rate));
        replacement->prepare (rate, 512);

        Analyser::Ptr old;
        {
            const juce::ScopedLock sl (ownerLock);
            old = current;
            current = replacement;
            current->push (block, 2);
        }
        old->stop();
        old = nullptr;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    // Still held by the test after the owner dropped it.
    Analyser::Ptr last = current;
    {
        const juce::ScopedLock sl (ownerLock);
        current = nullptr;
    }
    last->stop();

    done = true;
    reader.join();
    EXPECT_EQ (last->getReferenceCount(), 1);
    EXPECT_GT (pathsRead.load(), 0);
}
} // namespace
