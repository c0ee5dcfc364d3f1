/*
 * Runs one inner JUCE timer only while an interval is set and neither suspension nor rest holds it
 * back; each setter records its wish before the clock follows.
 */
#include "engine/core/updates/SuspendableTimer.h"

namespace norvo
{
SuspendableTimer::~SuspendableTimer()
{
    internal.stopTimer();
}

void SuspendableTimer::apply()
{
    // A stopped JUCE timer reports interval 0, so lifting the last hold restarts it at the kept
    // interval.
    if (suspended || resting || interval == -1)
        internal.stopTimer();
    else if (internal.getTimerInterval() != interval)
        internal.startTimer (interval);
}

void SuspendableTimer::startTimer (int milliseconds)
{
    interval = milliseconds;

    if (! suspended && ! resting)
        internal.startTimer (milliseconds);
}

void SuspendableTimer::stopTimer()
{
    interval = -1;
    apply();
}

void SuspendableTimer::suspendTimer (bool shouldBeSuspended)
{
    if (suspended == shouldBeSuspended)
        return;

    suspended = shouldBeSuspended;
    apply();
}

void SuspendableTimer::setResting (bool shouldRest)
{
    if (resting == shouldRest)
        return;

    resting = shouldRest;
    apply();
}
} // namespace norvo
