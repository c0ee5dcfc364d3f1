#include "engine/core/updates/AsyncValueTreePropertyListener.h"

namespace norvo
{
AsyncValueTreePropertyListener::AsyncValueTreePropertyListener (juce::ValueTree tree, UpdateDispatcher* d)
    : state (tree), dispatcher (d), handler (*this, d)
{
    pendingChanges.ensureStorageAllocated (1024);
    state.addListener (this);
}

AsyncValueTreePropertyListener::~AsyncValueTreePropertyListener()
{
    state.removeListener (this);
}

void AsyncValueTreePropertyListener::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Without a dispatcher nothing would ever take the pairs out again, so none are gathered.
    if (dispatcher.get() == nullptr)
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

int AsyncValueTreePropertyListener::getNumPendingChanges() const
{
    const juce::ScopedLock sl (pendingLock);
    return pendingChanges.size();
}

void AsyncValueTreePropertyListener::handOver()
{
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
