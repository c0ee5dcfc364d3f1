#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cmath>

namespace norvo::StoredValues
{
// A stored number, or the fallback when the key is missing or the value is not finite.
inline float readNumber(const juce::ValueTree& v, const juce::Identifier& key, float fallback)
{
    if (!v.hasProperty(key))
        return fallback;

    const auto n = (float)(double)v.getProperty(key);
    return std::isfinite(n) ? n : fallback;
}
} // namespace norvo::StoredValues
