#include "engine/core/threading/KeptCalls.h"

#include "engine/core/threading/MessageThreadDeleter.h"

#include <utility>

namespace norvo
{
std::shared_ptr<KeptCalls> KeptCalls::create()
{
    return std::shared_ptr<KeptCalls> (new KeptCalls(), MessageThreadDeleter());
}

KeptCalls::~KeptCalls()
{
    stopTimer();
}

bool KeptCalls::run (Attempt attempt, int waitMs)
{
    if (! attempt)
        return true;

    if (running || kept.empty())
    {
        const juce::ScopedValueSetter<bool> inside (running, true);

        if (attempt (waitMs))
            return true;
    }

    kept.push_back (std::move (attempt));

    // Through a timer rather than the queue: a call posted again and again would keep a pass of
    // the message loop from ending while the lock stays held.
    if (! isTimerRunning())
        startTimer (retryDelayMs);

    return false;
}

void KeptCalls::timerCallback()
{
    stopTimer();

    // A kept call may let go of the last hold of this: it then goes once the callback is done.
    // With no hold left it is about to go, and its calls with it.
    const auto self = weak_from_this().lock();

    if (self == nullptr)
        return;

    const juce::ScopedValueSetter<bool> inside (running, true);

    while (! kept.empty())
    {
        if (! kept.front() (0))
        {
            startTimer (retryDelayMs);
            return;
        }

        kept.pop_front();
    }
}
} // namespace norvo
