#pragma once

#include "engine/core/controller/BetweenMessages.h"
#include "engine/core/controller/LockHelpers.h"
#include "engine/core/threading/KeptCalls.h"
#include "patchgraph/core/tests/TestNodes.h"
#include "tests/support/DeadlockWatchdog.h"
#include "tests/support/MessageLoop.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace norvo::test
{
using brindle::test::DeadlockWatchdog;

/** Message thread. A script's thread takes the script lock and, holding it, lets go of the last
    hold of a network an editor may have found inside a section between messages, which waits
    for the message thread's lock; meanwhile the message thread runs what it is given. Answers whether the network went and the
    script's thread let go of the lock; the watchdog aborts if they wait for each other. Given
    takesTheLockOnce, the script's thread waits until it holds before it takes the lock, and the
    message thread begins at once. */
inline bool endNetworkUnderScriptLockWhile (MainController& mc, const std::function<void()>& onMessageThread,
                                            const std::function<bool()>& takesTheLockOnce = {})
{
    patchgraph::test::TestHolder holder (mc);
    patchgraph::DspNetwork::Ptr network (new patchgraph::DspNetwork (&holder, patchgraph::test::makeNetworkTree ("net", patchgraph::test::makeChain ("net", {})), false));

    // The network's set-up on the message thread, posted before this, makes it count as shown.
    auto setUp = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([setUp] { *setUp = true; });

    if (! brindle::test::runMessageLoopUntil ([&] { return setUp->load(); }))
        return false;

    DeadlockWatchdog watchdog ("the network's end under the script lock beside the message thread's call", std::chrono::seconds (30));
    std::atomic<bool> holding { false }, done { false };

    std::thread script ([&] {
        while (takesTheLockOnce && ! takesTheLockOnce())
            std::this_thread::yield();

        {
            const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
            holding = true;
            // Ended in place between messages, as a network whose end is not handed over goes.
            const BetweenMessages scope;
            network = nullptr;
        }

        done = true;
    });

    while (! takesTheLockOnce && ! holding.load())
        std::this_thread::yield();

    onMessageThread();

    const bool ended = brindle::test::runMessageLoopUntil ([&] { return done.load(); }, 20000);
    script.join();
    watchdog.disarm();
    return ended;
}
/** A step of whileAScriptsThreadHoldsTheLock() and the thread it runs on. */
struct StepUnderTheLock
{
    bool onScriptsThread = false;
    std::function<void()> run;
};

/** Message thread. A script's thread takes the script lock and holds it while the steps run in
    order, each on its thread; the message thread runs its loop meanwhile, so what the script's
    thread waits for there arrives. Answers whether all ran and the script's thread let go; the
    watchdog aborts if the two wait for each other. */
inline bool whileAScriptsThreadHoldsTheLock (MainController& mc, const std::vector<StepUnderTheLock>& steps)
{
    DeadlockWatchdog watchdog ("steps while a script's thread holds the script lock", std::chrono::seconds (30));
    std::atomic<size_t> next { 0 };
    std::atomic<bool> holding { false }, done { false };

    std::thread script ([&] {
        {
            const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
            holding = true;

            for (size_t i = 0; (i = next.load()) < steps.size();)
            {
                if (! steps[i].onScriptsThread)
                {
                    std::this_thread::yield();
                    continue;
                }

                steps[i].run();
                next = i + 1;
            }
        }

        done = true;
    });

    while (! holding.load())
        std::this_thread::yield();

    const bool ended = brindle::test::runMessageLoopUntil (
        [&] {
            if (const auto i = next.load(); i < steps.size() && ! steps[i].onScriptsThread)
            {
                steps[i].run();
                next = i + 1;
            }

            return done.load();
        },
        20000);

    script.join();
    watchdog.disarm();
    return ended;
}

/** Message thread. Returns once a call kept now had its retry: the kept calls of owners that
    kept theirs before had their turn by then, as their timers of the same delay come due first. */
inline bool earlierKeptCallsHadTheirTurn()
{
    const auto probe = KeptCalls::create();
    bool retried = false;
    probe->run (
        [&retried] (int waitMs) {
            retried = waitMs == 0;
            return retried;
        },
        KeptCalls::gestureWaitMs);
    return brindle::test::runMessageLoopUntil ([&] { return retried; });
}
} // namespace norvo::test
