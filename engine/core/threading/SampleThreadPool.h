#pragma once

#include "engine/core/threading/BoundedQueue.h"
#include "engine/core/threading/ThreadEnd.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <semaphore>

namespace norvo
{
/** The "Sample Loading Thread": one background thread that runs small jobs one after the other in
    the order they were queued. Refills of streaming voices, the release of file handles, stretcher
    pre-rolls and the sample manager's deferred work all go through it.

    The queue is allocated once: adding a job never allocates and never waits, so audio threads add
    jobs too. A job that finds the queue full is refused and its caller treats that as a failure. */
class SampleThreadPool : public juce::Thread
{
public:
    /** A piece of work for the pool thread; runJob answers whether it wants to run again. */
    class Job
    {
    public:
        enum JobStatus
        {
            jobHasFinished = 0,
            jobNeedsRunningAgain = 1
        };

        explicit Job (const juce::String& jobName);
        virtual ~Job();

        /** Pool thread, under the pool lock. */
        virtual JobStatus runJob() = 0;

        const juce::String& getName() const noexcept { return name; }

        bool isQueued() const noexcept { return queued.load(); }
        bool isRunning() const noexcept { return running.load(); }
        bool shouldStop() const noexcept { return stopRequested.load(); }
        void signalJobShouldExit() noexcept { stopRequested.store (true); }
        SampleThreadPool* getCurrentPool() const noexcept { return currentPool.load(); }

        /** Clears the flags and the pool pointer of a job its owner takes back. */
        void resetJob() noexcept;

        /** Whether the job still runs when a queue clearing reaches it: jobs whose skipping would
            lose bookkeeping (released handles, a waiting pre-roll) say true. */
        virtual bool survivesQueueClearing() const noexcept { return false; }

    protected:
        /** Derived destructors call it first: queued entries then read as empty, and a run that
            is under way has finished when it returns. A job goes before its pool, or its owner
            resets it once the pool is gone. */
        void detachFromPool();

    private:
        friend class SampleThreadPool;

        std::atomic<bool> queued { false };
        std::atomic<bool> running { false };
        std::atomic<bool> stopRequested { false };
        std::atomic<SampleThreadPool*> currentPool { nullptr };
        const juce::String name;

        // Cleared once, by the destructor under the pool's entry lock: the usual declaration
        // clears a second time outside it, after the pool may have read the entry again.
        juce::WeakReference<Job>::Master masterReference;
        friend class juce::WeakReference<Job>;

        JUCE_DECLARE_NON_COPYABLE (Job)
    };

    static constexpr size_t queueCapacity = 4096;
    static constexpr int idleWaitMs = 500;
    static constexpr int stopTimeoutMs = 1000;

    /** onThreadStart runs first on the new thread, before any job. */
    explicit SampleThreadPool (std::function<void()> onThreadStart = {});
    ~SampleThreadPool() override;

    /** Any thread, audio threads included: queues the job and wakes the thread. A job added twice
        runs twice; callers that must not do that check isQueued() themselves. False when the
        queue is full: the job was not queued. */
    bool addJob (Job* job) noexcept;

    /** Any thread but the pool's own: queues the job so that every job queued before it is taken
        out unrun (no longer queued, asked to stop), except those that survive a clearing, which
        run as they come. Jobs queued after it stay. The pool thread clears the queue itself, so
        the lock-free queue needs no lock for it. False when the queue is full. */
    bool addJobAfterClearingQueue (Job* job) noexcept;

    /** Held while a job runs, and taken by whoever must know that no job runs. */
    std::recursive_mutex& getJobLock() noexcept { return jobLock; }

    Job* getCurrentlyExecutingJob() const noexcept { return currentJob.load(); }

    /** How many jobs were refused because the queue was full. */
    int getNumRefusedJobs() const noexcept { return numRefused.load(); }

    /** Any thread: wakes the pool thread without a lock, so that an audio thread may call it.
        The pool waits on its own wake-up, not on the thread's notify(). */
    void wake() noexcept;

    /** Any thread but the pool's: waits until the pool thread has ended, at most the time given
        (-1 waits for good), without polling; false while it still runs. */
    bool waitForEnd (int timeoutMs) { return end.waitForEnd (*this, timeoutMs); }

    void run() override;

private:
    void runEntry (juce::WeakReference<Job>& entry);

    // Pool thread, while a clearing waits for its job: whether the entry is dropped.
    bool dropBeforeClearingJob (juce::WeakReference<Job>& entry) noexcept;

    std::function<void()> threadStart;
    // Recursive: a job that runs may destroy other jobs, whose destructors wait on it.
    std::recursive_mutex jobLock;
    BoundedQueue<juce::WeakReference<Job>> queue { queueCapacity };
    std::atomic<Job*> currentJob { nullptr };
    std::atomic<Job*> clearingJob { nullptr };
    std::atomic<int> numRefused { 0 };

    // At most one wake-up is pending: the flag goes once the thread has taken it, before it
    // looks at the queue again, so no job added meanwhile waits for the idle timeout.
    std::counting_semaphore<1> wakeUp { 0 };
    std::atomic<bool> wakePending { false };
    ThreadEnd end;

    JUCE_DECLARE_NON_COPYABLE (SampleThreadPool)
};
} // namespace norvo
