/*
 * Gathers console messages and fixed reports into one bounded history. Posting pushes to one of
 * two queues and triggers an update; handleAsyncUpdate later drains both, fixed reports first.
 */
#include "engine/core/controller/CodeHandler.h"

#include "engine/core/processors/Processor.h"

namespace norvo
{
using CH = MainController::CodeHandler;

CH::CodeHandler (MainController& owner) : LockfreeAsyncUpdater (&owner), mc (owner) {}

CH::~CodeHandler()
{
    // The update handler uses the members, so it must have finished before they are destroyed.
    cancelAndWait();
}

// Any thread. The queue's room was prepared at construction; only a thread's first post
// allocates its producer.
void CH::postConsoleMessage (const juce::String& text, int warningLevel, const Processor* source)
{
    messages.push ({ warningLevel, const_cast<Processor*> (source), text });
    triggerAsyncUpdate();
}

void CH::postFixedReport (FixedReport&& report) noexcept
{
    // A rejected report is only counted; the update is triggered all the same, so the count still
    // reaches the history.
    if (! fixedReports.push (std::move (report)))
        droppedFixedReports.fetch_add (1);

    triggerAsyncUpdate();
}

void CH::addToHistory (ConsoleMessage&& m)
{
    history.push_back (std::move (m));

    if (history.size() > historySize)
        history.pop_front();
}

void CH::handleAsyncUpdate()
{
    // Clearing comes first, so entries still queued at this point survive it.
    if (clearRequested.exchange (false))
        history.clear();

    FixedReport r;

    while (fixedReports.pop (r))
    {
        addToHistory ({ r.warningLevel, r.source, r.getText() });

        const juce::ScopedLock sl (FixedReportFollower::getCallLock());

        if (auto* follower = r.follower.get())
            follower->fixedReportArrived (r.tag, r.getText (r.followerStart));
    }

    // The exchange reads and zeroes in one step, so a drop counted meanwhile is kept for the next
    // update.
    if (const auto dropped = droppedFixedReports.exchange (0); dropped > 0)
        addToHistory ({ Error, nullptr, juce::String (dropped) + " reports made on the audio thread were dropped: too many came at once" });

    messages.processAllElements ([this] (ConsoleMessage& m) {
        addToHistory (std::move (m));
        return MultithreadedQueueHelpers::ReturnStatus::Continue;
    });
}
} // namespace norvo
