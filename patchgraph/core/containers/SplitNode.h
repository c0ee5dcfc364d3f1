#pragma once

#include "patchgraph/core/containers/NodeContainer.h"

namespace patchgraph
{
/** "container.split": every active child processes the same input and the outputs are summed.
    The first active child works in place, every later one on a copy of the input whose result
    is added. Refuses more than 16 channels (error 3). Audio thread: buffers from prepare only. */
class SplitNode : public ParallelNode
{
public:
    static constexpr int maxChannels = 16;

    SplitNode (DspNetwork* network, juce::ValueTree data);

    static NodeBase* create (DspNetwork* network, juce::ValueTree data) { return new SplitNode (network, data); }

    juce::String getDescriptionText() const override { return "Processes each node independently and sums up the output."; }

    void process (BlockData& data) override;
    void prepare (ProcessSpecs specs) override;
    void processFrame (FrameData& data) override;
    void processFrameMono (float* frame) override;
    void processFrameStereo (float* frame) override;
    void processEvent (norvo::NorvoEvent& e) override;
    void reset() override;

private:
    template <int numChannels>
    void processSplitFrame (float* frame);

    juce::HeapBlock<float> inputCopy, workBuffer;
    size_t capacity = 0;
};
} // namespace patchgraph
