#pragma once

#include <juce_core/juce_core.h>

// The type ids of the panels and the properties they store in a layout.
namespace norvo::PanelIds
{
inline const juce::Identifier AudioAnalyser { "AudioAnalyser" };
inline const juce::Identifier SampleMapBrowser { "SampleMapBrowser" };

inline const juce::Identifier SamplerId { "SamplerId" };
inline const juce::Identifier SampleList { "SampleList" };
} // namespace norvo::PanelIds
