#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>
#include <type_traits>

namespace norvo
{
/** The integer a floating-point value truncates to, limited to the integer's range; NaN gives
    whenNaN. A plain cast of NaN or of a value beyond the range is undefined, so every number from
    a script, a preset, a file, a host or a typed text goes through here before it becomes a
    count, an index or a mode. Any thread, the audio thread too: allocates nothing.
*/
template <typename Int, typename Float>
constexpr Int saturatingCast (Float value, Int whenNaN = {}) noexcept
{
    static_assert (std::is_integral_v<Int> && ! std::is_same_v<Int, bool> && std::is_floating_point_v<Float>);

    // Both ends are powers of two, so every floating-point type holds them exactly.
    constexpr auto lowest = static_cast<Float> (std::numeric_limits<Int>::min());
    constexpr auto aboveHighest = static_cast<Float> (Int (1) << (std::numeric_limits<Int>::digits - 1)) * Float (2);

    if (value != value)
        return whenNaN;

    if (value <= lowest)
        return std::numeric_limits<Int>::min();

    if (value >= aboveHighest)
        return std::numeric_limits<Int>::max();

    return static_cast<Int> (value);
}

/** As saturatingCast, rounding to the nearest integer first, halves to the even neighbour as
    juce::roundToInt does within its range. */
template <typename Int, typename Float>
Int saturatingRound (Float value, Int whenNaN = {}) noexcept
{
    return saturatingCast<Int> (std::nearbyint (value), whenNaN);
}

/** The int a var holds or names, as its own conversion gives it, but with a double truncated
    by saturatingCast and a 64-bit integer limited to the range instead of wrapped. A var's own
    int conversion casts its double unchecked. Allocates nothing. */
int saturatingInt (const juce::var& value, int whenNaN = 0) noexcept;

/** The 64-bit integer a var holds or names, with a double truncated by saturatingCast. */
juce::int64 saturatingInt64 (const juce::var& value, juce::int64 whenNaN = 0) noexcept;
} // namespace norvo
