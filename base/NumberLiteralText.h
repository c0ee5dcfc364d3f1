#pragma once

#include <juce_core/juce_core.h>

namespace norvo
{
/** A floating-point number as a source-code literal: "2." for 2.0, "0.25", "1e+20", "1.5e-10",
    "nan", "inf"; with floatSuffix a float literal ("2.f"). With dropTinyFractions a fraction below
    0.001 of a number above 10 is taken as rounding noise ("12." for 12.0004). An integral value
    beyond 2^53 keeps its exponent form, which every double there has anyway. */
juce::String floatingPointLiteral (double value, bool floatSuffix, bool dropTinyFractions = false);
} // namespace norvo
