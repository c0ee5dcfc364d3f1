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

/** A double limited to what a float holds; NaN stays NaN. A plain conversion past float's range
    is undefined and gives an infinity that a filter or a smoother keeps for good. */
constexpr double withinFloatRange (double value) noexcept
{
    constexpr auto largest = (double) std::numeric_limits<float>::max();
    return value > largest ? largest : value < -largest ? -largest
                                                        : value;
}

/** A double as a float, by withinFloatRange. Any thread, the audio thread too. */
constexpr float saturatingFloat (double value) noexcept
{
    return static_cast<float> (withinFloatRange (value));
}

/** As saturatingCast, rounding to the nearest integer first, halves to the even neighbour as
    juce::roundToInt does within its range. */
template <typename Int, typename Float>
Int saturatingRound (Float value, Int whenNaN = {}) noexcept
{
    return saturatingCast<Int> (std::nearbyint (value), whenNaN);
}

/** The int a var holds or names, as its own conversion gives it, but with a double truncated
    by saturatingCast, a 64-bit integer limited to the range instead of wrapped and a text read as
    the number it begins with ("1e3" is 1000), limited likewise. A var's own int conversion casts
    its double unchecked and negates a text's digits past the range. A double allocates nothing. */
int saturatingInt (const juce::var& value, int whenNaN = 0) noexcept;

/** The 64-bit integer a var holds or names, with a double or a text's number truncated by
    saturatingCast. */
juce::int64 saturatingInt64 (const juce::var& value, juce::int64 whenNaN = 0) noexcept;

/** A count, length or size from outside: as saturatingInt, then held to [0, highest]. */
int saturatingSize (const juce::var& value, int highest = std::numeric_limits<int>::max(), int whenNaN = 0) noexcept;

/** How far from the origin a position handed to the drawing code may lie. Floats there are exact
    integers, sums stay inside the framework's int rectangles, and even scaled four times they stay
    inside the 24.8 fixed-point edge tables that fill text and shapes. */
constexpr double maxDrawnCoordinate = 1048576.0;

/** Whether the position lies within maxDrawnCoordinate; false for NaN and the infinities. */
constexpr bool isDrawnCoordinate (double value) noexcept
{
    return value >= -maxDrawnCoordinate && value <= maxDrawnCoordinate;
}

/** Whether every edge of the rectangle (any of the framework's) is a drawn coordinate. */
template <typename Rectangle>
constexpr bool isDrawnArea (const Rectangle& r) noexcept
{
    return isDrawnCoordinate (r.getX()) && isDrawnCoordinate (r.getY()) && isDrawnCoordinate (r.getRight()) && isDrawnCoordinate (r.getBottom());
}

/** A position or size to draw at: NaN gives 0, the rest is held within maxDrawnCoordinate. */
constexpr double drawnCoordinate (double value) noexcept
{
    return value != value ? 0.0 : (value < -maxDrawnCoordinate ? -maxDrawnCoordinate : (value > maxDrawnCoordinate ? maxDrawnCoordinate : value));
}

/** Whether an audio file's header holds the rate for frames of this many bytes: the writers cast
    the rate and the bytes a second it makes to ints, and a rate below one frame a second is none.
    False for NaN and the infinities. */
constexpr bool isStorableSampleRate (double rate, int bytesPerFrame = 1) noexcept
{
    return rate >= 1.0 && rate * (bytesPerFrame < 1 ? 1 : bytesPerFrame) <= (double) std::numeric_limits<int>::max();
}

/** An ARGB colour from a var: an integer's low 32 bits as they always were, a double that is no
    finite number gives whenNotFinite, another double is limited to the 64-bit range first. */
juce::uint32 saturatingColour (const juce::var& value, juce::uint32 whenNotFinite = 0) noexcept;
} // namespace norvo
