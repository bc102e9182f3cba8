/*
 * Parses version texts into numbers: readLeading reads a signed decimal prefix that saturates at
 * the type's limits, and PluginVersion takes its identity strings from the product constants and
 * its three numbers from the text's parts.
 */
#include "online/PluginVersion.h"

#include "engine/ProductInfo.h"

#include <limits>

namespace cmn
{
namespace
{
template <typename Int>
Int readLeading (const juce::String& text)
{
    auto p = text.getCharPointer();
    while (p.isWhitespace())
        ++p;

    bool negative = false;
    // A lone sign with no digits after it still gives 0.
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }

    // Accumulated towards the sign's side so that the most negative value is reachable.
    constexpr auto low = std::numeric_limits<Int>::min();
    constexpr auto high = std::numeric_limits<Int>::max();
    Int value = 0;

    for (; *p >= '0' && *p <= '9'; ++p)
    {
        const auto digit = (Int) (*p - '0');
        if (negative)
        {
            // Checked before each step: for int, "-2147483648" reaches the minimum exactly, and
            // one more digit returns the limit without reading further.
            if (value < (low + digit) / 10)
                return low;
            value = (Int) (value * 10 - digit);
        }
        else
        {
            // "2147483648" stops at 214748364 with digit 8: (2147483647 - 8) / 10 is 214748363, so
            // the maximum is returned.
            if (value > (high - digit) / 10)
                return high;
            value = (Int) (value * 10 + digit);
        }
    }

    return value;
}
} // namespace

int readLeadingInt (const juce::String& text) { return readLeading<int> (text); }
juce::int64 readLeadingInt64 (const juce::String& text) { return readLeading<juce::int64> (text); }

PluginVersion::PluginVersion (const juce::String& text)
    : company (product::maker),
      productName (product::name),
      internalName (product::name),
      fileDescription (product::name),
      legalCopyright (juce::String ("Copyright (c) ") + product::maker + ". All rights reserved."),
      originalFileName (product::name),
      versionString (text)
{
    juce::StringArray parts;
    parts.addTokens (text, ",.", {});
    parts.trim();
    // Blank parts are removed before indexing, so each number comes from the next part that has
    // text.
    parts.removeEmptyStrings();

    if (parts.size() >= 3)
        build = readLeadingInt (parts[2]);
    if (parts.size() >= 2)
        minor = readLeadingInt (parts[1]);
    if (parts.size() >= 1)
        major = readLeadingInt (parts[0]);
}
} // namespace cmn
