#pragma once

#include <juce_events/juce_events.h>

namespace norvo
{
// True on the message thread itself and on a thread that holds the message-thread lock.
inline bool isMessageThreadOrLocked()
{
    return juce::MessageManager::existsAndIsLockedByCurrentThread();
}
} // namespace norvo
