#include "base/SaturatingCast.h"

#include <cmath>

namespace norvo
{
int saturatingInt (const juce::var& value, int whenNaN) noexcept
{
    if (value.isDouble())
        return saturatingCast<int> ((double) value, whenNaN);

    if (value.isInt64())
        return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(), (juce::int64) std::numeric_limits<int>::max(), (juce::int64) value);

    if (value.isString())
        return saturatingCast<int> (value.toString().getDoubleValue(), whenNaN);

    return (int) value;
}

juce::int64 saturatingInt64 (const juce::var& value, juce::int64 whenNaN) noexcept
{
    if (value.isDouble())
        return saturatingCast<juce::int64> ((double) value, whenNaN);

    if (value.isString())
    {
        // The framework's own reading of a text negates the digits' value, which for the lowest
        // integer is undefined; within a double's exact integers the double says the same.
        const auto text = value.toString();
        const auto d = text.getDoubleValue();

        if (std::abs (d) < 9007199254740992.0 || std::abs (d) >= 9223372036854775808.0)
            return saturatingCast<juce::int64> (d, whenNaN);

        return text.getLargeIntValue();
    }

    return (juce::int64) value;
}

int saturatingSize (const juce::var& value, int highest, int whenNaN) noexcept
{
    if (value.isDouble() && std::isnan ((double) value))
        return whenNaN;

    return juce::jlimit (0, juce::jmax (0, highest), saturatingInt (value));
}

juce::uint32 saturatingColour (const juce::var& value, juce::uint32 whenNotFinite) noexcept
{
    if (value.isDouble() && ! std::isfinite ((double) value))
        return whenNotFinite;

    return (juce::uint32) saturatingInt64 (value);
}
} // namespace norvo
