/*
 * Runs the children in chunks of N samples cut from the outer block. prepare announces the chunk
 * length through getChildBlockSize, process does the cutting, and a change of bypass prepares
 * again because the announced length changes with it.
 */
#include "patchgraph/core/containers/FixedBlockNode.h"

#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/containers/BlockChunks.h"

namespace patchgraph
{
template <int N>
FixedBlockNode<N>::FixedBlockNode (DspNetwork* network, juce::ValueTree data) : SerialNode (network, data)
{
    attachTreeListeners (true);
}

template <int N>
juce::String FixedBlockNode<N>::getDescriptionText() const
{
    return "Split the audio signal into fixed length chunks of " + juce::String (N) + " samples.";
}

template <int N>
int FixedBlockNode<N>::getChildBlockSize() const
{
    const auto outer = NodeContainer::lastSpecs.blockSize;

    if (isBypassed() || outer == 1)
        return outer;

    return N;
}

template <int N>
void FixedBlockNode<N>::prepare (ProcessSpecs specs)
{
    refuseTooManyChannels (specs);
    NodeBase::prepare (specs);
    prepareContainer (specs);
}

template <int N>
void FixedBlockNode<N>::process (BlockData& data)
{
    const auto unsplit = isBypassed();
    const DspNetwork::ProfilingScope profiling (*this, unsplit ? data.numSamples : N);

    // With N = 32, a block of 20 samples goes on whole, while 100 samples become 32, 32, 32 and 4.
    if (unsplit || data.numSamples < N)
        processChildren (data);
    else if (data.numChannels <= maxContainerChannels)
        forEachChunk (data, N, [this] (BlockData& chunk) { processChildren (chunk); });
}

template <int N>
void FixedBlockNode<N>::processFrame (FrameData& data)
{
    if (data.size() == 1 || data.size() == 2)
        processChildrenFrame (data);
}

template <int N>
void FixedBlockNode<N>::setBypassed (bool shouldBeBypassed)
{
    // Read before the base call replaces the state. Repeating a state skips the preparation, which
    // would reset the children.
    const auto changed = shouldBeBypassed != isBypassed();
    SerialNode::setBypassed (shouldBeBypassed);

    if (changed)
        prepareAgain();
}

// The members are defined in this source, so a further size needs a line here and an extern one in
// the header.
template class FixedBlockNode<8>;
template class FixedBlockNode<16>;
template class FixedBlockNode<32>;
template class FixedBlockNode<64>;
template class FixedBlockNode<128>;
template class FixedBlockNode<256>;
} // namespace patchgraph
