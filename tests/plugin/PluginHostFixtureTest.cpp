// The host fixture's own failure paths: what a host test sees when the plug-in it names is
// missing or is not a plug-in. Loading real plug-ins is covered by the host tests of the built
// plug-ins.
#include <gtest/gtest.h>
#include "TempFolder.h"

#include "PluginHostFixture.h"

namespace
{
using quillet::test::loadPlugin;

struct TempFolder
{
    juce::File dir = quillet::test::createUniqueTempFolder ("quillet-host-fixture");
    ~TempFolder() { dir.deleteRecursively(); }
};

TEST (PluginHostFixture, OffersVst3AndVst2Hosting)
{
    auto& formats = quillet::test::hostFormats();
    ASSERT_EQ (formats.getNumFormats(), 2);
    EXPECT_EQ (formats.getFormat (0)->getName(), "VST3");
    EXPECT_EQ (formats.getFormat (1)->getName(), "VST");
}

TEST (PluginHostFixture, ReportsFilesThatHoldNoPlugin)
{
    TempFolder temp;

    // A VST 3 bundle whose binary is not a shared object, a .so that is text, and a path that
    // does not exist: each gives an error and no instance, and never a crash.
    const auto bundle = temp.dir.getChildFile ("Broken.vst3");
    ASSERT_TRUE (bundle.getChildFile ("Contents/x86_64-linux").createDirectory());
    ASSERT_TRUE (bundle.getChildFile ("Contents/x86_64-linux/Broken.so").replaceWithText ("not a library"));

    const auto notALibrary = temp.dir.getChildFile ("broken.so");
    ASSERT_TRUE (notALibrary.replaceWithText ("not a library"));

    for (const auto& file : { bundle, notALibrary, temp.dir.getChildFile ("missing.vst3") })
    {
        auto plugin = loadPlugin (file);
        EXPECT_FALSE (plugin) << file.getFullPathName();
        EXPECT_TRUE (plugin.error.isNotEmpty()) << file.getFullPathName();
        EXPECT_TRUE (plugin.error.contains (file.getFullPathName())) << plugin.error;
    }
}

TEST (PluginHostFixture, StateCallsRefuseOtherThreads)
{
    // The state helpers work only on the message thread; a worker thread gets false back
    // instead of a call into the plug-in. No plug-in is needed to check the refusal.
    struct Null : juce::AudioPluginInstance
    {
        const juce::String getName() const override                  { return "Null"; }
        void prepareToPlay (double, int) override                    {}
        void releaseResources() override                             {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        double getTailLengthSeconds() const override                 { return 0; }
        bool acceptsMidi() const override                            { return false; }
        bool producesMidi() const override                           { return false; }
        juce::AudioProcessorEditor* createEditor() override          { return nullptr; }
        bool hasEditor() const override                              { return false; }
        int getNumPrograms() override                                { return 1; }
        int getCurrentProgram() override                             { return 0; }
        void setCurrentProgram (int) override                        {}
        const juce::String getProgramName (int) override             { return {}; }
        void changeProgramName (int, const juce::String&) override   {}
        void getStateInformation (juce::MemoryBlock& b) override     { b.append ("x", 1); ++calls; }
        void setStateInformation (const void*, int) override         { ++calls; }
        void fillInPluginDescription (juce::PluginDescription&) const override {}
        std::atomic<int> calls { 0 };
    } plugin;

    bool gotOnWorker = true, setOnWorker = true;
    std::thread worker ([&]
    {
        juce::MemoryBlock block;
        gotOnWorker = quillet::test::getPluginState (plugin, block);
        setOnWorker = quillet::test::setPluginState (plugin, block, 0);
    });
    worker.join();

    EXPECT_FALSE (gotOnWorker);
    EXPECT_FALSE (setOnWorker);
    EXPECT_EQ (plugin.calls.load(), 0);

    juce::MemoryBlock block;
    EXPECT_TRUE (quillet::test::getPluginState (plugin, block));
    EXPECT_EQ (block.getSize(), 1u);
    EXPECT_TRUE (quillet::test::setPluginState (plugin, block, 0));
    EXPECT_EQ (plugin.calls.load(), 2);
}
} // namespace
