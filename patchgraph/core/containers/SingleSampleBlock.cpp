/*
 * Feeds the children one frame at a time, or whole blocks when prepared as bypassed. The mode is
 * latched in preparedBypassed by prepare(), and both process() and getChildBlockSize() follow that
 * latch, not the live bypass flag. A bypass change therefore only requests a new prepare(), and
 * processing keeps matching what the children were prepared for until it has run.
 */
#include "patchgraph/core/containers/SingleSampleBlock.h"

#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/containers/BlockChunks.h"

namespace patchgraph
{
template <int N>
SingleSampleBlock<N>::SingleSampleBlock (DspNetwork* network, juce::ValueTree data) : SerialNode (network, data)
{
    attachTreeListeners (true);
}

template <int N>
juce::String SingleSampleBlock<N>::getDescriptionText() const
{
    if constexpr (N < 0)
        return "Enables per sample processing for the child nodes.";
    else
        return "Per sample processing for " + juce::String (N) + " audio channels";
}

template <int N>
int SingleSampleBlock<N>::getChildBlockSize() const
{
    return preparedBypassed.load() ? NodeContainer::lastSpecs.blockSize : 1;
}

template <int N>
void SingleSampleBlock<N>::prepare (ProcessSpecs specs)
{
    NodeBase::prepare (specs);
    // Stored before the children are prepared, so getChildBlockSize() already answers for the new
    // mode.
    preparedBypassed.store (isBypassed());
    prepareContainer (specs);
}

template <int N>
void SingleSampleBlock<N>::setBypassed (bool shouldBeBypassed)
{
    // Compared before the base call, which may change what isBypassed() returns. Setting the same
    // state again requests nothing.
    const auto changed = shouldBeBypassed != isBypassed();
    SerialNode::setBypassed (shouldBeBypassed);

    if (changed)
        deferredPrepare.request();
}

template <int N>
void SingleSampleBlock<N>::process (BlockData& data)
{
    if (preparedBypassed.load (std::memory_order_relaxed))
    {
        const DspNetwork::ProfilingScope profiling (*this, data.numSamples);
        processChildren (data);
        return;
    }

    // The fixed forms use N whatever the block holds; the open form follows the block and needs
    // the range check below.
    const auto frameSize = N > 0 ? N : data.numChannels;

    if (frameSize < 1 || frameSize > maxFrameChannels)
        return;

    const DspNetwork::ProfilingScope profiling (*this, 1);
    forEachFrame (data.channels, data.numChannels, data.numSamples, frameSize, [this] (FrameData& f) { processChildrenFrame (f); });
}

template <int N>
void SingleSampleBlock<N>::processFrame (FrameData& data)
{
    if constexpr (N < 0)
    {
        if (data.size() >= 1 && data.size() <= maxFrameChannels)
            processChildrenFrame (data);
    }
    else
    {
        // A shorter frame is padded here, so no child reads or writes past the caller's values.
        auto* channels = data.begin();
        // Each value of the frame is treated as a channel of one sample, so forEachFrame can do
        // the padding. With N = 2 and a frame of one value, it gets one pointer and a frame size
        // of 2.
        float* channelPointers[maxFrameChannels];

        for (int c = 0; c < data.size() && c < maxFrameChannels; ++c)
            channelPointers[c] = channels + c;

        forEachFrame (channelPointers, juce::jmin (data.size(), maxFrameChannels), 1, N, [this] (FrameData& f) { processChildrenFrame (f); });
    }
}

// These match the extern declarations in the header. Another N needs an entry in both places and
// in the static_assert.
template class SingleSampleBlock<-1>;
template class SingleSampleBlock<1>;
template class SingleSampleBlock<2>;
} // namespace patchgraph
