#include "engine/core/controller/CodeHandler.h"

#include "engine/core/processors/Processor.h"

namespace norvo
{
using CH = MainController::CodeHandler;

CH::CodeHandler (MainController& owner) : LockfreeAsyncUpdater (&owner), mc (owner) {}

CH::~CodeHandler()
{
    cancelAndWait();
}

// Any thread. The queue's room was prepared at construction; only a thread's first post
// allocates its producer.
void CH::postConsoleMessage (const juce::String& text, int warningLevel, const Processor* source)
{
    messages.push ({ warningLevel, const_cast<Processor*> (source), text });
    triggerAsyncUpdate();
}

void CH::handleAsyncUpdate()
{
    if (clearRequested.exchange (false))
        history.clear();

    messages.processAllElements ([this] (ConsoleMessage& m) {
        history.push_back (std::move (m));

        if (history.size() > historySize)
            history.pop_front();

        return MultithreadedQueueHelpers::ReturnStatus::Continue;
    });
}
} // namespace norvo
