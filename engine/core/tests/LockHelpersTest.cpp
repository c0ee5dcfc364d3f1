/*
 * Checks which lock a thread may take given the locks it already holds, and what the controller's
 * record says about who holds a lock. errorOf turns the throwing check into a number, so a test
 * can compare a refusal with an Error value and a permission with -1. Lock scopes are opened on a
 * worker or a std::thread, because the test's own thread counts as the message thread and gets
 * other answers. The last test moves the message thread role between threads and has to take it
 * back before it ends.
 */
#include "engine/core/tests/ControllerTestSupport.h"
#include "engine/core/util/ThreadChecks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace norvo::test
{
namespace
{
using Type = LockHelpers::Type;
using Error = LockHelpers::Error;

// -1 when the lock may be taken.
int errorOf (const MainController& mc, Type t)
{
    try
    {
        // A refusal arrives as an exception, so getting past this call means that the lock may be
        // taken. Nothing is locked here: the call only asks.
        LockHelpers::getLockChecked (mc, t);
        return -1;
    }
    catch (const LockHelpers::BadLockException& e)
    {
        return (int) e.error;
    }
}

struct OrderCase
{
    Type held;
    Type requested;
    int expectedError;
};

class LockHelpersTest : public ::testing::Test
{
protected:
    TestController mc;
    WorkerThread worker;
};
} // namespace

TEST_F (LockHelpersTest, LockOrderIsEnforcedPerCase)
{
    // The order matters, not just the pair: iterator after sample is refused with its own error,
    // while sample after iterator is refused as a possible deadlock. Audio and iterator may be
    // taken either way round.
    const OrderCase cases[] = {
        { Type::SampleLock, Type::IteratorLock, (int) Error::SampleLockWhileIterating },
        { Type::SampleLock, Type::ScriptLock, (int) Error::PossibleDeadlock },
        { Type::IteratorLock, Type::SampleLock, (int) Error::PossibleDeadlock },
        { Type::AudioLock, Type::ScriptLock, (int) Error::PossibleDeadlock },
        { Type::AudioLock, Type::IteratorLock, -1 },
        { Type::IteratorLock, Type::AudioLock, -1 },
        { Type::ScriptLock, Type::SampleLock, -1 },
    };

    // A controller per case: the allowed orders include iterator-then-audio and audio-then-iterator,
    // which a lock-order checker would report when one pair of locks saw both.
    for (const auto& c : cases)
    {
        TestController own;

        worker.run ([&] {
            const LockHelpers::SafeLock outer (own, c.held);
            // A failed ASSERT leaves only this lambda, so the loop still goes on to the next case.
            ASSERT_TRUE (outer.isLocked());
            EXPECT_EQ (errorOf (own, c.requested), c.expectedError)
                << LockHelpers::getLockName (c.held) << " -> " << LockHelpers::getLockName (c.requested);

            // A refused SafeLock does not throw but stays unlocked. With audio held, asking for
            // script expects PossibleDeadlock, so inner must not be locked; asking for iterator
            // expects -1, so it must be.
            const LockHelpers::SafeLock inner (own, c.requested);
            EXPECT_EQ (inner.isLocked(), c.expectedError == -1);
        });
    }
}

TEST_F (LockHelpersTest, ErrorTextsNameLockAndError)
{
    EXPECT_EQ (LockHelpers::BadLockException (Type::IteratorLock, Error::SampleLockWhileIterating).getErrorMessage(),
               "Error at acquiring IteratorLock: SampleLockWhileIterating");
    EXPECT_EQ (LockHelpers::BadLockException (Type::ScriptLock, Error::PossibleDeadlock).getErrorMessage(),
               "Error at acquiring ScriptLock: PossibleDeadlock");
}

TEST_F (LockHelpersTest, MessageLockIsNeverTaken)
{
    // Both threads are refused, for different reasons: the message thread counts as the holder
    // already, and another thread is not meant to ask for this lock.
    EXPECT_EQ (errorOf (mc, Type::MessageLock), (int) Error::LockedBySameThread);
    worker.run ([&] { EXPECT_EQ (errorOf (mc, Type::MessageLock), (int) Error::WhyULockMessageThread); });
}

TEST_F (LockHelpersTest, RetakingAHeldLockDoesNothingAndTheOuterScopeKeepsIt)
{
    auto& ksh = mc.getKillStateHandler();

    worker.run ([&] {
        {
            const LockHelpers::SafeLock outer (mc, Type::AudioLock);

            {
                const LockHelpers::SafeLock inner (mc, Type::AudioLock);
                // The inner scope reports false because it took nothing. Its end must therefore
                // release nothing, which the checks after it confirm while outer still lives.
                EXPECT_FALSE (inner.isLocked());
            }

            EXPECT_TRUE (ksh.currentThreadHoldsLock (Type::AudioLock));
            // The worker is recorded as UnknownThread, which still differs from Free, the answer
            // expected once outer has gone.
            EXPECT_EQ (ksh.getLockHolder (Type::AudioLock), MainController::KillStateHandler::TargetThread::UnknownThread);
        }

        EXPECT_FALSE (ksh.currentThreadHoldsLock (Type::AudioLock));
        EXPECT_EQ (ksh.getLockHolder (Type::AudioLock), MainController::KillStateHandler::TargetThread::Free);
    });
}

TEST_F (LockHelpersTest, TwoThreadsOfOneKindAreNotOneHolder)
{
    // Neither thread is of a kind the record can name, so a comparison by kind alone would take
    // the worker for the holder. The two events keep the other thread inside its lock while the
    // worker asks.
    juce::WaitableEvent holding, release;

    std::thread other ([&] {
        const LockHelpers::SafeLock sl (mc, Type::AudioLock);
        holding.signal();
        release.wait();
    });

    holding.wait();

    worker.run ([&] {
        EXPECT_FALSE (LockHelpers::isLockedBySameThread (mc, Type::AudioLock));
        // The audio lock held by the other thread does not count as held here, so it puts no limit
        // on what the worker may take next.
        EXPECT_EQ (errorOf (mc, Type::SampleLock), -1);
    });

    release.signal();
    other.join();
}

// A host that drives the event loop makes its own thread the message thread at every idle call.
// Meanwhile a thread of its own, neither that thread nor a holder of its lock, asks the thread
// and lock checks, and each says no every time; back on the test's thread, the checks say yes.
TEST_F (LockHelpersTest, ThreadChecksAnswerTrulyWhileAHostDrivenLoopMovesTheMessageThread)
{
    // Each entry is phrased so that true is the wrong answer for a thread that holds nothing. The
    // third turns errorOf round, since -1 stands for a permitted lock.
    const struct
    {
        const char* what;
        std::function<bool()> saysHeld;
    } checks[] = {
        { "message thread or locked", [] { return isMessageThreadOrLocked(); } },
        { "message lock held", [this] { return LockHelpers::isLockedBySameThread (mc, Type::MessageLock); } },
        { "script lock refused", [this] { return errorOf (mc, Type::ScriptLock) != -1; } },
    };

    auto* mm = juce::MessageManager::getInstance();
    std::atomic<bool> stop { false };
    std::thread host ([&] {
        while (! stop.load())
        {
            mm->setCurrentThreadAsMessageThread();
            std::this_thread::yield();
        }
    });

    std::thread other ([&] {
        for (int i = 0; i < 2000; ++i)
            for (const auto& c : checks)
                EXPECT_FALSE (c.saysHeld()) << c.what << " at " << i;
    });

    // The asking thread is joined first, so the role keeps moving until its last answer is in.
    other.join();
    stop.store (true);
    host.join();
    // The host thread made itself the message thread last. The role has to come back here, or the
    // checks below and the fixture's teardown would run on a thread that no longer has it.
    mm->setCurrentThreadAsMessageThread();

    EXPECT_TRUE (isMessageThreadOrLocked());
    EXPECT_TRUE (LockHelpers::isLockedBySameThread (mc, Type::MessageLock));
}
} // namespace norvo::test
