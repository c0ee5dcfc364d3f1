#pragma once

#include "engine/core/controller/WorkerMessageLock.h"

#include <juce_events/juce_events.h>

namespace norvo
{
/** Parks the message thread for a wait in which it runs no message and touches no view (a wait
    for the script lock, whose holder may wait for the message thread as a shown network's end
    does). Meanwhile a WorkerMessageLock on another thread, and so a BetweenMessages section, takes
    the park in place of the message manager's lock: one thread at a time, as with that lock, and a
    thread already waiting for that lock is woken for it. The park ends only once the thread in it
    has left. It does nothing elsewhere than on the message thread or inside a park already.

    Admitting every section only for a wait whose caller holds nothing that a section may end under
    it (a view's pointer into a network). Any other wait of the message thread for the script lock
    admits only sections that touch no view (SectionReach::touchesNoView); other waiters go on
    waiting for the message manager's lock. */
class MessageThreadPark
{
public:
    enum class Admits
    {
        everySection,
        sectionsTouchingNoView
    };

    explicit MessageThreadPark (Admits admits = Admits::everySection);
    ~MessageThreadPark();

    /** For WorkerMessageLock. While the message thread is parked, waits until the thread in the park
        has left and enters it (inPark); otherwise lists waiter, which a park that begins and admits
        it aborts, as a
        thread waiting for the message manager's lock (listed). gaveUp once exitCheck is asked to
        exit. */
    enum class Turn
    {
        listed,
        inPark,
        gaveUp
    };

    static Turn enterOrList (const juce::MessageManager::Lock& waiter, SectionReach reach, juce::Thread* exitCheck);
    static void unlist (const juce::MessageManager::Lock& waiter);
    static void leave();

    /** A waiter's thread was asked to exit: its wait for the park looks again. */
    static void wakeWaiters();

private:
    bool parked = false;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadPark)
};
} // namespace norvo
