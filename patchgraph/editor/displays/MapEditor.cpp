/*
 * Turns the first four parameters of the node into positions within their own ranges and joins
 * them across a unit square. The first two positions land on the left edge and the next two on the
 * right, with y flipped so that 1 is at the top.
 */
#include "patchgraph/editor/displays/MapEditor.h"

#include "patchgraph/core/Parameter.h"
#include "patchgraph/core/ParameterRange.h"

#include <cmath>

namespace patchgraph::math
{
map_editor::map_editor (norvo::PooledUIUpdater* uiUpdater) : simple_visualiser (nullptr, uiUpdater)
{
    setSize (256, 100);
}

double map_editor::getPosition (double value, const ParameterRange& range)
{
    const auto start = range.rng.start;
    const auto length = range.rng.end - start;
    double position;

    // Skew wins over the interval, so a skewed range is not snapped. In 0..100 with skew 0.5, a
    // value of 25 sits at 0.25 ^ 0.5 = 0.5.
    if (range.rng.skew != 1.0)
        position = std::pow ((value - start) / length, range.rng.skew);
    else if (range.rng.interval != 0.0)
        position = (snapDownToStep (range.rng, value) - start) / length;
    else
        position = (value - start) / length;

    return range.inverted ? 1.0 - position : position;
}

void map_editor::rebuildPath (juce::Path& p)
{
    auto* node = getNodeFromParent();

    if (node == nullptr)
        return;

    // Positions of parameters the node lacks stay 0, the bottom edge.
    double pos[4] = {};

    for (int i = 0; i < 4 && i < node->getNumParameters(); ++i)
    {
        auto* parameter = node->getParameterFromIndex (i);
        pos[i] = getPosition (parameter->getValue(), readRangeFromTree (parameter->getTreeWithValue(), RangeKeySet::NetworkKeys));
    }

    const auto [a, b, c, d] = pos;

    // Both paths get the unit square as common bounds, so they still line up when scaled by their
    // bounds.
    for (auto* path : { &p, &dashedPath })
    {
        path->startNewSubPath (0.0f, 0.0f);
        path->startNewSubPath (1.0f, 1.0f);
    }

    p.startNewSubPath (0.0f, (float) (1.0 - a));
    p.lineTo (1.0f, (float) (1.0 - c));
    p.startNewSubPath (0.0f, (float) (1.0 - b));
    p.lineTo (1.0f, (float) (1.0 - d));

    // Positions 0.2 and 0.6 on the left and 0 and 1 on the right give a dashed line from y = 0.6
    // to y = 0.5.
    dashedPath.startNewSubPath (0.0f, (float) (1.0 - (a + b) / 2.0));
    dashedPath.lineTo (1.0f, (float) (1.0 - (c + d) / 2.0));
}
} // namespace patchgraph::math
