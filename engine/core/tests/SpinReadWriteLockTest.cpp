/*
 * Exercises a spinning read-write lock through its scope objects, on one thread and with several.
 * A thread that already holds the write lock passes through further read, try-read and write
 * scopes without registering, so nesting neither blocks it nor releases the lock early. The
 * threaded tests line threads up with atomic flags or joins, and a broken lock shows as a torn
 * pair of values or a lost increment. Each test makes its own lock.
 */
#include "engine/core/threading/SpinReadWriteLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using norvo::SpinReadWriteLock;

TEST (SpinReadWriteLock, NestedScopesOnTheWritingThreadTakeNothing)
{
    SpinReadWriteLock lock;
    {
        SpinReadWriteLock::WriteScope outer (lock);
        EXPECT_TRUE (lock.isWrittenByCurrentThread());
        {
            SpinReadWriteLock::WriteScope inner (lock);
            SpinReadWriteLock::ReadScope read (lock);
            EXPECT_EQ (lock.getNumReaders(), 0);
        }
        // The inner scopes have ended by now; had either released the lock, the outer one would
        // have lost it.
        EXPECT_TRUE (lock.isWrittenByCurrentThread());
    }
    EXPECT_FALSE (lock.isWrittenByCurrentThread());
}

TEST (SpinReadWriteLock, TryReadFailsOnlyWhileAnotherThreadWrites)
{
    SpinReadWriteLock lock;
    {
        SpinReadWriteLock::ReadScope reader (lock);
        SpinReadWriteLock::TryReadScope attempt (lock);
        EXPECT_TRUE (attempt.hasReadAccess());
        // One from the plain read and one from the try: readers share, and a try that succeeds
        // counts like a normal read.
        EXPECT_EQ (lock.getNumReaders(), 2);
    }
    EXPECT_EQ (lock.getNumReaders(), 0);

    std::atomic<bool> holding { false }, release { false };
    std::thread writer ([&] {
        SpinReadWriteLock::WriteScope ws (lock);
        // Set after the lock is taken, so the try below is sure to meet a writer.
        holding = true;
        while (! release)
            std::this_thread::yield();
    });

    while (! holding)
        std::this_thread::yield();

    {
        SpinReadWriteLock::TryReadScope attempt (lock);
        EXPECT_FALSE (attempt.hasReadAccess());
    }

    release = true;
    writer.join();
    // The join has to come first: after release alone the writer might still be inside its scope,
    // and this try could fail.
    SpinReadWriteLock::TryReadScope attempt (lock);
    EXPECT_TRUE (attempt.hasReadAccess());
}

// Two audio threads try to read at once, with no writer anywhere: neither keeps the other out.
// With a writer, a try that gets in never sees half of the writer's change.
TEST (SpinReadWriteLock, TryReadersAtOnceAllGetInAndNeverMeetAWriter)
{
    SpinReadWriteLock lock;

    for (const bool withWriter : { false, true })
    {
        SCOPED_TRACE (withWriter ? "with a writer" : "without a writer");
        std::atomic<int> halves[2] {};
        std::atomic<bool> go { false }, done { false };
        std::atomic<int> refused { 0 }, torn { 0 }, entered { 0 };

        const auto tryReads = [&] {
            while (! go)
                std::this_thread::yield();

            // Makes at least 200000 tries, and with a writer goes on until done is set, so the
            // readers do not finish while writes are still coming.
            for (int i = 0; i < 200000 || (withWriter && ! done); ++i)
            {
                const SpinReadWriteLock::TryReadScope attempt (lock);

                if (! attempt.hasReadAccess())
                {
                    refused.fetch_add (1, std::memory_order_relaxed);
                    continue;
                }

                entered.fetch_add (1, std::memory_order_relaxed);

                // Both loads are relaxed, so the lock must supply the ordering. A reader let in
                // between the two increments would see, say, 5 and 4, and count as torn.
                if (halves[0].load (std::memory_order_relaxed) != halves[1].load (std::memory_order_relaxed))
                    torn.fetch_add (1, std::memory_order_relaxed);
            }
        };

        std::thread readers[] = { std::thread (tryReads), std::thread (tryReads) };
        go = true;

        if (withWriter)
        {
            for (int i = 0; i < 20000; ++i)
            {
                const SpinReadWriteLock::WriteScope ws (lock);
                halves[0].fetch_add (1, std::memory_order_relaxed);
                halves[1].fetch_add (1, std::memory_order_relaxed);
            }

            done = true;
        }

        for (auto& r : readers)
            r.join();

        EXPECT_EQ (torn.load(), 0);
        // Without this, readers that were refused every time would also report no torn pair.
        EXPECT_GT (entered.load(), 0);

        if (! withWriter)
        {
            EXPECT_EQ (refused.load(), 0);
        }
    }
}

TEST (SpinReadWriteLock, WritersExcludeEachOtherAndReaders)
{
    SpinReadWriteLock lock;
    int counter = 0;
    std::vector<std::thread> threads;

    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&] {
            for (int i = 0; i < 2000; ++i)
            {
                {
                    SpinReadWriteLock::WriteScope ws (lock);
                    // A plain int, so the lock alone keeps the increments apart: 4 threads times
                    // 2000 must give 8000, and a lost update gives less.
                    ++counter;
                }
                // The write scope has closed, so this takes a real read lock and not the writer's
                // pass-through.
                SpinReadWriteLock::ReadScope rs (lock);
                EXPECT_GE (counter, 0);
            }
        });

    for (auto& t : threads)
        t.join();

    EXPECT_EQ (counter, 8000);
}

TEST (SpinReadWriteLock, TheWritingThreadReadsWithoutRegistering)
{
    SpinReadWriteLock lock;
    SpinReadWriteLock::WriteScope ws (lock);
    SpinReadWriteLock::TryReadScope attempt (lock);
    EXPECT_TRUE (attempt.hasReadAccess());
    EXPECT_EQ (lock.getNumReaders(), 0);
}

TEST (SpinReadWriteLock, WriteOrMarkTakesTheLockOrOnlyRaisesTheMarker)
{
    SpinReadWriteLock lock;
    {
        // False takes no lock, so the marker is what tells that a change is under way.
        SpinReadWriteLock::WriteOrMarkScope unshared (lock, false);
        EXPECT_TRUE (lock.isChangedWithoutLock());
        EXPECT_FALSE (lock.isWrittenByCurrentThread());
    }
    EXPECT_FALSE (lock.isChangedWithoutLock());

    {
        SpinReadWriteLock::WriteOrMarkScope shared (lock, true);
        EXPECT_TRUE (lock.isWrittenByCurrentThread());
        EXPECT_FALSE (lock.isChangedWithoutLock());
        {
            SpinReadWriteLock::WriteOrMarkScope reentered (lock, true);
            EXPECT_TRUE (lock.isWrittenByCurrentThread());
        }
        // The inner scope took nothing, so it leaves the outer one's lock in place.
        EXPECT_TRUE (lock.isWrittenByCurrentThread());
    }
    EXPECT_FALSE (lock.isWrittenByCurrentThread());
}
