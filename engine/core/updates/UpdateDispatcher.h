#pragma once

#include "engine/core/threading/MultithreadedQueue.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace norvo
{
/** Lets any thread ask for a message-thread callback without a lock and without allocating per
    request. A 30 ms timer calls every client that asked since the last tick once. */
class UpdateDispatcher : private juce::Timer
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
    UpdateDispatcher();
    ~UpdateDispatcher() override;

    // Any thread; never blocks.
    void enqueueListener (Listener* l);

    static constexpr int intervalMs = 30;
    static constexpr size_t queueCapacity = 8192;

private:
    void timerCallback() override;

    MultithreadedQueue<juce::WeakReference<Listener>> queue { queueCapacity };

    JUCE_DECLARE_WEAK_REFERENCEABLE (UpdateDispatcher)
};
} // namespace norvo
