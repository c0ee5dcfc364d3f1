/*
 * Turns float samples into blocks of 4096 16-bit values per channel, each led by a map and a check
 * word, and fills a table of where the blocks start. encodeBuffer splits its input and hands each
 * channel to encodeBlock, or to encodePartialBlock for the tail; both gather their segments in
 * segmentStream and copy them to the output last. byteOffset counts what goes to the output and
 * runs on from call to call, so the offsets of successive calls fit one table. The work buffers
 * are shared and overwritten for every channel, so one encoder cannot serve two streams or threads
 * at once.
 */
#include "codec/vexa/StreamEncoder.h"

#include "codec/vexa/SegmentInterpolation.h"
#include "codec/vexa/StreamHeader.h"

#include <cmath>

namespace vexa
{

using namespace StreamLayout;

void StreamEncoder::setOptions (const Options& newOptions) noexcept
{
    options = newOptions;
    // At least 1, because the segment loops advance by this length and would never end with 0; at
    // most one block.
    options.segmentLength = static_cast<juce::int16> (juce::jlimit (1, blockSize, static_cast<int> (options.segmentLength)));
}

// Must run before the block is written, since it records where the block is about to start.
// Offsets are stored in 32 bits, so a start beyond that range stops the encoding instead of
// wrapping.
bool StreamEncoder::appendBlockOffset (std::vector<juce::int32>& blockOffsets)
{
    if (byteOffset > std::numeric_limits<juce::int32>::max())
        return false;

    blockOffsets.push_back (static_cast<juce::int32> (byteOffset));
    return true;
}

bool StreamEncoder::encodeBuffer (const float* const* channels, int numChannels, int numSamples,
                                  juce::OutputStream& output, std::vector<juce::int32>& blockOffsets)
{
    const auto stereo = numChannels > 1 && channels[1] != nullptr;
    int position = 0;

    // Both channels of a stereo block share one table entry, taken before the left one; the right
    // one follows directly. With 10000 samples this loop codes two blocks, at positions 0 and
    // 4096, and leaves 1808 samples for the partial block.
    for (; position + blockSize <= numSamples; position += blockSize)
    {
        if (! appendBlockOffset (blockOffsets) || ! encodeBlock (channels[0] + position, output))
            return false;

        if (stereo && ! encodeBlock (channels[1] + position, output))
            return false;
    }

    if (position == numSamples)
        return true;

    // The partial block is padded to full length, so a later call's samples start after that
    // padding. Pass multiples of 4096 in all calls but the last to keep the audio continuous.
    const auto remaining = numSamples - position;

    return appendBlockOffset (blockOffsets) && encodePartialBlock (channels[0] + position, remaining, output)
           && (! stereo || encodePartialBlock (channels[1] + position, remaining, output));
}

bool StreamEncoder::writeCheckWord (juce::OutputStream& output)
{
    if (! output.writeInt (static_cast<int> (createCheckWord (random))))
        return false;

    byteOffset += 4;
    return true;
}

// encodeBlock passes false and writes the check word itself once its segments are built. The order
// in the stream is the same either way: map, check word, segments.
bool StreamEncoder::writeMapAndCheckWord (juce::OutputStream& output, bool checkWordNow)
{
    byteOffset += 4;
    return output.write (channelBuffer.map.data(), 4) && (! checkWordNow || writeCheckWord (output));
}

bool StreamEncoder::copySegments (juce::OutputStream& output)
{
    byteOffset += static_cast<juce::int64> (segmentStream.getDataSize());
    return output.write (segmentStream.getData(), segmentStream.getDataSize());
}

bool StreamEncoder::encodeBlock (const float* samples, juce::OutputStream& output)
{
    channelBuffer.convertFrom (samples, blockSize, options.normalisationMode, options.minNormalisationShift);

    if (! writeMapAndCheckWord (output, false))
        return false;

    segmentStream.reset();
    const auto* values = channelBuffer.getData();
    const auto segmentLength = static_cast<int> (options.segmentLength);
    bool ok = true;

    // The whole block is measured once: if it fits the quiet bit depth, every segment is written
    // plain and interpolation is not tried.
    if (getBitsNeeded (values, blockSize) <= options.quietBitDepth)
    {
        for (int position = 0; ok && position < blockSize; position += segmentLength)
            ok = writePlainSegment (values + position, juce::jmin (segmentLength, blockSize - position), segmentStream);
    }
    else
    {
        for (int position = 0; ok && position < blockSize;)
        {
            // The last four samples or fewer are never split. With a segment length of 3, position
            // 4092 takes all four remaining samples as one segment.
            auto length = blockSize - position;

            if (position < blockSize - 4)
                length = juce::jmin (length, segmentLength);

            const auto* segment = values + position;
            position += length;

            // Interpolated segments carry only the logarithm of their length.
            const auto canInterpolate = options.useInterpolation && length >= 4 && juce::isPowerOfTwo (length);

            ok = canInterpolate && isInterpolationCheaper (segment, length)
                     ? writeInterpolatedSegment (segment, length, segmentStream)
                     : writePlainSegment (segment, length, segmentStream);
        }
    }

    if (! ok || ! writeCheckWord (output))
        return false;

    // 4096 values of 16 bits take 8192 bytes, so segments that grow beyond that are dropped. The
    // map and check word already sent stay valid, as neither depends on how the values are split
    // into segments.
    if (segmentStream.getDataSize() < 8193)
        return copySegments (output);

    // Cheaper to store the block as it is than its segments.
    segmentStream.reset();
    // One plain segment with a bit depth of 16 covers the whole block.
    segmentStream.writeByte (static_cast<char> (plainSegment + 16));
    segmentStream.writeShort (static_cast<short> (blockSize));
    writeCompressed (*compressors.getSupportedBitReducer (16), values, blockSize, segmentStream);
    return copySegments (output);
}

// Uses plain segments only. The loop stops at numSamples, so the last segment may be shorter than
// the others.
bool StreamEncoder::encodePartialBlock (const float* samples, int numSamples, juce::OutputStream& output)
{
    channelBuffer.convertFrom (samples, numSamples, options.normalisationMode, options.minNormalisationShift);

    if (! writeMapAndCheckWord (output, true))
        return false;

    segmentStream.reset();
    const auto segmentLength = static_cast<int> (options.segmentLength);

    for (int position = 0; position < numSamples; position += segmentLength)
        if (! writePlainSegment (channelBuffer.getData() + position, juce::jmin (segmentLength, numSamples - position),
                                 segmentStream))
            return false;

    // Bit depth 0 means a segment with a length and no payload, which stands for the missing
    // samples. For 1808 samples it names 2288 zeros, so the segment lengths again add up to 4096.
    segmentStream.writeByte (static_cast<char> (plainSegment));
    segmentStream.writeShort (static_cast<short> (blockSize - numSamples));
    return copySegments (output);
}

bool StreamEncoder::writeCompressed (const BitCompressors::Base& compressor, const juce::int16* values, int numValues,
                                     juce::OutputStream& segments)
{
    const auto numBytes = static_cast<size_t> (compressor.getNumBytes (numValues));

    // Nothing follows the segment's head when the values need no bytes.
    if (numBytes == 0)
        return true;

    // Grows when needed and never shrinks, so later segments reuse the memory.
    if (packed.size() < numBytes)
        packed.resize (numBytes);

    // The buffer still holds the previous segment's bytes, so the part to be used is cleared
    // before packing.
    std::fill_n (packed.begin(), numBytes, juce::uint8 (0));
    compressor.compress (packed.data(), values, numValues);
    return segments.write (packed.data(), numBytes);
}

// Layout: a byte holding the type plus the bit depth, a 16-bit count, then the packed values. A
// segment of depth 5 starts with 0x25.
bool StreamEncoder::writePlainSegment (const juce::int16* values, int numValues, juce::OutputStream& segments)
{
    if (numValues <= 0)
        return true;

    const auto* compressor = compressors.getSupportedBitReducer (getBitsNeeded (values, numValues));

    if (! segments.writeByte (static_cast<char> (plainSegment + compressor->getBitDepth()))
        || ! segments.writeShort (static_cast<short> (numValues)))
        return false;

    return writeCompressed (*compressor, values, numValues, segments);
}

bool StreamEncoder::isInterpolationCheaper (const juce::int16* values, int length)
{
    // The size estimate interpolates between neighbouring anchors of the true samples.
    auto* copy = scratch.data();
    std::copy_n (values, length, copy);

    // Every fourth value stays as it is and the three between are replaced by a weighted mean.
    // Each term is divided on its own and truncated: neighbours 10 and 20 give 12, 15 and 17.
    for (int k = 0; 4 * k < length - 4; ++k)
    {
        const int i = copy[4 * k];
        const int j = copy[4 * k + 4];
        copy[4 * k + 1] = static_cast<juce::int16> ((3 * i) / 4 + j / 4);
        copy[4 * k + 2] = static_cast<juce::int16> (i / 2 + j / 2);
        copy[4 * k + 3] = static_cast<juce::int16> (i / 4 + (3 * j) / 4);
    }

    // The last four values have no anchor after them, so their own first and last serve instead
    // and the two between are set in thirds: 9 and 0 give 6 and 3.
    const int i = copy[length - 4];
    const int j = copy[length - 1];
    copy[length - 3] = static_cast<juce::int16> ((2 * i) / 3 + j / 3);
    copy[length - 2] = static_cast<juce::int16> (i / 3 + (2 * j) / 3);

    for (int n = 0; n < length; ++n)
        copy[n] = static_cast<juce::int16> (copy[n] - values[n]);

    const auto* sampleCompressor = compressors.getSupportedBitReducer (getBitsNeeded (values, length));
    const auto* residualCompressor = compressors.getSupportedBitReducer (getBitsNeeded (copy, length));
    // Anchors are counted at the samples' own bit depth and the rest at the residuals'. For 1024
    // values that is 257 anchors and 767 residuals.
    const auto estimate = sampleCompressor->getNumBytes ((length - 4) / 4 + 2)
                          + residualCompressor->getNumBytes ((3 * (length - 4)) / 4 + 2);

    return estimate != sampleCompressor->getNumBytes (length);
}

// Writes the anchors and then the differences between the interpolated and the true values. Needs
// a power of two of at least 4 as length, which encodeBlock ensures.
bool StreamEncoder::writeInterpolatedSegment (const juce::int16* values, int length, juce::OutputStream& segments)
{
    const auto numAnchors = SegmentInterpolation::getNumAnchors (length);
    const auto numResiduals = SegmentInterpolation::getNumResiduals (length);
    auto* anchors = residuals.data();

    for (int a = 0; a < numAnchors - 2; ++a)
        anchors[a] = values[4 * a];

    anchors[numAnchors - 2] = values[length - 4];
    anchors[numAnchors - 1] = values[length - 1];

    // Overwrites the estimate left in scratch; the residuals are taken against the curve that
    // SegmentInterpolation builds from the anchors.
    auto* interpolated = scratch.data();
    SegmentInterpolation::fillFromAnchors (anchors, length, interpolated);

    // The residuals go behind the anchors in the same scratch array.
    auto* gathered = anchors + numAnchors;
    SegmentInterpolation::forEachResidualPosition (length, [&] (int index, int position) {
        gathered[index] = static_cast<juce::int16> (interpolated[position] - values[position]);
    });

    const auto* anchorCompressor = compressors.getSupportedBitReducer (getBitsNeeded (anchors, numAnchors));
    const auto* residualCompressor = compressors.getSupportedBitReducer (getBitsNeeded (gathered, numResiduals));
    // The residuals' bit depth goes into the high byte and the logarithm of the length into the
    // low four bits: depth 5 and length 1024 give 5 * 256 + 10 = 1290.
    const auto field = residualCompressor->getBitDepth() * 256 + (static_cast<int> (std::log2 (length)) & 15);

    return segments.writeByte (static_cast<char> (writtenInterpolatedSegment + anchorCompressor->getBitDepth()))
           && segments.writeShort (static_cast<short> (field))
           && writeCompressed (*anchorCompressor, anchors, numAnchors, segments)
           && writeCompressed (*residualCompressor, gathered, numResiduals, segments);
}

} // namespace vexa
