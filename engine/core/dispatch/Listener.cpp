/*
 * Keeps a table of registrations and turns each event flushed by a queue into slotChanged calls.
 * Registering adds a record and connects this listener to the sender's queue for the delivery
 * type, once per queue however many records name it. An event from that queue arrives in
 * handleEvent, which tests the records against it and calls slotChanged once for each that
 * accepts, so overlapping registrations give several calls. The record lock guards the table
 * between registering and flushing threads, and is not held during a callback.
 */
#include "engine/core/dispatch/Listener.h"

namespace norvo::dispatch
{
Listener::Listener (RootObject& r, ListenerOwner& o) : Queueable (r), owner (o)
{
    root.addChild (this);
}

Listener::~Listener()
{
    // The Observer base leaves too, but only after the record table and its lock are gone, so
    // calls from other threads must end here.
    leave();
    root.removeChild (this);
}

void Listener::removeFromEverySource()
{
    // Unlike leave(), this does not close the deliveries, so the listener can register again
    // afterwards.
    disconnectAll();

    const SpinReadWriteLock::WriteScope ws (recordLock);
    records = {};
    numRecords = 0;
}

bool Listener::addListenerToSingleSource (Source& s, DispatchType n)
{
    return addRecord (s, EventData::SingleValueSource, 0, 0, {}, n);
}

bool Listener::addListenerToSingleSlot (Source& s, std::uint8_t senderIndex, std::uint8_t slot, DispatchType n)
{
    // Valid slots are 0 to 31, one for each bit of the 32-bit map.
    if (slot >= SlotBitMap::numSlots)
    {
        jassertfalse;
        juce::Logger::writeToLog ("dispatch: slot " + juce::String (slot) + " is out of bounds");
        return false;
    }

    return addRecord (s, EventData::SingleSlot, senderIndex, slot, {}, n);
}

bool Listener::addListenerToSlots (Source& s, std::uint8_t senderIndex, SlotBitMap slots, DispatchType n)
{
    return addRecord (s, EventData::SlotSet, senderIndex, 0, slots, n);
}

bool Listener::addListenerToAllSlots (Source& s, std::uint8_t senderIndex, DispatchType n)
{
    return addRecord (s, EventData::AllSlotsOfSender, senderIndex, 0, {}, n);
}

bool Listener::addRecord (Source& s, std::uint8_t kind, std::uint8_t senderIndex, std::uint8_t slot, SlotBitMap slots,
                          DispatchType n)
{
    auto* sender = s.getSlotSender (senderIndex);

    if (sender == nullptr)
        return false;

    auto& queue = sender->getListenerQueue (n);
    bool alreadyConnected = false;

    {
        const SpinReadWriteLock::WriteScope ws (recordLock);

        // A full table refuses the registration instead of overwriting a record.
        if (numRecords >= maxNumRecords)
        {
            jassertfalse;
            juce::Logger::writeToLog ("dispatch: a listener of " + s.getDispatchId().getText()
                                      + " has no free registration record; the registration was refused");
            return false;
        }

        // Searched before the new record goes in, which would otherwise match itself and leave the
        // queue unconnected.
        for (int i = 0; i < numRecords; ++i)
            alreadyConnected = alreadyConnected || records[(size_t) i].queue == &queue;

        auto& r = records[(size_t) numRecords++];
        r.queue = &queue;
        r.source = &s;
        r.kind = kind;
        r.senderIndex = senderIndex;
        r.slot = slot;
        r.dispatchType = n;
        r.slots = slots.bits;
    }

    // One connection per queue: every record on it is examined for each event.
    if (! alreadyConnected)
    {
        // The record is already in the table, so the first event delivered finds it.
        const ListenerQueue* q = &queue;
        queue.getSignal().connect (*this, [this, q] (const EventData& e) { handleEvent (q, e); });
    }

    return true;
}

void Listener::removeListener (Source& s, DispatchType n)
{
    s.forEachListenerQueue (n, [this] (std::uint8_t, DispatchType, ListenerQueue& q) {
        // Drops every connection to this queue. An emission that already took its snapshot can
        // still reach handleEvent, but matches nothing once the records are gone.
        q.getSignal().disconnect (*this);

        const SpinReadWriteLock::WriteScope ws (recordLock);

        for (int i = 0; i < numRecords;)
        {
            if (records[(size_t) i].queue == &q)
            {
                // The last record fills the gap and the index stays, because the moved record is
                // untested. With three records and a match at 0, record 2 moves to 0, the count
                // becomes 2 and index 0 is tested again.
                records[(size_t) i] = records[(size_t) (numRecords - 1)];
                records[(size_t) (numRecords - 1)] = Record {};
                --numRecords;
            }
            else
            {
                ++i;
            }
        }
    });
}

// Runs on the flushing thread. The records are copied first, so slotChanged may register or
// remove records of this listener.
void Listener::handleEvent (const ListenerQueue* queue, const EventData& e)
{
    Record matching[maxNumRecords];
    int numMatching = 0;

    {
        const SpinReadWriteLock::ReadScope rs (recordLock);

        for (int i = 0; i < numRecords; ++i)
        {
            const auto& r = records[(size_t) i];

            // The queue names the source, the sender and the delivery kind, so a record made
            // for another sender of the same source never sees this event.
            if (r.queue == queue && r.source == e.source)
                matching[(size_t) numMatching++] = r;
        }
    }

    for (int i = 0; i < numMatching; ++i)
    {
        const auto& r = matching[(size_t) i];
        // A fresh copy for each record keeps one registration's slot and kind out of the next
        // call.
        auto copy = e;

        switch (r.kind)
        {
            case EventData::AllSlotsOfSender:
            case EventData::AllSlotsOfSenderAlt:
                copy.changes.bits = r.slots;
                break;

            case EventData::SingleValueSource:
                break;

            case EventData::SingleSlot:
                // Changes of 0x0A mean slots 1 and 3: a record for slot 3 is called, one for slot
                // 2 is skipped.
                if (e.isAllClear() || ! e.changes.isSet (r.slot))
                    continue;

                copy.slot = r.slot;
                break;

            case EventData::SlotSet:
                // One shared bit is enough: slots 0x06 meet changes 0x0A in bit 1. The callback
                // still gets the full 0x0A, including slots it did not register for.
                if (e.isAllClear() || ! e.changes.intersects ({ r.slots }))
                    continue;

                break;

            default:
                continue;
        }

        copy.kind = r.kind;
        slotChanged (copy);

        // A callback that destroyed this listener left its deliveries first.
        if (signals::Deliveries::Call::innermostLeft())
            return;
    }
}
} // namespace norvo::dispatch
