#pragma once

#include "patchgraph/core/NodeFactory.h"

namespace patchgraph
{
/** The "container" namespace. */
class NodeContainerFactory : public NodeFactory
{
public:
    explicit NodeContainerFactory (DspNetwork* network);

    juce::Identifier getId() const override;
};
} // namespace patchgraph
