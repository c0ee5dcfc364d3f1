#pragma once

#include "engine/core/updates/UpdateDispatcher.h"

#include <juce_data_structures/juce_data_structures.h>

namespace norvo
{
/** Gathers the property changes of a tree (and the trees below it) from any thread, keeps each
    (tree, property) pair once while it waits, and hands them to the owner on the message thread. */
class AsyncValueTreePropertyListener : public juce::ValueTree::Listener
{
public:
    AsyncValueTreePropertyListener (juce::ValueTree tree, UpdateDispatcher* dispatcher);
    ~AsyncValueTreePropertyListener() override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override {}
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override {}
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}

    // Message thread, once per pending pair. Read the current value from the tree.
    virtual void handleCoalescedPropertyChange (juce::ValueTree& tree, const juce::Identifier& property) = 0;

    int getNumPendingChanges() const;

private:
    struct AsyncHandler : public UpdateDispatcher::Listener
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
    juce::WeakReference<UpdateDispatcher> dispatcher;
    AsyncHandler handler;
    juce::CriticalSection pendingLock;
    juce::Array<PendingChange> pendingChanges;
};
} // namespace norvo
