#pragma once

#include "engine/core/threading/MultithreadedQueue.h"
#include "engine/core/updates/PooledUIUpdater.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace norvo
{
/** Lets any thread ask for a message-thread callback without a lock and without allocating per
    request. Each tick calls every client that asked before it started once; a request made while
    it runs (from inside a call too) waits for the next tick. An instance's
    dispatcher ticks with its pooled updater, so an idle editor wakes for one clock, not one per
    dispatcher; one made without an updater keeps a 30 ms timer of its own. */
class UpdateDispatcher
{
    struct Anchor;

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

        /** Any thread; null once the dispatcher went. It may go as soon as this returns, so only
            the thread its owner deletes it on may use what this gives. */
        UpdateDispatcher* getDispatcher() const noexcept;

        // Message thread.
        virtual void handleDispatch() = 0;

    protected:
        /** The counted object this listener is part of, if any. A queued request holds it until
            its call ends, so an owner let go of on another thread meanwhile goes on the message
            thread (unheard when nobody else holds it by its turn), and its destruction never
            waits for a call that may need a lock the destroying thread holds. */
        virtual juce::ReferenceCountedObject* getOwnerToKeep() { return nullptr; }

        /** Any thread; no call starts from then on. Waits only for a call to this listener
            already running on another thread, never for the rest of the queue. A listener
            without an owner to keep that may go off the message thread calls it first in its
            own destructor, before its own parts go; its call must then need no lock the
            destroying thread may hold. */
        void stopDispatches();

    private:
        friend class UpdateDispatcher;
        struct Slot;

        std::atomic<bool> cancelled { false };
        std::atomic<bool> pending { false };
        std::shared_ptr<Slot> slot;
        const std::shared_ptr<Anchor> anchor;
    };

    /** The owner (a script processor or an interface content) is not needed for delivery. The
        dispatcher may go on any thread while its listeners ask on others: its destructor
        returns once no request is inside it, and none reaches it from then on. */
    explicit UpdateDispatcher (PooledUIUpdater* updater = nullptr);
    ~UpdateDispatcher();

    UpdateDispatcher (const UpdateDispatcher&) = delete;
    UpdateDispatcher& operator= (const UpdateDispatcher&) = delete;

    // Message thread: calls the clients that asked before it started (the tick's work).
    void dispatchPending();

    static constexpr int intervalMs = 30;
    static constexpr size_t queueCapacity = 8192;

private:
    struct PooledTick;
    struct OwnTimer;

    // A queued request: the listener's slot, which outlives it, its owner if counted, and the
    // tick it was made in.
    struct Request
    {
        std::shared_ptr<Listener::Slot> slot;
        juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> owner;
        uint32_t tick = 0;
    };

    // Any thread; never blocks.
    void enqueue (Request r);

    // Counted up as each tick starts, so a tick tells the requests made during it.
    std::atomic<uint32_t> ticks { 0 };

    // Message thread: the requests a tick met that were made during it, queued again at its end.
    std::vector<Request> madeDuringTick;

    std::unique_ptr<PooledTick> pooledTick;
    std::unique_ptr<OwnTimer> ownTimer;

    MultithreadedQueue<Request> queue { queueCapacity };

    // Shared with the listeners, which outlive it often: cleared first, so no request goes on
    // past the destructor's start.
    const std::shared_ptr<Anchor> anchor;
};
} // namespace norvo
