#pragma once

#include "patchgraph/core/NodeFactory.h"

namespace patchgraph::routing
{
/** The "routing" namespace: send and receive, channel selection, mid/side, the routing
    matrix, the public modulation slot, the global signal and cable nodes, local cables and the
    event-data nodes. */
class Factory : public NodeFactory
{
public:
    explicit Factory (DspNetwork* network);

    juce::Identifier getId() const override;
};

/** Lists "public_mod" under "IsPublicMod" in the trait registry, so that every network knows
    the type that opens a modulation slot in its container, whether or not it holds one. Any
    number of calls leave one entry. */
void registerPublicModTrait();
} // namespace patchgraph::routing
