#include "base/NumberLiteralText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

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
namespace
{
bool isDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

bool startsWithWord (juce::String::CharPointerType p, const char* word) noexcept
{
    for (; *word != 0; ++word, ++p)
        if (juce::CharacterFunctions::toLowerCase (*p) != (juce::juce_wchar) *word)
            return false;

    return true;
}
} // namespace

double readDouble (juce::String::CharPointerType& p) noexcept
{
    static_assert (std::is_same_v<juce::String::CharPointerType, juce::CharPointer_UTF8>, "the digits are read as bytes");
    constexpr auto inf = std::numeric_limits<double>::infinity();

    p = p.findEndOfWhitespace();
    auto q = p;
    const bool negative = *q == '-';

    if (*q == '-' || *q == '+')
        ++q;

    const auto withSign = [negative] (double v) { return negative ? -v : v; };

    if (startsWithWord (q, "nan"))
    {
        p = q + 3;
        return std::numeric_limits<double>::quiet_NaN();
    }

    if (startsWithWord (q, "inf"))
    {
        p = q + 3;
        return withSign (inf);
    }

    // The place of the first significant digit (1 for "5", -2 for "0.005") decides which way a
    // number out of range goes.
    const char* const start = q.getAddress();
    const char* end = start;
    bool anyDigit = false, significant = false;
    juce::int64 wholeDigits = 0, fractionZeros = 0;

    for (; isDigit (*end); ++end)
    {
        anyDigit = true;
        significant = significant || *end != '0';
        wholeDigits += significant ? 1 : 0;
    }

    if (*end == '.')
    {
        for (++end; isDigit (*end); ++end)
        {
            anyDigit = true;
            fractionZeros += significant || *end != '0' ? 0 : 1;
            significant = significant || *end != '0';
        }
    }

    if (! anyDigit)
        return 0.0;

    // Held far past any double's exponent, so that no length of digits overflows it.
    constexpr juce::int64 exponentCeiling = 1000000000000;
    juce::int64 exponent = 0;

    if (*end == 'e' || *end == 'E')
    {
        auto x = end + 1;
        const bool negativeExponent = *x == '-';

        if (*x == '-' || *x == '+')
            ++x;

        if (isDigit (*x))
        {
            for (; isDigit (*x); ++x)
                exponent = std::min (exponent * 10 + (*x - '0'), exponentCeiling);

            exponent = negativeExponent ? -exponent : exponent;
            end = x;
        }
    }

    p = juce::String::CharPointerType (end);

    if (! significant)
        return withSign (0.0);

    double value = 0.0;

    if (std::from_chars (start, end, value).ec == std::errc())
        return withSign (value);

    const auto place = (wholeDigits > 0 ? wholeDigits : -fractionZeros) + exponent;
    return withSign (place > 0 ? inf : 0.0);
}

double doubleFromText (const juce::String& text) noexcept
{
    auto p = text.getCharPointer();
    return readDouble (p);
}

double doubleFromVar (const juce::var& value) noexcept
{
    return value.isString() ? doubleFromText (value.toString()) : (double) value;
}

std::optional<double> finiteNumberFromWholeText (const juce::String& text) noexcept
{
    auto p = text.getCharPointer();
    const auto start = p.findEndOfWhitespace();
    const auto value = readDouble (p);

    if (p == start || ! std::isfinite (value) || ! p.findEndOfWhitespace().isEmpty())
        return std::nullopt;

    return value;
}

int leadingInt (const juce::String& text) noexcept
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const auto negative = *p == '-';

    if (*p == '-' || *p == '+')
        ++p;

    constexpr juce::int64 most = std::numeric_limits<int>::max();
    juce::int64 value = 0;

    for (; juce::CharacterFunctions::isDigit (*p) && value <= most; ++p)
        value = value * 10 + (*p - '0');

    value = juce::jmin (value, most);
    return (int) (negative ? -value : value);
}
} // namespace norvo
