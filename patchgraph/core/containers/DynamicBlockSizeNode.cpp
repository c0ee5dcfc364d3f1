/*
 * Turns the value of one "BlockSize" parameter into a chunk length and hands it to requestLength.
 * getParameterSpecs names setBlockSizeIndex as the callback, which asks lengthForIndex and drops a
 * value that picks no length.
 */
#include "patchgraph/core/containers/DynamicBlockSizeNode.h"

#include "engine/core/identifiers/SharedIdentifiers.h"

#include <cmath>

namespace patchgraph
{
namespace
{
constexpr int lengths[] = { 1, 8, 16, 32, 64, 128, 256, 512 };
constexpr int defaultIndex = 4;
} // namespace

DynamicBlockSizeNode::DynamicBlockSizeNode (DspNetwork* network, juce::ValueTree data)
    : AdjustableBlockNode (network, data, lengths[defaultIndex], Bypass::PassThrough)
{
    // The Parameters tree stays unwatched: createFixedParameters makes the one parameter from the
    // specs.
    attachTreeListeners (false);
    createFixedParameters();
}

ParameterSpecList DynamicBlockSizeNode::getParameterSpecs() const
{
    juce::StringArray names;

    for (auto l : lengths)
        names.add (juce::String (l));

    ParameterSpec p (NetworkKeys::BlockSize.toString(), ParameterRange (0.0, 7.0, 1.0));
    p.index = 0;
    p.defaultValue = (float) defaultIndex;
    p.setValueNames (names);
    p.callbackObject = const_cast<DynamicBlockSizeNode*> (this);
    p.callbackFunction = setBlockSizeIndex;
    return { p };
}

int DynamicBlockSizeNode::lengthForIndex (double value)
{
    if (! std::isfinite (value))
        return 0;

    const auto index = std::nearbyint (value);

    // Compared as double, since casting a huge value to int is undefined. 2.5 rounds to 2 and
    // picks 16.
    if (index >= 0.0 && index < (double) std::size (lengths))
        return lengths[(int) index];

    return 0;
}

void DynamicBlockSizeNode::setBlockSizeIndex (void* obj, double value)
{
    if (const auto length = lengthForIndex (value); length > 0)
        static_cast<DynamicBlockSizeNode*> (obj)->requestLength (length);
}
} // namespace patchgraph
