#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <memory>

namespace vexa
{

/** The number of bits a run of 16-bit values needs, as the depth code of the compressor
    table (0 to 16). */
juce::uint8 getBitsNeeded (const juce::int16* values, int numValues) noexcept;

/** The packers that store runs of 16-bit values with a fixed number of bits each: one class per
    depth the stream form knows, reached by depth code through a Collection. */
struct BitCompressors
{
    /** A stateless packer for values that need at most getBitDepth() bits. compress() expects
        a zeroed destination of getNumBytes(n) bytes; decompress() reads that many. */
    class Base
    {
    public:
        virtual ~Base() = default;
        virtual int getBitDepth() const noexcept = 0;
        virtual bool compress (juce::uint8* destination, const juce::int16* source, int numValues) const noexcept = 0;
        virtual bool decompress (juce::int16* destination, const juce::uint8* source, int numValues) const noexcept = 0;
        virtual int getNumBytes (int numValues) const noexcept = 0;
    };

    class ZeroBit;
    class OneBit;
    class TwoBit;
    class FourBit;
    class SixBit;
    class EightBit;
    class TenBit;
    class TwelveBit;
    class FourteenBit;
    class SixteenBit;

    /** The compressors indexed by depth code. */
    class Collection
    {
    public:
        Collection();
        ~Collection();

        /** The compressor for a depth code, or nullptr when none serves it. */
        const Base* getSupportedBitReducer (int depthCode) const noexcept;

        bool allDepthsAllowed = true;

    private:
        std::array<std::unique_ptr<Base>, 10> compressors;
        std::array<const Base*, 17> byDepthCode {};

        JUCE_DECLARE_NON_COPYABLE (Collection)
    };
};

} // namespace vexa
