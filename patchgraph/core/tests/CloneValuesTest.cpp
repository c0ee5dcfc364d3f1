/*
 * Checks how one value is spread over a number of clones, by calling computeCloneValue for single
 * clones and comparing with fixed tables, formulas or ranges. Modes are looked up by name through
 * getModeIndex in the table test and given as constants in the other two.
 */
#include "patchgraph/core/CloneValues.h"

#include <gtest/gtest.h>

#include <cmath>

namespace patchgraph::test
{
using duplilogic::dynamic;

TEST (CloneValues, EveryModeSpreadsTheValueAsItsCurveSays)
{
    // Harmonics multiplies by the clone's number counted from 1, so clone 2 at 100 gives 300.
    // Ducker splits the value evenly, 1 / 4 = 0.25, and gamma lifts that towards 1. Scale gives a
    // straight line at gamma 0 and at exactly 1, but an exponent of 1.99 at 0.99. Single clones
    // have rows of their own, as a place of i / (n - 1) would divide by zero.
    const struct
    {
        const char* mode;
        int numClones;
        double value, gamma;
        std::vector<double> expected;
    } cases[] = {
        { "Spread", 5, 1.0, 0.0, { 0.0, 0.25, 0.5, 0.75, 1.0 } },
        { "Scale", 5, 1.0, 1.0, { 0.0, 0.25, 0.5, 0.75, 1.0 } },
        { "Scale", 5, 1.0, 0.99, { 0.0, std::pow (0.25, 1.99), std::pow (0.5, 1.99), std::pow (0.75, 1.99), 1.0 } },
        { "Scale", 3, 1.0, 0.0, { 0.0, 0.5, 1.0 } },
        { "Harmonics", 3, 100.0, 0.0, { 100.0, 200.0, 300.0 } },
        { "Triangle", 3, 1.0, 0.0, { 0.0, 1.0, 0.0 } },
        { "Fixed", 2, 0.3, 0.7, { 0.3, 0.3 } },
        { "Ducker", 4, 1.0, 0.0, { 0.25, 0.25, 0.25, 0.25 } },
        { "Ducker", 4, 1.0, 0.5, { 0.5, 0.5, 0.5, 0.5 } },
        { "Toggle", 4, 0.5, 0.0, { 1.0, 1.0, 1.0, 0.0 } },
        { "Nyquist", 5, 0.25, 0.0, { 0.84375, 0.5, 0.15625, 0.0, 0.0 } },
        { "Spread", 1, 1.0, 0.0, { 0.5 } },
        { "Scale", 1, 0.4, 1.0, { 0.4 } },
        { "Triangle", 1, 1.0, 0.5, { 1.0 } },
        { "Ducker", 1, 1.0, 0.5, { 1.0 } },
        { "Wobble", 3, 1.0, 0.0, { 0.0, 0.0, 0.0 } },
    };

    for (const auto& c : cases)
        for (int i = 0; i < c.numClones; ++i)
            EXPECT_NEAR (dynamic::computeCloneValue (dynamic::getModeIndex (c.mode), i, c.numClones, c.value, c.gamma), c.expected[(size_t) i], 1e-12)
                << c.mode << " clone " << i;

    // An unknown name gives -1, which computeCloneValue accepts and answers with 0, as the last
    // row shows.
    EXPECT_EQ (dynamic::getModeIndex ("Wobble"), -1);
    EXPECT_EQ (dynamic::getModeIndex ("Toggle"), 8);
}

TEST (CloneValues, GammaBlendsTheSineCurveIn)
{
    // Spread and Triangle at gamma 0.5, from the curves' own definitions.
    const auto pi = juce::MathConstants<double>::pi;

    // At gamma 0.5 the sine and the straight line weigh the same. Spread's first clone has d =
    // -0.5, giving 0.5 + 0.8 * (-0.25 - 0.25) = 0.1.
    for (int i = 0; i < 4; ++i)
    {
        const auto x = i / 3.0;
        const auto d = x - 0.5;
        EXPECT_NEAR (dynamic::computeCloneValue (dynamic::Spread, i, 4, 0.8, 0.5), 0.5 + 0.8 * (0.25 * std::sin (pi * d) + 0.5 * d), 1e-12);

        // t is 1 at both ends and 0 in the middle, so the outer clones get 1 - 0.8 = 0.2.
        const auto t = 2.0 * std::abs (x - 0.5);
        const auto s = std::sin (pi * t / 2.0);
        EXPECT_NEAR (dynamic::computeCloneValue (dynamic::Triangle, i, 4, 0.8, 0.5), 1.0 - 0.8 * (0.5 * s * s + 0.5 * t), 1e-12);
    }

    // A gamma past 0.99 counts as 0.99.
    EXPECT_DOUBLE_EQ (dynamic::computeCloneValue (dynamic::Nyquist, 0, 4, 0.5, 5.0), dynamic::computeCloneValue (dynamic::Nyquist, 0, 4, 0.5, 0.99));
}

TEST (CloneValues, RandomStaysAroundTheClonesPlaceWithinTheRange)
{
    // The results are random, so the bounds are tried 200 times. A single clone sits at 0.5 and
    // moves by at most the value, 0.3 to 0.7; the last of four sits at the top, where the range
    // cuts it off.
    for (int k = 0; k < 200; ++k)
    {
        const auto single = dynamic::computeCloneValue (dynamic::Random, 0, 1, 0.2, 0.0);
        EXPECT_GE (single, 0.3);
        EXPECT_LE (single, 0.7);

        const auto last = dynamic::computeCloneValue (dynamic::Random, 3, 4, 1.0, 0.0);
        EXPECT_GE (last, 0.0);
        EXPECT_LE (last, 1.0);
    }
}
} // namespace patchgraph::test
