#pragma once

#include "engine/core/controller/LockHelpers.h"

namespace norvo
{
/** An engine lock taken as LockHelpers::SafeLock takes it, but waiting at most waitMs for another
    thread that holds it (0: one try; below 0: no bound): for the message thread, which must not
    wait without a bound for a lock whose holder may wait for the message thread (an object's end
    under that thread's lock while its holder keeps the script lock). */
class LockWithin
{
public:
    LockWithin (const MainController& mc, LockHelpers::Type t, int waitMs);
    ~LockWithin();

    /** False only when another thread held the lock through the whole wait; otherwise the caller
        goes on as under a SafeLock (the lock taken, held already, or a rule broken). */
    bool mayGoOn() const noexcept { return ! timedOut; }

private:
    const MainController& controller;
    const LockHelpers::Type type;
    juce::CriticalSection* lock = nullptr;
    bool timedOut = false;

    JUCE_DECLARE_NON_COPYABLE (LockWithin)
};
} // namespace norvo
