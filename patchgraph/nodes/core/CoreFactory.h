#pragma once

#include "patchgraph/nodes/NodeCreation.h"

namespace patchgraph::core
{
/** The "core" namespace: tone generators (oscillator, phasors, fm), the gain, smoother, ramp and
    peak utilities, mono-to-stereo, the fixed delay and the placeholder of the switched-off
    compiler. Types with state per voice have a polyphonic form under the same id; "fm" always
    keeps its voices and serves both kinds of network from the monophonic list. */
class Factory : public nodes::LibraryFactory
{
public:
    explicit Factory (DspNetwork* network);

    juce::Identifier getId() const override;

    /** Registers the oscillator's display and lets networks build this namespace. */
    static void install();
};
} // namespace patchgraph::core
