#include "engine/core/updates/SafeChangeBroadcaster.h"

#include "engine/core/updates/ListenerCalls.h"

#include "engine/core/util/ThreadChecks.h"

#include <algorithm>
#include <vector>

namespace norvo
{
SafeChangeListener::~SafeChangeListener()
{
    // Out of every list first, under its broadcaster's lock: a broadcaster going on another
    // thread must not read this reference as it is cleared.
    leaveAllBroadcasters();
    masterReference.clear();
}

void SafeChangeListener::receivePooledUpdate (PooledUIUpdater::Broadcaster* b)
{
    changeListenerCallback (dynamic_cast<SafeChangeBroadcaster*> (b));
}

SafeChangeBroadcaster::SafeChangeBroadcaster (const juce::String& n) : name (n), delivery ([this] { sendSynchronousChangeMessage(); }) {}

SafeChangeBroadcaster::~SafeChangeBroadcaster()
{
    stopDeliveries();
    masterReference.clear();
}

void SafeChangeBroadcaster::stopDeliveries()
{
    delivery.close();

    // The listeners leave as a removal takes them out, with their pooled messages and those of a
    // listener added without the change messages: one inside a call from the message thread is
    // waited for, and such a call that needs an engine lock this thread holds goes on under it.
    removeAllPooledChangeListeners ([this] (std::vector<PooledUIUpdater::Listener*>& taken) {
        for (auto* l : takeAllListed (listenerLock, listeners))
            taken.push_back (l);
    });

    // What is left of a delivery under way reads only the empty list.
    delivery.waitForCallUnderWay();
}

void SafeChangeBroadcaster::sendSynchronousChangeMessage()
{
    if (! isMessageThreadOrLocked())
    {
        delivery.trigger();
        return;
    }

    {
        const juce::ScopedLock sl (listenerLock);
        listeners.removeIf ([] (auto& l) { return l.get() == nullptr; });
    }

    const juce::WeakReference<SafeChangeBroadcaster> self (this);
    const auto kept = keepCallRecord();
    callListenersOutsideLock (
        listenerLock, listeners, listenerCalls, [this] (SafeChangeListener& l) { l.changeListenerCallback (this); }, [&self] { return self != nullptr; },
        CallRecord::keptByCaller);
}

void SafeChangeBroadcaster::sendAsynchronousChangeMessage()
{
    delivery.trigger();
}

void SafeChangeBroadcaster::addChangeListener (SafeChangeListener* l)
{
    const juce::ScopedLock sl (listenerLock);

    bool found = false;

    for (auto& existing : listeners)
        found = found || existing.get() == l;

    if (! found)
        listeners.add (l);

    addPooledChangeListener (l);
}

void SafeChangeBroadcaster::forgetListener (PooledUIUpdater::Listener* l)
{
    listeners.removeIf ([l] (auto& ref) { return static_cast<PooledUIUpdater::Listener*> (ref.get()) == l; });
}

bool SafeChangeBroadcaster::stillLists (const PooledUIUpdater::Listener* l) const
{
    return std::any_of (listeners.begin(), listeners.end(), [l] (auto& ref) { return static_cast<PooledUIUpdater::Listener*> (ref.get()) == l; });
}

void SafeChangeBroadcaster::removeChangeListener (SafeChangeListener* l)
{
    {
        const juce::ScopedLock sl (listenerLock);

        for (int i = listeners.size(); --i >= 0;)
            if (listeners.getReference (i).get() == l)
                listeners.remove (i);
    }

    listenerCalls.waitUntilLeft (l, "change messages");
    removePooledChangeListener (l);
}
} // namespace norvo
