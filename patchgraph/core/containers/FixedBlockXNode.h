#pragma once

#include "patchgraph/core/containers/AdjustableBlockNode.h"

namespace patchgraph
{
/** "container.fix_blockx": the children run in chunks of the length its "BlockSize" property
    names, any power of two from 8 up; any other text falls back to 64 and the property keeps
    what was entered. Bypassed, the children are prepared for the whole block and still get
    the chunks. */
class FixedBlockXNode : public AdjustableBlockNode
{
public:
    static constexpr int defaultLength = 64;

    FixedBlockXNode (DspNetwork* network, juce::ValueTree data);

    static NodeBase* create (DspNetwork* network, juce::ValueTree data) { return new FixedBlockXNode (network, data); }

    juce::String getDescriptionText() const override { return "Split the audio signal into adjustable fixed length chunks"; }

    /** The length a property text stands for: its leading number when that is a power of two
        of at least 8, else 64. */
    static int parseLength (const juce::var& value);

    /** The sizes the header editor offers. */
    static juce::StringArray getOfferedSizes() { return { "8", "16", "32", "64", "128", "256" }; }

private:
    NodePropertyT<juce::String> blockSizeProperty;
};
} // namespace patchgraph
