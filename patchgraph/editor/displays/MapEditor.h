#pragma once

#include "patchgraph/core/ParameterRange.h"
#include "patchgraph/editor/SimpleVisualiser.h"

namespace patchgraph::math
{
/** The map node's ranges: the input range on the left edge, the output range on the right,
    solid lines joining their ends and a dashed one their centres. */
class map_editor : public simple_visualiser
{
public:
    explicit map_editor (norvo::PooledUIUpdater* uiUpdater);
    void rebuildPath (juce::Path& p) override;

    /** Where a parameter's value sits in its stored range, unclamped. */
    static double getPosition (double value, const ParameterRange& range);
};
} // namespace patchgraph::math
