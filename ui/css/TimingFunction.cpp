#include "ui/css/TimingFunction.h"

#include "ui/css/Parser.h"

#include <cmath>

namespace norvo::simple_css
{
namespace
{
constexpr double tolerance = 1.0e-5;

juce::StringArray argumentsOf (const juce::String& text)
{
    const auto inner = text.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);
    auto list = juce::StringArray::fromTokens (inner, ",", "");
    list.trim();
    return list;
}

// A control point is read in single precision; one that is zero, subnormal, infinite or not a
// number there counts as 0.
double controlPoint (const juce::String& text)
{
    const auto f = (float) text.getDoubleValue();
    return std::isnormal (f) ? (double) f : 0.0;
}
} // namespace

BezierCurve::Axis::Axis (double p1, double p2) : b (3.0 * p2 - 6.0 * p1), c (3.0 * p1)
{
    a = 1.0 - c - b;
}

BezierCurve::BezierCurve (double x1, double y1, double x2, double y2) : horizontal (x1, x2), vertical (y1, y2)
{
}

double BezierCurve::solveForT (double x) const
{
    auto t = x;

    for (int round = 0; round < 8; ++round)
    {
        const auto error = horizontal.at (t) - x;

        if (std::abs (error) < tolerance)
            return t;

        const auto d = horizontal.slope (t);

        if (std::abs (d) < tolerance)
            break;

        t -= error / d;
    }

    if (x < 0.0)
        return 0.0;

    if (x > 1.0)
        return 1.0;

    double low = 0.0, high = 1.0;
    t = x;

    while (low < high)
    {
        const auto value = horizontal.at (t);

        if (std::abs (value - x) < tolerance)
            return t;

        if (value < x)
            low = t;
        else
            high = t;

        const auto next = low + (high - low) * 0.5;

        if (next == low || next == high)
            return next;

        t = next;
    }

    return t;
}

double BezierCurve::operator() (double x) const
{
    return vertical.at (solveForT (x));
}

std::function<double (double)> Parser::parseTimingFunction (const juce::String& text)
{
    if (text.startsWith ("steps"))
    {
        const auto args = argumentsOf (text);
        const auto steps = (float) args[0].getIntValue();

        if (steps <= 0.0f)
            return {};

        const auto n = (double) steps;
        const auto& rounding = args[1];

        if (rounding == "jump-start" || rounding == "start")
            return [n] (double p) { return std::ceil (p * n) / n; };

        if (rounding == "jump-end" || rounding == "end")
            return [n] (double p) { return std::floor (p * n) / n; };

        return [n] (double p) { return std::round (p * n) / n; };
    }

    if (text.startsWith ("cubic-bezier"))
    {
        if (const auto args = argumentsOf (text); args.size() == 4)
            return BezierCurve (controlPoint (args[0]), controlPoint (args[1]), controlPoint (args[2]),
                                controlPoint (args[3]));
    }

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
} // namespace norvo::simple_css
