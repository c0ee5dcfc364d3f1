#include "patchgraph/core/containers/NodeContainerFactory.h"

#include "patchgraph/core/containers/ChainNode.h"
#include "patchgraph/core/containers/SoftBypassNode.h"

namespace patchgraph
{
NodeContainerFactory::NodeContainerFactory (DspNetwork* network) : NodeFactory (network)
{
    addMonoEntry (ChainNode::create, "chain");
    addMonoEntry (SoftBypassNode::create, "soft_bypass");
}

juce::Identifier NodeContainerFactory::getId() const
{
    return FactoryIds::container;
}
} // namespace patchgraph
