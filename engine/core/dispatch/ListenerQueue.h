#pragma once

#include "engine/core/dispatch/DispatchTypes.h"
#include "engine/core/dispatch/Signal.h"

#include <atomic>
#include <cstdint>

namespace norvo::dispatch
{
class Source;

/** The set of changed slots of one slot sender: slot n is bit n (bit n mod 8 of byte n div 8). */
struct SlotBitMap
{
    std::uint32_t bits = 0;

    SlotBitMap() = default;
    SlotBitMap (std::uint32_t b) : bits (b) {}

    bool isAllClear() const noexcept { return bits == 0; }
    bool isSet (int slot) const;
    void set (int slot);
    bool intersects (const SlotBitMap& other) const noexcept { return (bits & other.bits) != 0; }

    static constexpr int numSlots = 32;
};

/** One delivery kind of a slot sender: a state and a signal that carries the flushed changes to
    the connected listeners. The signal is blocked exactly while the queue is suspended. */
class ListenerQueue
{
public:
    struct EventData
    {
        enum Kind : std::uint8_t
        {
            SenderEmit = 6,
            AllSlotsOfSender = 8,
            SingleValueSource = 9,
            SingleSlot = 10,
            SlotSet = 11,
            AllSlotsOfSenderAlt = 12
        };

        Source* source = nullptr;
        std::uint8_t kind = SenderEmit;
        std::uint8_t senderIndex = 0;
        std::uint8_t slot = 0;
        SlotBitMap changes;

        bool isAllClear() const noexcept { return changes.isAllClear(); }
    };

    using SignalType = signals::Signal<EventData>;

    ListenerQueue() = default;

    State getState() const noexcept { return (State) state.load (std::memory_order_acquire); }

    // Suspended blocks the signal; running or shutdown unblocks it.
    void setState (State newState) noexcept
    {
        state.store ((int) newState, std::memory_order_release);
        signal.setBlocked (newState == State::Suspended);
    }

    SignalType& getSignal() noexcept { return signal; }
    const SignalType& getSignal() const noexcept { return signal; }

private:
    std::atomic<int> state { (int) State::Running };
    SignalType signal;
};
} // namespace norvo::dispatch
