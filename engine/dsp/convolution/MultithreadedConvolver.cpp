#include "engine/dsp/convolution/MultithreadedConvolver.h"
#include "engine/core/threading/ThreadEnd.h"

namespace norvo
{
MultithreadedConvolver::BackgroundThread::BackgroundThread() : juce::Thread ("Convolution Background Thread")
{
    // Handing back the fading pair happens on the audio thread; room for it is made here.
    releaseList.ensureStorageAllocated (releaseCapacity);
    releasing.ensureStorageAllocated (releaseCapacity);
}

MultithreadedConvolver::BackgroundThread::~BackgroundThread()
{
    {
        const juce::SpinLock::ScopedLockType sl (releaseLock);
        releaseList.clear();
    }

    signalThreadShouldExit();
    wake();
    stopThreadWithoutKilling (*this, 1000);

    // Entries still queued are dropped without being computed.
    Ptr p;
    while (jobs.pop (p))
    {
        p->jobState.store (Idle);
        p = nullptr;
    }

    const juce::SpinLock::ScopedLockType sl (releaseLock);
    releaseList.clear();
}

void MultithreadedConvolver::BackgroundThread::startIfNeeded()
{
    if (! isThreadRunning())
        startThread (juce::Thread::Priority::highest);
}

void MultithreadedConvolver::BackgroundThread::wake() noexcept
{
    wakeCounter.fetch_add (1);
    wakeCounter.notify_all();
}

// Audio thread.
bool MultithreadedConvolver::BackgroundThread::addJob (MultithreadedConvolver* c) noexcept
{
    if (! jobs.push (Ptr (c)))
        return false;

    wake();
    return true;
}

void MultithreadedConvolver::BackgroundThread::addToReleaseList (Ptr convolver)
{
    {
        // The caller's reference goes while the lock is held, so the list's is always the last
        // one and the convolver never dies on the calling (audio) thread.
        const juce::SpinLock::ScopedLockType sl (releaseLock);
        releaseList.add (convolver);
        convolver = nullptr;
    }

    wake();
}

bool MultithreadedConvolver::BackgroundThread::handOverFromAudioThread (Ptr& first, Ptr& second) noexcept
{
    {
        const juce::SpinLock::ScopedLockType sl (releaseLock);

        if (releaseList.size() > releaseCapacity - 2)
            return false;

        releaseList.add (first);
        releaseList.add (second);
        first = nullptr;
        second = nullptr;
    }

    wake();
    return true;
}

void MultithreadedConvolver::BackgroundThread::run()
{
    while (! threadShouldExit())
    {
        const auto seen = wakeCounter.load();

        busy.store (true);
        Ptr job;

        while (! threadShouldExit() && jobs.pop (job))
        {
            job->claimAndCompute (jobDelayMs.load());
            job = nullptr;
        }

        busy.store (false);

        {
            const juce::SpinLock::ScopedLockType sl (releaseLock);
            for (int i = 0; i < releaseList.size(); ++i)
                releasing.add (releaseList.getObjectPointerUnchecked (i));

            releaseList.clearQuick();
        }

        // Last references die here, never on the audio thread; both arrays keep their storage.
        releasing.clearQuick();

        if (! threadShouldExit())
            wakeCounter.wait (seen);
    }
}

void MultithreadedConvolver::setBackgroundThread (BackgroundThread* t)
{
    backgroundThread.store (t);

    if (t != nullptr)
        t->startIfNeeded();
}

bool MultithreadedConvolver::claimAndCompute (int delayMs) noexcept
{
    int expected = Queued;

    if (! jobState.compare_exchange_strong (expected, Running))
        return false;

    if (delayMs > 0)
        juce::Thread::sleep (delayMs);

    computeTail();
    jobState.store (Idle);
    return true;
}

// Audio thread.
bool MultithreadedConvolver::startTailJob()
{
    if (auto* t = backgroundThread.load())
    {
        jobState.store (Queued);

        if (t->addJob (this))
            return true;

        jobState.store (Idle);
    }

    return false;
}

// Audio thread. Never waits: a job the thread has not begun is computed here, one it is still
// computing is reported late.
bool MultithreadedConvolver::waitForTailJob()
{
    if (jobState.load() == Idle)
        return true;

    if (claimAndCompute())
        return true;

    if (jobState.load() == Idle)
        return true;

    numLateTails.fetch_add (1);
    return false;
}
} // namespace norvo
