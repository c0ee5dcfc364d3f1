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
void dynamic_base_holder::send (double value)
{
    lastValue.store (value);

    const norvo::SpinReadWriteLock::ReadScope rs (targetLock);

    if (target != nullptr)
        target->send (value);
}

void dynamic_base_holder::setTarget (dynamic_base::Ptr newTarget)
{
    const norvo::SpinReadWriteLock::WriteScope ws (targetLock);
    target = std::move (newTarget);
}
} // namespace patchgraph::parameter
