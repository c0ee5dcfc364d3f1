/*
 * Passes audio, frames and events to one child picked by an atomic index. The "Index" parameter
 * writes that index through setIndex, and the processing calls read it afresh through
 * getActiveChild, so the two need no lock between them. A synchronous listener on the child list
 * keeps the parameter's range in step with the number of children.
 */
#include "patchgraph/core/containers/BranchNode.h"

#include "base/SaturatingCast.h"

#include "patchgraph/core/DspNetwork.h"

#include <cmath>

namespace patchgraph
{
namespace Keys = NetworkKeys;

BranchNode::BranchNode (DspNetwork* network, juce::ValueTree data) : ParallelNode (network, data)
{
    attachTreeListeners (false);
    createFixedParameters();
    // Set up after the parameters exist, because the callback looks up parameter 0 and does
    // nothing without it.
    childCountListener.setCallback (getNodeTree(), norvo::valuetree::AsyncMode::Synchronously,
                                    [this] (const juce::ValueTree&, bool) { onChildCountChanged(); });
}

ParameterSpecList BranchNode::getParameterSpecs() const
{
    ParameterSpec p ("Index", ParameterRange (0.0, 10.0, 1.0));
    p.callbackObject = const_cast<BranchNode*> (this);
    p.callbackFunction = setIndex;
    return { p };
}

void BranchNode::setIndex (void* obj, double value)
{
    // Halves round to even; past the int range, as past the branches, none is picked, and NaN is the first.
    static_cast<BranchNode*> (obj)->activeIndex.store (norvo::saturatingRound<int> (value), std::memory_order_relaxed);
}

void BranchNode::onChildCountChanged()
{
    const auto n = getNodeTree().getNumChildren();
    auto* index = getParameterFromIndex (0);

    if (n < 2 || index == nullptr)
        return;

    auto tree = index->getTreeWithValue();
    auto* um = getUndoManager();
    // With four children the maximum becomes 3, and a value of 5 is lowered to 3; a value in range
    // stays. Fewer than two children leave the old range alone.
    tree.setProperty (Keys::MaxValue, n - 1, um);

    if (index->getValue() > (double) (n - 1))
        tree.setProperty (Keys::Value, (double) (n - 1), um);
}

NodeBase* BranchNode::getActiveChild() const
{
    return childList[getActiveIndex()].get();
}

void BranchNode::process (BlockData& data)
{
    if (isBypassed())
        return;

    // With no child at the index, the block passes through unchanged.
    if (auto* child = getActiveChild())
    {
        const DspNetwork::ProfilingScope profiling (*this, data.numSamples);
        child->process (data);
    }
}

void BranchNode::prepare (ProcessSpecs specs)
{
    NodeBase::prepare (specs);
    prepareContainer (specs);
}

void BranchNode::processFrame (FrameData& data)
{
    if (isBypassed())
        return;

    if (auto* child = getActiveChild())
        child->processFrame (data);
}

void BranchNode::processEvent (norvo::NorvoEvent& e)
{
    if (auto* child = getActiveChild())
        child->processEvent (e);
}

void BranchNode::reset()
{
    resetChildren();
}
} // namespace patchgraph
