#pragma once

// Loading a built plug-in the way a host does, for the measuring tools.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>
#include <memory>

namespace quillet::tools
{
/** Loads the first plug-in in the file with JUCE's hosting and prepares it; its description goes
    to `description`. Null (with the reason on stderr) when there is none or it does not load. */
inline std::unique_ptr<juce::AudioPluginInstance> loadPreparedPlugin (juce::AudioPluginFormatManager& formats, const juce::File& file,
                                                                       double sampleRate, int blockSize,
                                                                       juce::PluginDescription& description)
{
    juce::OwnedArray<juce::PluginDescription> types;
    for (auto* format : formats.getFormats())
        if (types.isEmpty() && format->fileMightContainThisPluginType (file.getFullPathName()))
            format->findAllTypesForFile (types, file.getFullPathName());

    if (types.isEmpty())
    {
        std::fprintf (stderr, "No plug-in in %s\n", file.getFullPathName().toRawUTF8());
        return nullptr;
    }

    juce::String error;
    auto instance = formats.createPluginInstance (*types.getFirst(), sampleRate, blockSize, error);
    if (instance == nullptr)
    {
        std::fprintf (stderr, "%s: %s\n", file.getFullPathName().toRawUTF8(), error.toRawUTF8());
        return nullptr;
    }

    description = *types.getFirst();
    instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);
    return instance;
}
} // namespace quillet::tools
