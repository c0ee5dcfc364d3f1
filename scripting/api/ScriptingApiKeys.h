#pragma once

#include <juce_core/juce_core.h>

// The property names of the objects the script API hands out.
namespace norvo::ScriptingApiKeys
{
namespace ProjectInfo
{
inline const juce::Identifier Company { "Company" };
inline const juce::Identifier CompanyURL { "CompanyURL" };
inline const juce::Identifier CompanyCopyright { "CompanyCopyright" };
inline const juce::Identifier ProjectName { "ProjectName" };
inline const juce::Identifier ProjectVersion { "ProjectVersion" };
inline const juce::Identifier EncryptionKey { "EncryptionKey" };
inline const juce::Identifier NORVOBuild { "NORVOBuild" };
inline const juce::Identifier BuildDate { "BuildDate" };
} // namespace ProjectInfo

// The report Engine.renderAudio hands its callback.
namespace RenderAudio
{
inline const juce::Identifier channels { "channels" };
inline const juce::Identifier finished { "finished" };
inline const juce::Identifier progress { "progress" };
} // namespace RenderAudio

// The release-start options of Sampler.getReleaseStartOptions and setReleaseStartOptions.
namespace ReleaseStart
{
inline const juce::Identifier ReleaseFadeTime { "ReleaseFadeTime" };
inline const juce::Identifier FadeGamma { "FadeGamma" };
inline const juce::Identifier UseAscendingZeroCrossing { "UseAscendingZeroCrossing" };
inline const juce::Identifier GainMatchingMode { "GainMatchingMode" };
inline const juce::Identifier PeakSmoothing { "PeakSmoothing" };
} // namespace ReleaseStart

// The AIFF reader's metadata keys that Sampler.parseSampleFile reads beyond the loop keys.
namespace AiffMetadata
{
inline const juce::String LowVelocity { "LowVelocity" };
inline const juce::String HighVelocity { "HighVelocity" };
inline const juce::String LowNote { "LowNote" };
inline const juce::String HighNote { "HighNote" };
inline const juce::String MidiUnityNote { "MidiUnityNote" };
} // namespace AiffMetadata

// What the broadcaster's engine sources send and show in the map.
namespace BroadcasterSources
{
inline const juce::Identifier Bypassed { "Bypassed" };
inline const juce::Identifier Enabled { "Enabled" };
inline const juce::Identifier Intensity { "Intensity" };
inline const juce::String SampleMapChanged { "SampleMapChanged" };
inline const juce::String SamplesAddedOrRemoved { "SamplesAddedOrRemoved" };
inline const juce::String SampleChanged { "SampleChanged" };
inline const juce::String Display { "Display" };
inline const juce::Identifier processorId { "processorId" };
inline const juce::Identifier parameterIds { "parameterIds" };
inline const juce::Identifier type { "type" };
inline const juce::Identifier index { "index" };
inline const juce::Identifier events { "events" };
inline const juce::Identifier sound { "sound" };
inline const juce::Identifier id { "id" };
inline const juce::Identifier value { "value" };
} // namespace BroadcasterSources
} // namespace norvo::ScriptingApiKeys
