#pragma once

#include <juce_core/juce_core.h>

// The stored keys of MIDI learn, the value-to-text converter, the macro slots and the MPE data.
// The tree types "MidiAutomation" and "MPEData" are the user-preset keys of the same names.
namespace norvo::ControlKeys
{
inline const juce::Identifier ValueConverter { "ValueConverter" };
inline const juce::Identifier items { "items" };
inline const juce::Identifier active { "active" };
inline const juce::Identifier suffix { "suffix" };
inline const juce::Identifier function { "function" };

inline const juce::Identifier Controller { "Controller" };
inline const juce::Identifier MacroIndex { "MacroIndex" };
inline const juce::Identifier Start { "Start" };
inline const juce::Identifier End { "End" };
inline const juce::Identifier FullStart { "FullStart" };
inline const juce::Identifier FullEnd { "FullEnd" };
inline const juce::Identifier Skew { "Skew" };
inline const juce::Identifier Interval { "Interval" };
inline const juce::Identifier Converter { "Converter" };
inline const juce::Identifier Attribute { "Attribute" };
inline const juce::Identifier Inverted { "Inverted" };

inline const juce::Identifier midi_cc { "midi_cc" };
inline const juce::Identifier controlled_parameter { "controlled_parameter" };
inline const juce::Identifier id { "id" };
inline const juce::Identifier parameter { "parameter" };
inline const juce::Identifier parameter_name { "parameter_name" };
inline const juce::Identifier min { "min" };
inline const juce::Identifier max { "max" };
inline const juce::Identifier low { "low" };
inline const juce::Identifier high { "high" };
inline const juce::Identifier skew { "skew" };
inline const juce::Identifier step { "step" };
inline const juce::Identifier inverted { "inverted" };
inline const juce::Identifier readonly { "readonly" };
inline const juce::Identifier converter { "converter" };

inline const juce::Identifier Enabled { "Enabled" };
} // namespace norvo::ControlKeys

// The display modes of the value-to-text converter, by their stored names.
namespace norvo::ValueConverterModes
{
inline const juce::String Frequency { "Frequency" };
inline const juce::String Time { "Time" };
inline const juce::String TempoSync { "TempoSync" };
inline const juce::String Pan { "Pan" };
inline const juce::String NormalizedPercentage { "NormalizedPercentage" };
} // namespace norvo::ValueConverterModes
