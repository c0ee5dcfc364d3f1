#pragma once

#include <juce_core/juce_core.h>

// Identifiers of the filter kinds that the filter engine runs, read by effects and filter nodes.
namespace norvo::FilterKindKeys
{
inline const juce::Identifier moog { "moog" };
inline const juce::Identifier one_pole { "one_pole" };
inline const juce::Identifier ring_mod { "ring_mod" };
inline const juce::Identifier biquad { "biquad" };
inline const juce::Identifier allpass { "allpass" };
inline const juce::Identifier ladder { "ladder" };
inline const juce::Identifier svf { "svf" };
inline const juce::Identifier linkwitzriley { "linkwitzriley" };
inline const juce::Identifier svf_eq { "svf_eq" };
} // namespace norvo::FilterKindKeys
