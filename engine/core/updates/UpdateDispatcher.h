#pragma once

#include "engine/core/threading/MultithreadedQueue.h"
#include "engine/core/updates/PooledUIUpdater.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace norvo
{
/** Lets any thread ask for a message-thread callback without a lock and without allocating per
    request. Each tick calls every client that asked since the last one once. An instance's
    dispatcher ticks with its pooled updater, so an idle editor wakes for one clock, not one per
    dispatcher; one made without an updater keeps a 30 ms timer of its own. */
class UpdateDispatcher
{
public:
    class Listener
    {
    public:
        explicit Listener (UpdateDispatcher* dispatcher);
        virtual ~Listener();

        Listener (const Listener&) = delete;
        Listener& operator= (const Listener&) = delete;

        // Any thread. Requests before the next tick give one call, also when one of them was
        // cancelled in between.
        void requestDispatch();

        // Drops a pending request; the request stays queued but is not called.
        void cancelDispatch();

        bool isPending() const noexcept { return pending.load(); }
        UpdateDispatcher* getDispatcher() const { return dispatcher.get(); }

        // Message thread.
        virtual void handleDispatch() = 0;

    private:
        friend class UpdateDispatcher;

        std::atomic<bool> cancelled { false };
        std::atomic<bool> pending { false };
        juce::WeakReference<UpdateDispatcher> dispatcher;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    // The owner (a script processor or an interface content) is not needed for delivery.
    explicit UpdateDispatcher (PooledUIUpdater* updater = nullptr);
    ~UpdateDispatcher();

    UpdateDispatcher (const UpdateDispatcher&) = delete;
    UpdateDispatcher& operator= (const UpdateDispatcher&) = delete;

    // Any thread; never blocks.
    void enqueueListener (Listener* l);

    // Message thread: calls the clients that asked (the tick's work).
    void dispatchPending();

    static constexpr int intervalMs = 30;
    static constexpr size_t queueCapacity = 8192;

private:
    struct PooledTick;
    struct OwnTimer;

    std::unique_ptr<PooledTick> pooledTick;
    std::unique_ptr<OwnTimer> ownTimer;

    MultithreadedQueue<juce::WeakReference<Listener>> queue { queueCapacity };

    JUCE_DECLARE_WEAK_REFERENCEABLE (UpdateDispatcher)
};
} // namespace norvo
