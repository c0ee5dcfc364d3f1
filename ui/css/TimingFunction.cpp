/*
 * Turns a CSS timing text into a callable from linear to eased progress. parseTimingFunction()
 * picks the form by prefix, takes bracketed values through getArguments() and hands other text to
 * parseNamed(). A BezierCurve keeps one cubic per axis: a call finds the parameter whose
 * horizontal value is x, then reads the vertical value there.
 */
#include "ui/css/TimingFunction.h"

#include "base/NumberLiteralText.h"

#include <cmath>

namespace norvo::simple_css
{
namespace
{
juce::StringArray getArguments (const juce::String& text)
{
    const auto inner = text.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);
    // An empty argument still counts (and reads as 0), so a curve with one left out keeps its
    // other control points where they were written.
    auto args = juce::StringArray::fromTokens (inner, ",", "");
    args.trim();
    return args;
}

// Control points go through single precision; one that is zero, subnormal, infinite or not a
// number there counts as 0.
double toControlPoint (const juce::String& text)
{
    const auto f = (float) doubleFromText (text);
    const auto kind = std::fpclassify (f);

    if (kind == FP_ZERO || kind == FP_SUBNORMAL || kind == FP_INFINITE || kind == FP_NAN)
        return 0.0;

    return (double) f;
}

std::function<double (double)> parseSteps (const juce::StringArray& args)
{
    const auto count = (float) args[0].getIntValue();

    // The steps divide by n, so it must be positive. Missing brackets or a non-numeric count read
    // as 0 and end here too.
    if (count <= 0.0f)
        return {};

    const auto n = (double) count;
    const auto rounding = args[1];

    // For n = 4 and p = 0.3, p * n is 1.2: rounding up gives 2 / 4 = 0.5, rounding down 1 / 4 =
    // 0.25.
    if (rounding == "jump-start" || rounding == "start")
        return [n] (double p) { return std::ceil (p * n) / n; };

    if (rounding == "jump-end" || rounding == "end")
        return [n] (double p) { return std::floor (p * n) / n; };

    return [n] (double p) { return std::round (p * n) / n; };
}

std::function<double (double)> parseNamed (const juce::String& text)
{
    if (text == "linear")
        return [] (double p) { return p; };
    if (text == "ease")
        return BezierCurve (0.25, 0.1, 0.25, 1.0);
    if (text == "ease-in")
        return BezierCurve (0.42, 0.0, 1.0, 1.0);
    if (text == "ease-out")
        return BezierCurve (0.0, 0.0, 0.58, 1.0);
    if (text == "ease-in-out")
        return BezierCurve (0.42, 0.0, 0.58, 1.0);

    return {};
}
} // namespace

BezierCurve::Axis::Axis (double p1, double p2) : c (3.0 * p1)
{
    // b must be set before a, which makes a + b + c = 1 so that at (1) is 1. The axis (0.42, 1) of
    // ease-in gives c = 1.26, b = 0.48, a = -0.74.
    b = 3.0 * p2 - 6.0 * p1;
    a = 1.0 - c - b;
}

BezierCurve::BezierCurve (double x1, double y1, double x2, double y2) : horizontal (x1, x2), vertical (y1, y2) {}

double BezierCurve::solveForX (double x) const
{
    auto t = x;

    for (int round = 0; round < 8; ++round)
    {
        const auto error = horizontal.at (t) - x;

        if (std::abs (error) < tolerance)
            return t;

        const auto d = horizontal.slope (t);

        // Dividing by a nearly flat slope would throw t far off, so bisection takes over.
        if (std::abs (d) < tolerance)
            break;

        t -= error / d;
    }

    if (x < 0.0)
        return 0.0;

    if (x > 1.0)
        return 1.0;

    double low = 0.0, high = 1.0;
    // Newton may have left t anywhere, so restart at x. The values at low and high enclose x from
    // here on, which keeps a solution between them.
    t = x;

    while (low < high)
    {
        const auto value = horizontal.at (t);

        if (std::abs (value - x) < tolerance)
            break;

        if (value < x)
            low = t;
        else
            high = t;

        const auto next = low + (high - low) * 0.5;

        // With no double left between low and high, t could not move and the loop would not end.
        if (next == low || next == high)
            break;

        t = next;
    }

    return t;
}

double BezierCurve::operator() (double x) const
{
    return vertical.at (solveForX (x));
}

std::function<double (double)> parseTimingFunction (const juce::String& text)
{
    if (text.startsWith ("steps"))
        return parseSteps (getArguments (text));

    if (text.startsWith ("cubic-bezier"))
    {
        // Any other argument count falls through to parseNamed(), which returns an empty function
        // for it.
        if (const auto args = getArguments (text); args.size() == 4)
            return BezierCurve (toControlPoint (args[0]), toControlPoint (args[1]), toControlPoint (args[2]),
                                toControlPoint (args[3]));
    }

    return parseNamed (text);
}
} // namespace norvo::simple_css
