/*
 * Gives the children side by side shares of the channels. prepare computes an equal width per
 * child and keeps the ranges for processFrame, while process lines the children up by the channel
 * count each one reports. Events and resets go to all children.
 */
#include "patchgraph/core/containers/MultiChannelNode.h"

#include "patchgraph/core/DspNetwork.h"

namespace patchgraph
{
MultiChannelNode::MultiChannelNode (DspNetwork* network, juce::ValueTree data) : ParallelNode (network, data)
{
    attachTreeListeners (true);
}

void MultiChannelNode::prepare (ProcessSpecs specs)
{
    if (auto* network = getRootNetwork())
        network->getErrorHandler().removePreparationErrors (this);

    if (specs.numChannels > maxChannels)
        Error::raise (Error::ChannelMismatch, specs.numChannels, maxChannels);

    const auto numChildren = childList.size();

    if (numChildren > specs.numChannels)
        Error::raise (Error::TooManyChildNodes, numChildren, specs.numChannels);

    // 5 channels and 2 children give 2 each, with channel 4 left over. Without children the
    // division is skipped and 1 is used.
    const auto perChild = juce::jmax (1, numChildren > 0 ? specs.numChannels / numChildren : 0);

    NodeBase::prepare (specs);
    // Stored by hand because prepareContainer, which does this in other containers, would give
    // each child the full channel count.
    NodeContainer::lastSpecs = specs;

    auto childSpecs = specs;
    childSpecs.sampleRate = getChildSampleRate();
    childSpecs.blockSize = getChildBlockSize();
    childSpecs.numChannels = perChild;

    // Emptied first: if a child's prepare throws, the ranges from that child on stay empty and
    // processFrame skips them.
    for (auto& r : channelRanges)
        r = {};

    for (int i = 0; i < juce::jmin (numChildren, maxChannels); ++i)
    {
        if (auto* child = childList[i].get())
            child->prepare (childSpecs);

        channelRanges[i] = { perChild * i, perChild * (i + 1) };
    }
}

void MultiChannelNode::process (BlockData& data)
{
    if (isBypassed() || data.numChannels > maxChannels)
        return;

    const DspNetwork::ProfilingScope profiling (*this, data.numSamples);
    float* channels[maxChannels];
    int first = 0;

    for (auto& ref : childList)
    {
        auto* child = ref.get();

        if (child == nullptr)
            continue;

        const auto numChannels = child->getCurrentChannelCount();

        if (first + numChannels <= data.numChannels)
        {
            for (int c = 0; c < numChannels; ++c)
                channels[c] = data.getChannel (first + c);

            BlockData part { channels, data.events, data.numSamples, data.numEvents, numChannels };
            child->process (part);
        }

        // Advanced even when the child was skipped, so the children after it are not shifted onto
        // its channels.
        first += numChannels;
    }
}

void MultiChannelNode::processFrame (FrameData& data)
{
    if (isBypassed())
        return;

    for (int i = 0; i < juce::jmin (childList.size(), maxChannels); ++i)
    {
        const auto& r = channelRanges[i];

        // A frame narrower than the prepared ranges gives the children beyond it nothing.
        if (r.end <= r.first || r.end > data.size())
            continue;

        if (auto* child = childList[i].get())
        {
            FrameData part (data.begin() + r.first, r.end - r.first);
            child->processFrame (part);
        }
    }
}

void MultiChannelNode::processEvent (norvo::NorvoEvent& e)
{
    for (auto& ref : childList)
    {
        if (auto* child = ref.get())
        {
            // Each child gets the event as it came in; a change made by one reaches neither its
            // siblings nor the caller.
            auto copy = e;
            child->processEvent (copy);
        }
    }
}

void MultiChannelNode::reset()
{
    resetChildren();
}
} // namespace patchgraph
