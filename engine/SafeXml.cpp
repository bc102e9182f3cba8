/*
 * Checks a text against a narrow XML form and a nesting limit before the parser may see it. A
 * first pass checks each '&' outside comments. A second pass walks the markup from an optional
 * leading declaration: it skips character data, checks comments, and counts depth on start and end
 * tags while reading attributes. Both passes end comments through endOfComment, so they agree on
 * where one ends. Any departure returns false at once.
 */
#include "engine/SafeXml.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>
#include <string_view>

namespace cmn
{
namespace
{
    constexpr std::string_view commentStart { "<!--" }, commentEnd { "-->" };

    /** Where the comment that starts at `start` ends (just after its "-->", the first one after
        the opening, as the parser finds it), or npos when it is not closed. */
    size_t endOfComment (std::string_view text, size_t start)
    {
        // The search starts after the opening, so "<!-->" and "<!--->" count as unclosed: the
        // dashes of the opening cannot close it.
        const auto end = text.find (commentEnd, start + commentStart.size());
        return end == std::string_view::npos ? end : end + commentEnd.size();
    }

    bool hasOnlyCompleteReferences (const char* text, size_t length)
    {
        const std::string_view view (text, length);

        for (size_t i = 0; i < length; ++i)
        {
            // The parser skips comments whole; their text is no reference.
            if (view.compare (i, commentStart.size(), commentStart) == 0)
            {
                const auto end = endOfComment (view, i);
                if (end == std::string_view::npos)
                    return true;   // not closed: refused by the structure check
                // One before the end, because the loop's ++i steps onto the first character after
                // the comment.
                i = end - 1;
                continue;
            }

            if (text[i] != '&')
                continue;

            size_t j = i + 1;
            if (j < length && text[j] == '#')
            {
                const bool hex = ++j < length && (text[j] == 'x' || text[j] == 'X');
                if (hex)
                    ++j;

                const auto digitsStart = j;
                std::uint64_t code = 0;
                // At most 13 digits are read: one past either limit, so an overlong run shows up
                // below. 13 decimal digits stay under 10^13 and 13 hex digits take 52 bits, so
                // code cannot overflow.
                for (; j < length && j - digitsStart <= 12; ++j)
                {
                    const int digit = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[j])
                                          : (text[j] >= '0' && text[j] <= '9' ? text[j] - '0' : -1);
                    if (digit < 0)
                        break;
                    code = code * (hex ? 16u : 10u) + (std::uint64_t) digit;
                }

                // Refused, for example: "&#;" (no digits), "&#65" at the end (no ';'), "&#0;" and
                // "&#x110000;" (outside 1..0x10FFFF).
                if (j == digitsStart || j - digitsStart > (hex ? 8u : 12u) || j >= length || text[j] != ';'
                    || code == 0 || code > 0x10ffff)
                    return false;
            }
            else
            {
                const auto nameStart = j;
                while (j < length && (juce::CharacterFunctions::isLetterOrDigit (text[j]) || text[j] == '_'))
                    ++j;
                if (j == nameStart || j >= length || text[j] != ';')
                    return false;
            }

            // j is at the ';', and the loop's ++i moves past it.
            i = j;
        }

        return true;
    }
} // namespace

bool isSafeToParse (const char* text, size_t length, int maximumDepth)
{
    if (! hasOnlyCompleteReferences (text, length))
        return false;

    size_t i = 0;
    // Past the end this gives '\0', which matches none of the characters looked for, so lookaheads
    // need no bounds checks.
    auto at = [text, length, &i] (size_t offset = 0) { return i + offset < length ? text[i + offset] : '\0'; };
    auto skipBlanks = [&] { while (i < length && juce::CharacterFunctions::isWhitespace (text[i])) ++i; };
    auto isNameChar = [] (char c)
    {
        // Bytes from 0x80 up pass, so names in UTF-8 are accepted byte by byte.
        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.'
            || (unsigned char) c >= 0x80;
    };
    auto skipName = [&]
    {
        const auto start = i;
        while (i < length && isNameChar (text[i]))
            ++i;
        return i > start;
    };

    skipBlanks();
    const std::string_view view (text, length);
    // A declaration is only allowed here. Any later "<?", and likewise "<!DOCTYPE" or "<![CDATA[",
    // fails skipName, since '?' and '!' are not name characters.
    if (view.compare (i, 5, "<?xml") == 0)
    {
        const auto end = view.find ("?>", i);
        if (end == std::string_view::npos)
            return false;
        i = end + 2;
    }

    int depth = 0;
    while (i < length)
    {
        if (at() != '<')
        {
            ++i;
            continue;
        }

        // A comment, as hand-edited files may hold: well-formed, so "--" only at its end.
        if (view.compare (i, commentStart.size(), commentStart) == 0)
        {
            const auto end = endOfComment (view, i);
            if (end == std::string_view::npos)
                return false;

            // The text between "<!--" and "-->". For "<!---->" this is 7 - 3 - 0 - 4 = 0
            // characters.
            const auto body = view.substr (i + commentStart.size(), end - commentEnd.size() - i - commentStart.size());
            // A body ending in '-' would form "--" with the closing "-->", as in "<!-- a --->".
            if (body.find ("--") != std::string_view::npos || (! body.empty() && body.back() == '-'))
                return false;

            i = end;
            continue;
        }

        if (at (1) == '/')
        {
            const auto* end = static_cast<const char*> (std::memchr (text + i, '>', length - i));
            // A close with no open element would take depth below zero.
            if (end == nullptr || depth == 0)
                return false;
            i = (size_t) (end - text) + 1;
            --depth;
            continue;
        }

        ++i;
        // The '<' has been passed; an element name must follow at once.
        if (! skipName())
            return false;

        for (;;)
        {
            skipBlanks();
            if (at() == '/' && at (1) == '>')
            {
                i += 2;
                break;
            }
            if (at() == '>')
            {
                ++i;
                // Only an opening '>' counts, since "/>" closes the element it opens.
                if (++depth > maximumDepth)
                    return false;
                break;
            }

            if (! skipName())
                return false;
            skipBlanks();
            if (at() != '=')
                return false;
            ++i;
            skipBlanks();

            const char quote = at();
            if (quote != '"' && quote != '\'')
                return false;
            // Quoted text runs to the matching quote, so the other quote character may appear
            // inside a value.
            for (++i; i < length && text[i] != quote; ++i)
                if (text[i] == '<')
                    return false;
            // The text ended inside an attribute value.
            if (i >= length)
                return false;
            ++i;
        }
    }

    return true;
}
} // namespace cmn
