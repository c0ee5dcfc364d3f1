#include "frontend/SuspendUpdater.h"

#include "engine/core/updates/SuspendableTimer.h"

namespace norvo
{
FrontendProcessor::SuspendUpdater::SuspendUpdater (FrontendProcessor& o) : owner (o) {}

FrontendProcessor::SuspendUpdater::~SuspendUpdater()
{
    stopTimer();
}

void FrontendProcessor::SuspendUpdater::editorOpened()
{
    if (numOpenEditors <= 0)
    {
        const juce::ScopedLock sl (lock);
        suspendRequested = false;
        updateSuspendState();
        numOpenEditors = 0;
    }

    ++numOpenEditors;
}

void FrontendProcessor::SuspendUpdater::editorClosed()
{
    if (numOpenEditors < 2)
    {
        numOpenEditors = 0;
        requestSuspension();
    }
    else
    {
        --numOpenEditors;
    }
}

void FrontendProcessor::SuspendUpdater::requestSuspension()
{
    const juce::ScopedLock sl (lock);

    if (closed)
        return;

    suspendRequested = true;
    startTimer (suspendDelayMs);
}

void FrontendProcessor::SuspendUpdater::close()
{
    const juce::ScopedLock sl (lock);
    closed = true;
    stopTimer();
}

void FrontendProcessor::SuspendUpdater::timerCallback()
{
    // Stopped before applying, under the lock: a request from another thread either comes first
    // and is applied here, or after and starts the timer again.
    const juce::ScopedLock sl (lock);
    stopTimer();
    updateSuspendState();
}

void FrontendProcessor::SuspendUpdater::updateSuspendState()
{
    const juce::ScopedLock sl (lock);

    if (closed || suspendRequested == appliedSuspended)
        return;

    // Collected under the iterator lock; told outside it, since their timers reach the tree.
    Processor::Iterator<SuspendableTimer::Manager> it (owner.getMainSynthChain());

    while (auto* m = it.getNextProcessor())
        m->suspendStateChanged (suspendRequested);

    appliedSuspended = suspendRequested.load();
    owner.suspendOwnTimer (appliedSuspended);
    // Drawing work only: the engine's own message-thread work has a tick that never rests.
    owner.getGlobalUIUpdater()->suspendTimer (appliedSuspended);
}

bool FrontendProcessor::SuspendUpdater::liftForRestore()
{
    const juce::ScopedLock sl (lock);

    if (! suspendRequested)
        return false;

    suspendRequested = false;
    updateSuspendState();
    return true;
}

FrontendProcessor::SuspendUpdater::ScopedResume::ScopedResume (SuspendUpdater& u)
    : updater (u), wasRequested (u.liftForRestore())
{
}

FrontendProcessor::SuspendUpdater::ScopedResume::~ScopedResume()
{
    if (wasRequested)
        updater.requestSuspension();
}
} // namespace norvo
