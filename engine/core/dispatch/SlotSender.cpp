#include "engine/core/dispatch/SlotSender.h"

#include "engine/core/dispatch/ListedWalk.h"
#include "engine/core/dispatch/Source.h"
#include "engine/core/dispatch/SourceManager.h"

#include <algorithm>
#include <stdexcept>

namespace norvo::dispatch
{
bool SlotBitMap::isSet (int slot) const
{
    if (slot < 0 || slot >= numSlots)
        throw std::out_of_range ("out of bounds");

    return (bits & (1u << slot)) != 0;
}

void SlotBitMap::set (int slot)
{
    if (slot < 0 || slot >= numSlots)
        throw std::out_of_range ("out of bounds");

    bits |= 1u << slot;
}

SlotSender::SlotSender (Source& owner, std::uint8_t i, const HashedName& senderId) : source (owner), index (i), id (senderId)
{
}

SlotSender::~SlotSender() = default;

void SlotSender::setNumSlots (int newNumSlots)
{
    newNumSlots = juce::jlimit (0, SlotBitMap::numSlots, newNumSlots);
    auto current = numSlots.load();

    while (newNumSlots > current && ! numSlots.compare_exchange_weak (current, newNumSlots))
    {
    }
}

ListenerQueue& SlotSender::getListenerQueue (DispatchType n) noexcept
{
    switch (n)
    {
        case DispatchType::sendNotificationSync: return syncQueue;
        case DispatchType::sendNotificationAsyncHighPriority: return highPriorityQueue;
        default: return asyncQueue;
    }
}

std::atomic<std::uint32_t>& SlotSender::getBitMap (DispatchType n) noexcept
{
    switch (n)
    {
        case DispatchType::sendNotificationSync: return syncChanges;
        case DispatchType::sendNotificationAsyncHighPriority: return highPriorityChanges;
        default: return asyncChanges;
    }
}

SlotBitMap SlotSender::getPendingChanges (DispatchType n) const noexcept
{
    return { const_cast<SlotSender*> (this)->getBitMap (n).load (std::memory_order_acquire) };
}

// Audio thread. Any thread; synchronous kinds call the listeners on the calling thread.
void SlotSender::sendChangeMessage (int slotIndex, DispatchType n)
{
    if (slotIndex < 0 || slotIndex >= getNumSlots())
        return;

    const auto bit = 1u << slotIndex;

    // Every change is marked for every delivery kind; a slot marked already is left alone.
    for (auto* map : { &syncChanges, &highPriorityChanges, &asyncChanges })
        if ((map->load (std::memory_order_relaxed) & bit) == 0)
            map->fetch_or (bit, std::memory_order_acq_rel);

    source.getManager().wake();

    if (n == DispatchType::sendNotification || n == DispatchType::sendNotificationSync)
    {
        // Outside any walk too, a listener told may delete this sender's source.
        const detail::WalkedCall sending (&source);
        flushQueue (syncChanges, syncQueue);
    }
}

void SlotSender::flush (DispatchType n)
{
    // A listener told may delete this sender's source inside a walk of it: then nothing more.
    const void* const walked = &source;

    flushQueue (syncChanges, syncQueue);

    if (n == DispatchType::sendNotificationSync || wentDuringItsWalk (walked))
        return;

    flushQueue (highPriorityChanges, highPriorityQueue);

    if (n == DispatchType::sendNotificationAsyncHighPriority || wentDuringItsWalk (walked))
        return;

    flushQueue (asyncChanges, asyncQueue);
}

// The map is taken out with one exchange, so a change marked while the listeners run stays for
// the next flush. Only a running queue takes its changes: suspended and shut-down queues keep
// them pending and deliver nothing.
void SlotSender::flushQueue (std::atomic<std::uint32_t>& map, ListenerQueue& queue)
{
    if (map.load (std::memory_order_acquire) == 0)
        return;

    if (queue.getState() != State::Running)
        return;

    const auto bits = map.exchange (0, std::memory_order_acq_rel);

    if (bits == 0)
        return;

    auto& signal = queue.getSignal();

    // Another thread may suspend the queue after the state was read above: what was taken out
    // then goes back, for the flush after it runs again.
    const auto stopped = [&] {
        if (! signal.isBlocked() && queue.getState() == State::Running)
            return false;

        map.fetch_or (bits, std::memory_order_acq_rel);
        return true;
    };

    if (stopped() || signal.getNumSlots() == 0)
        return;

    const auto seenChanges = signal.getChangeCount();
    auto snapshot = signal.getSnapshot();

    if (snapshot == nullptr || snapshot->empty() || stopped())
        return;

    ListenerQueue::EventData e;
    e.source = &source;
    e.kind = ListenerQueue::EventData::SenderEmit;
    e.senderIndex = index;
    e.slot = 0;
    e.changes.bits = bits;

    // A listener told may delete or disconnect another of this queue (a panel rebuilt on the
    // change): the snapshot still holds its slot, which is skipped once the queue dropped it.
    const auto isStillConnected = [&signal, &snapshot] (const auto& slot) {
        const auto now = signal.getSnapshot();
        return now == snapshot
               || (now != nullptr && std::any_of (now->begin(), now->end(), [&slot] (const auto& other) { return other.observer == slot.observer; }));
    };

    const void* const walked = &source;

    for (const auto& slot : *snapshot)
    {
        // The list is looked at again (under its lock) only once it changed.
        if (signal.getChangeCount() != seenChanges && ! isStillConnected (slot))
            continue;

        slot.call (e);

        // The listener deleted the source a walk or a send is calling, and with it this sender.
        if (wentDuringItsWalk (walked))
            return;
    }
}

void SlotSender::shutdown()
{
    syncChanges.store (0);
    highPriorityChanges.store (0);
    asyncChanges.store (0);

    syncQueue.getSignal().disconnectAll();
    highPriorityQueue.getSignal().disconnectAll();
    asyncQueue.getSignal().disconnectAll();
}

void SlotSender::destroyListenerQueues()
{
    asyncQueue.getSignal().disconnectAll();
    highPriorityQueue.getSignal().disconnectAll();
    syncQueue.getSignal().disconnectAll();
}
} // namespace norvo::dispatch
