#include "engine/core/updates/UpdateDispatcher.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace norvo
{
// What the tick reads of a listener: it outlives the listener while requests hold it, and its
// small lock makes a destruction and the tick's take-out exclusive.
struct UpdateDispatcher::Listener::Slot
{
    std::mutex lock;
    std::condition_variable callEnded;
    Listener* listener = nullptr;
    std::thread::id caller;
};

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

void UpdateDispatcher::enqueue (Request r)
{
    if (queue.push (std::move (r)) && pooledTick != nullptr)
        pooledTick->wake();
}

void UpdateDispatcher::dispatchPending()
{
    queue.processAllElements ([] (Request& r) {
        // An owner everybody else let go of meanwhile hears nothing more; it goes here, on the
        // message thread, with the request.
        if (r.owner != nullptr && r.owner->getReferenceCount() == 1)
            return MultithreadedQueueHelpers::ReturnStatus::Continue;

        auto& slot = *r.slot;
        Listener* l = nullptr;

        {
            const std::lock_guard<std::mutex> sl (slot.lock);
            l = slot.listener;

            if (l != nullptr)
                slot.caller = std::this_thread::get_id();
        }

        if (l == nullptr)
            return MultithreadedQueueHelpers::ReturnStatus::Continue;

        l->pending.exchange (false);

        // The call may let the listener go, here or on another thread: only the slot is read after it.
        if (! l->cancelled.load())
            l->handleDispatch();

        {
            const std::lock_guard<std::mutex> sl (slot.lock);
            slot.caller = {};
        }

        slot.callEnded.notify_all();

        // A kept owner let go of meanwhile goes here, on the message thread.
        r.owner = nullptr;
        return MultithreadedQueueHelpers::ReturnStatus::Continue;
    });
}

UpdateDispatcher::Listener::Listener (UpdateDispatcher* d) : slot (std::make_shared<Slot>()), dispatcher (d)
{
    // Made now, so requests allocate nothing.
    slot->listener = this;
}

UpdateDispatcher::Listener::~Listener()
{
    stopDispatches();
}

void UpdateDispatcher::Listener::stopDispatches()
{
    std::unique_lock<std::mutex> sl (slot->lock);
    slot->listener = nullptr;

    // A call running on another thread ends first; a call on this thread is the one letting
    // its listener go, which must not wait for itself.
    slot->callEnded.wait (sl, [this] {
        return slot->caller == std::thread::id() || slot->caller == std::this_thread::get_id();
    });
}

void UpdateDispatcher::Listener::requestDispatch()
{
    // A request after a cancel revives the queued entry: the latest wish is to be called.
    if (pending.load())
    {
        cancelled.store (false);
        return;
    }

    auto* owner = getOwnerToKeep();

    // An owner already going (its count at zero) asks for nothing more: it cannot be kept.
    if (owner != nullptr && owner->getReferenceCount() <= 0)
        return;

    cancelled.store (false);
    pending.store (true);

    if (auto* d = dispatcher.get())
        d->enqueue ({ slot, owner });
}

void UpdateDispatcher::Listener::cancelDispatch()
{
    if (pending.load())
        cancelled.store (true);
}
} // namespace norvo
