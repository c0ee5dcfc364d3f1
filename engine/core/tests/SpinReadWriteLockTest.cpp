#include "engine/core/threading/SpinReadWriteLock.h"

#include <gtest/gtest.h>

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
        EXPECT_EQ (lock.getNumReaders(), 2);
    }
    EXPECT_EQ (lock.getNumReaders(), 0);

    std::atomic<bool> holding { false }, release { false };
    std::thread writer ([&] {
        SpinReadWriteLock::WriteScope ws (lock);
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
    SpinReadWriteLock::TryReadScope attempt (lock);
    EXPECT_TRUE (attempt.hasReadAccess());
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
                    ++counter;
                }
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
