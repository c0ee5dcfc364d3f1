/*
 * Checks the packing of 16-bit samples into fewer bits from three sides: which depth a block of
 * values needs, whether packing and unpacking at a depth returns the same values, and how the
 * packed bytes are laid out. A collection hands out the compressor for a depth code, and the
 * caller sizes the packed buffer with that compressor's getNumBytes before compressing.
 */
#include "codec/vexa/BitCompressors.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using vexa::BitCompressors;

// Beyond 0 and 1 the depth is the bits of the largest magnitude plus one for the sign: 1000 needs
// 10 + 1 = 11. Depth 1 has no sign, so a single -1 raises a block of zeros and ones to 2. -32768
// stays at 16.
TEST (BitsNeeded, FollowsTheDepthRules)
{
    const struct
    {
        std::vector<juce::int16> values;
        int expected;
    } cases[] = {
        { {}, 0 },
        { { 0, 0, 0 }, 0 },
        { { 0, 1, 1, 0 }, 1 },
        { { 0, -1 }, 2 },
        { { -1, 0, 1 }, 2 },
        { { 3, -2 }, 3 },
        { { 7, 0 }, 4 },
        { { 8, 0 }, 5 },
        { { 1000 }, 11 },
        { { 5000 }, 14 },
        { { 16383 }, 15 },
        { { 16384 }, 16 },
        { { -32768 }, 16 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (vexa::getBitsNeeded (c.values.data(), static_cast<int> (c.values.size())), c.expected)
            << "first value " << (c.values.empty() ? 0 : c.values.front());
}

TEST (BitCompressors, EveryDepthRoundTripsRandomValuesBitExactly)
{
    BitCompressors::Collection collection;
    juce::Random random (42);

    for (int code = 0; code <= 16; ++code)
    {
        const auto* compressor = collection.getSupportedBitReducer (code);
        ASSERT_NE (compressor, nullptr);

        // The largest magnitude each code admits, as getBitsNeeded hands them out.
        const int limit = code == 0 ? 0 : code == 1 ? 1
                                      : code == 2   ? 1
                                      : code == 16  ? 32768
                                                    : (1 << (code - 1)) - 1;

        // The counts lie below, on and just above multiples of 8 as well as 1024, so full groups
        // and leftovers both occur; 13 is one group of eight and five more.
        for (const int count : { 1, 3, 7, 8, 9, 13, 100, 1024, 1025 })
        {
            std::vector<juce::int16> values (static_cast<size_t> (count));

            for (auto& v : values)
            {
                // Below 16 bits the range is symmetric: code 5 draws from -15 to 15. Code 16
                // covers the full range including -32768.
                v = static_cast<juce::int16> (code == 16 ? random.nextInt (65536) - 32768
                                                         : random.nextInt (2 * limit + 1) - limit);

                // One bit has no room for a sign, so the draw is replaced by 0 or 1.
                if (code == 1)
                    v = static_cast<juce::int16> (random.nextInt (2));
            }

            // At most, not exactly: a short random block may miss the large values and need fewer
            // bits.
            ASSERT_LE (vexa::getBitsNeeded (values.data(), count), code == 2 ? 2 : juce::jmax (code, 0));

            // One byte more than the compressor asks for, as a guard that must still hold its mark
            // after compressing.
            std::vector<juce::uint8> packed (static_cast<size_t> (compressor->getNumBytes (count)) + 1, 0);
            packed.back() = 0xAB;
            EXPECT_TRUE (compressor->compress (packed.data(), values.data(), count));
            EXPECT_EQ (packed.back(), 0xAB) << "code " << code << " wrote past its byte count";

            std::vector<juce::int16> restored (static_cast<size_t> (count), 0);
            EXPECT_TRUE (compressor->decompress (restored.data(), packed.data(), count));
            EXPECT_EQ (restored, values) << "code " << code << ", " << count << " values";
        }
    }
}

TEST (BitCompressors, ByteCountsAndLayoutsMatchTheStreamForm)
{
    BitCompressors::Collection collection;
    const auto bytes = [&] (int code, int n) { return collection.getSupportedBitReducer (code)->getNumBytes (n); };

    EXPECT_EQ (bytes (3, 3), 2);
    EXPECT_EQ (bytes (2, 5), 2);
    EXPECT_EQ (bytes (1, 8), 1);
    // Six 12-bit values are 72 bits, or 9 bytes, yet the count is 11. Buffers therefore have to be
    // sized with getNumBytes, not from the bit count.
    EXPECT_EQ (bytes (12, 6), 11);
    EXPECT_EQ (bytes (6, 1), 2);
    EXPECT_EQ (bytes (14, 9), 17);
    EXPECT_EQ (bytes (16, 9), 18);
    EXPECT_EQ (collection.getSupportedBitReducer (17), nullptr);

    // FourBit: third value in the low nibble of the second byte, sign in bit 3.
    const juce::int16 four[] = { 1, -7, 5 };
    juce::uint8 packedFour[2] = {};
    collection.getSupportedBitReducer (4)->compress (packedFour, four, 3);
    // 1 goes to the low nibble; -7 is sign 8 plus magnitude 7, F, in the high one.
    EXPECT_EQ (packedFour[0], 0xF1);
    EXPECT_EQ (packedFour[1], 0x05);

    // FourteenBit, one group: the first word is u0 * 4 + u1 / 4096, little-endian.
    juce::int16 fourteen[8] = { 100, -8191, 0, 8191, -1, 2, 3, 4 };
    juce::uint8 packed[14] = {};
    collection.getSupportedBitReducer (14)->compress (packed, fourteen, 8);
    // Adding 8191 makes the values unsigned: 100 becomes 8291 and -8191 becomes 0, so the first
    // word is 8291 * 4 = 33164.
    const auto u0 = 100 + 8191;
    const auto u1 = -8191 + 8191;
    const auto word0 = (u0 * 4 + u1 / 4096) & 0xffff;
    EXPECT_EQ (packed[0] | (packed[1] << 8), word0);

    // SixBit, one group: the first word is u0 * 1024 + u1 * 16 + u2 / 4.
    juce::int16 six[8] = { 31, -31, 5, 0, 0, 0, 0, 0 };
    juce::uint8 packedSix[6] = {};
    collection.getSupportedBitReducer (6)->compress (packedSix, six, 8);
    // The offset here is 31: 31, -31 and 5 become 62, 0 and 36.
    EXPECT_EQ (packedSix[0] | (packedSix[1] << 8), ((62 * 1024) + 0 * 16 + 36 / 4) & 0xffff);
}

TEST (BitCompressors, RestrictedCollectionFallsBackToEightAndSixteen)
{
    BitCompressors::Collection collection;
    // With this off, codes 3 and 9 give the 8-bit compressor and code 10 the 16-bit one.
    collection.allDepthsAllowed = false;
    EXPECT_EQ (collection.getSupportedBitReducer (3)->getBitDepth(), 8);
    EXPECT_EQ (collection.getSupportedBitReducer (9)->getBitDepth(), 8);
    EXPECT_EQ (collection.getSupportedBitReducer (10)->getBitDepth(), 16);
}

} // namespace
