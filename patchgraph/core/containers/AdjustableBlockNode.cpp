/*
 * Splits each block into chunks, or single frames, for the child nodes. Requests for a new length
 * or a bypass change only ask for a deferred prepare; prepare then copies the requested state into
 * the prepared atomics, which process and getChildBlockSize read. A request therefore has no
 * effect on processing until the next prepare.
 */
#include "patchgraph/core/containers/AdjustableBlockNode.h"

#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/containers/BlockChunks.h"

namespace patchgraph
{
AdjustableBlockNode::AdjustableBlockNode (DspNetwork* network, juce::ValueTree data, int initialLength, Bypass mode)
    : SerialNode (network, data), bypassMode (mode), requestedLength (initialLength), preparedLength (initialLength)
{
}

// The exchange compares and stores in one step, so repeating the current request triggers no
// further prepare.
void AdjustableBlockNode::requestLength (int newLength)
{
    if (requestedLength.exchange (newLength) != newLength)
        deferredPrepare.request();
}

// The old state is read before the base call replaces it. PassThrough needs no prepare, since
// process tests the bypass itself.
void AdjustableBlockNode::setBypassed (bool shouldBeBypassed)
{
    const auto changed = shouldBeBypassed != isBypassed();
    SerialNode::setBypassed (shouldBeBypassed);

    if (changed && bypassMode == Bypass::WholeBlocks)
        deferredPrepare.request();
}

// With an outer block of 512 and a prepared length of 64 this is 64, or 512 when prepared as
// bypassed.
int AdjustableBlockNode::getChildBlockSize() const
{
    const auto outer = NodeContainer::lastSpecs.blockSize;

    if (outer <= 1 || preparedBypassed.load())
        return outer;

    return juce::jmin (preparedLength.load(), outer);
}

void AdjustableBlockNode::prepare (ProcessSpecs specs)
{
    refuseTooManyChannels (specs);
    NodeBase::prepare (specs);
    // Stored before prepareContainer, so getChildBlockSize already answers with the new state
    // there.
    preparedBypassed.store (isBypassed() && bypassMode == Bypass::WholeBlocks);
    preparedLength.store (requestedLength.load());
    prepareContainer (specs);
}

void AdjustableBlockNode::process (BlockData& data)
{
    if (isBypassed() && bypassMode == Bypass::PassThrough)
        return;

    const auto outer = NodeContainer::lastSpecs.blockSize;
    const DspNetwork::ProfilingScope profiling (*this, getChildBlockSize());

    // An outer size of 0 would make the length 0, and forEachChunk would never advance.
    if (outer < 1)
    {
        processChildren (data);
        return;
    }

    // Never longer than the children were prepared for, whatever the block's length. Bypass
    // only prepares them for the whole block: the chunks stay.
    const auto length = juce::jmin (preparedLength.load (std::memory_order_relaxed), outer);

    // At length 64, a block of 100 samples runs as 64 and 36, one of 40 in a single piece.
    if (length == 1)
    {
        if (data.numChannels >= 1 && data.numChannels <= maxFrameChannels)
            forEachFrame (data.channels, data.numChannels, data.numSamples, data.numChannels,
                          [this] (FrameData& f) { processChildrenFrame (f); });
    }
    else if (data.numSamples < length)
        processChildren (data);
    else if (data.numChannels <= maxContainerChannels)
        forEachChunk (data, length, [this] (BlockData& chunk) { processChildren (chunk); });
}

void AdjustableBlockNode::processFrame (FrameData& data)
{
    if (! (isBypassed() && bypassMode == Bypass::PassThrough) && data.size() >= 1 && data.size() <= maxFrameChannels)
        processChildrenFrame (data);
}
} // namespace patchgraph
