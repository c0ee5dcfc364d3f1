#pragma once

#include <juce_events/juce_events.h>

#include <deque>
#include <functional>
#include <memory>

namespace norvo
{
/** Work the message thread does under a lock it may not wait for without a bound (the script
    lock, whose holder may wait for the message thread). A call runs at once when none is kept
    before it and it gets its lock within the wait; else it is kept, and the kept calls are tried
    again, in the order they came and without waiting, on later turns of the loop until all ran.
    A call from inside a call that runs goes at once. Made through create(): it goes on the
    message thread wherever its last hold ends, so its timer never goes beside its callback.
    Message thread, but for the last release. */
class KeptCalls : private juce::Timer,
                  public std::enable_shared_from_this<KeptCalls>
{
public:
    /** Runs the call if its lock is had within the wait it is handed (0: one try) and answers
        whether it ran; a call that can no longer run (its target gone) answers true: dropped. */
    using Attempt = std::function<bool (int waitMs)>;

    // Long enough for a script's short callback to end, short enough not to drop a frame.
    static constexpr int gestureWaitMs = 2;

    // How soon kept work is tried again.
    static constexpr int retryDelayMs = 5;

    static std::shared_ptr<KeptCalls> create();

    ~KeptCalls() override;

    /** Answers whether the call ran before this returned. */
    bool run (Attempt attempt, int waitMs);

    bool hasKept() const noexcept { return ! kept.empty(); }

private:
    KeptCalls() = default;
    void timerCallback() override;

    std::deque<Attempt> kept;
    bool running = false;

    JUCE_DECLARE_NON_COPYABLE (KeptCalls)
};
} // namespace norvo
