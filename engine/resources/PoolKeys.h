#pragma once

#include <juce_core/juce_core.h>

// Keys of the pool resource files and of the descriptions pools keep beside their entries.
namespace norvo::PoolKeys
{
inline const juce::Identifier PoolData { "PoolData" };
inline const juce::Identifier Item { "Item" };
inline const juce::Identifier ID { "ID" };
inline const juce::Identifier HashCode { "HashCode" };
inline const juce::Identifier ChunkStart { "ChunkStart" };
inline const juce::Identifier ChunkEnd { "ChunkEnd" };

inline const juce::Identifier Size { "Size" };
inline const juce::Identifier NonRetinaSize { "Non-retina size: " };

inline const juce::Identifier RoundRobinGroups { "Round Robin Groups" };
inline const juce::Identifier SampleMode { "Sample Mode" };
inline const juce::Identifier MicPositionsDescription { "Mic Positions" };
inline const juce::Identifier Samples { "Samples" };

inline const juce::Identifier Mode { "Mode" };
inline const juce::Identifier Reference { "Reference" };
inline const juce::Identifier Type { "Type" };
inline const juce::Identifier File { "File" };
} // namespace norvo::PoolKeys

// The sample-map properties the pools and the sample check read.
namespace norvo::SampleMapKeys
{
inline const juce::Identifier ID { "ID" };
inline const juce::Identifier SaveMode { "SaveMode" };
inline const juce::Identifier MicPositions { "MicPositions" };
inline const juce::Identifier RRGroupAmount { "RRGroupAmount" };
inline const juce::Identifier FileName { "FileName" };
inline const juce::Identifier samplemap { "samplemap" };
inline const juce::Identifier sample { "sample" };
inline const juce::Identifier CrossfadeGamma { "CrossfadeGamma" };
inline const juce::Identifier Duplicate { "Duplicate" };
inline const juce::Identifier SampleMapID { "SampleMapID" };
inline const juce::Identifier RelativePath { "RelativePath" };
} // namespace norvo::SampleMapKeys

// Keys of the metadata that audio readers report for loops and cues.
namespace norvo::AudioMetadataKeys
{
inline const juce::String MetaDataSource { "MetaDataSource" };
inline const juce::String Loop0Start { "Loop0Start" };
inline const juce::String Loop0End { "Loop0End" };
inline const juce::String Loop0Type { "Loop0Type" };
inline const juce::String Loop0StartIdentifier { "Loop0StartIdentifier" };
inline const juce::String Loop0EndIdentifier { "Loop0EndIdentifier" };
inline const juce::String NumCuePoints { "NumCuePoints" };
} // namespace norvo::AudioMetadataKeys
