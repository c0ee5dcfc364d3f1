#pragma once

#include "patchgraph/core/containers/NodeContainer.h"

namespace patchgraph
{
/** "container.sidechain": the children get twice the channels the container receives, the
    block's own followed by as many silent ones, so that a routing node can fill them with a key
    signal; only the block's own channels leave, whatever the children leave in the others.
    Bypassed, the block passes untouched. In a frame context the children are prepared but
    never run. Refuses more than 8 channels (error 3), as the children would get more than 16.
    Audio thread: no allocation, no lock; a block longer than prepared goes in prepared-size
    pieces. */
class SidechainNode : public SerialNode
{
public:
    static constexpr int maxChannels = 8;

    SidechainNode (DspNetwork* network, juce::ValueTree data);

    static NodeBase* create (DspNetwork* network, juce::ValueTree data) { return new SidechainNode (network, data); }

    juce::String getDescriptionText() const override { return "Creates a empty audio by duplicating the channel amount for sidechain routing."; }

    void process (BlockData& data) override;
    void prepare (ProcessSpecs specs) override;
    void processFrame (FrameData&) override {}
    void processEvent (norvo::NorvoEvent& e) override { sendEventToChildren (e); }
    void reset() override { resetChildren(); }

    /** The children's count: twice the prepared one. */
    int getCurrentChannelCount() const override { return 2 * getPreparedSpecs().numChannels; }

private:
    void processPiece (BlockData& data);

    // The extra channels, one after the other, sized in prepare.
    juce::HeapBlock<float> scratch;
    size_t capacity = 0;
    int preparedBlockSize = 0;
};
} // namespace patchgraph
