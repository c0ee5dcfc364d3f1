#include "engine/core/updates/UpdateDispatcher.h"

namespace norvo
{
struct UpdateDispatcher::PooledTick : public PooledUIUpdater::SimpleTimer
{
    PooledTick (UpdateDispatcher& d, PooledUIUpdater* u) : SimpleTimer (u, true), dispatcher (d) {}
    ~PooledTick() override { leave(); }

    // Awake only while requests wait, so an idle dispatcher keeps the updater at rest.
    void timerCallback() override
    {
        sleep();
        dispatcher.dispatchPending();
    }

    UpdateDispatcher& dispatcher;
};

struct UpdateDispatcher::OwnTimer : public juce::Timer
{
    explicit OwnTimer (UpdateDispatcher& d) : dispatcher (d) { startTimer (intervalMs); }
    ~OwnTimer() override { stopTimer(); }
    void timerCallback() override { dispatcher.dispatchPending(); }
    UpdateDispatcher& dispatcher;
};

UpdateDispatcher::UpdateDispatcher (PooledUIUpdater* updater)
{
    if (updater != nullptr)
        pooledTick = std::make_unique<PooledTick> (*this, updater);
    else
        ownTimer = std::make_unique<OwnTimer> (*this);
}

UpdateDispatcher::~UpdateDispatcher()
{
    pooledTick.reset();
    ownTimer.reset();
    queue.processAllElements ({});
    masterReference.clear();
}

void UpdateDispatcher::enqueueListener (Listener* l)
{
    if (queue.push (juce::WeakReference<Listener> (l)) && pooledTick != nullptr)
        pooledTick->wake();
}

void UpdateDispatcher::dispatchPending()
{
    queue.processAllElements ([] (juce::WeakReference<Listener>& ref) {
        if (auto* l = ref.get())
        {
            l->pending.exchange (false);

            if (! l->cancelled.load())
                l->handleDispatch();
        }

        return MultithreadedQueueHelpers::ReturnStatus::Continue;
    });
}

UpdateDispatcher::Listener::Listener (UpdateDispatcher* d) : dispatcher (d)
{
    // Creating the weak-reference holder now keeps requests free of allocation.
    juce::WeakReference<Listener> self (this);
}

UpdateDispatcher::Listener::~Listener()
{
    masterReference.clear();
    dispatcher = nullptr;
}

void UpdateDispatcher::Listener::requestDispatch()
{
    // A request after a cancel revives the queued entry: the latest wish is to be called.
    if (pending.load())
    {
        cancelled.store (false);
        return;
    }

    cancelled.store (false);
    pending.store (true);

    if (auto* d = dispatcher.get())
        d->enqueueListener (this);
}

void UpdateDispatcher::Listener::cancelDispatch()
{
    if (pending.load())
        cancelled.store (true);
}
} // namespace norvo
