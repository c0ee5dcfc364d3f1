#pragma once

#include "engine/core/controller/LockWithin.h"
#include "engine/core/controller/MessageThreadPark.h"

#include <juce_events/juce_events.h>

#include <optional>

namespace norvo
{
/** The script lock for the span of a preset's save or load, which runs the interface script's
    functions. On the message thread it waits at most waitMs, parked as the host's restore waits
    (MessageThreadPark: a preset's save or load holds nothing a section could end), so a script's
    thread that holds the lock while it waits for the message thread (a shown network's end under
    the lock) goes on and lets go meanwhile; a script busy for longer fails the save or load whole
    with busyReason(). Elsewhere it waits as long as it takes, as before. */
class PresetScriptLock
{
public:
    // Long enough for a script's callback or a short compile to end, short enough that the
    // interface does not freeze for long.
    static constexpr int waitMs = 500;

    explicit PresetScriptLock (const MainController& mc)
        : park (std::in_place), lock (mc, LockHelpers::Type::ScriptLock, juce::MessageManager::existsAndIsCurrentThread() ? waitMs : -1)
    {
        // Only the wait is parked: the script's part runs inside the message as before.
        park.reset();
    }

    /** False only when the message thread gave up on the lock. */
    bool mayGoOn() const noexcept { return lock.mayGoOn(); }

    static juce::String busyReason()
    {
        return "the interface script is busy (it held the script lock for more than " + juce::String (waitMs) + " ms); try again";
    }

private:
    std::optional<MessageThreadPark> park;
    const LockWithin lock;
};
} // namespace norvo
