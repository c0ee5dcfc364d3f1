#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>
#include <vector>

namespace brindle::test
{
/** A number as a script, a stored file or a host may hand it over: the value and the script
    expression that makes it. */
struct OutsideNumber
{
    const char* script;
    juce::var value;
};

/** The numbers a plain conversion to a float or an int leaves undefined or gets wrong: NaN, the
    infinities, doubles past float's and int's ranges, one past a double's exact integers, a
    negative zero and a number given as text. */
inline std::vector<OutsideNumber> outsideNumbers()
{
    const auto inf = std::numeric_limits<double>::infinity();

    return {
        { "Math.sqrt(-1)", std::numeric_limits<double>::quiet_NaN() },
        { "1.0 / 0.0", inf },
        { "-(1.0 / 0.0)", -inf },
        { "1e308", 1e308 },
        { "-1e308", -1e308 },
        { "1e39", 1e39 },
        { "-1e39", -1e39 },
        { "2147483648.0", 2147483648.0 },
        { "-2147483649.0", -2147483649.0 },
        { "9007199254740993.0", 9007199254740993.0 },
        { "-0.0", -0.0 },
        { "\"1e39\"", "1e39" },
    };
}

/** The sample a number from outside is expected as: what no float holds, or no finite one, is 0. */
inline float asCleanedSample (const juce::var& v)
{
    const auto d = (double) v;
    return std::abs (d) <= (double) std::numeric_limits<float>::max() ? (float) d : 0.0f;
}
} // namespace brindle::test
