#include "engine/core/updates/SafeChangeBroadcaster.h"

#include "engine/core/updates/ListenerCalls.h"

#include "engine/core/util/ThreadChecks.h"

#include <vector>

namespace norvo
{
SafeChangeListener::~SafeChangeListener()
{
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

    // The listeners leave as a removal takes them out: one inside a call from the message thread
    // is waited for, and such a call that needs an engine lock this thread holds goes on under it.
    const auto left = takeAllListed (listenerLock, listeners);

    // Their pooled messages stop too, and those of a listener added without the change
    // messages; then a call inside them of either kind is waited for.
    removeAllPooledChangeListeners();

    for (auto* l : left)
        listenerCalls.waitUntilLeft (l, "change messages");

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
    callListenersOutsideLock (
        listenerLock, listeners, listenerCalls, [this] (SafeChangeListener& l) { l.changeListenerCallback (this); }, [&self] { return self != nullptr; });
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
