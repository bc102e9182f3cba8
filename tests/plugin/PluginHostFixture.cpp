/*
 * Hosts a built plug-in inside the test process, sharing one format manager that is built lazily.
 * loadPlugin asks each registered format for the types in a file, picks one type and creates an
 * instance. The state helpers read or write the plug-in's state chunk, but only on the message
 * thread. unloadPlugin releases the instance and deletes it. After any step that may post
 * asynchronous work, the helpers pump the message loop so that the work is delivered before the
 * caller continues.
 */
#include "PluginHostFixture.h"

#include "TestSupport.h"

namespace quillet::test
{
namespace
{
bool onMessageThread()
{
    return juce::MessageManager::getInstance()->isThisTheMessageThread();
}
} // namespace

juce::AudioPluginFormatManager& hostFormats()
{
    // The statics and the run-once lambda add the formats only on the first call, with VST3 at
    // index 0 and VST at index 1.
    static juce::AudioPluginFormatManager formats;
    static const bool added = []
    {
        formats.addFormat (new juce::VST3PluginFormat());
        formats.addFormat (new juce::VSTPluginFormat());
        return true;
    }();
    juce::ignoreUnused (added);
    return formats;
}

HostedPlugin loadPlugin (const juce::File& file, double sampleRate, int blockSize,
                         const juce::String& typeName, int settleMs)
{
    HostedPlugin result;

    if (! onMessageThread())
    {
        result.error = "loadPlugin must run on the message thread";
        return result;
    }

    if (! file.exists())
    {
        result.error = "No such plug-in file: " + file.getFullPathName();
        return result;
    }

    auto& formats = hostFormats();
    const auto path = file.getFullPathName();
    juce::OwnedArray<juce::PluginDescription> types;

    // The loop stops at the first format that yields any type, so later formats are never probed
    // for that file.
    for (int i = 0; i < formats.getNumFormats() && types.isEmpty(); ++i)
    {
        auto* format = formats.getFormat (i);

        if (format->fileMightContainThisPluginType (path))
            format->findAllTypesForFile (types, path);
    }

    if (types.isEmpty())
    {
        result.error = "No VST 3 or VST 2.4 plug-in found in " + path;
        return result;
    }

    const juce::PluginDescription* chosen = types.getFirst();

    if (typeName.isNotEmpty())
    {
        chosen = nullptr;

        // The loop does not break, so when several types share the name, the last match is the one
        // chosen.
        for (auto* t : types)
            if (t->name == typeName)
                chosen = t;

        if (chosen == nullptr)
        {
            result.error = "No plug-in named \"" + typeName + "\" in " + path;
            return result;
        }
    }

    result.description = *chosen;
    juce::String error;
    result.instance = formats.createPluginInstance (result.description, sampleRate, blockSize, error);

    if (result.instance == nullptr)
        result.error = error.isNotEmpty() ? error : "The plug-in could not be created: " + path;

    // The loop is pumped even when creation failed, so a failed load also waits settleMs.
    pumpFor (settleMs);
    return result;
}

int prepareAndWaitForLatency (juce::AudioPluginInstance& instance, double sampleRate, int blockSize,
                              int expectedLatency, int timeoutMs)
{
    instance.setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance.prepareToPlay (sampleRate, blockSize);
    // pumpUntil gives up at timeoutMs, so callers must compare the returned latency with the one
    // they expected.
    pumpUntil ([&] { return instance.getLatencySamples() == expectedLatency; }, timeoutMs);
    return instance.getLatencySamples();
}

bool getPluginState (juce::AudioPluginInstance& instance, juce::MemoryBlock& state)
{
    if (! onMessageThread())
        return false;

    state.reset();
    instance.getStateInformation (state);
    return true;
}

bool getSettledPluginState (juce::AudioPluginInstance& instance, juce::MemoryBlock& state)
{
    juce::MemoryBlock previous;
    // Ends after five reads in a row equal to the previous one, or after 150 reads (about 3 s at
    // 20 ms each). It returns true even if the state never settled.
    for (int unchanged = 0, reads = 0; unchanged < 5 && reads < 150; ++reads)
    {
        pumpFor (20);
        if (! getPluginState (instance, state))
            return false;
        unchanged = state == previous ? unchanged + 1 : 0;
        previous = state;
    }
    return true;
}

bool setPluginState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& state, int settleMs)
{
    if (! onMessageThread())
        return false;

    instance.setStateInformation (state.getData(), (int) state.getSize());
    pumpFor (settleMs);
    return true;
}

void* vst3ComponentOf (juce::AudioPluginInstance& instance)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        // Only the VST3 callback is overridden, so any other format leaves component null.
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        void* component = nullptr;
    } visitor;
    instance.getExtensions (visitor);
    return visitor.component;
}

void unloadPlugin (HostedPlugin& plugin, int settleMs)
{
    jassert (onMessageThread());

    // A plug-in that failed to load has a null instance; it is skipped, but the loop is still
    // pumped.
    if (plugin.instance != nullptr)
    {
        plugin.instance->releaseResources();
        plugin.instance.reset();
    }

    pumpFor (settleMs);
}
} // namespace quillet::test
