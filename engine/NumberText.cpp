#include "engine/NumberText.h"

#include <charconv>
#include <cmath>

namespace cmn
{
juce::String numberText (float value)
{
    // juce::var serialises doubles with the same function XmlElement::setAttribute uses.
    return juce::var ((double) value).toString();
}

std::optional<double> parseNumberText (const juce::String& text)
{
    const auto trimmed = text.trim().toStdString();
    if (trimmed.empty())
        return std::nullopt;

    const char* begin = trimmed.data();
    const char* end = begin + trimmed.size();
    if (*begin == '+') // written by some tools; std::from_chars does not take it
        ++begin;

    double value = 0.0;
    const auto [ptr, ec] = std::from_chars (begin, end, value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range && ptr == end)
        return std::nullopt; // beyond double: as unusable as an infinity
    if (ec != std::errc() || ptr != end)
        return std::nullopt;

    return value;
}

std::optional<double> readFiniteAttribute (const juce::XmlElement& element, const juce::String& name,
                                           double lo, double hi)
{
    const auto* text = element.hasAttribute (name) ? &element.getStringAttribute (name) : nullptr;
    if (text == nullptr)
        return std::nullopt;

    const auto value = parseNumberText (*text);
    if (! value || ! std::isfinite (*value))
        return std::nullopt;

    return juce::jlimit (lo, hi, *value);
}
} // namespace cmn
