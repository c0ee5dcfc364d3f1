#pragma once

#include "patchgraph/nodes/NodeCreation.h"

namespace patchgraph::fx
{
/** The "fx" namespace: reverb, sample-and-hold, bit crusher, haas and phase delay. The reverb
    keeps one state for the whole signal and refuses polyphonic networks. */
class Factory : public nodes::LibraryFactory
{
public:
    explicit Factory (DspNetwork* network);

    juce::Identifier getId() const override;
};
} // namespace patchgraph::fx
