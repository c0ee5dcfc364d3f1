#pragma once

#include "patchgraph/core/routing/GlobalRoutingIds.h"
#include "engine/core/updates/LambdaBroadcaster.h"
#include "engine/core/updates/ValueTreeListeners.h"
#include "patchgraph/core/ControlNodeBase.h"
#include "patchgraph/core/NodeProperty.h"
#include "patchgraph/core/ParameterSpec.h"

#include <array>
#include <atomic>

namespace norvo
{
class PooledUIUpdater;
}

namespace patchgraph
{
class DspNetwork;
class NodeBase;
} // namespace patchgraph

namespace patchgraph::routing
{
/** A named cable inside one network: every cable node whose "LocalId" carries the same name
    passes a value set on one of them to all the others, and each sends it through its own
    output. setValue() runs on whatever thread sets "Value", the audio thread too: it takes only
    the read side of the peer lock and allocates nothing. Each cable of a name gets one value
    per call; a value that comes back round to a cable already on the calling thread's chain is
    not entered again.
*/
class local_cable_base : public mothernode,
                         public control::pimpl::parameter_node_base<parameter::dynamic_base_holder>
{
public:
    /** The registry of one network's cables: the names, the last value of each name and the
        listeners that keep cables of one name in step (peers, colour, range). Refreshes run on
        the message thread under its lock. */
    class Manager : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<Manager>;
        static constexpr int maxValues = 64;

        Manager (norvo::PooledUIUpdater* updater, juce::UndoManager* um);
        ~Manager() override;

        // The network's registry, or null.
        static Manager* getFor (DspNetwork* network);

        void registerCable (local_cable_base& cable);
        void unregisterCable (local_cable_base& cable);

        // Rebuilds the name list and every cable's index, then the peers, colour and value of
        // the cables whose name is among names (all cables for an empty list).
        void refreshConnections (const juce::StringArray& names);

        // Any thread: keeps the value of the name at that index and tells listeners which one.
        void storeValue (int index, double v);
        double getStoredValue (int index) const noexcept;

        juce::StringArray getNames() const;

        // Set by a network that deletes its nodes: the cables then leave without refreshing.
        void setClosing() noexcept { closing.store (true); }

        // Tells listeners the index of the name whose value was last set, on the message thread.
        norvo::LambdaBroadcaster<int> valueBroadcaster;

    private:
        struct Item;

        void nameChanged (const juce::String& oldName, const juce::String& newName);
        void rangeChanged (Item& source, const juce::Identifier& id, const juce::var& value);

        juce::CriticalSection lock;
        juce::StringArray names;
        std::array<std::atomic<double>, maxValues> lastValues {};
        juce::OwnedArray<Item> items;
        juce::UndoManager* undoManager = nullptr;
        std::atomic<bool> closing { false };

        friend class local_cable_base;
    };

    // The name chooser of the node component, made by the editor layer.
    class editor;

    explicit local_cable_base (const juce::Identifier& nodeId);
    ~local_cable_base() override;

    // Binds the object to its node and registers it with the network's registry.
    void initialise (NodeBase* node);

    // Takes the cable out of its name's lists and the peers' lists; its node calls it first as
    // it goes, since peers reach the cable through the node's parameters. Once only.
    void leave();

    // The "Value" parameter: to the peers first, then to this cable's output.
    void setValue (double value);

    void createParameters (ParameterSpecList& list);

    juce::String getName() const { return localId.getValue(); }
    int getIndex() const noexcept { return index.load(); }
    int getNumPeers() const;
    NodeBase* getNode() const { return parentNode.get(); }

private:
    // Hands the value to the "Value" of each peer.
    void sendToConnectedNodes (double value);

    std::atomic<int> index { -1 };
    NodePropertyT<juce::String> localId;
    juce::WeakReference<NodeBase> parentNode;
    juce::WeakReference<DspNetwork> network;
    Manager::Ptr manager;
    mutable norvo::SpinReadWriteLock peerLock { true };
    juce::Array<juce::WeakReference<NodeBase>> peers;
    juce::String registeredName;
    bool hasLeft = false;

    // A node is often made before its tree goes into the network, where the other cables of its
    // name cannot find it yet: its name is refreshed again whenever the tree (or a tree above it)
    // is put in or taken out.
    struct PlacementWatcher : public juce::ValueTree::Listener
    {
        explicit PlacementWatcher (local_cable_base& c) : owner (c) {}
        ~PlacementWatcher() override { tree.removeListener (this); }

        void watch (const juce::ValueTree& t);
        void valueTreeParentChanged (juce::ValueTree&) override;

        local_cable_base& owner;
        juce::ValueTree tree;
    };

    PlacementWatcher placementWatcher { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (local_cable_base)
};

/** A local cable whose output is normalised. */
struct local_cable : public local_cable_base
{
    static constexpr bool isNormalisedModulation = true;
    local_cable() : local_cable_base (RoutingNodeIds::local_cable) {}
};

/** A local cable that sends values in its targets' own units. */
struct local_cable_unscaled : public local_cable_base,
                              public control::pimpl::no_mod_normalisation
{
    static constexpr bool isNormalisedModulation = false;
    local_cable_unscaled() : local_cable_base (RoutingNodeIds::local_cable_unscaled), no_mod_normalisation (RoutingNodeIds::local_cable_unscaled, { "Value" }) {}
};

namespace LocalCableHelpers
{
// The node trees below root whose "LocalId" is name; none for an empty name.
juce::Array<juce::ValueTree> getListOfConnectedNodeTrees (const juce::ValueTree& root, const juce::String& name);

// Their nodes, without the one of the tree left out: looked up among the candidates (a registry's
// cables, whose nodes may still be on their way into the network's list), then the network's nodes.
juce::Array<juce::WeakReference<NodeBase>> getListOfConnectedNodes (DspNetwork* network, const juce::ValueTree& treeToSkip, const juce::String& name,
                                                                    const juce::Array<NodeBase*>& candidates = {});

// The name offered for a cable that replaces the connection: the source node's id, then the
// macro parameter's id, "_mod" or the output's slot, and "_v".
juce::String getDefaultName (const juce::ValueTree& connection);

// Replaces the connection by a cable of that name: a source cable that the old source drives
// (unless the name is in use already) and a target cable that drives the old target. The new
// ids are free in the network; a trailing "_v" of the name gives way to "_source" and
// "_target". One undo step while the network records them. Message thread.
void create (DspNetwork& network, const juce::ValueTree& connection, const juce::String& name);

// The names that cables below the root carry, in natural order, without blank ones.
juce::StringArray getListOfLocalVariableNames (const juce::ValueTree& root);

// Selects every node of the name, unfolding what hides it.
void showAllOccurrences (DspNetwork& network, const juce::String& name);
} // namespace LocalCableHelpers
} // namespace patchgraph::routing
