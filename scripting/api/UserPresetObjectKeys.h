#pragma once

#include <juce_core/juce_core.h>

// The keys of the preset object an interface script's pre-load function sees, and of the trees
// it is made from.
namespace norvo::UserPresetObjectKeys
{
inline const juce::Identifier version { "version" };
inline const juce::Identifier Content { "Content" };
inline const juce::Identifier Control { "Control" };
inline const juce::Identifier type { "type" };
inline const juce::Identifier id { "id" };
inline const juce::Identifier value { "value" };
inline const juce::Identifier data { "data" };

// An instance state keeps its interface below this child instead of at the root.
inline const juce::Identifier ControlData { "ControlData" };
inline const juce::Identifier InterfaceData { "InterfaceData" };

// The component types whose stored data the conversion unpacks.
inline const juce::String ScriptTable { "ScriptTable" };
inline const juce::String ScriptSliderPack { "ScriptSliderPack" };
inline const juce::String ScriptAudioWaveform { "ScriptAudioWaveform" };

// A stored value that holds a script object or array as JSON text.
inline const juce::String jsonPrefix { "JSON" };
} // namespace norvo::UserPresetObjectKeys
