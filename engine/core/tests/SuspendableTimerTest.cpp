#include "engine/core/updates/LockfreeAsyncUpdater.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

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
    CountingUpdater u;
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
    CountingUpdater cancelled;
    cancelled.triggerAsyncUpdate();
    cancelled.cancelPendingUpdate();

    int destroyedCalls = 0;
    {
        struct Flagging : public LockfreeAsyncUpdater
        {
            explicit Flagging (int& c) : calls (c) {}
            void handleAsyncUpdate() override { ++calls; }
            int& calls;
        } destroyed (destroyedCalls);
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
    std::vector<std::unique_ptr<CountingUpdater>> updaters;

    std::thread worker ([&] {
        for (int i = 0; i < 64; ++i)
        {
            updaters.push_back (std::make_unique<CountingUpdater>());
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
        explicit Destroying (std::unique_ptr<CountingUpdater>& v) : victim (v) {}
        void handleAsyncUpdate() override { victim.reset(); }
        std::unique_ptr<CountingUpdater>& victim;
    };

    // The victim joins the tick after the one that destroys it.
    std::unique_ptr<CountingUpdater> victim;
    Destroying destroyer (victim);
    victim = std::make_unique<CountingUpdater>();
    victim->triggerAsyncUpdate();
    destroyer.triggerAsyncUpdate();

    EXPECT_TRUE (runMessageLoopUntil ([&] { return victim == nullptr; }));
    runMessageLoopFor (70);
}
