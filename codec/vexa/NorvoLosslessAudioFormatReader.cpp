/*
 * Serves float samples through JUCE's integer channel pointers, from either form of a vexa stream.
 * The constructor parses the header and copies its properties to the base class; each read then
 * branches on the header's uncompressed flag, to block decoding in StreamDecoder or to raw 16-bit
 * frames fetched here. Base class and decoder share one input stream, and both paths move its
 * position.
 */
#include "codec/vexa/NorvoLosslessAudioFormatReader.h"

#include "codec/vexa/ReaderHelpers.h"

namespace vexa
{

NorvoLosslessAudioFormatReader::NorvoLosslessAudioFormatReader (juce::InputStream* source)
    : juce::AudioFormatReader (source, "VEXA"), decoder (source)
{
    // Has to come first: applyHeader derives channels, rate and length from the parsed header.
    decoder.readHeader();
    ReaderHelpers::applyHeader (*this, decoder.header, source != nullptr ? source->getTotalLength() : 0);
}

juce::Result NorvoLosslessAudioFormatReader::getStatus() const
{
    // A refused header outranks read errors, which the decoder clears at the start of each decode.
    return decoder.header.status.failed() ? decoder.header.status : decoder.getLastError();
}

bool NorvoLosslessAudioFormatReader::readSamples (int* const* destChannels, int numDestChannels,
                                                  int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                                                  int numSamples)
{
    if (isUncompressed())
        return readUncompressed (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);

    if (numDestChannels <= 0 || destChannels[0] == nullptr || numSamples <= 0)
        return true;

    // The decoder looks at two entries, so a one-channel request gets an explicit null for the
    // right.
    void* dest[2] = { destChannels[0], numDestChannels > 1 ? destChannels[1] : nullptr };
    return decoder.read (dest, startOffsetInDestBuffer, startSampleInFile, numSamples);
}

bool NorvoLosslessAudioFormatReader::readUncompressed (int* const* dest, int numDestChannels, int destOffset,
                                                       juce::int64 startFrame, int numFrames)
{
    numFrames = ReaderHelpers::clampToLength (dest, numDestChannels, destOffset, startFrame, numFrames, lengthInSamples);

    if (numFrames <= 0)
        return true;

    const auto channels = static_cast<int> (numChannels);
    const auto bytesPerFrame = 2 * channels;
    // Whole frames per piece, so that no frame straddles two reads: 2880 in mono, 1440 in stereo.
    const auto framesPerPiece = 5760 / bytesPerFrame;
    juce::uint8 piece[5760];
    // Sample data starts after one leading byte: stereo frame 10 lies at 10 * 4 + 1 = 41.
    input->setPosition (startFrame * bytesPerFrame + 1);

    for (int done = 0; done < numFrames;)
    {
        const auto frames = juce::jmin (framesPerPiece, numFrames - done);
        const auto wanted = frames * bytesPerFrame;
        const auto got = juce::jmax (0, input->read (piece, wanted));
        // A short or failed read becomes silence instead of whatever the stack buffer held.
        std::fill (piece + got, piece + wanted, juce::uint8 (0));
        ReaderHelpers::convertUncompressed (piece, frames, channels, dest, numDestChannels, destOffset + done);
        done += frames;
    }

    return true;
}

} // namespace vexa
