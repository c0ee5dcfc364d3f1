#include "engine/core/updates/AsyncValueTreePropertyListener.h"

#include "engine/core/updates/ListenerCalls.h"

namespace norvo
{
AsyncValueTreePropertyListener::AsyncValueTreePropertyListener (juce::ValueTree tree, UpdateDispatcher* d)
    : state (tree), handler (*this, d)
{
    pendingChanges.ensureStorageAllocated (1024);
    handing.ensureStorageAllocated (1024);
    state.addListener (&treeListener);
}

AsyncValueTreePropertyListener::~AsyncValueTreePropertyListener()
{
    // The owner may let itself go inside a call of its hand-over.
    OwnerWalk::ownerGoes (this);
    state.removeListener (&treeListener);
}

void AsyncValueTreePropertyListener::propertyChanged (const juce::ValueTree& tree, const juce::Identifier& property)
{
    // Without a dispatcher nothing would ever take the pairs out again, so none are gathered.
    // The dispatcher may go on another thread meanwhile: its listener tells that safely here.
    if (handler.getDispatcher() == nullptr)
    {
        const juce::ScopedLock sl (pendingLock);
        pendingChanges.clearQuick();
        return;
    }

    {
        const juce::ScopedLock sl (pendingLock);
        pendingChanges.addIfNotAlreadyThere ({ tree, property });
    }

    handler.requestDispatch();
}

void AsyncValueTreePropertyListener::TreeListener::valueTreeParentChanged (juce::ValueTree&)
{
    parent.parentChanged();
}

void AsyncValueTreePropertyListener::parentChanged()
{
    parentHasChanged.store (true);
    handler.requestDispatch();
}

int AsyncValueTreePropertyListener::getNumPendingChanges() const
{
    const juce::ScopedLock sl (pendingLock);
    return pendingChanges.size();
}

void AsyncValueTreePropertyListener::handOver()
{
    // The owner may let itself go inside a call (a view rebuilt on the change): nothing of it is
    // read after that.
    const OwnerWalk walk (this);

    if (parentHasChanged.exchange (false))
    {
        handleParentChange();

        if (walk.ownerWent())
            return;
    }

    // Only what waited when the hand-over started: a writer changing the tree during every call
    // would otherwise keep it going. What comes meanwhile asks for the next tick. The lists swap
    // their storage, so the writer's list never has to grow back.
    {
        const juce::ScopedLock sl (pendingLock);
        handing.swapWith (pendingChanges);
    }

    for (int i = 0; i < handing.size(); ++i)
    {
        auto change = handing.getReference (i);
        handleCoalescedPropertyChange (change.tree, change.property);

        if (walk.ownerWent())
            return;
    }

    handing.clearQuick();
}
} // namespace norvo
