#pragma once

#include "engine/core/dispatch/Source.h"
#include "engine/core/threading/SpinReadWriteLock.h"

#include <array>

namespace norvo::dispatch
{
/** Receives the flushed changes of the sources it registered with. Each registration is a record
    that decides, per event, whether slotChanged runs. */
class Listener : public Queueable, public signals::Observer
{
public:
    using EventData = ListenerQueue::EventData;

    static constexpr int maxNumRecords = 32;

    Listener (RootObject& root, ListenerOwner& owner);
    ~Listener() override;

    HashedName getDispatchId() const override { return HashedName ("listener"); }

    // Registration, on the thread of the listener's owner (normally the message thread). Each
    // answers false, with an assertion, when the registration cannot be made: no such sender,
    // a slot beyond 31, or a full record table. Nothing already registered is touched then.

    // Every change of a single-value source (sender 0).
    bool addListenerToSingleSource (Source& s, DispatchType n);
    // One slot of a sender.
    bool addListenerToSingleSlot (Source& s, std::uint8_t senderIndex, std::uint8_t slot, DispatchType n);
    // A set of slots of a sender (any of them changing calls the listener).
    bool addListenerToSlots (Source& s, std::uint8_t senderIndex, SlotBitMap slots, DispatchType n);
    // Every change of a sender.
    bool addListenerToAllSlots (Source& s, std::uint8_t senderIndex, DispatchType n);

    // Removes every record of this listener on the queues that the type selects on the source
    // (all queues of every sender for sendNotification) and disconnects from them.
    void removeListener (Source& s, DispatchType n);

    // leave() (the observer's): stops every delivery for good and returns once none runs on
    // another thread. The destructor leaves first; an owner whose callback reads its own parts
    // leaves first in its own destructor, before they go.

    // Removes every record and disconnects from every queue without touching a source, so it
    // is safe while another thread deletes one: the link mutex orders it with the queues going.
    void removeFromEverySource();

    int getNumRecords() const noexcept { return numRecords; }
    ListenerOwner& getOwner() const noexcept { return owner; }

    // Called on the flushing thread: the changing thread for synchronous delivery, the
    // message thread for the asynchronous kinds.
    virtual void slotChanged (const EventData& e) = 0;

private:
    // Trivial, so that the copy taken for each event needs no initialisation.
    struct Record
    {
        ListenerQueue* queue;
        Source* source;
        std::uint8_t kind;
        std::uint8_t senderIndex;
        std::uint8_t slot;
        DispatchType dispatchType;
        std::uint32_t slots;
    };

    bool addRecord (Source& s, std::uint8_t kind, std::uint8_t senderIndex, std::uint8_t slot, SlotBitMap slots,
                    DispatchType n);
    void handleEvent (const ListenerQueue* queue, const EventData& e);

    ListenerOwner& owner;

    // The table is read on every flushing thread and changed on the owner's thread.
    SpinReadWriteLock recordLock;
    std::array<Record, maxNumRecords> records {};
    int numRecords = 0;
};
} // namespace norvo::dispatch
