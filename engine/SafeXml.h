#pragma once

#include <cstddef>

namespace cmn
{
/** Whether JUCE's parser can be given the text safely: the text must keep to the plain XML
    our own writer produces (an optional leading declaration; elements whose attributes are all
    name="value" or name='value' with no '<' in a value; text; end tags), plus well-formed
    comments between them (as hand-edited files may hold), and nest no deeper than
    maximumDepth. Refused, among others:
    - deep nesting: the parser and every copy or deletion of the tree recurse once per level,
      and the host's thread may have a small stack;
    - document type declarations: the parser expands the entities one defines without bounds;
    - processing instructions after the declaration: the parser loops forever on one that is
      followed by text inside an element;
    - CDATA sections, which our writer never produces, and comments that are not closed or
      hold "--" anywhere but at their end;
    - a character or entity reference that is not complete ("&#x" at the end of the text makes
      the parser read past it): every '&' must start "&name;", "&#digits;" or "&#xhex;" naming
      a character from 1 to 0x10FFFF.
    On text that passes, the parser's nesting never exceeds the depth counted here. */
bool isSafeToParse (const char* text, std::size_t length, int maximumDepth);
} // namespace cmn
