/*
 * Holds the names of the control nodes, their mode families and the combiners, each as one inline
 * constant shared by all files that include it. The Factory constructor registers a node type
 * under its constant, and node constructors such as those of the clone nodes hand the same
 * constant to their base classes, so both sides use one spelling. Being inline, the constants are
 * built before an ordinary static object defined after the include in the same file, which may
 * therefore use them.
 */
#pragma once

#include <juce_core/juce_core.h>

// The node ids of the "control" namespace and the mode families of its mode objects.
namespace patchgraph::control::NodeIds
{
// The order here has no effect on the node lists, which follow the calls in the Factory
// constructor. Changing a text changes the name its node is registered under.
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
inline const juce::Identifier clone_pack { "clone_pack" };
inline const juce::Identifier clone_cable { "clone_cable" };
inline const juce::Identifier clone_forward { "clone_forward" };
inline const juce::Identifier converter { "converter" };
inline const juce::Identifier input_toggle { "input_toggle" };
inline const juce::Identifier random { "random" };
inline const juce::Identifier unscaler { "unscaler" };
inline const juce::Identifier normaliser { "normaliser" };
inline const juce::Identifier locked_mod { "locked_mod" };
inline const juce::Identifier locked_mod_unscaled { "locked_mod_unscaled" };
inline const juce::Identifier cable_table { "cable_table" };
inline const juce::Identifier cable_pack { "cable_pack" };
inline const juce::Identifier sliderbank { "sliderbank" };
inline const juce::Identifier pack2_writer { "pack2_writer" };
inline const juce::Identifier pack3_writer { "pack3_writer" };
inline const juce::Identifier pack4_writer { "pack4_writer" };
inline const juce::Identifier pack5_writer { "pack5_writer" };
inline const juce::Identifier pack6_writer { "pack6_writer" };
inline const juce::Identifier pack7_writer { "pack7_writer" };
inline const juce::Identifier pack8_writer { "pack8_writer" };
inline const juce::Identifier pack_resizer { "pack_resizer" };
} // namespace patchgraph::control::NodeIds

namespace patchgraph::control::ModeNamespaces
{
// Plain strings and not identifiers: each names a family of modes, and none is the id of a factory
// entry.
inline const juce::String midi_logic { "midi_logic" };
inline const juce::String timer_logic { "timer_logic" };
inline const juce::String file_analysers { "file_analysers" };
inline const juce::String smoother { "smoother" };
inline const juce::String faders { "faders" };
// clone_cable passes this to templated_mode and turns the name of the chosen mode into an index
// with duplilogic::dynamic.
inline const juce::String duplilogic { "duplilogic" };
inline const juce::String conversion_logic { "conversion_logic" };
} // namespace patchgraph::control::ModeNamespaces

// The multi-input combiners of the "control" namespace.
namespace patchgraph::control::CombinerIds
{
// The Factory constructor names none of these itself; addCombinerNodes takes each id from the
// getId() of the combiner type, so a new combiner has to be added to its table.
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
