#pragma once

#include "engine/core/threading/BoundedQueue.h"
#include "engine/core/threading/SpinReadWriteLock.h"
#include "engine/core/updates/ClosableAsyncUpdate.h"
#include "engine/core/updates/ListenerCalls.h"
#include "engine/core/updates/PooledUIUpdater.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

namespace norvo
{
/** A listener item of a LambdaBroadcaster: a function bound to an owner object by weak reference. */
template <typename ReturnType, typename... Ps>
class SafeLambdaBase
{
public:
    virtual ~SafeLambdaBase() = default;
    virtual ReturnType call (Ps... values) = 0;
    virtual bool isValid() const = 0;
    virtual bool matches (const void* object) const = 0;
};

/** The listener item of an owner of type T: it calls the function with the owner while the owner
    exists, and answers a default value once it is gone. */
template <typename T, typename ReturnType, typename... Ps>
class SafeLambda : public SafeLambdaBase<ReturnType, Ps...>
{
public:
    using Function = std::function<ReturnType (T&, Ps...)>;

    SafeLambda (T& object, Function f) : ref (&object), function (std::move (f)) {}

    ReturnType call (Ps... values) override
    {
        if (auto* o = ref.get())
            return function (*o, values...);

        return ReturnType();
    }

    bool isValid() const override { return ref.get() != nullptr; }
    bool matches (const void* object) const override { return ref.get() == object; }

private:
    juce::WeakReference<T> ref;
    Function function;
};

/** Sends tuples of typed values to listener functions bound to owner objects by weak reference:
    synchronously on the sending thread, through a message-thread callback, or through a pooled
    UI timer with an atomic pending flag. A listener whose object is gone is skipped and dropped. */
template <typename... Ps>
class LambdaBroadcaster
{
public:
    using Item = SafeLambdaBase<void, Ps...>;
    using Values = std::tuple<Ps...>;

    LambdaBroadcaster() = default;

    ~LambdaBroadcaster()
    {
        // A listener may let its broadcaster go inside a send on this thread: that send ends
        // after the call, and the read it holds goes now, so the removal does not wait for itself.
        // The items it is calling live on in it until it ends.
        auto* sendHere = Delivery::endAllOnThisThread (this);

        updater.close();
        lockFreeUpdater.reset();

        if (sendHere != nullptr)
            sendHere->keptItems = takeAllListeners();
        else
            removeAllListeners();

        // A delivery on another thread (the message thread's, or a send's there) still reads the
        // list's lock, record and queue between its calls: it ends without any call now, so this
        // waits for nothing but those reads. One on this thread is the caller. The message
        // thread's is waited for from its start, before it counts itself below.
        updater.waitForCallUnderWay();

        while (deliveries.load (std::memory_order_acquire) > Delivery::numOnThisThread (this))
            std::this_thread::yield();

        valueQueue.reset();
    }

    LambdaBroadcaster (const LambdaBroadcaster&) = delete;
    LambdaBroadcaster& operator= (const LambdaBroadcaster&) = delete;

    // The listener is called at once with the last value when the flag is set.
    template <typename T>
    void addListener (T& object, typename SafeLambda<T, void, Ps...>::Function f, bool sendWithInitialValue = true)
    {
        removeDanglingObjects();

        auto item = std::make_shared<SafeLambda<T, void, Ps...>> (object, std::move (f));

        {
            const SpinReadWriteLock::WriteScope ws (listenerLock);
            listeners.push_back (item);
        }

        // Outside the spin lock: starting may take the pooled updater's client lock, which its
        // tick holds while it delivers.
        if (lockFreeUpdater != nullptr && ! lockFreeUpdater->isTimerRunning())
            lockFreeUpdater->start();

        if (sendWithInitialValue)
            std::apply ([&item] (const auto&... v) { item->call (v...); }, getLastValue());
    }

    // Removes every listener bound to the object. Returns once no send on another thread is
    // inside one of them, so the object may go right after.
    template <typename T>
    void removeListener (T& object)
    {
        bool noneLeft;
        std::vector<std::shared_ptr<Item>> removed;
        {
            const SpinReadWriteLock::WriteScope ws (listenerLock);

            const auto firstRemoved = std::stable_partition (listeners.begin(), listeners.end(),
                                                             [&object] (const auto& l) { return ! l->matches (&object); });
            removed.assign (firstRemoved, listeners.end());
            listeners.erase (firstRemoved, listeners.end());

            removeDanglingObjects();
            noneLeft = listeners.empty();
        }

        if (noneLeft && lockFreeUpdater != nullptr)
            lockFreeUpdater->stop();

        for (auto& item : removed)
            calls.waitUntilLeft (item.get(), "lambda broadcaster");
    }

    void removeAllListeners()
    {
        auto taken = takeAllListeners();

        while (! taken.empty())
            taken.pop_back();
    }

    void removeDanglingObjects()
    {
        // A listener called in place that sends again: this thread reads the list already, so
        // the write side would wait for itself. Dead items are skipped meanwhile.
        if (Delivery::isReadingInPlace (this))
            return;

        bool anyDangling = false;
        {
            const SpinReadWriteLock::ReadScope rs (listenerLock);

            for (auto& l : listeners)
                anyDangling = anyDangling || ! l->isValid();
        }

        if (! anyDangling)
            return;

        const SpinReadWriteLock::WriteScope ws (listenerLock);
        listeners.erase (std::remove_if (listeners.begin(), listeners.end(), [] (const auto& l) { return ! l->isValid(); }),
                         listeners.end());
    }

    // Audio thread, for asynchronous sends through the pooled timer (one atomic store). From
    // other threads, asynchronous sends without it post a message; other types deliver at once.
    void sendMessage (juce::NotificationType n, Ps... values)
    {
        {
            const juce::SpinLock::ScopedLockType sl (valueLock);
            lastValue = Values (values...);
        }

        if (numListenersUnsafe() == 0 || n == juce::dontSendNotification)
            return;

        if (valueQueue != nullptr)
        {
            const bool queued = valueQueue->push (Values (values...));

            if (deliversLastWhenFull)
                lastWasDropped.store (! queued);
        }

        if (n == juce::sendNotificationAsync)
        {
            if (lockFreeUpdater != nullptr)
            {
                lockFreeUpdater->pending.store (true);
                lockFreeUpdater->wake();
            }
            else
                updater.trigger();

            return;
        }

        sendInternal();
    }

    // Delivers what is pending now, on the calling thread; when another thread is changing the
    // list, delivery moves to the message thread instead of waiting.
    void sendInternal()
    {
        Delivery delivery (*this);

        // Pruning frees the items of gone owners and takes the write lock: only on the message
        // thread, so a send on an audio or worker thread neither frees nor waits (dead items are
        // skipped there).
        if (juce::MessageManager::existsAndIsCurrentThread())
            removeDanglingObjects();

        if (deliverToCopy)
        {
            sendToCopy (delivery);
            return;
        }

        SpinReadWriteLock::TryReadScope trs (listenerLock);

        if (! trs.hasReadAccess() && ! listenerLock.isWrittenByCurrentThread())
        {
            updater.trigger();
            return;
        }

        delivery.readsInPlace = true;
        delivery.readScope = &trs;
        deliver (delivery, listeners.data(), listeners.size());
    }

    // Asynchronous sends then go through the pooled UI timer of that updater.
    void enableLockFreeUpdate (PooledUIUpdater* uiUpdater)
    {
        if (uiUpdater == nullptr || lockFreeUpdater != nullptr)
            return;

        lockFreeUpdater = std::make_unique<LockFreeUpdater> (*this, uiUpdater);

        // An updater without listeners costs nothing; the first listener starts it.
        if (numListenersUnsafe() > 0)
            lockFreeUpdater->start();
    }

    // Every value sent is queued, and all queued values are delivered in order. Any number of
    // threads may send at once (a script and a loading thread do); neither side allocates. A
    // full queue drops what is sent; with keepLast, the last value sent, when it was dropped,
    // is delivered after the queued ones, so a listener that shows the latest state shows it.
    void enableQueue (int capacity, bool keepLast = false)
    {
        valueQueue = std::make_unique<BoundedQueue<Values>> ((size_t) capacity);
        deliversLastWhenFull = keepLast;
    }

    // Deliver to a copy of the listener list, for listeners that add or remove listeners. A
    // listener removed meanwhile is skipped, and its removal on another thread waits for its call.
    void setDeliverToCopy (bool shouldDeliverToCopy) { deliverToCopy = shouldDeliverToCopy; }

    Values getLastValue() const
    {
        const juce::SpinLock::ScopedLockType sl (valueLock);
        return lastValue;
    }

    int getNumListeners() const { return (int) numListenersUnsafe(); }

    bool isLockFreeUpdateRunning() const { return lockFreeUpdater != nullptr && lockFreeUpdater->isTimerRunning(); }

private:
    static constexpr size_t stackCopySize = 64;

    struct LockFreeUpdater : public PooledUIUpdater::SimpleTimer
    {
        LockFreeUpdater (LambdaBroadcaster& p, PooledUIUpdater* u) : SimpleTimer (u, false), parent (p) {}

        // A script's broadcaster goes on the script's thread: the tick must be out first.
        ~LockFreeUpdater() override { leave(); }

        // Awake only while a value waits, so a quiet broadcaster lets the updater rest.
        void timerCallback() override
        {
            sleep();

            if (pending.exchange (false))
                parent.sendInternal();
        }

        LambdaBroadcaster& parent;
        std::atomic<bool> pending { false };
    };

    // The deliveries this thread is inside, innermost first; the count of all goes down last.
    struct Delivery
    {
        explicit Delivery (LambdaBroadcaster& b) : owner (b), outer (innermost)
        {
            owner.deliveries.fetch_add (1, std::memory_order_relaxed);
            innermost = this;
        }

        ~Delivery()
        {
            innermost = outer;

            if (! ownerGone)
                owner.deliveries.fetch_sub (1, std::memory_order_release);
        }

        // The broadcaster is going on this thread, inside its own sends here: each ends after
        // its call and leaves its read. Gives the outermost, which lives longest.
        static Delivery* endAllOnThisThread (const LambdaBroadcaster* b) noexcept
        {
            Delivery* outermost = nullptr;

            for (auto* d = innermost; d != nullptr; d = d->outer)
            {
                if (&d->owner != b)
                    continue;

                d->ownerGone = true;

                if (d->readScope != nullptr)
                    d->readScope->release();

                outermost = d;
            }

            return outermost;
        }

        // Whether this thread walks the broadcaster's list in place, under a read it holds.
        static bool isReadingInPlace (const LambdaBroadcaster* b) noexcept
        {
            for (auto* d = innermost; d != nullptr; d = d->outer)
                if (&d->owner == b && d->readsInPlace)
                    return true;

            return false;
        }

        static int numOnThisThread (const LambdaBroadcaster* b) noexcept
        {
            int n = 0;

            for (auto* d = innermost; d != nullptr; d = d->outer)
                n += &d->owner == b ? 1 : 0;

            return n;
        }

        LambdaBroadcaster& owner;
        Delivery* const outer;
        bool readsInPlace = false;
        bool ownerGone = false;
        SpinReadWriteLock::TryReadScope* readScope = nullptr;
        std::vector<std::shared_ptr<Item>> keptItems;
        static inline thread_local Delivery* innermost = nullptr;

        JUCE_DECLARE_NON_COPYABLE (Delivery)
    };

    // Takes every listener out and waits for a call inside one on another thread.
    std::vector<std::shared_ptr<Item>> takeAllListeners()
    {
        std::vector<std::shared_ptr<Item>> taken;
        {
            const SpinReadWriteLock::WriteScope ws (listenerLock);
            taken.swap (listeners);
        }

        if (lockFreeUpdater != nullptr)
            lockFreeUpdater->stop();

        for (auto& item : taken)
            calls.waitUntilLeft (item.get(), "lambda broadcaster");

        return taken;
    }

    size_t numListenersUnsafe() const
    {
        // Inside an in-place walk this thread's read keeps writers out already; a second one
        // would wait for a writer that waits for the first.
        if (Delivery::isReadingInPlace (this))
            return listeners.size();

        const SpinReadWriteLock::ReadScope rs (listenerLock);
        return listeners.size();
    }

    // The copy lives on the stack unless the list is long; the shared items stay alive while
    // the copy is called, even when a listener removes another one.
    void sendToCopy (const Delivery& delivery)
    {
        std::array<std::shared_ptr<Item>, stackCopySize> stackCopy;
        std::vector<std::shared_ptr<Item>> heapCopy;
        size_t numItems;

        {
            const SpinReadWriteLock::TryReadScope trs (listenerLock);

            if (! trs.hasReadAccess() && ! listenerLock.isWrittenByCurrentThread())
            {
                updater.trigger();
                return;
            }

            numItems = listeners.size();

            if (numItems <= stackCopySize)
                std::copy (listeners.begin(), listeners.end(), stackCopy.begin());
            else
                heapCopy = listeners;
        }

        deliver (delivery, numItems <= stackCopySize ? stackCopy.data() : heapCopy.data(), numItems, true);
    }

    // Outside the list lock (a copy), each call is entered under it and recorded, so a removal
    // waits for it; in place, the caller's read scope keeps removals out until the end.
    void deliver (const Delivery& delivery, std::shared_ptr<Item>* items, size_t numItems, bool outsideLock = false)
    {
        // Without a queue each listener is told the value that is last when its turn comes: one
        // before it may have sent a newer one in its call.
        Values latest;

        // False once a call let the broadcaster go: nothing of it is read after that.
        const auto callAll = [&] (const Values* queued) {
            for (size_t i = 0; i < numItems; ++i)
            {
                auto* item = items[i].get();
                const Values& v = queued != nullptr ? *queued : (latest = getLastValue());

                if (! outsideLock)
                {
                    if (item->isValid())
                        std::apply ([&] (const auto&... args) { item->call (args...); }, v);

                    if (delivery.ownerGone)
                        return false;

                    continue;
                }

                std::optional<ListenerCalls::Call> inside;
                {
                    const SpinReadWriteLock::ReadScope rs (listenerLock);
                    inside.emplace (calls, item, isListed (item) && item->isValid());
                }

                if (inside->entered())
                    std::apply ([&] (const auto&... args) { item->call (args...); }, v);

                if (delivery.ownerGone)
                {
                    // The record of calls went with the broadcaster.
                    inside->abandon();
                    return false;
                }
            }

            return true;
        };

        if (valueQueue != nullptr)
        {
            Values v;

            while (valueQueue->pop (v))
                if (! callAll (&v))
                    return;

            if (lastWasDropped.exchange (false))
            {
                v = getLastValue();
                callAll (&v);
            }

            return;
        }

        callAll (nullptr);
    }

    // Under the list lock.
    bool isListed (const Item* item) const
    {
        return std::any_of (listeners.begin(), listeners.end(), [item] (const auto& l) { return l.get() == item; });
    }

    mutable juce::SpinLock valueLock;
    Values lastValue {};
    ClosableAsyncUpdate updater { [this] { sendInternal(); } };
    std::unique_ptr<LockFreeUpdater> lockFreeUpdater;
    std::unique_ptr<BoundedQueue<Values>> valueQueue;
    bool deliversLastWhenFull = false;
    std::atomic<bool> lastWasDropped { false };
    bool deliverToCopy = false;
    mutable SpinReadWriteLock listenerLock;
    std::vector<std::shared_ptr<Item>> listeners;
    ListenerCalls calls;
    std::atomic<int> deliveries { 0 };
};
} // namespace norvo
