#include "engine/core/updates/SafeChangeBroadcaster.h"

#include "engine/core/updates/ListenerCalls.h"

#include "engine/core/util/ThreadChecks.h"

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

SafeChangeBroadcaster::SafeChangeBroadcaster (const juce::String& n) : name (n) {}

SafeChangeBroadcaster::~SafeChangeBroadcaster()
{
    asyncBroadcaster.cancelPendingUpdate();
    masterReference.clear();
    const juce::ScopedLock sl (listenerLock);
    listeners.clear();
}

void SafeChangeBroadcaster::sendSynchronousChangeMessage()
{
    if (! isMessageThreadOrLocked())
    {
        asyncBroadcaster.triggerAsyncUpdate();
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
    asyncBroadcaster.triggerAsyncUpdate();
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
