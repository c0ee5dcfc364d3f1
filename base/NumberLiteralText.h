#pragma once

#include <juce_core/juce_core.h>

namespace norvo
{
/** A floating-point number as a source-code literal: "2." for 2.0, "0.25", "1e+20", "1.5e-10",
    "nan", "inf"; with floatSuffix a float literal ("2.f"). With dropTinyFractions a fraction below
    0.001 of a number above 10 is taken as rounding noise ("12." for 12.0004). An integral value
    beyond 2^53 keeps its exponent form, which every double there has anyway. */
juce::String floatingPointLiteral (double value, bool floatSuffix, bool dropTinyFractions = false);

/** The exponent of a number text read from the character after its 'e': its sign and how many
    digits it has past its leading zeros. The framework's reader adds those digits up in an int,
    which a long exponent overflows; such a number is out of a double's range anyway. */
struct ExponentDigits
{
    int count = 0;
    bool negative = false;
};

ExponentDigits readExponentDigits (juce::String::CharPointerType afterE) noexcept;
} // namespace norvo
