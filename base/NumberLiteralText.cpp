#include "base/NumberLiteralText.h"

#include <cmath>

namespace norvo
{
juce::String floatingPointLiteral (double value, bool floatSuffix, bool dropTinyFractions)
{
    const auto fraction = std::fmod (value, 1.0);
    const auto integral = fraction == 0.0 || (dropTinyFractions && std::abs (fraction) < 0.001 && std::abs (value) > 10.0);

    juce::String text;

    if (integral && std::abs (value) < 9007199254740992.0)
    {
        text = juce::String ((juce::int64) value) + ".";
    }
    else
    {
        text = juce::String (value);

        // Only zeros after a decimal point go: those of an exponent ("1e+20") are the value.
        if (text.containsChar ('.') && ! text.containsAnyOf ("eE"))
            text = text.trimCharactersAtEnd ("0");
    }

    return floatSuffix ? text + "f" : text;
}
ExponentDigits readExponentDigits (juce::String::CharPointerType p) noexcept
{
    ExponentDigits e;
    e.negative = *p == '-';

    if (*p == '-' || *p == '+')
        ++p;

    while (*p == '0')
        ++p;

    for (; p.isDigit(); ++p)
        ++e.count;

    return e;
}
} // namespace norvo
