#include "base/SaturatingCast.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
constexpr auto inf = std::numeric_limits<double>::infinity();
constexpr auto intMin = std::numeric_limits<int>::min();
constexpr auto intMax = std::numeric_limits<int>::max();
constexpr auto int64Max = std::numeric_limits<juce::int64>::max();
constexpr auto int64Min = std::numeric_limits<juce::int64>::min();
} // namespace

TEST (SaturatingCastTest, TruncatesWithinTheRangeAndStopsAtItsEnds)
{
    const struct
    {
        double value;
        int toInt;
        juce::int64 toInt64;
        juce::uint8 toByte;
    } cases[] = {
        { 0.0, 0, 0, 0 },
        { -0.0, 0, 0, 0 },
        { 1.9, 1, 1, 1 },
        { -1.9, -1, -1, 0 },
        { -0.5, 0, 0, 0 },
        { 254.99, 254, 254, 254 },
        { 255.0, 255, 255, 255 },
        { 256.0, 256, 256, 255 },
        { 2147483647.0, intMax, 2147483647, 255 },
        { 2147483648.0, intMax, 2147483648, 255 },
        { -2147483648.0, intMin, -2147483648LL, 0 },
        { -2147483649.5, intMin, -2147483649LL, 0 },
        { 9223372036854775807.0, intMax, int64Max, 255 },
        { -9223372036854775808.0, intMin, int64Min, 0 },
        { 1e20, intMax, int64Max, 255 },
        { -1e300, intMin, int64Min, 0 },
        { inf, intMax, int64Max, 255 },
        { -inf, intMin, int64Min, 0 },
        { nan, -7, -7, 7 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (saturatingCast<int> (c.value, -7), c.toInt) << c.value;
        EXPECT_EQ (saturatingCast<juce::int64> (c.value, juce::int64 (-7)), c.toInt64) << c.value;
        EXPECT_EQ (saturatingCast<juce::uint8> (c.value, juce::uint8 (7)), c.toByte) << c.value;
        EXPECT_EQ (saturatingCast<int> ((float) c.value, -7), c.toInt) << "float " << c.value;
    }
}

TEST (SaturatingCastTest, RoundsHalvesToEvenAsTheDependencyDoesWithinItsRange)
{
    const struct
    {
        double value;
        int rounded;
    } cases[] = {
        { 2.5, 2 },
        { 3.5, 4 },
        { -2.5, -2 },
        { -0.4, 0 },
        { 0.6, 1 },
        { 2147483646.6, intMax },
        { 1e10, intMax },
        { -1e10, intMin },
        { nan, 3 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (saturatingRound<int> (c.value, 3), c.rounded) << c.value;

        if (std::abs (c.value) < 1e9)
        {
            EXPECT_EQ (saturatingRound<int> (c.value, 3), juce::roundToInt (c.value)) << c.value;
        }
    }
}

TEST (SaturatingCastTest, AVarGivesItsIntWithDoublesAndLargeIntegersLimited)
{
    const struct
    {
        juce::var value;
        int expected;
        juce::int64 expected64;
    } cases[] = {
        { juce::var (12), 12, 12 },
        { juce::var (3.9), 3, 3 },
        { juce::var (-3.9), -3, -3 },
        { juce::var (1e10), intMax, 10000000000 },
        { juce::var (1e30), intMax, int64Max },
        { juce::var (-inf), intMin, int64Min },
        { juce::var (nan), -1, -1 },
        { juce::var ((juce::int64) 1 << 40), intMax, (juce::int64) 1 << 40 },
        { juce::var (-((juce::int64) 1 << 40)), intMin, -((juce::int64) 1 << 40) },
        { juce::var ("42"), 42, 42 },
        { juce::var (true), 1, 1 },
        { juce::var(), 0, 0 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (saturatingInt (c.value, -1), c.expected) << c.value.toString();
        EXPECT_EQ (saturatingInt64 (c.value, -1), c.expected64) << c.value.toString();
    }
}
} // namespace norvo::test
