#include "engine/core/updates/PooledUIUpdater.h"

#include "engine/core/updates/ListenerCalls.h"
#include "engine/core/util/ThreadChecks.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
PooledUIUpdater::PooledUIUpdater()
{
    suspendTimer (false);
    startTimer (intervalMs);
}

struct PooledUIUpdater::DisplayFollower
{
    DisplayFollower (PooledUIUpdater& u, juce::Component& c) : shown (&c), attachment (&c, [&u] { u.tickFromDisplay(); }) {}

    juce::Component::SafePointer<juce::Component> shown;
    juce::VBlankAttachment attachment;
};

PooledUIUpdater::~PooledUIUpdater()
{
    displayFollower.reset();
    masterReference.clear();
    broadcasterQueue.processAllElements ({});
    {
        const juce::ScopedLock sl (clientLock);
        clients.clear();
    }
    stopTimer();
}

void PooledUIUpdater::followDisplayOf (juce::Component& shown)
{
    displayFollower = std::make_unique<DisplayFollower> (*this, shown);

    // A stopped updater stays stopped; a suspended one keeps the new interval for its resume.
    if (getTimerInterval() != -1)
        startTimer (standbyIntervalMs);
}

void PooledUIUpdater::stopFollowingDisplayOf (juce::Component& shown)
{
    if (displayFollower == nullptr || displayFollower->shown.getComponent() != &shown)
        return;

    displayFollower.reset();

    if (getTimerInterval() != -1)
        startTimer (intervalMs);
}

void PooledUIUpdater::tickFromDisplay()
{
    // Refreshes come faster than the interval: every second or third one ticks.
    constexpr juce::uint32 earlyMs = 4;

    if (getTimerInterval() == -1 || isSuspended() || juce::Time::getMillisecondCounter() - lastTickMs + earlyMs < (juce::uint32) intervalMs)
        return;

    tick();
}

void PooledUIUpdater::timerCallback()
{
    // Following a display, the timer covers only refreshes that stopped coming.
    if (displayFollower != nullptr && juce::Time::getMillisecondCounter() - lastTickMs < (juce::uint32) standbyIntervalMs)
        return;

    tick();
}

void PooledUIUpdater::tick()
{
    lastTickMs = juce::Time::getMillisecondCounter();

    // The client lock is held only to read the list, never through a client's tick: a tick may
    // take engine locks that another thread holds while it starts or stops a client.
    for (int i = 0;;)
    {
        SimpleTimer* client = nullptr;

        {
            const juce::ScopedLock sl (clientLock);

            if (i >= clients.size())
                break;

            client = clients.getReference (i).get();

            if (client == nullptr)
            {
                clients.remove (i);
                continue;
            }
        }

        client->timerCallback();
        ++i;
    }

    broadcasterQueue.processAllElements ([] (juce::WeakReference<Broadcaster>& ref) {
        if (auto* b = ref.get())
            b->deliverPooled();

        return MultithreadedQueueHelpers::ReturnStatus::Continue;
    });
}

bool PooledUIUpdater::enqueue (Broadcaster& b)
{
    return broadcasterQueue.push (juce::WeakReference<Broadcaster> (&b));
}

PooledUIUpdater::SimpleTimer::SimpleTimer (PooledUIUpdater* updaterToUse, bool shouldStart) : updater (updaterToUse)
{
    if (updaterToUse != nullptr && shouldStart)
        startOrStop (true);
}

PooledUIUpdater::SimpleTimer::~SimpleTimer()
{
    // Leaves the list at once on any thread: a stop posted to the message thread by a timer that
    // a host deletes on its own thread would meet the timer gone.
    carryOut (juce::WeakReference<SimpleTimer> (this), false);
    updater = nullptr;
    masterReference.clear();
}

void PooledUIUpdater::SimpleTimer::startOrStop (bool shouldStart)
{
    if (updater.get() == nullptr)
        return;

    juce::WeakReference<SimpleTimer> self (this);

    if (isMessageThreadOrLocked())
        carryOut (self, shouldStart);
    else
        juce::MessageManager::callAsync ([self, shouldStart] { carryOut (self, shouldStart); });
}

void PooledUIUpdater::SimpleTimer::carryOut (const juce::WeakReference<SimpleTimer>& client, bool shouldStart)
{
    auto* c = client.get();

    if (c == nullptr)
        return;

    auto* u = c->updater.get();

    if (u == nullptr)
        return;

    c->running.store (shouldStart);

    const juce::ScopedLock sl (u->clientLock);

    if (shouldStart)
    {
        for (auto& existing : u->clients)
            if (existing.get() == c)
                return;

        u->clients.add (client);
    }
    else
    {
        for (int i = u->clients.size(); --i >= 0;)
            if (u->clients.getReference (i).get() == c)
                u->clients.remove (i);
    }
}

PooledUIUpdater::Broadcaster::Broadcaster()
{
    // Creating the weak-reference holder now keeps pooled sends free of allocation.
    juce::WeakReference<Broadcaster> self (this);
}

PooledUIUpdater::Broadcaster::~Broadcaster()
{
    masterReference.clear();
    updater = nullptr;
    const juce::ScopedLock sl (listenerLock);
    pooledListeners.clear();
}

void PooledUIUpdater::Broadcaster::setPooledUpdater (PooledUIUpdater* updaterToUse)
{
    updater = updaterToUse;
}

void PooledUIUpdater::Broadcaster::sendPooledChangeMessage()
{
    if (pending.load (std::memory_order_acquire))
        return;

    auto* u = updater.get();

    if (u == nullptr)
        return;

    if (pending.exchange (true, std::memory_order_acq_rel))
        return;

    // Only an exhausted memory refuses the push; clearing the mark lets a later send try again.
    if (! u->enqueue (*this))
        pending.store (false);
}

void PooledUIUpdater::Broadcaster::addPooledChangeListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);

    for (auto& existing : pooledListeners)
        if (existing.get() == l)
            return;

    pooledListeners.add (l);
}

void PooledUIUpdater::Broadcaster::removePooledChangeListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);

    for (int i = pooledListeners.size(); --i >= 0;)
        if (pooledListeners.getReference (i).get() == l)
            pooledListeners.remove (i);
}

void PooledUIUpdater::Broadcaster::deliverPooled()
{
    pending.store (false, std::memory_order_release);

    const juce::WeakReference<Broadcaster> self (this);
    callListenersOutsideLock (
        listenerLock, pooledListeners, [this] (Listener& l) { l.receivePooledUpdate (this); }, [&self] { return self != nullptr; });
}
} // namespace norvo
