#pragma once

#include <juce_core/juce_core.h>

namespace norvo
{
/** A drawing's parts are placed in whole pixels: an SVG document that holds a number past this in
    an attribute, its style or a style sheet (or one that is no number, as 1e309 reads) cannot be
    drawn and is refused before it is parsed into a drawing, as is one whose part ends past it once
    the transforms and view boxes of its groups are applied (each number passes, their product may
    not). Names, references and colours hold no numbers. */
constexpr double largestSvgNumber = 1.0e6;

/** Why the drawing of the document cannot be made, or nothing: a number past the limit (a part
    drawn through a use or a clip is placed where it is used), a chain of uses that comes back to
    itself, which the parser follows without end, or more references than are followed. */
juce::String whySvgCannotBeDrawn (const juce::XmlElement& svg);

/** Whether there is such a reason. */
bool holdsSvgNumberPastTheLimit (const juce::XmlElement& svg);
} // namespace norvo
