#pragma once

#include <juce_core/juce_core.h>

// The node ids of the "core" namespace.
namespace patchgraph::core::NodeIds
{
inline const juce::Identifier fix_delay { "fix_delay" };
inline const juce::Identifier fm { "fm" };
inline const juce::Identifier gain { "gain" };
inline const juce::Identifier smoother { "smoother" };
inline const juce::Identifier faust { "faust" };
inline const juce::Identifier peak { "peak" };
inline const juce::Identifier peak_unscaled { "peak_unscaled" };
inline const juce::Identifier ramp { "ramp" };
inline const juce::Identifier mono2stereo { "mono2stereo" };
inline const juce::Identifier oscillator { "oscillator" };
inline const juce::Identifier phasor { "phasor" };
inline const juce::Identifier phasor_fm { "phasor_fm" };
} // namespace patchgraph::core::NodeIds
