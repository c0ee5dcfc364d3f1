#pragma once

#include "engine/core/controller/WorkerMessageLock.h"

#include <juce_events/juce_events.h>

namespace norvo
{
/** True on the message thread itself and on a thread inside a WorkerMessageLock. The message
    manager's own answer reads its record of the message thread unguarded, which a host that drives
    the event loop rewrites on its own thread at every idle call; only its question for the thread
    alone reads the record under its lock. */
inline bool isMessageThreadOrLocked()
{
    if (WorkerMessageLock::isHeldByThisThread())
        return true;

    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}
} // namespace norvo
