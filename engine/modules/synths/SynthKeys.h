/*
 * Holds shared names as inline constants, so that the files including this header use the same
 * objects. The routing matrix writes and reads its tree with the same keys, so after a change of
 * text the values saved earlier would not be found and the current ones would stay.
 */
#pragma once

#include <juce_core/juce_core.h>

// The stored keys and type ids of the sound generators.
namespace norvo::SynthKeys
{
inline const juce::Identifier Gain { "Gain" };
inline const juce::Identifier Balance { "Balance" };
inline const juce::Identifier VoiceLimit { "VoiceLimit" };
inline const juce::Identifier KillFadeTime { "KillFadeTime" };
inline const juce::Identifier IconColour { "IconColour" };
// The type of the tree that holds the channel routing; restoring ignores a tree of another type.
inline const juce::Identifier RoutingMatrix { "RoutingMatrix" };
inline const juce::Identifier NumSourceChannels { "NumSourceChannels" };
// A prefix, not a whole key: the source index is appended, so source 3 is stored under Channel3.
inline const juce::Identifier Channel { "Channel" };
inline const juce::Identifier packageName { "packageName" };
inline const juce::Identifier macro_controls { "macro_controls" };
inline const juce::Identifier macro { "macro" };
inline const juce::Identifier name { "name" };
inline const juce::Identifier value { "value" };
inline const juce::Identifier TableIndexValue { "TableIndexValue" };
inline const juce::Identifier UnisonoVoiceAmount { "UnisonoVoiceAmount" };
} // namespace norvo::SynthKeys

namespace norvo::SynthTypeIds
{
inline const juce::Identifier SynthChain { "SynthChain" };
inline const juce::Identifier WavetableSynth { "WavetableSynth" };
inline const juce::Identifier StreamingSampler { "StreamingSampler" };
inline const juce::Identifier GlobalModulatorContainer { "GlobalModulatorContainer" };
inline const juce::Identifier SynthGroup { "SynthGroup" };
inline const juce::Identifier MidiProcessorChain { "MidiProcessorChain" };
inline const juce::Identifier EffectChain { "EffectChain" };
// Needs its own test in the synth group's effect constrainer, because its text does not contain
// "poly".
inline const juce::Identifier StereoFX { "StereoFX" };
inline const juce::Identifier ScriptSynth { "ScriptSynth" };
} // namespace norvo::SynthTypeIds

namespace norvo::SynthChainIds
{
// These are strings, not identifiers; two of them contain a space, which an XML tag or attribute
// name may not.
inline const juce::String MasterChain { "Master Chain" };
inline const juce::String MidiProcessor { "Midi Processor" };
inline const juce::String GainModulation { "GainModulation" };
inline const juce::String PitchModulation { "PitchModulation" };
inline const juce::String FX { "FX" };
inline const juce::String Extra1 { "Extra1" };
inline const juce::String Extra2 { "Extra2" };
} // namespace norvo::SynthChainIds
