/*
 * Encodes float audio into blocks held in temporary storage, then writes header, block table and
 * data to the output. write() hands its channels to the encoder together with blockOffsets;
 * flush() turns that list into the table and copies the blocks after it. Storage is memory unless
 * preallocate() moves it to a file, which has to happen before any data exists. writeFailed
 * refuses further writes and flushes for good, and isFinished makes a second flush a no-op.
 */
#include "codec/vexa/NorvoLosslessAudioFormatWriter.h"

#include "codec/vexa/StreamHeader.h"

namespace vexa
{

NorvoLosslessAudioFormatWriter::NorvoLosslessAudioFormatWriter (juce::OutputStream* destination, double rate,
                                                                int channels)
    : juce::AudioFormatWriter (destination, "VEXA", rate, static_cast<unsigned int> (channels), 16)
{
    // The stream is declared as 16-bit, but this flag makes JUCE hand over floats, which write()
    // relies on when it casts the pointers.
    usesFloatingPointData = true;
}

NorvoLosslessAudioFormatWriter::~NorvoLosslessAudioFormatWriter()
{
    // The result is dropped here, so a caller who needs it has to call flush() first.
    if (! isFinished)
        flush();
}

juce::OutputStream* NorvoLosslessAudioFormatWriter::getTemporaryStream() const noexcept
{
    return tempDataInFile ? static_cast<juce::OutputStream*> (fileStream.get()) : memoryStream.get();
}

bool NorvoLosslessAudioFormatWriter::write (const int** samplesToWrite, int numSamples)
{
    auto* temporary = getTemporaryStream();

    // After a finished flush the samples would have nowhere to go; after a failure the
    // block table no longer matches the data.
    if (temporary == nullptr || writeFailed || (isFinished && numSamples > 0))
        return false;

    if (numSamples <= 0)
        return true;

    // The framework ends the channel list with a null pointer where its source buffer has fewer
    // channels: those are silent, and the blocks keep the layout the header states.
    const auto numToWrite = numChannels > 1 ? 2 : 1;
    const float* channels[2] = {};
    bool listEnded = false;

    for (int c = 0; c < numToWrite; ++c)
    {
        // Once a null is met the flag stays set, so entries beyond the end of the list are not
        // read.
        listEnded = listEnded || samplesToWrite[c] == nullptr;

        // Grows to the longest write that needed it and is kept for later ones.
        if (listEnded && silence.size() < static_cast<size_t> (numSamples))
            silence.assign (static_cast<size_t> (numSamples), 0.0f);

        channels[c] = listEnded ? silence.data() : reinterpret_cast<const float*> (samplesToWrite[c]);
    }

    if (! encoder.encodeBuffer (channels, numToWrite, numSamples, *temporary, blockOffsets))
        writeFailed = true;

    return ! writeFailed;
}

bool NorvoLosslessAudioFormatWriter::flush()
{
    if (isFinished)
        return true;

    auto* temporary = getTemporaryStream();

    if (writeFailed || temporary == nullptr || output == nullptr)
        return false;

    // Pushes buffered bytes to disk, so that the status check below sees a late write error.
    temporary->flush();

    if (tempDataInFile && fileStream->getStatus().failed())
        return false;

    if (! writeHeader() || ! copyDataToOutput())
        return false;

    output->flush();

    if (auto* file = dynamic_cast<juce::FileOutputStream*> (output); file != nullptr && file->getStatus().failed())
        return false;

    // Set once everything has reached the output; the earlier failure returns leave the temporary
    // data in place.
    isFinished = true;
    memoryStream.reset();
    fileStream.reset();
    temporaryFile.reset();
    return true;
}

void NorvoLosslessAudioFormatWriter::setOptions (const StreamEncoder::Options& newOptions)
{
    encoder.setOptions (newOptions);
}

bool NorvoLosslessAudioFormatWriter::preallocate (juce::int64 numSamples, int numChannelsToWrite)
{
    // Once data exists or a file was chosen, nothing changes any more; the answer is false if a
    // file was chosen but its stream is gone.
    if (tempDataInFile || memoryStream == nullptr || memoryStream->getDataSize() > 0)
        return ! tempDataInFile || fileStream != nullptr;

    // Counts from outside: nothing to prepare for none, and no product that wraps.
    if (numSamples <= 0 || numChannelsToWrite <= 0)
        return true;

    constexpr juce::int64 memoryLimit = 1207959553;
    // Counts samples over all channels. Capping numSamples first keeps the product within 64 bits,
    // as both factors then stay below 2^31.
    const auto total = numSamples >= memoryLimit ? memoryLimit : numSamples * numChannelsToWrite;

    if (total < memoryLimit)
    {
        // Reserves four bytes for every three samples, plus one: a second of 48 kHz stereo, 96000
        // samples, gets 128001 bytes. The stream can still grow beyond that.
        memoryStream->preallocate (static_cast<size_t> (total * 4 / 3 + 1));
        return true;
    }

    tempDataInFile = true;
    memoryStream.reset();

    auto* fileOutput = dynamic_cast<juce::FileOutputStream*> (output);
    // TemporaryFile places its file beside the target, so the data goes to the output file's own
    // folder, or to the working directory for other streams.
    const auto target = fileOutput != nullptr ? fileOutput->getFile()
                                              : juce::File::getCurrentWorkingDirectory().getChildFile ("vexa");
    temporaryFile = std::make_unique<juce::TemporaryFile> (target);
    fileStream = std::make_unique<juce::FileOutputStream> (temporaryFile->getFile(), 16384);

    if (fileStream->openedOk())
        return true;

    writeFailed = true;
    return false;
}

bool NorvoLosslessAudioFormatWriter::writeHeader()
{
    // Bit 0 is set, bit 1 marks 24 bits, bits 2 to 5 hold the channel count and the rate code
    // starts at bit 6. Stereo at 16 bits gives 9 before the rate code is added.
    const auto format = ((static_cast<int> (numChannels) * 4) & 0x3c) | 1
                        | (StreamLayout::getSampleRateCode (sampleRate) << 6) | (bitsPerSample == 24 ? 2 : 0);

    // 11 bytes precede the table: version, four-byte check word, a zero, the format and the
    // four-byte block count. Each offset adds four, so three blocks make a header of 23 bytes.
    if (! output->writeByte (static_cast<char> (StreamLayout::currentVersion))
        || ! output->writeInt (static_cast<int> (StreamLayout::createCheckWord (random))) || ! output->writeByte (0)
        || ! output->writeByte (static_cast<char> (format))
        || ! output->writeInt (static_cast<int> (blockOffsets.size())))
        return false;

    for (const auto offset : blockOffsets)
        if (! output->writeInt (offset))
            return false;

    return true;
}

bool NorvoLosslessAudioFormatWriter::copyDataToOutput()
{
    if (! tempDataInFile)
        return output->write (memoryStream->getData(), memoryStream->getDataSize());

    // Closing the stream writes out what it still buffers; the file's content and size are read
    // right after.
    fileStream.reset();
    juce::FileInputStream input (temporaryFile->getFile());
    const auto size = temporaryFile->getFile().getSize();

    if (! input.openedOk() || output->writeFromInputStream (input, -1) != size)
    {
        // Reopen for appending so that a later attempt still finds the data.
        fileStream = std::make_unique<juce::FileOutputStream> (temporaryFile->getFile(), 16384);
        return false;
    }

    return true;
}

} // namespace vexa
