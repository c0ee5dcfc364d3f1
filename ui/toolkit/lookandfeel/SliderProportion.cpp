/*
 * Turns a value into its skewed place in a range; the slider overload only supplies the numbers.
 */
#include "ui/toolkit/lookandfeel/SliderProportion.h"

#include <cmath>

namespace norvo
{
double getSkewedProportion (double value, double start, double end, double skew)
{
    const double length = end - start;

    if (! (std::abs (length) > 0.0) || ! std::isfinite (length))
        return 0.0;

    // 25 in 0..100 with skew 0.5 gives 0.5. Below the start, a fractional skew makes pow return
    // NaN, which becomes 0.
    const double p = std::pow ((value - start) / length, skew);
    return std::isfinite (p) ? juce::jlimit (0.0, 1.0, p) : 0.0;
}

double getSkewedProportion (const juce::Slider& s)
{
    return getSkewedProportion (s.getValue(), s.getMinimum(), s.getMaximum(), s.getSkewFactor());
}
} // namespace norvo
