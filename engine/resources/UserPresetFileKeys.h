#pragma once

#include <juce_core/juce_core.h>

// What a user-preset file and the embedded presets hold beside the child trees of a preset.
namespace norvo::UserPresetFileKeys
{
inline const juce::Identifier Processor { "Processor" };
inline const juce::Identifier Version { "Version" };
inline const juce::Identifier RequiredExpansions { "RequiredExpansions" };
inline const juce::Identifier Tags { "Tags" };
inline const juce::Identifier Notes { "Notes" };
inline const juce::Identifier isDirectory { "isDirectory" };
inline const juce::Identifier FileName { "FileName" };

// The embedded archive of factory presets: its root, folder entries and file entries.
inline const juce::Identifier UserPresets { "UserPresets" };
inline const juce::Identifier Bank { "Bank" };
inline const juce::Identifier PresetFile { "PresetFile" };

// An interface control's entry in a preset's interface child.
inline const juce::Identifier ControlId { "id" };
inline const juce::Identifier ControlValue { "value" };

inline const juce::String fileExtension { ".preset" };
inline const juce::String fileWildcard { "*.preset" };
} // namespace norvo::UserPresetFileKeys
