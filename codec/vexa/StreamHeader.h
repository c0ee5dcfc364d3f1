#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace vexa
{

/** Sizes and codes of the stream layout. */
namespace StreamLayout
{
constexpr int blockSize = 4096;
constexpr int quarterSize = 1024;
constexpr juce::uint8 currentVersion = 3;
constexpr juce::uint8 plainSegment = 0x20;
constexpr juce::uint8 interpolatedSegment = 0x40;
constexpr juce::uint8 writtenInterpolatedSegment = 0xC0;

/** A check word: R between 2 and 65534 in the low half, the product of R's two bytes above. */
juce::uint32 createCheckWord (juce::Random& random) noexcept;
bool isValidCheckWord (juce::uint32 word) noexcept;

int getSampleRateCode (double sampleRate) noexcept;
double getSampleRateForCode (int code) noexcept;
} // namespace StreamLayout

/** The header of a stream. Streams of version 0 and 1 carry no more than their version byte. */
struct StreamHeader
{
    /** Reads the header from the stream's current position. A compressed header whose check
        word fails, or whose block table does not fit the stream, leaves isValid clear, no
        blocks and the reason in status. */
    void read (juce::InputStream& input);

    int getNumChannels() const noexcept;
    double getSampleRate() const noexcept;
    bool uses24BitFlag() const noexcept { return (formatByte & 2) != 0; }

    juce::uint8 version = 0;
    juce::uint8 flags = 0;
    juce::uint8 formatByte = 0;
    int numBlocks = 0;
    std::vector<juce::int32> blockOffsets;
    bool isValid = false;
    bool isUncompressed = false;
    juce::int64 headerSize = 0;
    juce::Result status = juce::Result::ok();
};

} // namespace vexa
