#pragma once

#include <juce_events/juce_events.h>

namespace norvo
{
/** The message manager's lock, taken on one of the engine's own threads (scripting, sample loading).
    The engine's lock checks learn from it that such a thread holds the message manager: asking the
    message manager would read its record of the message thread, which a plug-in host that drives
    the event loop rewrites on its own thread at every idle call. */
class WorkerMessageLock
{
public:
    WorkerMessageLock();
    ~WorkerMessageLock();

    bool lockWasGained() const noexcept { return lock.lockWasGained(); }

    /** Whether this thread stands inside a WorkerMessageLock. */
    static bool isHeldByThisThread() noexcept;

private:
    juce::MessageManagerLock lock;
    JUCE_DECLARE_NON_COPYABLE (WorkerMessageLock)
};
} // namespace norvo
