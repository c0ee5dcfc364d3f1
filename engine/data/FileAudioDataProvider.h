#pragma once

#include "engine/data/MultiChannelAudioBuffer.h"

namespace norvo
{
// Loads audio files by path: absolute paths as they are, others below the root directory.
// Buffers use it until the instance's audio-file pool provides them.
class FileAudioDataProvider : public MultiChannelAudioBuffer::DataProvider
{
public:
    FileAudioDataProvider();

    // Null for an empty text or a file that doesn't exist.
    MultiChannelAudioBuffer::SampleReference::Ptr loadReference(const juce::String& referenceString) override;
    juce::File resolveFile(const juce::String& referenceString) override;

private:
    juce::AudioFormatManager formats;
};
} // namespace norvo
