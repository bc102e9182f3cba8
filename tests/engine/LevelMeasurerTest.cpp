/*
 * Checks cmn::LevelMeasurer through its Client. Each test registers clients with addClient, feeds
 * blocks to measure, then reads per-channel peak levels in dB with takeLevel, which empties the
 * held value. -100 dB stands for nothing held and -96 dB for a measured silent block. Every test
 * removes its clients again before they go out of scope.
 */
#include "engine/LevelMeasurer.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

namespace
{
// Returns a cleared buffer with at most one non-zero sample per channel: the n-th listed peak goes
// to channel n at the middle sample, and channels past the list stay silent. For example, (1, 32,
// { 0.5f }) puts 0.5 at sample 16 of channel 0.
juce::AudioBuffer<float> constantBlock (int channels, int samples, std::initializer_list<float> peaks)
{
    juce::AudioBuffer<float> b (channels, samples);
    b.clear();
    int c = 0;
    for (float peak : peaks)
        b.setSample (c++, samples / 2, peak);
    return b;
}
} // namespace

TEST (LevelMeasurer, ResetAndSilence)
{
    cmn::LevelMeasurer::Ptr m = new cmn::LevelMeasurer();
    cmn::LevelMeasurer::Client client;
    m->addClient (&client);

    EXPECT_EQ (client.takeLevel (0).levelDb, -100.0f);

    m->measure (constantBlock (2, 64, {}), 64);
    // A silent block reads -96 dB, not -100, so a measured silence stays distinguishable from no
    // measurement at all.
    EXPECT_EQ (client.takeLevel (0).levelDb, -96.0f);
    EXPECT_EQ (client.takeLevel (1).levelDb, -96.0f);
    EXPECT_EQ (client.takeLevel (1).levelDb, -100.0f); // taken: empty until the next block

    m->removeClient (&client);
}

TEST (LevelMeasurer, TableOfBlocks)
{
    struct Case { float peak; float expectDb; bool clip; };
    // Clipping starts between 0.999 and 0.9995: the first two rows clip, 0.999 does not. The -0.5
    // row shows the level comes from the magnitude, 20·log10(0.5) = -6.0206 dB.
    const Case cases[] = {
        { 1.0f, 0.0f, true }, { 0.9995f, 20.0f * std::log10 (0.9995f), true }, { 0.999f, 20.0f * std::log10 (0.999f), false },
        { -0.5f, -6.0206f, false }, { 0.1f, -20.0f, false },
    };
    for (const auto& c : cases)
    {
        cmn::LevelMeasurer::Ptr m = new cmn::LevelMeasurer();
        cmn::LevelMeasurer::Client client;
        m->addClient (&client);
        m->measure (constantBlock (1, 32, { c.peak }), 32);
        EXPECT_NEAR (client.takeLevel (0).levelDb, c.expectDb, 1e-3f) << c.peak;
        EXPECT_EQ (client.clipFlags[0] != 0, c.clip) << c.peak;
        m->removeClient (&client);
    }
}

TEST (LevelMeasurer, KeepsTheMaximumUntilTaken)
{
    cmn::LevelMeasurer::Ptr m = new cmn::LevelMeasurer();
    cmn::LevelMeasurer::Client a, b;
    m->addClient (&a);
    m->addClient (&b);

    // Both blocks are held, so the first take returns the louder one (-10 dB), not the latest one.
    m->measure (constantBlock (1, 16, { 0.316228f }), 16);  // -10 dB
    m->measure (constantBlock (1, 16, { 0.1f }), 16);       // -20 dB
    EXPECT_NEAR (a.takeLevel (0).levelDb, -10.0f, 1e-3f);

    m->measure (constantBlock (1, 16, { 0.1f }), 16);
    EXPECT_NEAR (a.takeLevel (0).levelDb, -20.0f, 1e-3f);   // after a take, the block's own level
    EXPECT_NEAR (b.takeLevel (0).levelDb, -10.0f, 1e-3f);   // b never took: still the maximum

    // reset empties every held level back to -100 dB and marks the client through resetFlag.
    m->reset();
    EXPECT_EQ (a.takeLevel (0).levelDb, -100.0f);
    EXPECT_EQ (a.resetFlag, 1);
    m->removeClient (&a);
    m->removeClient (&b);
}

TEST (LevelMeasurer, AtMostSixChannelsAndOnlyTheGivenSamples)
{
    cmn::LevelMeasurer::Ptr m = new cmn::LevelMeasurer();
    cmn::LevelMeasurer::Client client;
    m->addClient (&client);

    // Eight channels go in but only six are reported. The full-scale sample at index 40 lies past
    // the 32 measured samples, so channel 0 stays at -96 dB with no clip flag.
    juce::AudioBuffer<float> b (8, 64);
    b.clear();
    b.setSample (5, 3, 0.5f);
    b.setSample (0, 40, 1.0f); // beyond the measured samples
    m->measure (b, 32);

    EXPECT_EQ (client.getNumChannels(), 6);
    EXPECT_EQ (client.takeLevel (0).levelDb, -96.0f);
    EXPECT_NEAR (client.takeLevel (5).levelDb, -6.0206f, 1e-3f);
    EXPECT_EQ (client.clipFlags[0], 0);
    EXPECT_EQ (client.takeLevel (6).levelDb, -100.0f);
    m->removeClient (&client);
}

// With no client registered, measure returns before it reads a sample: here the samples lie in
// memory the process may not read, so any read would crash. A client that was removed again is
// left alone too.
TEST (LevelMeasurer, NoClientsMeansTheBufferIsNeverRead)
{
    const auto pageSize = (size_t) sysconf (_SC_PAGESIZE);
    void* page = mmap (nullptr, pageSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE (page, MAP_FAILED);
    float* channels[] = { static_cast<float*> (page), static_cast<float*> (page) };
    const juce::AudioBuffer<float> unreadable (channels, 2, 64);

    cmn::LevelMeasurer::Ptr m = new cmn::LevelMeasurer();
    m->measure (unreadable, 64);

    cmn::LevelMeasurer::Client removed;
    m->addClient (&removed);
    m->removeClient (&removed);
    m->measure (unreadable, 64);
    EXPECT_EQ (removed.takeLevel (0).levelDb, -100.0f);
    // A client removed before any block was measured never received a channel count.
    EXPECT_EQ (removed.getNumChannels(), 0);

    munmap (page, pageSize);
}
