#pragma once

// The queue orders its blocks with fences, which ThreadSanitizer does not model; GCC says so with
// -Wtsan on every use. The queue is the system's package, so the warning is silenced for it alone.
#if defined(__SANITIZE_THREAD__) && defined(__GNUC__) && ! defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wtsan"
#include <concurrentqueue/concurrentqueue.h>
#pragma GCC diagnostic pop
#else
#include <concurrentqueue/concurrentqueue.h>
#endif

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace norvo
{
namespace MultithreadedQueueHelpers
{
// The answer of the function handed to MultithreadedQueue::processAllElements.
enum class ReturnStatus
{
    Continue = 0,            // go on with the next element
    DrainWithoutCalling = 1, // take the rest out without calling the function again
    Abort = 2                // stop; the rest stays queued
};
} // namespace MultithreadedQueueHelpers

/** Multi-producer queue: any number of threads push at once, one thread at a time takes the
    elements out. The capacity given at construction is allocated up front; beyond it the queue
    grows, so a push is refused only when memory runs out. */
template <typename ElementType>
class MultithreadedQueue
{
public:
    using ReturnStatus = MultithreadedQueueHelpers::ReturnStatus;
    using ProcessFunction = std::function<ReturnStatus (ElementType&)>;

    explicit MultithreadedQueue (size_t capacityToUse)
        : capacity (capacityToUse), queue (capacityToUse), defaultConsumer (queue), defaultProducer (queue)
    {
    }

    MultithreadedQueue (const MultithreadedQueue&) = delete;
    MultithreadedQueue& operator= (const MultithreadedQueue&) = delete;

    // Audio thread. Any thread; never blocks, and allocates nothing while the prepared capacity
    // lasts (a thread's first push sets up its producer once).
    bool push (ElementType element)
    {
        bool ok;

        if (tokensEnabled.load (std::memory_order_acquire))
        {
            auto* entry = findEntryForCurrentThread();
            ok = queue.enqueue (entry != nullptr ? entry->producer : defaultProducer, std::move (element));
        }
        else
        {
            ok = queue.enqueue (std::move (element));
        }

        used.store (true, std::memory_order_release);
        return ok;
    }

    // One consumer at a time. Elements pushed while the pass runs are taken out in the same pass.
    void processAllElements (const ProcessFunction& f)
    {
        if (! used.load (std::memory_order_acquire))
            return;

        auto* entry = tokensEnabled.load (std::memory_order_acquire) ? findEntryForCurrentThread() : nullptr;
        const bool useToken = tokensEnabled.load (std::memory_order_acquire);
        bool drainOnly = ! f;

        for (;;)
        {
            ElementType element;
            bool gotOne;

            if (useToken)
                gotOne = queue.try_dequeue (entry != nullptr ? entry->consumer : defaultConsumer, element);
            else
                gotOne = queue.try_dequeue (element);

            if (! gotOne)
                return;

            if (drainOnly)
                continue;

            const auto status = f (element);

            if (status == ReturnStatus::Abort)
                return;

            if (status == ReturnStatus::DrainWithoutCalling)
                drainOnly = true;
        }
    }

    // Gives the listed threads their own token pair. Fill the table completely before enabling
    // the tokens: push and processAllElements read it without a lock.
    void addTokenEntry (const juce::String& name, const std::vector<std::thread::id>& threads)
    {
        const juce::ScopedLock sl (tokenLock);
        jassert (! tokensEnabled.load());
        tokenTable.push_back (std::make_unique<TokenEntry> (queue, name, threads));
    }

    void setTokensEnabled (bool shouldBeEnabled)
    {
        const juce::ScopedLock sl (tokenLock);
        tokensEnabled.store (shouldBeEnabled, std::memory_order_release);
    }

    bool wasUsed() const noexcept { return used.load(); }
    size_t getCapacity() const noexcept { return capacity; }
    size_t size() const { return queue.size_approx(); }

private:
    struct TokenEntry
    {
        TokenEntry (moodycamel::ConcurrentQueue<ElementType>& q, const juce::String& n,
                    const std::vector<std::thread::id>& t)
            : threads (t), name (n), producer (q), consumer (q)
        {
        }

        std::vector<std::thread::id> threads;
        juce::String name;
        moodycamel::ProducerToken producer;
        moodycamel::ConsumerToken consumer;
    };

    TokenEntry* findEntryForCurrentThread() const
    {
        const auto current = std::this_thread::get_id();

        for (auto& entry : tokenTable)
            for (auto& id : entry->threads)
                if (id == current)
                    return entry.get();

        return nullptr;
    }

    juce::CriticalSection tokenLock;
    const size_t capacity;
    moodycamel::ConcurrentQueue<ElementType> queue;
    moodycamel::ConsumerToken defaultConsumer;
    moodycamel::ProducerToken defaultProducer;
    std::vector<std::unique_ptr<TokenEntry>> tokenTable;
    std::atomic<bool> tokensEnabled { false };
    std::atomic<bool> used { false };
};
} // namespace norvo
