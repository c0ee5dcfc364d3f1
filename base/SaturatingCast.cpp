#include "base/SaturatingCast.h"

namespace norvo
{
int saturatingInt (const juce::var& value, int whenNaN) noexcept
{
    if (value.isDouble())
        return saturatingCast<int> ((double) value, whenNaN);

    if (value.isInt64())
        return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(), (juce::int64) std::numeric_limits<int>::max(), (juce::int64) value);

    return (int) value;
}

juce::int64 saturatingInt64 (const juce::var& value, juce::int64 whenNaN) noexcept
{
    return value.isDouble() ? saturatingCast<juce::int64> ((double) value, whenNaN) : (juce::int64) value;
}
} // namespace norvo
