#pragma once

#include "patchgraph/nodes/NodeCreation.h"

namespace patchgraph::dynamics
{
/** The "dynamics" namespace: gate, compressor, limiter, up-down compressor and envelope
    follower. The types with one state for the whole signal refuse polyphonic networks. */
class Factory : public nodes::LibraryFactory
{
public:
    explicit Factory (DspNetwork* network);

    juce::Identifier getId() const override;
};
} // namespace patchgraph::dynamics
