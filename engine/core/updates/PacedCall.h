#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <cmath>
#include <functional>

namespace norvo
{
/** A call that any thread may ask for, made on the message thread at most once a gap: the gap
    is as long as its last run took, a frame at least. Asks that come while one is posted or
    waiting for its gap are the same call, so a thread that asks without pause cannot keep one
    pass of the message loop going. The call reads the latest state when it runs.
*/
class PacedCall : private juce::Timer
{
public:
    explicit PacedCall (std::function<void()> callToMake) : call (std::move (callToMake)) {}
    ~PacedCall() override { stopTimer(); }

    void ask()
    {
        if (posted.exchange (true))
            return;

        juce::MessageManager::callAsync ([target = self] {
            if (auto* p = target.get())
                p->makeWhenDue();
        });
    }

private:
    static constexpr double frameMs = 16.0;

    void makeWhenDue()
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();

        if (start < nextDue)
        {
            if (! isTimerRunning())
                startTimer (juce::jmax (1, (int) std::ceil (nextDue - start)));

            return;
        }

        stopTimer();
        // Cleared first: an ask from now on is taken by the next run.
        posted.store (false);
        call();
        const auto end = juce::Time::getMillisecondCounterHiRes();
        nextDue = end + juce::jmax (frameMs, end - start);
    }

    void timerCallback() override
    {
        stopTimer();
        makeWhenDue();
    }

    std::function<void()> call;
    std::atomic<bool> posted { false };
    double nextDue = 0.0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PacedCall)

    // After the weak-reference master, which it is made from; copied by asking threads.
    const juce::WeakReference<PacedCall> self { this };

    JUCE_DECLARE_NON_COPYABLE (PacedCall)
};
} // namespace norvo
