#pragma once

namespace norvo::render
{
/** The integers JUCE's audio writers make of float samples for an integer format (full scale at
    the ends of the int range, the rest rounded with JUCE's rounding, NaN included), so that a
    writer handed them writes the same bytes as from the floats. Several at a time: JUCE's own
    loop takes a branch and a conversion per sample. */
void convertToInts (int* dest, const float* src, int num) noexcept;
} // namespace norvo::render
