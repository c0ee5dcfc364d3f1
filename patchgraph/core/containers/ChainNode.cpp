/*
 * Runs its children one after another on the same data through the shared container helpers; while
 * bypassed it leaves audio and frames untouched and forwards no events.
 */
#include "patchgraph/core/containers/ChainNode.h"

#include "patchgraph/core/DspNetwork.h"

namespace patchgraph
{
ChainNode::ChainNode (DspNetwork* network, juce::ValueTree data) : SerialNode (network, data)
{
    attachTreeListeners (true);
}

void ChainNode::process (BlockData& data)
{
    if (isBypassed())
        return;

    const DspNetwork::ProfilingScope profiling (*this, data.numSamples);
    processChildren (data);
}

void ChainNode::prepare (ProcessSpecs specs)
{
    NodeBase::prepare (specs);
    prepareContainer (specs);
}

void ChainNode::processFrame (FrameData& data)
{
    // Frames of one or two channels are processed; other sizes pass through unchanged.
    if (isBypassed() || (data.size() != 1 && data.size() != 2))
        return;

    processChildrenFrame (data);
}

void ChainNode::processEvent (norvo::NorvoEvent& e)
{
    if (! isBypassed())
        sendEventToChildren (e);
}

void ChainNode::reset()
{
    resetChildren();
}
} // namespace patchgraph
