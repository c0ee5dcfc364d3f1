/*
 * Solves proportion ^ skew = 0.5 with logarithms: a centre a quarter of the way along gives log
 * 0.5 / log 0.25 = 0.5.
 */
#include "engine/core/util/RangeSkew.h"

#include <cmath>

namespace norvo
{
double skewForCentre (double start, double end, double centre) noexcept
{
    const auto proportion = (centre - start) / (end - start);

    if (! (proportion > 0.0 && proportion < 1.0))
        return 1.0;

    const auto skew = std::log (0.5) / std::log (proportion);
    return std::isfinite (skew) && skew > 0.0 ? skew : 1.0;
}
} // namespace norvo
