#pragma once

#include <juce_core/juce_core.h>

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
} // namespace norvo::HostStateKeys
