/*
 * Holds the conversions from doubles and juce::var values to tables of expected results. Each test
 * walks one or two tables and prints the offending value when a row fails. The rows sit on and
 * just past the ends of the target types, where a plain C++ cast has no defined result. The
 * fallback passed to a call differs from the result of the other rows in its column, so a NaN that
 * took another path would show. The later tests read the same numbers as sizes, colours,
 * coordinates and sample rates, whose ranges and treatment of infinity differ.
 */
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
    // One value has a result per target type, as the limits differ: 256.0 fits an int but stops at
    // 255 in a byte, and -1.9 truncates to -1 in the signed types but stops at 0 in the byte. The
    // literal 9223372036854775807.0 has no exact double and becomes 2^63, one past int64Max, so
    // that row tests the limit and not an exact fit.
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
        // Only the NaN row expects -7, or 7 for the unsigned byte. An infinity does not take the
        // fallback but stops at the end it points to.
        EXPECT_EQ (saturatingCast<int> (c.value, -7), c.toInt) << c.value;
        EXPECT_EQ (saturatingCast<juce::int64> (c.value, juce::int64 (-7)), c.toInt64) << c.value;
        EXPECT_EQ (saturatingCast<juce::uint8> (c.value, juce::uint8 (7)), c.toByte) << c.value;
        // Only the int column holds for float input as well. 2147483647.0 becomes 2147483648 as a
        // float, which still stops at intMax, while the 64-bit result would then be one higher
        // than the table says.
        EXPECT_EQ (saturatingCast<int> ((float) c.value, -7), c.toInt) << "float " << c.value;
    }
}

TEST (SaturatingCastTest, RoundsHalvesToEvenAsTheDependencyDoesWithinItsRange)
{
    // Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. 2147483646.6 rounds up to
    // exactly intMax, and 1e10 is stopped there.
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

        // juce::roundToInt gives no usable result outside the int range, so it is compared only
        // with small values. The comparison is false for NaN, which leaves that row out too.
        if (std::abs (c.value) < 1e9)
        {
            EXPECT_EQ (saturatingRound<int> (c.value, 3), juce::roundToInt (c.value)) << c.value;
        }
    }
}

TEST (SaturatingCastTest, AVarGivesItsIntWithDoublesAndLargeIntegersLimited)
{
    // Text with digits keeps its full 64-bit precision: 9007199254740993 is 2^53 + 1, which a
    // double cannot hold, so reading it by way of a double would miss by one. Text without a
    // number and an empty var give 0, not the fallback of -1, which is left to NaN.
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
        { juce::var ("-2147483648"), intMin, -2147483648LL },
        { juce::var ("2147483648"), intMax, 2147483648LL },
        { juce::var ("-9223372036854775808"), intMin, int64Min },
        { juce::var ("9007199254740993"), intMax, 9007199254740993LL },
        { juce::var ("1e39"), intMax, int64Max },
        { juce::var ("-1e308"), intMin, int64Min },
        { juce::var ("12.7px"), 12, 12 },
        { juce::var ("Fuzz"), 0, 0 },
        { juce::var (true), 1, 1 },
        { juce::var(), 0, 0 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (saturatingInt (c.value, -1), c.expected) << c.value.toString();
        EXPECT_EQ (saturatingInt64 (c.value, -1), c.expected64) << c.value.toString();
    }
}

TEST (SaturatingCastTest, NumbersFromOutsideBecomeSizesColoursPositionsAndRatesWithinTheirRange)
{
    // Sizes stop at 0 and at the given maximum, while colours keep the low 32 bits of the 64-bit
    // integer: -5 gives 0xfffffffb and 2^53 + 1 gives 1. A finite double past 64 bits is limited
    // first, so 1e39 becomes int64Max and its low bits are 0xffffffff. An infinity is a limit for
    // a size but gives a colour its fallback.
    const struct
    {
        juce::var value;
        int size;
        juce::uint32 colour;
    } cases[] = {
        { juce::var (12), 12, 12u },
        { juce::var (-5), 0, 0xfffffffbu },
        { juce::var (-0.0), 0, 0u },
        { juce::var (7.9), 7, 7u },
        { juce::var (2147483648.0), intMax, 0x80000000u },
        { juce::var (-2147483649.0), 0, 0x7fffffffu },
        { juce::var (9007199254740993LL), intMax, 1u },
        { juce::var (1e39), intMax, 0xffffffffu },
        { juce::var (-1e39), 0, 0u },
        { juce::var (1e308), intMax, 0xffffffffu },
        { juce::var (-1e308), 0, 0u },
        { juce::var (inf), intMax, 9u },
        { juce::var (-inf), 0, 9u },
        { juce::var (nan), 3, 9u },
        { juce::var ((juce::int64) 0xff102030), intMax, 0xff102030u },
        { juce::var ("1e308"), intMax, 0xffffffffu },
        { juce::var ("64"), 64, 64u },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (saturatingSize (c.value, intMax, 3), c.size) << c.value.toString();
        EXPECT_EQ (saturatingColour (c.value, 9u), c.colour) << c.value.toString();
    }

    EXPECT_EQ (saturatingSize (juce::var (500), 100), 100);
    EXPECT_EQ (saturatingSize (juce::var (50), 100), 50);

    // A coordinate counts as drawn up to 1048576 either side of zero, ends included; past that it
    // is held at the nearer end, and NaN at 0. A sample rate is storable from 1 to 2147483647, so
    // 0.5 and 2147483648.0 both fail.
    const struct
    {
        double value;
        bool drawn;
        double held;
        bool storableRate;
    } numbers[] = {
        { 0.0, true, 0.0, false },
        { -0.0, true, 0.0, false },
        { 0.5, true, 0.5, false },
        { 1.0, true, 1.0, true },
        { 44100.0, true, 44100.0, true },
        { -1048576.0, true, -1048576.0, false },
        { 1048577.0, false, 1048576.0, true },
        { 2147483647.0, false, 1048576.0, true },
        { 2147483648.0, false, 1048576.0, false },
        { 2.1e9, false, 1048576.0, true },
        { 9007199254740993.0, false, 1048576.0, false },
        { 1e39, false, 1048576.0, false },
        { -1e39, false, -1048576.0, false },
        { 1e308, false, 1048576.0, false },
        { -1e308, false, -1048576.0, false },
        { inf, false, 1048576.0, false },
        { -inf, false, -1048576.0, false },
        { nan, false, 0.0, false },
    };

    for (const auto& n : numbers)
    {
        EXPECT_EQ (isDrawnCoordinate (n.value), n.drawn) << n.value;
        EXPECT_EQ (drawnCoordinate (n.value), n.held) << n.value;
        EXPECT_EQ (isStorableSampleRate (n.value), n.storableRate) << n.value;
    }

    // The second argument lowers the highest rate allowed: 2.1e9 passes alone in the table above
    // but fails with 2. The products 2.0e9 and 4.2e9 lie on either side of 2147483647.
    EXPECT_TRUE (isStorableSampleRate (44100.0, 8));
    EXPECT_TRUE (isStorableSampleRate (1.0e9, 2));
    EXPECT_FALSE (isStorableSampleRate (2.1e9, 2));
}
} // namespace norvo::test
