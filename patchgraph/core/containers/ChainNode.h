#pragma once

#include "patchgraph/core/containers/NodeContainer.h"

namespace patchgraph
{
/** "container.chain": every child processes the block in turn, each seeing the output of the
    one before. Audio thread: no allocation, no lock. */
class ChainNode : public SerialNode
{
public:
    ChainNode (DspNetwork* network, juce::ValueTree data);

    static NodeBase* create (DspNetwork* network, juce::ValueTree data) { return new ChainNode (network, data); }

    juce::String getDescriptionText() const override { return "A container for serial processing of nodes"; }

    void process (BlockData& data) override;
    void prepare (ProcessSpecs specs) override;
    void processFrame (FrameData& data) override;
    void processEvent (norvo::NorvoEvent& e) override;
    void reset() override;
};
} // namespace patchgraph
