#pragma once

#include "codec/vexa/StreamDecoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace vexa
{

/** Decodes a vexa stream from any input stream. */
class NorvoLosslessAudioFormatReader : public juce::AudioFormatReader
{
public:
    /** Takes ownership of the stream. */
    explicit NorvoLosslessAudioFormatReader (juce::InputStream* source);

    /** Returns false when the stream turns out to be corrupt; getStatus() says why. */
    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    /** Why the header was refused or the last read failed, or ok. */
    juce::Result getStatus() const;

    StreamDecoder& getDecoder() noexcept { return decoder; }
    bool isUncompressed() const noexcept { return decoder.header.isUncompressed; }

private:
    bool readUncompressed (int* const* dest, int numDestChannels, int destOffset, juce::int64 startFrame,
                           int numFrames);

    StreamDecoder decoder;
};

} // namespace vexa
