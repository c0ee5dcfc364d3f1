#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace norvo
{
/** A fixed-size queue for any number of producers and consumers. Every slot is allocated at
    construction; a push into a full queue fails instead of growing, so producers on the audio
    thread never allocate and never wait. Elements are moved in and out of default-constructed
    slots. */
template <typename ElementType>
class BoundedQueue
{
public:
    explicit BoundedQueue (size_t capacity) : size (capacity), slots (std::make_unique<Slot[]> (capacity))
    {
        for (size_t i = 0; i < size; ++i)
            slots[i].sequence.store (i, std::memory_order_relaxed);
    }

    BoundedQueue (const BoundedQueue&) = delete;
    BoundedQueue& operator= (const BoundedQueue&) = delete;

    // Any thread, the audio thread included. False when the queue is full.
    bool push (ElementType&& element) noexcept
    {
        auto pos = tail.load (std::memory_order_relaxed);

        for (;;)
        {
            auto& slot = slots[pos % size];
            const auto seq = slot.sequence.load (std::memory_order_acquire);
            const auto diff = (std::ptrdiff_t) seq - (std::ptrdiff_t) pos;

            if (diff == 0)
            {
                if (tail.compare_exchange_weak (pos, pos + 1, std::memory_order_relaxed))
                {
                    slot.element = std::move (element);
                    slot.sequence.store (pos + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (diff < 0)
            {
                return false;
            }
            else
            {
                pos = tail.load (std::memory_order_relaxed);
            }
        }
    }

    // Any thread. False when the queue is empty.
    bool pop (ElementType& target) noexcept
    {
        auto pos = head.load (std::memory_order_relaxed);

        for (;;)
        {
            auto& slot = slots[pos % size];
            const auto seq = slot.sequence.load (std::memory_order_acquire);
            const auto diff = (std::ptrdiff_t) seq - (std::ptrdiff_t) (pos + 1);

            if (diff == 0)
            {
                if (head.compare_exchange_weak (pos, pos + 1, std::memory_order_relaxed))
                {
                    target = std::move (slot.element);
                    slot.element = ElementType();
                    slot.sequence.store (pos + size, std::memory_order_release);
                    return true;
                }
            }
            else if (diff < 0)
            {
                return false;
            }
            else
            {
                pos = head.load (std::memory_order_relaxed);
            }
        }
    }

    size_t getCapacity() const noexcept { return size; }

private:
    struct Slot
    {
        std::atomic<size_t> sequence { 0 };
        ElementType element;
    };

    const size_t size;
    std::unique_ptr<Slot[]> slots;
    alignas (64) std::atomic<size_t> tail { 0 };
    alignas (64) std::atomic<size_t> head { 0 };
};
} // namespace norvo
