#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace norvo::RangeMapping
{
using Range = juce::NormalisableRange<double>;

// A range from start to end without the dependency's invariant checks: stored ranges may be
// empty or reversed.
inline Range makeRange (double start, double end, double interval = 0.0, double skew = 1.0) noexcept
{
    Range r;
    r.start = start;
    r.end = end;
    r.interval = interval;
    r.skew = skew;
    return r;
}

// The range's value at a normalised position (clamped to 0..1, skewed), snapped to the
// interval's steps counted from the start and kept inside the range. A range whose end is not
// above its start gives its start. Any thread: allocates nothing.
inline double fromNormalised (const juce::NormalisableRange<double>& r, double proportion) noexcept
{
    auto x = r.convertFrom0to1 (proportion);

    if (r.interval > 0.0)
        x = r.start + r.interval * std::floor ((x - r.start) / r.interval + 0.5);

    if (x <= r.start || r.end <= r.start)
        return r.start;

    return x >= r.end ? r.end : x;
}
} // namespace norvo::RangeMapping
