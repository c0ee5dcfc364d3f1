#pragma once

#include "engine/resources/UserPresetFileKeys.h"

// The state a host stores for an instance.
namespace norvo::HostStateKeys
{
inline const juce::Identifier ControlData { "ControlData" };
inline const juce::Identifier CurrentExpansion { "CurrentExpansion" };
inline const juce::Identifier MidiChannelFilterData { "MidiChannelFilterData" };
inline const juce::Identifier Program { "Program" };
inline const juce::Identifier HostTempo { "HostTempo" };
inline const juce::Identifier UserPreset { "UserPreset" };
inline const juce::Identifier Version { "Version" };
inline const juce::Identifier InterfaceData { "InterfaceData" };
// The id of the script processor whose interface an InterfaceData child holds, as in presets.
inline const juce::Identifier& Processor = UserPresetFileKeys::Processor;
} // namespace norvo::HostStateKeys
