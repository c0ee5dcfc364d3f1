#pragma once

namespace patchgraph
{
class Parameter;
class WrapperNode;

/** What the network view asks a drag handle of one output of a multi-output node, to draw
    the cables from that output to the parameters it drives. Message thread. */
class MultiOutputDragSource
{
public:
    virtual ~MultiOutputDragSource() = default;

    /** The node that owns the outputs, null when it is gone or not a wrapper node. */
    virtual WrapperNode* getNode() const = 0;
    virtual int getOutputIndex() const = 0;
    virtual int getNumOutputs() const = 0;

    /** True when this output has a connection to the parameter. */
    virtual bool isConnectedTo (const Parameter* p) const = 0;
};
} // namespace patchgraph
