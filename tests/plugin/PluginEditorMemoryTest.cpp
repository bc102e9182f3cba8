// Opening and closing the editor again and again in a host built on JUCE's hosting, a tone
// playing on an audio thread of the host's: the host's resident memory must not climb with the
// number of openings. After warm-up openings (the first ones make what lives for the whole
// process: fonts, the OpenGL driver, caches), many more must add little. The bound is generous
// (a few megabytes per opening, such as an editor-sized buffer left behind each time, breaks it
// clearly) so that neither the allocator's habits nor a loaded machine make it fail.
//
// The editor never trims the host's heap, so what its threads and the OpenGL driver's free stays
// with the C library, in the arenas of the threads that used it, and is reused at later openings.
// The OpenGL render thread lives on between openings, so its arena is the same each time and that
// memory plateaus within the warm-up; a render thread made anew per opening would take new arenas
// and climb by about 100 MB under Mesa's software rendering, which this test catches.
#include "HostMemory.h"
#include "HostedQuillet.h"
#include "TempFolder.h"

#include <atomic>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace
{
using namespace quillet::test;

/** A 1 kHz tone through the instance at real-time pace, on a thread of its own. */
class TonePlayer
{
public:
    explicit TonePlayer (juce::AudioPluginInstance& p) : instance (p), thread ([this] { run(); }) {}
    ~TonePlayer()
    {
        stop = true;
        thread.join();
    }

private:
    void run()
    {
        constexpr int block = 512;
        const auto channels = juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, block);
        juce::MidiBuffer midi;
        double phase = 0.0;
        auto next = std::chrono::steady_clock::now();
        while (! stop)
        {
            for (int i = 0; i < block; ++i, phase += juce::MathConstants<double>::twoPi * 1000.0 / 48000.0)
                for (int c = 0; c < channels; ++c)
                    buffer.setSample (c, i, 0.25f * (float) std::sin (phase));
            instance.processBlock (buffer, midi);
            next += std::chrono::microseconds (block * 1000000 / 48000);
            std::this_thread::sleep_until (next);
        }
    }

    juce::AudioPluginInstance& instance;
    std::atomic<bool> stop { false };
    std::thread thread;
};

class PluginEditorMemory : public HostedQuilletEditorTest
{
protected:
    ScopedTempHome home;
};

TEST_P (PluginEditorMemory, OpeningAndClosingTheEditorAgainAndAgainHoldsNoMemory)
{
    constexpr int warmUp = 3, measured = 27;
    constexpr double boundMegabytes = 30.0;

    prepare (48000.0, 512);
    TonePlayer tone (instance());

    int openings = 0;
    auto openAndClose = [&]
    {
        auto window = openEditor();
        ASSERT_NE (window, nullptr);
        pumpFor (400); // the editor draws a few frames of the playing tone
        window.reset();
        pumpFor (100);
        if (std::getenv ("QUILLET_MEMORY_TRACE") != nullptr)
            std::printf ("[ memory   ] opening %d: %.1f MB\n", ++openings, residentMegabytes());
    };

    for (int i = 0; i < warmUp; ++i)
        openAndClose();
    const auto afterWarmUp = residentMegabytes();

    for (int i = 0; i < measured; ++i)
        openAndClose();
    const auto atEnd = residentMegabytes();

    std::printf ("[ memory   ] %s: %.1f MB after %d openings, %.1f MB after %d more (%+.1f MB)\n",
                 GetParam() == Format::vst3 ? "VST 3" : "VST 2.4", afterWarmUp, warmUp, atEnd, measured, atEnd - afterWarmUp);
    EXPECT_LT (atEnd - afterWarmUp, boundMegabytes);
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginEditorMemory, testing::Values (Format::vst3, Format::vst2), formatName);
} // namespace
