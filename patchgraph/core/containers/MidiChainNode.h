#pragma once

#include "patchgraph/core/containers/NodeContainer.h"

namespace patchgraph
{
/** "container.midichain": cuts each block at its event positions and hands every event to the
    children between the pieces, so an event takes effect at its own sample. Bypassed, the
    children process whole blocks and no event is dispatched. Refuses frame processing
    (error 5), a sample rate other than the network's (error 7) and more than 16 channels
    (error 3). Audio thread: no allocation, no lock. */
class MidiChainNode : public SerialNode
{
public:
    static constexpr int maxChannels = 16;

    MidiChainNode (DspNetwork* network, juce::ValueTree data);

    static NodeBase* create (DspNetwork* network, juce::ValueTree data) { return new MidiChainNode (network, data); }

    juce::String getDescriptionText() const override { return "Sends MIDI events to child nodes"; }

    void process (BlockData& data) override;
    void prepare (ProcessSpecs specs) override;
    void processFrame (FrameData& data) override;
    void processEvent (norvo::NorvoEvent& e) override;
    void reset() override;
};
} // namespace patchgraph
