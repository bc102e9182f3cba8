// The built plug-ins driven through their entry points with the call sequences hosts make while
// the plug-in runs, careless ones included: the block size announced again (grown or shrunk)
// without a suspend, blocks longer and shorter than announced and of odd lengths, a new sample
// rate while running, process calls after a suspend, and output channels that are null, shared
// by two channels or missing, inputs that are null. Whatever the sequence, the plug-in writes
// nothing outside the samples of the block in the host's channels, allocates nothing on the
// audio thread and keeps shifting the tone. Writes past the plug-in's own buffers are for the
// memory checker: CI runs this test under valgrind (scripts/test).
#include "AllocationCounter.h"
#include "RawAudioHost.h"

#include <sstream>

namespace
{
using namespace quillet::test;
namespace SpeakerArr = Steinberg::Vst::SpeakerArr;

constexpr double rate = 48000.0;
constexpr float toneGain = 0.25f;   // -12 dBFS
constexpr float untouched = -7.0f;  // what the host leaves outside the block in its channels
constexpr int countFrom = 8;        // allocations are counted from this block on

enum class Channels { connected, secondNull, shared, secondMissing };

struct CallCase
{
    const char* name;
    Format format;
    int announced = 1024;               // the block size announced before the start
    std::vector<int> lengths;           // the blocks' lengths, repeated to the end
    // At block changeAt (-1: never), while running: announce this block size and sample rate
    // (0: unchanged), and pass blocks of the lengths that follow from then on.
    int changeAt = -1;
    int newBlockSize = 0;
    double newRate = 0.0;
    std::vector<int> lengthsAfter = {};
    // VST 2.4: suspend at block changeAt and go on processing; resume at block resumeAt.
    int resumeAt = -1;
    Channels inputs = Channels::connected, outputs = Channels::connected;
};

std::string caseName (const testing::TestParamInfo<CallCase>& info) { return info.param.name; }
void PrintTo (const CallCase& c, std::ostream* os) { *os << c.name; }

/** One host channel: the block's samples, and room after them that must stay untouched. */
struct HostChannel
{
    explicit HostChannel (int length) : samples ((size_t) length + 256, untouched) {}

    float* data() { return samples.data(); }

    void fill (const float* from, int n)
    {
        std::fill (samples.begin(), samples.end(), untouched);
        if (from != nullptr)
            std::copy (from, from + n, samples.begin());
    }

    /** Whether every sample from n on still holds what the host left there. */
    bool untouchedFrom (int n) const
    {
        return std::all_of (samples.begin() + n, samples.end(), [] (float v) { return v == untouched; });
    }

    std::vector<float> samples;
};

class PluginHostCalls : public testing::TestWithParam<CallCase>
{
protected:
    void SetUp() override
    {
        const auto& c = GetParam();
        if (! loadRawHost (c.format, vst3, vst2))
            GTEST_SKIP() << "This build has no plug-in targets";
        ASSERT_TRUE (rawHostIsValid (vst3, vst2));

        if (vst3 != nullptr)
        {
            ASSERT_EQ (vst3->setup (rate, c.announced), Steinberg::kResultTrue);
            ASSERT_EQ (vst3->activateBuses (true, true), Steinberg::kResultTrue);
            ASSERT_EQ (vst3->arrange (SpeakerArr::kStereo, SpeakerArr::kStereo), Steinberg::kResultTrue);
            vst3->start();
            vst3->setParameter ("Semitones", normalised (semitonesParam, 12.0f));
            vst3->setParameter ("Mix", 1.0);
        }
        else
        {
            ASSERT_EQ (vst2->arrange (rawvst::kSpeakerArrStereo, 2, rawvst::kSpeakerArrStereo, 2), 1);
            vst2->setParameter (semitonesParam, normalised (semitonesParam, 12.0f));
            vst2->setParameter (mixParam, 1.0f);
            vst2->start (rate, c.announced);
        }
    }

    void TearDown() override
    {
        vst3.reset();
        vst2.reset();
    }

    /** What the host does at block index, before passing it. */
    void hostCallsBefore (int index)
    {
        const auto& c = GetParam();
        if (vst2 != nullptr)
        {
            if (index == c.changeAt && c.resumeAt >= 0)
                vst2->setResumed (false);
            if (index == c.resumeAt)
                vst2->setResumed (true);
            if (index == c.changeAt && c.newRate > 0.0)
                vst2->setSampleRate (c.newRate);
            if (index == c.changeAt && c.newBlockSize > 0)
                vst2->setBlockSize (c.newBlockSize);
        }
        else if (index == c.changeAt)
        {
            EXPECT_EQ (vst3->setup (c.newRate > 0.0 ? c.newRate : rate, c.newBlockSize > 0 ? c.newBlockSize : c.announced),
                       Steinberg::kResultTrue);
        }
    }

    /** Runs the tone through the case's call sequence; returns the first output channel.
        Checks after every block that nothing outside the block was written. */
    std::vector<float> run (const juce::AudioBuffer<float>& signal)
    {
        const auto& c = GetParam();
        const int total = signal.getNumSamples();
        int longest = 1;
        for (auto* lengths : { &c.lengths, &c.lengthsAfter })
            for (auto n : *lengths)
                longest = juce::jmax (longest, n);

        std::vector<HostChannel> ins (2, HostChannel (longest)), outs (2, HostChannel (longest));
        RawBlock block;
        block.inputs = { ins[0].data(), c.inputs == Channels::secondNull ? nullptr : ins[1].data() };
        switch (c.outputs)
        {
            case Channels::connected:     block.outputs = { outs[0].data(), outs[1].data() }; break;
            case Channels::secondNull:    block.outputs = { outs[0].data(), nullptr }; break;
            case Channels::shared:        block.outputs = { outs[0].data(), outs[0].data() }; break;
            case Channels::secondMissing: block.outputs = { outs[0].data() }; break;
        }

        std::vector<float> result ((size_t) total, 0.0f);
        for (int start = 0, index = 0; start < total; ++index)
        {
            hostCallsBefore (index);
            const auto& lengths = c.changeAt >= 0 && index >= c.changeAt && ! c.lengthsAfter.empty() ? c.lengthsAfter : c.lengths;
            const int n = juce::jmin (lengths[(size_t) index % lengths.size()], total - start);
            block.numSamples = n;
            for (auto& ch : ins)
                ch.fill (signal.getReadPointer (0, start), n);
            for (auto& ch : outs)
                ch.fill (nullptr, 0);

            if (index == countFrom)
                waitForAllocationsToSettle();
            {
                const AllocationScope counting (AllocationScope::thisThreadOnly);
                if (vst3 != nullptr)
                    EXPECT_EQ (vst3->process (block), Steinberg::kResultTrue);
                else
                    vst2->process (block);
                if (index >= countFrom)
                    allocations += counting.count();
            }

            for (size_t ch = 0; ch < 2; ++ch)
            {
                EXPECT_TRUE (outs[ch].untouchedFrom (n)) << "output " << ch << " written past block " << index << " (" << n << " samples)";
                EXPECT_TRUE (ins[ch].untouchedFrom (n)) << "input " << ch << " written past block " << index << " (" << n << " samples)";
            }
            std::copy (outs[0].samples.begin(), outs[0].samples.begin() + n, result.begin() + start);
            start += n;
            reached = index;
        }
        EXPECT_GE (reached, juce::jmax (c.changeAt, c.resumeAt)) << "the case ends before its host calls";
        return result;
    }

    std::unique_ptr<RawVst3AudioHost> vst3;
    std::unique_ptr<RawVst2AudioHost> vst2;
    long allocations = 0;
    int reached = -1;
};

TEST_P (PluginHostCalls, WritesOnlyTheBlockAllocatesNothingAndShiftsTheTone)
{
    const int total = 3 * (int) rate / 4;
    const auto output = run (sine (1, total, rate, 440.0, toneGain));
    EXPECT_EQ (allocations, 0);

    // The tone over the last third, well past the latency and any restart's fade-in: 880 Hz,
    // at about the level it went in, with no 440 Hz left.
    const int length = total / 3;
    const auto* tail = output.data() + total - length;
    ASSERT_TRUE (std::all_of (tail, tail + length, [] (float v) { return std::isfinite (v); }));
    const auto at880 = amplitudeAt (tail, length, rate, 880.0);
    EXPECT_NEAR (dominantFrequency (tail, length, rate, 300.0, 1500.0), 880.0, 880.0 * 0.003);
    EXPECT_GT (at880, 0.3 * toneGain);
    EXPECT_LT (amplitudeAt (tail, length, rate, 440.0), 0.1 * at880);
}

const CallCase callCases[] = {
    // VST 2.4. The first two are the sequences that wrote past the room for a null output.
    { .name = "Vst2LongerBlocksThanAnnounced", .format = Format::vst2, .announced = 64, .lengths = { 512 },
      .outputs = Channels::secondNull },
    { .name = "Vst2BlockSizeGrownWhileRunning", .format = Format::vst2, .announced = 64, .lengths = { 64 },
      .changeAt = 10, .newBlockSize = 4096, .lengthsAfter = { 4096 }, .outputs = Channels::secondNull },
    { .name = "Vst2BlockSizeShrunkWhileRunning", .format = Format::vst2, .announced = 4096, .lengths = { 1024 },
      .changeAt = 9, .newBlockSize = 32, .lengthsAfter = { 32, 4096 }, .outputs = Channels::shared },
    { .name = "Vst2BlocksLongerThanAnyRoom", .format = Format::vst2, .announced = 256, .lengths = { 9000, 20000 },
      .outputs = Channels::secondNull },
    { .name = "Vst2OddLengths", .format = Format::vst2, .announced = 512, .lengths = { 1, 511, 0, 7, 1000, 333 },
      .outputs = Channels::shared },
    { .name = "Vst2NullInput", .format = Format::vst2, .lengths = { 1024 }, .inputs = Channels::secondNull },
    { .name = "Vst2SampleRateChangedWhileRunning", .format = Format::vst2, .announced = 128, .lengths = { 128 },
      .changeAt = 10, .newBlockSize = 2048, .newRate = 44100.0, .lengthsAfter = { 2048, 3000 },
      .outputs = Channels::secondNull },
    { .name = "Vst2ProcessedWhileSuspended", .format = Format::vst2, .announced = 256, .lengths = { 256 },
      .changeAt = 10, .newBlockSize = 8192, .lengthsAfter = { 8192 }, .resumeAt = 11, .outputs = Channels::secondNull },

    // VST 3: blocks longer than setupProcessing's maximum, and a new setup while active.
    { .name = "Vst3LongerBlocksThanAnnounced", .format = Format::vst3, .announced = 64, .lengths = { 512, 6000 } },
    { .name = "Vst3SetupGrownWhileRunning", .format = Format::vst3, .announced = 64, .lengths = { 64 },
      .changeAt = 10, .newBlockSize = 4096, .lengthsAfter = { 4096 }, .outputs = Channels::secondNull },
    { .name = "Vst3SetupShrunkWhileRunning", .format = Format::vst3, .announced = 4096, .lengths = { 1024 },
      .changeAt = 9, .newBlockSize = 16, .lengthsAfter = { 1024, 2048 } },
    { .name = "Vst3BlocksLongerThanAnyRoom", .format = Format::vst3, .announced = 512, .lengths = { 9000, 20000 },
      .outputs = Channels::shared },
    { .name = "Vst3OddLengths", .format = Format::vst3, .announced = 512, .lengths = { 1, 511, 0, 7, 1000, 333 },
      .outputs = Channels::secondMissing },
    { .name = "Vst3NullInput", .format = Format::vst3, .lengths = { 1024 }, .inputs = Channels::secondNull,
      .outputs = Channels::secondNull },
    { .name = "Vst3SampleRateChangedWhileRunning", .format = Format::vst3, .announced = 1024, .lengths = { 1024 },
      .changeAt = 10, .newRate = 44100.0, .lengthsAfter = { 1024, 3000 }, .outputs = Channels::shared },
};

INSTANTIATE_TEST_SUITE_P (Sequences, PluginHostCalls, testing::ValuesIn (callCases), caseName);
} // namespace
