#pragma once

#include "patchgraph/nodes/NodeCreation.h"

namespace patchgraph::control
{
/** Builds a control node of type T that sends through its own output object. */
template <typename T>
NodeBase* createCableNode (DspNetwork* network, juce::ValueTree data)
{
    auto* n = static_cast<InterpretedCableNode*> (nodes::createLibraryNode<InterpretedCableNode, T> (network, data));
    n->setOutputEntry<T>();
    return n;
}

/** The "control" namespace: nodes that process no audio and send values to other nodes'
    parameters (combiners, clocks, MIDI followers, timer, file analyser, smoothers, resetter, fades,
    clone distributors, converters, forwarders, table and slider-pack readers and writers). Types with
    state per voice have a polyphonic form under the same id; the others serve both kinds of
    network from the monophonic list. */
class Factory : public nodes::LibraryFactory
{
public:
    explicit Factory (DspNetwork* network);

    juce::Identifier getId() const override;

private:
    template <typename T>
    void addCableNode (const juce::Identifier& id);

    // The multi-input combiners, from their own table; they come first in both lists.
    void addCombinerNodes();
};
} // namespace patchgraph::control
