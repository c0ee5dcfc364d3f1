#include "patchgraph/core/DspNetwork.h"

#include "patchgraph/core/containers/NodeContainer.h"
#include "engine/core/processors/Processor.h"
#include "engine/modules/control/StoredNumbers.h"
#include "engine/resources/ResourceHost.h"

#include <algorithm>

namespace patchgraph
{
namespace Keys = NetworkKeys;

namespace
{
using Runs = std::map<juce::int64, juce::int64>;

// The end of the run that holds n, or null.
const juce::int64* endOfRunHolding (const Runs& runs, juce::int64 n)
{
    auto it = runs.upper_bound (n);

    if (it == runs.begin())
        return nullptr;

    --it;
    return it->second >= n ? &it->second : nullptr;
}

// Adds [from, to], joined with the runs it touches.
void addRun (Runs& runs, juce::int64 from, juce::int64 to)
{
    auto it = runs.upper_bound (from);

    if (it != runs.begin())
    {
        const auto previous = std::prev (it);

        if (previous->second >= from - 1)
        {
            from = previous->first;
            to = std::max (to, previous->second);
            it = runs.erase (previous);
        }
    }

    while (it != runs.end() && it->first <= to + 1)
    {
        to = std::max (to, it->second);
        it = runs.erase (it);
    }

    runs.emplace (from, to);
}

void forEachTree (juce::ValueTree tree, const std::function<void (juce::ValueTree&)>& f)
{
    f (tree);

    for (auto child : tree)
        forEachTree (child, f);
}
} // namespace

NodeBase::List& DspNetwork::getCurrentNodeList()
{
    if (auto* h = currentNodeHolder.get())
        return h->nodes;

    return nodes;
}

const NodeBase::List& DspNetwork::getCurrentNodeList() const
{
    if (auto* h = currentNodeHolder.get())
        return h->nodes;

    return nodes;
}

void DspNetwork::reportError (const juce::String& text)
{
    if (auto* host = getModelHost())
        host->postConsoleMessage (text, norvo::ProcessorModelHost::ConsoleLevel::Error, getScriptProcessor());
}

NodeBase* DspNetwork::createFromValueTree (bool createPolyIfAvailable, juce::ValueTree tree, bool forceCreate)
{
    if (currentBuild != nullptr)
        return buildNode (createPolyIfAvailable, tree, forceCreate, *currentBuild);

    // The nodes write their parameters and properties into the tree as they are made: a tree
    // that fails gets back what it held, so that nothing of a refused tree changes.
    const auto stored = tree.createCopy();
    std::vector<NodeBase::Ptr> made;
    NodeBase* result = nullptr;

    {
        const juce::ScopedValueSetter<std::vector<NodeBase::Ptr>*> scope (currentBuild, &made);
        result = buildNode (createPolyIfAvailable, tree, forceCreate, made);
    }

    if (result == nullptr && ! tree.isEquivalentTo (stored))
        tree.copyPropertiesAndChildrenFrom (stored, getUndoManager());

    return result;
}

void DspNetwork::forgetBuiltNode (NodeBase* n)
{
    errorHandler.removeAllOf (n);

    if (auto* h = currentNodeHolder.get())
    {
        h->nodes.removeObject (n);
        return;
    }

    selection.deselect (n);
    removeFromIdIndex (n);
    nodes.removeObject (n);
}

NodeBase* DspNetwork::buildNode (bool createPolyIfAvailable, juce::ValueTree tree, bool forceCreate, std::vector<NodeBase::Ptr>& made)
{
    if (tree[Keys::ID].toString().isEmpty())
        giveStoredNodeAnId (tree);

    const auto id = tree[Keys::ID].toString();

    if (! forceCreate)
    {
        if (auto* existing = getNodeWithId (id))
        {
            // Two trees of the stored network with one id: only the first gets a node.
            if (existing->getValueTree() != tree && tree.isAChildOf (data))
                reportError ("Duplicate node id `" + id + "` in network `" + getId() + "`: the second node is left out");

            return existing;
        }
    }

    const auto poly = createPolyIfAvailable && polyphonic;
    const auto firstMade = made.size();

    // Made children first, then this node: when it fails, all that was made for it goes.
    const auto fail = [&]() -> NodeBase* {
        for (auto i = made.size(); i > firstMade; --i)
            forgetBuiltNode (made[i - 1].get());

        made.resize (firstMade);
        return nullptr;
    };

    for (auto child : tree.getChildWithName (Keys::Nodes))
    {
        if (buildNode (poly, child, forceCreate, made) != nullptr)
            continue;

        const auto message = "Error at node `" + id + "`:  \n> Can't create node with factory path `" + child[Keys::FactoryPath].toString() + "`";
        reportError (message);

        // Other threads have nobody to show it to; the console still keeps it.
        if (auto* host = dynamic_cast<norvo::ResourceHost*> (getMainController()); host != nullptr && juce::MessageManager::existsAndIsCurrentThread())
            host->showMessageWindow ("Error", message, 3);
    }

    NodeBase::Ptr newNode;

    for (auto& f : factories)
    {
        if (auto* factory = f.get())
        {
            factory->attachNetwork (this);

            if (auto* n = factory->createNodeForTree (tree, poly))
            {
                newNode = n;
                break;
            }
        }
    }

    if (newNode == nullptr)
        return fail();

    made.push_back (newNode);

    if (preparedSampleRate > 0.0)
    {
        try
        {
            newNode->prepare (currentSpecs);
        }
        catch (const Error& e)
        {
            errorHandler.addError (newNode.get(), e);
        }
    }

    if (auto* h = currentNodeHolder.get())
    {
        h->nodes.addIfNotAlreadyThere (newNode.get());
    }
    else
    {
        UsedIds usedIds;
        const auto uniqueId = getNonExistentId (newNode->getId(), usedIds);

        if (uniqueId != newNode->getId())
            newNode->getValueTree().setProperty (Keys::ID, uniqueId, getUndoManager());

        addToNodeList (newNode.get());
    }

    return newNode.get();
}

void DspNetwork::giveStoredNodeAnId (juce::ValueTree tree)
{
    // Free among the built nodes and the trees still to be built, which may name it later on.
    const auto isTaken = [this] (const juce::String& candidate) {
        bool inTrees = false;
        forEachTree (data, [&] (juce::ValueTree& t) { inTrees = inTrees || (t.hasType (Keys::Node) && t[Keys::ID].toString() == candidate); });
        return inTrees || getNodeWithId (candidate) != nullptr;
    };

    const auto path = tree[Keys::FactoryPath].toString();
    const auto stem = path.containsChar ('.') ? path.fromFirstOccurrenceOf (".", false, false) : path;
    auto newId = stem.isNotEmpty() ? stem : juce::String ("node");

    for (int i = 1; isTaken (newId); ++i)
        newId = (stem.isNotEmpty() ? stem : juce::String ("node")) + juce::String (i);

    tree.setProperty (Keys::ID, newId, nullptr);

    if (! tree.hasProperty (Keys::Name) || tree[Keys::Name].toString().isEmpty())
        tree.setProperty (Keys::Name, newId, nullptr);

    reportError ("A node of `" + path + "` without an id in network `" + getId() + "` is given the id `" + newId + "`");
}

juce::var DspNetwork::createNode (const juce::String& path, const juce::String& id)
{
    // A taken id gives the existing node only when it is the node asked for; anything else
    // would hand a script a node of another type.
    if (auto* existing = getNodeWithId (id))
        if (existing->getValueTree()[Keys::FactoryPath].toString() == path)
            return juce::var (existing);

    if (nodes.size() >= maxNumNodes)
    {
        reportError ("Can't create `" + path + "` in network `" + getId() + "`: it holds no more than " + juce::String (maxNumNodes) + " nodes");
        return juce::var (static_cast<juce::ReferenceCountedObject*> (nullptr));
    }

    UsedIds usedIds;
    auto newId = id.isNotEmpty() ? id : (path.containsChar ('.') ? path.fromFirstOccurrenceOf (".", false, false) : path);
    newId = getNonExistentId (newId, usedIds);

    juce::ValueTree tree (Keys::Node);
    tree.setProperty (Keys::ID, newId, nullptr);
    tree.setProperty (Keys::FactoryPath, path, nullptr);

    if (auto* n = createFromValueTree (polyphonic, tree, false))
        return juce::var (n);

    return juce::var (static_cast<juce::ReferenceCountedObject*> (nullptr));
}

juce::var DspNetwork::createAndAdd (const juce::String& path, const juce::String& id, const juce::var& parent)
{
    auto newId = id;

    if (newId.isEmpty())
    {
        UsedIds usedIds;
        newId = getNonExistentId (path.fromFirstOccurrenceOf (".", false, false), usedIds);
    }

    auto result = createNode (path, newId);

    if (auto* n = dynamic_cast<NodeBase*> (result.getObject()))
        n->setParent (parent, -1);

    return result;
}

juce::var DspNetwork::createFromJSON (const juce::var& description, const juce::var& parent)
{
    if (! description.isObject())
        return false;

    auto result = createAndAdd (description[Keys::FactoryPath].toString(), description[Keys::ID].toString(), parent);

    auto* node = dynamic_cast<NodeBase*> (result.getObject());

    if (node == nullptr)
        return {};

    // Refused by its parent (nested too deep, another network's): what it holds would never run.
    if (auto* p = dynamic_cast<NodeBase*> (parent.getObject()); p != nullptr && ! node->getValueTree().isAChildOf (p->getValueTree()))
        return {};

    if (auto* children = description[Keys::Nodes].getArray())
        for (const auto& child : *children)
            if (! createFromJSON (child, result).isObject())
                return {};

    return result;
}

juce::var DspNetwork::get (const juce::var& id) const
{
    if (auto* n = dynamic_cast<NodeBase*> (id.getObject()))
        return juce::var (n);

    const auto text = id.toString();

    if (text.isEmpty())
        return {};

    if (text == getId() && root != nullptr)
        return juce::var (root.get());

    if (currentNodeHolder == nullptr)
    {
        const auto it = nodesById.find (text);

        if (it == nodesById.end())
            return {};

        if (it->second.size() == 1)
            return juce::var (it->second.front());

        // Taken twice: the first in tree order is the one found, and only then is the list ordered.
        refreshNodeOrder();

        for (auto* m : nodes)
            if (m->getId() == text)
                return juce::var (m);

        return {};
    }

    NodeBase* found = nullptr;

    for (auto* n : getCurrentNodeList())
    {
        if (n->getId() != text)
            continue;

        // Taken twice: the first in tree order is the one found, and only then is the list ordered.
        if (found != nullptr)
        {
            refreshNodeOrder();

            for (auto* m : getCurrentNodeList())
                if (m->getId() == text)
                    return juce::var (m);
        }

        found = n;
    }

    return found != nullptr ? juce::var (found) : juce::var();
}

NodeBase* DspNetwork::getNodeFromVar (const juce::var& idOrNode) const
{
    return dynamic_cast<NodeBase*> (get (idOrNode).getObject());
}

NodeBase* DspNetwork::getNodeWithId (const juce::String& id) const
{
    return getNodeFromVar (juce::var (id));
}

NodeBase::Ptr DspNetwork::getShownNodeWithId (const juce::String& id) const
{
    if (id.isEmpty() || treeRelay == nullptr)
        return nullptr;

    const auto tree = treeRelay->findInside (data, [&id] (const juce::Identifier& type, const juce::NamedValueSet& properties) {
        return type == Keys::Node && properties[Keys::ID].toString() == id;
    });

    return tree.isValid() ? getListedNodeForTree (tree) : nullptr;
}

void DspNetwork::deleteDetachedNode (const juce::String& id)
{
    const auto rootTree = root != nullptr ? root->getValueTree() : juce::ValueTree();

    const auto it = nodesById.find (id);

    if (it == nodesById.end())
        return;

    for (auto* n : it->second)
    {
        const auto t = n->getValueTree();

        if (n != root.get() && t != rootTree && ! t.isAChildOf (rootTree))
        {
            const NodeBase::Ptr keep (n);
            selection.deselect (n);
            removeFromIdIndex (n);
            nodes.removeObject (n);
            return;
        }
    }
}

// The id index has no lock of its own, like the list beside it: both are read and written by
// the thread that builds or edits the network (the loading thread while it is made, then the
// script or the message thread, one at a time), never by the audio thread.
void DspNetwork::addToNodeList (NodeBase* n)
{
    if (! filedIds.emplace (n, n->getId()).second)
        return;

    nodes.add (n);
    nodesById[n->getId()].push_back (n);

    const juce::ScopedLock sl (listedTreesLock);
    listedTrees.insert_or_assign (TreeRelay::keyOf (n->getValueTree()), n);
}

void DspNetwork::removeFromIdIndex (NodeBase* n)
{
    if (filedIds.find (n) == filedIds.end())
        return;

    {
        const juce::ScopedLock sl (listedTreesLock);

        if (const auto listed = listedTrees.find (TreeRelay::keyOf (n->getValueTree())); listed != listedTrees.end() && listed->second == n)
            listedTrees.erase (listed);
    }

    unfileId (n);
}

void DspNetwork::unfileId (NodeBase* n)
{
    const auto filed = filedIds.find (n);

    if (filed == filedIds.end())
        return;

    ++idRemovals;

    if (! takenRuns.empty())
        takenRuns.clear();

    if (const auto it = nodesById.find (filed->second); it != nodesById.end())
    {
        auto& list = it->second;
        list.erase (std::remove (list.begin(), list.end(), n), list.end());

        if (list.empty())
            nodesById.erase (it);
    }

    filedIds.erase (filed);
}

void DspNetwork::nodeIdChanged (NodeBase& node)
{
    // Only listed nodes are filed; a node made for another holder is not. Its tree stays the
    // same, so the look-up by tree is left as it is.
    if (filedIds.find (&node) == filedIds.end())
        return;

    unfileId (&node);
    filedIds.emplace (&node, node.getId());
    nodesById[node.getId()].push_back (&node);
}

NodeBase::Ptr DspNetwork::getListedNodeForTree (const juce::ValueTree& tree) const
{
    if (! tree.isValid())
        return nullptr;

    const juce::ScopedLock sl (listedTreesLock);
    const auto found = listedTrees.find (TreeRelay::keyOf (tree));
    return found != listedTrees.end() ? NodeBase::Ptr (found->second) : nullptr;
}

NodeBase* DspNetwork::getNodeForValueTree (const juce::ValueTree& tree)
{
    if (! tree.isValid())
        return nullptr;

    if (currentNodeHolder == nullptr)
    {
        if (const auto it = nodesById.find (tree[Keys::ID].toString()); it != nodesById.end())
            for (auto* n : it->second)
                if (n->getValueTree() == tree)
                    return n;

        return nullptr;
    }

    for (auto* n : getCurrentNodeList())
        if (n->getValueTree() == tree)
            return n;

    if (currentNodeHolder != nullptr)
        return createFromValueTree (polyphonic, tree, true);

    return nullptr;
}

juce::String DspNetwork::getNonExistentId (juce::String id, UsedIds& usedIds) const
{
    if (root == nullptr)
    {
        usedIds.add (id);
        return id;
    }

    if (getNodeWithId (id) == nullptr)
        return id;

    // The trailing number, with a sign when a "-" stands right before the digits.
    // 64 bits, so that a long run of digits cannot overflow when it is counted up.
    const auto digits = id.getLastCharacters (juce::jmin (18, id.length() - id.trimCharactersAtEnd ("0123456789").length()));
    auto number = digits.getLargeIntValue();
    auto stem = id.dropLastCharacters (digits.length());

    if (number != 0 && stem.endsWithChar ('-'))
    {
        number = -number;
        stem = stem.dropLastCharacters (1);
    }
    else
    {
        // Zeros ahead of the number stay in the stem: take007 counts on as take008.
        stem = id.dropLastCharacters (digits.trimCharactersAtStart ("0").length());
    }

    if (number == 0)
        stem = id;

    // Numbers known taken are jumped over, in the caller's set and in the network's, so that
    // n copies of a numbered id cost n steps, not n squared. The ids found stay those of
    // counting up one by one.
    if (usedIds.removalsSeen != idRemovals)
    {
        usedIds.takenRuns.clear();
        usedIds.removalsSeen = idRemovals;
    }

    auto& known = usedIds.takenRuns[stem];
    auto* listed = currentNodeHolder == nullptr ? &takenRuns[stem] : nullptr;

    for (auto n = number + 1;;)
    {
        if (const auto* end = endOfRunHolding (known, n))
        {
            n = *end + 1;
            continue;
        }

        if (const auto* end = listed != nullptr ? endOfRunHolding (*listed, n) : nullptr)
        {
            const auto last = *end;
            addRun (known, n, last);
            n = last + 1;
            continue;
        }

        const auto candidate = stem + juce::String (n);
        const auto takenByNode = getNodeWithId (candidate) != nullptr;

        // The network's own id is not a node's and may change unseen: it is not remembered.
        if (takenByNode && listed != nullptr && candidate != getId())
            addRun (*listed, n, n);

        addRun (known, n, n);

        if (! takenByNode && ! usedIds.contains (candidate))
        {
            usedIds.add (candidate);
            return candidate;
        }

        ++n;
    }
}

void DspNetwork::runPostInitCallbacks()
{
    for (int i = 0; i < postInitCallbacks.size();)
    {
        // A callback may queue another, which can move the list while it runs: call a copy.
        const auto callback = postInitCallbacks.getReference (i);

        if (callback())
            postInitCallbacks.remove (i);
        else
            ++i;
    }
}

juce::Array<juce::WeakReference<NodeBase>> DspNetwork::collectNodesByFactoryPath (const juce::String& path, bool includeDetached) const
{
    juce::ValueTree pathTree (Keys::Node);
    pathTree.setProperty (Keys::FactoryPath, path, nullptr);
    const auto wanted = joinFactoryPath (splitFactoryPath (pathTree));
    const auto rootTree = root != nullptr ? root->getValueTree() : juce::ValueTree();

    juce::Array<juce::WeakReference<NodeBase>> result;

    for (auto* n : nodes)
    {
        if (joinFactoryPath (splitFactoryPath (n->getValueTree())) != wanted)
            continue;

        if (includeDetached || n == root.get() || n->getValueTree().isAChildOf (rootTree))
            result.add (n);
    }

    return result;
}

void DspNetwork::clear (bool removeNodes, bool removeNodesNotInUse)
{
    if (removeNodes && root != nullptr)
    {
        auto* um = getUndoManager();
        auto rootTree = root->getValueTree();
        rootTree.getOrCreateChildWithName (Keys::Nodes, um).removeAllChildren (um);
        rootTree.getOrCreateChildWithName (Keys::Parameters, um).removeAllChildren (um);
    }

    if (! removeNodesNotInUse)
        return;

    // On the message thread, one node at a time; the scripting thread never waits for it, but a
    // network that goes there meanwhile waits for a removal under way. The list and the nodes'
    // ends (which write the trees of the nodes they were connected to) are the script's too: the
    // removal is an edit under the script lock, kept while a script holds it.
    juce::MessageManager::callAsync ([target = messageThreadTarget.getHandle()] {
        target.call ([] (DspNetwork& n) { n.performUserEdit ([&n] { n.removeUnusedNodes(); }); });
    });
}

void DspNetwork::removeUnusedNodes()
{
    if (root == nullptr)
        return;

    const auto rootTree = root->getValueTree();

    for (int i = nodes.size(); --i >= 0;)
    {
        auto* node = nodes.getUnchecked (i).get();

        if (node != root.get() && ! node->getValueTree().isAChildOf (rootTree))
        {
            removeFromIdIndex (node);
            releasedNodes.add (node);
            nodes.remove (i);
        }
    }

    releaseNodesHeldNowhereElse();
}

void DspNetwork::releaseNodesHeldNowhereElse()
{
    // A node's end writes the trees of the nodes it was connected to and leaves their listener
    // lists, so it must come here, under the script lock, not where a view lets go of its hold.
    for (int i = releasedNodes.size(); --i >= 0;)
        if (releasedNodes.getObjectPointerUnchecked (i)->getReferenceCount() == 1)
            releasedNodes.remove (i);

    // every removal calls here: one retry at a time, or each would poll on its own
    if (releasedNodes.isEmpty() || std::exchange (releaseRetryPosted, true))
        return;

    startRetryTimer();
}

void DspNetwork::changeNodeId (juce::ValueTree tree, const juce::String& oldId, const juce::String& newId)
{
    forEachTree (tree, [&] (juce::ValueTree& t) {
        if ((t.hasType (Keys::Connection) || t.hasType (Keys::ModulationTarget) || t.hasType (Keys::SwitchTarget))
            && t[Keys::NodeId].toString() == oldId)
            t.setProperty (Keys::NodeId, newId, nullptr);
    });

    forEachTree (tree, [&] (juce::ValueTree& t) {
        if (t.hasType (Keys::Property) && t[Keys::ID].toString() == Keys::Connection.toString() && t[Keys::Value].toString() == oldId)
            t.setProperty (Keys::Value, newId, nullptr);
    });
}

juce::ValueTree DspNetwork::cloneValueTreeWithNewIds (const juce::ValueTree& tree, juce::Array<IdChange>& changes, bool changeIds)
{
    auto copy = tree.createCopy();

    forEachTree (copy, [] (juce::ValueTree& t) {
        if ((bool) t[Keys::Automated])
            t.removeProperty (Keys::Automated, nullptr);
    });

    // The network's own ids are found by getNonExistentId itself, unless another holder
    // receives the nodes meanwhile.
    UsedIds usedIds;

    if (currentNodeHolder != nullptr)
        for (auto* n : nodes)
            usedIds.add (n->getId());

    for (const auto& c : changes)
        usedIds.add (c.newId);

    forEachTree (copy, [&] (juce::ValueTree& t) {
        if (! t.hasType (Keys::Node))
            return;

        const auto id = t[Keys::ID].toString();

        if (getNodeWithId (id) != nullptr)
        {
            const auto newId = getNonExistentId (id, usedIds);
            changes.add ({ id, newId });
            t.setProperty (Keys::ID, newId, nullptr);

            // The canvas names a node by its name: a copy named as its original would pass for it.
            if (const auto name = t[Keys::Name].toString(); name.isEmpty() || name == id)
                t.setProperty (Keys::Name, newId, nullptr);
            else
                t.setProperty (Keys::Name, name + " copy", nullptr);
        }
    });

    if (changeIds)
        for (const auto& c : changes)
            changeNodeId (copy, c.oldId, c.newId);

    return copy;
}

std::pair<juce::String, juce::String> DspNetwork::splitNodeAndParameter (const juce::String& text) const
{
    for (int dot = text.indexOfChar ('.'); dot > 0; dot = text.indexOfChar (dot + 1, '.'))
        if (auto* n = getNodeWithId (text.substring (0, dot)); n != nullptr && n->getParameterFromName (text.substring (dot + 1)) != nullptr)
            return { text.substring (0, dot), text.substring (dot + 1) };

    return { text.upToFirstOccurrenceOf (".", false, false), text.fromFirstOccurrenceOf (".", false, false) };
}

bool DspNetwork::setParameterDataFromJSON (const juce::var& object)
{
    if (auto* o = object.getDynamicObject())
    {
        for (const auto& property : o->getProperties())
        {
            const auto [nodeId, parameterId] = splitNodeAndParameter (property.name.toString());

            // The tree is saved and played as it is: a value that is no number is left out.
            if (nodeId.isEmpty() || parameterId.isEmpty() || ! norvo::StoredNumbers::isNumber (property.value))
                continue;

            if (auto* n = getNodeWithId (nodeId))
            {
                if (auto* p = n->getParameterFromName (parameterId))
                {
                    p->getTreeWithValue().setProperty (Keys::Value, (double) property.value, getUndoManager());
                    p->setMarked (true);
                }
            }
        }
    }

    return true;
}
} // namespace patchgraph
