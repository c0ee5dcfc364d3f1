#pragma once

#include "patchgraph/core/containers/NodeContainer.h"

namespace patchgraph
{
/** "container.modchain": a one-channel chain of control nodes. The children run on a silent
    buffer of the container's own, so the caller's audio is never read or written. Refuses a
    sample rate other than the network's (error 7). Audio thread: no allocation, no lock. */
class ModulationChainNode : public SerialNode
{
public:
    ModulationChainNode (DspNetwork* network, juce::ValueTree data);

    static NodeBase* create (DspNetwork* network, juce::ValueTree data) { return new ModulationChainNode (network, data); }

    juce::String getDescriptionText() const override { return "a serial chain optimized for modulation sources"; }
    int getChildBlockSize() const override;

    void process (BlockData& data) override;
    void prepare (ProcessSpecs specs) override;
    void processFrame (FrameData& data) override;
    void processEvent (norvo::NorvoEvent& e) override;
    void reset() override;

private:
    bool frameMode = false;
    juce::HeapBlock<float> modulationBuffer;
    int capacity = 0;
};
} // namespace patchgraph
