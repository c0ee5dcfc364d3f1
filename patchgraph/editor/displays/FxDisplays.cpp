/*
 * Draws four effects from their parameter values alone, without reading any audio. The sampled
 * curves use 100 points with the index as x and go through one helper that flips y, while the
 * reverb figure is laid out in a unit square. Reverb, bitcrush and sampleandhold convert their
 * values with the node classes' own static functions, so a change to those conversions changes the
 * pictures too.
 */
#include "patchgraph/editor/displays/FxDisplays.h"

#include "patchgraph/nodes/fx/BitCrush.h"
#include "patchgraph/nodes/fx/Reverb.h"
#include "patchgraph/nodes/fx/SampleAndHold.h"

#include <array>
#include <cmath>

namespace patchgraph::fx
{
namespace
{
constexpr int numPoints = 100;

// y grows downwards, so a value is drawn at 1 - v.
template <typename Values>
void addCurve (juce::Path& p, const Values& v, int firstX = 0)
{
    p.startNewSubPath ((float) firstX, 1.0f - (float) v[0]);

    for (int i = 1; i < (int) v.size(); ++i)
        p.lineTo ((float) (firstX + i), 1.0f - (float) v[(size_t) i]);
}

// Two sub-paths without lines draw nothing but stretch the path's bounds over the unit square, so
// small rectangles don't shrink the bounds to their own size.
void addUnitBounds (juce::Path& p)
{
    p.startNewSubPath (0.0f, 0.0f);
    p.startNewSubPath (1.0f, 1.0f);
}
} // namespace

void phase_delay_editor::rebuildPath (juce::Path& p)
{
    std::array<double, numPoints> s;

    for (int i = 0; i < numPoints; ++i)
        s[(size_t) i] = std::sin (juce::MathConstants<double>::twoPi * i / numPoints);

    const auto n = juce::jlimit (0.0, 1.0, (getParameterValue (0) - 20.0) / 19980.0);
    addCurve (dashedPath, s);

    // The exponent puts 500 Hz at the middle of the shift.
    const auto o = juce::roundToInt (std::pow (n, 0.185895085224213) * 49.0);
    std::array<double, numPoints> shifted;
    // o lies in 0..49, so this index stays within 50..99 without wrapping. At o = 49 it reads
    // s[99] and the loop's first read, index 100, wraps to s[0].
    shifted[0] = s[(size_t) (o + 50)];

    for (int i = 0; i < numPoints - 1; ++i)
        shifted[(size_t) i + 1] = s[(size_t) ((o + 51 + i) % numPoints)];

    addCurve (p, shifted);
}

void reverb_editor::rebuildPath (juce::Path& p)
{
    const auto damping = (double) reverb::settingFor (getParameterValue (0));
    const auto width = (double) reverb::settingFor (getParameterValue (1));
    const auto size = (double) reverb::settingFor (getParameterValue (2));

    addUnitBounds (p);

    for (int k = 0; k < 8; ++k)
    {
        // A larger damping pulls the inner rectangles towards the centre: for k = 4, t is 0.5 at
        // damping 0 and 0.25 at damping 1. k = 0 gives an empty rectangle at the centre.
        const auto t = std::pow (k / 8.0, damping + 1.0);
        p.addRectangle ((float) (0.5 - width * t), (float) (0.5 - size * t / 2.0), (float) (2.0 * width * t), (float) (size * t));
    }
}

void bitcrush_editor::rebuildPath (juce::Path& p)
{
    // Without a node the depth reads as 0, below what the node takes.
    const auto depth = getNodeFromParent() != nullptr ? (double) bitcrush<1>::depthFor (getParameterValue (0)) : 0.0;
    const auto bits = (float) (depth / 2.5);
    const auto g = std::pow (2.0f, bits);
    const auto r = 1.0f / g;
    const bool bipolar = getParameterValue (1) != 0.0;

    std::array<float, numPoints> q;

    for (int i = 0; i < numPoints; ++i)
    {
        const auto v = bitcrush<1>::quantise (-50.0f + 0.01f * (float) i, g, r, bipolar);
        // Infinities, NaN and denormals become 0, so the path gets finite coordinates.
        q[(size_t) i] = std::isnormal (v) ? v : 0.0f;
    }

    addCurve (p, q);
}

void sampleandhold_editor::rebuildPath (juce::Path& p)
{
    if (getNodeFromParent() == nullptr)
        return;

    std::array<float, numPoints> x;

    for (int i = 0; i < numPoints; ++i)
        x[(size_t) i] = std::sin ((float) i * 6.2831855f / (float) numPoints);

    const auto d = sampleandhold<1>::factorFor (getParameterValue (0)) / 10;
    int count = 0;
    float held = 0.0f;

    for (auto& v : x)
    {
        // With d = 3, points 0 to 2 show the initial 0, point 3 is sampled and shown up to point
        // 6, and point 7 is sampled next. With d = 0 the sine passes unchanged.
        if (count < d)
        {
            ++count;
        }
        else
        {
            count = 0;
            held = v;
        }

        v = held;
    }

    addCurve (p, x);
}
} // namespace patchgraph::fx
