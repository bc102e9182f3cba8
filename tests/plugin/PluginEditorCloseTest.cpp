// Closing the editor in a host that has run for a while: the host holds a fragmented heap (8
// threads' arenas, blocks of 32 B to 64 KiB, every other one free), a tone plays on the host's
// audio thread, and the editor is opened and closed a few times in each format. The close must
// not hold the host's message thread for long (the host's GUI freezes meanwhile), and nothing the
// close leaves behind may hold it afterwards: a timer on that thread measures the longest gap.
//
// The figures that matter are measured with a 2 GB heap by tools/quillet_editor_close; here the
// heap is smaller, and each bound is judged on the best of five closes (a loaded machine delays
// some of them by far more than the close costs), so that a loaded two-core machine never fails it
// while a teardown that waits on its render thread once per part (120-180 ms) or trims the host's
// heap does.
#include "HostMemory.h"
#include "HostedQuillet.h"
#include "TempFolder.h"
#include "tools/HostLoop.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{
using namespace quillet::test;
using quillet::tools::AudioFeeder;
using quillet::tools::MessageThreadHoldWatch;

class PluginEditorClose : public HostedQuilletEditorTest
{
public:
    static void SetUpTestSuite()
    {
        HostedQuilletEditorTest::SetUpTestSuite();
        heap = std::make_unique<FragmentedHeap> (256);
    }

    static void TearDownTestSuite() { heap.reset(); }

protected:
    ScopedTempHome home;
    static inline std::unique_ptr<FragmentedHeap> heap;
};

TEST_P (PluginEditorClose, ClosingTheEditorHoldsTheHostsMessageThreadBriefly)
{
    constexpr int openings = 5;
    constexpr double closeBoundMs = 100.0, afterBoundMs = 100.0;

    prepare (AudioFeeder::sampleRate, AudioFeeder::blockSize);
    AudioFeeder tone (instance());
    tone.start();

    std::vector<double> closes, afters;
    for (int i = 0; i < openings; ++i)
    {
        auto window = openEditor();
        ASSERT_NE (window, nullptr);
        pumpFor (300); // the editor draws the playing tone

        const auto start = juce::Time::getMillisecondCounterHiRes();
        window.reset();
        closes.push_back (juce::Time::getMillisecondCounterHiRes() - start);

        const MessageThreadHoldWatch watch;
        pumpFor (400);
        afters.push_back (watch.longestHoldMs());
    }
    tone.stop();

    const auto bestClose = *std::min_element (closes.begin(), closes.end());
    const auto bestAfter = *std::min_element (afters.begin(), afters.end());
    juce::String figures;
    for (size_t i = 0; i < closes.size(); ++i)
        figures << juce::String (closes[i], 1) << " ms (then " << juce::String (afters[i], 1) << " ms)  ";
    std::printf ("[ close    ] %s: %s\n", GetParam() == Format::vst3 ? "VST 3" : "VST 2.4", figures.toRawUTF8());
    EXPECT_LT (bestClose, closeBoundMs);
    EXPECT_LT (bestAfter, afterBoundMs);
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginEditorClose, testing::Values (Format::vst3, Format::vst2), formatName);
} // namespace
