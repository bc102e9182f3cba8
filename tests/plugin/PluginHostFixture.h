#pragma once

// Loads a built plug-in (VST 3 bundle or VST 2.4 shared object) into the test process through
// JUCE's own hosting, the way a host would. Every function here runs on the message thread (the
// test's main thread, see tests/TestMain.cpp) and pumps the message loop where the hosting code
// delivers work asynchronously.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace quillet::test
{
/** The formats the host tests load: VST 3 and VST 2.4, in that order. Created on first use. */
juce::AudioPluginFormatManager& hostFormats();

/** A loaded plug-in: the instance and the description it was created from, or the reason it
    could not be loaded. */
struct HostedPlugin
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::PluginDescription description;
    juce::String error;                 // empty when instance is set

    explicit operator bool() const noexcept    { return instance != nullptr; }
    juce::AudioPluginInstance* operator->() const noexcept { return instance.get(); }
};

/** Loads the plug-in in a file: a VST 3 bundle (the .vst3 folder) or a VST 2.4 .so. Finds its
    types with findAllTypesForFile on every format that accepts the file, creates the first type
    (or the one whose name is typeName, if given) with createPluginInstance, then pumps the
    message loop for settleMs so that what the plug-in posted while opening is delivered.
    Must be called on the message thread. */
HostedPlugin loadPlugin (const juce::File& file,
                         double sampleRate = 48000.0,
                         int blockSize = 512,
                         const juce::String& typeName = {},
                         int settleMs = 50);

/** prepareToPlay, then pumps the message loop until the instance reports expectedLatency or
    timeoutMs passes (VST 3 hosting delivers latency changes asynchronously). Returns the latency
    reported at the end. */
int prepareAndWaitForLatency (juce::AudioPluginInstance& instance,
                              double sampleRate,
                              int blockSize,
                              int expectedLatency,
                              int timeoutMs = 2000);

/** getStateInformation on the message thread (VST 3 hosting requires it). Returns false, with
    the block untouched, when called from another thread. */
bool getPluginState (juce::AudioPluginInstance& instance, juce::MemoryBlock& state);

/** getPluginState once the state has stopped changing (five reads 20 ms apart, at most 3 s): the
    plug-in's own message thread records a parameter change in its A/B slot a moment after the
    change, later on a loaded machine. */
bool getSettledPluginState (juce::AudioPluginInstance& instance, juce::MemoryBlock& state);

/** setStateInformation on the message thread, then pumps the message loop for settleMs so that
    the changes the plug-in posts reach the host side. Returns false when called from another
    thread. */
bool setPluginState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& state, int settleMs = 50);

/** The VST 3 plug-in's own IComponent behind a hosted instance (a Steinberg::Vst::IComponent*),
    or null for another format: for tests that call the plug-in's VST 3 interfaces directly, as a
    host or a validator does. */
void* vst3ComponentOf (juce::AudioPluginInstance& instance);

/** Releases the instance's resources and deletes it on the message thread, then pumps the
    message loop so that what the plug-in posted while closing is delivered before its module
    may be unloaded. */
void unloadPlugin (HostedPlugin& plugin, int settleMs = 50);
} // namespace quillet::test
