/*
 * Names the property keys and type ids of the effects, each as one inline object shared by every
 * source file that includes it. An identifier compares by its whole text, case included, so the
 * quoted text is what has to match stored data. Renaming a constant touches code alone, while
 * changing its text stops it from matching what was saved under the old one.
 */
#pragma once

#include <juce_core/juce_core.h>

// The stored keys and type ids of the effects.
namespace norvo::EffectKeys
{
inline const juce::Identifier Send { "Send" };
inline const juce::Identifier Gain { "Gain" };
inline const juce::Identifier ChannelOffset { "ChannelOffset" };
inline const juce::Identifier SendIndex { "SendIndex" };
inline const juce::Identifier Smoothing { "Smoothing" };
} // namespace norvo::EffectKeys

namespace norvo::EffectTypeIds
{
inline const juce::Identifier PolyphonicFilter { "PolyphonicFilter" };
inline const juce::Identifier HarmonicFilter { "HarmonicFilter" };
inline const juce::Identifier HarmonicFilterMono { "HarmonicFilterMono" };
inline const juce::Identifier CurveEq { "CurveEq" };
inline const juce::Identifier StereoFX { "StereoFX" };
inline const juce::Identifier SimpleReverb { "SimpleReverb" };
inline const juce::Identifier SimpleGain { "SimpleGain" };
inline const juce::Identifier Convolution { "Convolution" };
inline const juce::Identifier Delay { "Delay" };
inline const juce::Identifier Chorus { "Chorus" };
inline const juce::Identifier PhaseFX { "PhaseFX" };
inline const juce::Identifier RouteFX { "RouteFX" };
inline const juce::Identifier SendFX { "SendFX" };
inline const juce::Identifier Saturator { "Saturator" };
inline const juce::Identifier ScriptFX { "ScriptFX" };
inline const juce::Identifier PolyScriptFX { "PolyScriptFX" };
inline const juce::Identifier SlotFX { "SlotFX" };
inline const juce::Identifier EmptyFX { "EmptyFX" };
inline const juce::Identifier Dynamics { "Dynamics" };
inline const juce::Identifier Analyser { "Analyser" };
inline const juce::Identifier ShapeFX { "ShapeFX" };
// Lower-case "s" after "Poly", unlike PolyScriptFX: "PolyShapeFX" would be a different id.
inline const juce::Identifier PolyshapeFX { "PolyshapeFX" };
// Here the text differs from the constant's name. Its spaces also rule it out as an XML tag or
// attribute name, though it can be an attribute's value.
inline const juce::Identifier HardcodedMasterFX { "Hardcoded Master FX" };
inline const juce::Identifier HardcodedPolyphonicFX { "HardcodedPolyphonicFX" };
inline const juce::Identifier MidiMetronome { "MidiMetronome" };
inline const juce::Identifier SendContainer { "SendContainer" };
} // namespace norvo::EffectTypeIds
