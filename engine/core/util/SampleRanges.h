#pragma once

#include <juce_core/juce_core.h>

namespace norvo
{
/** The extremes of a run of samples, the values juce::FloatVectorOperations::findMinAndMax
    gives for numbers, found with several running extremes at once so the comparisons do not
    wait on one another (the level displays and silence checks walk every block). Any thread. */
struct SampleRanges
{
    // Audio thread. An empty run gives an empty range at 0.
    static juce::Range<float> find (const float* data, int num) noexcept;

    // Audio thread. The largest magnitude, as juce::AudioBuffer::getMagnitude gives it.
    static float magnitude (const float* data, int num) noexcept
    {
        const auto r = find (data, num);
        return juce::jmax (-r.getStart(), r.getEnd());
    }

    // Audio thread. The largest value, as juce::FloatVectorOperations::findMaximum gives it.
    static float maximum (const float* data, int num) noexcept { return find (data, num).getEnd(); }
};
} // namespace norvo
