#pragma once

#include "codec/vexa/StreamEncoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace vexa
{

/** Writes float audio as a vexa stream. Blocks collect in a temporary stream until the
    writer is flushed or destroyed, since the header's block table comes first. */
class NorvoLosslessAudioFormatWriter : public juce::AudioFormatWriter
{
public:
    NorvoLosslessAudioFormatWriter (juce::OutputStream* destination, double sampleRate, int numChannels);
    ~NorvoLosslessAudioFormatWriter() override;

    /** Takes float channels; returns false once a write to the temporary stream failed. */
    bool write (const int** samplesToWrite, int numSamples) override;

    /** Writes header and data to the output; false when either could not be written. */
    bool flush() override;

    /** Call before the first write. */
    void setOptions (const StreamEncoder::Options& newOptions);

    /** Sizes the temporary stream for that much material; very large material goes to a
        temporary file. Call before the first write. */
    bool preallocate (juce::int64 numSamples, int numChannelsToWrite);

private:
    bool writeHeader();
    bool copyDataToOutput();
    juce::OutputStream* getTemporaryStream() const noexcept;

    std::unique_ptr<juce::MemoryOutputStream> memoryStream = std::make_unique<juce::MemoryOutputStream> (256);
    std::unique_ptr<juce::TemporaryFile> temporaryFile;
    std::unique_ptr<juce::FileOutputStream> fileStream;
    bool tempDataInFile = false;
    bool isFinished = false;
    bool writeFailed = false;
    std::vector<juce::int32> blockOffsets;
    StreamEncoder encoder;
    juce::Random random;
    std::vector<float> silence; // for the channels a write leaves out
};

} // namespace vexa
