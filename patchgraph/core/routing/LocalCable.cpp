#include "patchgraph/core/routing/LocalCable.h"

#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/routing/GlobalRoutingManager.h"

namespace patchgraph::routing
{
namespace Keys = NetworkKeys;

namespace
{
// The cables and names a thread is forwarding right now. A cable met again on the chain is a
// circle and returns; a cable whose name is being forwarded only sends through its own output,
// so each cable of a name hears a value once, whichever thread sends it.
struct CallChain
{
    static constexpr int maxDepth = 32;

    bool holdsCable (const void* c) const noexcept
    {
        for (int i = 0; i < numCables; ++i)
            if (cables[(size_t) i] == c)
                return true;

        return false;
    }

    bool holdsName (const void* m, int index) const noexcept
    {
        for (int i = 0; i < numNames; ++i)
            if (names[(size_t) i].first == m && names[(size_t) i].second == index)
                return true;

        return false;
    }

    std::array<const void*, maxDepth> cables {};
    std::array<std::pair<const void*, int>, maxDepth> names {};
    int numCables = 0, numNames = 0;
};

thread_local CallChain callChain;

struct NameScope
{
    NameScope (const void* m, int index) noexcept : active (callChain.numNames < CallChain::maxDepth)
    {
        if (active)
            callChain.names[(size_t) callChain.numNames++] = { m, index };
    }

    ~NameScope()
    {
        if (active)
            --callChain.numNames;
    }

    const bool active;
};

void sendToFirstParameter (NodeBase& node, double value)
{
    auto* p = node.getParameterFromIndex (0);
    auto* target = p != nullptr ? p->getDynamicParameter() : nullptr;

    if (target == nullptr)
        return;

    const DspNetwork::AllVoicesScope allVoices (node.getRootNetwork());
    target->send (value);
}
} // namespace

//==============================================================================
struct local_cable_base::Manager::Item
{
    Item (Manager& m, local_cable_base& c, const juce::ValueTree& parameters) : parent (m), cable (&c), parameterTree (parameters)
    {
        rangeListener.setCallback (parameterTree, getRangePropertyIds (false, RangeKeySet::NetworkKeys), norvo::valuetree::AsyncMode::Synchronously,
                                   [this] (const juce::Identifier& id, const juce::var& v) { parent.rangeChanged (*this, id, v); });
    }

    Manager& parent;
    juce::WeakReference<local_cable_base> cable;
    juce::ValueTree parameterTree;
    norvo::valuetree::PropertyListener rangeListener;
};

local_cable_base::Manager::Manager (norvo::PooledUIUpdater* updater, juce::UndoManager* um) : undoManager (um)
{
    valueBroadcaster.enableLockFreeUpdate (updater);
}

local_cable_base::Manager::~Manager() = default;

local_cable_base::Manager* local_cable_base::Manager::getFor (DspNetwork* network)
{
    return network != nullptr ? dynamic_cast<Manager*> (network->getLocalCableManager().getObject()) : nullptr;
}

void local_cable_base::Manager::registerCable (local_cable_base& cable)
{
    {
        const juce::ScopedLock sl (lock);

        for (auto* item : items)
            if (item->cable.get() == &cable)
                return;

        auto* node = cable.getNode();
        const auto parameters = node != nullptr ? node->getValueTree().getChildWithName (Keys::Parameters).getChild (0) : juce::ValueTree();
        items.add (new Item (*this, cable, parameters));
    }

    refreshConnections ({ cable.getName() });
}

void local_cable_base::Manager::unregisterCable (local_cable_base& cable)
{
    {
        const juce::ScopedLock sl (lock);

        for (int i = items.size(); --i >= 0;)
            if (items[i]->cable.get() == &cable)
                items.remove (i);
    }

    refreshConnections ({ cable.getName() });
}

void local_cable_base::Manager::nameChanged (const juce::String& oldName, const juce::String& newName)
{
    // The old name's cables must drop the renamed one, the new name's must find it.
    refreshConnections ({ oldName, newName });
}

void local_cable_base::Manager::refreshConnections (const juce::StringArray& affected)
{
    if (closing.load())
        return;

    const juce::ScopedLock sl (lock);

    juce::StringArray newNames;

    for (auto* item : items)
        if (auto* c = item->cable.get(); c != nullptr && c->getName().isNotEmpty())
            newNames.addIfNotAlreadyThere (c->getName());

    // Stored values follow their names, so no index points at another name's value.
    std::array<double, maxValues> remapped {};

    for (int i = 0; i < juce::jmin (maxValues, newNames.size()); ++i)
    {
        const auto old = names.indexOf (newNames[i]);
        remapped[(size_t) i] = juce::isPositiveAndBelow (old, maxValues) ? lastValues[(size_t) old].load() : 0.0;
    }

    for (size_t i = 0; i < remapped.size(); ++i)
        lastValues[i].store (remapped[i]);

    names = newNames;

    const auto refreshAll = affected.isEmpty() || affected.contains ({});
    juce::Array<juce::WeakReference<NodeBase>> toResend;
    juce::Array<NodeBase*> cableNodes;

    for (auto* item : items)
        if (auto* c = item->cable.get())
            cableNodes.add (c->getNode());
    juce::Array<int> resendIndexes;

    for (auto* item : items)
    {
        auto* c = item->cable.get();

        if (c == nullptr)
            continue;

        const auto name = c->getName();
        const auto idx = names.indexOf (name);
        c->index.store (idx);

        if (! refreshAll && ! affected.contains (name))
            continue;

        auto* node = c->getNode();
        auto* network = c->network.get();

        if (node == nullptr || network == nullptr)
            continue;

        storeSlotColour (node->getValueTree(), name, undoManager);

        auto newPeers = LocalCableHelpers::getListOfConnectedNodes (network, node->getValueTree(), name, cableNodes);

        {
            const norvo::SpinReadWriteLock::WriteScope ws (c->peerLock);
            c->peers.swapWith (newPeers);
        }

        if (idx >= 0)
        {
            toResend.add (node);
            resendIndexes.add (idx);
        }
    }

    // Every refreshed cable hears its name's value once, without forwarding it again.
    for (int i = 0; i < toResend.size(); ++i)
    {
        if (auto* node = toResend[i].get())
        {
            const NameScope scope (this, resendIndexes[i]);
            sendToFirstParameter (*node, getStoredValue (resendIndexes[i]));
        }
    }
}

void local_cable_base::Manager::rangeChanged (Item& source, const juce::Identifier& id, const juce::var& value)
{
    auto* c = source.cable.get();

    if (c == nullptr || c->getName().isEmpty())
        return;

    const juce::ScopedLock sl (lock);

    // Setting a property to the value it has tells no listener, so the exchange ends here.
    for (auto* item : items)
        if (auto* other = item->cable.get(); item != &source && other != nullptr && other->getName() == c->getName())
            item->parameterTree.setProperty (id, value, undoManager);
}

void local_cable_base::Manager::storeValue (int index, double v)
{
    if (juce::isPositiveAndBelow (index, maxValues))
        lastValues[(size_t) index].store (v);

    valueBroadcaster.sendMessage (juce::sendNotificationAsync, index);
}

double local_cable_base::Manager::getStoredValue (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, maxValues) ? lastValues[(size_t) index].load() : 0.0;
}

juce::StringArray local_cable_base::Manager::getNames() const
{
    const juce::ScopedLock sl (lock);
    return names;
}

//==============================================================================
local_cable_base::local_cable_base (const juce::Identifier& nodeId)
    : parameter_node_base (nodeId), localId (Keys::LocalId, juce::String())
{
}

local_cable_base::~local_cable_base()
{
    if (manager != nullptr)
        manager->unregisterCable (*this);

    masterReference.clear();
}

void local_cable_base::initialise (NodeBase* node)
{
    parentNode = node;
    network = node != nullptr ? node->getRootNetwork() : nullptr;

    if (node == nullptr)
        return;

    auto* um = network != nullptr ? network->getUndoManager() : nullptr;
    auto parameters = node->getValueTree().getOrCreateChildWithName (Keys::Parameters, um);

    if (parameters.getNumChildren() == 0)
    {
        ParameterSpecList list;
        createParameters (list);
        parameters.addChild (list.getFirst().createValueTree(), -1, um);
    }

    localId.initialise (node);
    registeredName = localId.getValue();
    manager = Manager::getFor (network.get());

    localId.setAdditionalCallback ([this] (const juce::Identifier&, const juce::var& v) {
        const auto newName = v.toString();

        if (manager == nullptr || newName == registeredName)
            return;

        const auto oldName = registeredName;
        registeredName = newName;
        manager->nameChanged (oldName, newName);
    });

    if (manager != nullptr)
        manager->registerCable (*this);
}

void local_cable_base::createParameters (ParameterSpecList& list)
{
    ParameterSpec p ("Value", ParameterRange (0.0, 1.0));
    p.index = 0;
    p.setCallback<local_cable_base, &local_cable_base::setValue> (*this);
    list.add (p);
}

int local_cable_base::getNumPeers() const
{
    const norvo::SpinReadWriteLock::ReadScope rs (peerLock);
    return peers.size();
}

void local_cable_base::setValue (double value)
{
    auto& chain = callChain;

    if (chain.holdsCable (this) || chain.numCables == CallChain::maxDepth)
        return;

    struct CableScope
    {
        explicit CableScope (const void* c) noexcept { callChain.cables[(size_t) callChain.numCables++] = c; }
        ~CableScope() { --callChain.numCables; }
    } cableScope (this);

    auto* m = manager.get();
    const auto idx = index.load();

    if (m != nullptr && idx >= 0 && ! chain.holdsName (m, idx))
    {
        const NameScope nameScope (m, idx);

        if (nameScope.active)
            sendToConnectedNodes (value);
    }

    if (m != nullptr)
        m->storeValue (idx, value);

    getParameter().send (value);
}

void local_cable_base::sendToConnectedNodes (double value)
{
    // Values come from the audio thread too: while the peers are being rebuilt this value
    // reaches only the cable's own parameter and the stored value, and the next one all peers.
    const norvo::SpinReadWriteLock::TryReadScope rs (peerLock);

    if (! rs.hasReadAccess())
        return;

    for (const auto& peer : peers)
        if (auto* node = peer.get())
            sendToFirstParameter (*node, value);
}

//==============================================================================
namespace LocalCableHelpers
{
juce::Array<juce::ValueTree> getListOfConnectedNodeTrees (const juce::ValueTree& root, const juce::String& name)
{
    juce::Array<juce::ValueTree> list;

    if (name.isEmpty())
        return list;

    std::function<void (const juce::ValueTree&)> visit = [&] (const juce::ValueTree& t) {
        if (t.hasType (Keys::Property) && t[Keys::ID].toString() == Keys::LocalId.toString() && t[Keys::Value].toString() == name)
        {
            for (auto p = t.getParent(); p.isValid(); p = p.getParent())
            {
                if (p.hasType (Keys::Node))
                {
                    list.addIfNotAlreadyThere (p);
                    break;
                }
            }
        }

        for (const auto& child : t)
            visit (child);
    };

    visit (root);
    return list;
}

juce::Array<juce::WeakReference<NodeBase>> getListOfConnectedNodes (DspNetwork* network, const juce::ValueTree& treeToSkip, const juce::String& name,
                                                                    const juce::Array<NodeBase*>& candidates)
{
    juce::Array<juce::WeakReference<NodeBase>> list;

    if (network == nullptr)
        return list;

    for (const auto& tree : getListOfConnectedNodeTrees (network->getValueTree(), name))
    {
        if (tree == treeToSkip)
            continue;

        const auto find = [&tree] (const auto& nodes) -> NodeBase* {
            for (auto* node : nodes)
                if (node != nullptr && node->getValueTree() == tree)
                    return node;

            return nullptr;
        };

        auto* node = find (candidates);

        if (node == nullptr)
            node = find (network->getNodeList());

        if (node != nullptr)
            list.addIfNotAlreadyThere (node);
    }

    return list;
}
} // namespace LocalCableHelpers
} // namespace patchgraph::routing
