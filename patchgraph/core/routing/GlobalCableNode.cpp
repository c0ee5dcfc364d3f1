/*
 * Ties a network node to one shared cable and carries values both ways. setValue keeps the
 * incoming value and sends it into the cable with the node as source, so the cable skips the node;
 * values from other senders arrive at sendValue and leave through the output holder. A read-write
 * lock guards the cable pointer: sends take it for reading, setConnection and the destructor for
 * writing.
 */
#include "patchgraph/core/routing/GlobalCableNode.h"

#include "patchgraph/core/NodeTraitRegistry.h"

namespace patchgraph::routing
{
GlobalCableNode::GlobalCableNode (DspNetwork* network, juce::ValueTree data)
    : ModulationSourceNode (network, data), connection (NetworkKeys::Connection, juce::String())
{
    const auto nodeId = RoutingNodeIds::global_cable.toString();
    NodeTraitRegistry::addNodeIdToTrait (nodeId, NetworkKeys::IsControlNode);
    NodeTraitRegistry::addNodeIdToTrait (nodeId, NetworkKeys::IsFixRuntimeTarget);

    if (auto* mc = network != nullptr ? network->getMainController() : nullptr)
        manager = GlobalRoutingManager::obtain (mc);

    connection.initialise (this);
    connection.setAdditionalCallback ([this] (const juce::Identifier& id, const juce::var& v) { setConnection (id, v); });
    addParametersFromSpecs (getParameterSpecs());
    initConnectionSourceListeners();
}

GlobalCableNode::~GlobalCableNode()
{
    {
        // Waits until a running setValue has let go of the cable, so the pointer does not change
        // under a send.
        const norvo::SpinReadWriteLock::WriteScope ws (lock);

        if (cable != nullptr)
            cable->detachTarget (this);

        cable = nullptr;
    }

    if (manager != nullptr)
        manager->removeUnconnectedSlots (GlobalRoutingManager::SlotType::Cable);
}

ParameterSpecList GlobalCableNode::getParameterSpecs() const
{
    ParameterSpec p ("Value", ParameterRange (0.0, 1.0));
    p.index = 0;
    p.defaultValue = 1.0f;
    // The callback needs a mutable node, while this getter is const.
    p.setCallback<GlobalCableNode, &GlobalCableNode::setValue> (*const_cast<GlobalCableNode*> (this));

    ParameterSpecList list;
    list.add (p);
    return list;
}

juce::String GlobalCableNode::getDisplayId() const
{
    auto* network = getRootNetwork();
    return (network != nullptr ? network->getId() : juce::String()) + "." + getId() + " (Node)";
}

GlobalRoutingManager::Cable::Ptr GlobalCableNode::getCable() const
{
    const norvo::SpinReadWriteLock::ReadScope rs (lock);
    return cable;
}

void GlobalCableNode::setValue (double value)
{
    // Kept even without a cable, so a later setConnection can seed an unused one with it.
    lastValue.store (value);

    const norvo::SpinReadWriteLock::ReadScope rs (lock);

    if (cable != nullptr)
        cable->sendValueFrom (this, value);
}

void GlobalCableNode::sendValue (double value)
{
    outputHolder->send (value);
}

void GlobalCableNode::setConnection (const juce::Identifier&, const juce::var& newValue)
{
    const auto id = newValue.toString();

    {
        const norvo::SpinReadWriteLock::WriteScope ws (lock);
        // An empty id stores colour 0.
        storeSlotColour (getValueTree(), id, getUndoManager());

        if (cable != nullptr)
            cable->detachTarget (this);

        cable = nullptr;

        if (id.isNotEmpty() && manager != nullptr)
        {
            cable = manager->getCable (id);

            // A cable nobody uses yet starts from this node's value.
            cable->setValueIfUnused (lastValue.load());

            cable->attachTarget (this);
        }
    }

    // Runs once the old reference is dropped: after a switch from one id to another, the old slot
    // goes if nobody else uses it.
    if (manager != nullptr)
        manager->removeUnconnectedSlots (GlobalRoutingManager::SlotType::Cable);
}
} // namespace patchgraph::routing
