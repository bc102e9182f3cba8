#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace cmn
{
/** The text of a number written into an XML attribute by the processor (A/B slots, default state,
    preset elements, the control panel position): exactly what juce::XmlElement::setAttribute
    writes for the value widened to double, e.g. 0.0, 0.5, 0.550000011920929, -12.0. */
juce::String numberText (float value);

/** Reads a whole attribute text as a number: surrounding blanks are allowed, anything else that is
    not part of the number makes the text unparsable. Infinities and NaN come back as parsed; the
    caller decides what to do with them. Returns nothing for empty or unparsable text. */
std::optional<double> parseNumberText (const juce::String& text);

/** The attribute read as a finite number clamped to lo..hi, or nothing when it is absent,
    unparsable or not finite. */
std::optional<double> readFiniteAttribute (const juce::XmlElement& element, const juce::String& name,
                                           double lo, double hi);
} // namespace cmn
