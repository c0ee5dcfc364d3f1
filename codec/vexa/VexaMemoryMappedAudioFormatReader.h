#pragma once

#include "codec/vexa/StreamDecoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace vexa
{

/** Decodes a vexa file from a memory mapping of its data section. */
class VexaMemoryMappedAudioFormatReader : public juce::MemoryMappedAudioFormatReader
{
public:
    /** details carries the properties a stream reader found; nothing is mapped yet. */
    VexaMemoryMappedAudioFormatReader (const juce::File& file, const juce::AudioFormatReader& details,
                                       const StreamHeader& header);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    /** A compressed stream is always mapped whole: its blocks are found through offsets. */
    bool mapSectionOfFile (juce::Range<juce::int64> samplesToMap) override;

    void getSample (juce::int64 sampleIndex, float* result) const noexcept override;

    StreamDecoder& getDecoder() noexcept { return decoder; }
    bool isUncompressed() const noexcept { return decoder.header.isUncompressed; }
    juce::Result getStatus() const;

private:
    std::unique_ptr<juce::MemoryInputStream> mappedStream;
    StreamDecoder decoder;
};

} // namespace vexa
