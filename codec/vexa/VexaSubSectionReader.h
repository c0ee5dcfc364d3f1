#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace vexa
{

class StreamDecoder;

/** Presents frames start..start+length of another reader (one sample inside a monolith) as a
    reader of its own. The source must outlive it. */
class VexaSubSectionReader : public juce::AudioFormatReader
{
public:
    VexaSubSectionReader (juce::AudioFormatReader& source, juce::int64 start, juce::int64 length);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    void readMaxLevels (juce::int64 startSample, juce::int64 numSamples, juce::Range<float>* results,
                        int numChannelsToRead) override;
    using juce::AudioFormatReader::readMaxLevels;

    /** The source's decoder when the source is one of the vexa readers, else nullptr. */
    StreamDecoder* getDecoder() const noexcept { return decoder; }
    bool isUncompressed() const noexcept { return uncompressed; }
    juce::int64 getSectionStart() const noexcept { return sectionStart; }

private:
    juce::AudioFormatReader& source;
    StreamDecoder* decoder = nullptr;
    bool uncompressed = false;
    juce::int64 sectionStart = 0;
};

} // namespace vexa
