#pragma once

#include <juce_core/juce_core.h>

namespace norvo::simple_css::ComponentPropertyIds
{
/** The component properties a component's style-sheet identity and layout state live in. */
inline const juce::Identifier classes { "class" };
inline const juce::Identifier id { "id" };
inline const juce::Identifier style { "style" };
// Set by code that owns a component's look, replacing what it set before; read after "style".
inline const juce::Identifier inlineStyle { "inline-style" };
inline const juce::Identifier firstChild { "first-child" };
inline const juce::Identifier lastChild { "last-child" };
} // namespace norvo::simple_css::ComponentPropertyIds
