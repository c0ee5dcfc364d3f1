#include "engine/core/updates/SafeChangeBroadcaster.h"

#include "engine/core/updates/ListenerCalls.h"

#include "engine/core/util/ThreadChecks.h"

#include <condition_variable>
#include <mutex>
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

// Delivers the asynchronous messages on the message thread while its broadcaster is there. Its
// last hold ends on the message thread, so the updater never goes while it delivers.
struct SafeChangeBroadcaster::Delivery : public juce::AsyncUpdater,
                                         public std::enable_shared_from_this<Delivery>
{
    explicit Delivery (SafeChangeBroadcaster& b) : owner (&b) {}

    void handleAsyncUpdate() override
    {
        // A listener told may delete the broadcaster, and with it the broadcaster's hold on this.
        const auto keep = shared_from_this();
        SafeChangeBroadcaster* b = nullptr;

        {
            const std::lock_guard<std::mutex> sl (lock);

            if (owner == nullptr)
                return;

            b = owner;
            ++running;
        }

        b->sendSynchronousChangeMessage();

        {
            const std::lock_guard<std::mutex> sl (lock);
            --running;
        }

        ended.notify_all();
    }

    // No message is delivered from now on.
    void close()
    {
        cancelPendingUpdate();
        const std::lock_guard<std::mutex> sl (lock);
        owner = nullptr;
    }

    // Off the message thread: returns once no delivery runs there. On it, a delivery under way is
    // the caller itself.
    void waitForTheRunningOne()
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
            return;

        std::unique_lock<std::mutex> sl (lock);
        ended.wait (sl, [this] { return running == 0; });
    }

    std::mutex lock;
    std::condition_variable ended;
    SafeChangeBroadcaster* owner;
    int running = 0;
};

SafeChangeBroadcaster::SafeChangeBroadcaster (const juce::String& n) : name (n), delivery (std::make_shared<Delivery> (*this)) {}

SafeChangeBroadcaster::~SafeChangeBroadcaster()
{
    stopDeliveries();
    masterReference.clear();

    if (! juce::MessageManager::existsAndIsCurrentThread())
        juce::MessageManager::callAsync ([d = std::move (delivery)] {});
}

void SafeChangeBroadcaster::stopDeliveries()
{
    delivery->close();

    // The listeners leave as a removal takes them out: one inside a call from the message thread
    // is waited for, and such a call that needs an engine lock this thread holds goes on under it.
    const auto left = takeAllListed (listenerLock, listeners);

    // Their pooled messages stop too, and those of a listener added without the change
    // messages; then a call inside them of either kind is waited for.
    removeAllPooledChangeListeners();

    for (auto* l : left)
        listenerCalls.waitUntilLeft (l, "change messages");

    // What is left of a delivery under way reads only the empty list.
    delivery->waitForTheRunningOne();
}

void SafeChangeBroadcaster::sendSynchronousChangeMessage()
{
    if (! isMessageThreadOrLocked())
    {
        delivery->triggerAsyncUpdate();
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
    delivery->triggerAsyncUpdate();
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
