#pragma once

#include "engine/core/updates/SuspendableTimer.h"

#include <atomic>

namespace norvo
{
/** The lock-free counterpart of juce::AsyncUpdater: a trigger is one atomic store, and a 30 ms
    timer on the message thread turns it into one handleAsyncUpdate call. */
class LockfreeAsyncUpdater
{
public:
    LockfreeAsyncUpdater();
    virtual ~LockfreeAsyncUpdater();

    LockfreeAsyncUpdater (const LockfreeAsyncUpdater&) = delete;
    LockfreeAsyncUpdater& operator= (const LockfreeAsyncUpdater&) = delete;

    // Audio thread. Any other thread too.
    void triggerAsyncUpdate() noexcept { timer.pending.exchange (true); }
    void cancelPendingUpdate() noexcept { timer.pending.exchange (false); }
    bool isUpdatePending() const noexcept { return timer.pending.load(); }

    // Message thread.
    virtual void handleAsyncUpdate() = 0;

    static constexpr int pollIntervalMs = 30;

private:
    struct TimerPimpl : public SuspendableTimer
    {
        explicit TimerPimpl (LockfreeAsyncUpdater& p) : parent (p) {}
        void timerCallback() override;

        LockfreeAsyncUpdater& parent;
        std::atomic<bool> pending { false };
    };

    TimerPimpl timer { *this };
};
} // namespace norvo
