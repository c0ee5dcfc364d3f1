#include "engine/dsp/FadingDelayLine.h"

#include <gtest/gtest.h>

#include <limits>

namespace norvo
{
// A delay time from outside (a node's parameter, a script) that is NaN, negative, infinite or
// past the line takes the nearest delay the line has.
TEST (FadingDelayLine, DelayTimesOutsideTheLineTakeTheNearestItHas)
{
    using Line = FadingDelayLine<1024>;
    constexpr auto infinity = std::numeric_limits<double>::infinity();

    const std::pair<double, int> cases[] = {
        { 0.5, 50 },
        { std::numeric_limits<double>::quiet_NaN(), 0 },
        { -1.0, 0 },
        { -infinity, 0 },
        { 11.0, Line::maxDelay },
        { 1.0e12, Line::maxDelay },
        { infinity, Line::maxDelay },
    };

    for (const auto& [seconds, expected] : cases)
    {
        Line line;
        line.setSampleRate (100.0);
        line.setDelayTimeSeconds (seconds);
        EXPECT_EQ (line.getDelay(), expected) << seconds << " s";
    }
}
} // namespace norvo
