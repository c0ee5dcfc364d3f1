/*
 * Links a node's bypass state to a source elsewhere in the network, takes that link away again,
 * and reports the source as text. A link is a Connection tree stored under its source, with
 * Bypassed as its ParameterId and the controlled node's id as its NodeId, so finding it means
 * searching the network from the top. connectToBypass parses the text that describeBypassSource
 * builds in order to locate the link it removes, so both must keep the same format.
 */
#include "patchgraph/core/NodeBase.h"

#include "patchgraph/core/BypassSources.h"
#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/containers/NodeContainer.h"

namespace patchgraph
{
namespace Keys = NetworkKeys;

namespace
{
// For a switch target, the second string is not a parameter name but the output's index as text,
// which connectToBypass turns into a number.
std::pair<juce::String, juce::String> getSourceIds (const DspNetwork& network, const juce::var& info)
{
    if (info.isObject())
        return { info[Keys::ID].toString(), info[Keys::ParameterId].toString() };

    return network.splitNodeAndParameter (info.toString());
}

// The tree itself, or as the relay's copy holds it for the views.
struct TreeReads
{
    const TreeRelay* relay = nullptr;

    juce::var operator() (const juce::ValueTree& t, const juce::Identifier& id) const { return relay != nullptr ? relay->getProperty (t, id) : t[id]; }
    juce::ValueTree parentOf (const juce::ValueTree& t) const { return relay != nullptr ? relay->getParent (t) : t.getParent(); }

    juce::Array<juce::ValueTree> childrenOf (const juce::ValueTree& t) const
    {
        if (relay != nullptr)
            return relay->getChildren (t);

        // ValueTree is a handle to shared data, so the array refers to the same children and
        // doesn't duplicate them.
        juce::Array<juce::ValueTree> children;

        for (const auto& c : t)
            children.add (c);

        return children;
    }
};

bool isBypassConnection (const juce::ValueTree& tree, const TreeReads& read = {})
{
    return tree.hasType (Keys::Connection) && read (tree, Keys::ParameterId).toString() == Keys::Bypassed.toString();
}

// Depth first, parent before children, so with several links to one node the topmost and earliest
// is returned. An invalid tree means there is none.
juce::ValueTree findBypassConnection (const juce::ValueTree& tree, const juce::String& nodeId)
{
    if (isBypassConnection (tree) && tree[Keys::NodeId].toString() == nodeId)
        return tree;

    for (const auto& child : tree)
        if (auto found = findBypassConnection (child, nodeId); found.isValid())
            return found;

    return {};
}

void removeBypassConnection (juce::ValueTree connections, const juce::String& nodeId, juce::UndoManager* um)
{
    for (const auto& c : connections)
    {
        if (c[Keys::NodeId].toString() == nodeId && c[Keys::ParameterId].toString() == Keys::Bypassed.toString())
        {
            // Returning at once matters: the removal changes the child list that the loop is
            // iterating over.
            connections.removeChild (c, um);
            return;
        }
    }
}

// "node.parameter" for a macro parameter's connection, "node[index]" for a multi-output's.
juce::String describeBypassSource (const juce::ValueTree& connection, const TreeReads& read = {})
{
    juce::ValueTree sourceNode, parameter, switchTargets, switchTarget;

    // Climbs from the connection and keeps the nearest match of each type. Once a node is found,
    // the parameter and switch slots are closed, so a Parameter further up, belonging to an
    // enclosing node, can't be mistaken for the source.
    for (auto t = read.parentOf (connection); t.isValid(); t = read.parentOf (t))
    {
        if (t.hasType (Keys::Node) && ! sourceNode.isValid())
            sourceNode = t;
        else if (t.hasType (Keys::Parameter) && ! parameter.isValid() && ! sourceNode.isValid())
            parameter = t;
        else if (t.hasType (Keys::SwitchTarget) && ! switchTarget.isValid() && ! sourceNode.isValid())
            switchTarget = t;
        else if (t.hasType (Keys::SwitchTargets) && ! switchTargets.isValid() && ! sourceNode.isValid())
            switchTargets = t;
    }

    auto text = read (sourceNode, Keys::ID).toString();

    // A Connection below Parameter "Mix" of Node "env" gives "env.Mix"; one below the third
    // SwitchTarget gives "env[2]", as the index counts from zero. With neither, the text is the
    // bare node id.
    if (parameter.isValid())
        text << "." << read (parameter, Keys::ID).toString();
    else if (switchTargets.isValid())
        text << "[" << read.childrenOf (switchTargets).indexOf (switchTarget) << "]";

    return text;
}
} // namespace

// Does two jobs: a source that resolves to a tree gets a new connection, and one that doesn't
// makes the node lose its present link.
void NodeBase::connectToBypass (const juce::var& sourceInfo)
{
    if (ownerNetwork == nullptr)
        return;

    auto* um = getUndoManager();
    const auto [sourceId, parameterId] = getSourceIds (*ownerNetwork, sourceInfo);
    juce::ValueTree target;

    if (sourceInfo.isObject() && (bool) sourceInfo[Keys::SwitchTarget])
    {
        // An index outside the children yields an invalid tree, so the call goes on to the removal
        // below.
        if (auto* source = ownerNetwork->getNodeWithId (sourceId))
            target = source->getValueTree().getChildWithName (Keys::SwitchTargets).getChild (parameterId.getIntValue());
    }
    else if (auto* container = dynamic_cast<NodeContainer*> (ownerNetwork->getNodeWithId (sourceId)))
    {
        // The lookup result was cast to the container interface, and this casts the same object
        // back to reach its tree.
        auto* node = dynamic_cast<NodeBase*> (container);
        target = node->getValueTree().getOrCreateChildWithName (Keys::Parameters, um).getChildWithProperty (Keys::ID, parameterId);
    }

    if (target.isValid())
    {
        auto connections = target.getChildWithName (Keys::Connections);

        if (connections.isValid())
        {
            // Filled without the undo manager because the tree isn't part of the network yet;
            // undoing the addChild below takes the whole connection away in one step.
            juce::ValueTree c (Keys::Connection);
            c.setProperty (Keys::NodeId, getId(), nullptr);
            c.setProperty (Keys::ParameterId, Keys::Bypassed.toString(), nullptr);
            connections.addChild (c, -1, um);
        }

        return;
    }

    // Empty when the node has no link; both tests below then fail and nothing changes.
    const auto current = getDynamicBypassSource();

    // Checked first: the id before the index may hold a ".".
    if (current.endsWithChar (']') && current.contains ("["))
    {
        if (auto* source = ownerNetwork->getNodeWithId (current.upToLastOccurrenceOf ("[", false, false)))
        {
            // For "mix.a[2]" the id is "mix.a" and the rest is "2]", from which getIntValue reads
            // the leading digits as 2.
            const auto index = current.fromLastOccurrenceOf ("[", false, false).getIntValue();
            const auto output = source->getValueTree().getChildWithName (Keys::SwitchTargets).getChild (index);
            removeBypassConnection (output.getChildWithName (Keys::Connections), getId(), um);
        }
    }
    else if (current.contains ("."))
    {
        const auto [currentNodeId, currentParameterId] = ownerNetwork->splitNodeAndParameter (current);

        if (auto* source = ownerNetwork->getNodeWithId (currentNodeId))
            if (auto* p = source->getParameterFromName (currentParameterId))
                removeBypassConnection (p->getTreeWithValue().getChildWithName (Keys::Connections), getId(), um);
    }
}

juce::String NodeBase::getDynamicBypassSource() const
{
    if (ownerNetwork == nullptr)
        return {};

    const auto connection = findBypassConnection (ownerNetwork->getValueTree(), getId());

    if (! connection.isValid())
        return {};

    return describeBypassSource (connection);
}

namespace
{
// The lookup before emplace spares later duplicates the climb to the root that describing them
// would cost.
void collectBypassSources (const juce::ValueTree& tree, std::map<juce::String, juce::String>& result, const TreeReads& read)
{
    // The first connection in the walk's order wins, as in getDynamicBypassSource.
    if (isBypassConnection (tree, read))
        if (const auto nodeId = read (tree, Keys::NodeId).toString(); result.find (nodeId) == result.end())
            result.emplace (nodeId, describeBypassSource (tree, read));

    for (const auto& child : read.childrenOf (tree))
        collectBypassSources (child, result, read);
}
} // namespace

// Gathers the sources of all bypass-linked nodes in one walk, keyed by the controlled node's id,
// instead of searching the tree once per node. A null relay reads the tree directly.
std::map<juce::String, juce::String> collectDynamicBypassSources (const juce::ValueTree& networkTree, const TreeRelay* relay)
{
    std::map<juce::String, juce::String> result;
    collectBypassSources (networkTree, result, TreeReads { relay });
    return result;
}
} // namespace patchgraph
