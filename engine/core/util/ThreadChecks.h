#pragma once

#include "engine/core/controller/WorkerMessageLock.h"

#include <juce_events/juce_events.h>

namespace norvo
{
/** True on the message thread itself and on a thread that holds the message manager's lock. The
    thread and our own WorkerMessageLock are asked first: the message manager's lock answer reads its
    record of the message thread unguarded, which a host that drives the event loop rewrites at every
    idle call. It is still asked last, as a plug-in wrapper takes that lock itself, for one around
    deleting the instance. */
inline bool isMessageThreadOrLocked()
{
    if (WorkerMessageLock::isHeldByThisThread())
        return true;

    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && (mm->isThisTheMessageThread() || mm->currentThreadHasLockedMessageManager());
}
} // namespace norvo
