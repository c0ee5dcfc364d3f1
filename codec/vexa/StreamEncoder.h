#pragma once

#include "codec/vexa/BitCompressors.h"
#include "codec/vexa/FixedOrFloatBuffer.h"

#include <array>
#include <vector>

namespace vexa
{

/** Codes float audio into the blocks of a vexa stream's data section. */
class StreamEncoder
{
public:
    struct Options
    {
        bool useCompression = true;
        juce::int16 segmentLength = 1024;
        juce::uint8 normalisationMode = 0;
        juce::uint8 minNormalisationShift = 4;
        int quietBitDepth = 4;
        bool useInterpolation = true;
    };

    StreamEncoder() = default;

    void setOptions (const Options& newOptions) noexcept;
    const Options& getOptions() const noexcept { return options; }

    /** Codes numSamples frames of one or two channels and appends each block's offset to the
        table. Returns false when a write to the stream failed or the data section outgrew
        its 32-bit offsets; the stream is unusable then. */
    bool encodeBuffer (const float* const* channels, int numChannels, int numSamples, juce::OutputStream& output,
                       std::vector<juce::int32>& blockOffsets);

    /** Codes one channel's 4096 samples. */
    bool encodeBlock (const float* samples, juce::OutputStream& output);

    /** Codes fewer than 4096 samples of one channel; the block is filled up with zeros. */
    bool encodePartialBlock (const float* samples, int numSamples, juce::OutputStream& output);

    juce::int64 getByteOffset() const noexcept { return byteOffset; }

private:
    bool appendBlockOffset (std::vector<juce::int32>& blockOffsets);
    bool writeMapAndCheckWord (juce::OutputStream& output, bool checkWordNow);
    bool writeCheckWord (juce::OutputStream& output);
    bool writePlainSegment (const juce::int16* values, int numValues, juce::OutputStream& segments);
    bool writeInterpolatedSegment (const juce::int16* values, int length, juce::OutputStream& segments);
    bool writeCompressed (const BitCompressors::Base& compressor, const juce::int16* values, int numValues,
                          juce::OutputStream& segments);
    bool isInterpolationCheaper (const juce::int16* values, int length);
    bool copySegments (juce::OutputStream& output);

    BitCompressors::Collection compressors;
    Options options;
    juce::int64 byteOffset = 0;
    FixedChannelBuffer channelBuffer;
    juce::MemoryOutputStream segmentStream { 2 * 8193 };
    std::array<juce::int16, 4096> scratch {};
    std::array<juce::int16, 4096> residuals {};
    std::vector<juce::uint8> packed = std::vector<juce::uint8> (8200);
    juce::Random random;
};

} // namespace vexa
