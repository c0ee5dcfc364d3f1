#pragma once

#include "patchgraph/core/DynamicChain.h"
#include "engine/core/updates/ValueTreeListeners.h"

#include <memory>

namespace patchgraph
{
class DspNetwork;
class NodeBase;
class Parameter;

/** The "Connection" child of a connections tree that names this target, or a new one appended
    with the undo manager (left unattached when the connections tree is invalid). */
juce::ValueTree getOrCreateConnectionTree (juce::ValueTree connectionsTree, const juce::String& nodeId,
                                           const juce::String& parameterId, juce::UndoManager* um);

/** The owner of one control output's connections tree: keeps one clean-up listener per
    connection, marks the targets "Automated" and rebuilds the output's target whenever a
    connection or a target range changes. Listeners run synchronously on the thread that
    changes the tree.
*/
class ConnectionSourceManager
{
public:
    /** Watches one connection: drops it when its target or source node leaves the network
        (not while it is moved), rebuilds the source when the target's range changes, and
        clears "Automated" when it goes. */
    class CableRemoveListener
    {
    public:
        CableRemoveListener (ConnectionSourceManager& owner, const juce::ValueTree& connection);
        ~CableRemoveListener();

        /** Finds the target and installs the listeners; false while the target node tree is
            not in the network yet. */
        bool initListeners();

        const juce::ValueTree& getConnectionTree() const noexcept { return connectionTree; }

    private:
        void targetRemoved (const juce::ValueTree& removed);

        juce::ValueTree connectionTree, sourceNodeTree, targetNodeTree, targetParameterTree;
        ConnectionSourceManager& manager;
        norvo::valuetree::RemoveListener targetRemoveListener, sourceRemoveListener;
        norvo::valuetree::PropertyListener rangeListener;
        bool bound = false, watchingRanges = false;

        JUCE_DECLARE_WEAK_REFERENCEABLE (CableRemoveListener)
    };

    ConnectionSourceManager (DspNetwork* network, const juce::ValueTree& connectionsTree);
    virtual ~ConnectionSourceManager();

    virtual void rebuildConnections() = 0;

    /** Marks the parameter "Automated", adds its connection and returns a script object for it. */
    juce::var addTarget (Parameter* target);

    DspNetwork* getConnectionNetwork() const noexcept { return sourceNetwork.get(); }
    const juce::ValueTree& getConnectionsTree() const noexcept { return connectionsTree; }
    int getNumConnectionListeners() const noexcept { return (int) cleanUpListeners.size(); }

    /** What the end does to the connections, done before it on the thread that changes the
        trees: each connection's clean-up, then no more following of the connections tree. */
    void stopFollowingConnections();

protected:
    /** Subclass constructors call it last: existing connections arrive as added at once. */
    void initConnectionSourceListeners();

private:
    void connectionChanged (const juce::ValueTree& connection, bool wasAdded);

    juce::WeakReference<DspNetwork> sourceNetwork;
    juce::ValueTree connectionsTree;
    std::vector<std::unique_ptr<CableRemoveListener>> cleanUpListeners;
    norvo::valuetree::ChildListener connectionListener;
    bool initialised = false;
};
} // namespace patchgraph
