#pragma once

#include "engine/core/dispatch/ListenerQueue.h"

#include <atomic>

namespace norvo::dispatch
{
class Source;

/** A group of up to 32 numbered change slots of a source. A change marks its slot in three bit
    maps, one per delivery kind; flushing a map hands the changed slots as one event to the
    listeners of the matching queue. Any thread, the audio thread too, may send a change: marking
    allocates nothing and never waits. */
class SlotSender
{
public:
    SlotSender (Source& owner, std::uint8_t index, const HashedName& id);
    ~SlotSender();

    SlotSender (const SlotSender&) = delete;
    SlotSender& operator= (const SlotSender&) = delete;

    // Audio thread. Any thread. Marks the slot in all three maps (allocation- and wait-free); types 1 and 2
    // then flush the synchronous listeners on the calling thread. Slots at or above the slot
    // count are ignored.
    void sendChangeMessage (int slotIndex, DispatchType n);

    // Delivers the pending changes of one kind (asynchronous kinds flush the faster ones first).
    void flush (DispatchType n);

    // Drops the pending changes and disconnects every listener.
    void shutdown();

    // Disconnects every listener from the asynchronous, high-priority and synchronous queues.
    void destroyListenerQueues();

    // Raises the slot count (never lowers it, at most 32).
    void setNumSlots (int newNumSlots);
    int getNumSlots() const noexcept { return numSlots.load (std::memory_order_acquire); }

    std::uint8_t getIndex() const noexcept { return index; }
    const HashedName& getDispatchId() const noexcept { return id; }
    Source& getSource() const noexcept { return source; }

    // 2 selects the synchronous queue, 4 the high-priority queue, every other type the
    // asynchronous one.
    ListenerQueue& getListenerQueue (DispatchType n) noexcept;

    // The changes waiting for the queue that the type selects.
    SlotBitMap getPendingChanges (DispatchType n) const noexcept;

private:
    std::atomic<std::uint32_t>& getBitMap (DispatchType n) noexcept;
    void flushQueue (std::atomic<std::uint32_t>& map, ListenerQueue& queue);

    Source& source;
    const std::uint8_t index;
    const HashedName id;

    std::atomic<std::uint32_t> syncChanges { 0 };
    std::atomic<std::uint32_t> highPriorityChanges { 0 };
    std::atomic<std::uint32_t> asyncChanges { 0 };

    ListenerQueue syncQueue;
    ListenerQueue highPriorityQueue;
    ListenerQueue asyncQueue;

    std::atomic<int> numSlots { 0 };
};
} // namespace norvo::dispatch
