#include "engine/core/threading/SampleThreadPool.h"

namespace norvo
{
using Job = SampleThreadPool::Job;

namespace
{
// Guards reading a queued entry and taking its job against the job clearing its weak reference on
// another thread. Held only for those few steps, never through a run, so a job that goes away
// while queued does not wait for other jobs.
std::mutex& getEntryLock()
{
    static std::mutex m;
    return m;
}
} // namespace

Job::Job (const juce::String& jobName) : name (jobName)
{
    // The weak-reference master exists before the first addJob, which may run on an audio thread.
    juce::WeakReference<Job> first (this);
    juce::ignoreUnused (first);
}

Job::~Job()
{
    const std::lock_guard<std::mutex> sl (getEntryLock());
    masterReference.clear();
}

void Job::resetJob() noexcept
{
    queued.store (false);
    running.store (false);
    stopRequested.store (false);
    currentPool.store (nullptr);
}

void Job::detachFromPool()
{
    SampleThreadPool* p = nullptr;
    bool taken = false;

    {
        // The pool is read under the lock: a first run sets it while it takes the job.
        const std::lock_guard<std::mutex> sl (getEntryLock());
        masterReference.clear();
        p = currentPool.load();
        taken = p != nullptr && p->currentJob.load() == this;
    }

    if (p != nullptr)
    {
        // A clearing waiting for this job would otherwise drop every job after it.
        Job* self = this;
        p->clearingJob.compare_exchange_strong (self, nullptr);

        // A run that took the job before its entry went dead ends first.
        if (taken)
        {
            const std::lock_guard<std::recursive_mutex> waitForRun (p->getJobLock());
        }
    }
}

//==============================================================================
SampleThreadPool::SampleThreadPool (std::function<void()> onThreadStart)
    : juce::Thread ("Sample Loading Thread"), threadStart (std::move (onThreadStart))
{
}

SampleThreadPool::~SampleThreadPool()
{
    signalThreadShouldExit();

    if (auto* j = currentJob.load())
        j->signalJobShouldExit();

    wake();
    stopThreadWithoutKilling (*this, stopTimeoutMs, &end);

    juce::WeakReference<Job> entry;

    while (queue.pop (entry))
        entry = nullptr;
}

bool SampleThreadPool::addJob (Job* job) noexcept
{
    const bool wasQueued = job->queued.exchange (true);

    if (! queue.push (juce::WeakReference<Job> (job)))
    {
        // A refused job is not queued, unless an earlier entry still is.
        if (! wasQueued)
            job->queued.store (false);

        numRefused.fetch_add (1);
        return false;
    }

    wake();
    return true;
}

void SampleThreadPool::wake() noexcept
{
    if (! wakePending.exchange (true))
        wakeUp.release();
}

bool SampleThreadPool::addJobAfterClearingQueue (Job* job) noexcept
{
    // The mark goes first: the pool thread drops entries until the job's own entry comes out.
    job->currentPool.store (this);
    clearingJob.store (job);

    if (addJob (job))
        return true;

    Job* expected = job;
    clearingJob.compare_exchange_strong (expected, nullptr);
    return false;
}

bool SampleThreadPool::dropBeforeClearingJob (juce::WeakReference<Job>& entry) noexcept
{
    auto* target = clearingJob.load();

    if (target == nullptr)
        return false;

    const std::lock_guard<std::mutex> sl (getEntryLock());
    auto* job = entry.get();

    if (job == target)
    {
        clearingJob.compare_exchange_strong (target, nullptr);
        return false;
    }

    if (job == nullptr || job->survivesQueueClearing())
        return false;

    job->queued.store (false);
    job->signalJobShouldExit();
    return true;
}

void SampleThreadPool::run()
{
    const ThreadEnd::RunScope running (end);

    if (threadStart)
        threadStart();

    while (! threadShouldExit())
    {
        juce::WeakReference<Job> entry;

        if (! queue.pop (entry))
        {
            if (wakeUp.try_acquire_for (std::chrono::milliseconds (idleWaitMs)))
                wakePending.store (false);

            continue;
        }

        if (! dropBeforeClearingJob (entry))
            runEntry (entry);
    }
}

void SampleThreadPool::runEntry (juce::WeakReference<Job>& entry)
{
    const std::lock_guard<std::recursive_mutex> sl (jobLock);
    Job* job = nullptr;

    {
        const std::lock_guard<std::mutex> el (getEntryLock());
        job = entry.get();

        if (job == nullptr)
            return;

        currentJob.store (job);
        job->currentPool.store (this);
    }

    job->running.store (true);

    struct Cleanup
    {
        ~Cleanup()
        {
            j->running.store (false);
            pool.currentJob.store (nullptr);
        }

        Job* j;
        SampleThreadPool& pool;
    };

    Cleanup c { job, *this };
    const auto status = job->runJob();
    job->running.store (false);

    if (status == Job::jobNeedsRunningAgain)
    {
        // At the back, behind everything queued before it returned. The entry, not a new
        // reference: a job going away meanwhile has made it dead, and a new one would not be.
        if (! queue.push (juce::WeakReference<Job> (entry)))
        {
            numRefused.fetch_add (1);
            job->queued.store (false);
        }
    }
    else if (status == Job::jobHasFinished)
    {
        job->queued.store (false);
    }
}
} // namespace norvo
