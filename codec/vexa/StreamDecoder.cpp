/*
 * Turns a vexa stream into float or 16-bit frames from a given start. read() seeks to the block
 * holding the start, wraps the destination in a FixedOrFloatBuffer and calls decode(), which takes
 * blocks channel by channel; each block is a run of segments that are unpacked, then passed
 * through writeSegment() and writeSamples(). skip drops frames before the start, written counts
 * what each channel has received, and blockStart is the frame the stream stands at between reads.
 * reference lasts from segment to segment, so segments have to be decoded in order.
 */
#include "codec/vexa/StreamDecoder.h"

#include "codec/vexa/SegmentInterpolation.h"

namespace vexa
{

using namespace StreamLayout;

namespace
{
constexpr float fixedToFloat = 1.0f / 32767.0f;
}

StreamDecoder::StreamDecoder (juce::InputStream* inputToUse) : input (inputToUse) {}

// Has to run before the first read, since reset() also allocates the work buffers.
void StreamDecoder::readHeader()
{
    if (input != nullptr)
    {
        input->setPosition (0);
        header.read (*input);
    }

    version = header.version;
    offsetsIncludeHeader = true;
    reset();
}

void StreamDecoder::reset()
{
    samplesDecoded = 0;
    segmentPosition = 0;
    skip[0] = skip[1] = 0;
    written[0] = written[1] = 0;
    // The stream itself is not moved: a read from frame 0 then does no seek and relies on the
    // stream standing at the first block.
    blockStart = 0;
    reference.assign (blockSize, 0);
    scratch.assign (blockSize, 0);
    // Room for a full block of values at 16 bits each; readPayload() refuses more.
    readBuffer.assign (2 * blockSize, 0);
}

// Moves to the start of the block that holds startFrame. A read that continues at the block
// boundary where the last one stopped finds startFrame equal to blockStart and leaves the stream
// alone.
void StreamDecoder::seek (juce::int64 startFrame)
{
    if (input == nullptr || startFrame == blockStart)
        return;

    const auto block = juce::jmax (juce::int64 (0), startFrame / blockSize);

    // Past the last block the stream is left exhausted, so nothing decodes there.
    if (block < header.numBlocks)
        input->setPosition (header.blockOffsets[static_cast<size_t> (block)] + (offsetsIncludeHeader ? header.headerSize : 0));
    else
        input->setPosition (input->getTotalLength());

    // Frame 5000 gives block 1 and blockStart 4096; decode() then drops the 904 frames in between.
    blockStart = block * blockSize;
}

// dest needs two entries, the second of which may be null. A stereo stream without a right
// destination is decoded into a mono buffer, and a mono stream is copied to both channels.
bool StreamDecoder::read (void* const* dest, int destOffset, juce::int64 startFrame, int numFrames)
{
    if (input == nullptr)
        return fail ("The vexa reader has no stream");

    seek (startFrame);
    const auto fileIsStereo = header.getNumChannels() == 2;
    const auto wantsRight = dest[1] != nullptr;
    void* right = fileIsStereo && wantsRight ? dest[1] : nullptr;
    bool ok;

    if (floatOutput)
    {
        FixedOrFloatBuffer buffer (static_cast<float*> (dest[0]) + destOffset,
                                   right != nullptr ? static_cast<float*> (right) + destOffset : nullptr, numFrames);
        ok = decode (buffer, fileIsStereo, *input, startFrame, numFrames);

        if (wantsRight && ! fileIsStereo)
            juce::FloatVectorOperations::copy (static_cast<float*> (dest[1]) + destOffset,
                                               static_cast<float*> (dest[0]) + destOffset, numFrames);
    }
    else
    {
        FixedOrFloatBuffer buffer (static_cast<juce::int16*> (dest[0]) + destOffset,
                                   right != nullptr ? static_cast<juce::int16*> (right) + destOffset : nullptr,
                                   numFrames);
        ok = decode (buffer, fileIsStereo, *input, startFrame, numFrames);

        if (wantsRight && ! fileIsStereo)
            std::copy_n (static_cast<juce::int16*> (dest[0]) + destOffset, numFrames,
                         static_cast<juce::int16*> (dest[1]) + destOffset);
    }

    return ok;
}

bool StreamDecoder::fail (const juce::String& reason)
{
    lastError = juce::Result::fail (reason);
    return false;
}

// Decodes blocks until the request is met, the stream ends, the destination is full or the data
// proves corrupt; a negative numFrames asks for the whole buffer. Corruption alone gives false,
// and even then the rest of the destination is zeroed.
bool StreamDecoder::decode (FixedOrFloatBuffer& buffer, bool stereo, juce::InputStream& in, juce::int64 startFrame,
                            int numFrames)
{
    lastError = juce::Result::ok();

    if (version >= 3)
    {
        // Comes before the first block, which stores its shifts in these maps.
        buffer.prepareNormalisationMaps (startFrame);
        buffer.cutNormalisationRanges (0, juce::jmax (0, numFrames) == buffer.numSamples ? 0 : juce::jmax (0, numFrames));
    }

    if (numFrames < 0)
        numFrames = buffer.numSamples;

    samplesDecoded = 0;
    skip[0] = skip[1] = static_cast<int> (juce::jlimit (juce::int64 (0), juce::int64 (blockSize), startFrame - blockStart));
    written[0] = written[1] = 0;
    auto result = BlockResult::Decoded;

    // blockStart stays fixed during the loop while samplesDecoded carries the progress. Blocks are
    // consumed to their end, even where the request stops inside one.
    while (result == BlockResult::Decoded && blockStart + samplesDecoded < startFrame + numFrames && ! in.isExhausted())
    {
        result = decodeBlock (buffer, stereo, in, 0);

        if (stereo && result == BlockResult::Decoded)
            result = decodeBlock (buffer, stereo, in, 1);
    }

    // This may lie past the end of the request: reading 1000 frames from 5000 leaves 8192 here, so
    // a following read from 6000 seeks back and decodes block 1 again.
    blockStart += samplesDecoded;

    if (version >= 3)
    {
        buffer.hasNormalisationInfo = true;
        buffer.buildNormalisationRanges (numFrames);
    }

    // What the stream does not hold reads as silence rather than stale memory.
    const auto wanted = juce::jmin (numFrames, buffer.numSamples);

    for (int c = 0; c < juce::jmin (buffer.numChannels, 2); ++c)
        if (written[c] < wanted)
            writeSamples (nullptr, false, buffer, c, wanted - written[c]);

    return result != BlockResult::Corrupt;
}

// Consumes one channel's block: four shifts from version 3 on, a four-byte check word, then
// segments. A right channel that the buffer lacks is still parsed, since the next left block lies
// behind it.
StreamDecoder::BlockResult StreamDecoder::decodeBlock (FixedOrFloatBuffer& buffer, bool stereo, juce::InputStream& in,
                                                       int channel)
{
    const auto hasChannel = channel < buffer.numChannels;
    // For a channel the buffer lacks, the left one's position decides whether there is room.
    const auto startWritten = written[hasChannel ? channel : 0];

    if (version >= 3)
    {
        juce::uint8 shifts[4];
        const auto got = in.read (shifts, 4);

        // The stream may end before a left block; a missing right block counts as truncation.
        if (got == 0 && channel == 0)
            return BlockResult::EndOfStream;

        if (got != 4)
        {
            fail ("The vexa stream is truncated inside a block");
            return BlockResult::Corrupt;
        }

        // Shifts above 8 are never written; beyond 15 they would not even be computable.
        if (std::any_of (shifts, shifts + 4, [] (juce::uint8 shift) { return shift > 8; }))
        {
            fail ("A vexa block has a corrupt normalisation shift");
            return BlockResult::Corrupt;
        }

        if (hasChannel)
        {
            auto& map = buffer.getChannel (channel).map;

            // Set before the segments are written, as writeSamples() tests it to decide whether
            // shifts apply.
            if ((shifts[0] | shifts[1] | shifts[2] | shifts[3]) != 0)
                buffer.getChannel (channel).normalised = true;

            // Index of the block's first shift: 0 for the first block of this decode, 4 for the
            // second. Shifts that do not fit the map are dropped.
            const auto p = samplesDecoded / quarterSize;

            if (p + 3 < map.size())
                std::copy_n (shifts, 4, map.data() + p);
        }
    }

    // Read to get past it; the value is not compared with anything.
    juce::uint8 checkWord[4];
    const auto got = in.read (checkWord, 4);

    if (got == 0 && channel == 0 && version < 3)
        return BlockResult::EndOfStream;

    if (got != 4)
    {
        fail ("The vexa stream is truncated inside a block");
        return BlockResult::Corrupt;
    }

    // A block holds exactly 4096 frames; a last segment that runs over is cut there.
    for (segmentPosition = 0; segmentPosition < blockSize;)
    {
        int length = 0;

        if (! decodeSegment (in, length))
            return BlockResult::Corrupt;

        length = juce::jmin (length, blockSize - segmentPosition);

        if (hasChannel)
            writeSegment (segmentSource, segmentFills, buffer, channel, length);

        segmentPosition += length;
    }

    // Advanced once per pair of channels; doing so after the left block would put the right one's
    // shifts four places too far on in its map.
    if (channel == 1 || ! stereo)
        samplesDecoded += segmentPosition;

    // The difference is zero when the channel was already full as the block began. That stops
    // decode() without being an error.
    return juce::jmin (buffer.numSamples - startWritten, blockSize) != 0 ? BlockResult::Decoded
                                                                         : BlockResult::DestinationFull;
}

bool StreamDecoder::readPayload (juce::InputStream& in, const BitCompressors::Base& compressor,
                                 juce::int16* destination, int numValues)
{
    const auto numBytes = compressor.getNumBytes (numValues);

    if (numBytes > static_cast<int> (readBuffer.size()))
        return fail ("A vexa segment is larger than a block");

    if (numBytes > 0 && in.read (readBuffer.data(), numBytes) != numBytes)
        return fail ("The vexa stream is truncated inside a segment");

    return compressor.decompress (destination, readBuffer.data(), numValues);
}

// Decodes one segment, leaving segmentSource at its samples, or segmentFills false for silence.
// The three-byte header selects the kind: interpolated from anchors, plain, or a difference from
// reference. The first two replace the start of reference, except for plain silence; a difference
// leaves it unchanged.
bool StreamDecoder::decodeSegment (juce::InputStream& in, int& length)
{
    juce::uint8 segmentHeader[3];

    if (in.read (segmentHeader, 3) != 3)
        return fail ("The vexa stream is truncated inside a block");

    const auto type = segmentHeader[0];
    const auto field = static_cast<int> (segmentHeader[1] | (segmentHeader[2] << 8));

    if (type >= interpolatedSegment)
    {
        // The interpolated form packs two numbers into field: 0x0305 means 2^5 = 32 samples and
        // residuals of depth 3. Below 2^2 there is no full group to interpolate, and 2^12 is a
        // whole block.
        const auto logLength = field & 0x1f;

        if (logLength < 2 || logLength > 12)
            return fail ("A vexa segment has an impossible length");

        const auto* anchorCompressor = compressors.getSupportedBitReducer (type & 0x1f);
        const auto residualDepth = (field >> 8) & 0x1f;
        const auto* residualCompressor = compressors.getSupportedBitReducer (residualDepth);

        if (anchorCompressor == nullptr || residualCompressor == nullptr)
            return fail ("A vexa segment names an unknown bit depth");

        length = 1 << logLength;
        // Anchors and residuals share scratch: 32 samples take 9 anchors and 23 residuals, so
        // together they number exactly length.
        auto* anchors = scratch.data();
        const auto numAnchors = SegmentInterpolation::getNumAnchors (length);

        if (! readPayload (in, *anchorCompressor, anchors, numAnchors))
            return false;

        SegmentInterpolation::fillFromAnchors (anchors, length, reference.data());

        if (residualDepth != 0)
        {
            auto* residuals = anchors + numAnchors;

            if (! readPayload (in, *residualCompressor, residuals, SegmentInterpolation::getNumResiduals (length)))
                return false;

            // Residuals are subtracted here, whereas the difference form below adds. The corrected
            // samples stay in reference for later segments.
            SegmentInterpolation::forEachResidualPosition (length, [&] (int index, int position) {
                reference[static_cast<size_t> (position)] = static_cast<juce::int16> (reference[static_cast<size_t> (position)] - residuals[index]);
            });
        }

        segmentSource = reference.data();
        segmentFills = true;
        return true;
    }

    const auto depth = type & 0x1f;
    const auto* compressor = compressors.getSupportedBitReducer (depth);

    if (compressor == nullptr)
        return fail ("A vexa segment names an unknown bit depth");

    if (field == 0 || field > blockSize)
        return fail ("A vexa segment is empty or longer than a block");

    length = field;
    const auto isPlain = (type & plainSegment) != 0;

    if (isPlain)
    {
        segmentSource = reference.data();
        // Depth 0 means silence here: no payload follows and reference keeps its earlier content.
        segmentFills = depth != 0;
        return depth == 0 || readPayload (in, *compressor, reference.data(), length);
    }

    segmentFills = true;

    // A difference of depth 0 has no payload either and repeats the first length samples of
    // reference.
    if (depth == 0)
    {
        segmentSource = reference.data();
        return true;
    }

    if (! readPayload (in, *compressor, scratch.data(), length))
        return false;

    // The sum goes to scratch so that the next difference still starts from the same reference.
    // The cast wraps on overflow: 30000 + 10000 becomes -25536.
    for (int i = 0; i < length; ++i)
        scratch[static_cast<size_t> (i)] = static_cast<juce::int16> (scratch[static_cast<size_t> (i)] + reference[static_cast<size_t> (i)]);

    segmentSource = scratch.data();
    return true;
}

// Drops what lies before the requested start, then writes as much as fits. With 904 to skip and
// segments of 512, the first is dropped and leaves 392; the second is written from index 392 on,
// 120 samples.
void StreamDecoder::writeSegment (const juce::int16* source, bool fill, FixedOrFloatBuffer& buffer, int channel,
                                  int length)
{
    auto& toSkip = skip[channel];
    const auto room = buffer.numSamples - written[channel];

    if (toSkip == 0)
    {
        const auto count = juce::jmin (room, length);

        if (count > 0)
            writeSamples (source, fill, buffer, channel, count);
    }
    else if (length < toSkip)
    {
        toSkip -= length;
    }
    else
    {
        const auto count = juce::jmin (room, length - toSkip);

        if (count > 0)
            writeSamples (source != nullptr ? source + toSkip : nullptr, fill, buffer, channel, count);

        toSkip = 0;
    }
}

// Appends count samples to a channel and advances written; with fill false, source may be null and
// zeros are stored. A 16-bit destination receives the values still raised, while a float
// destination has the shifts undone here.
void StreamDecoder::writeSamples (const juce::int16* source, bool fill, FixedOrFloatBuffer& buffer, int channel,
                                  int count)
{
    auto& position = written[channel];

    if (! buffer.isFloatingPoint)
    {
        auto* out = buffer.getChannel (channel).getData() + position;

        if (fill)
            std::copy_n (source, count, out);
        else
            std::fill_n (out, count, juce::int16 (0));

        position += count;
        return;
    }

    auto* out = buffer.getFloatBuffer().getWritePointer (channel) + position;

    if (! fill)
    {
        juce::FloatVectorOperations::clear (out, count);
        position += count;
        return;
    }

    const auto& fixedChannel = buffer.getChannel (channel);

    if (version < 3 || ! fixedChannel.normalised)
    {
        for (int i = 0; i < count; ++i)
            out[i] = static_cast<float> (source[i]) * fixedToFloat;

        position += count;
        return;
    }

    const auto offset = fixedChannel.map.offset;

    for (int done = 0; done < count;)
    {
        // Pieces end where the map moves on to its next byte, as each quarter has its own shift.
        // With an offset of 904 the first piece has at most 120 samples under byte 0, the next up
        // to 1024 under byte 1.
        const auto mapPosition = position + done + offset;
        const auto piece = juce::jmin (count - done, quarterSize - mapPosition % quarterSize);
        const auto shift = fixedChannel.map.getShift (mapPosition / quarterSize);
        // A shift of 3 divides by a further 8, so a stored 8000 comes out as 1000 does without a
        // shift.
        if (shift == 0)
            for (int i = 0; i < piece; ++i)
                out[done + i] = static_cast<float> (source[done + i]) * fixedToFloat;
        else
            for (int i = 0; i < piece; ++i)
                out[done + i] = static_cast<float> (source[done + i]) / (static_cast<float> (1 << shift) * 32767.0f);

        done += piece;
    }

    position += count;
}

} // namespace vexa
