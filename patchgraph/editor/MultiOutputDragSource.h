#pragma once

#include "patchgraph/core/InterpretedNode.h"

namespace patchgraph
{
/** A drag handle of one output of a node with several control outputs. The network view finds
    the handles among its components through this interface and draws the cables of their
    outputs. Message thread. */
class MultiOutputDragSource
{
public:
    virtual ~MultiOutputDragSource() = default;

    virtual WrapperNode* getNode() const = 0;
    virtual int getOutputIndex() const = 0;
    virtual int getNumOutputs() const = 0;

    /** True when the output exists and one of its connections targets the parameter. */
    virtual bool isConnectedTo (const Parameter* p) const;

    /** The "SwitchTarget" tree of output index of the node; invalid when there is none. */
    static juce::ValueTree getOutputTree (const NodeBase* node, int index);

    /** The number of outputs the node's tree holds. */
    static int getNumOutputsOf (const NodeBase* node);
};
} // namespace patchgraph
