/*
 * Turns the text of the "BlockSize" property into a power of two and requests it as the chunk
 * length when the property's value changes.
 */
#include "patchgraph/core/containers/FixedBlockXNode.h"

#include "engine/core/identifiers/SharedIdentifiers.h"

namespace patchgraph
{
FixedBlockXNode::FixedBlockXNode (DspNetwork* network, juce::ValueTree data)
    : AdjustableBlockNode (network, data, defaultLength, Bypass::WholeBlocks),
      blockSizeProperty (NetworkKeys::BlockSize, juce::String (defaultLength))
{
    attachTreeListeners (true);
    blockSizeProperty.initialise (this);
    blockSizeProperty.setAdditionalCallback ([this] (juce::Identifier id, juce::var v) {
        if (id == NetworkKeys::Value)
            requestLength (parseLength (v));
    });
}

int FixedBlockXNode::parseLength (const juce::var& value)
{
    const auto n = value.toString().getLargeIntValue();

    // 2^30 is the largest power of two an int holds, so the cast loses nothing. "128" gives 128;
    // "100" gives 64.
    if (n >= 8 && n <= (1 << 30) && juce::isPowerOfTwo (n))
        return (int) n;

    return defaultLength;
}
} // namespace patchgraph
