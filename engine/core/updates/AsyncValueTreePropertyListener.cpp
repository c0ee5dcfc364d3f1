#include "engine/core/updates/AsyncValueTreePropertyListener.h"

namespace norvo
{
AsyncValueTreePropertyListener::AsyncValueTreePropertyListener (juce::ValueTree tree, UpdateDispatcher* d)
    : state (tree), handler (*this, d)
{
    pendingChanges.ensureStorageAllocated (1024);
    state.addListener (&treeListener);
}

AsyncValueTreePropertyListener::~AsyncValueTreePropertyListener()
{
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
    if (parentHasChanged.exchange (false))
        handleParentChange();

    for (;;)
    {
        PendingChange change;
        {
            const juce::ScopedLock sl (pendingLock);

            if (pendingChanges.isEmpty())
                return;

            change = pendingChanges.removeAndReturn (0);
        }

        handleCoalescedPropertyChange (change.tree, change.property);
    }
}
} // namespace norvo
