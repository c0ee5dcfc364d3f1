/*
 * Checks the functions that parseTimingFunction builds from easing texts: steps, linear, named
 * curves and cubic-bezier. Step results are compared with a table, and curves with a slow
 * bisection kept here, so an error in the solver under test cannot hide in its own reference.
 * Further cases cover refused texts and progress far outside 0 to 1.
 */
#include "ui/css/TimingFunction.h"

#include <gtest/gtest.h>

namespace norvo::simple_css::test
{
namespace
{
// The curve's value by plain bisection on its horizontal coordinate, independent of the solver.
double bisectCurve (double x, double x1, double y1, double x2, double y2)
{
    // One coordinate of a cubic Bezier whose ends are fixed at 0 and 1, as a polynomial in t
    // without a constant term. It therefore gives 0 at t = 0 and a + b + c = 1 at t = 1.
    auto axis = [] (double p1, double p2, double t) {
        const auto c = 3.0 * p1, b = 3.0 * p2 - 6.0 * p1, a = 1.0 - c - b;
        return ((a * t + b) * t + c) * t;
    };

    double low = 0.0, high = 1.0;

    // Halving needs the horizontal coordinate to rise with t, which holds while x1 and x2 lie in 0
    // to 1. For ease at x = 0.5 the first middle, t = 0.5, gives 0.3125, too small, so low moves
    // up to 0.5. Two hundred rounds go past what a double can resolve.
    for (int i = 0; i < 200; ++i)
    {
        const auto mid = (low + high) * 0.5;
        (axis (x1, x2, mid) < x ? low : high) = mid;
    }

    return axis (y1, y2, (low + high) * 0.5);
}
} // namespace

TEST (TimingFunctionTest, StepsRoundAsTheirSecondArgumentSaysAndNoStepsIsLinear)
{
    struct Case
    {
        const char* text;
        double progress, expected;
    };

    // With four steps, 0.3 falls at 1.2 steps: start goes up to 2 of 4, or 0.5, and end goes down
    // to 1 of 4, or 0.25. Without a second argument the nearest step is expected, so 0.4, at 1.6
    // steps, gives 0.5. Linear passes 1.7 through unclamped.
    const Case cases[] = {
        { "steps(4, jump-start)", 0.3, 0.5 },
        { "steps(4, start)", 0.3, 0.5 },
        { "steps(4, end)", 0.3, 0.25 },
        { "steps(4, jump-end)", 0.3, 0.25 },
        { "steps(4)", 0.3, 0.25 },
        { "steps(4)", 0.4, 0.5 },
        { "steps(4, jump-both)", 0.4, 0.5 },
        { "steps(3, jump-none)", 0.5, 2.0 / 3.0 },
        { "linear", 1.7, 1.7 },
    };

    for (const auto& c : cases)
    {
        const auto f = parseTimingFunction (c.text);
        // Stops the test here on a refused text, before the empty result would be called.
        ASSERT_TRUE (f) << c.text;
        EXPECT_NEAR (f (c.progress), c.expected, 1e-12) << c.text << " at " << c.progress;
    }

    // The trailing comma makes a refused fifth argument, whereas the next test accepts an empty
    // one in the middle as 0. Names are matched by case, so Ease is refused.
    for (auto* text : { "steps(0)", "steps(-2)", "steps", "cubic-bezier(0.1, 0.2)", "cubic-bezier(0.1, 0.2, 0.3, 0.4,)", "ease-in-sine", "Ease", "" })
        EXPECT_FALSE (parseTimingFunction (text)) << text;
}

TEST (TimingFunctionTest, NamedCurvesAndCubicBezierFollowTheirControlPointsAndFixTheEnds)
{
    struct Case
    {
        const char* text;
        double x1, y1, x2, y2;
    };

    // Control points a float cannot hold normally are expected to count as 0: 1e39 is too large
    // and 1e-42 lies below the smallest normal float.
    const Case cases[] = {
        { "ease", 0.25, 0.1, 0.25, 1.0 },
        { "ease-in", 0.42, 0.0, 1.0, 1.0 },
        { "ease-out", 0.0, 0.0, 0.58, 1.0 },
        { "ease-in-out", 0.42, 0.0, 0.58, 1.0 },
        { "cubic-bezier(0.25, 0.1, 0.25, 1)", 0.25, 0.1, 0.25, 1.0 },
        { "cubic-bezier(0.1, 0.7, 1.0, 0.1)", 0.1, 0.7, 1.0, 0.1 },
        { "cubic-bezier(1e39, 0.5, 0.5, 1e-42)", 0.0, 0.5, 0.5, 0.0 },
        { "cubic-bezier(0.3, , 0.6, 1)", 0.3, 0.0, 0.6, 1.0 },
    };

    for (const auto& c : cases)
    {
        const auto f = parseTimingFunction (c.text);
        ASSERT_TRUE (f) << c.text;

        for (int i = 0; i <= 100; ++i)
        {
            const auto x = i / 100.0;
            EXPECT_NEAR (f (x), bisectCurve (x, c.x1, c.y1, c.x2, c.y2), 1e-4) << c.text << " at " << x;
        }

        // The ends are held far tighter than the points between, so that an animation starts and
        // lands on its exact values.
        EXPECT_NEAR (f (0.0), 0.0, 1e-9) << c.text;
        EXPECT_NEAR (f (1.0), 1.0, 1e-9) << c.text;
    }

    const auto ease = parseTimingFunction ("ease");
    const auto written = parseTimingFunction ("cubic-bezier(0.25, 0.1, 0.25, 1)");

    for (int i = 0; i <= 100; ++i)
        EXPECT_NEAR (written (i / 100.0), ease (i / 100.0), 1e-4) << "single-precision control points, at " << i;

    // Reference points of the standard curves, computed apart from both solvers.
    EXPECT_NEAR (parseTimingFunction ("ease") (0.5), 0.802403, 1e-4);
    // This value and the next add up to 1, because ease-out is ease-in turned by half a circle:
    // the control points (0.42, 0) and (1, 1) become (0.58, 1) and (0, 0).
    EXPECT_NEAR (parseTimingFunction ("ease-in") (0.25), 0.093465, 1e-4);
    EXPECT_NEAR (parseTimingFunction ("ease-out") (0.75), 0.906535, 1e-4);
    EXPECT_NEAR (parseTimingFunction ("ease-in-out") (0.75), 0.870838, 1e-4);
}

TEST (TimingFunctionTest, ProgressFarOutsideTheRangeIsClampedToTheEnds)
{
    // Eight Newton rounds do not reach these from so far out, so the bisection clamps them.
    const auto f = parseTimingFunction ("ease");
    EXPECT_DOUBLE_EQ (f (-50.0), 0.0);
    EXPECT_DOUBLE_EQ (f (50.0), 1.0);
}
} // namespace norvo::simple_css::test
