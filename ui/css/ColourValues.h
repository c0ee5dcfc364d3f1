#pragma once

#include "ui/css/StyleSheet.h"

namespace norvo::simple_css
{
/** What kind of value a text is. */
enum class ValueKind
{
    Unknown = 0,
    Colour,
    Gradient,
    Length,
    Number,
    Time,
    Variable
};

ValueKind classifyValue (const juce::String& text);

/** Reads "#rgb", "#rrggbb", "#aarrggbb" (alpha first), the rgb/rgba/hsl/hsla forms with
    commas or spaces (all components 0..255, hue too; the alpha a fraction of 1) and named
    colours; anything else is transparent black. */
juce::Colour parseColour (const juce::String& text);

/** The colour of a CSS colour name (exact, case-sensitive), "transparent" included. */
std::pair<bool, juce::Colour> lookupNamedColour (const juce::String& name);

/** A fill text over an area: color-mix, linear-gradient, a colour form, or the stored
    hexadecimal ARGB form. */
ColourOrGradient parseColourOrGradient (const juce::String& text, juce::Rectangle<float> area,
                                        juce::Colour defaultColour);
ColourOrGradient interpolateColourOrGradient (const ColourOrGradient& a, const ColourOrGradient& b, float t);
juce::String colourOrGradientToString (const ColourOrGradient& c, juce::Rectangle<float> area);
} // namespace norvo::simple_css
