// The built plug-ins' audio path as a host drives it, allocation by allocation: once prepared and
// past their first blocks, both deliverables process blocks without touching the heap on the
// host's audio thread, in every channel layout they accept. What is counted includes the
// framework's wrapper code around the processor, which a host's validator counts too.
#include "AllocationCounter.h"
#include "HostedQuillet.h"

namespace
{
using namespace quillet::test;

struct LayoutCase
{
    Format format;
    int channels;
};

std::string layoutCaseName (const testing::TestParamInfo<LayoutCase>& info)
{
    return std::string (info.param.format == Format::vst3 ? "Vst3" : "Vst2")
         + (info.param.channels == 1 ? "Mono" : "Stereo");
}

class PluginAllocation : public testing::TestWithParam<LayoutCase>
{
protected:
    void SetUp() override
    {
        const auto file = builtPlugin (GetParam().format);
        if (file == juce::File())
            GTEST_SKIP() << "This build has no plug-in targets";

        plugin = loadPlugin (file, 48000.0, 256);
        ASSERT_TRUE (plugin) << plugin.error;
    }

    void TearDown() override { unloadPlugin (plugin); }

    HostedPlugin plugin;
};

TEST_P (PluginAllocation, BlocksAllocateNothingOnTheAudioThread)
{
    auto& p = *plugin.instance;
    const int channels = GetParam().channels;
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    ASSERT_TRUE (p.setBusesLayout (layout));

    p.setRateAndBufferSizeDetails (48000.0, 256);
    p.prepareToPlay (48000.0, 256);
    pumpUntil ([&] { return p.getLatencySamples() > 0; }, 2000);

    // Automation on every block of the counted stretch too, as a host's validator sends it, and
    // the bypass switched now and then (the VST 3 wrapper then calls the bypassed path).
    auto& semitones = *p.getParameters()[semitonesParam];
    auto& bypass = *p.getParameters()[bypassParam];
    juce::AudioBuffer<float> buffer (channels, 256);
    juce::MidiBuffer midi;
    auto runBlocks = [&] (int first, int count)
    {
        for (int b = first; b < first + count; ++b)
        {
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, 0.4f * std::sin (0.03f * (float) (b * 256 + i)));
            semitones.setValue (b % 2 == 0 ? 0.25f : 0.75f);
            bypass.setValue (b % 50 >= 40 ? 1.0f : 0.0f);
            p.processBlock (buffer, midi);
        }
    };

    runBlocks (0, 40);
    waitForAllocationsToSettle();

    long allocations = 0;
    {
        const AllocationScope scope (AllocationScope::thisThreadOnly);
        runBlocks (40, 200);
        allocations = scope.count();
    }

    EXPECT_EQ (allocations, 0) << "over 200 blocks of " << channels << " channel(s)";
    EXPECT_EQ (countBadSamples (buffer).nonFinite, 0);
    EXPECT_GT (rms (buffer.getReadPointer (0), 256), 0.01);
}

INSTANTIATE_TEST_SUITE_P (Layouts, PluginAllocation,
                          testing::Values (LayoutCase { Format::vst3, 2 }, LayoutCase { Format::vst3, 1 },
                                           LayoutCase { Format::vst2, 2 }, LayoutCase { Format::vst2, 1 }),
                          layoutCaseName);
} // namespace
