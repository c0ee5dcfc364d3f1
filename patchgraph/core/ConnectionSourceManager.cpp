#include "patchgraph/core/ConnectionSourceManager.h"

#include "patchgraph/core/ConnectionBase.h"
#include "patchgraph/core/DspNetwork.h"

namespace patchgraph
{
namespace Keys = NetworkKeys;

namespace
{
juce::ValueTree findNodeTreeAtOrAbove (juce::ValueTree t)
{
    for (; t.isValid(); t = t.getParent())
        if (t.hasType (Keys::Node))
            return t;

    return {};
}

// Depth first through the "Nodes" children; a node that is meant by a parameter connection
// must have that parameter.
juce::ValueTree findTargetNodeTree (const juce::ValueTree& nodeTree, const juce::String& nodeId, const juce::String& parameterId)
{
    if (nodeTree[Keys::ID].toString() == nodeId
        && (parameterId == Keys::Bypassed.toString()
            || nodeTree.getChildWithName (Keys::Parameters).getChildWithProperty (Keys::ID, parameterId).isValid()))
        return nodeTree;

    for (const auto& child : nodeTree.getChildWithName (Keys::Nodes))
        if (auto found = findTargetNodeTree (child, nodeId, parameterId); found.isValid())
            return found;

    return {};
}

juce::UndoManager* undoManagerOf (DspNetwork* n)
{
    return n != nullptr ? n->getUndoManager() : nullptr;
}
} // namespace

juce::ValueTree getOrCreateConnectionTree (juce::ValueTree connectionsTree, const juce::String& nodeId,
                                           const juce::String& parameterId, juce::UndoManager* um)
{
    for (const auto& c : connectionsTree)
        if (c[Keys::NodeId].toString() == nodeId && c[Keys::ParameterId].toString() == parameterId)
            return c;

    juce::ValueTree c (Keys::Connection);
    c.setProperty (Keys::NodeId, nodeId, nullptr);
    c.setProperty (Keys::ParameterId, parameterId, nullptr);

    if (connectionsTree.isValid())
        connectionsTree.addChild (c, -1, um);

    return c;
}

//==============================================================================
ConnectionSourceManager::CableRemoveListener::CableRemoveListener (ConnectionSourceManager& owner, const juce::ValueTree& connection)
    : connectionTree (connection), manager (owner)
{
    sourceNodeTree = findNodeTreeAtOrAbove (manager.connectionsTree);

    if (! initListeners())
    {
        // The target may not be built yet while a network loads.
        if (auto* n = manager.getConnectionNetwork())
        {
            juce::WeakReference<CableRemoveListener> safeThis (this);
            n->addPostInitFunction ([safeThis] { return safeThis == nullptr || safeThis->initListeners(); });
        }
    }
}

ConnectionSourceManager::CableRemoveListener::~CableRemoveListener()
{
    if (targetParameterTree.isValid())
        targetParameterTree.setProperty (Keys::Automated, false, undoManagerOf (manager.getConnectionNetwork()));

    masterReference.clear();
}

bool ConnectionSourceManager::CableRemoveListener::initListeners()
{
    if (bound)
        return true;

    auto* network = manager.getConnectionNetwork();

    if (network == nullptr)
        return true;

    if (! sourceNodeTree.isValid())
        sourceNodeTree = findNodeTreeAtOrAbove (manager.connectionsTree);

    const auto nodeId = connectionTree[Keys::NodeId].toString();
    const auto parameterId = connectionTree[Keys::ParameterId].toString();
    targetNodeTree = findTargetNodeTree (network->getValueTree().getChildWithName (Keys::Node), nodeId, parameterId);

    if (! targetNodeTree.isValid() || ! sourceNodeTree.isValid())
        return false;

    bound = true;
    auto* um = undoManagerOf (network);

    // Older trees kept a range per connection; the target parameter's own range rules now.
    for (const auto& id : { Keys::MinValue, Keys::MaxValue, Keys::StepSize, Keys::SkewFactor, Keys::Enabled })
        connectionTree.removeProperty (id, um);

    // The whole parent chain is watched, so a node that was moved is still followed.
    const auto onRemove = [this] (juce::ValueTree& removed) { targetRemoved (removed); };
    targetRemoveListener.setCallback (targetNodeTree, norvo::valuetree::AsyncMode::Synchronously, true, onRemove);
    sourceRemoveListener.setCallback (sourceNodeTree, norvo::valuetree::AsyncMode::Synchronously, true, onRemove);

    if (parameterId != Keys::Bypassed.toString())
    {
        targetParameterTree = targetNodeTree.getChildWithName (Keys::Parameters).getChildWithProperty (Keys::ID, parameterId);
        targetParameterTree.setProperty (Keys::Automated, true, um);

        // The listener reports the present values at once; only later edits mean a change.
        rangeListener.setCallback (targetParameterTree, { Keys::MinValue, Keys::MaxValue, Keys::StepSize, Keys::SkewFactor },
                                   norvo::valuetree::AsyncMode::Synchronously, [this] (const juce::Identifier&, const juce::var&) {
                                       if (watchingRanges)
                                           manager.rebuildConnections();
                                   });
        watchingRanges = true;
    }

    return true;
}

void ConnectionSourceManager::CableRemoveListener::targetRemoved (const juce::ValueTree& removed)
{
    auto* network = manager.getConnectionNetwork();

    if (network == nullptr)
        return;

    NodeBase* node = nullptr;

    for (auto* n : network->getNodeList())
        if (n->getValueTree() == removed)
            node = n;

    if (node == nullptr)
        return;

    for (auto* n = node; n != nullptr; n = n->getParentNode())
        if (n->isMoving())
            return;

    // Removing the tree deletes this listener through connectionChanged: nothing after it.
    auto connection = connectionTree;
    connection.getParent().removeChild (connection, network->getUndoManager());
}

//==============================================================================
ConnectionSourceManager::ConnectionSourceManager (DspNetwork* n, const juce::ValueTree& tree) : sourceNetwork (n), connectionsTree (tree)
{
}

ConnectionSourceManager::~ConnectionSourceManager()
{
    stopFollowingConnections();
}

void ConnectionSourceManager::stopFollowingConnections()
{
    while (! cleanUpListeners.empty())
        cleanUpListeners.pop_back();

    connectionListener.setCallback ({}, norvo::valuetree::AsyncMode::Synchronously, [] (const juce::ValueTree&, bool) {});
}

void ConnectionSourceManager::initConnectionSourceListeners()
{
    connectionListener.setCallback (connectionsTree, norvo::valuetree::AsyncMode::Synchronously,
                                    [this] (const juce::ValueTree& c, bool wasAdded) { connectionChanged (c, wasAdded); });
    initialised = true;
}

void ConnectionSourceManager::connectionChanged (const juce::ValueTree& connection, bool wasAdded)
{
    if (wasAdded)
    {
        cleanUpListeners.push_back (std::make_unique<CableRemoveListener> (*this, connection));
    }
    else
    {
        for (auto it = cleanUpListeners.begin(); it != cleanUpListeners.end(); ++it)
        {
            if ((*it)->getConnectionTree() == connection)
            {
                // Out of the list first: its destructor changes the tree, which may call back.
                auto gone = std::move (*it);
                cleanUpListeners.erase (it);
                gone = nullptr;
                break;
            }
        }
    }

    rebuildConnections();
}

juce::var ConnectionSourceManager::addTarget (Parameter* target)
{
    auto* n = sourceNetwork.get();

    if (target == nullptr || n == nullptr)
        return {};

    auto* um = n->getUndoManager();
    target->getTreeWithValue().setProperty (Keys::Automated, true, um);

    auto* targetNode = target->getParentNode();
    const auto c = getOrCreateConnectionTree (connectionsTree, targetNode != nullptr ? targetNode->getId() : juce::String(), target->getId(), um);
    return juce::var (new ConnectionBase (n, c));
}
} // namespace patchgraph
