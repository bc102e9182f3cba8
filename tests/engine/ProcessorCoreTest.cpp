#include "AllocationCounter.h"
#include "TestProcessor.h"
#include "TestSupport.h"
#include "engine/FftAnalyser.h"
#include "engine/PluginParameters.h"

#include <gtest/gtest.h>
#include <thread>

using quillet::test::TestProcessor;

namespace
{
constexpr double rate = 48000.0;
constexpr int fadeSamples = 3600; // 75 ms at 48 kHz

void fill (juce::AudioBuffer<float>& b, float value)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), value, b.getNumSamples());
}

/** Runs numBlocks blocks of a constant input and returns the output, concatenated, of channel 0. */
std::vector<float> run (TestProcessor& p, int numBlocks, int blockSize, float input, bool hostBypass = false)
{
    std::vector<float> out;
    juce::AudioBuffer<float> b (2, blockSize);
    juce::MidiBuffer midi;
    for (int i = 0; i < numBlocks; ++i)
    {
        fill (b, input);
        if (hostBypass)
            p.processBlockBypassed (b, midi);
        else
            p.processBlock (b, midi);
        out.insert (out.end(), b.getReadPointer (0), b.getReadPointer (0) + blockSize);
    }
    return out;
}
} // namespace

TEST (ProcessorCore, BusLayouts)
{
    TestProcessor p;
    using Set = juce::AudioChannelSet;
    struct Case { Set in, out; bool ok; };
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true }, { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::mono(), false }, { Set::mono(), Set::stereo(), true },
        { Set::create5point1(), Set::create5point1(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.ok) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Stereo In");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Stereo Out");
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
}

TEST (ProcessorCore, FadesInFromDryAfterPrepare)
{
    TestProcessor p; // processes by gain -1
    p.prepareToPlay (rate, 512);

    const auto out = run (p, 10, 512, 0.5f);
    EXPECT_NEAR (out[0], 0.5f, 1e-3f);                  // starts from the dry copy...
    EXPECT_NEAR (out[512 + 100], 0.5f - (512 + 101) / float (fadeSamples), 2e-3f);
    EXPECT_FLOAT_EQ (out[fadeSamples + 10], -0.5f);     // ...fully processed after 75 ms
    EXPECT_EQ (p.processCount, 10);                     // the product saw every block of the fade
    EXPECT_EQ (p.bypassedCount, 0);
}

TEST (ProcessorCore, BypassFadesBothWaysAndHostBypassKeepsGains)
{
    TestProcessor p;
    p.prepareToPlay (rate, 480);
    run (p, 10, 480, 0.25f);

    p.setParameter ("bypass", 1.0f);
    auto out = run (p, 10, 480, 0.25f);
    EXPECT_LT (out[100], 0.0f);                         // still mostly processed
    EXPECT_FLOAT_EQ (out.back(), 0.25f);                // fully dry after the fade
    const int processedBefore = p.processCount;
    run (p, 2, 480, 0.25f);
    EXPECT_EQ (p.processCount, processedBefore);        // product processing stopped once at 0

    p.setParameter ("bypass", 0.0f);
    out = run (p, 10, 480, 0.25f);
    EXPECT_FLOAT_EQ (out.back(), -0.25f);

    // The host's bypass replaces only the product's processing; output gain still applies.
    p.setParameter ("out_level", 1.0f);
    out = run (p, 10, 480, 0.25f, true);
    EXPECT_NEAR (out.back(), 0.25f * 1.9952623f, 1e-5f);
}

TEST (ProcessorCore, GainsFollowParametersWithoutAMessageLoop)
{
    TestProcessor p;
    p.setParameter ("in_level", 1.0f);                  // +6 dB
    p.setParameter ("out_level", cmn::levelDbToPosition (-6.0f));
    p.prepareToPlay (rate, 256);

    // No message is pumped anywhere in this test.
    const auto out = run (p, 30, 256, 0.1f);
    EXPECT_NEAR (out.back(), -0.1f * 1.9952623f * 0.5011872f, 1e-5f);

    p.setParameter ("in_level", 0.0f);                  // clears the block before the dry copy
    const auto silent = run (p, 30, 256, 0.1f);
    EXPECT_EQ (silent.back(), 0.0f);
}

TEST (ProcessorCore, ExtraOutputChannelsAreCleared)
{
    TestProcessor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (p.setBusesLayout (layout));
    p.prepareToPlay (rate, 64);

    juce::AudioBuffer<float> b (2, 64);
    fill (b, 0.5f);
    juce::MidiBuffer midi;
    p.processBlock (b, midi);
    EXPECT_EQ (b.getMagnitude (1, 0, 64), 0.0f);
    EXPECT_NEAR (b.getSample (0, 10), 0.5f, 0.01f); // the start of the fade-in from the dry copy
}

TEST (ProcessorCore, MonoInputFeedsBothSidesOfAStereoOutput)
{
    constexpr int latency = 100;
    TestProcessor p (latency); // processes by gain -1
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (p.setBusesLayout (layout));
    p.prepareToPlay (rate, 64);

    // The host's second channel holds whatever its output buffer held: never the input.
    juce::AudioBuffer<float> b (2, 64);
    juce::MidiBuffer midi;
    auto block = [&]
    {
        juce::FloatVectorOperations::fill (b.getWritePointer (0), 0.5f, 64);
        juce::FloatVectorOperations::fill (b.getWritePointer (1), 0.3f, 64);
        p.processBlock (b, midi);
    };

    for (int i = 0; i < 100; ++i) // past the fade-in
        block();
    EXPECT_FLOAT_EQ (b.getSample (0, 63), -0.5f);
    EXPECT_FLOAT_EQ (b.getSample (1, 63), -0.5f);

    // The dry path too, through the bypass.
    p.setParameter ("bypass", 1.0f);
    for (int i = 0; i < 100; ++i)
        block();
    EXPECT_FLOAT_EQ (b.getSample (0, 63), 0.5f);
    EXPECT_FLOAT_EQ (b.getSample (1, 63), 0.5f);
}

TEST (ProcessorCore, BypassUsesTheDrySignalDelayedByTheLatency)
{
    constexpr int latency = 100;
    TestProcessor p (latency);
    p.wetGain = 1.0f;
    p.prepareToPlay (rate, 64);
    EXPECT_EQ (p.getLatencySamples(), latency);

    p.setParameter ("bypass", 1.0f);
    // An impulse through the fully bypassed path comes out exactly `latency` samples later (sent
    // once the dry copy's first samples after the prepare have faded in).
    constexpr int impulseAt = 4 * 64 + 5;
    juce::AudioBuffer<float> b (2, 64);
    juce::MidiBuffer midi;
    std::vector<float> out;
    for (int block = 0; block < 10; ++block)
    {
        b.clear();
        if (block == impulseAt / 64)
            b.setSample (0, impulseAt % 64, 1.0f);
        p.processBlock (b, midi);
        out.insert (out.end(), b.getReadPointer (0), b.getReadPointer (0) + 64);
    }
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ (out[i], i == impulseAt + latency ? 1.0f : 0.0f) << i;
}

// Whenever the output starts again from the dry copy (a prepare, the bypass switched off after a
// full bypass) nothing sets in with a step: the dry copy, when it restarted from silence, fades
// in over as many samples as it is delayed, and the fade over to the product, which restarted
// from silence too, waits twice the latency, until the product gives its steady output.
TEST (ProcessorCore, RestartsFadeInWithoutAStep)
{
    constexpr int latency = 100;
    for (const bool afterBypass : { false, true })
    {
        SCOPED_TRACE (afterBypass ? "bypass off" : "prepare");
        TestProcessor p (latency); // processes by gain -1
        p.prepareToPlay (rate, 50);
        if (afterBypass)
        {
            run (p, 200, 50, 0.5f);
            p.setParameter ("bypass", 1.0f);
            run (p, 200, 50, 0.5f);
            ASSERT_FLOAT_EQ (run (p, 1, 50, 0.5f).back(), 0.5f);
            p.setParameter ("bypass", 0.0f);
        }

        const auto out = run (p, 100, 50, 0.5f);
        for (int i = 0; i < latency; ++i)
            ASSERT_EQ (out[(size_t) i], afterBypass ? 0.5f : 0.0f) << i;
        for (int i = latency; i < 2 * latency; ++i)
            ASSERT_NEAR (out[(size_t) i], afterBypass ? 0.5f : 0.5f * (float) (i - latency) / latency, 1.0e-6f) << i;
        EXPECT_NEAR (out[2 * latency], 0.5f, 1.0e-3f);                         // the fade starts...
        EXPECT_NEAR (out[2 * latency + 1000], 0.5f - 1001.0f / fadeSamples, 2.0e-3f);
        EXPECT_FLOAT_EQ (out[2 * latency + fadeSamples + 10], -0.5f);            // ...and takes 75 ms
        for (size_t i = 1; i < out.size(); ++i)
            ASSERT_LE (std::abs (out[i] - out[i - 1]), 0.5f / latency + 1.0e-6f) << i;
    }

    // A host's reset keeps the output on the product's side: no dry copy first.
    TestProcessor p (latency);
    p.prepareToPlay (rate, 50);
    run (p, 200, 50, 0.5f);
    p.reset();
    for (const auto v : run (p, 4, 50, 0.5f))
        ASSERT_FLOAT_EQ (v, -0.5f);
}

// The product is told to start from silence, on the audio thread, whenever it processes again
// after skipping blocks (a full bypass by the parameter or a host bypass) and after a host's
// reset, which also empties the dry delay: nothing of the old stream comes out.
TEST (ProcessorCore, ProductRestartsFromSilenceAfterBypassAndHostReset)
{
    TestProcessor p (100);
    p.wetGain = 1.0f;
    p.prepareToPlay (rate, 64);
    run (p, 100, 64, 0.5f);
    EXPECT_EQ (p.resetCount, 0);                         // fading out is still processing

    p.setParameter ("bypass", 1.0f);
    run (p, 100, 64, 0.5f);
    EXPECT_EQ (p.resetCount, 0);
    p.setParameter ("bypass", 0.0f);
    run (p, 1, 64, 0.5f);
    EXPECT_EQ (p.resetCount, 1);                         // resumed after the full bypass

    run (p, 1, 64, 0.5f, true);
    run (p, 1, 64, 0.5f);
    EXPECT_EQ (p.resetCount, 2);                         // resumed after a host-bypassed block

    p.setParameter ("bypass", 1.0f);
    run (p, 100, 64, 0.5f);                              // the dry delay holds the constant input
    std::thread host ([&p] { p.reset(); });
    host.join();
    EXPECT_EQ (p.resetCount, 2);                         // not on the host's thread
    const auto out = run (p, 1, 64, 0.0f);
    EXPECT_EQ (*std::max_element (out.begin(), out.end()), 0.0f);
    p.setParameter ("bypass", 0.0f);
    run (p, 1, 64, 0.0f);
    EXPECT_EQ (p.resetCount, 3);
}

// Hosts that keep processing while their transport is stopped send silence for hours. Once a
// second of it has drained through the product and the product's output is silent, the product
// rests; the first block that is not silent is processed at once, from silence.
TEST (ProcessorCore, TheProductRestsOnceSilenceHasDrainedThroughIt)
{
    TestProcessor p (100);
    p.wetGain = 1.0f;
    p.prepareToPlay (rate, 64);
    run (p, 100, 64, 0.5f);   // faded in

    // A second of silence is still processed; then the product rests and the output stays silent.
    const int secondOfBlocks = (int) rate / 64;
    run (p, secondOfBlocks, 64, 0.0f);
    const int processed = p.processCount;
    const auto resting = run (p, 500, 64, 0.0f);
    EXPECT_LE (p.processCount, processed + 2);
    EXPECT_EQ (*std::max_element (resting.begin(), resting.end()), 0.0f);
    EXPECT_EQ (*std::min_element (resting.begin(), resting.end()), 0.0f);

    const int resets = p.resetCount;
    const auto back = run (p, 1, 64, 0.5f);
    EXPECT_EQ (p.resetCount, resets + 1);
    EXPECT_GT (back.front(), 0.0f) << "the block that ends the silence is processed";

    // What a product's filters leave circulating in silence: below -120 dB it counts as silent,
    // above it the product goes on.
    for (const auto& [hum, rests] : { std::pair { 5.0e-7f, true }, std::pair { 1.0e-5f, false } })
    {
        p.hum = hum;
        run (p, secondOfBlocks + 10, 64, 0.0f);
        const int before = p.processCount;
        run (p, 100, 64, 0.0f);
        EXPECT_EQ (p.processCount == before, rests) << hum;
        run (p, 1, 64, 0.5f);
    }

    // Input that is almost but not quite silent keeps the product processing.
    TestProcessor humming (100);
    humming.wetGain = 1.0f;
    humming.prepareToPlay (rate, 64);
    juce::AudioBuffer<float> b (2, 64);
    juce::MidiBuffer midi;
    for (int i = 0; i < 3 * secondOfBlocks; ++i)
    {
        b.clear();
        b.setSample (0, 63, i % 2 == 0 ? 0.0f : 1.0e-30f);   // every other block not silent
        humming.processBlock (b, midi);
    }
    EXPECT_EQ (humming.processCount, 3 * secondOfBlocks);
}

TEST (ProcessorCore, LongBlocksAreProcessedInPiecesWithoutAllocating)
{
    TestProcessor p (37);
    p.prepareToPlay (rate, 128);
    run (p, 40, 128, 0.3f);

    juce::AudioBuffer<float> big (2, 1000);
    juce::AudioBuffer<float> small (2, 1);
    juce::AudioBuffer<float> empty (2, 0);
    fill (big, 0.3f);
    juce::MidiBuffer midi;
    {
        quillet::test::AllocationScope allocations;
        p.processBlock (big, midi);
        p.processBlock (small, midi);
        p.processBlock (empty, midi);
        EXPECT_EQ (allocations.count(), 0);
    }
    p.setParameter ("bypass", 1.0f); // posts the asynchronous update: outside the counted scope
    {
        quillet::test::AllocationScope allocations;
        p.processBlockBypassed (big, midi);
        p.processBlock (big, midi);
        EXPECT_EQ (allocations.count(), 0);
    }
    EXPECT_TRUE (std::isfinite (big.getSample (0, 999)));
}

TEST (ProcessorCore, UnpreparedProcessingIsSilent)
{
    TestProcessor p;
    juce::AudioBuffer<float> b (2, 32);
    fill (b, 0.7f);
    juce::MidiBuffer midi;
    p.processBlock (b, midi);
    EXPECT_EQ (b.getMagnitude (0, 32), 0.0f);
    EXPECT_EQ (p.processCount, 0);

    p.prepareToPlay (rate, 32);
    p.releaseResources();
    fill (b, 0.7f);
    p.processBlock (b, midi);
    EXPECT_EQ (b.getMagnitude (0, 32), 0.0f);
}

TEST (ProcessorCore, AsyncUpdateWritesTheActiveSlotAndListenersHearPrepareAndRelease)
{
    TestProcessor p;
    struct Counter : cmn::PluginProcessor::Listener
    {
        cmn::PluginProcessor* owner = nullptr;
        std::vector<bool> seen;
        void processingStateChanged() override { seen.push_back (owner->isProcessingActive()); }
    } listener;
    listener.owner = &p;
    p.addListener (&listener);
    p.addListener (&listener);

    p.prepareToPlay (rate, 64);
    p.releaseResources();
    EXPECT_EQ (listener.seen, (std::vector<bool> { true, false }));
    p.removeListener (&listener);

    p.setParameter ("semitones", 5.0f);
    ASSERT_TRUE (quillet::test::pumpUntil ([&] {
        return std::abs (p.stateA.getDoubleAttribute ("semitones") - (5.0 + 12.0) / 24.0) < 1e-6;
    }));
}

TEST (ProcessorCore, CurrentProcessorIsTheLastConstructed)
{
    auto first = std::make_unique<TestProcessor>();
    EXPECT_EQ (cmn::PluginProcessor::getCurrentProcessor(), first.get());
    auto second = std::make_unique<TestProcessor>();
    EXPECT_EQ (cmn::PluginProcessor::getCurrentProcessor(), second.get());
    second.reset();
    EXPECT_EQ (cmn::PluginProcessor::getCurrentProcessor(), nullptr);
}

TEST (ProcessorCore, PresetsFolderAndIdentity)
{
    TestProcessor p;
    const auto folder = cmn::PluginProcessor::getPresetsFolder();
    EXPECT_TRUE (folder.getFullPathName().endsWith ("Marvane/Plugin_Presets/MV_Quillet"));
    EXPECT_EQ (p.getName(), "MV Quillet");
    EXPECT_EQ (p.bundleId, "com.marvane.qlt");
    EXPECT_EQ (p.getDefaultState().getTagName(), "MV_Quillet");
    EXPECT_EQ (p.getDefaultState().getStringAttribute ("uid"), "{04C6D348-F041-D486-003F-DD970C58DE41}");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
}

// The analysers run only while an editor is open (startAnalysers on opening, stopAnalysers on
// closing), whatever the order of prepare, release and editors coming and going: prepare builds
// them, and the audio thread feeds them only while they run.
TEST (ProcessorCore, AnalysersRunOnlyWhileAnEditorIsOpenWhateverTheOrder)
{
    struct Case { const char* steps; bool running; };  // P prepare, R release, O open, C close
    const Case cases[] = {
        { "P", false },     { "PO", true },     { "POC", false },  { "OP", true },     { "OPR", false },
        { "OPRP", true },   { "POOC", true },   { "POOCC", false }, { "PCCO", true },  { "POPC", false },
        { "POCO", true },   { "OPCR", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.steps);
        TestProcessor p (0, 7);
        bool prepared = false;
        for (const char* step = c.steps; *step != 0; ++step)
        {
            switch (*step)
            {
                case 'P': p.prepareToPlay (rate, 512); prepared = true; break;
                case 'R': p.releaseResources(); prepared = false; break;
                case 'O': p.startAnalysers(); break;
                case 'C': p.stopAnalysers(); break;
                default: FAIL();
            }
        }

        EXPECT_EQ (p.areAnalysersRunning(), c.running);
        const auto input = p.getAnalyser (true), output = p.getAnalyser (false);
        ASSERT_EQ (input != nullptr, prepared);
        ASSERT_EQ (output != nullptr, prepared);
        if (! prepared)
            continue;

        EXPECT_EQ (input->isThreadRunning(), c.running);
        EXPECT_EQ (output->isThreadRunning(), c.running);

        // Fed only while running: four frames' worth of blocks.
        const auto queuedBefore = input->getNumSamplesQueued() + input->getNumFramesRead() * 2048;
        run (p, 32, 512, 0.25f);
        if (c.running)
            EXPECT_TRUE (quillet::test::pumpUntil ([&] { return input->getNumFramesRead() >= 6 && output->getNumFramesRead() >= 6; }, 5000));
        else
            EXPECT_EQ (input->getNumSamplesQueued() + input->getNumFramesRead() * 2048, queuedBefore);

        while (p.areAnalysersRunning())
            p.stopAnalysers();
    }
}

// Nothing of an idle processor wakes: the parameter trees follow the parameters only while an
// editor is open, an editor that opens finds the tree up to date at once, and then each change
// reaches the tree as it comes, without the trees' own flush timers (which never rest).
TEST (ProcessorCore, ParameterTreesFlushOnlyWhileAnEditorIsOpen)
{
    TestProcessor p (0, 7);
    auto* param = p.parameterState.getParameter (cmn::paramIds::outLevel);
    auto treeHolds = [&] (float normalised)
    {
        const auto child = p.parameterState.state.getChildWithProperty ("id", cmn::paramIds::outLevel);
        return std::abs ((float) child.getProperty ("value") - param->convertFrom0to1 (normalised)) < 1.0e-4f;
    };
    const int slowestFlushMs = 600;

    param->setValueNotifyingHost (0.2f);
    quillet::test::pumpFor (slowestFlushMs);
    EXPECT_FALSE (treeHolds (0.2f));

    auto flushTimersRun = [&] { return ((juce::Timer*) &p.parameterState)->isTimerRunning(); };
    EXPECT_FALSE (flushTimersRun());

    p.startAnalysers();
    EXPECT_TRUE (treeHolds (0.2f));
    param->setValueNotifyingHost (0.6f);
    EXPECT_TRUE (quillet::test::pumpUntil ([&] { return treeHolds (0.6f); }, slowestFlushMs));
    EXPECT_FALSE (flushTimersRun());

    p.stopAnalysers();
    param->setValueNotifyingHost (0.1f);
    quillet::test::pumpFor (slowestFlushMs);
    EXPECT_TRUE (treeHolds (0.6f));
}

// A reader (the spectrum view, on its render thread) keeps the analyser it holds when a prepare
// replaces it under an open editor: stopped, no longer fed, still readable, and gone once the
// reader lets go. The new pair takes the audio.
TEST (ProcessorCore, ReadersKeepTheAnalysersAPrepareReplaces)
{
    TestProcessor p (0, 7);
    p.startAnalysers();
    p.prepareToPlay (rate, 512);
    auto held = p.getAnalyser (true);
    ASSERT_NE (held, nullptr);

    p.prepareToPlay (rate, 512);
    ASSERT_NE (p.getAnalyser (true), held);
    EXPECT_FALSE (held->isThreadRunning());
    EXPECT_EQ (held->getReferenceCount(), 1);

    const auto heldQueued = held->getNumSamplesQueued();
    run (p, 100, 512, 0.5f);
    EXPECT_EQ (held->getNumSamplesQueued(), heldQueued);
    ASSERT_TRUE (quillet::test::pumpUntil ([&] { return p.hasNewAnalyserData(); }, 5000));

    juce::Path path;
    held->getSpectrumPath (path, { 0, 0, 100, 50 }, 0.0f, 20.0f, 20000.0f, -96.0, 12.0);
    EXPECT_FALSE (path.isEmpty());
    EXPECT_EQ (p.getAnalyserLevel (true), -100.0f); // no level readings with these flags
    EXPECT_TRUE (p.getAnalyserSpectrum (path, { 0, 0, 200, 100 }, 0.0f, false));

    p.stopAnalysers();
    p.releaseResources();
    EXPECT_EQ (p.getAnalyser (true), nullptr);
    EXPECT_TRUE (p.getAnalyserSpectrum (path, { 0, 0, 200, 100 }, 0.0f, true));
    EXPECT_TRUE (path.isEmpty());
}
