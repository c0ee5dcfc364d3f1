#pragma once

#include "patchgraph/core/DynamicParameter.h"
#include "patchgraph/core/containers/CloneNode.h"

#include <array>
#include <atomic>
#include <vector>

namespace patchgraph
{
class Parameter;
}

namespace patchgraph::parameter
{
/** The output of the clone nodes: connected to a parameter in the first clone of a clone
    container, it keeps one target per clone (the same parameter in every clone) and sends each
    clone its own value. When the container's clones change it finds the targets again and
    sends every clone its last value; the node's clone-count listener hears the container's
    clone count.

    With range conversion on, values are normalised and mapped into each target's range
    (inverted, skewed, stepped down to the interval); off, they arrive as sent.

    sendToClone runs on any thread, the audio thread too: it records the value (room for
    maxClones clones, no allocation), takes one attempt at the target list and skips the send
    while a rebuild swaps the list; the rebuild then sends every recorded value again.
    Connecting and rebuilding run on the message thread.
*/
class clone_holder : public dynamic_base_holder
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<clone_holder>;
    static constexpr int maxClones = CloneNode::maxDuplicates;

    clone_holder();
    ~clone_holder() override;

    /** Connects to the clone container above the target node (null for both disconnects). A
        node outside any container gets an error and stays unconnected. */
    void setParameter (NodeBase* node, dynamic_base::Ptr newTarget) override;

    /** Any thread: records v for the clone and sends it to the clone's targets; a value that is
        not finite or a clone index outside 0 to maxClones - 1 changes nothing. */
    void sendToClone (int cloneIndex, double v) noexcept;

    /** Finds the targets in the container's clones and sends every recorded value again. */
    void rebuildCloneTargets (NodeBase* container);

    void setConvertRange (bool shouldConvert) noexcept { convertRange = shouldConvert; }
    void setCloneListener (wrap::clone_manager::Listener* l) { listenerRef = l; }

    /** The last value recorded for the clone, or NaN when it has none. */
    double getLastCloneValue (int cloneIndex) const noexcept;

    /** Message thread: the number of clones that have a target list (with or without targets). */
    int getNumCloneTargets() const;

    /** The parameter below root whose target is t, depth first; null when none is. */
    static Parameter* getParameterForDynamicParameter (NodeBase* root, dynamic_base* t);

    /** The parameter at the place of parameter p in every clone of its container, in clone
        order: one entry per clone, null where a clone has no parameter there. Empty, with an
        error on the container, when p is not in the first clone. */
    static juce::Array<Parameter*> collectCloneParameters (Parameter* p);

private:
    struct Target
    {
        dynamic_base::Ptr target;
        ParameterRange range;
        bool unscaled = false;
    };

    using CloneTargets = std::vector<std::vector<Target>>;

    void detach();
    void swapTargets (CloneTargets& newTargets);
    void deliver (const std::vector<Target>& targets, double v) const;

    dynamic_base::Ptr heldTarget;
    juce::WeakReference<NodeBase> cloneContainer;
    juce::WeakReference<wrap::clone_manager::Listener> listenerRef;
    bool convertRange = true;

    std::array<std::atomic<double>, maxClones> lastValues;

    mutable norvo::SpinReadWriteLock cloneLock;
    CloneTargets targets;

    JUCE_DECLARE_WEAK_REFERENCEABLE (clone_holder)
};
} // namespace patchgraph::parameter
