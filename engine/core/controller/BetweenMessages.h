#pragma once

#include "engine/core/util/ThreadChecks.h"

#include <optional>

namespace norvo
{
/** Holds the message thread's lock on another thread, so what runs in the scope falls between
    the message thread's messages. Takes nothing on the message thread, on a thread that holds
    the lock already, without a message manager or when not asked to. Gives the wait up as
    WorkerMessageLock does, once the thread is asked to exit. A section that touches no view says
    so (reach), and gets in while the message thread waits for the script lock anywhere. */
class BetweenMessages
{
public:
    explicit BetweenMessages (bool wanted = true, SectionReach reach = SectionReach::mayTouchViews)
    {
        if (wanted && juce::MessageManager::getInstanceWithoutCreating() != nullptr && ! isMessageThreadOrLocked())
            lock.emplace (juce::Thread::getCurrentThread(), reach);
    }

private:
    std::optional<WorkerMessageLock> lock;
    JUCE_DECLARE_NON_COPYABLE (BetweenMessages)
};
} // namespace norvo
