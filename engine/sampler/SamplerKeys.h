/*
 * Gives each property of the sampler module's state one shared identifier, so code that writes a
 * value and code that reads it back use the same text. The constants are inline, which gives the
 * whole program a single object for each. The text in quotes is the key itself, and it is case
 * sensitive: changing it changes where the value is found.
 */
#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The keys of the sampler module's own state: its attributes and its microphone channel slots.
namespace norvo::SamplerKeys
{
inline const juce::Identifier PreloadSize { "PreloadSize" };
inline const juce::Identifier BufferSize { "BufferSize" };
inline const juce::Identifier VoiceAmount { "VoiceAmount" };
// The sample map has a key of this name too, in SampleMapKeys, and the SFZ importer writes that
// one.
inline const juce::Identifier RRGroupAmount { "RRGroupAmount" };
inline const juce::Identifier SamplerRepeatMode { "SamplerRepeatMode" };
inline const juce::Identifier PitchTracking { "PitchTracking" };
inline const juce::Identifier OneShot { "OneShot" };
inline const juce::Identifier CrossfadeGroups { "CrossfadeGroups" };
inline const juce::Identifier Purged { "Purged" };
inline const juce::Identifier Reversed { "Reversed" };
inline const juce::Identifier UseStaticMatrix { "UseStaticMatrix" };
inline const juce::Identifier LowPassEnvelopeOrder { "LowPassEnvelopeOrder" };
inline const juce::Identifier Timestretching { "Timestretching" };

inline const juce::Identifier NumChannels { "NumChannels" };
inline const juce::Identifier channels { "channels" };
inline const juce::Identifier channelData { "channelData" };
inline const juce::Identifier enabled { "enabled" };
inline const juce::Identifier level { "level" };
inline const juce::Identifier suffix { "suffix" };

// The editor states the sampler adds after the sound generator's, in this order.
inline const juce::Identifier SampleStartChainShown { "SampleStartChainShown" };
// The constants carry no index, so the order holds only where code adds the states in it.
inline const juce::Identifier SettingsShown { "SettingsShown" };
inline const juce::Identifier WaveformShown { "WaveformShown" };
inline const juce::Identifier MapPanelShown { "MapPanelShown" };
inline const juce::Identifier TableShown { "TableShown" };
inline const juce::Identifier MidiSelectActive { "MidiSelectActive" };
inline const juce::Identifier CrossfadeTableShown { "CrossfadeTableShown" };
inline const juce::Identifier BigSampleMap { "BigSampleMap" };
inline const juce::Identifier ChannelShown { "ChannelShown" };
} // namespace norvo::SamplerKeys
