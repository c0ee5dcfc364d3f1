/*
 * Gives each core node one shared identifier, used by the factory to register the node and by node
 * classes to name themselves. As inline constants they are single objects across the program,
 * however many sources include them.
 */
#pragma once

#include <juce_core/juce_core.h>

// The node ids of the "core" namespace.
namespace patchgraph::core::NodeIds
{
inline const juce::Identifier fix_delay { "fix_delay" };
inline const juce::Identifier fm { "fm" };
inline const juce::Identifier table { "table" };
inline const juce::Identifier file_player { "file_player" };
inline const juce::Identifier stretch_player { "stretch_player" };
inline const juce::Identifier recorder { "recorder" };
inline const juce::Identifier gain { "gain" };
inline const juce::Identifier smoother { "smoother" };
inline const juce::Identifier faust { "faust" };
inline const juce::Identifier extra_mod { "extra_mod" };
inline const juce::Identifier pitch_mod { "pitch_mod" };
inline const juce::Identifier global_mod { "global_mod" };
inline const juce::Identifier peak { "peak" };
inline const juce::Identifier peak_unscaled { "peak_unscaled" };
inline const juce::Identifier ramp { "ramp" };
// Used by the factory entry, the polyphonic_base constructor and the ring buffer trait of
// clock_ramp, which therefore all agree on the same text.
inline const juce::Identifier clock_ramp { "clock_ramp" };
inline const juce::Identifier mono2stereo { "mono2stereo" };
inline const juce::Identifier oscillator { "oscillator" };
inline const juce::Identifier phasor { "phasor" };
inline const juce::Identifier phasor_fm { "phasor_fm" };
inline const juce::Identifier granulator { "granulator" };
} // namespace patchgraph::core::NodeIds
