#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace norvo
{
/** A typeface the product embeds, with an optional alias and the widths of the printable ASCII
    characters at unit height, so text can be measured without a graphics context. */
struct CustomTypeface
{
    CustomTypeface() = default;
    CustomTypeface (juce::Typeface::Ptr t, const juce::Identifier& alias);

    // The alias when there is one, else the typeface's own name.
    juce::String getKey() const;

    juce::Typeface::Ptr typeface;
    juce::Identifier id;
    std::array<float, 128> widths {};
};
} // namespace norvo
