/*
 * Prepares and resets the children like any serial container, while process opens just a profiling
 * scope and leaves the block as it came.
 */
#include "patchgraph/core/containers/OfflineChainNode.h"

#include "patchgraph/core/DspNetwork.h"

namespace patchgraph
{
OfflineChainNode::OfflineChainNode (DspNetwork* network, juce::ValueTree data) : SerialNode (network, data)
{
    attachTreeListeners (true);
}

void OfflineChainNode::prepare (ProcessSpecs specs)
{
    NodeBase::prepare (specs);
    prepareContainer (specs);
}

void OfflineChainNode::process (BlockData& data)
{
    const DspNetwork::ProfilingScope profiling (*this, isBypassed() ? data.numSamples : 1);
}
} // namespace patchgraph
