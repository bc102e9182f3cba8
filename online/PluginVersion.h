#pragma once

#include <juce_core/juce_core.h>

namespace cmn
{
/** Reads a number the way the C library's atoi/atoll read one: optional leading blanks and a
    sign, then decimal digits up to the first other character; 0 when there are none. Unlike
    them it never overflows: a value past the type's range saturates at its limit. */
int readLeadingInt (const juce::String& text);
juce::int64 readLeadingInt64 (const juce::String& text);

/** The product's identity strings and a version text split into major, minor and build. */
class PluginVersion
{
public:
    /** Splits the text at every "," and "."; blank parts are dropped, parts past the third are
        ignored and missing ones are 0 ("2,5" gives 2.5.0, "1..2" gives 1.2.0). */
    explicit PluginVersion (const juce::String& versionString);
    virtual ~PluginVersion() = default;

    juce::String company;
    juce::String productName;
    juce::String internalName;
    juce::String fileDescription;
    juce::String legalCopyright;
    juce::String originalFileName;
    juce::String versionString;
    int major = 0, minor = 0, build = 0;
    juce::String comments;
};
} // namespace cmn
