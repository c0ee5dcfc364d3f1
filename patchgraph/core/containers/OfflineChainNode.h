#pragma once

#include "patchgraph/core/containers/NodeContainer.h"

namespace patchgraph
{
/** "container.offline": its children belong to the network and are prepared and reset with
    it, but never processed: blocks, frames and events pass them by. */
class OfflineChainNode : public SerialNode
{
public:
    OfflineChainNode (DspNetwork* network, juce::ValueTree data);

    static NodeBase* create (DspNetwork* network, juce::ValueTree data) { return new OfflineChainNode (network, data); }

    void process (BlockData& data) override;
    void prepare (ProcessSpecs specs) override;
    void processFrame (FrameData&) override {}
    void reset() override { resetChildren(); }
};
} // namespace patchgraph
