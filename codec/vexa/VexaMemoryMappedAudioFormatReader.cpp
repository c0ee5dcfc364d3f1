#include "codec/vexa/VexaMemoryMappedAudioFormatReader.h"

#include "codec/vexa/ReaderHelpers.h"

namespace vexa
{

namespace
{
juce::int64 getDataStart (const StreamHeader& header) noexcept
{
    return header.isUncompressed ? 1 : header.headerSize;
}
} // namespace

VexaMemoryMappedAudioFormatReader::VexaMemoryMappedAudioFormatReader (const juce::File& fileToMap,
                                                                      const juce::AudioFormatReader& details,
                                                                      const StreamHeader& header)
    : juce::MemoryMappedAudioFormatReader (fileToMap, details, getDataStart (header),
                                           fileToMap.getSize() - getDataStart (header),
                                           2 * static_cast<int> (juce::jmax (1u, details.numChannels))),
      decoder (nullptr)
{
    decoder.header = header;
    decoder.version = header.version;
    decoder.offsetsIncludeHeader = true;
    decoder.reset();
}

juce::Result VexaMemoryMappedAudioFormatReader::getStatus() const
{
    return decoder.header.status.failed() ? decoder.header.status : decoder.getLastError();
}

bool VexaMemoryMappedAudioFormatReader::mapSectionOfFile (juce::Range<juce::int64> samplesToMap)
{
    if (isUncompressed())
        return juce::MemoryMappedAudioFormatReader::mapSectionOfFile (samplesToMap);

    if (map != nullptr && mappedStream != nullptr)
        return true;

    const auto fileSize = file.getSize();

    if (! decoder.header.isValid || fileSize <= dataChunkStart)
        return false;

    map = std::make_unique<juce::MemoryMappedFile> (file, juce::Range<juce::int64> (dataChunkStart, fileSize),
                                                    juce::MemoryMappedFile::readOnly);

    if (map->getData() == nullptr)
    {
        map.reset();
        return false;
    }

    // The mapping may begin before the data section, at a page boundary.
    const auto skip = static_cast<size_t> (dataChunkStart - map->getRange().getStart());
    const auto size = static_cast<size_t> (map->getRange().getEnd() - dataChunkStart);
    mappedStream = std::make_unique<juce::MemoryInputStream> (static_cast<const char*> (map->getData()) + skip, size,
                                                              false);
    decoder.setInputStream (mappedStream.get());
    decoder.offsetsIncludeHeader = false;
    decoder.reset();
    mappedSection = { 0, lengthInSamples };
    return true;
}

bool VexaMemoryMappedAudioFormatReader::readSamples (int* const* destChannels, int numDestChannels,
                                                     int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                                                     int numSamples)
{
    if (isUncompressed())
    {
        numSamples = ReaderHelpers::clampToLength (destChannels, numDestChannels, startOffsetInDestBuffer,
                                                   startSampleInFile, numSamples, lengthInSamples);

        if (numSamples <= 0)
            return true;

        if (map == nullptr || ! mappedSection.contains ({ startSampleInFile, startSampleInFile + numSamples }))
            return false;

        ReaderHelpers::convertUncompressed (sampleToPointer (startSampleInFile), numSamples, static_cast<int> (numChannels),
                                            destChannels, numDestChannels, startOffsetInDestBuffer);
        return true;
    }

    if (mappedStream == nullptr)
        return false;

    if (numDestChannels <= 0 || destChannels[0] == nullptr || numSamples <= 0)
        return true;

    void* dest[2] = { destChannels[0], numDestChannels > 1 ? destChannels[1] : nullptr };
    return decoder.read (dest, startOffsetInDestBuffer, startSampleInFile, numSamples);
}

void VexaMemoryMappedAudioFormatReader::getSample (juce::int64 sampleIndex, float* result) const noexcept
{
    const auto channels = static_cast<int> (numChannels);

    // Compressed samples are reached only through the decoder, which this const call may not move.
    if (isUncompressed() && map != nullptr && mappedSection.contains (sampleIndex))
    {
        const auto* bytes = static_cast<const juce::uint8*> (sampleToPointer (sampleIndex));

        for (int c = 0; c < channels; ++c)
            result[c] = static_cast<float> (static_cast<juce::int16> (bytes[2 * c] | (bytes[2 * c + 1] << 8))) / 32768.0f;

        return;
    }

    for (int c = 0; c < channels; ++c)
        result[c] = 0.0f;
}

} // namespace vexa
