/*
 * Declares a serial container that passes blocks, frames and resets on to its children and ends
 * single events at its own empty handler.
 */
#pragma once

#include "patchgraph/core/containers/NodeContainer.h"

namespace patchgraph
{
/** "container.no_midi": a chain that never forwards events to its children. */
class NoMidiChainNode : public SerialNode
{
public:
    NoMidiChainNode (DspNetwork* network, juce::ValueTree data);

    static NodeBase* create (DspNetwork* network, juce::ValueTree data) { return new NoMidiChainNode (network, data); }

    juce::String getDescriptionText() const override { return "Prevents child nodes from processing MIDI events"; }

    void process (BlockData& data) override { processChildren (data); }
    void prepare (ProcessSpecs specs) override;
    void processFrame (FrameData& data) override { processChildrenFrame (data); }
    // Without the call to sendEventToChildren that other containers make here, the children's
    // processEvent is not reached.
    void processEvent (norvo::NorvoEvent&) override {}
    void reset() override { resetChildren(); }
};
} // namespace patchgraph
