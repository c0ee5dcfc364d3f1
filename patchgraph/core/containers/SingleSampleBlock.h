#pragma once

#include "patchgraph/core/containers/NodeContainer.h"

#include <atomic>

namespace patchgraph
{
/** "container.frame1_block", "container.frame2_block" (N = 1, 2) and "container.framex_block"
    (N = -1: the block's own channel count, 1 to 8): the children run one sample position at a
    time, the whole chain on one position before the next. The fixed forms always hand on N
    channels: missing ones are silent and what the children leave in them is dropped, channels
    beyond N pass untouched. Events reach the children only through processEvent.

    Bypassed, the children run on whole blocks instead. A bypass change re-prepares the children
    for the new block size: at once on the message thread, else shortly after from there;
    meanwhile the container runs as it was prepared.
    Audio thread: no allocation, no lock. */
template <int N>
class SingleSampleBlock : public SerialNode
{
public:
    static_assert (N == -1 || N == 1 || N == 2);

    SingleSampleBlock (DspNetwork* network, juce::ValueTree data);

    static NodeBase* create (DspNetwork* network, juce::ValueTree data) { return new SingleSampleBlock (network, data); }

    juce::String getDescriptionText() const override;

    void process (BlockData& data) override;
    void prepare (ProcessSpecs specs) override;
    void processFrame (FrameData& data) override;
    void processEvent (norvo::NorvoEvent& e) override { sendEventToChildren (e); }
    void reset() override { resetChildren(); }
    void setBypassed (bool shouldBeBypassed) override;

    /** 1, or the outer block size while bypassed. */
    int getChildBlockSize() const override;

private:
    std::atomic<bool> preparedBypassed { false };
    DeferredPrepare deferredPrepare { *this };
};

using SingleSampleBlockX = SingleSampleBlock<-1>;

extern template class SingleSampleBlock<-1>;
extern template class SingleSampleBlock<1>;
extern template class SingleSampleBlock<2>;
} // namespace patchgraph
