/*
 * Presents vexa streams to JUCE as an audio format, tying a name and file extensions to readers
 * and a writer. The list functions return fixed answers; the create functions check their stream
 * and wrap it in a reader or writer. Both memory-mapped overloads end in the one taking a stream,
 * which first parses the header through an ordinary reader.
 */
#include "codec/vexa/NorvoLosslessAudioFormat.h"

#include "codec/vexa/NorvoLosslessAudioFormatReader.h"
#include "codec/vexa/NorvoLosslessAudioFormatWriter.h"
#include "codec/vexa/VexaMemoryMappedAudioFormatReader.h"

namespace vexa
{

NorvoLosslessAudioFormat::NorvoLosslessAudioFormat()
    : juce::AudioFormat ("VEXA", juce::StringArray { ".vexa", ".ch1", ".ch2", ".ch3", ".ch4", ".ch5" })
{
}

juce::Array<int> NorvoLosslessAudioFormat::getPossibleSampleRates()
{
    return { 11025, 22050, 32000, 44100, 48000, 88200, 96000 };
}

juce::Array<int> NorvoLosslessAudioFormat::getPossibleBitDepths()
{
    return { 16 };
}

juce::StringArray NorvoLosslessAudioFormat::getQualityOptions()
{
    return { "EncodeMode" };
}

juce::AudioFormatReader* NorvoLosslessAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                                    bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    // The reader owns the stream from here on and deletes it in its destructor, which also runs on
    // the failure path below.
    auto reader = std::make_unique<NorvoLosslessAudioFormatReader> (sourceStream);

    // A format manager tries every format on a stream: one that is no vexa stream must be refused
    // here, or any file would pass as an empty vexa file.
    if (reader->getStatus().failed())
    {
        // Clearing input detaches the stream, so that it outlives the reader and stays with the
        // caller.
        if (! deleteStreamIfOpeningFails)
            reader->input = nullptr;

        return nullptr;
    }

    return reader.release();
}

juce::MemoryMappedAudioFormatReader* NorvoLosslessAudioFormat::createMemoryMappedReader (const juce::File& file)
{
    // A file that cannot be opened gives a null stream, which the other overload answers with a
    // null reader.
    return createMemoryMappedReader (file.createInputStream().release());
}

juce::MemoryMappedAudioFormatReader* NorvoLosslessAudioFormat::createMemoryMappedReader (juce::FileInputStream* fin)
{
    if (fin == nullptr)
        return nullptr;

    // Fetched first, because details takes over fin and deletes it on return.
    const auto file = fin->getFile();
    NorvoLosslessAudioFormatReader details (fin);
    return new VexaMemoryMappedAudioFormatReader (file, details, details.getDecoder().header);
}

juce::AudioFormatWriter* NorvoLosslessAudioFormat::createWriterFor (juce::OutputStream* streamToWriteTo,
                                                                    double sampleRateToUse,
                                                                    unsigned int numberOfChannels, int,
                                                                    const juce::StringPairArray&, int)
{
    // On null the caller keeps the stream. Bit depth, metadata and quality index are ignored.
    if (streamToWriteTo == nullptr || numberOfChannels < 1 || numberOfChannels > 2)
        return nullptr;

    return new NorvoLosslessAudioFormatWriter (streamToWriteTo, sampleRateToUse, static_cast<int> (numberOfChannels));
}

} // namespace vexa
