#pragma once

#include "engine/core/updates/PooledUIUpdater.h"

#include <atomic>
#include <memory>

namespace norvo
{
class MainController;

/** The lock-free counterpart of juce::AsyncUpdater: a trigger is one atomic store, and the
    instance's engine updater turns it into one handleAsyncUpdate call at its next tick. Riding
    the instance's tick rather than a timer of its own means an instance that is torn down stops
    every such call before its objects go. The engine updater ticks also while no editor is open,
    which the engine work delivered here relies on. */
class LockfreeAsyncUpdater
{
public:
    /** Polled by this updater; with none, triggers wait until attachTo gives one. */
    explicit LockfreeAsyncUpdater (PooledUIUpdater* updater);

    /** Polled by the instance's engine updater (none without an instance). */
    explicit LockfreeAsyncUpdater (MainController* instance);

    /** For owners that learn their instance later, through attachTo. */
    LockfreeAsyncUpdater();
    virtual ~LockfreeAsyncUpdater();

    LockfreeAsyncUpdater (const LockfreeAsyncUpdater&) = delete;
    LockfreeAsyncUpdater& operator= (const LockfreeAsyncUpdater&) = delete;

    /** Moves the polling to this updater; a trigger already made is kept. Message thread, before
        triggers come from other threads. */
    void attachTo (PooledUIUpdater* updater);
    void attachTo (MainController* instance);

    // Audio thread. Any other thread too.
    void triggerAsyncUpdate() noexcept;
    void cancelPendingUpdate() noexcept { pending.exchange (false); }
    bool isUpdatePending() const noexcept { return pending.load(); }

    /** Ends the deliveries for good and waits for one under way on another thread. A class
        derived from this calls it first in its destructor: its members go before this base's
        destructor runs, and a delivery meanwhile would meet them gone. */
    void cancelAndWait() noexcept;

    // Message thread.
    virtual void handleAsyncUpdate() = 0;

private:
    // Awake only while triggered, so an untriggered updater lets its updater rest.
    struct Poller : public PooledUIUpdater::SimpleTimer
    {
        // Started once whole: a start posted from the base's constructor could be carried out,
        // and the poller ticked, before its own parts are made.
        Poller (LockfreeAsyncUpdater& p, PooledUIUpdater* u) : SimpleTimer (u, false), parent (p) { start(); }
        ~Poller() override { leave(); }
        void timerCallback() override;

        LockfreeAsyncUpdater& parent;
    };

    std::atomic<bool> pending { false };
    std::unique_ptr<Poller> poller;
};
} // namespace norvo
