#include "engine/core/util/RangeSkew.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace norvo
{
// A centre that is not strictly inside its range has no skew that maps it to the middle: the
// range stays linear instead of mapping everything to NaN.
TEST (RangeSkew, ACentreStrictlyInsideGivesTheLogRuleAnyOtherGivesOne)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        double start, end, centre, skew;
    };

    const Case cases[] = {
        { 0.0, 1.0, 0.5, 1.0 },
        { 0.0, 100.0, 25.0, std::log (0.5) / std::log (0.25) },
        { 100.0, 0.0, 75.0, std::log (0.5) / std::log (0.25) },
        { 20.0, 20000.0, 20.0, 1.0 },
        { 20.0, 20000.0, 20000.0, 1.0 },
        { 20.0, 20000.0, 5.0, 1.0 },
        { 20.0, 20000.0, 30000.0, 1.0 },
        { 5.0, 5.0, 5.0, 1.0 },
        { 0.0, 1.0, nan, 1.0 },
        { 0.0, inf, 1.0, 1.0 },
        { -inf, 0.0, -1.0, 1.0 },
    };

    for (const auto& c : cases)
    {
        const auto skew = skewForCentre (c.start, c.end, c.centre);
        EXPECT_DOUBLE_EQ (skew, c.skew) << c.start << " .. " << c.end << " centred at " << c.centre;
        EXPECT_TRUE (std::isfinite (skew) && skew > 0.0);
    }
}
} // namespace norvo
