#pragma once

#include <readerwriterqueue/readerwritercircularbuffer.h>

#include <cstddef>
#include <utility>

namespace norvo
{
/** Single-producer, single-consumer queue of exactly the given capacity. Pushing into a full
    queue is refused; neither side ever allocates or waits after construction. */
template <typename ElementType>
class LockfreeQueue
{
public:
    explicit LockfreeQueue (size_t capacity) : queue (capacity) {}
    virtual ~LockfreeQueue() = default;

    LockfreeQueue (const LockfreeQueue&) = delete;
    LockfreeQueue& operator= (const LockfreeQueue&) = delete;

    // Audio thread. Producer thread only.
    bool push (const ElementType& element) { return queue.try_enqueue (element); }
    bool push (ElementType&& element) { return queue.try_enqueue (std::move (element)); }

    // Consumer thread only.
    bool pop (ElementType& element) { return queue.try_dequeue (element); }

    size_t size() const { return queue.size_approx(); }
    size_t getCapacity() const { return queue.max_capacity(); }

private:
    moodycamel::BlockingReaderWriterCircularBuffer<ElementType> queue;
};
} // namespace norvo
