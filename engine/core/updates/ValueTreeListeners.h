#pragma once

#include "engine/core/threading/LockedTarget.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

namespace norvo::valuetree
{
// How a listener hands a change to its owner.
enum class AsyncMode
{
    Unregistered = 0, // before the first setCallback: nothing is delivered
    Synchronously,    // inside the tree's notification, on the thread that changed it
    Asynchronously,   // queued, delivered from the message thread
    Coallescated      // merged into one queued marker, delivered once from the message thread
};

/** The common part of the listeners below. Deferred changes are queued under `lock` and
    delivered from the message thread with the lock held, so a change made meanwhile waits for
    the next delivery. An empty callback is never called.

    A listener may go on another thread than the message thread: the posted delivery reaches it
    through a `LockedTarget`, so it finds the listener whole or gone, and a destructor waits for a
    delivery inside it (callbacks must not wait for the thread that deletes their listener). */
class Base : public juce::ValueTree::Listener
{
public:
    ~Base() override;

    // Any thread: queues one delivery from the message thread.
    void triggerAsyncUpdate();
    // Drops a queued delivery (one already inside the listener goes on).
    void cancelPendingUpdate() noexcept { updatePending = false; }
    bool isUpdatePending() const noexcept { return updatePending; }
    // On the message thread: delivers a queued change now.
    void handleUpdateNowIfNeeded();

    virtual void handleAsyncUpdate() = 0;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override {}
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override {}
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}

    AsyncMode getMode() const noexcept { return mode; }

protected:
    // Moves the listener from one tree to another.
    void watch (juce::ValueTree& current, const juce::ValueTree& next);

    // First in each destructor, before the parts a delivery reads go: drops the queued delivery
    // and waits for one inside the listener on the message thread.
    void stopDeliveries();

    // Runs f on the listener from the message thread later, if it is still there then.
    void postToMessageThread (std::function<void (Base&)> f);

    juce::CriticalSection lock;
    AsyncMode mode = AsyncMode::Unregistered;

private:
    std::atomic<bool> updatePending { false };
    norvo::LockedTarget<Base> deliveryTarget { *this };
};

/** Watches properties of one tree (not of its children). An empty id list watches every property. */
class PropertyListener : public Base
{
public:
    using Callback = std::function<void (juce::Identifier, juce::var)>;

    ~PropertyListener() override;

    // Starts from the tree's present state: the watched properties are delivered once at once
    // (synchronous), queued (asynchronous), or as one "Coallescated" marker.
    void setCallback (juce::ValueTree tree, juce::Array<juce::Identifier> ids, AsyncMode mode, Callback f);

    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& id) override;
    void handleAsyncUpdate() override;

private:
    bool isWatched (const juce::Identifier& id) const { return watchedIds.isEmpty() || watchedIds.contains (id); }
    void queue (const juce::Identifier& id);

    Callback callback;
    juce::ValueTree tree;
    juce::Array<juce::Identifier> watchedIds;
    juce::Array<juce::Identifier> pendingIds;

    // The value last let through, per id: a change that only repeats it is not delivered.
    juce::NamedValueSet lastValues;
};

/** Watches properties of a tree and of every tree below it. An empty id list watches nothing.
    Coalesced mode delivers nothing. */
class RecursivePropertyListener : public Base
{
public:
    using Callback = std::function<void (juce::ValueTree, juce::Identifier)>;

    ~RecursivePropertyListener() override;

    void setCallback (juce::ValueTree tree, juce::Array<juce::Identifier> ids, AsyncMode mode, Callback f);

    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& id) override;
    void handleAsyncUpdate() override;

private:
    struct Change
    {
        juce::ValueTree tree;
        juce::Identifier id;
    };

    juce::ValueTree tree;
    Callback callback;
    juce::Array<juce::Identifier> watchedIds;
    std::vector<Change> pendingChanges;
};

/** Reports children added to or removed from a tree, and, at set-up, the children it already has. */
class ChildListener : public Base
{
public:
    using Callback = std::function<void (juce::ValueTree, bool)>;

    ~ChildListener() override;

    void setCallback (juce::ValueTree tree, AsyncMode mode, Callback f);

    // Reports additions and removals below the watched tree too, not only directly under it.
    void setAcceptDescendants (bool shouldAccept) noexcept { acceptDescendants = shouldAccept; }

    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void handleAsyncUpdate() override;

    // Inside a synchronous callback: the parent of the reported child and the index it was
    // removed from.
    juce::ValueTree getLastParent() const { return lastParent; }
    int getLastRemoveIndex() const noexcept { return lastRemoveIndex; }

protected:
    virtual void sendAddMessageForAllChildren();

    struct Entry
    {
        juce::ValueTree tree;
        bool wasAdded;
        bool operator== (const Entry& other) const { return tree == other.tree && wasAdded == other.wasAdded; }
    };

    void queueOnce (const Entry& e);

    bool acceptDescendants = false;
    std::vector<Entry> pendingChanges;
    juce::ValueTree tree;
    Callback callback;
    juce::ValueTree lastParent;
    int lastRemoveIndex = -1;
};

/** Reports every tree of the watched types below a root at set-up (the root too), then the
    children added to or removed from any tree of those types. */
class RecursiveTypedChildListener : public ChildListener
{
public:
    RecursiveTypedChildListener();

    // Call before setCallback.
    void setTypesToWatch (juce::Array<juce::Identifier> types) { watchedTypes = std::move (types); }

    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;

private:
    void sendAddMessageForAllChildren() override;
    void reportSubtree (const juce::ValueTree& t);

    juce::Array<juce::Identifier> watchedTypes;
};

/** Tells its owner that a tree was taken out of its parent, or, with the parent chain checked,
    that the tree or any tree above it was. A tree without a parent yet is watched from the
    message thread onwards, so that a tree about to be added is watched under its new parent. */
class RemoveListener : public Base
{
public:
    using Callback = std::function<void (juce::ValueTree&)>;

    ~RemoveListener() override;

    void setCallback (juce::ValueTree tree, AsyncMode mode, bool checkParentChain, Callback f);

    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void handleAsyncUpdate() override;

private:
    void setUp (juce::ValueTree tree, AsyncMode mode, bool checkParentChain, Callback f);

    bool checkParentChain = false;
    bool wasSetUp = false;
    Callback callback;
    juce::ValueTree listenedTree;
    juce::ValueTree watchedTree;
};

/** Stays registered with a tree while its children are walked, so the tree keeps a listener
    throughout the walk. */
class IterationProtector : public Base
{
public:
    explicit IterationProtector (juce::ValueTree t);
    ~IterationProtector() override;

    void handleAsyncUpdate() override {}

private:
    juce::ValueTree tree;
};
} // namespace norvo::valuetree
