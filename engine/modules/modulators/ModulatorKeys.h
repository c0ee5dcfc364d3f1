/*
 * Defines the shared names under which the modulators store and look up their state, and the ids
 * they give their internal chains. The attribute tables in the modulators' sources keep the
 * addresses of these identifiers, while table data is written and read back directly under its
 * key. Export and restore of a modulator meet only through the text in quotes, so changing that
 * text leaves values in existing trees unfound, whereas renaming the constant alone does not touch
 * stored data.
 */
#pragma once

#include <juce_core/juce_core.h>

// The attribute ids, stored keys and chain ids of the modulator modules.
namespace norvo::ModulatorKeys
{
inline const juce::Identifier UseTable { "UseTable" };
inline const juce::Identifier Inverted { "Inverted" };
inline const juce::Identifier DecibelMode { "DecibelMode" };
// Each kind of modulator has its own key for its table, so the table of a random modulator is not
// looked up under the key of a pitch wheel modulator.
inline const juce::Identifier VelocityTableData { "VelocityTableData" };
inline const juce::Identifier MidiTableData { "MidiTableData" };
inline const juce::Identifier RandomTableData { "RandomTableData" };
inline const juce::Identifier SliderPackData { "SliderPackData" };

inline const juce::Identifier TableData { "TableData" };
inline const juce::Identifier Connection { "Connection" };

inline const juce::Identifier Frequency { "Frequency" };
inline const juce::Identifier FadeIn { "FadeIn" };
inline const juce::Identifier WaveFormType { "WaveFormType" };
// Differs from the key above only in the case of one letter. Identifiers compare case-sensitively,
// so these are two separate properties and cannot stand in for each other.
inline const juce::Identifier WaveformType { "WaveformType" };
inline const juce::Identifier Legato { "Legato" };
inline const juce::Identifier TempoSync { "TempoSync" };
// Not the same property as "SmoothTime" below, which is the key the pitch wheel modulator uses.
inline const juce::Identifier SmoothingTime { "SmoothingTime" };
inline const juce::Identifier NumSteps { "NumSteps" };
inline const juce::Identifier LoopEnabled { "LoopEnabled" };
inline const juce::Identifier PhaseOffset { "PhaseOffset" };
inline const juce::Identifier SyncToMasterClock { "SyncToMasterClock" };
inline const juce::Identifier IgnoreNoteOn { "IgnoreNoteOn" };
inline const juce::Identifier CustomWaveform { "CustomWaveform" };
inline const juce::Identifier StepData { "StepData" };
inline const juce::Identifier IntensityChainShown { "IntensityChainShown" };
inline const juce::Identifier FrequencyChainShown { "FrequencyChainShown" };

inline const juce::Identifier Attack { "Attack" };
inline const juce::Identifier AttackLevel { "AttackLevel" };
inline const juce::Identifier Hold { "Hold" };
inline const juce::Identifier Decay { "Decay" };
inline const juce::Identifier Sustain { "Sustain" };
inline const juce::Identifier Release { "Release" };
inline const juce::Identifier LinearMode { "LinearMode" };
inline const juce::Identifier AttackCurve { "AttackCurve" };
inline const juce::Identifier DecayCurve { "DecayCurve" };
inline const juce::Identifier EcoMode { "EcoMode" };
// The table envelope stores two curves in one tree, so attack and release need a key each.
inline const juce::Identifier AttackTableData { "AttackTableData" };
inline const juce::Identifier ReleaseTableData { "ReleaseTableData" };
inline const juce::Identifier AttackChainShown { "AttackChainShown" };
inline const juce::Identifier ReleaseChainShown { "ReleaseChainShown" };

inline const juce::Identifier ControllerNumber { "ControllerNumber" };
inline const juce::Identifier SmoothTime { "SmoothTime" };
inline const juce::Identifier DefaultValue { "DefaultValue" };
inline const juce::Identifier GestureCC { "GestureCC" };
inline const juce::Identifier SmoothedIntensity { "SmoothedIntensity" };
inline const juce::Identifier Table { "Table" };
inline const juce::Identifier MacroIndex { "MacroIndex" };
inline const juce::Identifier MacroValue { "MacroValue" };
inline const juce::Identifier MacroTableData { "MacroTableData" };
inline const juce::Identifier ControllerTableData { "ControllerTableData" };
inline const juce::Identifier PitchwheelTableData { "PitchwheelTableData" };

inline const juce::Identifier SlotIndex { "SlotIndex" };
} // namespace norvo::ModulatorKeys

// The ids of the modulators' internal chains.
namespace norvo::ModulatorChainIds
{
// These are plain strings rather than identifiers, and an envelope passes them to its chain
// collection before it creates the chains.
inline const juce::String LfoIntensity { "LFO Intensity Mod" };
inline const juce::String LfoFrequency { "LFO Frequency Mod" };
inline const juce::String SimpleAttackTime { "Attack Time Modulation" };
// Written without the space that the simple envelope's id has, so the two attack ids are different
// strings.
inline const juce::String TableAttackTime { "AttackTime Modulation" };
inline const juce::String TableReleaseTime { "ReleaseTime Modulation" };
} // namespace norvo::ModulatorChainIds
