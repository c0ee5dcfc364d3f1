#include "engine/core/updates/LockfreeAsyncUpdater.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace norvo;
using brindle::test::runMessageLoopFor;
using brindle::test::runMessageLoopUntil;

namespace
{
struct CountingTimer : public SuspendableTimer
{
    void timerCallback() override { ++ticks; }
    int ticks = 0;
};

struct CountingUpdater : public LockfreeAsyncUpdater
{
    explicit CountingUpdater (PooledUIUpdater* u) : LockfreeAsyncUpdater (u) {}
    void handleAsyncUpdate() override { ++calls; }
    int calls = 0;
};
} // namespace

TEST (SuspendableTimer, SuspensionKeepsTheInterval)
{
    CountingTimer t;
    t.startTimer (20);
    t.suspendTimer (true);
    EXPECT_FALSE (t.isTimerRunning());
    runMessageLoopFor (80);
    EXPECT_EQ (t.ticks, 0);

    t.suspendTimer (false);
    EXPECT_TRUE (t.isTimerRunning());
    EXPECT_EQ (t.getTimerInterval(), 20);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return t.ticks > 0; }));
}

TEST (SuspendableTimer, StartAndStopWhileSuspendedTakeEffectOnResume)
{
    CountingTimer started, stopped, never;

    started.suspendTimer (true);
    started.startTimer (20);
    EXPECT_FALSE (started.isTimerRunning());

    stopped.startTimer (20);
    stopped.suspendTimer (true);
    stopped.stopTimer();

    never.suspendTimer (true);

    started.suspendTimer (false);
    stopped.suspendTimer (false);
    never.suspendTimer (false);

    EXPECT_TRUE (started.isTimerRunning());
    EXPECT_FALSE (stopped.isTimerRunning());
    EXPECT_FALSE (never.isTimerRunning());

    // Resuming a timer that was never suspended does not start it.
    CountingTimer idle;
    idle.suspendTimer (false);
    EXPECT_FALSE (idle.isTimerRunning());
}

TEST (LockfreeAsyncUpdater, TriggersFromAnotherThreadCoalesce)
{
    PooledUIUpdater tick;
    CountingUpdater u (&tick);
    std::thread audio ([&] {
        for (int i = 0; i < 3; ++i)
            u.triggerAsyncUpdate();
    });
    audio.join();

    EXPECT_TRUE (runMessageLoopUntil ([&] { return u.calls > 0; }));
    runMessageLoopFor (70);
    EXPECT_EQ (u.calls, 1);
}

TEST (LockfreeAsyncUpdater, CancelledOrDestroyedTriggerIsNeverDelivered)
{
    PooledUIUpdater tick;
    CountingUpdater cancelled (&tick);
    cancelled.triggerAsyncUpdate();
    cancelled.cancelPendingUpdate();

    int destroyedCalls = 0;
    {
        struct Flagging : public LockfreeAsyncUpdater
        {
            Flagging (PooledUIUpdater& t, int& c) : LockfreeAsyncUpdater (&t), calls (c) {}
            void handleAsyncUpdate() override { ++calls; }
            int& calls;
        } destroyed (tick, destroyedCalls);
        destroyed.triggerAsyncUpdate();
    }

    runMessageLoopFor (70);
    EXPECT_EQ (cancelled.calls, 0);
    EXPECT_EQ (destroyedCalls, 0);
}

// Updaters made on another thread and triggered there are each delivered once on the message
// thread, and one that a delivery destroys takes no tick after it.
TEST (LockfreeAsyncUpdater, UpdatersMadeElsewhereShareTheTickAndMayGoDuringIt)
{
    PooledUIUpdater tick;
    std::vector<std::unique_ptr<CountingUpdater>> updaters;

    std::thread worker ([&] {
        for (int i = 0; i < 64; ++i)
        {
            updaters.push_back (std::make_unique<CountingUpdater> (&tick));
            updaters.back()->triggerAsyncUpdate();
        }
    });
    worker.join();

    EXPECT_TRUE (runMessageLoopUntil ([&] {
        for (auto& u : updaters)
            if (u->calls == 0)
                return false;
        return true;
    }));

    runMessageLoopFor (70);

    for (auto& u : updaters)
        EXPECT_EQ (u->calls, 1);

    struct Destroying : public LockfreeAsyncUpdater
    {
        Destroying (PooledUIUpdater& t, std::unique_ptr<CountingUpdater>& v) : LockfreeAsyncUpdater (&t), victim (v) {}
        void handleAsyncUpdate() override { victim.reset(); }
        std::unique_ptr<CountingUpdater>& victim;
    };

    // The victim joins the tick after the one that destroys it.
    std::unique_ptr<CountingUpdater> victim;
    Destroying destroyer (tick, victim);
    victim = std::make_unique<CountingUpdater> (&tick);
    victim->triggerAsyncUpdate();
    destroyer.triggerAsyncUpdate();

    EXPECT_TRUE (runMessageLoopUntil ([&] { return victim == nullptr; }));
    runMessageLoopFor (70);
}

// An owner that learns its instance later keeps what it was asked before; without an instance
// nothing is delivered, and an updater that goes stops the deliveries.
TEST (LockfreeAsyncUpdater, TriggersWaitForTheTickTheyAreAttachedTo)
{
    CountingUpdater late (nullptr);
    late.triggerAsyncUpdate();
    runMessageLoopFor (70);
    EXPECT_EQ (late.calls, 0);

    {
        PooledUIUpdater tick;
        late.attachTo (&tick);
        EXPECT_TRUE (runMessageLoopUntil ([&] { return late.calls == 1; }));
        runMessageLoopFor (70);
        EXPECT_EQ (late.calls, 1);
    }

    late.triggerAsyncUpdate();
    runMessageLoopFor (70);
    EXPECT_EQ (late.calls, 1);
    EXPECT_TRUE (late.isUpdatePending());
}

// An updater deleted on another thread while its delivery runs on the message thread: the
// delivery reads a member of the derived class, so it must be over before that member goes.
TEST (LockfreeAsyncUpdater, ADeliveryUnderWayIsOverBeforeTheDerivedMembersGo)
{
    struct Flags
    {
        std::atomic<bool> inside { false }, destructorBegan { false }, deliveryDone { false };
        std::atomic<bool> memberWentWhileInside { false };
        std::atomic<int> valueRead { 0 };
    };

    // Records whether the delivery was still inside when the derived class's member went.
    struct Member
    {
        explicit Member (Flags& f) : flags (f) {}
        ~Member()
        {
            if (flags.inside.load())
                flags.memberWentWhileInside = true;
            value = 0;
        }
        Flags& flags;
        int value = 42;
    };

    struct Reading : public LockfreeAsyncUpdater
    {
        Reading (PooledUIUpdater& t, Flags& f) : LockfreeAsyncUpdater (&t), flags (f), member (f) {}
        ~Reading() override
        {
            flags.destructorBegan = true;
            cancelAndWait();
        }

        void handleAsyncUpdate() override
        {
            flags.inside = true;
            // Bounded by the deleting thread, which starts once it sees the delivery inside.
            for (int i = 0; i < 20'000'000 && ! flags.destructorBegan.load(); ++i)
                std::this_thread::yield();

            int sum = 0;
            for (int i = 0; i < 1000; ++i)
                sum += member.value;
            flags.valueRead = sum / 1000;
            flags.inside = false;
            flags.deliveryDone = true;
        }

        Flags& flags;
        Member member;
    };

    PooledUIUpdater tick;
    Flags flags;
    auto* updater = new Reading (tick, flags);
    updater->triggerAsyncUpdate();

    std::thread deleter ([&] {
        for (int i = 0; i < 20'000'000 && ! flags.inside.load(); ++i)
            std::this_thread::yield();
        delete updater;
    });

    EXPECT_TRUE (runMessageLoopUntil ([&] { return flags.deliveryDone.load(); }, 20000));
    deleter.join();

    EXPECT_EQ (flags.valueRead.load(), 42) << "the delivery read the member after it went";
    EXPECT_FALSE (flags.memberWentWhileInside.load());
}
