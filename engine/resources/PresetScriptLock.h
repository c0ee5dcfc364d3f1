#pragma once

#include "engine/core/controller/LockWithin.h"

#include <juce_events/juce_events.h>

namespace norvo
{
/** The script lock for the span of a preset's save or load, which runs the interface script's
    functions. On the message thread it waits at most waitMs, as a script's thread may hold the
    lock while it waits for the message thread (a shown network's end under the lock): the save or
    load then fails whole with busyReason() instead of both threads waiting for each other.
    Elsewhere it waits as long as it takes, as before. */
class PresetScriptLock
{
public:
    // Long enough for a script's callback or a short compile to end, short enough that the
    // interface does not freeze for long.
    static constexpr int waitMs = 500;

    explicit PresetScriptLock (const MainController& mc)
        : lock (mc, LockHelpers::Type::ScriptLock, juce::MessageManager::existsAndIsCurrentThread() ? waitMs : -1)
    {
    }

    /** False only when the message thread gave up on the lock. */
    bool mayGoOn() const noexcept { return lock.mayGoOn(); }

    static juce::String busyReason()
    {
        return "the interface script is busy (it held the script lock for more than " + juce::String (waitMs) + " ms); try again";
    }

private:
    const LockWithin lock;
};
} // namespace norvo
