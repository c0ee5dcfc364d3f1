#pragma once

#include "patchgraph/core/Parameter.h"

namespace patchgraph
{
class DspNetwork;
class NodeBase;

/** The script object of one connection. It only observes: weak references and the connection
    tree, so it stays usable (not connected) after the connection is gone. */
class ConnectionBase : public norvo::ConstScriptingObject
{
public:
    /** Connection types that "getConnectionType" reports. */
    enum Type
    {
        Unknown = 0,
        Modulation = 1,
        Macro = 2,
        SwitchOutput = 3
    };

    ConnectionBase (DspNetwork* network, const juce::ValueTree& connectionTree);
    ~ConnectionBase() override;

    juce::Identifier getObjectName() const override;
    bool objectDeleted() const override;
    bool objectExists() const override { return ! objectDeleted(); }

    /** The target as the network lists it now, held: a removed parameter's end may run on the
        message thread beside a script's call, so none is kept here. None past the network. */
    Parameter::Ptr getTarget() const;
    NodeBase* getSourceNode (bool resolved) const;
    bool isConnected() const { return connectionTree.getParent().isValid(); }
    int getConnectionType() const noexcept { return type; }
    int getUpdateRate() const;
    /** What the script's calls of the connection pass (see DspNetwork::getPartsGate). */
    const norvo::EndGate::Handle& getNetworkGate() const noexcept { return networkGate; }
    void disconnect();
    DspNetwork* getNetwork() const { return network.get(); }

    /** The node that really drives connections out of node: node itself, or for a cable node
        the modulation source behind it, followed through chained cables; null when no
        modulation source drives it. */
    static NodeBase* resolveSource (NodeBase* node);

private:
    void registerScriptApi();

    juce::WeakReference<DspNetwork> network;
    const norvo::EndGate::Handle networkGate;
    juce::WeakReference<NodeBase> sourceNode, resolvedSourceNode, commonContainer;
    int type = Unknown;
    juce::ValueTree connectionTree;
};
} // namespace patchgraph
