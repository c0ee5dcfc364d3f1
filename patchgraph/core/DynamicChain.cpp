/*
 * Turns the stored connections of a control output into one object that values can be sent to, and
 * carries those values on to the connected parameters. buildTargetChain resolves nodes and
 * parameters through the network and gives back either a lone target or a chain filled through
 * addTarget. After that, send reads the chain's lists and ranges without a lock, so a chain must
 * be complete before it is installed. The range and trait helpers decide whether a connection
 * needs any conversion.
 */
#include "patchgraph/core/DynamicChain.h"

#include "patchgraph/core/DspNetwork.h"

#include <cmath>

namespace patchgraph::parameter
{
namespace Keys = NetworkKeys;

template <bool scaled>
void dynamic_chain<scaled>::addTarget (dynamic_base::Ptr target, bool unscaled, const ParameterRange& targetRange)
{
    // The three lists run in parallel: send uses one index for all of them, so each target needs
    // an entry in every list.
    targets.add (target);
    unscaledFlags.add (unscaled);
    targetRanges.add (targetRange);
}

template <>
void dynamic_chain<false>::send (double value)
{
    lastValue.store (value);

    for (auto* t : targets)
        t->send (value);
}

template <>
void dynamic_chain<true>::send (double value)
{
    lastValue.store (value);

    const auto& r = range.rng;
    auto u = value;

    // Brings the value to 0..1 within the source range. With a range of 0 to 10 and skew 1, a
    // value of 2.5 becomes 0.25, or 0.75 when inverted.
    if (! identity)
    {
        if (r.skew != 1.0)
            u = std::pow ((value - r.start) / (r.end - r.start), r.skew);
        else if (r.interval != 0.0)
            u = (snapDownToStep (r, value) - r.start) / (r.end - r.start);
        else
            u = (value - r.start) / (r.end - r.start);

        if (range.inverted)
            u = 1.0 - u;
    }

    for (int i = 0; i < targets.size(); ++i)
    {
        auto* t = targets.getObjectPointerUnchecked (i);

        if (unscaledFlags.getUnchecked (i))
        {
            t->send (value);
            continue;
        }

        // Starts from u again for each target, so that one target's inversion does not carry over
        // to the next.
        auto w = u;
        const auto& tr = targetRanges.getReference (i);

        if (! tr.isIdentity())
        {
            const auto& tn = tr.rng;

            if (tr.inverted)
                w = 1.0 - w;

            if (tn.skew != 1.0)
            {
                // exp (log (w) / skew) is w to the power of 1 / skew, the reverse of the pow
                // above. With w = 0.25, skew 0.5 and a target of 100 to 200 it gives 0.0625, so
                // 106.25 is sent. At w = 0 the log is minus infinity and exp returns 0, which
                // lands on start for a positive skew.
                w = tn.start + (tn.end - tn.start) * std::exp (std::log (w) / tn.skew);
            }
            else
            {
                w = snapDownToStep (tn, tn.start + (tn.end - tn.start) * w);
            }
        }

        t->send (w);
    }
}

// The members are defined in this source file, so code that only sees the header links against
// these two instantiations.
template class dynamic_chain<false>;
template class dynamic_chain<true>;

//==============================================================================
bool isUnscaledTarget (const juce::ValueTree& parameterTree)
{
    // The factory path is read from the node's tree, two levels above the parameter's.
    return isUnscaledTarget (parameterTree.getParent().getParent()[Keys::FactoryPath].toString(), parameterTree[Keys::ID].toString());
}

bool isUnscaledTarget (const juce::String& factoryPath, const juce::String& parameterId)
{
    // "a.b" gives "b"; a path without a dot gives an empty string and so ends in false below.
    const auto nodeType = factoryPath.fromFirstOccurrenceOf (".", false, false);

    if (nodeType.isEmpty() || parameterId.isEmpty())
        return false;

    const NodeTraitRegistry::Reference registry;
    return registry->isInNodeList (nodeType, parameterId);
}

bool rangesAreEqual (const ParameterRange& a, const ParameterRange& b)
{
    if (a.inverted != b.inverted)
        return false;

    const auto& x = a.rng;
    const auto& y = b.rng;

    if (x.start == y.start && x.end == y.end && x.interval == y.interval && x.skew == y.skew)
        return true;

    // The tolerance is absolute, whatever the width of the range: starts of 0 and 0.0005 count as
    // equal, 0 and 0.01 do not.
    const auto maxDelta = juce::jmax (std::abs (x.start - y.start),
                                      std::abs (juce::jmax (x.end, x.start) - juce::jmax (y.end, y.start)),
                                      std::abs (x.interval - y.interval),
                                      std::abs (x.skew - y.skew));
    return maxDelta < 0.001;
}

// All or nothing: one connection that fails to resolve makes the result null, even when earlier
// ones succeeded. MultiOutputSlot relies on this to tell that its connections are still
// unresolved.
dynamic_base::Ptr buildTargetChain (NodeBase* sourceNode, const juce::ValueTree& connectionsTree, bool scaled)
{
    if (sourceNode == nullptr || ! connectionsTree.isValid() || connectionsTree.getNumChildren() == 0)
        return nullptr;

    auto* network = sourceNode->getRootNetwork();

    if (network == nullptr)
        return nullptr;

    const auto sourceTree = connectionsTree.getParent();
    const auto sourceRange = readRangeFromTree (sourceTree, RangeKeySet::NetworkKeys);
    const auto single = connectionsTree.getNumChildren() == 1;

    dynamic_base::Ptr chain;

    const auto appendTo = [&] (dynamic_base::Ptr target, bool unscaled, const ParameterRange& targetRange) {
        if (chain == nullptr)
        {
            // The same flag picks the type here and in the casts below, which keeps those static
            // casts valid.
            if (scaled)
                chain = new dynamic_chain<true>();
            else
                chain = new dynamic_chain<false>();

            chain->readRangeFrom (sourceTree);
        }

        // The chain exists by now, so a parameter without a target object adds no entry but does
        // not make the result null.
        if (target == nullptr)
            return;

        if (scaled)
            static_cast<dynamic_chain<true>*> (chain.get())->addTarget (target, unscaled, targetRange);
        else
            static_cast<dynamic_chain<false>*> (chain.get())->addTarget (target, unscaled, targetRange);
    };

    for (const auto& c : connectionsTree)
    {
        auto* targetNode = network->getNodeWithId (c[Keys::NodeId].toString());

        if (targetNode == nullptr)
            return nullptr;

        network->getErrorHandler().removeError (targetNode, Error::UnscaledModRangeMismatch);

        const auto parameterId = c[Keys::ParameterId].toString();
        dynamic_base::Ptr target;
        ParameterRange targetRange;
        bool unscaled = false;

        if (parameterId == Keys::Bypassed.toString())
        {
            if (dynamic_cast<SoftBypassTarget*> (targetNode) == nullptr)
            {
                network->getErrorHandler().addError (targetNode, Error { Error::IllegalBypassConnection, 0, 0 }, "Can't add a bypass here");
                return nullptr;
            }

            target = new NodeBase::DynamicBypassParameter (targetNode, 0.5, 1.0);
        }
        else
        {
            auto* p = targetNode->getParameterFromName (parameterId);

            if (p == nullptr)
                return nullptr;

            // From the tree: the parameter's own target may not have read an edit yet.
            target = p->getDynamicParameter();
            targetRange = readRangeFromTree (p->getTreeWithValue(), RangeKeySet::NetworkKeys);
            unscaled = isUnscaledTarget (p->getTreeWithValue());
        }

        // With equal ranges, normalising and mapping back would cancel out, so the lone target can
        // take the value directly.
        if (single && target != nullptr && (! scaled || unscaled || rangesAreEqual (targetRange, sourceRange)))
            return target;

        appendTo (target, unscaled, targetRange);
    }

    return chain;
}
} // namespace patchgraph::parameter
