#include "patchgraph/core/routing/RoutingFactory.h"

#include "patchgraph/core/InterpretedNode.h"
#include "patchgraph/core/NodeTraitRegistry.h"
#include "patchgraph/core/routing/DynamicMatrix.h"
#include "patchgraph/core/routing/MidSide.h"
#include "patchgraph/core/routing/Selector.h"
#include "patchgraph/core/routing/SendReceive.h"

namespace patchgraph::routing
{
void registerPublicModTrait()
{
    NodeTraitRegistry::addNodeIdToTrait (RoutingNodeIds::public_mod.toString(), NetworkKeys::IsPublicMod);
}

Factory::Factory (DspNetwork* network) : NodeFactory (network)
{
    namespace Ids = RoutingNodeIds;

    registerPublicModTrait();

    addMonoEntry (InterpretedNode::createNode<dynamic_matrix>, Ids::matrix);
    addMonoEntry (InterpretedNode::createNode<send<cable::dynamic>>, Ids::send);
    addMonoEntry (InterpretedNode::createNode<receive<cable::dynamic>>, Ids::receive);
    addMonoEntry (InterpretedNode::createNode<ms_encode>, Ids::ms_encode);
    addMonoEntry (InterpretedNode::createNode<ms_decode>, Ids::ms_decode);
    addPolyEntry (InterpretedNode::createNode<selector<256>>, Ids::selector);
    addMonoEntry (InterpretedNode::createNode<selector<1>>, Ids::selector);
}

juce::Identifier Factory::getId() const
{
    return FactoryIds::routing;
}
} // namespace patchgraph::routing
