#pragma once

#include "patchgraph/core/ConnectionSourceManager.h"
#include "patchgraph/core/NodeBase.h"
#include "patchgraph/core/NodeProperty.h"
#include "engine/core/updates/LockfreeAsyncUpdater.h"

#include <limits>

namespace patchgraph
{
/** The container part of a container node: keeps the child list in step with the "Nodes"
    tree, gives each child its parent and re-prepares the container when a child comes or
    goes. The list is changed under the write side of the network holder's lock once the
    network runs, so processing never sees it half changed.
*/
class NodeContainer : public norvo::AssignableObject
{
public:
    /** A user-made parameter of a container: its value goes through a holder to the
        parameters named under its "Connections", rebuilt whenever a connection or the
        parameter's own range changes. */
    class MacroParameter : public Parameter,
                           public ConnectionSourceManager
    {
    public:
        MacroParameter (NodeBase* container, const juce::ValueTree& parameterTree);
        ~MacroParameter() override;

        /** The holder stays the callback; the new target goes into it. */
        void setTargetCallback (parameter::dynamic_base::Ptr newTarget) override;
        void rebuildConnections() override;
        void leaveShownList() override;
        void leaveItsNode() override;

        parameter::dynamic_base_holder* getHolder() const noexcept { return holder.get(); }

        bool isEditing() const noexcept { return editMode; }
        void setEditing (bool shouldBeEditing) noexcept { editMode = shouldBeEditing; }

    private:
        norvo::valuetree::PropertyListener rangeListener;
        parameter::dynamic_base_holder::Ptr holder;
        bool editMode = false;
    };

    /** Prepares the container again with its stored specs, which may allocate: at once on the
        message thread, else from the message thread shortly after, so that a change made on
        the audio thread allocates nothing there. Until then the container runs as prepared.
        Any thread. */
    class DeferredPrepare : private norvo::LockfreeAsyncUpdater
    {
    public:
        explicit DeferredPrepare (NodeContainer& c);
        // Its owners hold it last, so this runs before the rest of the owner goes.
        ~DeferredPrepare() override { cancelAndWait(); }

        void request();

    private:
        void handleAsyncUpdate() override { owner.prepareAgain(); }

        NodeContainer& owner;
    };

    NodeContainer();
    ~NodeContainer() override;

    // Script index access to the children.
    void assign (int index, const juce::var& newValue) override;
    juce::var getAssignedValue (int index) const override;
    int getCachedIndex (const juce::var& indexExpression) const override;

    /** True where the parameters come from the node type, not from the user. */
    virtual bool usesFixedParameters() const { return false; }

    virtual bool isPolyphonic() const;
    virtual int getChildBlockSize() const { return lastSpecs.blockSize; }

    /** A block size times a factor, held to the int range rather than overflowing it. */
    static int scaledBlockSize (int blockSize, int factor) noexcept
    {
        return (int) juce::jlimit<juce::int64> (0, std::numeric_limits<int>::max(), (juce::int64) blockSize * (juce::int64) factor);
    }
    virtual double getChildSampleRate() const { return lastSpecs.sampleRate; }
    virtual void childStructureChanged (NodeBase* changedChild) {}

    /** The toolbar shown above the children (the macro toolbar by default), made through the
        node editor table; none without an editor layer. The caller owns it. Message thread. */
    virtual juce::Component* createToolbarComponent();

    /** The frame of the container in the editor canvas at the point, with its displayed
        children stacked (vertical) or side by side. Message thread. */
    juce::Rectangle<int> getContainerBounds (bool vertical, juce::Point<int> topLeft);

    /** Whether the view shows the container closed, as one node with its macro knobs. */
    bool isShownLocked() const;

    /** Set by the network view while it lays out the container it shows as its root, which
        is then open even when "Locked". Message thread. */
    bool ignoreLockedState = false;

    /** The "Nodes" child of the container's tree, created when missing. */
    juce::ValueTree getNodeTree();

    /** The children in processing order. */
    const juce::Array<juce::WeakReference<NodeBase>>& getChildNodes() const noexcept { return childList; }

    /** The children the editor shows, held, in the order of the shown copy of the tree (see
        NodeBase::getShownProperty). Message thread. */
    NodeBase::List getShownChildNodes() const;

    NodeBase* asNode() const noexcept;

protected:
    /** Follows "Nodes" (and "Parameters" when asked), replaying what is there already. */
    void attachTreeListeners (bool watchParameters);

    /** Builds the parameters of the node's own descriptions, reusing stored trees. */
    void createFixedParameters();

    /** Stores the specs, then prepares and resets every child with them; an error of one
        child is recorded for it and the next child is prepared. */
    void prepareContainer (const ProcessSpecs& specs);

    /** Prepares a prepared container again with its stored specs and the node's channel
        count, under the write side of the network lock; an error is recorded for the
        container. Then the post-initialisation callbacks run. Not on the audio thread. */
    void prepareAgain();

    // Every child in list order, bypassed or not: a bypassed child decides what that means.
    void processChildren (BlockData& data);
    void processChildrenFrame (FrameData& data);
    void sendEventToChildren (norvo::NorvoEvent& e);
    void resetChildren();

    /** f with the container node, then with every node below it, until f returns true. */
    bool forEachNodeBelow (const std::function<bool (juce::WeakReference<NodeBase>)>& f);

    ProcessSpecs lastSpecs;
    juce::Array<juce::WeakReference<NodeBase>> childList;

private:
    void onChildTreeChanged (const juce::ValueTree& child, bool wasAdded);
    void onParameterTreeChanged (const juce::ValueTree& child, bool wasAdded);
    bool isDirectlyInsideClone() const;
    void reportParametersInsideClone (bool hasParameters);
    void refreshLayout (const juce::ValueTree& changed);
    void prepareWithStoredSpecs();

    NodeBase::List childStrongRefs;
    norvo::valuetree::ChildListener nodeListener, parameterListener;
    bool layoutGuard = false;
    mutable std::atomic<NodeBase*> wholeNode { nullptr };

    JUCE_DECLARE_WEAK_REFERENCEABLE (NodeContainer)
};

/** A container that runs its children one after another. */
class SerialNode : public NodeBase,
                   public NodeContainer
{
public:
    SerialNode (DspNetwork* network, juce::ValueTree data);

    bool isVertical() const noexcept { return verticalProperty.getValue(); }
    // As the editor shows it (see NodeBase::getShownProperty).
    bool isShownVertical() const;
    bool forEachNode (const std::function<bool (juce::WeakReference<NodeBase>)>& f) override;
    bool isPolyphonic() const override { return NodeContainer::isPolyphonic(); }

    juce::Rectangle<int> getBoundsInCanvas (juce::Point<int> topLeft) const override;
    juce::Rectangle<int> getExtraComponentBounds() const override;

private:
    // Editor layout only.
    NodePropertyT<bool> verticalProperty;
};
/** A container that runs its children side by side. */
class ParallelNode : public NodeBase,
                     public NodeContainer
{
public:
    ParallelNode (DspNetwork* network, juce::ValueTree data);

    bool forEachNode (const std::function<bool (juce::WeakReference<NodeBase>)>& f) override;
    bool isPolyphonic() const override { return NodeContainer::isPolyphonic(); }

    juce::Rectangle<int> getBoundsInCanvas (juce::Point<int> topLeft) const override;
    juce::Rectangle<int> getExtraComponentBounds() const override;
};

/** The room of a container's closed view: 256 × 70 with a "locked_mod" source to drag from,
    else 128 × 32. */
juce::Rectangle<int> getLockedContainerExtraBounds (const NodeContainer& container);
} // namespace patchgraph
