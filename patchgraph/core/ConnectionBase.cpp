#include "patchgraph/core/ConnectionBase.h"

#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/PartScriptCalls.h"
#include "patchgraph/core/InterpretedNode.h"

namespace patchgraph
{
namespace Keys = NetworkKeys;

namespace
{
ConnectionBase& connectionOf (norvo::ApiClass& self)
{
    return static_cast<ConnectionBase&> (self);
}

juce::ValueTree nodeTreeAbove (juce::ValueTree t)
{
    for (t = t.getParent(); t.isValid(); t = t.getParent())
        if (t.hasType (Keys::Node))
            return t;

    return {};
}

int typeOf (const juce::ValueTree& connection)
{
    const auto parent = connection.getParent().getParent();

    if (parent.hasType (Keys::Parameter))
        return ConnectionBase::Macro;

    if (parent.hasType (Keys::SwitchTarget))
        return ConnectionBase::SwitchOutput;

    if (connection.getParent().hasType (Keys::ModulationTargets))
        return ConnectionBase::Modulation;

    return ConnectionBase::Unknown;
}
} // namespace

ConnectionBase::ConnectionBase (DspNetwork* n, const juce::ValueTree& tree)
    : ConstScriptingObject (n != nullptr ? n->getScriptProcessor() : nullptr, 0), network (n),
      networkGate (n != nullptr ? n->getPartsGate() : norvo::EndGate::Handle()),
      type (typeOf (tree)),
      connectionTree (tree)
{
    registerScriptApi();

    if (n == nullptr)
        return;

    const auto sourceTree = nodeTreeAbove (connectionTree);

    for (auto* node : n->getNodeList())
        if (node->getValueTree() == sourceTree)
            sourceNode = node;

    const auto targetParameter = getTarget();

    resolvedSourceNode = resolveSource (sourceNode.get());

    if (auto* source = resolvedSourceNode.get(); source != nullptr && targetParameter != nullptr)
    {
        // The innermost tree that holds both ends; its node is the container whose block size
        // the connection is updated with.
        auto common = source->getValueTree();
        const auto targetTree = targetParameter->getTreeWithValue();

        while (common.isValid() && ! targetTree.isAChildOf (common))
            common = common.getParent();

        // A container's own parameter drives nodes inside it, at the container's rate.
        const auto container = common == source->getValueTree() ? common : common.getParent();

        for (auto* node : n->getNodeList())
            if (node->getValueTree() == container)
                commonContainer = node;
    }
}

ConnectionBase::~ConnectionBase() = default;

Parameter::Ptr ConnectionBase::getTarget() const
{
    auto* n = network.get();

    if (n == nullptr)
        return nullptr;

    auto* node = n->getNodeWithId (connectionTree[Keys::NodeId].toString());
    return node != nullptr ? node->getParameterHeld (connectionTree[Keys::ParameterId].toString()) : nullptr;
}

NodeBase* ConnectionBase::resolveSource (NodeBase* node)
{
    // Cables that drive each other in a ring have no source: the walk stops after every node.
    auto* network = node != nullptr ? node->getRootNetwork() : nullptr;
    const auto maxHops = network != nullptr ? network->getNodeList().size() : 0;

    for (int hops = 0; node != nullptr && hops <= maxHops; ++hops)
    {
        if (dynamic_cast<InterpretedCableNode*> (node) == nullptr)
            return node;

        auto* p = node->getParameterFromIndex (0);

        if (p == nullptr || ! (bool) p->getTreeWithValue()[Keys::Automated])
            return nullptr;

        auto c = p->findIncomingConnection();

        const auto sourceTree = nodeTreeAbove (c);
        node = nullptr;

        for (auto* n : network->getNodeList())
            if (n->getValueTree() == sourceTree && dynamic_cast<ModulationSourceNode*> (n) != nullptr)
                node = n;
    }

    return nullptr;
}

juce::Identifier ConnectionBase::getObjectName() const
{
    static const juce::Identifier name ("Connection");
    return name;
}

bool ConnectionBase::objectDeleted() const
{
    return ! connectionTree.isValid() || ! connectionTree.getParent().isValid();
}

NodeBase* ConnectionBase::getSourceNode (bool resolved) const
{
    // Past its network the source may stand a while longer, until its end handed to the message
    // thread runs there; it is no source of this connection any more.
    if (! isConnected() || networkGate.use().getPhase() != norvo::EndGate::Phase::standing)
        return nullptr;

    return resolved ? resolvedSourceNode.get() : sourceNode.get();
}

int ConnectionBase::getUpdateRate() const
{
    if (auto* c = commonContainer.get())
        return c->getLastBlockSize();

    return 0;
}

void ConnectionBase::disconnect()
{
    if (isConnected())
        connectionTree.getParent().removeChild (connectionTree, network != nullptr ? network->getUndoManager() : nullptr);
}

void ConnectionBase::registerScriptApi()
{
    using A = norvo::ApiClass;

    addFunction ("getTarget", 0, callWholeOrGone<ConnectionBase, [] (A& self, const juce::var*) {
                     return juce::var (connectionOf (self).getTarget().get());
                 }>);

    addFunction ("getSourceNode", 1, callWholeOrGone<ConnectionBase, [] (A& self, const juce::var* a) {
                     if (auto* n = connectionOf (self).getSourceNode ((bool) a[0]))
                         return juce::var (n);

                     return juce::var::undefined();
                 }>);

    addFunction ("disconnect", 0, changeWholeOrGone<ConnectionBase, [] (A& self, const juce::var*) {
                     connectionOf (self).disconnect();
                     return juce::var::undefined();
                 }>);

    addFunction ("isConnected", 0, callWholeOrGone<ConnectionBase, [] (A& self, const juce::var*) { return juce::var (connectionOf (self).isConnected()); }>);
    addFunction ("getConnectionType", 0, callWholeOrGone<ConnectionBase, [] (A& self, const juce::var*) { return juce::var (connectionOf (self).getConnectionType()); }>);
    addFunction ("getUpdateRate", 0, callWholeOrGone<ConnectionBase, [] (A& self, const juce::var*) { return juce::var (connectionOf (self).getUpdateRate()); }>);
}
} // namespace patchgraph
