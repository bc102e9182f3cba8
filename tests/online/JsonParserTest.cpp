/*
 * Checks cmn::JsonParser against juce::JSON::parse. Fixed documents, both well-formed and
 * malformed, must give identical values or both fail. 1500 random documents from DocumentMaker,
 * plus a corruption of each, must agree; the one allowed difference is JUCE accepting a "-" with
 * no digit after it. Nesting past a depth limit must be refused on a 256 KiB stack, even when
 * quotes, escapes or brackets inside strings hide it. sameValue compares results strictly by kind,
 * member order and value, naming the path of the first difference.
 */
#include "TestSupport.h"
#include "online/JsonParser.h"
#include "online/WebRequest.h"

#include <gtest/gtest.h>

#include <random>

using cmn::JsonParser;

namespace
{
/** Same type and value, all the way down, members in the same order. */
::testing::AssertionResult sameValue (const juce::var& a, const juce::var& b, const juce::String& at = "$")
{
    // Builds a failure that names the path, such as $.f[1].g, and prints both values in full.
    auto differ = [&] (const juce::String& what)
    {
        return ::testing::AssertionFailure() << at << ": " << what << " (" << juce::JSON::toString (a, true)
                                             << " against " << juce::JSON::toString (b, true) << ")";
    };

    // Every kind is compared, so an int against an int64 or a double of the same value still
    // fails.
    if (a.isVoid() != b.isVoid() || a.isBool() != b.isBool() || a.isInt() != b.isInt() || a.isInt64() != b.isInt64()
        || a.isDouble() != b.isDouble() || a.isString() != b.isString() || a.isArray() != b.isArray()
        || a.isObject() != b.isObject())
        return differ ("types differ");

    if (a.isArray())
    {
        if (a.size() != b.size())
            return differ ("sizes differ");
        for (int i = 0; i < a.size(); ++i)
            if (auto r = sameValue (a[i], b[i], at + "[" + juce::String (i) + "]"); ! r)
                return r;
        return ::testing::AssertionSuccess();
    }

    if (a.isObject())
    {
        // Members are compared by position, so the same members in a different order count as a
        // difference.
        auto& pa = a.getDynamicObject()->getProperties();
        auto& pb = b.getDynamicObject()->getProperties();
        if (pa.size() != pb.size())
            return differ ("member counts differ");
        for (int i = 0; i < pa.size(); ++i)
        {
            if (pa.getName (i) != pb.getName (i))
                return differ ("member names differ");
            if (auto r = sameValue (pa.getValueAt (i), pb.getValueAt (i), at + "." + pa.getName (i).toString()); ! r)
                return r;
        }
        return ::testing::AssertionSuccess();
    }

    // Doubles are compared numerically, so 0.0 and -0.0 count as equal.
    if (a.isDouble())
        return (double) a == (double) b ? ::testing::AssertionSuccess() : differ ("numbers differ");

    // The kinds are already known to agree here, and both var equality and the printed text must
    // match.
    return a == b && a.toString() == b.toString() ? ::testing::AssertionSuccess() : differ ("values differ");
}

/** Runs a parse on a thread with a small stack: a parser that recursed once per bracket of these
    documents would run off its end at once. */
juce::var parseOnSmallStack (const juce::String& text)
{
    struct Worker : public juce::Thread
    {
        // With the 65536 brackets used below, 256 KiB leaves 4 bytes per level, less than any call
        // frame needs.
        explicit Worker (const juce::String& t) : juce::Thread ("json", 256 * 1024), text (t) {}
        void run() override { result = JsonParser::parse (text); }

        const juce::String text;
        // A non-void placeholder, so a parse that never ran cannot pass for a refusal.
        juce::var result { "not parsed" };
    };

    Worker worker (text);
    worker.startThread();
    // -1 waits without limit, so result is read only after the thread has exited.
    worker.waitForThreadToExit (-1);
    return worker.result;
}

/** A random well-formed document in JUCE's grammar: both quote styles, every escape, numbers of
    every kind, random blanks and trailing commas. */
class DocumentMaker
{
public:
    explicit DocumentMaker (unsigned seed) : random (seed) {}

    // The top level is an object or an array with equal chance, padded with blanks. Depth starts
    // at 0.
    std::string make() { return blanks() + (chance (2) ? object (0) : array (0)) + blanks(); }

private:
    // True with probability 1 in oneIn; pick is uniform over 0 to below − 1.
    bool chance (int oneIn) { return std::uniform_int_distribution<int> (0, oneIn - 1) (random) == 0; }
    int pick (int below) { return std::uniform_int_distribution<int> (0, below - 1) (random); }

    std::string blanks()
    {
        // Two of the six choices are empty, so a third of the time no blank is added.
        static const char* const choices[] = { "", "", " ", "\n", "\t ", "\r\n  " };
        return choices[pick (6)];
    }

    std::string text (char quote, bool forName)
    {
        static const char* const pieces[] = { "a", "Z", "deal", " ", "\\n", "\\t", "\\r", "\\b", "\\f", "\\a", "\\/",
                                              "\\\\", "\\\"", "\\'", "\\u00e9", "\\u20AC", "\\x", "[", "]", "{", "}",
                                              ",", ":", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x8e\xb5" };
        std::string s (1, quote);
        // Names get 1 to 4 pieces and so are never empty, because an empty name is in the
        // malformed list. Values get 0 to 4 pieces.
        const int n = forName ? 1 + pick (4) : pick (5);
        for (int i = 0; i < n; ++i)
        {
            // The pieces include escapes beyond the standard set such as \a and \x, brackets and
            // separators inside strings, and raw multi-byte UTF-8.
            std::string piece = pieces[pick (26)];
            // A one-character piece equal to the quote would end the string early, so it is
            // escaped. Pieces that are already escapes are left alone.
            if (piece.size() == 1 && piece[0] == quote)
                piece = "\\" + piece;
            s += piece;
        }
        // The other quote unescaped inside: only the opening quote closes a string.
        if (chance (3))
            s += quote == '"' ? '\'' : '"';
        return s + quote;
    }

    std::string number()
    {
        // Includes forms JUCE reads its own way, such as 007, "- 3" and "3.". Also values at and
        // just past the 32-bit limits, and one beyond 64 bits.
        static const char* const numbers[] = { "0", "-0", "7", "-12", "2147483647", "2147483648", "-2147483648",
                                               "12345678901234", "-12345678901234", "1.5", "-0.25", "1e3", "2E-2",
                                               "-1.5e+2", "007", "- 3", "99999999999999999999", "3." };
        return numbers[pick (18)];
    }

    std::string value (int depth)
    {
        // Below depth 8, two of nine choices nest deeper; from 8 on only the seven leaves remain.
        // Nesting therefore never passes nine levels, well under the limit of 64.
        switch (pick (depth < 8 ? 9 : 7))
        {
            case 0: return text ('"', false);
            case 1: return text ('\'', false);
            case 2: case 3: return number();
            case 4: return "true";
            case 5: return "false";
            case 6: return "null";
            case 7: return object (depth + 1);
            default: return array (depth + 1);
        }
    }

    std::string array (int depth)
    {
        std::string s = "[";
        const int n = pick (5);
        for (int i = 0; i < n; ++i)
            s += blanks() + value (depth) + blanks() + (i + 1 < n || chance (4) ? "," : "");
        return s + blanks() + "]";
    }

    std::string object (int depth)
    {
        std::string s = "{";
        const int n = pick (5);
        for (int i = 0; i < n; ++i)
            s += blanks() + text ('"', true) + blanks() + ":" + value (depth) + blanks() + (i + 1 < n || chance (4) ? "," : "");
        return s + blanks() + "}";
    }

    std::mt19937 random;
};

/** JUCE's parser takes any character after "-" (and blanks) for a digit; this reader does not. */
bool hasMinusWithoutDigit (const juce::String& text)
{
    // Looks at the first non-blank character after each "-". At the end of the text that character
    // is 0, which also counts as no digit.
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        if (p.getAndAdvance() != '-')
            continue;
        const auto next = *p.findEndOfWhitespace();
        if (next < '0' || next > '9')
            return true;
    }
    return false;
}
} // namespace

TEST (JsonParser, ReadsWhatJuceReadsIntoTheSameValues)
{
    // These cover both quote styles, every escape, a duplicate name, trailing commas, text after a
    // closed document, empty or blank text and lone scalars. Each result must equal JUCE's.
    const char* const documents[] = {
        "{}", "[]", " \n\t[ ] ", "[1, -2, 0, -0, 007, - 5]",
        "[2147483647, 2147483648, -2147483647, -2147483648, 12345678901234, -12345678901234]",
        "[99999999999999999999, 1.5, -0.25, 1e3, 2E-2, -1.5e+2, 3., 0.1e1]",
        R"({"a": "x", "b": 'y', "c": true, "d": false, "e": null, "f": [1, {"g": {}}]})",
        R"(["\"", '\'', "'", '"', "\\", "\/", "\a\b\f\n\r\t", "\x\q", "\u00e9\u20ac\uD83C\uDFB5", "é€🎵"])",
        R"({"dup": 1, "other": 2, "dup": 3})",
        "[1, 2, ]", R"({"a": 1, })", "[[[[[]]]]]", "{\"a\" : [ { \"b\" :\n'c' } ] }",
        "[\"closed\"] and whatever follows", "{} {", R"({"deals_id": "abc", "deals": [{"id": "x"}]})",
        "", "   ", "true", "\"text\"", "12",
    };

    for (auto* text : documents)
        EXPECT_TRUE (sameValue (JsonParser::parse (juce::String::fromUTF8 (text)), juce::JSON::parse (juce::String::fromUTF8 (text))))
            << text;

    const char* const malformed[] = {
        "[", "{", "[1", "[1 2]", "[,]", "[1,,]", "{,}", "{'a': 1}", "{a: 1}", R"({"": 1})", R"({"a" 1})",
        R"({"a": })", R"(["abc)", R"(["\u12G4"])", R"(["\u00"])", R"(["\u0000"])", "[tru]", "[nul]", "[+1]",
        "[1.5x]", "[.5]", "x", "[\"a\\",
    };

    for (auto* text : malformed)
    {
        EXPECT_TRUE (juce::JSON::parse (text).isVoid()) << text;
        EXPECT_TRUE (JsonParser::parse (text).isVoid()) << text;
    }

    // What JUCE's parser makes of a "-" before something that is no digit, only in release builds.
    for (auto* text : { "[-x]", "[- ,1]", "[-\",1]" })
        EXPECT_TRUE (JsonParser::parse (text).isVoid()) << text;
}

TEST (JsonParser, AgreesWithJuceOnRandomDocumentsAndTheirCorruptions)
{
    // A fixed seed, so the corruption applied to each document is the same from run to run.
    std::mt19937 random (20240531);
    int corruptedAccepted = 0;

    for (unsigned seed = 0; seed < 1500; ++seed)
    {
        const auto document = DocumentMaker (seed).make();
        const auto text = juce::String::fromUTF8 (document.data(), (int) document.size());
        SCOPED_TRACE (document);

        const auto ours = JsonParser::parse (text);
        ASSERT_FALSE (ours.isVoid());
        ASSERT_TRUE (sameValue (ours, juce::JSON::parse (text)));

        // A few bytes changed, inserted or removed: whatever this reader accepts, JUCE's parser
        // accepts alike; whatever JUCE's accepts and this one does not has a "-" without a digit.
        auto corrupted = document;
        // Makes one to three edits, each replacing, inserting or removing one byte. The bytes come
        // from a small set of structural, quoting, number, letter and UTF-8 lead bytes.
        for (int i = 0, n = 1 + (int) (random() % 3); i < n && ! corrupted.empty(); ++i)
        {
            static const char bytes[] = "[]{}\"'\\,:-0 ae\xc3";
            const auto at = random() % corrupted.size();
            const char b = bytes[random() % (sizeof (bytes) - 1)];
            switch (random() % 3)
            {
                case 0:  corrupted[at] = b; break;
                case 1:  corrupted.insert (at, 1, b); break;
                default: corrupted.erase (at, 1); break;
            }
        }

        // Decoded as every body from the network is, so bytes that are no UTF-8 become U+FFFD.
        const auto corruptedText = cmn::WebRequest::decodeUtf8 (corrupted.data(), corrupted.size());
        SCOPED_TRACE (corrupted);
        const auto oursCorrupted = JsonParser::parse (corruptedText);
        const auto juceCorrupted = juce::JSON::parse (corruptedText);
        // If this parser accepts, it must produce JUCE's exact value. It may refuse where JUCE
        // accepts only when a "-" has no digit after it.
        if (! oursCorrupted.isVoid())
        {
            ++corruptedAccepted;
            ASSERT_TRUE (sameValue (oursCorrupted, juceCorrupted));
        }
        else if (! juceCorrupted.isVoid())
        {
            ASSERT_TRUE (hasMinusWithoutDigit (corruptedText));
        }
    }

    EXPECT_GT (corruptedAccepted, 100);   // the comparison of corrupted documents was not empty
}

TEST (JsonParser, NestingBeyondTheLimitIsRefusedWhateverHidesIt)
{
    // Gives levels copies of open, then 1, then levels copies of close; for example "[" and "]"
    // with 2 give [[1]].
    auto nest = [] (const juce::String& open, const juce::String& close, int levels)
    {
        return juce::String::repeatedString (open, levels) + "1" + juce::String::repeatedString (close, levels);
    };

    // 64 levels pass and 65 fail, for arrays and objects alike.
    EXPECT_TRUE (parseOnSmallStack (nest ("[", "]", 64)).isArray());
    EXPECT_TRUE (parseOnSmallStack (nest ("[", "]", 65)).isVoid());
    EXPECT_TRUE (parseOnSmallStack (nest ("{\"a\":", "}", 64)).isObject());
    EXPECT_TRUE (parseOnSmallStack (nest ("{\"a\":", "}", 65)).isVoid());
    // Every bracket counts as a level, so 32 array-and-object pairs make 64 levels.
    EXPECT_TRUE (parseOnSmallStack (nest ("[{\"a\":", "}]", 32)).isArray());
    EXPECT_TRUE (parseOnSmallStack (nest ("[{\"a\":", "}]", 33)).isVoid());
    // An array around 63 objects makes 64 levels and passes.
    EXPECT_TRUE (parseOnSmallStack ("[" + nest ("{\"a\":", "}", 63) + "]").isArray());
    // The second argument lowers the limit, here to 3.
    EXPECT_TRUE (JsonParser::parse (nest ("[", "]", 3), 3).isArray());
    EXPECT_TRUE (JsonParser::parse (nest ("[", "]", 4), 3).isVoid());

    // Quotes of either style, escapes, brackets inside strings and JUCE's "-" quirk, each before
    // a full update document's worth (64 KiB) of brackets that a bracket count would miss.
    const char* const prefixes[] = {
        "", "['\"',", "[\"'\",", "[\"\\\"\",", "['\\'',", "[\"\\\\\",", "['\\\\',", "[\"\\u0022\",", "['\\u0027',",
        "[\"]]]]\",", "['}}}',", "[-\",", "[- '", "{\"a\":\"\\\"\",\"b\":", "[\"\\",
    };

    for (auto* prefix : prefixes)
    {
        const auto head = juce::String (prefix);
        // The head plus brackets come to exactly 64 Ki characters. Each document must come back
        // void both unclosed and closed with 64 Ki brackets, whether through depth or through a
        // string the prefix leaves open.
        const auto document = head + juce::String::repeatedString ("[", 64 * 1024 - head.length());
        EXPECT_TRUE (parseOnSmallStack (document).isVoid()) << prefix;
        EXPECT_TRUE (parseOnSmallStack (document + juce::String::repeatedString ("]", 64 * 1024)).isVoid()) << prefix;
    }
}
