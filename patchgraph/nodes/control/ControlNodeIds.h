#pragma once

#include <juce_core/juce_core.h>

// The node ids of the "control" namespace and the mode families of its mode objects.
namespace patchgraph::control::NodeIds
{
inline const juce::Identifier tempo_sync { "tempo_sync" };
inline const juce::Identifier transport { "transport" };
inline const juce::Identifier ppq { "ppq" };
inline const juce::Identifier voice_bang { "voice_bang" };
inline const juce::Identifier midi_cc { "midi_cc" };
inline const juce::Identifier midi { "midi" };
inline const juce::Identifier timer { "timer" };
inline const juce::Identifier file_analyser { "file_analyser" };
inline const juce::Identifier smoothed_parameter { "smoothed_parameter" };
inline const juce::Identifier smoothed_parameter_unscaled { "smoothed_parameter_unscaled" };
inline const juce::Identifier resetter { "resetter" };
inline const juce::Identifier xfader { "xfader" };
inline const juce::Identifier xy { "xy" };
} // namespace patchgraph::control::NodeIds

namespace patchgraph::control::ModeNamespaces
{
inline const juce::String midi_logic { "midi_logic" };
inline const juce::String timer_logic { "timer_logic" };
inline const juce::String file_analysers { "file_analysers" };
inline const juce::String smoother { "smoother" };
inline const juce::String faders { "faders" };
} // namespace patchgraph::control::ModeNamespaces

// The multi-input combiners of the "control" namespace.
namespace patchgraph::control::CombinerIds
{
inline const juce::Identifier delay_cable { "delay_cable" };
inline const juce::Identifier change { "change" };
inline const juce::Identifier bang { "bang" };
inline const juce::Identifier logic_op { "logic_op" };
inline const juce::Identifier minmax { "minmax" };
inline const juce::Identifier pma { "pma" };
inline const juce::Identifier pma_unscaled { "pma_unscaled" };
inline const juce::Identifier intensity { "intensity" };
inline const juce::Identifier blend { "blend" };
inline const juce::Identifier bipolar { "bipolar" };

// "intensity" is also a math operator; the traits of the two types are kept apart by path.
inline const juce::Identifier intensityTraitKey { "control.intensity" };
} // namespace patchgraph::control::CombinerIds
