#include "engine/core/updates/SafeChangeBroadcaster.h"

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

    // The callbacks run outside the listener lock: a callback that takes another lock (a script
    // module's) must not order it after ours while a thread holding that lock adds a listener.
    juce::Array<juce::WeakReference<SafeChangeListener>> toCall;

    {
        const juce::ScopedLock sl (listenerLock);
        listeners.removeIf ([] (auto& l) { return l.get() == nullptr; });
        toCall = listeners;
    }

    const auto stillListening = [this] (SafeChangeListener* l) {
        const juce::ScopedLock sl (listenerLock);

        for (auto& existing : listeners)
            if (existing.get() == l)
                return true;

        return false;
    };

    const juce::WeakReference<SafeChangeBroadcaster> self (this);

    for (auto& ref : toCall)
    {
        auto* l = ref.get();

        if (l == nullptr || ! stillListening (l))
            continue;

        l->changeListenerCallback (this);

        // A listener may delete the broadcaster.
        if (self == nullptr)
            return;
    }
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
    const juce::ScopedLock sl (listenerLock);

    for (int i = listeners.size(); --i >= 0;)
        if (listeners.getReference (i).get() == l)
            listeners.remove (i);

    removePooledChangeListener (l);
}
} // namespace norvo
