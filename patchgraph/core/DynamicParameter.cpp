#include "patchgraph/core/DynamicParameter.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace patchgraph::parameter
{
dynamic_base::dynamic_base (void* targetObject, Function targetFunction) : object (targetObject), function (targetFunction)
{
}

dynamic_base::~dynamic_base() = default;

void dynamic_base::send (double value)
{
    // One NaN would stay in a filter's or an envelope's state for good.
    if (! std::isfinite (value))
        return;

    lastValue.store (value);

    if (object != nullptr && function != nullptr)
        function (object, value);
}

void dynamic_base::readRangeFrom (const juce::ValueTree& tree)
{
    range = readRangeFromTree (tree, RangeKeySet::NetworkKeys);
    identity = range.isIdentity();
}

//==============================================================================
namespace
{
// The outputs this thread is sending through right now. A network file can connect cable nodes
// in a ring, or one to itself; an output met again on the chain ends the round there, as the
// sends would recurse until the stack ran out. Any thread, the audio thread too: no allocation.
struct SendChain
{
    static constexpr int maxDepth = 64;

    bool holds (const void* holder) const noexcept { return std::find (holders.begin(), holders.begin() + depth, holder) != holders.begin() + depth; }

    std::array<const void*, maxDepth> holders {};
    int depth = 0;
};

thread_local SendChain sendChain;

struct ChainScope
{
    explicit ChainScope (const void* holder) noexcept : entered (sendChain.depth < SendChain::maxDepth && ! sendChain.holds (holder))
    {
        if (entered)
            sendChain.holders[(size_t) sendChain.depth++] = holder;
    }

    ~ChainScope()
    {
        if (entered)
            --sendChain.depth;
    }

    const bool entered;
};
} // namespace

void dynamic_base_holder::send (double value)
{
    const ChainScope chain (this);

    if (! chain.entered)
        return;

    lastValue.store (value);

    const norvo::SpinReadWriteLock::ReadScope rs (targetLock);

    if (target != nullptr)
        target->send (value);
}

// These may run on another thread than the rebind that swaps the target (the interface reads
// the value while a script reconnects): the read side keeps the target from being released.
double dynamic_base_holder::getLastValue() const
{
    const norvo::SpinReadWriteLock::ReadScope rs (targetLock);

    if (auto* t = target.get())
        return t->getLastValue();

    return lastValue.load();
}

ParameterRange dynamic_base_holder::getTargetRange() const
{
    const norvo::SpinReadWriteLock::ReadScope rs (targetLock);

    if (auto* t = target.get())
        return t->getTargetRange();

    return {};
}

void dynamic_base_holder::readRangeFrom (const juce::ValueTree& tree)
{
    const norvo::SpinReadWriteLock::ReadScope rs (targetLock);

    if (! forwarding && target != nullptr)
        target->readRangeFrom (tree);
}

void dynamic_base_holder::setParameter (NodeBase*, dynamic_base::Ptr newTarget)
{
    if (auto* other = dynamic_cast<dynamic_base_holder*> (newTarget.get()); other != nullptr && other->isForwarding())
        newTarget = other->getTarget();

    const auto current = getLastValue();

    {
        const norvo::SpinReadWriteLock::WriteScope ws (targetLock);
        std::swap (target, newTarget);
    }

    // No sender is inside the old target any more; it goes outside the lock.
    newTarget = nullptr;

    lastValue.store (current);
    send (current);
}
} // namespace patchgraph::parameter
