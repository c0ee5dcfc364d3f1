#include "patchgraph/core/DynamicParameter.h"

namespace patchgraph::parameter
{
dynamic_base::dynamic_base (void* targetObject, Function targetFunction) : object (targetObject), function (targetFunction)
{
}

dynamic_base::~dynamic_base() = default;

void dynamic_base::send (double value)
{
    lastValue.store (value);

    if (object != nullptr && function != nullptr)
        function (object, value);
}

void dynamic_base::readRangeFrom (const juce::ValueTree& tree)
{
    range = readRangeFromTree (tree, RangeKeySet::NetworkKeys);
    identity = range.isIdentity();
}
} // namespace patchgraph::parameter
