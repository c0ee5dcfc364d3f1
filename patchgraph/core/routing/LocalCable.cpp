/*
 * Lets cables with the same name pass a value to each other without a direct connection, and turns
 * an existing connection into such a pair of cables. A cable registers with its network's manager,
 * which gives each name an index, keeps the last value per index and rebuilds the peer lists when
 * cables come, go, move or change name. A value entering setValue() goes to the peers, then into
 * the manager's store, then to the cable's own output. A per-thread call chain stops values from
 * circling. The helpers at the end work on the value trees: they find cables by name, suggest
 * names and build new cables.
 */
#include "patchgraph/core/routing/LocalCable.h"

#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/DynamicChain.h"
#include "patchgraph/core/InterpretedNode.h"
#include "patchgraph/core/routing/GlobalRoutingManager.h"

#include <cmath>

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
    // The lists have a fixed size so that adding an entry never allocates. The depth must be
    // checked before each write: setValue() does it for cables, NameScope for names.
    static constexpr int maxDepth = 32;

    bool holdsCable (const void* c) const noexcept
    {
        for (int i = 0; i < numCables; ++i)
            if (cables[(size_t) i] == c)
                return true;

        return false;
    }

    // An index only has meaning within one manager, so the manager's address is compared too.
    // Index 0 in two networks means two different names.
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

// One chain per thread, so two threads sending through the same cable at once don't mistake each
// other's entries for a circle, and no lock is needed.
thread_local CallChain callChain;

struct NameScope
{
    // If 32 names are already held, nothing is added and active stays false, which makes
    // setValue() leave out the peers. The destructor takes back only what was added, and since it
    // just lowers the count, scopes have to end in reverse order, as local objects do.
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

    // A named object, so the scope lasts until send() has returned. As a temporary it would end
    // before the value is sent.
    const DspNetwork::AllVoicesScope allVoices (node.getRootNetwork());
    target->send (value);
}

// What a tree would take as no change. A var never counts NaN or an infinity equal to itself.
bool holdsAlready (const juce::var& current, const juce::var& v)
{
    if (current == v)
        return true;

    if (! current.isDouble() || ! v.isDouble())
        return false;

    // Plain comparison settles two equal infinities, whose difference is NaN and so fails a test
    // by distance. Two NaNs are equal to nothing and need the extra check.
    const auto a = (double) current, b = (double) v;
    return a == b || (std::isnan (a) && std::isnan (b));
}
} // namespace

//==============================================================================
struct local_cable_base::Manager::Item
{
    Item (Manager& m, local_cable_base& c, const juce::ValueTree& parameters) : parent (m), cable (&c), parameterTree (parameters)
    {
        // The callback runs inside the property change itself, so rangeChanged() has updated the
        // other cables of the name before the setter returns. It captures this, so an item must
        // stay at its address; the manager keeps pointers to items for that reason too.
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
    // Gives null without a network, or if the network's manager object isn't of this type. Cables
    // then run alone, with just their own output.
    return network != nullptr ? dynamic_cast<Manager*> (network->getLocalCableManager().getObject()) : nullptr;
}

void local_cable_base::Manager::registerCable (local_cable_base& cable)
{
    {
        const juce::ScopedLock sl (lock);

        // A second registration ends the whole method, refresh included. Two items for one cable
        // would send it every refresh value twice.
        for (auto* item : items)
            if (item->cable.get() == &cable)
                return;

        auto* node = cable.getNode();
        // Only the first parameter's range is shared between cables. initialise() makes sure that
        // this child exists before it registers the cable.
        const auto parameters = node != nullptr ? node->getValueTree().getChildWithName (Keys::Parameters).getChild (0) : juce::ValueTree();
        items.add (new Item (*this, cable, parameters));
    }

    refreshConnections ({ cable.getName() });
}

void local_cable_base::Manager::unregisterCable (local_cable_base& cable)
{
    {
        const juce::ScopedLock sl (lock);
        auto* node = cable.getNode();

        // Every peer list drops the node at once, a closing network's too, which refreshes none.
        for (int i = items.size(); --i >= 0;)
        {
            auto* other = items[i]->cable.get();

            if (other == &cable)
            {
                items.remove (i);
            }
            else if (other != nullptr && node != nullptr)
            {
                const norvo::SpinReadWriteLock::WriteScope ws (other->peerLock);
                other->peers.removeIf ([node] (const juce::WeakReference<NodeBase>& p) { return p.get() == node; });
            }
        }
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
    // Once the closing flag is set, cables can still unregister, but no lists are rebuilt and no
    // values are sent to nodes.
    if (closing.load())
        return;

    const juce::ScopedLock sl (lock);

    juce::StringArray newNames;

    // The index of a name is its place in this list, which follows the order of the items and
    // holds each name once. Removing the first cable of a, b, a turns the names from a, b into b,
    // a, so indexes may change for cables nobody touched.
    for (auto* item : items)
        if (auto* c = item->cable.get(); c != nullptr && c->getName().isNotEmpty())
            newNames.addIfNotAlreadyThere (c->getName());

    // Stored values follow their names, so no index points at another name's value.
    std::array<double, maxValues> remapped {};

    // Values are gathered in a second array first, because writing in place could overwrite one
    // that is still needed: going from a, b to b, a with 0.1 and 0.2 would store 0.2 at 0 and then
    // read it again for a. A name that wasn't there before starts at 0.0.
    for (int i = 0; i < juce::jmin (maxValues, newNames.size()); ++i)
    {
        const auto old = names.indexOf (newNames[i]);
        remapped[(size_t) i] = juce::isPositiveAndBelow (old, maxValues) ? lastValues[(size_t) old].load() : 0.0;
    }

    for (size_t i = 0; i < remapped.size(); ++i)
        lastValues[i].store (remapped[i]);

    names = newNames;

    // An empty name among the affected ones counts as a refresh of every cable, so naming a cable
    // for the first time or clearing its name rebuilds all peer lists.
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

        // The index is stored before unaffected cables are skipped, as their place in the name
        // list may have moved as well. An unnamed cable gets -1, which setValue() takes as having
        // no peers.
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

        // The search through the tree happens before the peer lock is taken, so that a thread
        // sending a value waits only for the swap. The old list ends up in newPeers and is freed
        // after the lock is released.
        auto newPeers = LocalCableHelpers::getListOfConnectedNodes (network, node->getValueTree(), name, cableNodes);

        {
            const norvo::SpinReadWriteLock::WriteScope ws (c->peerLock);
            c->peers.swapWith (newPeers);
        }

        if (idx >= 0)
        {
            // Values are sent in a second pass, after all peer lists and indexes are up to date.
            // The node is held weakly and checked again, since it may be gone by then.
            toResend.add (node);
            resendIndexes.add (idx);
        }
    }

    // Every refreshed cable hears its name's value once, without forwarding it again.
    for (int i = 0; i < toResend.size(); ++i)
    {
        if (auto* node = toResend[i].get())
        {
            // With the name already on the chain, setValue() in the receiving cable skips its
            // peers but still stores the value and sends it to its own output.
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

    // The lock has to be re-entrant: setting a property below calls this method again for the
    // other cable while the lock is held. With cables A, B and C, a change in A sets B, whose own
    // call finds A up to date and sets C; back in the first call, C already holds the value.
    const juce::ScopedLock sl (lock);

    // Setting a property to the value it has tells no listener, so the exchange ends here; a
    // number no var counts equal to itself is stopped by holdsAlready.
    for (auto* item : items)
        if (auto* other = item->cable.get(); item != &source && other != nullptr && other->getName() == c->getName()
                                             && ! holdsAlready (item->parameterTree[id], value))
            item->parameterTree.setProperty (id, value, undoManager);
}

void local_cable_base::Manager::storeValue (int index, double v)
{
    // Names with an index of maxValues or more have no storage and read back as 0.0. The message
    // below is sent for them too, and for the -1 of an unnamed cable, so listeners must check the
    // index.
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
    // The manager finds the cable's item by comparing its weak reference with this address.
    // Clearing the references first would make that lookup fail and leave the item in the list.
    leave();
    masterReference.clear();
}

void local_cable_base::leave()
{
    // Makes a second call harmless, for instance the destructor's after an earlier explicit one.
    // The flag is not set back, so a cable that has left doesn't unregister again.
    if (std::exchange (hasLeft, true))
        return;

    // The watcher is detached first, so later moves of the node's tree no longer start a refresh
    // for a cable on its way out.
    placementWatcher.watch ({});

    if (manager != nullptr)
        manager->unregisterCable (*this);
}

void local_cable_base::initialise (NodeBase* node)
{
    parentNode = node;
    network = node != nullptr ? node->getRootNetwork() : nullptr;

    if (node == nullptr)
        return;

    auto* um = network != nullptr ? network->getUndoManager() : nullptr;
    auto parameters = node->getValueTree().getOrCreateChildWithName (Keys::Parameters, um);

    // A parameter that is already in the tree is kept with its range and value; the default one is
    // added just for a node that has none.
    if (parameters.getNumChildren() == 0)
    {
        ParameterSpecList list;
        createParameters (list);
        parameters.addChild (list.getFirst().createValueTree(), -1, um);
    }

    localId.initialise (node);
    // Set before the callback is attached, so being called with the name the node already has
    // counts as no change and triggers no refresh.
    registeredName = localId.getValue();
    manager = Manager::getFor (network.get());

    localId.setAdditionalCallback ([this] (const juce::Identifier&, const juce::var& v) {
        const auto newName = v.toString();

        if (manager == nullptr || newName == registeredName)
            return;

        // The manager needs both names, and the property holds just the new one by now, so the old
        // one is kept in registeredName between changes.
        const auto oldName = registeredName;
        registeredName = newName;
        manager->nameChanged (oldName, newName);
    });

    if (manager != nullptr)
    {
        manager->registerCable (*this);
        // Watching starts after registration, so a move can't ask for a refresh on behalf of a
        // cable the manager doesn't know yet.
        placementWatcher.watch (node->getValueTree());
    }
}

void local_cable_base::PlacementWatcher::watch (const juce::ValueTree& t)
{
    // A listener belongs to this ValueTree object and not to the data behind it, which is why the
    // tree is kept as a member for as long as it is watched. An invalid tree ends the watching.
    tree.removeListener (this);
    tree = t;
    tree.addListener (this);
}

// Peers are searched from the network's root tree, so a cable whose node isn't attached there yet
// can't be found by the others. This refresh links it once its tree gets a parent, and updates the
// others when it is taken out.
void local_cable_base::PlacementWatcher::valueTreeParentChanged (juce::ValueTree&)
{
    if (owner.manager != nullptr)
        owner.manager->refreshConnections ({ owner.getName() });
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
    // Counts entries, including any whose node has gone since the last refresh.
    const norvo::SpinReadWriteLock::ReadScope rs (peerLock);
    return peers.size();
}

void local_cable_base::setValue (double value)
{
    auto& chain = callChain;

    // The depth check also protects the write in CableScope below, which has no check of its own.
    // At 32 nested cables the value is dropped here, without being stored or sent on.
    if (chain.holdsCable (this) || chain.numCables == CallChain::maxDepth)
        return;

    struct CableScope
    {
        explicit CableScope (const void* c) noexcept { callChain.cables[(size_t) callChain.numCables++] = c; }
        ~CableScope() { --callChain.numCables; }
    } cableScope (this);

    auto* m = manager.get();
    const auto idx = index.load();

    // If A and B share a name, A puts the name on the chain and sends to B. B finds the name
    // there, skips its peers and feeds its own output, then A does the same. An outer call for the
    // same name has already taken care of the peers.
    if (m != nullptr && idx >= 0 && ! chain.holdsName (m, idx))
    {
        const NameScope nameScope (m, idx);

        if (nameScope.active)
            sendToConnectedNodes (value);
    }

    // Stored even if the peers were left out, so a cable that joins the name later starts from the
    // latest value.
    if (m != nullptr)
        m->storeValue (idx, value);

    getParameter().send (value);
}

void local_cable_base::sendToConnectedNodes (double value)
{
    // Values come from the audio thread too. A refresh holds the write side only to swap in
    // the new list, so the wait is short, and every value reaches the peers of the old list or
    // of the new one.
    const norvo::SpinReadWriteLock::ReadScope rs (peerLock);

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
            // Climbs to the nearest node only. Without the break, the containers around a cable
            // would be listed as cables too.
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
        // Trees compare by identity, not content, so this skips just the given node and not one
        // that looks the same. An invalid tree skips none.
        if (tree == treeToSkip)
            continue;

        const auto find = [&tree] (const auto& nodes) -> NodeBase* {
            for (auto* node : nodes)
                if (node != nullptr && node->getValueTree() == tree)
                    return node;

            return nullptr;
        };

        // The given candidates are searched before the network's own list. A tree for which
        // neither holds a node is left out.
        auto* node = find (candidates);

        if (node == nullptr)
            node = find (network->getNodeList());

        if (node != nullptr)
            list.addIfNotAlreadyThere (node);
    }

    return list;
}

namespace
{
enum class SourceKind
{
    Other = -1,
    Macro = 0,
    Modulation = 1,
    MultiOutput = 2
};

SourceKind getSourceKind (const juce::ValueTree& connection)
{
    // A connection sits in a list, and the list's owner tells the kind: a parameter for a macro, a
    // node for a modulation output, a switch target for one of several outputs. For a detached
    // connection the parents are invalid, which gives Other.
    const auto grandParent = connection.getParent().getParent();

    if (grandParent.hasType (Keys::Parameter))
        return SourceKind::Macro;

    if (grandParent.hasType (Keys::Node))
        return SourceKind::Modulation;

    if (grandParent.hasType (Keys::SwitchTarget))
        return SourceKind::MultiOutput;

    return SourceKind::Other;
}

juce::ValueTree nearestOfType (const juce::ValueTree& t, const juce::Identifier& type)
{
    // Starts at the parent, so the tree passed in is never the result, even if it has the wanted
    // type.
    for (auto p = t.getParent(); p.isValid(); p = p.getParent())
        if (p.hasType (type))
            return p;

    return {};
}

juce::ValueTree findTargetParameter (const juce::ValueTree& networkTree, const juce::String& nodeId, const juce::String& parameterId)
{
    juce::ValueTree found;

    std::function<bool (const juce::ValueTree&)> visit = [&] (const juce::ValueTree& t) {
        // Parameter names repeat between nodes, so the node two levels up, above the parameter
        // list, has to match as well. The first match ends the whole search; with none, the result
        // is an invalid tree.
        if (t.hasType (Keys::Parameter) && t[Keys::ID].toString() == parameterId && t.getParent().getParent()[Keys::ID].toString() == nodeId)
        {
            found = t;
            return true;
        }

        for (const auto& c : t)
            if (visit (c))
                return true;

        return false;
    };

    visit (networkTree);
    return found;
}

bool isPlainRange (const ParameterRange& r)
{
    // Looks at start, end, skew and inversion with exact comparison; a step size makes no
    // difference.
    return r.rng.start == 0.0 && r.rng.end == 1.0 && r.rng.skew == 1.0 && ! r.inverted;
}

// Only a trailing "_v" marks the name as a variable; an "_v" inside it is part of the name.
juce::String makeId (DspNetwork& network, const juce::String& name, const juce::String& suffix, DspNetwork::UsedIds& used)
{
    // The name cutoff_v with the suffix _source gives cutoff_source, while my_var keeps its middle
    // part and gives my_var_source. The result goes into used because the nodes aren't in the
    // network yet, so a later call couldn't see it there.
    const auto stem = name.endsWith ("_v") ? name.dropLastCharacters (2) : name;
    auto id = network.getNonExistentId (stem + suffix, used);
    used.add (id);
    return id;
}
} // namespace

juce::String getDefaultName (const juce::ValueTree& connection)
{
    const auto sourceNode = nearestOfType (connection, Keys::Node);
    const auto grandParent = connection.getParent().getParent();
    auto name = sourceNode[Keys::ID].toString();

    switch (getSourceKind (connection))
    {
        // A parameter Freq of node osc gives osc_Freq_v, and the modulation output of lfo gives
        // lfo_mod_v. For several outputs the number is the switch target's place in its list,
        // counted from 0.
        case SourceKind::Macro: name << "_" << grandParent[Keys::ID].toString() << "_v"; break;
        case SourceKind::Modulation: name << "_mod_v"; break;
        case SourceKind::MultiOutput: name << "multi_" << juce::String (grandParent.getParent().indexOf (grandParent)) << "_v"; break;
        case SourceKind::Other: break;
    }

    return name;
}

void create (DspNetwork& network, const juce::ValueTree& connection, const juce::String& name)
{
    if (name.isEmpty() || ! connection.getParent().isValid())
        return;

    // Everything that is found by climbing from the connection has to be read before it is removed
    // from its list, since it has no parent afterwards.
    const auto kind = getSourceKind (connection);
    const auto grandParent = connection.getParent().getParent();
    const auto slot = grandParent.getParent().indexOf (grandParent);
    const auto networkTree = nearestOfType (connection, Keys::Network);
    auto sourceNode = nearestOfType (connection, Keys::Node);
    const auto targetParameter = findTargetParameter (networkTree, connection[Keys::NodeId].toString(), connection[Keys::ParameterId].toString());

    if (! targetParameter.isValid() || ! sourceNode.isValid())
        return;

    auto scaled = true;

    if (kind == SourceKind::Macro)
    {
        // Equal ranges can pass the raw value through: 20 to 20000 on both sides gives an unscaled
        // cable. If they differ, the cable carries 0 to 1. A source that is 0 to 1 already is
        // treated as scaled even if the target has the same range.
        const auto sourceRange = readRangeFromTree (grandParent, RangeKeySet::NetworkKeys);
        const auto targetRange = readRangeFromTree (targetParameter, RangeKeySet::NetworkKeys);
        // Ranges within 0.001 count as equal, as a connection compares them.
        scaled = isPlainRange (sourceRange) || ! parameter::rangesAreEqual (sourceRange, targetRange);
    }
    else if (auto* mod = dynamic_cast<ModulationSourceNode*> (network.getNodeForValueTree (sourceNode)))
    {
        scaled = mod->isNormalisedModulation();
    }

    // Counted before any new cable is added. If the name is in use, only a target cable is made
    // and the source gets no new connection here.
    const auto existing = getListOfConnectedNodeTrees (networkTree, name).size();

    auto* um = network.getUndoManager();

    // Groups the tree changes below into one transaction, so a single undo restores the old
    // connection and removes the new cables.
    if (um != nullptr)
        um->beginNewTransaction();

    const auto path = juce::String ("routing.local_cable") + (scaled ? "" : "_unscaled");

    // The new trees are filled without the undo manager because they aren't part of the network
    // yet. Adding them to it is the step that can be undone.
    juce::ValueTree property (Keys::Property);
    property.setProperty (Keys::ID, Keys::LocalId.toString(), nullptr);
    property.setProperty (Keys::Value, name, nullptr);
    juce::ValueTree properties (Keys::Properties);
    properties.appendChild (property, nullptr);

    juce::ValueTree parameters (Keys::Parameters);
    // Copying the target's parameter keeps its value and, for an unscaled cable, its range. Only
    // the name changes, and for a scaled cable the range becomes 0 to 1.
    auto valueParameter = targetParameter.createCopy();
    valueParameter.setProperty (Keys::ID, Keys::Value.toString(), nullptr);

    if (scaled)
        writeRangeToTree (valueParameter, ParameterRange (0.0, 1.0), nullptr);

    parameters.appendChild (valueParameter, nullptr);
    // A tree can have only one parent, so the second cable needs its own copy. The copy drops the
    // Automated mark, as no connection drives the target cable's parameter: its values come
    // through the name.
    auto targetParameters = parameters.createCopy();
    targetParameters.getChild (0).removeProperty (Keys::Automated, nullptr);

    juce::ValueTree modulationTargets (Keys::ModulationTargets);

    DspNetwork::UsedIds used;
    juce::ValueTree sourceCable (Keys::Node), targetCable (Keys::Node);
    sourceCable.setProperty (Keys::ID, makeId (network, name, "_source", used), nullptr);
    sourceCable.setProperty (Keys::FactoryPath, path, nullptr);
    sourceCable.appendChild (properties.createCopy(), nullptr);
    sourceCable.appendChild (parameters, nullptr);
    sourceCable.appendChild (modulationTargets.createCopy(), nullptr);

    targetCable.setProperty (Keys::ID, makeId (network, name, "_target", used), nullptr);
    targetCable.setProperty (Keys::FactoryPath, path, nullptr);
    targetCable.appendChild (properties.createCopy(), nullptr);
    targetCable.appendChild (targetParameters, nullptr);
    targetCable.appendChild (modulationTargets, nullptr);

    // The copy keeps the node and parameter the connection led to, for use by the target cable at
    // the end.
    const auto oldConnection = connection.createCopy();
    auto connectionList = connection.getParent();
    connectionList.removeChild (connection, um);

    const auto targetNode = nearestOfType (targetParameter, Keys::Node);
    // A macro belongs to a container, so its cable goes inside. The container isn't in its own
    // child list, so indexOf() gives -1 and the cable lands at 0, in front. Otherwise the cable
    // goes into the source node's own list, right behind it.
    auto sourcePlace = kind == SourceKind::Macro ? sourceNode.getChildWithName (Keys::Nodes) : sourceNode.getParent();

    if (existing == 0)
    {
        network.createFromValueTree (network.isPolyphonic(), sourceCable);
        sourcePlace.addChild (sourceCable, sourcePlace.indexOf (sourceNode) + 1, um);
    }

    network.createFromValueTree (network.isPolyphonic(), targetCable);
    auto targetPlace = targetNode.getParent();
    // The place is looked up now, after the source cable may have shifted the list. A target node
    // at 2 moves to 3 and the cable takes its place.
    targetPlace.addChild (targetCable, targetPlace.indexOf (targetNode), um);

    if (existing == 0)
    {
        juce::ValueTree list;

        switch (kind)
        {
            case SourceKind::MultiOutput: list = sourceNode.getChildWithName (Keys::SwitchTargets).getChild (slot).getChildWithName (Keys::Connections); break;
            case SourceKind::Modulation: list = sourceNode.getChildWithName (Keys::ModulationTargets); break;
            case SourceKind::Macro: list = sourceNode.getChildWithName (Keys::Parameters).getChild (slot).getChildWithName (Keys::Connections); break;
            case SourceKind::Other: break;
        }

        // For the kind Other the list stays invalid and no connection to the source cable is
        // written.
        if (list.isValid())
        {
            juce::ValueTree c (Keys::Connection);
            c.setProperty (Keys::NodeId, sourceCable[Keys::ID], nullptr);
            c.setProperty (Keys::ParameterId, Keys::Value.toString(), nullptr);
            list.appendChild (c, um);
        }
    }

    // The old connection now starts at the target cable, so the parameter it used to drive gets
    // its value from there.
    targetCable.getChildWithName (Keys::ModulationTargets).appendChild (oldConnection, um);
}

juce::StringArray getListOfLocalVariableNames (const juce::ValueTree& root)
{
    juce::StringArray names;

    std::function<void (const juce::ValueTree&)> visit = [&] (const juce::ValueTree& t) {
        if (t.hasType (Keys::Property) && t[Keys::ID].toString() == Keys::LocalId.toString())
            names.addIfNotAlreadyThere (t[Keys::Value].toString());

        for (const auto& c : t)
            visit (c);
    };

    visit (root);
    // Natural order puts cable2 before cable10. Names that are empty or only spaces are then
    // removed, backwards so that the remaining indexes stay valid.
    names.sortNatural();

    for (int i = names.size(); --i >= 0;)
        if (names[i].trim().isEmpty())
            names.remove (i);

    return names;
}

void showAllOccurrences (DspNetwork& network, const juce::String& name)
{
    const auto nodes = getListOfConnectedNodes (&network, {}, name);
    network.getSelection().deselectAll();
    auto* um = network.getUndoManager();

    for (const auto& n : nodes)
    {
        auto* node = n.get();

        if (node == nullptr)
            continue;

        // Starts at the node and climbs to the root, because one folded container anywhere above
        // would still hide it. Only folded nodes are written, so no needless undo steps arise.
        for (auto t = node->getValueTree(); t.isValid(); t = t.getParent())
            if (t.hasType (Keys::Node) && (bool) t[Keys::Folded])
                t.setProperty (Keys::Folded, false, um);

        network.addToSelection (node, juce::ModifierKeys (juce::ModifierKeys::shiftModifier));
    }
}
} // namespace LocalCableHelpers
} // namespace patchgraph::routing
