/*
 * Sends a value per clone to the matching parameter in that clone. setParameter finds the clone
 * container above a node and listens to it; each change there runs rebuildCloneTargets, which
 * resolves the held target, or each entry of a chain, to one list of targets per clone.
 * sendToClone records the value first and then only tries the lock, so a value that meets a swap
 * is not lost: the rebuild sends the recorded values again afterwards.
 */
#include "patchgraph/core/CloneHolder.h"

#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/DynamicChain.h"
#include "patchgraph/core/Parameter.h"

#include <cmath>
#include <limits>

namespace patchgraph::parameter
{
namespace
{
// Marks a clone that has had no value yet. NaN compares unequal even to itself, so it has to be
// tested with isnan.
constexpr double none = std::numeric_limits<double>::quiet_NaN();

// The search starts at the parent, so a node that is itself a clone container finds only one
// further out.
CloneNode* findCloneContainerAbove (NodeBase* node)
{
    for (auto* p = node != nullptr ? node->getParentNode() : nullptr; p != nullptr; p = p->getParentNode())
        if (auto* c = dynamic_cast<CloneNode*> (p))
            return c;

    return nullptr;
}

Parameter* findParameterWithTree (NodeBase* root, const juce::ValueTree& tree)
{
    Parameter* found = nullptr;

    // ValueTree equality means the same underlying node, not equal contents, so identical
    // parameters in different clones are told apart.
    if (root != nullptr)
        root->forEachNode ([&] (juce::WeakReference<NodeBase> n) {
            for (int i = 0; n != nullptr && i < n->getNumParameters(); ++i)
                if (auto* p = n->getParameterFromIndex (i); p != nullptr && p->getTreeWithValue() == tree)
                    found = p;

            return found != nullptr;
        });

    return found;
}

// What one connection of the held target stands for: a chain's entries, else the target.
std::vector<dynamic_base*> entriesOf (dynamic_base* t)
{
    std::vector<dynamic_base*> entries;

    if (auto* chain = dynamic_cast<dynamic_chain<true>*> (t))
    {
        for (int i = 0; i < chain->getNumTargets(); ++i)
            entries.push_back (chain->getTarget (i));
    }
    else if (auto* rawChain = dynamic_cast<dynamic_chain<false>*> (t))
    {
        for (int i = 0; i < rawChain->getNumTargets(); ++i)
            entries.push_back (rawChain->getTarget (i));
    }
    else if (t != nullptr)
    {
        entries.push_back (t);
    }

    return entries;
}
} // namespace

clone_holder::clone_holder()
{
    // Zeros here would be sent to every clone by the first rebuild.
    for (auto& v : lastValues)
        v.store (none);
}

clone_holder::~clone_holder()
{
    masterReference.clear();
}

void clone_holder::detach()
{
    // The cast gives null both for a holder that was never attached and for a container that has
    // been deleted, and then there is nothing to unregister.
    if (auto* old = dynamic_cast<CloneNode*> (cloneContainer.get()))
    {
        old->cloneChangeBroadcaster.removeListener (*this);
        old->removeListener (listenerRef.get());
    }

    cloneContainer = nullptr;
}

void clone_holder::setParameter (NodeBase* node, dynamic_base::Ptr newTarget)
{
    heldTarget = newTarget;
    detach();

    if (node == nullptr || heldTarget == nullptr)
    {
        // Swapping in an empty list stops delivery but leaves lastValues alone, so a target set
        // later receives the last values.
        CloneTargets empty;
        swapTargets (empty);
        return;
    }

    auto* container = findCloneContainerAbove (node);

    if (container == nullptr)
    {
        if (auto* network = node->getRootNetwork())
            network->getErrorHandler().addError (node, Error { Error::CloneMismatch, 0, 0 }, "Can't connect clone source to uncloned node");

        // Goes through the null branch above, which drops the held target and the old clone
        // targets, and so ends after one step.
        setParameter (nullptr, nullptr);
        return;
    }

    cloneContainer = container;
    rebuildCloneTargets (container);

    // The broadcaster tells the container itself after every check of its clones.
    container->cloneChangeBroadcaster.addListener (
        *this, [] (clone_holder& h, NodeBase* c) { h.rebuildCloneTargets (c); }, false);
    container->addListener (listenerRef.get());
}

void clone_holder::rebuildCloneTargets (NodeBase* container)
{
    CloneTargets built;
    bool first = true;

    for (auto* entry : entriesOf (heldTarget.get()))
    {
        // The entry belongs to one parameter, in the first clone if the connection is valid; the
        // matches in the other clones are found from that parameter.
        auto* p = getParameterForDynamicParameter (container, entry);

        if (p == nullptr)
        {
            // The first entry decides whether there is anything to connect, so without it the list
            // stays empty. A later entry that is not found is just left out.
            if (first)
                break;

            continue;
        }

        // The container copies range edits to every clone after the first clone has them.
        const auto unscaled = isUnscaledTarget (p->getTreeWithValue());
        const auto targetRange = readRangeFromTree (p->getTreeWithValue(), RangeKeySet::NetworkKeys);
        const auto perClone = collectCloneParameters (p);

        // The first entry also fixes the number of clones. A chain of 2 entries over 3 clones
        // gives 3 lists of 2 targets; if the first entry finds no clones the size is 0 and later
        // entries add nothing.
        if (first)
            built.resize ((size_t) perClone.size());

        for (int i = 0; i < perClone.size() && i < (int) built.size(); ++i)
            if (auto* cp = perClone[i]; cp != nullptr && cp->getDynamicParameter() != nullptr)
                built[(size_t) i].push_back ({ cp->getDynamicParameter(), targetRange, unscaled });

        first = false;
    }

    swapTargets (built);

    // Sends that came during the swap were skipped; their values are recorded.
    for (int i = 0; i < maxClones; ++i)
        if (const auto v = lastValues[(size_t) i].load(); ! std::isnan (v))
            sendToClone (i, v);
}

void clone_holder::swapTargets (CloneTargets& newTargets)
{
    {
        // Only the swap happens under the write lock. Freeing the old targets here as well would
        // make more sends fail their try.
        const norvo::SpinReadWriteLock::WriteScope ws (cloneLock);
        std::swap (targets, newTargets);
    }

    // The old targets are released outside the lock.
    newTargets.clear();
}

void clone_holder::sendToClone (int cloneIndex, double v) noexcept
{
    if (cloneIndex < 0 || cloneIndex >= maxClones || ! std::isfinite (v))
        return;

    // Must come before the try: if a swap holds the lock, this record is what the rebuild sends
    // afterwards.
    lastValues[(size_t) cloneIndex].store (v);

    const norvo::SpinReadWriteLock::TryReadScope rs (cloneLock);

    if (rs.hasReadAccess() && cloneIndex < (int) targets.size())
        deliver (targets[(size_t) cloneIndex], v);
}

void clone_holder::deliver (const std::vector<Target>& cloneTargets, double v) const
{
    for (const auto& t : cloneTargets)
    {
        auto out = v;

        if (convertRange && ! t.unscaled)
        {
            const auto& r = t.range.rng;
            // An inverted range is mirrored before scaling, so 0.75 becomes 0.25.
            const auto x = t.range.inverted ? 1.0 - v : v;

            // For a range of 20 to 220 with skew 2, x = 0.25 gives exp (log (0.25) / 2) = 0.5 and
            // so 120. At x = 0 the logarithm is minus infinity and, for a positive skew, the
            // result is the start. Only the branch without skew snaps to the step.
            out = r.skew != 1.0 ? r.start + (r.end - r.start) * std::exp (std::log (x) / r.skew) : snapDownToStep (r, r.start + (r.end - r.start) * x);
        }

        t.target->send (out);
    }
}

double clone_holder::getLastCloneValue (int cloneIndex) const noexcept
{
    return (cloneIndex >= 0 && cloneIndex < maxClones) ? lastValues[(size_t) cloneIndex].load() : none;
}

int clone_holder::getNumCloneTargets() const
{
    // Counts clones rather than single targets: 2 chain entries over 3 clones give 3.
    return (int) targets.size();
}

Parameter* clone_holder::getParameterForDynamicParameter (NodeBase* root, dynamic_base* t)
{
    Parameter* found = nullptr;

    if (root != nullptr)
        root->forEachNode ([&] (juce::WeakReference<NodeBase> n) {
            for (int i = 0; n != nullptr && found == nullptr && i < n->getNumParameters(); ++i)
                if (auto* p = n->getParameterFromIndex (i); p != nullptr && p->getDynamicParameter() == t)
                    found = p;

            return found != nullptr;
        });

    return found;
}

juce::Array<Parameter*> clone_holder::collectCloneParameters (Parameter* p)
{
    juce::Array<Parameter*> result;
    // A null parameter ends in the early return below, so p can be used freely after it.
    auto* container = findCloneContainerAbove (p != nullptr ? p->getParentNode() : nullptr);

    if (container == nullptr)
        return result;

    auto* network = container->getRootNetwork();

    // Only the error this search recorded goes: a clone that differs in structure stays reported.
    static const juce::String notFirst ("You need to connect the first clone");

    // Both kinds of mismatch share one error code, so the text of the message tells them apart.
    if (network != nullptr && network->getErrorHandler().getErrorMessage (container).endsWith (notFirst))
        network->getErrorHandler().removeError (container, Error::CloneMismatch);

    int cloneIndex = -1;
    const auto trees = container->collectCloneTrees (p->getTreeWithValue(), cloneIndex);

    // Covers a parameter in a later clone as well as an index left at -1.
    if (cloneIndex != 0)
    {
        if (network != nullptr)
            network->getErrorHandler().addError (container, Error { Error::CloneMismatch, 0, 0 }, notFirst);

        return result;
    }

    // One entry per clone, so a clone without the parameter moves no later clone.
    for (const auto& t : trees)
        result.add (t.isValid() ? findParameterWithTree (container, t) : nullptr);

    return result;
}
} // namespace patchgraph::parameter
