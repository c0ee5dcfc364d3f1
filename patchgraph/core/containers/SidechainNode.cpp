/*
 * Widens each block for the children by adding silent channels held in scratch. process() rejects
 * what the prepared memory cannot hold and passes the rest, whole or in pieces, to processPiece(),
 * which builds a channel list from the caller's pointers and scratch. The children work directly
 * on the caller's memory, so nothing is copied back.
 */
#include "patchgraph/core/containers/SidechainNode.h"

#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/containers/BlockChunks.h"

namespace patchgraph
{
SidechainNode::SidechainNode (DspNetwork* network, juce::ValueTree data) : SerialNode (network, data)
{
    attachTreeListeners (true);
}

void SidechainNode::prepare (ProcessSpecs specs)
{
    if (specs.numChannels > maxChannels)
        Error::raise (Error::ChannelMismatch, specs.numChannels, maxChannels);

    if (specs.blockSize == 1)
    {
        scratch.free();
        capacity = 0;
    }
    else if (const auto needed = (size_t) juce::jmax (0, specs.blockSize) * (size_t) juce::jmax (0, specs.numChannels); needed > capacity)
    {
        // Grows only; 512 samples with 2 channels need 1024 floats.
        scratch.allocate (needed, true);
        capacity = needed;
    }

    preparedBlockSize = specs.blockSize;
    NodeBase::prepare (specs);

    auto childSpecs = specs;
    // Changed in a copy, so NodeBase above still gets the container's own count: 2 outside, 4
    // inside.
    childSpecs.numChannels = 2 * specs.numChannels;
    prepareContainer (childSpecs);
}

void SidechainNode::processPiece (BlockData& data)
{
    float* channels[maxContainerChannels];
    const auto numOwn = data.numChannels;

    for (int c = 0; c < numOwn; ++c)
    {
        channels[c] = data.getChannel (c);
        // With 2 own channels, entries 0 and 1 are the caller's and entries 2 and 3 lie in scratch
        // at offsets 0 and numSamples.
        channels[numOwn + c] = scratch.get() + c * data.numSamples;
        // Cleared for every piece, because the children may have written here during the last one.
        juce::FloatVectorOperations::clear (channels[numOwn + c], data.numSamples);
    }

    BlockData doubled { channels, data.events, data.numSamples, data.numEvents, 2 * numOwn };
    processChildren (doubled);
}

void SidechainNode::process (BlockData& data)
{
    // The editor labels the cables inside with this rate: whole blocks only while bypassed.
    const DspNetwork::ProfilingScope profiling (*this, isBypassed() ? data.numSamples : 1);

    if (isBypassed())
        return;

    // Measured with the prepared size, the longest piece that processPiece() gets, not with the
    // length of this block.
    if (capacity == 0 || data.numChannels > maxChannels || (size_t) data.numChannels * (size_t) juce::jmax (0, preparedBlockSize) > capacity)
        return;

    if (data.numSamples <= preparedBlockSize)
        processPiece (data);
    else
        forEachChunk (data, preparedBlockSize, [this] (BlockData& piece) { processPiece (piece); });
}
} // namespace patchgraph
