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
    suspendRequested = true;
    startTimer (suspendDelayMs);
}

void FrontendProcessor::SuspendUpdater::timerCallback()
{
    updateSuspendState();
    stopTimer();
}

void FrontendProcessor::SuspendUpdater::updateSuspendState()
{
    if (suspendRequested == appliedSuspended)
        return;

    // Collected under the iterator lock; told outside it, since their timers reach the tree.
    Processor::Iterator<SuspendableTimer::Manager> it (owner.getMainSynthChain());

    while (auto* m = it.getNextProcessor())
        m->suspendStateChanged (suspendRequested);

    appliedSuspended = suspendRequested;
    owner.suspendOwnTimer (appliedSuspended);
}

FrontendProcessor::SuspendUpdater::ScopedResume::ScopedResume (SuspendUpdater& u)
    : updater (u), wasRequested (u.suspendRequested)
{
    if (wasRequested)
    {
        updater.suspendRequested = false;
        updater.updateSuspendState();
    }
}

FrontendProcessor::SuspendUpdater::ScopedResume::~ScopedResume()
{
    if (wasRequested)
        updater.requestSuspension();
}
} // namespace norvo
