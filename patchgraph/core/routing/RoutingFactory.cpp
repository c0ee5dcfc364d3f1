#include "patchgraph/core/routing/RoutingFactory.h"

#include "patchgraph/core/InterpretedNode.h"
#include "patchgraph/core/NodeTraitRegistry.h"
#include "patchgraph/core/routing/DynamicMatrix.h"
#include "patchgraph/core/routing/EventDataNodes.h"
#include "patchgraph/core/routing/GlobalCableNode.h"
#include "patchgraph/core/routing/GlobalSignalNodes.h"
#include "patchgraph/core/routing/LocalCable.h"
#include "patchgraph/core/routing/MidSide.h"
#include "patchgraph/core/routing/PublicMod.h"
#include "patchgraph/core/routing/Selector.h"
#include "patchgraph/core/routing/SendReceive.h"

namespace patchgraph::routing
{
namespace
{
// A local cable's connections go to the output its object owns.
template <typename T>
NodeBase* createLocalCable (DspNetwork* network, juce::ValueTree data)
{
    auto* n = static_cast<InterpretedCableNode*> (InterpretedCableNode::createNode<T> (network, data));
    n->setOutputEntry<T>();
    return n;
}
} // namespace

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
    addMonoEntry (InterpretedNode::createNode<public_mod>, Ids::public_mod);
    addPolyEntry (InterpretedNode::createNode<selector<256>>, Ids::selector);
    addMonoEntry (InterpretedNode::createNode<selector<1>>, Ids::selector);
    addMonoEntry (GlobalSendNode::createNode, Ids::global_send);
    addPolyEntry (GlobalReceiveNode<256>::createNode, Ids::global_receive);
    addMonoEntry (GlobalReceiveNode<1>::createNode, Ids::global_receive);
    addMonoEntry (GlobalCableNode::createNode, Ids::global_cable);
    addMonoEntry (createLocalCable<local_cable>, Ids::local_cable);
    addMonoEntry (createLocalCable<local_cable_unscaled>, Ids::local_cable_unscaled);
    addPolyEntry (InterpretedModNode::createNode<event_data_reader<256>>, Ids::event_data_reader);
    addMonoEntry (InterpretedModNode::createNode<event_data_reader<1>>, Ids::event_data_reader);
    addPolyEntry (InterpretedNode::createNode<event_data_writer<256>>, Ids::event_data_writer);
    addMonoEntry (InterpretedNode::createNode<event_data_writer<1>>, Ids::event_data_writer);
}

juce::Identifier Factory::getId() const
{
    return FactoryIds::routing;
}
} // namespace patchgraph::routing
