#pragma once

#include <juce_events/juce_events.h>

namespace norvo
{
/** What a section under the message thread's lock may reach. touchesNoView: only data that the
    message thread reads and writes itself (a dialog's values), never a view nor anything a view
    holds, so such a section may run while the message thread waits for the script lock inside
    any message (MessageThreadPark::Admits::sectionsTouchingNoView). */
enum class SectionReach
{
    mayTouchViews,
    touchesNoView
};

/** The message manager's lock, taken on a thread other than the message thread (scripting, sample
    loading, a dialog's task, a documentation worker). The thread and lock checks learn from it that
    this thread holds the message manager: asking the message manager would read its record of the
    message thread, which a plug-in host that drives the event loop rewrites on its own thread at
    every idle call. Like juce::MessageManagerLock, it gives up once the given thread is asked to
    exit. While the message thread is parked (MessageThreadPark) it takes the park instead, which
    stands for the lock: the message thread runs no message until it is left; a park that admits
    only sections touching no view is taken only by a lock that says so. */
class WorkerMessageLock : private juce::Thread::Listener
{
public:
    explicit WorkerMessageLock (juce::Thread* threadToCheckForExitSignal = nullptr, SectionReach reach = SectionReach::mayTouchViews);
    ~WorkerMessageLock() override;

    bool lockWasGained() const noexcept { return held != Held::nothing; }

    /** Whether this thread stands inside a WorkerMessageLock. */
    static bool isHeldByThisThread() noexcept;

private:
    enum class Held
    {
        nothing,
        already,
        messageManager,
        park
    };

    void exitSignalSent() override;

    juce::MessageManager::Lock lock;
    Held held = Held::nothing;

    JUCE_DECLARE_NON_COPYABLE (WorkerMessageLock)
};
} // namespace norvo
