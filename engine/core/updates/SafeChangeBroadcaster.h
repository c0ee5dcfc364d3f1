#pragma once

#include "engine/core/updates/ClosableAsyncUpdate.h"
#include "engine/core/updates/PooledUIUpdater.h"

namespace norvo
{
class SafeChangeBroadcaster;

/** Receives synchronous, asynchronous and pooled messages of a SafeChangeBroadcaster through
    one callback. */
class SafeChangeListener : public PooledUIUpdater::Listener
{
public:
    ~SafeChangeListener() override;

    // The broadcaster, or null for a pooled message of a broadcaster of another kind.
    virtual void changeListenerCallback (SafeChangeBroadcaster* b) = 0;

private:
    void receivePooledUpdate (PooledUIUpdater::Broadcaster* b) override;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SafeChangeListener)
};

/** The change broadcaster of model objects: synchronous on the message thread, through a
    message-thread callback elsewhere, or through the pooled updater.

    It may go on any thread (a builder deletes the module whose routing matrix it is): its
    asynchronous messages reach it through a delivery of their own, which learns under its lock
    that it went, and its destructor waits for one under way on the message thread. A class built
    on it calls stopDeliveries() first in its own destructor, as a listener may read its parts. */
class SafeChangeBroadcaster : public PooledUIUpdater::Broadcaster
{
public:
    explicit SafeChangeBroadcaster (const juce::String& name = {});
    ~SafeChangeBroadcaster() override;

    // Calls the listeners now on the message thread (or a thread that holds its lock),
    // otherwise later on the message thread.
    void sendSynchronousChangeMessage();

    // Several calls before the message thread runs give one delivery.
    void sendAsynchronousChangeMessage();

    void addChangeListener (SafeChangeListener* l);
    void removeChangeListener (SafeChangeListener* l);

    const juce::String& getName() const noexcept { return name; }

protected:
    /** Closes the delivery, takes the listeners out (waiting for a call inside one), the pooled
        ones added without the change messages too, and waits for a delivery under way: no
        listener is called from now on. Safe to call twice. */
    void stopDeliveries();

private:
    void forgetListener (PooledUIUpdater::Listener* l) override;
    bool stillLists (const PooledUIUpdater::Listener* l) const override;

    juce::String name;
    ClosableAsyncUpdate delivery;
    juce::Array<juce::WeakReference<SafeChangeListener>> listeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SafeChangeBroadcaster)
};
} // namespace norvo
