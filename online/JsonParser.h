#pragma once

#include <juce_core/juce_core.h>

namespace cmn
{
/** A JSON reader for text from the network, with a fixed limit on nesting.

    It reads what juce::JSON::parse reads and builds the same values: objects, arrays, strings in
    double or single quotes with JUCE's escapes, numbers as int, int64 or double, true, false and
    null; a trailing comma in an object or array is allowed and text after the outer object or
    array is ignored, as JUCE does. Unlike JUCE's parser, which recurses once per level with
    nothing to stop it (so a few kilobytes of brackets run its thread out of stack), it never
    nests deeper than maxDepth arrays and objects: a document that does is refused like any other
    malformed one. The limit holds by construction, for every input, not by a scan beforehand.

    Where JUCE's parser takes a character that is no digit for the first digit of a number after
    "-" (it only asserts), this reader refuses the document. Safe on any thread. */
class JsonParser
{
public:
    /** Far more than any of our documents needs, far less than a thread's stack allows. */
    static constexpr int defaultMaxDepth = 64;

    /** The outer object or array of the text; void when the text is malformed, nests deeper than
        maxDepth, or holds neither. */
    static juce::var parse (const juce::String& text, int maxDepth = defaultMaxDepth);
};
} // namespace cmn
