#pragma once

#include "engine/core/util/ThreadChecks.h"

#include <optional>

namespace norvo
{
/** Holds the message thread's lock on another thread, so what runs in the scope falls between
    the message thread's messages. Takes nothing on the message thread, on a thread that holds
    the lock already, without a message manager or when not asked to. Gives the wait up as
    WorkerMessageLock does, once the thread is asked to exit. */
class BetweenMessages
{
public:
    explicit BetweenMessages (bool wanted = true)
    {
        if (wanted && juce::MessageManager::getInstanceWithoutCreating() != nullptr && ! isMessageThreadOrLocked())
            lock.emplace (juce::Thread::getCurrentThread());
    }

private:
    std::optional<WorkerMessageLock> lock;
    JUCE_DECLARE_NON_COPYABLE (BetweenMessages)
};
} // namespace norvo
