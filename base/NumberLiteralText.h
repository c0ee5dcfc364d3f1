#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace norvo
{
/** A floating-point number as a source-code literal: "2." for 2.0, "0.25", "1e+20", "1.5e-10",
    "nan", "inf"; with floatSuffix a float literal ("2.f"). With dropTinyFractions a fraction below
    0.001 of a number above 10 is taken as rounding noise ("12." for 12.0004). An integral value
    beyond 2^53 keeps its exponent form, which every double there has anyway. */
juce::String floatingPointLiteral (double value, bool floatSuffix, bool dropTinyFractions = false);

/** Reads the number that starts at p (after any white space) as the framework's reader does,
    sign, digits, decimal point and exponent, "nan" and "inf", and moves p past it; where no
    number starts, p is left at the end of the white space and the answer is 0. A number of any
    length reads as the double nearest to it, infinite past the largest and zero below the
    smallest ("1e999999999", "-1e-99999999", four hundred digits): the framework's reader adds a
    long exponent up in an int, which overflows. Allocates nothing and takes no lock. */
double readDouble (juce::String::CharPointerType& p) noexcept;

/** The number a text starts with, as readDouble reads it (0 where none does). */
double doubleFromText (const juce::String& text) noexcept;

/** The number a var holds, as a cast to double gives it, except that a text is read as
    doubleFromText reads it: the framework's reader wraps an exponent past an int's range
    ("1e4294967297" reads as 10). For values read from files and other outside text. */
double doubleFromVar (const juce::var& value) noexcept;

/** The finite number a whole text is, white space around it aside ("0.1", " -3e2 "), read as
    readDouble reads it whatever the C library's locale; none for an empty text, one with anything
    else in it ("1,5", "2x", "0x10") or a number that is not finite ("nan", "1e999"). */
std::optional<double> finiteNumberFromWholeText (const juce::String& text) noexcept;

/** The whole number a text starts with: white space, a sign and digits (0 where none follow).
    Digits past the int's range stop at -INT_MAX or INT_MAX, so the answer can be negated; the
    framework's reader wraps them to any value. */
int leadingInt (const juce::String& text) noexcept;
} // namespace norvo
