#include "base/NumberLiteralText.h"

#include <gtest/gtest.h>

#include <limits>
#include <tuple>

using norvo::floatingPointLiteral;

TEST (NumberLiteralText, WritesEveryFloatingPointValueAsALiteral)
{
    constexpr auto inf = std::numeric_limits<double>::infinity();

    const std::tuple<double, bool, bool, const char*> cases[] = {
        { 2.0, false, false, "2." },
        { 2.0, true, false, "2.f" },
        { -0.25, false, false, "-0.25" },
        { 12.0004, false, true, "12." },
        { 12.0004, false, false, "12.0004" },
        { 0.0004, false, true, "0.0004" },
        { 1.0e20, false, false, "1e+20" },
        { 1.5e-10, true, false, "1.5e-10f" },
        { -4294967296.0, false, false, "-4294967296." },
        { 9007199254740991.0, false, false, "9007199254740991." },
        { 9007199254740992.0, false, false, "9.0072e+15" },
        { std::numeric_limits<double>::quiet_NaN(), false, true, "nan" },
        { inf, false, true, "inf" },
        { -inf, false, false, "-inf" },
    };

    for (const auto& [value, floatSuffix, dropTinyFractions, text] : cases)
        EXPECT_EQ (floatingPointLiteral (value, floatSuffix, dropTinyFractions), text) << value;
}
