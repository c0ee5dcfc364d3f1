#pragma once

#include <juce_core/juce_core.h>

// The properties of modulation-matrix target descriptions, connections and the data the matrix
// hands its interface.
namespace norvo::ModulationMatrixKeys
{
inline const juce::Identifier Chain { "Chain" };
inline const juce::Identifier Component { "Component" };
inline const juce::Identifier ID { "ID" };
inline const juce::Identifier Intensity { "Intensity" };
inline const juce::Identifier Inverted { "Inverted" };
inline const juce::Identifier Mode { "Mode" };
inline const juce::Identifier Parameter { "Parameter" };
inline const juce::Identifier Source { "Source" };
inline const juce::Identifier Target { "Target" };
inline const juce::Identifier AddConstUIMod { "AddConstUIMod" };
inline const juce::Identifier items { "items" };

inline const juce::Identifier Slots { "Slots" };
inline const juce::Identifier Value { "Value" };
inline const juce::Identifier defaultValue { "defaultValue" };

// The user-preset state and its children.
inline const juce::Identifier ModulationMatrix { "ModulationMatrix" };
inline const juce::Identifier Connection { "Connection" };
} // namespace norvo::ModulationMatrixKeys
