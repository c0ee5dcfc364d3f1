#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace norvo::simple_css
{
/** A cubic Bézier easing curve from (0, 0) through two control points to (1, 1), evaluated
    for a linear progress by Newton's method and, where that does not settle, by bisection.
    Copyable; any thread: an evaluation allocates nothing. */
class BezierCurve
{
public:
    BezierCurve (double x1, double y1, double x2, double y2);

    double operator() (double x) const;

private:
    struct Axis
    {
        Axis (double p1, double p2);
        double at (double t) const { return ((a * t + b) * t + c) * t; }
        double slope (double t) const { return (3.0 * a * t + 2.0 * b) * t + c; }

        double a, b, c;
    };

    double solveForX (double x) const;

    Axis horizontal, vertical;
    static constexpr double tolerance = 1.0e-5;
};

/** The easing function a transition's timing text names (steps, cubic-bezier or one of the
    named curves), or an empty function (linear) when the text is not one of them. */
std::function<double (double)> parseTimingFunction (const juce::String& text);
} // namespace norvo::simple_css
