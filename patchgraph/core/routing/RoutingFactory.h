#pragma once

#include "patchgraph/core/NodeFactory.h"

namespace patchgraph::routing
{
/** The "routing" namespace: send and receive, channel selection, mid/side and the routing
    matrix. */
class Factory : public NodeFactory
{
public:
    explicit Factory (DspNetwork* network);

    juce::Identifier getId() const override;
};
} // namespace patchgraph::routing
