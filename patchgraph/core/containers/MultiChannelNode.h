#pragma once

#include "patchgraph/core/containers/NodeContainer.h"

namespace patchgraph
{
/** "container.multi": divides the channels among the children, each owning the next equal
    range; channels left over pass unchanged. More children than channels is error 9, more
    than 16 channels error 3. Bypassed, the block passes through. Audio thread: pointers only. */
class MultiChannelNode : public ParallelNode
{
public:
    static constexpr int maxChannels = 16;

    MultiChannelNode (DspNetwork* network, juce::ValueTree data);

    static NodeBase* create (DspNetwork* network, juce::ValueTree data) { return new MultiChannelNode (network, data); }

    juce::String getDescriptionText() const override { return "Process every channel with a different child node"; }

    void process (BlockData& data) override;
    void prepare (ProcessSpecs specs) override;
    void processFrame (FrameData& data) override;
    void processEvent (norvo::NorvoEvent& e) override;
    void reset() override;

private:
    struct Range
    {
        int first = 0, end = 0;
    };

    Range channelRanges[maxChannels];
};
} // namespace patchgraph
