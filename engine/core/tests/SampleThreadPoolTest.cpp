/*
 * Checks the order, refusal, clearing and shutdown rules of a pool that runs queued jobs on its
 * own thread. Where the order matters, a GateJob first occupies that thread, so the queue can be
 * filled before anything in it runs. Jobs write their value to a Recorder shared with the test
 * thread, and waitFor polls for the result with a time limit. The jobs detach from the pool in
 * their destructors, so one may go out of scope while it is queued or running.
 */
#include "engine/core/threading/SampleThreadPool.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace norvo::test
{
namespace
{
struct Recorder
{
    void add (int v)
    {
        const std::lock_guard<std::mutex> sl (lock);
        order.push_back (v);
    }

    // Returns a copy made under the lock, so a test can compare it while the pool thread goes on
    // adding.
    std::vector<int> get()
    {
        const std::lock_guard<std::mutex> sl (lock);
        return order;
    }

    std::mutex lock;
    std::vector<int> order;
};

struct RecordingJob : public SampleThreadPool::Job
{
    RecordingJob (Recorder& r, int v, int runs = 1) : Job ("Test"), recorder (r), value (v), runsLeft (runs) {}
    // Detaching here, not in the base class, keeps recorder and value alive until the pool has let
    // go of the job.
    ~RecordingJob() override { detachFromPool(); }

    JobStatus runJob() override
    {
        recorder.add (value);
        // With runs = 2 the first run leaves 1 and asks for another, the second leaves 0 and
        // finishes. A finished job that is queued again drops below zero and so runs just once
        // more.
        return --runsLeft > 0 ? jobNeedsRunningAgain : jobHasFinished;
    }

    Recorder& recorder;
    int value;
    int runsLeft;
};

struct GateJob : public SampleThreadPool::Job
{
    GateJob() : Job ("Gate") {}
    ~GateJob() override { detachFromPool(); }

    JobStatus runJob() override
    {
        // Once started is signalled, the pool thread is known to be in here. The limit on the wait
        // lets the thread go on if a failed test never opens the gate. Both events reset
        // themselves after a successful wait, so the same gate can be used again.
        started.signal();
        release.wait (5000);
        return jobHasFinished;
    }

    juce::WaitableEvent started, release;
};

bool waitFor (const std::function<bool()>& condition, int ms = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::Thread::sleep (1);
    }

    return true;
}
} // namespace

TEST (SampleThreadPoolTest, RunsJobsInQueueOrderAndRequeuedJobsBehindTheOthers)
{
    SampleThreadPool pool;
    Recorder r;
    GateJob gate;
    RecordingJob twice (r, 1, 2), second (r, 2), third (r, 3);

    pool.startThread();
    pool.addJob (&gate);
    ASSERT_TRUE (gate.started.wait (5000));

    pool.addJob (&twice);
    pool.addJob (&second);
    // The gate still holds the pool thread, so these two states cannot change under the test.
    EXPECT_TRUE (twice.isQueued());
    EXPECT_FALSE (twice.isRunning());
    gate.release.signal();

    // The first run of twice records 1 and puts it behind second, which gives 1, 2, 1. Adding
    // third only now keeps it out of that order.
    ASSERT_TRUE (waitFor ([&] { return r.get().size() == 3; }));
    pool.addJob (&third);
    ASSERT_TRUE (waitFor ([&] { return r.get().size() == 4; }));

    EXPECT_EQ (r.get(), (std::vector<int> { 1, 2, 1, 3 }));
    // The value is recorded inside runJob, before the pool has finished with the job, so the
    // queued state has to be polled.
    EXPECT_TRUE (waitFor ([&] { return ! twice.isQueued() && ! third.isQueued(); }));
    EXPECT_EQ (twice.getCurrentPool(), &pool);
}

TEST (SampleThreadPoolTest, JobDestroyedWhileQueuedIsSkipped)
{
    SampleThreadPool pool;
    Recorder r;
    GateJob gate;
    RecordingJob survivor (r, 2);

    pool.startThread();
    pool.addJob (&gate);
    ASSERT_TRUE (gate.started.wait (5000));

    {
        RecordingJob doomed (r, 1);
        // The job is destroyed while its entry waits behind the gate; the pool must pass over that
        // entry without running it.
        pool.addJob (&doomed);
    }

    pool.addJob (&survivor);
    gate.release.signal();

    ASSERT_TRUE (waitFor ([&] { return ! r.get().empty(); }));
    EXPECT_EQ (r.get(), (std::vector<int> { 2 }));
}

TEST (SampleThreadPoolTest, AddingAllocatesNothingAndAFullQueueRefusesTheJob)
{
    SampleThreadPool pool; // not started: nothing drains the queue
    Recorder r;
    RecordingJob job (r, 1);

    size_t accepted = 0;
    const auto allocations = countAllocations ([&] {
        // The same job is added each time and takes a new place each time: repeated entries are
        // not merged.
        for (size_t i = 0; i < SampleThreadPool::queueCapacity; ++i)
            accepted += pool.addJob (&job) ? 1 : 0;
    });

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (accepted, SampleThreadPool::queueCapacity);
    EXPECT_FALSE (pool.addJob (&job));
    EXPECT_EQ (pool.getNumRefusedJobs(), 1);

    // A job that was never queued stays unqueued when it is refused.
    RecordingJob refused (r, 2);
    EXPECT_FALSE (pool.addJob (&refused));
    EXPECT_FALSE (refused.isQueued());
    // The refused extra call leaves the job's earlier entries in place, so it still counts as
    // queued.
    EXPECT_TRUE (job.isQueued());
}

TEST (SampleThreadPoolTest, DestroyingThePoolStopsTheRunningJob)
{
    struct LongJob : public SampleThreadPool::Job
    {
        LongJob() : Job ("Long") {}
        ~LongJob() override { detachFromPool(); }

        JobStatus runJob() override
        {
            started.signal();

            while (! shouldStop())
                juce::Thread::sleep (1);

            sawStop = true;
            return jobHasFinished;
        }

        juce::WaitableEvent started;
        std::atomic<bool> sawStop { false };
    };

    // Declared outside the pool's scope, so its flags can be read after the pool is gone.
    LongJob job;

    {
        SampleThreadPool pool;
        pool.startThread();
        pool.addJob (&job);
        ASSERT_TRUE (job.started.wait (5000));
    }

    // The job leaves its loop only when told to stop, so this also shows that the pool's
    // destructor waited for it.
    EXPECT_TRUE (job.sawStop.load());
    EXPECT_FALSE (job.isRunning());
    job.resetJob();
}
namespace
{
struct SurvivingJob : public RecordingJob
{
    using RecordingJob::RecordingJob;
    bool survivesQueueClearing() const noexcept override { return true; }
};
} // namespace

TEST (SampleThreadPoolTest, ClearingDropsWhatWaitsBeforeItsJobAndKeepsWhatComesAfter)
{
    SampleThreadPool pool;
    Recorder r;
    GateJob gate;
    RecordingJob first (r, 1), second (r, 2), target (r, 10), later (r, 3);
    SurvivingJob release (r, 5);

    pool.startThread();
    pool.addJob (&gate);
    ASSERT_TRUE (gate.started.wait (5000));

    pool.addJob (&first);
    pool.addJob (&release);
    pool.addJob (&second);
    // The queue holds 1, 5, 2 and then 10. The clearing drops 1 and 2, passes over 5 because that
    // job survives clearing, and ends at 10; the 3 added later is not affected.
    ASSERT_TRUE (pool.addJobAfterClearingQueue (&target));
    pool.addJob (&later);
    gate.release.signal();

    ASSERT_TRUE (waitFor ([&] { return r.get().size() == 3; }));
    EXPECT_EQ (r.get(), (std::vector<int> { 5, 10, 3 }));

    for (auto* dropped : { &first, &second })
    {
        EXPECT_FALSE (dropped->isQueued());
        EXPECT_TRUE (dropped->shouldStop());
    }

    EXPECT_FALSE (later.shouldStop());

    // The clearing is over: a job queued now runs.
    first.resetJob();
    pool.addJob (&first);
    ASSERT_TRUE (waitFor ([&] { return r.get().size() == 4; }));
    EXPECT_EQ (r.get().back(), 1);

    // A clearing whose job goes away before its turn ends with it.
    pool.addJob (&gate);
    // The first wait used up the earlier signal, so this one returns only for the gate's second
    // run.
    ASSERT_TRUE (gate.started.wait (5000));
    // The job's destructor waits for the running gate, which opens a little later.
    std::thread opener ([&] {
        juce::Thread::sleep (50);
        gate.release.signal();
    });

    {
        RecordingJob doomed (r, 20);
        EXPECT_TRUE (pool.addJobAfterClearingQueue (&doomed));
    }

    opener.join();
    later.resetJob();
    pool.addJob (&later);
    ASSERT_TRUE (waitFor ([&] { return r.get().size() == 5; }));
    // The list was 5, 10, 3, 1 before. Had the doomed job run, its 20 would be the fifth entry.
    EXPECT_EQ (r.get().back(), 3);
}

namespace
{
// Marks the end of its detaching: a run that starts after it ran on a job its owner had let go.
// It then waits out such a run, so the test reads a flag, not freed memory.
struct LateRunJob : public SampleThreadPool::Job
{
    LateRunJob (SampleThreadPool& p, std::atomic<int>& late) : Job ("Late"), pool (p), lateRuns (late) {}

    ~LateRunJob() override
    {
        detachFromPool();
        // Set only after detaching has returned, so a run that detaching waited for is not counted
        // as late.
        detached.store (true);

        // Both checks are needed: the pool may have taken the job before runJob sets running. The
        // loop is bounded, so a stuck run cannot hang the test.
        for (int i = 0; i < 100000 && (pool.getCurrentlyExecutingJob() == this || running.load()); ++i)
            std::this_thread::yield();
    }

    JobStatus runJob() override
    {
        running.store (true);

        // Reading the flag many times widens the window for an overlap. One late run can add up to
        // 200, so only a total of zero has a meaning.
        for (int i = 0; i < 200; ++i)
            if (detached.load())
                lateRuns.fetch_add (1);

        running.store (false);
        return jobHasFinished;
    }

    SampleThreadPool& pool;
    std::atomic<int>& lateRuns;
    std::atomic<bool> detached { false }, running { false };
};
} // namespace

TEST (SampleThreadPoolTest, AJobLetGoJustAsThePoolTakesItNeverRunsAfterItsDetaching)
{
    SampleThreadPool pool;
    pool.startThread();
    std::atomic<int> lateRuns { 0 };
    Recorder r;
    int ran = 0;

    // A fresh job each time: its first run is the one that sets its pool.
    for (int i = 0; i < 20000; ++i)
    {
        {
            LateRunJob job (pool, lateRuns);
            pool.addJob (&job);

            // Yields i % 64 times, none for i = 64 and once for i = 65, so the destructor meets
            // the pool thread at varying points of taking the job.
            for (int spin = i % 64; --spin >= 0;)
                std::this_thread::yield();
        }

        RecordingJob marker (r, i);
        pool.addJob (&marker);
        // The marker shows that the pool still works through its queue after each job that was let
        // go.
        ASSERT_TRUE (waitFor ([&] { return ! marker.isQueued(); }));
        ++ran;
    }

    EXPECT_EQ (ran, 20000);
    EXPECT_EQ (lateRuns.load(), 0);
}
} // namespace norvo::test
