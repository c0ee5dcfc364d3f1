#pragma once

#include "tests/support/MessageLoop.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <thread>

namespace brindle::test
{
/** Holds the message thread where a test double calls hold(), once armed, until the object that
    double belongs to is being deleted: the seam for a delivery that must meet a deletion. */
struct MessageThreadLatch
{
    std::atomic<bool> armed { false }, entered { false }, deleting { false };

    // Any thread; holds only the message thread, and only once per arming.
    void hold() noexcept
    {
        if (juce::MessageManager::existsAndIsCurrentThread() && armed.exchange (false))
        {
            entered = true;

            while (! deleting.load())
                std::this_thread::yield();
        }
    }

    /** Message thread. On a thread of its own: arms, runs trigger, and once the message thread is
        held runs deletion, while this thread runs its loop. Answers whether all of it happened. */
    bool deleteWhileHeld (const std::function<void()>& trigger, const std::function<void()>& deletion)
    {
        std::atomic<bool> done { false }, stop { false };
        std::thread other ([&] {
            armed = true;
            trigger();

            while (! entered.load() && ! stop.load())
                std::this_thread::yield();

            deleting = true;
            deletion();
            done = true;
        });

        const bool finished = runMessageLoopUntil ([&] { return done.load(); }, 20000);
        stop = true;
        other.join();
        return finished && entered.load();
    }
};
} // namespace brindle::test
