/*
 * Keeps a publisher of changes in two lists: the root's children for its whole life, and the
 * manager's sources between addToManager and removeFromManager. A state set by path is stored
 * here, where the manager's flush reads it, and goes on to the listener queues only if the path
 * names a sender and leaves the slot a wildcard.
 */
#include "engine/core/dispatch/Source.h"

#include "engine/core/dispatch/ListedWalk.h"
#include "engine/core/dispatch/SourceManager.h"

namespace norvo::dispatch
{
Source::Source (SourceManager& m, SourceOwner& o, const HashedName& sourceId)
    : Suspendable (m.getRootObject(), &m), manager (m), id (sourceId), owner (o)
{
    root.addChild (this);
}

void Source::addToManager()
{
    if (! registered)
    {
        manager.addSource (this);
        registered = true;
    }
}

Source::~Source()
{
    removeFromManager();
    root.removeChild (this);
}

void Source::removeFromManager()
{
    // The flag lets a derived destructor leave before its senders go, and makes the later call
    // from ~Source do nothing.
    if (registered)
    {
        manager.removeSource (this);
        registered = false;
    }
}

bool Source::matchesPath (const HashedPath& path) const
{
    if (! manager.matchesPath (path))
        return false;

    const juce::SpinLock::ScopedLockType sl (idLock);
    return path.getSource().matches (id);
}

void Source::setState (const HashedPath& path, State newState)
{
    if (! matchesPath (path))
        return;

    state.store ((int) newState, std::memory_order_release);

    const auto& senderSegment = path.getSlotSender();

    if (! path.getSlot().isWildcard() || senderSegment.isEmpty())
        return;

    for (int i = 0; i < getNumSlotSenders(); ++i)
    {
        auto* sender = getSlotSender ((std::uint8_t) i);

        if (sender == nullptr || ! senderSegment.matches (sender->getDispatchId()))
            continue;

        for (auto n : { DispatchType::sendNotificationSync, DispatchType::sendNotificationAsync,
                        DispatchType::sendNotificationAsyncHighPriority })
        {
            auto& q = sender->getListenerQueue (n);

            if (q.getState() != newState)
                q.setState (newState);

            if (n != DispatchType::sendNotificationSync || newState != State::Running)
                continue;

            // Changes marked during the suspension are still in the map, so they go out here on
            // the calling thread; the asynchronous kinds are left to the manager's flush.
            sender->flush (DispatchType::sendNotificationSync);

            // A listener told deleted this source inside the walk that set its state.
            if (wentDuringItsWalk (this))
                return;
        }
    }
}
} // namespace norvo::dispatch
