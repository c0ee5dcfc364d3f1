#include "engine/core/updates/SuspendableTimer.h"

namespace norvo
{
SuspendableTimer::~SuspendableTimer()
{
    internal.stopTimer();
}

void SuspendableTimer::startTimer (int milliseconds)
{
    interval = milliseconds;

    if (! suspended)
        internal.startTimer (milliseconds);
}

void SuspendableTimer::stopTimer()
{
    interval = -1;

    if (! suspended)
        internal.stopTimer();
}

void SuspendableTimer::suspendTimer (bool shouldBeSuspended)
{
    if (suspended == shouldBeSuspended)
        return;

    suspended = shouldBeSuspended;

    if (suspended)
        internal.stopTimer();
    else if (interval != -1)
        internal.startTimer (interval);
}
} // namespace norvo
