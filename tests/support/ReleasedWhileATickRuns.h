#pragma once

#include "tests/support/ThreadAsleep.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <thread>

namespace norvo::test
{
/** Lets another thread let go of an object while the message thread's tick is held inside it.
    The tick stays until the release returned or the releasing thread sleeps (as it does while it
    waits for the tick to leave); the test then knows whether the release returned with the tick
    still inside. */
class ReleasedWhileATickRuns
{
public:
    ~ReleasedWhileATickRuns()
    {
        if (releasing.joinable())
            releasing.join();
    }

    // Inside the tick: the first call on the message thread holds it, the others return at once.
    void holdOnce()
    {
        if (! juce::MessageManager::existsAndIsCurrentThread() || held.exchange (true))
            return;

        inside = true;
        const auto end = juce::Time::getMillisecondCounter() + 20000;

        while (! returned.load() && ! brindle::test::waitUntilAsleep (releasingThread, 1) && juce::Time::getMillisecondCounter() < end)
            std::this_thread::yield();

        inside = false;
    }

    // The releasing thread waits until a tick is held, then calls release.
    void startReleasing (std::function<void()> release)
    {
        releasing = std::thread ([this, release = std::move (release)] {
            const auto end = juce::Time::getMillisecondCounter() + 20000;

            while (! inside.load() && juce::Time::getMillisecondCounter() < end)
                std::this_thread::yield();

            releasingThread = brindle::test::currentKernelThreadId();
            release();
            returnedWhileInside = inside.load();
            returned = true;
        });
    }

    bool hasReturned() const { return returned.load(); }
    bool wasHeld() const { return held.load(); }

    // After the release returned.
    bool returnedWhileTheTickWasInside()
    {
        releasing.join();
        return returnedWhileInside.load();
    }

private:
    std::atomic<bool> held { false }, inside { false }, returned { false }, returnedWhileInside { true };
    std::atomic<pid_t> releasingThread { 0 };
    std::thread releasing;
};
} // namespace norvo::test
