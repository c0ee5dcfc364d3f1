#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace vexa
{

/** The vexa stream as an audio format: ".vexa" monoliths and the channel files ".ch1" to ".ch5". */
class NorvoLosslessAudioFormat : public juce::AudioFormat
{
public:
    NorvoLosslessAudioFormat();

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }
    juce::StringArray getQualityOptions() override;

    /** Always a reader (owning the stream); a stream whose header is refused reads as empty. */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (const juce::File& file) override;
    juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (juce::FileInputStream* fin) override;

    /** A writer for one or two channels; null for other channel counts. */
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                              unsigned int numberOfChannels, int bitsPerSample,
                                              const juce::StringPairArray& metadataValues,
                                              int qualityOptionIndex) override;
    using juce::AudioFormat::createWriterFor;
};

} // namespace vexa
