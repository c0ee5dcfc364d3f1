#pragma once

#include "engine/core/processors/Processor.h"
#include "engine/core/processors/ProcessorHelpers.h"

#include <cmath>
#include <functional>

namespace norvo::fx
{
// Linear gain as stored dB: at least -100, and -100 for silence.
inline float gainToDecibels(float gain) noexcept
{
    return gain > 0.0f ? juce::jmax(-100.0f, 20.0f * std::log10(gain)) : -100.0f;
}

// -100 dB or less is silence.
inline float decibelsToGain(float db) noexcept
{
    return db > -100.0f ? std::pow(10.0f, db * 0.05f) : 0.0f;
}

// Writes the attributes with the given indices under their ids.
template <typename IdArray, typename IndexArray>
void exportAttributes(const Processor& p, juce::ValueTree& v, const IdArray& ids, const IndexArray& indices)
{
    for (auto i : indices)
        v.setProperty(*ids[(size_t) i], p.getAttribute((int) i), nullptr);
}

// Restores them in the same order; a missing key gets the value fallback(index) gives, and every
// value is limited to ranges[index].
template <typename IdArray, typename IndexArray, typename RangeArray>
void restoreAttributes(Processor& p, const juce::ValueTree& v, const IdArray& ids, const IndexArray& indices,
                       const std::function<float(int)>& fallback, const RangeArray& ranges)
{
    for (auto i : indices)
    {
        const auto index = (int) i;
        const auto stored = (double) v.getProperty(*ids[(size_t) i], fallback(index));
        p.setInternalAttribute(index, limitRestoredValue(stored, ranges[(size_t) i], fallback(index)));
    }
}
} // namespace norvo::fx
