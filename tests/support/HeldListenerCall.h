#pragma once

#include "tests/support/ThreadAsleep.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace brindle::test
{
/** A call into a listener held inside it, for tests of a removal made on another thread while
    the call is under way: the removal must return only once the call left the listener. */
class HeldListenerCall
{
public:
    /** In the listener's call: marks it inside and waits for release() (a minute at most). Calls
        after the release go straight through. */
    void holdHere()
    {
        std::unique_lock<std::mutex> sl (lock);
        inside = true;
        changed.notify_all();
        changed.wait_for (sl, std::chrono::minutes (1), [this] { return released; });
        inside = false;
    }

    /** False when no call came inside within a minute. */
    bool waitUntilInside()
    {
        std::unique_lock<std::mutex> sl (lock);
        return changed.wait_for (sl, std::chrono::minutes (1), [this] { return inside; });
    }

    /** Runs `remove` on a thread of its own while a call is held inside, lets the call go once the
        removal returned or waits, and says whether the call was still inside when it returned. */
    bool wasInsideWhenTheRemovalReturned (const std::function<void()>& remove)
    {
        std::atomic<pid_t> removerId { 0 };
        std::atomic<bool> removed { false };
        bool insideAfterTheRemoval = false;

        std::thread remover ([&] {
            removerId = currentKernelThreadId();
            remove();
            const std::lock_guard<std::mutex> sl (lock);
            insideAfterTheRemoval = inside;
            removed = true;
        });

        const auto cap = std::chrono::steady_clock::now() + std::chrono::minutes (1);

        while (! removed.load() && ! waitUntilAsleep (removerId, 1) && std::chrono::steady_clock::now() < cap)
        {
        }

        release();
        remover.join();
        return insideAfterTheRemoval;
    }

    enum class Removal
    {
        noCallCame,
        waitedForTheCall,
        returnedWithTheCallInside
    };

    /** Waits until a call is held inside (made on another thread), removes as
        wasInsideWhenTheRemovalReturned() does, and lets the call go. */
    Removal removeOnceACallIsInside (const std::function<void()>& remove)
    {
        auto outcome = Removal::noCallCame;

        if (waitUntilInside())
            outcome = wasInsideWhenTheRemovalReturned (remove) ? Removal::returnedWithTheCallInside : Removal::waitedForTheCall;

        release();
        return outcome;
    }

    /** Runs `walk` on a thread of its own until its call is held inside, removes the listener as
        wasInsideWhenTheRemovalReturned() does, and joins the walk. */
    Removal removeWhileAWalkIsInside (const std::function<void()>& walk, const std::function<void()>& remove)
    {
        std::thread walking (walk);
        const auto outcome = removeOnceACallIsInside (remove);
        walking.join();
        return outcome;
    }

    void release()
    {
        const std::lock_guard<std::mutex> sl (lock);
        released = true;
        changed.notify_all();
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    bool inside = false, released = false;
};
} // namespace brindle::test
