#pragma once

#include "codec/vexa/BitCompressors.h"
#include "codec/vexa/FixedOrFloatBuffer.h"
#include "codec/vexa/StreamHeader.h"

#include <vector>

namespace vexa
{

/** Seeks and decodes the blocks of one stream. Used by one thread at a time. */
class StreamDecoder
{
public:
    explicit StreamDecoder (juce::InputStream* inputToUse);

    /** Reads the header from the stream's start and resets. */
    void readHeader();

    /** Zeroes the counters and allocates the segment and read buffers. */
    void reset();

    void seek (juce::int64 startFrame);

    /** Decodes numFrames from startFrame into float or 16-bit channels (as floatOutput says);
        stereo exactly when dest[1] is set. Returns false when the stream is corrupt. */
    bool read (void* const* dest, int destOffset, juce::int64 startFrame, int numFrames);

    /** Decodes into a buffer from the stream's current block. Frames that the stream does
        not hold are zeroed. Returns false, with the reason in getLastError(), when the
        stream is corrupt or truncated. Allocates nothing after reset() for buffers of fewer than
        14,336 frames, so the streaming code may call it on its loading thread at any time. */
    bool decode (FixedOrFloatBuffer& buffer, bool stereo, juce::InputStream& input, juce::int64 startFrame,
                 int numFrames);

    void setInputStream (juce::InputStream* newInput) noexcept { input = newInput; }
    juce::InputStream* getInputStream() const noexcept { return input; }
    juce::Result getLastError() const { return lastError; }

    StreamHeader header;
    bool offsetsIncludeHeader = true;
    bool floatOutput = true;
    juce::uint8 version = 0;

private:
    enum class BlockResult
    {
        Decoded,
        DestinationFull,
        EndOfStream,
        Corrupt
    };

    BlockResult decodeBlock (FixedOrFloatBuffer& buffer, bool stereo, juce::InputStream& input, int channel);
    bool decodeSegment (juce::InputStream& input, int& length);
    bool readPayload (juce::InputStream& input, const BitCompressors::Base& compressor, juce::int16* destination,
                      int numValues);
    void writeSegment (const juce::int16* source, bool fill, FixedOrFloatBuffer& buffer, int channel, int length);
    void writeSamples (const juce::int16* source, bool fill, FixedOrFloatBuffer& buffer, int channel, int count);
    bool fail (const juce::String& reason);

    juce::InputStream* input = nullptr;
    BitCompressors::Collection compressors;
    std::vector<juce::int16> reference, scratch;
    std::vector<juce::uint8> readBuffer;
    const juce::int16* segmentSource = nullptr;
    bool segmentFills = true;
    int segmentPosition = 0;
    int skip[2] {};
    int written[2] {};
    int samplesDecoded = 0;
    juce::int64 blockStart = 0;
    juce::Result lastError = juce::Result::ok();
};

} // namespace vexa
