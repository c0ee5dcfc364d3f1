/*
 * Keeps one process-wide record of whether the message thread is parked, which sections the park
 * admits and which threads wait for the message manager's lock. Opening a park aborts the listed
 * waits it admits; enterOrList() then lets one thread in at a time. A thread given inPark has to
 * call leave(), because the destructor waits for it.
 */
#include "engine/core/controller/MessageThreadPark.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace norvo
{
namespace
{
struct Waiter
{
    // Not owned: the lock has to outlive its entry, since an opening park calls abort() through
    // this pointer until unlist() removes it.
    const juce::MessageManager::Lock* lock;
    SectionReach reach;
};

struct Park
{
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    bool admitsEverySection = false;
    bool taken = false;
    std::vector<Waiter> waiters;

    bool admits (SectionReach reach) const noexcept { return open && (admitsEverySection || reach == SectionReach::touchesNoView); }
};

Park& park()
{
    static Park p;
    return p;
}
} // namespace

MessageThreadPark::MessageThreadPark (Admits admits)
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return;

    auto& p = park();
    const std::lock_guard<std::mutex> sl (p.lock);

    // An inner park leaves parked false, so its destructor returns early and the outer park stays
    // open.
    if (p.open)
        return;

    p.open = parked = true;
    p.admitsEverySection = admits == Admits::everySection;

    // A waiter aborted before its wait begins finds the abort at once.
    for (const auto& w : p.waiters)
        if (p.admits (w.reach))
            w.lock->abort();
}

MessageThreadPark::~MessageThreadPark()
{
    if (! parked)
        return;

    auto& p = park();
    std::unique_lock<std::mutex> sl (p.lock);
    // Closed before the wait, so threads woken here fail admits() and are listed instead of
    // entering.
    p.open = false;
    p.changed.notify_all();
    p.changed.wait (sl, [&p] { return ! p.taken; });
}

MessageThreadPark::Turn MessageThreadPark::enterOrList (const juce::MessageManager::Lock& waiter, SectionReach reach, juce::Thread* exitCheck)
{
    auto& p = park();
    std::unique_lock<std::mutex> sl (p.lock);

    for (;;)
    {
        if (exitCheck != nullptr && exitCheck->threadShouldExit())
            return Turn::gaveUp;

        if (! p.admits (reach))
        {
            // Listed under the same lock as the check, so a park opening afterwards finds the
            // entry.
            p.waiters.push_back ({ &waiter, reach });
            return Turn::listed;
        }

        if (! p.taken)
        {
            p.taken = true;
            return Turn::inPark;
        }

        p.changed.wait (sl);
    }
}

void MessageThreadPark::unlist (const juce::MessageManager::Lock& waiter)
{
    auto& p = park();
    const std::lock_guard<std::mutex> sl (p.lock);
    p.waiters.erase (std::remove_if (p.waiters.begin(), p.waiters.end(), [&waiter] (const Waiter& w) { return w.lock == &waiter; }), p.waiters.end());
}

void MessageThreadPark::leave()
{
    auto& p = park();

    {
        const std::lock_guard<std::mutex> sl (p.lock);
        p.taken = false;
    }

    // Wakes all, as the destructor and threads wanting to enter wait on the same condition.
    p.changed.notify_all();
}

void MessageThreadPark::wakeWaiters()
{
    auto& p = park();

    // Taken once, so a waiter that found no exit request is already waiting when it is woken.
    {
        const std::lock_guard<std::mutex> sl (p.lock);
    }

    p.changed.notify_all();
}
} // namespace norvo
