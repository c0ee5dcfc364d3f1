/*
 * Shared steps for readers of vexa streams: header properties, silence and the raw 16-bit form.
 * For an uncompressed read, clampToLength goes first and zeroes the destination if the request
 * runs past the end, then convertUncompressed overwrites the frames that exist. Destination
 * pointers are typed int but hold floats, and null channels are skipped.
 */
#include "codec/vexa/ReaderHelpers.h"

namespace vexa::ReaderHelpers
{

void applyHeader (juce::AudioFormatReader& reader, const StreamHeader& header, juce::int64 streamLength)
{
    // At least one, since the uncompressed length below is divided by it.
    reader.numChannels = static_cast<unsigned int> (juce::jmax (1, header.getNumChannels()));
    reader.bitsPerSample = header.uses24BitFlag() ? 24 : 16;
    reader.sampleRate = header.getSampleRate();
    reader.usesFloatingPointData = true;

    // Raw data follows one leading byte, so 4001 bytes of stereo make 1000 frames; the other form
    // counts whole blocks.
    if (header.isUncompressed)
        reader.lengthInSamples = juce::jmax (juce::int64 (0), streamLength - 1) / reader.numChannels / 2;
    else
        reader.lengthInSamples = static_cast<juce::int64> (header.numBlocks) * StreamLayout::blockSize;
}

void clearFrames (int* const* dest, int numDestChannels, int destOffset, int numFrames)
{
    for (int c = 0; c < numDestChannels; ++c)
        if (dest[c] != nullptr && numFrames > 0)
            juce::FloatVectorOperations::clear (reinterpret_cast<float*> (dest[c]) + destOffset, numFrames);
}

void convertUncompressed (const void* interleaved, int numFrames, int numChannels, int* const* dest,
                          int numDestChannels, int destOffset)
{
    const auto* bytes = static_cast<const juce::uint8*> (interleaved);

    for (int c = 0; c < numDestChannels; ++c)
    {
        if (dest[c] == nullptr)
            continue;

        auto* out = reinterpret_cast<float*> (dest[c]) + destOffset;

        if (c >= numChannels)
        {
            juce::FloatVectorOperations::clear (out, numFrames);
            continue;
        }

        for (int i = 0; i < numFrames; ++i)
        {
            const auto* sample = bytes + 2 * (i * numChannels + c);
            // Low byte first; the cast to 16 bits restores the sign, so bytes 0x00 0xC0 give
            // -16384 and thus -0.5.
            out[i] = static_cast<float> (static_cast<juce::int16> (sample[0] | (sample[1] << 8))) / 32768.0f;
        }
    }
}

int clampToLength (int* const* dest, int numDestChannels, int destOffset, juce::int64 startFrame, int numFrames,
                   juce::int64 length)
{
    if (startFrame + numFrames <= length)
        return numFrames;

    // With length 1000, a read of 300 frames from 900 zeroes all 300 and returns 100; a start
    // beyond the length returns 0.
    clearFrames (dest, numDestChannels, destOffset, numFrames);
    return static_cast<int> (juce::jmax (juce::int64 (0), length - startFrame));
}

} // namespace vexa::ReaderHelpers
