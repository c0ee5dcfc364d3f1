#include "engine/core/updates/UpdateDispatcher.h"

#include "engine/core/updates/ListenerCalls.h"

#include <chrono>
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

// What a listener reaches its dispatcher through. A weak reference would not do: a request on
// another thread reads it while the dispatcher's destructor clears it. A use counts itself
// before it reads the target, so once the destructor cleared the target and saw no use counted,
// none holds the dispatcher. A use only pushes and wakes, so the wait is a few atomic steps.
struct UpdateDispatcher::Anchor
{
    explicit Anchor (UpdateDispatcher& d) : target (&d) {}

    struct Use
    {
        explicit Use (Anchor* a) noexcept : anchor (a)
        {
            if (anchor == nullptr)
                return;

            anchor->uses.fetch_add (1);
            dispatcher = anchor->target.load();
        }

        ~Use()
        {
            if (anchor != nullptr)
                anchor->uses.fetch_sub (1);
        }

        Use (const Use&) = delete;
        Use& operator= (const Use&) = delete;

        Anchor* const anchor;
        UpdateDispatcher* dispatcher = nullptr;
    };

    void detach() noexcept
    {
        target.store (nullptr);

        for (int spins = 0; uses.load() != 0; ++spins)
        {
            if (spins < 64)
                std::this_thread::yield();
            else
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    std::atomic<UpdateDispatcher*> target;
    std::atomic<int> uses { 0 };
};

struct UpdateDispatcher::PooledTick : public PooledUIUpdater::SimpleTimer
{
    PooledTick (UpdateDispatcher& d, PooledUIUpdater* u) : SimpleTimer (u, false), dispatcher (d) {}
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

UpdateDispatcher::UpdateDispatcher (PooledUIUpdater* updater) : anchor (std::make_shared<Anchor> (*this))
{
    // Started once held: a dispatcher made off the message thread could have its start carried
    // out there, and the tick re-queue through pooledTick, before either were whole.
    if (updater != nullptr)
    {
        pooledTick = std::make_unique<PooledTick> (*this, updater);
        pooledTick->start();
    }
    else
        ownTimer = std::make_unique<OwnTimer> (*this);
}

UpdateDispatcher::~UpdateDispatcher()
{
    // A call of its own tick may let it go.
    OwnerWalk::ownerGoes (this);

    anchor->detach();
    pooledTick.reset();
    ownTimer.reset();
    queue.processAllElements ({});
}

void UpdateDispatcher::enqueue (Request r)
{
    r.tick = ticks.load();

    if (queue.push (std::move (r)) && pooledTick != nullptr)
        pooledTick->wake();
}

void UpdateDispatcher::dispatchPending()
{
    // A client asking again during every call, or a thread asking faster than the calls run,
    // would otherwise keep this tick (and the message loop's pass) going for as long as it asks.
    // Its listener stays pending meanwhile, so each listener adds at most one such request.
    const auto thisTick = ticks.fetch_add (1) + 1;

    // A call, or an owner going with its request, may let this dispatcher go: the tick then ends
    // at once and reads nothing of it.
    const OwnerWalk walk (this);

    const auto next = [&walk] { return walk.ownerWent() ? MultithreadedQueueHelpers::ReturnStatus::Abort : MultithreadedQueueHelpers::ReturnStatus::Continue; };

    queue.processAllElements ([this, thisTick, &next] (Request& r) {
        // An owner everybody else let go of meanwhile hears nothing more; it goes here, on the
        // message thread, with the request.
        if (r.owner != nullptr && r.owner->getReferenceCount() == 1)
        {
            r.owner = nullptr;
            return next();
        }

        if (r.tick == thisTick)
        {
            madeDuringTick.push_back (std::move (r));
            return MultithreadedQueueHelpers::ReturnStatus::Continue;
        }

        auto& slot = *r.slot;
        Listener* l = nullptr;

        {
            const std::lock_guard<std::mutex> sl (slot.lock);
            l = slot.listener;

            if (l != nullptr)
                slot.caller = std::this_thread::get_id();
        }

        if (l == nullptr)
        {
            r.owner = nullptr;
            return next();
        }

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
        return next();
    });

    if (walk.ownerWent())
        return;

    for (auto& r : madeDuringTick)
        enqueue (std::move (r));

    madeDuringTick.clear();
}

UpdateDispatcher::Listener::Listener (UpdateDispatcher* d)
    : slot (std::make_shared<Slot>()), anchor (d != nullptr ? d->anchor : nullptr)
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

    if (const Anchor::Use use (anchor.get()); use.dispatcher != nullptr)
        use.dispatcher->enqueue ({ slot, owner });
}

UpdateDispatcher* UpdateDispatcher::Listener::getDispatcher() const noexcept
{
    const Anchor::Use use (anchor.get());
    return use.dispatcher;
}

void UpdateDispatcher::Listener::cancelDispatch()
{
    if (pending.load())
        cancelled.store (true);
}
} // namespace norvo
