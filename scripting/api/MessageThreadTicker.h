#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

namespace norvo
{
/** A message-thread timer for an object that goes on another thread, the script's. The object
    leaves it first in its destructor: leave() waits for a tick inside the object, and no later
    tick reaches it. The ticker itself goes on the message thread, where no tick can be about to
    enter it, and a tick keeps it to its end, so an object let go of inside its own tick leaves it
    whole. */
class MessageThreadTicker : public juce::Timer,
                            public std::enable_shared_from_this<MessageThreadTicker>
{
public:
    /** Runs under the ticker's lock while the object is there; what it returns runs after the lock
        was left (a call handed over that may wait for the script lock, which a leaving thread may
        hold). */
    using Tick = std::function<std::function<void()>()>;

    static std::shared_ptr<MessageThreadTicker> create (Tick tick);

    // Any thread; returns once no tick on another thread is inside the object.
    void leave();

private:
    explicit MessageThreadTicker (Tick t) : tick (std::move (t)) {}
    void timerCallback() override;

    // Re-entrant: the object may go inside its own tick, which stays whole meanwhile.
    juce::CriticalSection lock;
    const Tick tick;
    bool left = false;
};
} // namespace norvo
