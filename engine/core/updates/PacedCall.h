#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace norvo
{
/** A call that any thread may ask for, made on the message thread at most once a gap: the gap
    is as long as its last run took, a frame at least. Asks that come while one is posted or
    waiting for its gap are the same call, so a thread that asks without pause cannot keep one
    pass of the message loop going. The call reads the latest state when it runs.

    Its owner may go on any thread. What is posted holds only the shared core, which learns
    under its own lock that the owner went; stop() waits out a call already running on the
    message thread, so the call must never wait for a lock the destroying thread may hold. An
    owner whose call reads its other parts calls stop() first in its own destructor.
*/
class PacedCall
{
public:
    explicit PacedCall (std::function<void()> callToMake) : core (std::make_shared<Core> (std::move (callToMake))) {}

    ~PacedCall()
    {
        stop();

        // The gap's timer is started, stopped and deleted on the message thread only.
        if (juce::MessageManager::existsAndIsCurrentThread())
            core->stopTimer();
        else
            juce::MessageManager::callAsync ([c = std::move (core)] { c->stopTimer(); });
    }

    /** Any thread; never waits. */
    void ask()
    {
        if (core->posted.exchange (true))
            return;

        juce::MessageManager::callAsync ([c = core] { c->makeWhenDue(); });
    }

    /** Any thread: no call starts from now on, and one running on another thread has ended when
        this returns. A call on this thread (one that lets its own owner go) is not waited for. */
    void stop()
    {
        std::unique_lock<std::mutex> sl (core->lock);
        core->gone = true;
        core->callEnded.wait (sl, [this] {
            return core->caller == std::thread::id() || core->caller == std::this_thread::get_id();
        });
    }

private:
    struct Core : public juce::Timer,
                  public std::enable_shared_from_this<Core>
    {
        explicit Core (std::function<void()> c) : call (std::move (c)) {}

        // Message thread.
        void makeWhenDue()
        {
            // The call may let the owner go, and the owner its hold on this.
            const auto keep = shared_from_this();
            const auto start = juce::Time::getMillisecondCounterHiRes();

            if (isGone())
                return;

            if (start < nextDue)
            {
                if (! isTimerRunning())
                    startTimer (juce::jmax (1, (int) std::ceil (nextDue - start)));

                return;
            }

            stopTimer();

            {
                const std::lock_guard<std::mutex> sl (lock);

                if (gone)
                    return;

                caller = std::this_thread::get_id();
            }

            // Cleared first: an ask from now on is taken by the next run.
            posted.store (false);
            call();

            {
                const std::lock_guard<std::mutex> sl (lock);
                caller = {};
            }

            callEnded.notify_all();
            const auto end = juce::Time::getMillisecondCounterHiRes();
            nextDue = end + juce::jmax (frameMs, end - start);
        }

        bool isGone()
        {
            const std::lock_guard<std::mutex> sl (lock);
            return gone;
        }

        void timerCallback() override
        {
            stopTimer();
            makeWhenDue();
        }

        static constexpr double frameMs = 16.0;

        const std::function<void()> call;
        std::atomic<bool> posted { false };
        double nextDue = 0.0;

        std::mutex lock;
        std::condition_variable callEnded;
        bool gone = false;
        std::thread::id caller;
    };

    std::shared_ptr<Core> core;

    JUCE_DECLARE_NON_COPYABLE (PacedCall)
};
} // namespace norvo
