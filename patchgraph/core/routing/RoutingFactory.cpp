/*
 * Registers the routing nodes with a network's factory by pairing each node id with a function
 * that builds the node from a network and a value tree. Most of these functions are instances of
 * one template, which wraps an object type in an interpreted node and then installs its editor.
 * Local cables add a step on top of that template, while the global nodes are built by their own
 * classes.
 */
#include "patchgraph/core/routing/RoutingFactory.h"

#include "patchgraph/core/InterpretedNode.h"
#include "patchgraph/core/NodeEditorMakers.h"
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
// The wrapped routing nodes get their in-node editors through the same table as the library's.
template <typename NodeType, typename T>
NodeBase* create (DspNetwork* network, juce::ValueTree data)
{
    // The cast is unchecked: createNode() of NodeType has to return a node that really is a
    // NodeType.
    auto* n = static_cast<NodeType*> (NodeType::template createNode<T> (network, data));
    NodeEditorMakers::installEditor (*n, nullptr);
    return n;
}

// A local cable's connections go to the output its object owns.
template <typename T>
NodeBase* createLocalCable (DspNetwork* network, juce::ValueTree data)
{
    auto* n = static_cast<InterpretedCableNode*> (create<InterpretedCableNode, T> (network, data));
    // The node class is not templated on its object, so T is named again here and must be the type
    // given to create().
    n->setOutputEntry<T>();
    return n;
}

NodeBase* createGlobalCable (DspNetwork* network, juce::ValueTree data)
{
    // This node is a class of its own with no wrapped object, so it bypasses create() and has to
    // install its editor itself.
    auto* n = new GlobalCableNode (network, data);
    NodeEditorMakers::installEditor (*n, nullptr);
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

    // Registering here makes the trait known before any public_mod object is built, as the entries
    // below only name functions.
    registerPublicModTrait();

    addMonoEntry (create<InterpretedNode, dynamic_matrix>, Ids::matrix);
    addMonoEntry (create<InterpretedNode, send<cable::dynamic>>, Ids::send);
    addMonoEntry (create<InterpretedNode, receive<cable::dynamic>>, Ids::receive);
    addMonoEntry (create<InterpretedNode, ms_encode>, Ids::ms_encode);
    addMonoEntry (create<InterpretedNode, ms_decode>, Ids::ms_decode);
    addMonoEntry (create<InterpretedNode, public_mod>, Ids::public_mod);
    // An id with a polyphonic and a monophonic form is added twice: the poly entry takes the 256
    // instance, the mono entry the instance for 1.
    addPolyEntry (create<InterpretedNode, selector<256>>, Ids::selector);
    addMonoEntry (create<InterpretedNode, selector<1>>, Ids::selector);
    // The global send and receive nodes pass their own createNode, so create() installs no editor
    // for them.
    addMonoEntry (GlobalSendNode::createNode, Ids::global_send);
    addPolyEntry (GlobalReceiveNode<256>::createNode, Ids::global_receive);
    addMonoEntry (GlobalReceiveNode<1>::createNode, Ids::global_receive);
    addMonoEntry (createGlobalCable, Ids::global_cable);
    addMonoEntry (createLocalCable<local_cable>, Ids::local_cable);
    addMonoEntry (createLocalCable<local_cable_unscaled>, Ids::local_cable_unscaled);
    // The reader is wrapped in InterpretedModNode, unlike the writer below, which uses the plain
    // InterpretedNode.
    addPolyEntry (create<InterpretedModNode, event_data_reader<256>>, Ids::event_data_reader);
    addMonoEntry (create<InterpretedModNode, event_data_reader<1>>, Ids::event_data_reader);
    addPolyEntry (create<InterpretedNode, event_data_writer<256>>, Ids::event_data_writer);
    addMonoEntry (create<InterpretedNode, event_data_writer<1>>, Ids::event_data_writer);
}

juce::Identifier Factory::getId() const
{
    return FactoryIds::routing;
}
} // namespace patchgraph::routing
