#pragma once

#include "patchgraph/core/containers/NodeContainer.h"

namespace patchgraph
{
/** "container.fix<N>_block": the children process every block in chunks of N samples (a
    shorter block, and the last rest, in one piece), each chunk with the events that fall into
    it at chunk-relative positions. Bypassed, the children get the whole block. Refuses more
    than 16 channels (error 3). Audio thread: no allocation, no lock. */
template <int N>
class FixedBlockNode : public SerialNode
{
public:
    FixedBlockNode (DspNetwork* network, juce::ValueTree data);

    static NodeBase* create (DspNetwork* network, juce::ValueTree data) { return new FixedBlockNode (network, data); }

    juce::String getDescriptionText() const override;

    void process (BlockData& data) override;
    void prepare (ProcessSpecs specs) override;
    void processFrame (FrameData& data) override;
    void processEvent (norvo::NorvoEvent& e) override { sendEventToChildren (e); }
    void reset() override { resetChildren(); }

    /** Re-prepares a prepared container, so the children get the block size of the new state. */
    void setBypassed (bool shouldBeBypassed) override;

    /** N, the outer block size while bypassed, and 1 in a frame context. */
    int getChildBlockSize() const override;
};

extern template class FixedBlockNode<8>;
extern template class FixedBlockNode<16>;
extern template class FixedBlockNode<32>;
extern template class FixedBlockNode<64>;
extern template class FixedBlockNode<128>;
extern template class FixedBlockNode<256>;
} // namespace patchgraph
