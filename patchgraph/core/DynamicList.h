#pragma once

#include "patchgraph/core/ConnectionSourceManager.h"
#include "patchgraph/core/DynamicParameter.h"
#include "patchgraph/core/NodeProperty.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/core/threading/SpinReadWriteLock.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace patchgraph::parameter
{
/** The outputs of a node that drives several targets at once (cross-fader, xy pad, slider bank,
    an envelope's "CV" and "GT"): one output per "SwitchTarget" child of the node's
    "SwitchTargets" tree, each with its own connections, whose number follows the node property
    "NumParameters". Values count as normalised: every connection maps them into its target's
    range.

    Tree changes, initialise and rebuilds run on the thread that edits the node tree. Sends run
    on any thread, the audio thread too: a send records the value, takes one attempt at the
    list's lock and skips the output while a rebuild swaps the outputs; the rebuild then sends
    every recorded value again, so no value is lost and no send reaches an output that is gone.
    A send allocates nothing and never waits.
*/
class dynamic_list : public juce::ReferenceCountedObject
{
public:
    /** The most outputs a list has; a larger "NumParameters" is limited to it and reported. */
    static constexpr int maxRecordedOutputs = 128;

    /** One output: owns the connections under its "SwitchTarget" child and sends through its
        holder to the targets they name. */
    class MultiOutputSlot : public ConnectionSourceManager
    {
    public:
        /** Starts with the given value as the output's value and resolves the connections
            whose targets exist. */
        MultiOutputSlot (NodeBase* node, const juce::ValueTree& switchTarget, double initialValue);
        ~MultiOutputSlot() override;

        /** Builds the target chain from the "Connections" child (normalised) and installs it. */
        void rebuildConnections() override;

        dynamic_base_holder& getHolder() noexcept { return *holder; }
        const juce::ValueTree& getSwitchTarget() const noexcept { return switchTarget; }
        NodeBase* getNode() const noexcept { return node.get(); }

        /** Connections are stored but none reached a target yet. */
        bool hasUnresolvedConnections() const;

    private:
        juce::ValueTree switchTarget;
        juce::WeakReference<NodeBase> node;
        dynamic_base_holder::Ptr holder { new dynamic_base_holder() };

        JUCE_DECLARE_WEAK_REFERENCEABLE (MultiOutputSlot)
    };

    dynamic_list();
    virtual ~dynamic_list();

    /** Binds the list to the node's tree: creates "SwitchTargets" when missing, drops a
        "ModulationTargets" child, builds one output per stored child and follows the children
        and "NumParameters" from then on. Outputs whose connections name nodes that do not exist
        yet are built again once the network has been built; those that still cannot be
        resolved then are reported as the node's error. */
    void initialise (NodeBase* node);

    /** Any thread: records v as output I's value and sends it there when the output exists; a
        value that is not finite is dropped. */
    template <int I>
    void send (double v) noexcept
    {
        sendTo (I, v);
    }

    /** Any thread: the same for an index known at run time; a negative index sends nothing. */
    void sendTo (int index, double v) noexcept;

    /** Any thread. */
    int getNumOutputs() const noexcept { return numOutputs.load(); }

    /** What output i shows: its target's value, or the last value sent; 0 for a missing output.
        Not on the audio thread. */
    double getDisplayValue (int index) const;

    /** The last value sent to output i (0 when none was or it is not recorded). */
    double getLastValue (int index) const noexcept;

    /** Gives a node exactly n outputs whatever its tree held, without running the property's
        callback (nodes with a fixed number of outputs call it after initialise). */
    void setFixedNumOutputs (int n);

    /** The "NumParameters" change: brings the children to the wanted number in one step, then
        rebuilds once. */
    void updateNumParameters (const juce::Identifier&, const juce::var&);

    /** Replaces every output by a new one built from the "SwitchTarget" children (others are
        reported and left out); false when an output keeps connections that cannot be resolved
        yet. */
    bool rebuildMultiOutputSlots();

    /** Records again what the tree got wrong (a preparation clears a node's errors); nodes call
        it from their prepare. */
    void reportProblems() const;

    /** Called with the number of outputs after every rebuild, once per change of the children
        (a change of "NumParameters" by several outputs is one rebuild). */
    void setRebuildCallback (std::function<void (int numOutputs)> f) { rebuildCallback = std::move (f); }

    NodeBase* getParentNode() const noexcept { return parentNode.get(); }
    juce::ValueTree getSwitchTargetsTree() const { return switchTargets; }

    /** Message thread: the output's connection owner, null for a missing output. */
    MultiOutputSlot* getSlot (int index) const;

private:
    void onSwitchTargetChange (const juce::ValueTree& child, bool wasAdded);
    void rebuildOrRetry();
    bool retryRebuild();
    void report (const juce::String& message) const;
    void reportIfAny (const juce::String& message) const;
    void resendUntilStable (MultiOutputSlot& slot, int index, double sent);

    norvo::valuetree::ChildListener switchTargetListener;
    NodePropertyT<int> numParameters { NetworkKeys::NumParameters, 0 };
    bool updating = false, followingNumParameters = false, retryPending = false;
    juce::ValueTree switchTargets;
    juce::WeakReference<NodeBase> parentNode;
    std::function<void (int)> rebuildCallback;
    juce::String childProblem, countProblem;

    std::array<std::atomic<double>, maxRecordedOutputs> lastValues {};

    // Swapped under the write side; senders take one attempt at the read side.
    mutable norvo::SpinReadWriteLock slotLock;
    std::vector<std::unique_ptr<MultiOutputSlot>> slots;
    std::atomic<int> numOutputs { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (dynamic_list)
};
} // namespace patchgraph::parameter
