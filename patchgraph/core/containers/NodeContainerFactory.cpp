#include "patchgraph/core/containers/NodeContainerFactory.h"

#include "patchgraph/core/containers/ChainNode.h"

namespace patchgraph
{
NodeContainerFactory::NodeContainerFactory (DspNetwork* network) : NodeFactory (network)
{
    addMonoEntry (ChainNode::create, "chain");
}

juce::Identifier NodeContainerFactory::getId() const
{
    return FactoryIds::container;
}
} // namespace patchgraph
