#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>

namespace norvo
{
/** Cleans values that come from outside the audio code: infinities, NaNs, denormals and -0 become
    +0, every normal number stays as it is. The test reads the bits, so it does not depend on the
    processor's denormal or exception modes. Any thread, the audio thread too: the functions touch
    only the values they are given. */
struct FloatSanitizers
{
    // Audio thread.
    static void sanitizeSingle (float& value) noexcept
    {
        value = sanitized (value);
    }

    // Single-precision bounds applied to a double: below 2^-126 in magnitude, infinite or NaN
    // gives +0; every other value stays exactly as it is.
    static void sanitizeSingle (double& value) noexcept
    {
        std::uint64_t bits;
        std::memcpy (&bits, &value, sizeof (bits));
        const auto exponent = bits & 0x7FF0000000000000ull;
        constexpr double smallestNormalFloat = 1.1754943508222875e-38;

        if (exponent == 0x7FF0000000000000ull || (value < smallestNormalFloat && value > -smallestNormalFloat))
            value = 0.0;
    }

    // Audio thread. Works on the integer bits so the compiler can vectorise the loop.
    static void sanitizeBuffer (float* data, int numValues) noexcept
    {
        for (int i = 0; i < numValues; ++i)
            data[i] = sanitized (data[i]);
    }

    /** The self-check registered with JUCE's unit-test registry while the library loads. */
    class Test : public juce::UnitTest
    {
    public:
        Test();
        void runTest() override;
    };

private:
    static float sanitized (float value) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &value, sizeof (bits));
        const auto exponent = bits & 0x7F800000u;
        const std::uint32_t keep = (exponent != 0u && exponent != 0x7F800000u) ? 0xFFFFFFFFu : 0u;
        bits &= keep;
        std::memcpy (&value, &bits, sizeof (bits));
        return value;
    }
};
} // namespace norvo
