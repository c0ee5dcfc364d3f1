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

    /** The clone container's id: containers directly inside one carry no parameters. */
    inline static const juce::Identifier cloneId { "clone" };
};
} // namespace patchgraph
