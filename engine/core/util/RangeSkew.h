#pragma once

namespace norvo
{
/** The skew that puts `centre` at the middle of a range's travel. A centre that is not strictly
    inside the range (at an end, outside, or any bound not finite) gives 1: the log rule would
    answer zero, infinity or NaN there, and every mapping through such a skew is NaN. Any thread. */
double skewForCentre (double start, double end, double centre) noexcept;
} // namespace norvo
