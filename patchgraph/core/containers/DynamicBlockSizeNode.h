#pragma once

#include "patchgraph/core/containers/AdjustableBlockNode.h"

namespace patchgraph
{
/** "container.dynamic_blocksize": the children run in chunks of the length its "BlockSize"
    parameter picks (an index into 1, 8, 16, ... 512; 1 means single frames). Bypassed, the block
    passes untouched. */
class DynamicBlockSizeNode : public AdjustableBlockNode
{
public:
    DynamicBlockSizeNode (DspNetwork* network, juce::ValueTree data);

    static NodeBase* create (DspNetwork* network, juce::ValueTree data) { return new DynamicBlockSizeNode (network, data); }

    juce::String getDescriptionText() const override { return "A container that processes its childnode with a dynamic buffer size"; }
    ParameterSpecList getParameterSpecs() const override;
    bool usesFixedParameters() const override { return true; }

    /** "BlockSize", from any thread: the length of lengthForIndex, unless that is 0. */
    static void setBlockSizeIndex (void* obj, double value);

    /** The length an index picks, rounded half to even; 0 for an index outside 0 .. 7. */
    static int lengthForIndex (double value);
};
} // namespace patchgraph
