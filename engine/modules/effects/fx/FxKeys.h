/*
 * Defines the names under which effect attributes are stored, as one shared object per key for the
 * whole program. Attribute tables such as those of the delay and the dynamics effect hold the
 * address of a key rather than a copy, which lets the tables be constexpr although the keys are
 * built at startup. The quoted text is what ends up in a saved tree: a constant can be renamed
 * freely, but with a changed text older trees no longer match and the attribute falls back to its
 * default.
 */
#pragma once

#include <juce_core/juce_core.h>

// The stored attribute keys of the built-in master effects.
namespace norvo::FxKeys
{
// The order of the definitions carries no meaning. The position of a saved attribute comes from
// the number in its table row.
inline const juce::Identifier GateEnabled { "GateEnabled" };
inline const juce::Identifier GateThreshold { "GateThreshold" };
inline const juce::Identifier GateAttack { "GateAttack" };
inline const juce::Identifier GateRelease { "GateRelease" };
// The dynamics effect marks its three reduction keys as not saved, so they name an attribute
// without a value in the tree.
inline const juce::Identifier GateReduction { "GateReduction" };
inline const juce::Identifier CompressorEnabled { "CompressorEnabled" };
inline const juce::Identifier CompressorThreshold { "CompressorThreshold" };
inline const juce::Identifier CompressorRatio { "CompressorRatio" };
inline const juce::Identifier CompressorAttack { "CompressorAttack" };
inline const juce::Identifier CompressorRelease { "CompressorRelease" };
inline const juce::Identifier CompressorReduction { "CompressorReduction" };
inline const juce::Identifier CompressorMakeup { "CompressorMakeup" };
inline const juce::Identifier LimiterEnabled { "LimiterEnabled" };
inline const juce::Identifier LimiterThreshold { "LimiterThreshold" };
inline const juce::Identifier LimiterAttack { "LimiterAttack" };
inline const juce::Identifier LimiterRelease { "LimiterRelease" };
inline const juce::Identifier LimiterReduction { "LimiterReduction" };
inline const juce::Identifier LimiterMakeup { "LimiterMakeup" };

inline const juce::Identifier Delay { "Delay" };
inline const juce::Identifier Width { "Width" };
inline const juce::Identifier Pan { "Pan" };
inline const juce::Identifier PanChainShown { "PanChainShown" };
inline const juce::Identifier DelayChainShown { "DelayChainShown" };
inline const juce::Identifier WidthChainShown { "WidthChainShown" };
inline const juce::Identifier BalanceChainShown { "BalanceChainShown" };
inline const juce::Identifier PhaseModulationChainShown { "PhaseModulationChainShown" };
inline const juce::Identifier SaturationChainShown { "SaturationChainShown" };

// A bare key such as this one is distinct from GateEnabled or LimiterEnabled, as the whole text is
// compared.
inline const juce::Identifier Enabled { "Enabled" };
inline const juce::Identifier Volume { "Volume" };
inline const juce::Identifier NoiseAmount { "NoiseAmount" };
inline const juce::Identifier PlayerID { "PlayerID" };

inline const juce::Identifier PreviewType { "PreviewType" };
inline const juce::Identifier BufferSize { "BufferSize" };
inline const juce::Identifier Balance { "Balance" };
inline const juce::Identifier InvertPolarity { "InvertPolarity" };

inline const juce::Identifier Saturation { "Saturation" };
// WetAmount, WetLevel and WetGain are three separate keys; a value stored under one is not found
// under another.
inline const juce::Identifier WetAmount { "WetAmount" };
inline const juce::Identifier PreGain { "PreGain" };
inline const juce::Identifier PostGain { "PostGain" };

inline const juce::Identifier RoomSize { "RoomSize" };
inline const juce::Identifier Damping { "Damping" };
inline const juce::Identifier WetLevel { "WetLevel" };
inline const juce::Identifier DryLevel { "DryLevel" };
inline const juce::Identifier FreezeMode { "FreezeMode" };

// The two delay times have no fixed unit: a stored 6 is a note index when TempoSync is 1, and 6 ms
// when it is 0.
inline const juce::Identifier DelayTimeLeft { "DelayTimeLeft" };
inline const juce::Identifier DelayTimeRight { "DelayTimeRight" };
inline const juce::Identifier FeedbackLeft { "FeedbackLeft" };
inline const juce::Identifier FeedbackRight { "FeedbackRight" };
inline const juce::Identifier LowPassFreq { "LowPassFreq" };
// HiPassFreq and LowPassFreq are not interchangeable with HighPass and LowPass below.
inline const juce::Identifier HiPassFreq { "HiPassFreq" };
inline const juce::Identifier Mix { "Mix" };
// Has to be restored before the delay times, as it decides how they are read.
inline const juce::Identifier TempoSync { "TempoSync" };

inline const juce::Identifier Rate { "Rate" };
inline const juce::Identifier Feedback { "Feedback" };

inline const juce::Identifier Frequency1 { "Frequency1" };
inline const juce::Identifier Frequency2 { "Frequency2" };

inline const juce::Identifier DryGain { "DryGain" };
inline const juce::Identifier WetGain { "WetGain" };
inline const juce::Identifier Latency { "Latency" };
inline const juce::Identifier ImpulseLength { "ImpulseLength" };
inline const juce::Identifier ProcessInput { "ProcessInput" };
inline const juce::Identifier UseBackgroundThread { "UseBackgroundThread" };
inline const juce::Identifier Predelay { "Predelay" };
inline const juce::Identifier HiCut { "HiCut" };
inline const juce::Identifier FFTType { "FFTType" };
inline const juce::Identifier FileName { "FileName" };

inline const juce::Identifier BiasLeft { "BiasLeft" };
inline const juce::Identifier BiasRight { "BiasRight" };
inline const juce::Identifier HighPass { "HighPass" };
inline const juce::Identifier LowPass { "LowPass" };
inline const juce::Identifier Mode { "Mode" };
inline const juce::Identifier Oversampling { "Oversampling" };
inline const juce::Identifier Reduce { "Reduce" };
inline const juce::Identifier Autogain { "Autogain" };
inline const juce::Identifier LimitInput { "LimitInput" };
inline const juce::Identifier Drive { "Drive" };
inline const juce::Identifier BypassFilters { "BypassFilters" };
inline const juce::Identifier Bias { "Bias" };
inline const juce::Identifier Curve { "Curve" };
// Keys are matched letter for letter, so a tree has to contain exactly this spelling.
inline const juce::Identifier AsymetricalCurve { "AsymetricalCurve" };
// A juce::String, unlike its neighbours: with the space in it the text is no valid Identifier. It
// cannot stand as the key of an attribute row, which takes the address of an Identifier.
inline const juce::String DriveModulation { "Drive Modulation" };
// For these four the stored text differs from the constant's name. Case counts as well, so
// "loopStart" and "LoopStart" would be two keys.
inline const juce::Identifier SampleMin { "min" };
inline const juce::Identifier SampleMax { "max" };
inline const juce::Identifier LoopStart { "loopStart" };
inline const juce::Identifier LoopEnd { "loopEnd" };
} // namespace norvo::FxKeys
