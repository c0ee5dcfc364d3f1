/*
 * Copies one range preset into a node's parameters in two passes: the range itself goes into two
 * parameter trees first, and only then are the values set, so that they meet ranges already
 * updated.
 */
#include "patchgraph/nodes/control/MinMaxPreset.h"

#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/NodeBase.h"
#include "patchgraph/core/Parameter.h"

namespace patchgraph::control
{
void applyRangePreset (NodeBase& node, const RangePresets::Preset& preset)
{
    // Keeps the node alive until the last write is done.
    const NodeBase::Ptr holder (&node);
    auto* network = node.getRootNetwork();
    auto* um = network != nullptr ? network->getUndoManager() : nullptr;
    const auto& r = preset.range.rng;
    const bool inverted = preset.range.inverted;

    const auto treeOf = [&node] (int index) {
        auto* p = node.getParameterFromIndex (index);
        return p != nullptr ? p->getTreeWithValue() : juce::ValueTree();
    };

    for (const int index : { 1, 2 })
        if (auto t = treeOf (index); t.isValid())
            writeRangeToTree (t, preset.range, um);

    // The indices follow the input order of the minmax record; reordering that list would send
    // values to the wrong inputs.
    const std::pair<int, double> values[] = {
        { 1, inverted ? r.end : r.start },
        { 2, inverted ? r.start : r.end },
        { 3, r.skew },
        { 4, r.interval },
        { 5, inverted ? 1.0 : 0.0 },
    };

    // Through the parameters: one a connection drove away hears also the value its tree holds.
    for (const auto& [index, value] : values)
        if (auto* p = node.getParameterFromIndex (index))
            p->setValueSync (value);
}
} // namespace patchgraph::control
