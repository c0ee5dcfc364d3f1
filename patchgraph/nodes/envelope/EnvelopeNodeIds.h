#pragma once

#include <juce_core/juce_core.h>

// The node ids of the "envelope" namespace.
namespace patchgraph::envelope::NodeIds
{
inline const juce::Identifier simple_ar { "simple_ar" };
inline const juce::Identifier ahdsr { "ahdsr" };
inline const juce::Identifier voice_manager { "voice_manager" };
inline const juce::Identifier silent_killer { "silent_killer" };
} // namespace patchgraph::envelope::NodeIds
