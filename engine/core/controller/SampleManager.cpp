#include "engine/core/controller/SampleManager.h"

#include "engine/core/controller/MainController.h"
#include "engine/core/controller/SamplePreloadTarget.h"
#include "engine/core/debug/DebugLogger.h"
#include "engine/core/processors/ModuleJobGate.h"

#include "engine/core/processors/Processor.h"
#include "engine/core/updates/ListenerCalls.h"

namespace norvo
{
using SM = MainController::SampleManager;

SM::PreloadListener::PreloadListener (SampleManager& m) : manager (&m)
{
    m.addPreloadListener (this);
}

SM::PreloadListener::~PreloadListener()
{
    if (auto* m = manager.get())
        m->removePreloadListener (this);

    masterReference.clear();
}

SM::SampleManager (MainController& owner)
    : listenerUpdater (*this, owner.getEngineUpdater()),
      mc (owner),
      pool (std::make_unique<SampleThreadPool> ([this] {
          mc.getKillStateHandler().setSampleLoadingThread (std::this_thread::get_id());
          threadStarted.signal();
      }))
{
    // Last: an instance may be made off the message thread, and the tick reads the manager.
    listenerUpdater.start();
}

SM::~SampleManager()
{
    // The tick reads the manager's parts, which go before the updater does.
    listenerUpdater.leave();

    {
        const juce::ScopedLock sl (listenerLock);
        listeners.clear();
    }

    stopLoadingThread (2000);
    pool.reset();

    // The preload job outlives the pool: it must not look for it any more.
    preloadJob.resetJob();

    // Queued jobs go without running; their tickets close with them.
    heldJob.reset();
    deferredJobs.processAllElements ({});
}

void SM::startLoadingThread()
{
    pool->startThread (juce::Thread::Priority::high);
    threadStarted.wait (5000);
}

void SM::stopLoadingThread (int timeoutMs)
{
    preloadJob.signalJobShouldExit();
    pool->signalThreadShouldExit();
    pool->wake();

    // Stopping it by force would leave its job half done on a tree that is about to go: a
    // thread that overruns its time is waited for.
    if (! pool->waitForEnd (timeoutMs))
    {
        mc.getDebugLogger().logMessage ("The sample thread did not stop within " + juce::String (timeoutMs)
                                        + " ms; waiting for it");
        pool->waitForThreadToExit (-1);
    }

    pool->stopThread (0);
}

void SM::preloadEverything()
{
    if (! skipPreloading.exchange (false))
        return;

    Processor::Iterator<Processor> iter (mc.getMainSynthChain());

    // Each preload runs on the loading thread while the audio waits for it; the caller does not.
    while (auto* p = iter.getNextProcessor())
        if (auto* t = dynamic_cast<SamplePreloadTarget*> (p); t != nullptr && t->isPreloadPending())
            addDeferredFunction (p, [] (Processor* target) {
                dynamic_cast<SamplePreloadTarget*> (target)->refreshPreloadSizes();
                return SafeFunctionCall::Status::OK;
            });
}

void SM::setDiskMode (int mode)
{
    const bool doubled = mode == 1;

    if (diskMode.exchange (doubled) == doubled)
        return;

    Processor::Iterator<Processor> iter (mc.getMainSynthChain());

    while (auto* p = iter.getNextProcessor())
        if (auto* t = dynamic_cast<SamplePreloadTarget*> (p))
            t->setPreloadMultiplier (doubled ? 2 : 1);
}

SM::PreloadJob::JobStatus SM::PreloadJob::runJob()
{
    return manager.runPreloadPass() ? jobHasFinished : jobNeedsRunningAgain;
}

void SM::addDeferredFunction (Processor* p, SafeFunctionCall::Function f)
{
    if (! deferredJobs.push (QueuedJob (SafeFunctionCall (p, std::move (f)), &mc)))
        return;

    {
        const juce::ScopedLock sl (pendingLock);
        pendingProcessors.add (p);
    }

    setPreloadFlag();

    const juce::ScopedLock sl (passLock);

    // Work queued before the pass is dropped: the voices it serves stop for the suspension anyway.
    if (! passScheduled)
        passScheduled = pool->addJobAfterClearingQueue (&preloadJob);
}

bool SM::hasPendingFunction (Processor* p) const
{
    const juce::ScopedLock sl (pendingLock);

    bool found = false;
    ModuleJobGate::whileNoJobLooksUp ([&] {
        for (auto& entry : pendingProcessors)
            found = found || entry.get() == p;
    });

    return found;
}

void SM::removePendingEntry (const SafeFunctionCall& call)
{
    const juce::ScopedLock sl (pendingLock);

    // The job's module may be going on another thread: its weak references are read in the gate.
    ModuleJobGate::whileNoJobLooksUp ([&] {
        auto* p = call.processor.get();

        for (int i = 0; i < pendingProcessors.size(); ++i)
        {
            if (pendingProcessors.getReference (i).get() == p)
            {
                pendingProcessors.remove (i);
                return;
            }
        }
    });
}

bool SM::takeNextJob()
{
    const juce::ScopedLock sl (passLock);
    QueuedJob next;
    bool gotOne = false;

    deferredJobs.processAllElements ([&] (QueuedJob& j) {
        next = std::move (j);
        gotOne = true;
        return MultithreadedQueueHelpers::ReturnStatus::Abort;
    });

    if (! gotOne)
    {
        passScheduled = false;
        return false;
    }

    heldJob.emplace (std::move (next));
    return true;
}

bool SM::runPreloadPass()
{
    auto& ksh = mc.getKillStateHandler();

    for (;;)
    {
        if (! heldJob.has_value())
        {
            if (! takeNextJob())
                break;

            // A job queued while the last pass was ending may have seen the flag still set.
            setPreloadFlag();
        }

        setCurrentPreloadMessage ("Kill voices...");
        const bool suspended = ksh.waitForSuspension();
        setCurrentPreloadMessage ({});

        // Never change the module tree while the audio renders: try again after the jobs queued
        // meanwhile.
        if (! suspended && ! preloadJob.shouldStop())
            return false;

        if (preloadJob.shouldStop())
            break;

        auto job = std::move (*heldJob);
        heldJob.reset();

        {
            // The ticket suspends the host's blocks, not the offline renderer's.
            const SuspendHelpers::ScopedExportHold hold (&mc);
            job.task.call();
        }
        removePendingEntry (job.task);

        if (preloadJob.shouldStop())
            break;

        // A job that gave up ends only itself: the jobs behind it hold tickets and keep the
        // audio silent until they ran.
    }

    preloadProgress.store (0.0);
    clearPreloadFlag();
    return true;
}

//==============================================================================
void SM::setPreloadFlag() noexcept
{
    if (! preloading.exchange (true))
        listenerUpdater.markChanged();
}

void SM::clearPreloadFlag() noexcept
{
    preloading.exchange (false);
    listenerUpdater.markChanged();
}

void SM::setCurrentPreloadMessage (const juce::String& m)
{
    const juce::ScopedLock sl (messageLock);
    preloadMessage = m;
}

juce::String SM::getPreloadMessage() const
{
    const juce::ScopedLock sl (messageLock);
    return preloadMessage;
}

void SM::addPreloadListener (PreloadListener* l)
{
    const juce::ScopedLock sl (listenerLock);

    for (auto& existing : listeners)
        if (existing.get() == l)
            return;

    listeners.add (l);
}

void SM::removePreloadListener (PreloadListener* l)
{
    {
        const juce::ScopedLock sl (listenerLock);

        for (int i = listeners.size(); --i >= 0;)
            if (listeners.getReference (i).get() == l)
                listeners.remove (i);
    }

    if (l != nullptr)
        listenerCalls.waitUntilLeft (l, "preload listeners");
}

void SM::PreloadListenerUpdater::timerCallback()
{
    sleep();
    bool expected = true;

    if (! changed.compare_exchange_strong (expected, false))
        return;

    const bool preloading = manager.isPreloading();
    callListenersOutsideLock (
        manager.listenerLock, manager.listeners, manager.listenerCalls, [preloading] (PreloadListener& l) { l.preloadStateChanged (preloading); },
        [] { return true; });
}
} // namespace norvo
