#include "engine/core/dispatch/SourceManager.h"

#include "engine/core/dispatch/ListedWalk.h"
#include "engine/core/dispatch/Source.h"

namespace norvo::dispatch
{
SourceManager::SourceManager (RootObject& r, const HashedName& managerId)
    : Suspendable (r, nullptr), PooledUIUpdater::SimpleTimer (r.getUpdater(), false), id (managerId)
{
}

SourceManager::~SourceManager()
{
    // The most derived destructor has left already.
    jassert (! joined);
    removeFromRoot();

    // Every source must have left before its manager goes.
    jassert (getNumSources() == 0);
}

void SourceManager::addToRoot()
{
    if (joined)
        return;

    joined = true;
    root.addChild (this);
    start();
}

void SourceManager::removeFromRoot()
{
    if (! joined)
        return;

    joined = false;
    root.removeChild (this);
    leave();
}

bool SourceManager::matchesPath (const HashedPath& path) const
{
    return path.getManager().matches (id);
}

void SourceManager::setState (const HashedPath& path, State newState)
{
    if (! matchesPath (path))
        return;

    // A listener called from here may make or delete a source, or this manager, on this thread.
    if (! walkStillListed (sourceLock, sources, this, [&] (Source& s) { s.setState (path, newState); }))
        return;

    // Changes kept while a queue was suspended go out once it runs again.
    wake();
}

void SourceManager::addSource (Source* s)
{
    const juce::ScopedWriteLock sl (sourceLock);
    addListed (sources, s);
}

void SourceManager::removeSource (Source* s)
{
    {
        const juce::ScopedWriteLock sl (sourceLock);
        removeListed (sources, s);
    }

    waitUntilNoWalkIsInside (s, "dispatch source manager");
}

int SourceManager::getNumSources() const
{
    const juce::ScopedReadLock sl (sourceLock);
    return (int) sources.size();
}

bool SourceManager::flush (DispatchType n)
{
    if (getParentState() != State::Running)
        return true;

    // A listener called from here may make or delete a source, or this manager, on this thread.
    return walkStillListed (sourceLock, sources, this, [n] (Source& s) {
        if (s.getState() != State::Running)
            return;

        for (int i = 0; i < s.getNumSlotSenders(); ++i)
        {
            if (auto* sender = s.getSlotSender ((std::uint8_t) i))
                sender->flush (n);

            if (wentDuringItsWalk (&s))
                return;
        }
    });
}

void SourceManager::timerCallback()
{
    // Asleep until a sender marks a change; a change marked during the flush wakes it again.
    sleep();
    if (flush (DispatchType::sendNotificationAsyncHighPriority))
        flush (DispatchType::sendNotificationAsync);
}
} // namespace norvo::dispatch
