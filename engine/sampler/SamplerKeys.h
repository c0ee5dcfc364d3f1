#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The keys of the sampler module's own state: its microphone channel slots.
namespace norvo::SamplerKeys
{
inline const juce::Identifier NumChannels { "NumChannels" };
inline const juce::Identifier channels { "channels" };
inline const juce::Identifier channelData { "channelData" };
inline const juce::Identifier enabled { "enabled" };
inline const juce::Identifier level { "level" };
inline const juce::Identifier suffix { "suffix" };
} // namespace norvo::SamplerKeys
