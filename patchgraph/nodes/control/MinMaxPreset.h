#pragma once

#include "patchgraph/core/RangePresets.h"

namespace patchgraph
{
class NodeBase;
}

namespace patchgraph::control
{
/** What choosing a range preset in the min-max editor does to its node: the preset's range goes
    into the range of "Minimum" and "Maximum" and its ends, skew, step and polarity into the
    inputs' values, each through the node's undo manager. An inverted preset swaps the ends and
    sets "Polarity". Inputs the node does not have are left out. Message thread. */
void applyRangePreset (NodeBase& node, const RangePresets::Preset& preset);
} // namespace patchgraph::control
