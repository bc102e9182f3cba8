/*
 * Parses JSON from the network into juce::var values with a cap on nesting depth. parse hands the
 * text to a BoundedReader, whose readDocument accepts only an object or an array at the top and
 * returns void on any refusal. The private read methods call one another recursively through
 * readAny. They share one character pointer, which each advances past what it consumed, and one
 * level budget that readObject and readArray draw on. Every failure returns false straight up the
 * call chain, so nothing built so far survives.
 */
#include "online/JsonParser.h"

namespace cmn
{
namespace
{
/** Reads the grammar of juce::JSONParser step for step, with a budget of nesting levels. Every
    read returns false where JUCE's parser would throw, and at once when the budget runs out. */
class BoundedReader
{
public:
    BoundedReader (juce::String::CharPointerType text, int maxDepth) : p (text), levelsLeft (maxDepth) {}

    juce::var readDocument()
    {
        juce::var result;
        skipWhitespace();

        bool ok = false;
        if (matchIf ('{'))
            ok = readObject (result);
        else if (matchIf ('['))
            ok = readArray (result);

        // Characters after the closing bracket are never looked at, so "[1] junk" still yields
        // [1].
        return ok ? result : juce::var();
    }

private:
    juce::String::CharPointerType p;
    int levelsLeft;

    void skipWhitespace() { p = p.findEndOfWhitespace(); }

    /** The next character; at the end of the text it stays there and gives 0 every time. */
    juce::juce_wchar readChar() { return p.isEmpty() ? 0 : p.getAndAdvance(); }

    bool matchIf (char c)
    {
        if (*p != (juce::juce_wchar) c)
            return false;
        ++p;
        return true;
    }

    bool matchWord (const char* rest)
    {
        while (*rest != 0)
            if (! matchIf (*rest++))
                return false;
        return true;
    }

    // With maxDepth 2, "[[1]]" takes the budget from 2 to 0 and passes, while "[[[1]]]" reaches -1
    // on its third bracket and is refused.
    bool enterLevel() { return --levelsLeft >= 0; }
    void leaveLevel() { ++levelsLeft; }

    bool readAny (juce::var& result)
    {
        skipWhitespace();
        const auto start = p;

        switch (readChar())
        {
            case '{':  return readObject (result);
            case '[':  return readArray (result);
            case '"':  return readString ('"', result);
            case '\'': return readString ('\'', result);

            // A blank between the sign and the digits is skipped, so "- 5" reads as -5.
            case '-':
                skipWhitespace();
                return readNumber (true, result);

            case '0': case '1': case '2': case '3': case '4':
            case '5': case '6': case '7': case '8': case '9':
                // The switch already consumed this digit; stepping back lets readNumber read it as
                // its first digit.
                p = start;
                return readNumber (false, result);

            case 't':
                result = true;
                return matchWord ("rue");

            case 'f':
                result = false;
                return matchWord ("alse");

            case 'n':
                result = juce::var();
                return matchWord ("ull");

            default:
                return false;
        }
    }

    bool readNumber (bool negative, juce::var& result)
    {
        const auto start = p;
        const auto first = readChar();
        if (first < '0' || first > '9')
            return false;

        // Wraps on overflow as JUCE's int64 accumulator does in practice, without its undefined behaviour.
        auto magnitude = (juce::uint64) (first - '0');

        for (;;)
        {
            const auto before = p;
            const auto c = readChar();

            if (c >= '0' && c <= '9')
            {
                magnitude = magnitude * 10 + (juce::uint64) (c - '0');
                continue;
            }

            // A fraction or exponent restarts from the first digit and hands the whole number to
            // JUCE's double reader; the sign, already consumed, is applied afterwards.
            if (c == 'e' || c == 'E' || c == '.')
            {
                p = start;
                const auto value = juce::CharacterFunctions::readDoubleValue (p);
                result = negative ? -value : value;
                return true;
            }

            // These characters end a number, and p steps back so the caller sees the terminator;
            // anything else, as in "12x", refuses the document.
            if (juce::CharacterFunctions::isWhitespace (c) || c == ',' || c == '}' || c == ']' || c == 0)
            {
                p = before;
                break;
            }

            return false;
        }

        const auto value = (juce::int64) (negative ? juce::uint64 (0) - magnitude : magnitude);
        // Magnitudes of 2^31 and above stay 64-bit: "2147483647" becomes an int, "2147483648" an
        // int64, and "-2147483648" also an int64, since the test looks at the magnitude rather
        // than the signed value.
        if (((juce::int64) magnitude >> 31) != 0)
            result = value;
        else
            result = (int) value;
        return true;
    }

    bool readString (juce::juce_wchar quote, juce::var& result)
    {
        juce::MemoryOutputStream buffer (256);

        for (;;)
        {
            auto c = readChar();
            if (c == quote)
                break;

            if (c == '\\')
            {
                c = readChar();

                switch (c)
                {
                    case 'a': c = '\a'; break;
                    case 'b': c = '\b'; break;
                    case 'f': c = '\f'; break;
                    case 'n': c = '\n'; break;
                    case 'r': c = '\r'; break;
                    case 't': c = '\t'; break;

                    case 'u':
                        c = 0;
                        for (int i = 0; i < 4; ++i)
                        {
                            const auto digit = juce::CharacterFunctions::getHexDigitValue (readChar());
                            if (digit < 0)
                                return false;
                            c = (juce::juce_wchar) ((c << 4) + (juce::juce_wchar) digit);
                        }
                        break;

                    default:   // '"', '\'', '\\', '/' and any other character stand for themselves
                        break;
                }
            }

            if (c == 0)   // the end of the text, or an escaped zero
                return false;

            buffer.appendUTF8Char (c);
        }

        result = buffer.toUTF8();
        return true;
    }

    bool readObject (juce::var& result)
    {
        if (! enterLevel())
            return false;

        auto* object = new juce::DynamicObject();
        // From here result owns the object, so an early false leaves it to be freed with result;
        // the level taken is not given back on failure, which does not matter because the whole
        // read then ends.
        result = object;
        auto& properties = object->getProperties();

        for (;;)
        {
            skipWhitespace();
            const auto c = readChar();
            // Checking for '}' before each key accepts both "{}" and a trailing comma such as
            // {"a":1,}.
            if (c == '}')
                break;
            if (c != '"')
                return false;

            juce::var name;
            // Keys must be double-quoted and non-empty; a repeated key overwrites the earlier
            // value.
            if (! readString ('"', name) || name.toString().isEmpty())
                return false;

            skipWhitespace();
            if (readChar() != ':')
                return false;

            juce::var value;
            if (! readAny (value))
                return false;
            properties.set (juce::Identifier (name.toString()), std::move (value));

            skipWhitespace();
            if (matchIf (','))
                continue;
            if (matchIf ('}'))
                break;
            return false;
        }

        leaveLevel();
        return true;
    }

    bool readArray (juce::var& result)
    {
        if (! enterLevel())
            return false;

        result = juce::Array<juce::var>();
        // The pointer stays valid because result is not reassigned while items are added.
        auto* items = result.getArray();

        for (;;)
        {
            skipWhitespace();
            if (matchIf (']'))
                break;
            if (p.isEmpty())
                return false;

            juce::var item;
            if (! readAny (item))
                return false;
            items->add (std::move (item));

            skipWhitespace();
            if (matchIf (','))
                continue;
            if (matchIf (']'))
                break;
            return false;
        }

        leaveLevel();
        return true;
    }
};
} // namespace

juce::var JsonParser::parse (const juce::String& text, int maxDepth)
{
    // A negative limit is clamped to 0, which refuses every document because the first bracket
    // already exhausts the budget.
    return BoundedReader (text.getCharPointer(), juce::jmax (0, maxDepth)).readDocument();
}
} // namespace cmn
