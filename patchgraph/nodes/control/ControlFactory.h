#pragma once

#include "patchgraph/nodes/NodeCreation.h"

namespace patchgraph::control
{
/** The "control" namespace: nodes that process no audio and send values to other nodes'
    parameters (clocks, MIDI followers, timer, file analyser, smoothers, resetter). Types with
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
};
} // namespace patchgraph::control
