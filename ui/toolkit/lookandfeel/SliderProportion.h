#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** Where a slider's value stands in its range, raised to its skew: 0 for an empty range or a
    value that is no number, limited to 0..1, so a frame or bar never leaves its strip. */
double getSkewedProportion (const juce::Slider& s);

/** The same for any value and range. */
double getSkewedProportion (double value, double start, double end, double skew);
} // namespace norvo
