#include "codec/vexa/VexaSubSectionReader.h"

#include "codec/vexa/NorvoLosslessAudioFormatReader.h"
#include "codec/vexa/ReaderHelpers.h"
#include "codec/vexa/VexaMemoryMappedAudioFormatReader.h"

namespace vexa
{

VexaSubSectionReader::VexaSubSectionReader (juce::AudioFormatReader& sourceReader, juce::int64 start,
                                            juce::int64 length)
    : juce::AudioFormatReader (nullptr, sourceReader.getFormatName()), source (sourceReader), sectionStart (start)
{
    sampleRate = source.sampleRate;
    bitsPerSample = source.bitsPerSample;
    numChannels = source.numChannels;
    usesFloatingPointData = source.usesFloatingPointData;
    lengthInSamples = juce::jmin (length, juce::jmax (juce::int64 (0), source.lengthInSamples - start));

    if (auto* mapped = dynamic_cast<VexaMemoryMappedAudioFormatReader*> (&source))
    {
        decoder = &mapped->getDecoder();
        uncompressed = mapped->isUncompressed();
    }
    else if (auto* streamed = dynamic_cast<NorvoLosslessAudioFormatReader*> (&source))
    {
        decoder = &streamed->getDecoder();
        uncompressed = streamed->isUncompressed();
    }
}

bool VexaSubSectionReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                        juce::int64 startSampleInFile, int numSamples)
{
    numSamples = ReaderHelpers::clampToLength (destChannels, numDestChannels, startOffsetInDestBuffer,
                                               startSampleInFile, numSamples, lengthInSamples);

    if (numSamples <= 0)
        return true;

    return source.readSamples (destChannels, numDestChannels, startOffsetInDestBuffer,
                               startSampleInFile + sectionStart, numSamples);
}

void VexaSubSectionReader::readMaxLevels (juce::int64 startSample, juce::int64 numSamples,
                                          juce::Range<float>* results, int numChannelsToRead)
{
    const auto start = juce::jmax (juce::int64 (0), startSample);
    const auto count = juce::jmax (juce::int64 (0), juce::jmin (numSamples, lengthInSamples - start));
    source.readMaxLevels (start + sectionStart, count, results, numChannelsToRead);
}

} // namespace vexa
