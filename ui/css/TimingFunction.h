#pragma once

namespace norvo::simple_css
{
/** The easing curve of a cubic-bezier() timing function: from (0, 0) through two control points
    to (1, 1), evaluated by Newton's method with a bisection after it. Allocates nothing, so a
    running transition can read it on every repaint. */
struct BezierCurve
{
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

    double solveForT (double x) const;

    Axis horizontal, vertical;
};
} // namespace norvo::simple_css
