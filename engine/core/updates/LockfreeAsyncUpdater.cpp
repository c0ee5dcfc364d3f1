/*
 * A trigger sets the pending flag, then wakes a pooled timer whose tick clears the flag and calls
 * handleAsyncUpdate. Attaching replaces the timer but keeps the flag. Cancelling for good clears
 * the flag, then destroys the timer.
 */
#include "engine/core/updates/LockfreeAsyncUpdater.h"

#include "engine/core/controller/MainController.h"

namespace norvo
{
LockfreeAsyncUpdater::LockfreeAsyncUpdater() = default;

LockfreeAsyncUpdater::LockfreeAsyncUpdater (PooledUIUpdater* updater)
{
    attachTo (updater);
}

LockfreeAsyncUpdater::LockfreeAsyncUpdater (MainController* instance)
{
    attachTo (instance);
}

LockfreeAsyncUpdater::~LockfreeAsyncUpdater()
{
    cancelAndWait();
}

void LockfreeAsyncUpdater::cancelAndWait() noexcept
{
    pending.store (false);
    // Leaving the tick waits for a delivery inside this client on another thread.
    poller.reset();
}

void LockfreeAsyncUpdater::attachTo (PooledUIUpdater* updater)
{
    poller.reset();

    if (updater == nullptr)
        return;

    poller = std::make_unique<Poller> (*this, updater);
    poller->sleep();

    // A trigger made without a poller woke nothing, but its flag is still set.
    if (pending.load())
        poller->wake();
}

void LockfreeAsyncUpdater::triggerAsyncUpdate() noexcept
{
    pending.exchange (true);

    if (auto* p = poller.get())
        p->wake();
}

void LockfreeAsyncUpdater::attachTo (MainController* instance)
{
    attachTo (instance != nullptr ? instance->getEngineUpdater() : nullptr);
}

void LockfreeAsyncUpdater::Poller::timerCallback()
{
    // Before the flag is taken: a trigger arriving after this wakes the poller again, and sleeping
    // later could undo that wake.
    sleep();
    bool expected = true;

    if (parent.pending.compare_exchange_strong (expected, false))
        parent.handleAsyncUpdate();
}
} // namespace norvo
