/*
 * Collects overlay states from any thread and hands them to the listeners on the message thread.
 * sendOverlayMessage() updates the current state and the queue under the state lock, then triggers
 * a delivery; deliver() swaps the queue out and calls the listeners for each state in turn.
 * Removal and destruction first unlist, then wait for calls under way.
 */
#include "engine/core/controller/OverlayMessageBroadcaster.h"

#include "engine/core/controller/WeakListenerList.h"
#include "engine/core/updates/ListenerCalls.h"

namespace norvo
{
namespace
{
// Bounds what a flood of errors from a worker can queue before the message thread delivers.
constexpr size_t maxPendingStates = 32;
} // namespace

OverlayMessageBroadcaster::OverlayMessageBroadcaster() = default;

OverlayMessageBroadcaster::~OverlayMessageBroadcaster()
{
    // Closed first; the emptied lists then leave a delivery still running no further listener to
    // call.
    delivery.close();

    {
        const juce::ScopedLock sl (listenerLock);
        listeners.clear();
        waitedFor.clear();
    }

    // Waits with the listener lock released, because deliver() takes that lock and could otherwise
    // never finish.
    delivery.waitForCallUnderWay();
}

bool OverlayMessageBroadcaster::isErrorState (int state) noexcept
{
    return state == AppDataDirectoryNotFound || state == CriticalCustomErrorMessage || state == SamplesNotFound
           || state == IllegalBufferSize || state == CustomErrorMessage;
}

void OverlayMessageBroadcaster::sendOverlayMessage (int newState, const juce::String& newMessage)
{
    {
        const juce::ScopedLock sl (stateLock);

        // Checked under the lock that also covers the store, so no other sender can slip a state
        // in between.
        if (currentState.load() == CriticalCustomErrorMessage)
            return;

        currentState.store (newState);
        currentMessage = newMessage;

        // With SamplesNotFound (10) waiting, CustomInformation (13) queues behind it;
        // SamplesNotInstalled (9) then replaces 13, leaving 10 and 9.
        if (! pending.empty() && ! isErrorState (pending.back().state))
            pending.back() = { newState, newMessage };
        else if (pending.size() < maxPendingStates)
            pending.push_back ({ newState, newMessage });
        else
            pending.back() = { newState, newMessage };
    }

    delivery.trigger();
}

juce::String OverlayMessageBroadcaster::getCurrentOverlayMessage() const
{
    const juce::ScopedLock sl (stateLock);
    return currentMessage;
}

void OverlayMessageBroadcaster::addOverlayListener (Listener* l)
{
    if (l == nullptr)
        return;

    // Asked before the lock is taken, so no listener code runs under it.
    const bool waits = l->takesStatesOverOnly();
    const juce::ScopedLock sl (listenerLock);
    WeakListenerList::addUnique (listeners, l);
    // On a repeated add the latest answer counts, and the listener is held here once at most.
    waitedFor.removeAllInstancesOf (l);

    if (waits)
        waitedFor.add (l);
}

void OverlayMessageBroadcaster::removeOverlayListener (Listener* l)
{
    bool waits = false;

    {
        const juce::ScopedLock sl (listenerLock);
        WeakListenerList::removeAll (listeners, l);
        waits = l != nullptr && waitedFor.contains (l);
        waitedFor.removeAllInstancesOf (l);
    }

    // Already unlisted, so no new call begins while this waits; the list lock is free for the
    // delivery to go on.
    if (waits)
        calls.waitUntilLeft (l, "overlay broadcaster");
}

// Message thread.
void OverlayMessageBroadcaster::deliver()
{
    std::vector<Pending> toDeliver;

    {
        const juce::ScopedLock sl (stateLock);
        toDeliver.swap (pending);
    }

    // Empty when an earlier delivery took a state between its queueing and its trigger.
    if (toDeliver.empty())
        return;

    {
        const juce::ScopedLock sl (listenerLock);
        listeners.removeAllInstancesOf (nullptr);
    }

    for (auto& p : toDeliver)
        callListenersOutsideLock (
            listenerLock, listeners, calls, [&p] (Listener& l) { l.overlayStateChanged (p.state, p.message); }, [] { return true; });
}

juce::String OverlayMessageBroadcaster::getOverlayTextMessage (int state)
{
    switch (state)
    {
        case AppDataDirectoryNotFound:
            return "The application directory is not found. (The installation seems to be broken. Please reinstall this software.)";
        case SamplesNotInstalled:
            return "Please click below to install the samples from the downloaded archive or point to the location where you've already installed the samples.";
        case SamplesNotFound:
            return "The sample directory could not be located. \nClick below to choose the sample folder.";
        case IllegalBufferSize:
            return "The audio buffer size is not supported. Please adjust your audio settings";
        // States without a fixed text, such as CustomErrorMessage, give an empty string.
        default:
            return {};
    }
}
} // namespace norvo
