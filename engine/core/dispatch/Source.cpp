#include "engine/core/dispatch/Source.h"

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
    const bool wholeSenders = path.getSlot().isWildcard();

    forEachListenerQueue (DispatchType::sendNotification, [&] (std::uint8_t index, DispatchType n, ListenerQueue& q) {
        auto* sender = getSlotSender (index);

        if (! wholeSenders || sender == nullptr || senderSegment.isEmpty()
            || ! senderSegment.matches (sender->getDispatchId()))
            return;

        if (q.getState() != newState)
            q.setState (newState);

        if (n == DispatchType::sendNotificationSync && newState == State::Running)
            sender->flush (DispatchType::sendNotificationSync);
    });
}
} // namespace norvo::dispatch
