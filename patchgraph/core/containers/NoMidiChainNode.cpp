/*
 * Builds the chain with both tree listeners and prepares it like a plain serial container, without
 * extra checks.
 */
#include "patchgraph/core/containers/NoMidiChainNode.h"

namespace patchgraph
{
NoMidiChainNode::NoMidiChainNode (DspNetwork* network, juce::ValueTree data) : SerialNode (network, data)
{
    attachTreeListeners (true);
}

void NoMidiChainNode::prepare (ProcessSpecs specs)
{
    NodeBase::prepare (specs);
    prepareContainer (specs);
}
} // namespace patchgraph
