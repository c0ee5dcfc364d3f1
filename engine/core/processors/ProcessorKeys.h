#pragma once

#include <juce_core/juce_core.h>

// The keys of a module's stored tree and its editor states, as stored.
namespace norvo::ProcessorKeys
{
inline const juce::Identifier Processor { "Processor" };
inline const juce::Identifier Type { "Type" };
inline const juce::Identifier ID { "ID" };
inline const juce::Identifier Bypassed { "Bypassed" };
inline const juce::Identifier EditorStates { "EditorStates" };
inline const juce::Identifier ChildProcessors { "ChildProcessors" };
inline const juce::Identifier Intensity { "Intensity" };
inline const juce::Identifier Bipolar { "Bipolar" };
inline const juce::Identifier Monophonic { "Monophonic" };
inline const juce::Identifier Retrigger { "Retrigger" };
} // namespace norvo::ProcessorKeys

// The editor states every module has, in index order.
namespace norvo::EditorStateKeys
{
inline const juce::Identifier Folded { "Folded" };
inline const juce::Identifier BodyShown { "BodyShown" };
inline const juce::Identifier Visible { "Visible" };
inline const juce::Identifier Solo { "Solo" };
} // namespace norvo::EditorStateKeys

// The special control names an interface control can connect to besides a module's attributes.
namespace norvo::ControlParameterKeys
{
inline const juce::Identifier Intensity { "Intensity" };
inline const juce::Identifier Bypass { "Bypass" };
inline const juce::Identifier Enabled { "Enabled" };
} // namespace norvo::ControlParameterKeys
