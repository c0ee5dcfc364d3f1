/*
 * Turns a node's single value into one value per clone by a formula that the mode number picks. A
 * mode name becomes that number through its place in the name list. Each result depends on the
 * arguments alone, except for the random draw.
 */
#include "patchgraph/core/CloneValues.h"

#include <cmath>

namespace patchgraph::duplilogic
{
const juce::StringArray& dynamic::getModeNames()
{
    // The order must match the Mode enum, because a name's position here is used as its mode
    // number.
    static const juce::StringArray names { "Spread", "Scale", "Harmonics", "Random", "Triangle", "Fixed", "Nyquist", "Ducker", "Toggle" };
    return names;
}

int dynamic::getModeIndex (const juce::String& name)
{
    return getModeNames().indexOf (name);
}

double dynamic::computeCloneValue (int mode, int i, int n, double v, double g)
{
    // Runs from 0 at the first clone to 1 at the last; the test avoids dividing by zero for one
    // clone.
    const auto x = n > 1 ? (double) i / (double) (n - 1) : 0.0;

    switch (mode)
    {
        case Spread:
        {
            if (n == 1)
                return 0.5;

            const auto d = x - 0.5;
            // Gamma bends the line towards a sine that meets it at both ends and the centre, so
            // the outer clones stay put.
            const auto s = g == 0.0 ? d : g * 0.5 * std::sin (juce::MathConstants<double>::pi * d) + (1.0 - g) * d;
            return 0.5 + v * s;
        }
        case Scale:
        {
            if (n == 1)
                return v;

            // A gamma of exactly 1 gives the straight line, as compiled networks do.
            const auto y = v * x;
            return g == 1.0 ? y : std::pow (y, 1.0 + g);
        }
        case Harmonics: return v * (double) (i + 1);
        case Random:
        {
            juce::Random r;
            r.setSeedRandomly();
            const auto m = n == 1 ? 0.5 : x;
            return juce::jlimit (0.0, 1.0, m + v * (2.0 * r.nextDouble() - 1.0));
        }
        case Triangle:
        {
            if (n == 1)
                return 1.0;

            const auto t = 2.0 * std::abs (x - 0.5);
            const auto curve = std::sin (juce::MathConstants<double>::pi * t * 0.5);
            const auto s = g == 0.0 ? t : g * curve * curve + (1.0 - g) * t;
            return 1.0 - v * s;
        }
        case Fixed: return v;
        case Nyquist:
        {
            // Above 0.99 the divisor would reach 0.
            const auto q = juce::jlimit (0.0, 1.0, ((double) (i + 1) * v - 1.0) / (juce::jmin (g, 0.99) - 1.0));
            // Smoothstep: with g 0.5 and (i + 1) * v at 0.75, q is 0.5 and so is the result.
            return juce::jlimit (0.0, 1.0, q * q * (3.0 - 2.0 * q));
        }
        case Ducker:
        {
            const auto h = n < 2 ? 1.0 : 1.0 / (double) n;
            return g == 0.0 ? h : std::pow (h, 1.0 - g);
        }
        // With n 4 and v 0.5, clones 0 to 2 are on; clone 0 stays on at v 0.
        case Toggle: return (double) i / (double) n <= v ? 1.0 : 0.0;
        default: return 0.0;
    }
}
} // namespace patchgraph::duplilogic
