/*
 * Packs runs of 16-bit values at ten fixed depths from 0 to 16 bits and unpacks them again.
 * getBitsNeeded scans a run and yields a depth code, and a Collection turns that code into one of
 * the packers it owns. The 1, 2 and 4-bit packers OR small fields into bytes, lowest bits first;
 * the 8 and 16-bit ones store whole bytes; the 6, 10, 12 and 14-bit ones share a template that
 * works in groups. The packers do not check that values fit, so the depth must suit the largest
 * value in the run and be the same for sizing, packing and unpacking.
 */
#include "codec/vexa/BitCompressors.h"

namespace vexa
{

namespace
{
// Low byte first and one byte at a time, so the stored form depends neither on the machine's byte
// order nor on the alignment of the destination.
void writeWord (juce::uint8* destination, juce::uint16 word) noexcept
{
    destination[0] = static_cast<juce::uint8> (word & 0xff);
    destination[1] = static_cast<juce::uint8> (word >> 8);
}

juce::uint16 readWord (const juce::uint8* source) noexcept
{
    return static_cast<juce::uint16> (source[0] | (source[1] << 8));
}

// Values of BitsPerValue bits with an offset, packed most significant bit first into
// 16-bit little-endian words; a partial group follows as plain 16-bit values.
template <int BitsPerValue, int GroupSize>
struct PackedCoding
{
    // Moves the signed range onto an unsigned field. At 6 bits the offset is 31, so -31..32 become
    // 0..63: -3 is stored as 28 and comes back as 28 - 31.
    static constexpr int offset = (1 << (BitsPerValue - 1)) - 1;
    // GroupSize must make this division exact, as 8 values of 6 bits fill 3 words and 4 values of
    // 12 bits fill 3 too. Bits left over at the end of a group would not be written.
    static constexpr int wordsPerGroup = BitsPerValue * GroupSize / 16;
    static constexpr juce::uint32 valueMask = (1u << BitsPerValue) - 1u;

    static void compress (juce::uint8* destination, const juce::int16* source, int numValues) noexcept
    {
        const auto numGroups = numValues / GroupSize;

        for (int g = 0; g < numGroups; ++g)
        {
            juce::uint64 accumulator = 0;
            int numBits = 0;

            for (int i = 0; i < GroupSize; ++i)
            {
                // A value outside the range wraps instead of clipping: 40 at 6 bits becomes 71 &
                // 63 = 7, which reads back as -24.
                accumulator = (accumulator << BitsPerValue)
                              | (static_cast<juce::uint32> (source[i] + offset) & valueMask);
                numBits += BitsPerValue;

                while (numBits >= 16)
                {
                    numBits -= 16;
                    // Bits already written stay above numBits in the accumulator, and the cast to
                    // 16 bits drops them. Fewer than 16 bits wait between values, so the pending
                    // ones fit easily in 64.
                    writeWord (destination, static_cast<juce::uint16> (accumulator >> numBits));
                    destination += 2;
                }
            }

            source += GroupSize;
        }

        // Both pointers are past the full groups by now, so i restarts at 0. The leftovers are
        // stored without the offset, and decompress must treat them the same way.
        for (int i = 0; i < numValues - numGroups * GroupSize; ++i, destination += 2)
            writeWord (destination, static_cast<juce::uint16> (source[i]));
    }

    static void decompress (juce::int16* destination, const juce::uint8* source, int numValues) noexcept
    {
        const auto numGroups = numValues / GroupSize;

        for (int g = 0; g < numGroups; ++g)
        {
            juce::uint64 accumulator = 0;
            int numBits = 0;
            int produced = 0;

            for (int w = 0; w < wordsPerGroup; ++w, source += 2)
            {
                accumulator = (accumulator << 16) | readWord (source);
                numBits += 16;

                // One word can complete more than one value: at 6 bits the first word gives two
                // and leaves 4 bits for the next.
                while (numBits >= BitsPerValue)
                {
                    numBits -= BitsPerValue;
                    const auto value = static_cast<int> ((accumulator >> numBits) & valueMask);
                    destination[produced++] = static_cast<juce::int16> (value - offset);
                }
            }

            destination += GroupSize;
        }

        for (int i = 0; i < numValues - numGroups * GroupSize; ++i, source += 2)
            destination[i] = static_cast<juce::int16> (readWord (source));
    }
};

// Puts the static coding behind Base's virtual interface. getNumBytes stays pure virtual here, so
// each concrete depth has to supply its own.
template <int BitsPerValue, int GroupSize>
class PackedCompressor : public BitCompressors::Base
{
public:
    int getBitDepth() const noexcept override { return BitsPerValue; }

    bool compress (juce::uint8* destination, const juce::int16* source, int numValues) const noexcept override
    {
        PackedCoding<BitsPerValue, GroupSize>::compress (destination, source, numValues);
        return true;
    }

    bool decompress (juce::int16* destination, const juce::uint8* source, int numValues) const noexcept override
    {
        PackedCoding<BitsPerValue, GroupSize>::decompress (destination, source, numValues);
        return true;
    }
};
} // namespace

// Finds the largest magnitude and adds a bit for the sign: 5 fails 5 < 4 at 3 bits and passes 5 <
// 8 at 4. An empty run gives 0, like a run of zeros.
juce::uint8 getBitsNeeded (const juce::int16* values, int numValues) noexcept
{
    if (numValues <= 0)
        return 0;

    int largestMagnitude = 0;
    bool onlyZeroAndOne = true;

    for (int i = 0; i < numValues; ++i)
    {
        const int value = values[i];
        // value is an int, so negating -32768 gives 32768 without overflow; that magnitude passes
        // no test below and ends at 16.
        largestMagnitude = juce::jmax (largestMagnitude, value < 0 ? -value : value);
        // The unsigned cast turns -1 into 65535, so a negative value rules out the one-bit form,
        // which has no room for a sign.
        onlyZeroAndOne = onlyZeroAndOne && static_cast<juce::uint16> (value) < 2;
    }

    if (largestMagnitude == 0)
        return 0;

    if (onlyZeroAndOne)
        return 1;

    // Reached with magnitude 1 only when the run holds a -1.
    if (largestMagnitude < 2)
        return 2;

    for (int bits = 3; bits < 16; ++bits)
        if (largestMagnitude < (1 << (bits - 1)))
            return static_cast<juce::uint8> (bits);

    return 16;
}

// decompress leaves the destination as it was, so the caller must have cleared it for the run to
// read as zeros.
class BitCompressors::ZeroBit : public Base
{
public:
    int getBitDepth() const noexcept override { return 0; }
    bool compress (juce::uint8*, const juce::int16*, int) const noexcept override { return true; }
    bool decompress (juce::int16*, const juce::uint8*, int) const noexcept override { return true; }
    int getNumBytes (int) const noexcept override { return 0; }
};

class BitCompressors::OneBit : public Base
{
public:
    int getBitDepth() const noexcept override { return 1; }

    bool compress (juce::uint8* destination, const juce::int16* source, int numValues) const noexcept override
    {
        // Bits are only ever set, not cleared, which is why the destination has to start zeroed.
        // Value 9 lands in byte 1, bit 1.
        for (int i = 0; i < numValues; ++i)
            if ((source[i] & 1) != 0)
                destination[i / 8] = static_cast<juce::uint8> (destination[i / 8] | (1 << (i % 8)));

        return true;
    }

    bool decompress (juce::int16* destination, const juce::uint8* source, int numValues) const noexcept override
    {
        for (int i = 0; i < numValues; ++i)
            destination[i] = static_cast<juce::int16> ((source[i / 8] >> (i % 8)) & 1);

        return true;
    }

    // Rounds up to whole bytes: 9 values take 2.
    int getNumBytes (int numValues) const noexcept override { return numValues / 8 + (numValues % 8 != 0 ? 1 : 0); }
};

class BitCompressors::TwoBit : public Base
{
public:
    int getBitDepth() const noexcept override { return 2; }

    bool compress (juce::uint8* destination, const juce::int16* source, int numValues) const noexcept override
    {
        for (int i = 0; i < numValues; ++i)
        {
            const auto shift = 2 * (i % 4);
            // Bit 0 holds the magnitude and bit 1 the sign: 1 is stored as 1 and -1 as 3. Larger
            // magnitudes collapse to 1.
            const auto bits = source[i] == 0 ? 0 : (source[i] < 0 ? 3 : 1);
            destination[i / 4] = static_cast<juce::uint8> (destination[i / 4] | (bits << shift));
        }

        return true;
    }

    bool decompress (juce::int16* destination, const juce::uint8* source, int numValues) const noexcept override
    {
        for (int i = 0; i < numValues; ++i)
        {
            // Later values of the same byte remain above the lowest two bits; only those two are
            // tested below.
            const auto bits = source[i / 4] >> (2 * (i % 4));
            const auto magnitude = bits & 1;
            destination[i] = static_cast<juce::int16> ((bits & 2) != 0 ? -magnitude : magnitude);
        }

        return true;
    }

    int getNumBytes (int numValues) const noexcept override { return numValues / 4 + (numValues % 4 != 0 ? 1 : 0); }
};

class BitCompressors::FourBit : public Base
{
public:
    int getBitDepth() const noexcept override { return 4; }

    bool compress (juce::uint8* destination, const juce::int16* source, int numValues) const noexcept override
    {
        for (int i = 0; i < numValues; ++i)
        {
            const int value = source[i];
            // Sign and magnitude, not two's complement: -5 becomes 8 | 5 = 13. Only three bits of
            // magnitude survive, which is enough for codes 3 and 4, whose values reach 7 at most.
            const auto nibble = (value < 0 ? 8 : 0) | ((value < 0 ? -value : value) & 7);
            destination[i / 2] = static_cast<juce::uint8> (destination[i / 2] | (nibble << (4 * (i % 2))));
        }

        return true;
    }

    bool decompress (juce::int16* destination, const juce::uint8* source, int numValues) const noexcept override
    {
        for (int i = 0; i < numValues; ++i)
        {
            const auto nibble = source[i / 2] >> (4 * (i % 2));
            const auto magnitude = nibble & 7;
            destination[i] = static_cast<juce::int16> ((nibble & 8) != 0 ? -magnitude : magnitude);
        }

        return true;
    }

    int getNumBytes (int numValues) const noexcept override { return numValues / 2 + numValues % 2; }
};

class BitCompressors::SixBit : public PackedCompressor<6, 8>
{
public:
    // Exact for whole groups, 8 values giving 6 bytes. With a partial group the result can exceed
    // what compress writes: 10 values give 7 + 4 = 11, against 6 + 4 = 10 written.
    int getNumBytes (int n) const noexcept override { return (6 * n) / 8 + 2 * (n % 8); }
};

class BitCompressors::EightBit : public Base
{
public:
    int getBitDepth() const noexcept override { return 8; }

    bool compress (juce::uint8* destination, const juce::int16* source, int numValues) const noexcept override
    {
        for (int i = 0; i < numValues; ++i)
            destination[i] = static_cast<juce::uint8> (source[i] & 0xff);

        return true;
    }

    bool decompress (juce::int16* destination, const juce::uint8* source, int numValues) const noexcept override
    {
        // The int8 cast restores the sign: a stored 251 comes back as -5.
        for (int i = 0; i < numValues; ++i)
            destination[i] = static_cast<juce::int8> (source[i]);

        return true;
    }

    int getNumBytes (int numValues) const noexcept override { return numValues; }
};

class BitCompressors::TenBit : public PackedCompressor<10, 8>
{
public:
    int getNumBytes (int n) const noexcept override { return (5 * n) / 4 + 2 * (n % 8); }
};

class BitCompressors::TwelveBit : public PackedCompressor<12, 4>
{
public:
    // Groups hold 4 values here, hence the remainder by 4: 5 values give 7 + 1 = 8 bytes, one
    // group of 6 and one plain value of 2.
    int getNumBytes (int n) const noexcept override { return (6 * n) / 4 + n % 4; }
};

class BitCompressors::FourteenBit : public PackedCompressor<14, 8>
{
public:
    int getNumBytes (int n) const noexcept override { return (14 * n) / 8 + 2 * (n % 8); }
};

class BitCompressors::SixteenBit : public Base
{
public:
    int getBitDepth() const noexcept override { return 16; }

    bool compress (juce::uint8* destination, const juce::int16* source, int numValues) const noexcept override
    {
        for (int i = 0; i < numValues; ++i)
            writeWord (destination + 2 * i, static_cast<juce::uint16> (source[i]));

        return true;
    }

    bool decompress (juce::int16* destination, const juce::uint8* source, int numValues) const noexcept override
    {
        for (int i = 0; i < numValues; ++i)
            destination[i] = static_cast<juce::int16> (readWord (source + 2 * i));

        return true;
    }

    int getNumBytes (int numValues) const noexcept override { return 2 * numValues; }
};

BitCompressors::Collection::Collection()
{
    // The order matters, because the table below finds a packer by its position: codes 3 and 4
    // give entry 3, the four-bit one, and codes 15 and 16 give entry 9. The table holds plain
    // pointers into this array, which keeps ownership.
    compressors = { std::make_unique<ZeroBit>(), std::make_unique<OneBit>(), std::make_unique<TwoBit>(),
                    std::make_unique<FourBit>(), std::make_unique<SixBit>(), std::make_unique<EightBit>(),
                    std::make_unique<TenBit>(), std::make_unique<TwelveBit>(), std::make_unique<FourteenBit>(),
                    std::make_unique<SixteenBit>() };

    // Codes 0..2 have their own compressor; above that, two codes share one.
    for (int code = 0; code <= 16; ++code)
        byDepthCode[static_cast<size_t> (code)] = compressors[static_cast<size_t> (code <= 2 ? code : (code + 1) / 2 + 1)].get();
}

BitCompressors::Collection::~Collection() = default;

const BitCompressors::Base* BitCompressors::Collection::getSupportedBitReducer (int depthCode) const noexcept
{
    // In this mode only the 8 and 16-bit packers are handed out, and codes outside 0 to 16 get one
    // as well instead of nullptr.
    if (! allDepthsAllowed)
        return byDepthCode[depthCode < 10 ? 8 : 16];

    if (depthCode < 0 || depthCode > 16)
        return nullptr;

    return byDepthCode[static_cast<size_t> (depthCode)];
}

} // namespace vexa
