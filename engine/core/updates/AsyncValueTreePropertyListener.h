#pragma once

#include "engine/core/updates/UpdateDispatcher.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

namespace norvo
{
/** Gathers the property changes of a tree (and the trees below it) from any thread, keeps each
    (tree, property) pair once while it waits, and hands them to the owner on the message thread.
    The tree calls a member of its own, never the owner: a writer on another thread then never
    makes a virtual call into an owner whose destructor runs on the message thread. */
class AsyncValueTreePropertyListener
{
public:
    AsyncValueTreePropertyListener (juce::ValueTree tree, UpdateDispatcher* dispatcher);
    virtual ~AsyncValueTreePropertyListener();

    /** Any thread: queues the pair as the tree's own change would. */
    void propertyChanged (const juce::ValueTree& tree, const juce::Identifier& property);

    /** Any thread: queues a parent change as the tree's own move would. For an owner that is told
        by another listener of the tree instead of listening itself (made with no tree). */
    void parentChanged();

    // Message thread, once per pending pair. Read the current value from the tree.
    virtual void handleCoalescedPropertyChange (juce::ValueTree& tree, const juce::Identifier& property) = 0;

    // Message thread, at the next tick after the tree (or one below it) was moved to another parent.
    virtual void handleParentChange() {}

    int getNumPendingChanges() const;

private:
    struct TreeListener final : public juce::ValueTree::Listener
    {
        explicit TreeListener (AsyncValueTreePropertyListener& p) : parent (p) {}
        void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override { parent.propertyChanged (tree, property); }
        void valueTreeParentChanged (juce::ValueTree&) override;
        AsyncValueTreePropertyListener& parent;
    };

    struct AsyncHandler final : public UpdateDispatcher::Listener
    {
        AsyncHandler (AsyncValueTreePropertyListener& p, UpdateDispatcher* d) : Listener (d), parent (p) {}
        void handleDispatch() override { parent.handOver(); }
        AsyncValueTreePropertyListener& parent;
    };

    struct PendingChange
    {
        juce::ValueTree tree;
        juce::Identifier property;

        bool operator== (const PendingChange& other) const { return tree == other.tree && property == other.property; }
    };

    void handOver();

    juce::ValueTree state;
    AsyncHandler handler;
    juce::CriticalSection pendingLock;
    juce::Array<PendingChange> pendingChanges;
    // Message thread: the changes of the hand-over under way.
    juce::Array<PendingChange> handing;
    std::atomic<bool> parentHasChanged { false };
    TreeListener treeListener { *this };
};
} // namespace norvo
