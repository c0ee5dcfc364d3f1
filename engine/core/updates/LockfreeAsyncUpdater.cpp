#include "engine/core/updates/LockfreeAsyncUpdater.h"

namespace norvo
{
LockfreeAsyncUpdater::LockfreeAsyncUpdater()
{
    timer.startTimer (pollIntervalMs);
}

LockfreeAsyncUpdater::~LockfreeAsyncUpdater()
{
    timer.pending.store (false);
    timer.stopTimer();
}

void LockfreeAsyncUpdater::TimerPimpl::timerCallback()
{
    bool expected = true;

    if (pending.compare_exchange_strong (expected, false))
        parent.handleAsyncUpdate();
}
} // namespace norvo
