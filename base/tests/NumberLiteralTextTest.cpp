/*
 * Checks both directions between doubles and text: floatingPointLiteral writes a value as a
 * literal, readDouble and doubleFromText read the number a text starts with, and
 * finiteNumberFromWholeText accepts only a text that is a number throughout. Each test walks a
 * table of inputs and expected results. The last one runs its table again under a locale with a
 * decimal comma, where one can be set.
 */
#include "base/NumberLiteralText.h"

#include "tests/support/DecimalCommaLocale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <tuple>

using norvo::floatingPointLiteral;

TEST (NumberLiteralText, WritesEveryFloatingPointValueAsALiteral)
{
    constexpr auto inf = std::numeric_limits<double>::infinity();

    // Whole numbers keep a bare point up to 9007199254740991, which is 2^53 - 1; from 2^53 on the
    // shorter exponent form is expected. Dropping tiny fractions turns 12.0004 into "12." but must
    // leave 0.0004 alone, which would otherwise become zero.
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

// Hostile number texts read as the double they stand for, and the reader stops where the number
// ends, whatever the length of its digits or exponent.
TEST (NumberLiteralText, ReadsAnyNumberTextAsTheNearestDouble)
{
    constexpr auto inf = std::numeric_limits<double>::infinity();
    // This is 1e399, too large for a double, and the decimals below are 1e-400, too small for one.
    // With "e-390" and "e400" added they are 1e9 and 1, so the reader must weigh digits and
    // exponent together before it settles on infinity or zero.
    const auto fourHundredDigits = "1" + juce::String::repeatedString ("0", 399);
    const auto fourHundredDecimals = "0." + juce::String::repeatedString ("0", 399) + "1";
    const auto twoThousandDigits = "-" + juce::String::repeatedString ("9", 2000) + " px";

    // The last column is what the reader leaves unread. An "e" without digits after it stays
    // behind, as in "1e+x", and so does a sign or point without digits, though the blanks before
    // it are passed over.
    const std::tuple<juce::String, double, const char*> cases[] = {
        { "1e999999999", inf, "" },
        { "-1e-99999999", 0.0, "" },
        { "1e99999999999999999999", inf, "" },
        { "-1e2147483648", -inf, "" },
        { "0e99999999999", 0.0, "" },
        { fourHundredDigits, inf, "" },
        { fourHundredDigits + "e-390", 1.0e9, "" },
        { fourHundredDigits + "e2147483647", inf, "" },
        { fourHundredDecimals, 0.0, "" },
        { fourHundredDecimals + "e400", 1.0, "" },
        { twoThousandDigits, -inf, " px" },
        { "nan", std::numeric_limits<double>::quiet_NaN(), "" },
        { "-inf", -inf, "" },
        { "Infinity", inf, "inity" },
        { "  +2.5e3px", 2500.0, "px" },
        { "-.5", -0.5, "" },
        { "7.", 7.0, "" },
        { "1e", 1.0, "e" },
        { "1e+x", 1.0, "e+x" },
        { "0x10", 0.0, "x10" },
        { "12345678901234567890123", 1.2345678901234568e22, "" },
        { "1e-320", 1.0e-320, "" },
        { "2.2250738585072014e-308", 2.2250738585072014e-308, "" },
        { "1.7976931348623157e308", 1.7976931348623157e308, "" },
        { "1.8e308", inf, "" },
        { "  -", 0.0, "-" },
        { ".", 0.0, "." },
        { "", 0.0, "" },
    };

    // NaN is unequal to itself and needs its own branch. Zero and minus zero count as the same
    // here, so the sign of a vanished negative number is not checked.
    const auto same = [] (double a, double b) { return std::isnan (a) ? std::isnan (b) : a == b; };

    for (const auto& [text, expected, rest] : cases)
    {
        // readDouble moves this pointer forward, and what it points to afterwards is the unread
        // rest. It points into text, which outlives it.
        auto p = text.getCharPointer();
        const auto value = norvo::readDouble (p);

        EXPECT_TRUE (same (expected, value)) << text.substring (0, 60) << " read as " << value;
        EXPECT_EQ (juce::String (p), rest) << text.substring (0, 60);
        EXPECT_TRUE (same (expected, norvo::doubleFromText (text))) << text.substring (0, 60);
    }
}

// A text that is a finite number throughout reads as that number, under the C library's locale
// or one that writes "1,5"; any other text, or a number beyond a double, is none.
TEST (NumberLiteralText, ReadsWholeTextsAsFiniteNumbersInAnyLocale)
{
    // Blanks and line ends around a number are allowed, but anything else left over gives none,
    // even where readDouble would take the front part, as with "2x". Three hundred zeros still fit
    // a double; four hundred do not.
    const std::pair<juce::String, std::optional<double>> cases[] = {
        { "1.5", 1.5 },
        { "  -3e2\n", -300.0 },
        { "+.25", 0.25 },
        { "7.", 7.0 },
        { "1" + juce::String::repeatedString ("0", 300), 1.0e300 },
        { "1,5", std::nullopt },
        { "2x", std::nullopt },
        { "0x10", std::nullopt },
        { "1.5 2", std::nullopt },
        { "nan", std::nullopt },
        { "-inf", std::nullopt },
        { "1e999", std::nullopt },
        { "1" + juce::String::repeatedString ("0", 400), std::nullopt },
        { "-", std::nullopt },
        { "  ", std::nullopt },
        { "", std::nullopt },
    };

    // Kept as a lambda so that exactly the same table runs before and after the locale changes.
    const auto check = [&cases] {
        for (const auto& [text, expected] : cases)
            EXPECT_EQ (norvo::finiteNumberFromWholeText (text), expected) << text.substring (0, 40);
    };

    check();

    // Stays alive to the end of the test, so the second check runs while it is in place.
    brindle::test::DecimalCommaLocale locale;

    // Skipping leaves the test at this point, but the first check has already run and its failures
    // still count.
    if (! locale.isActive())
        GTEST_SKIP() << "no locale with a decimal comma could be set";

    check();
}
