#pragma once

#include "engine/core/updates/ClosableAsyncUpdate.h"
#include "engine/core/updates/ListenerCalls.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <vector>

namespace norvo
{
/** Holds the overlay state of an instance (what the interface shows over everything else) and
    tells its listeners on the message thread. Any thread may set the state.

    Lock order: the state lock and the listener lock come after every engine lock and are never
    held together, nor while a listener runs. Listeners are called outside the list lock, each
    only while it is still listed (the scripting thread registers listeners while it holds the
    script lock). A listener that only takes the states over says so, and its removal then waits
    for a call under way on another thread; any other is removed on the message thread. */
class OverlayMessageBroadcaster
{
public:
    enum State
    {
        AppDataDirectoryNotFound = 0,
        CriticalCustomErrorMessage = 8,
        SamplesNotInstalled = 9,
        SamplesNotFound = 10,
        IllegalBufferSize = 11,
        CustomErrorMessage = 12,
        CustomInformation = 13
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void overlayStateChanged (int state, const juce::String& message) = 0;

        /** Whether the call only takes the state over and waits for no lock (the script lock
            above all) that a thread removing the listener may hold: a removal on another thread
            then waits for a call under way, so the listener may go there once it returns. Asked
            as it is added. */
        virtual bool takesStatesOverOnly() const noexcept { return false; }

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    OverlayMessageBroadcaster();
    virtual ~OverlayMessageBroadcaster();

    // Any thread. Settings before the next delivery coalesce, except that an error waiting for
    // delivery is never replaced: later settings queue behind it. A critical error is final.
    void sendOverlayMessage (int newState, const juce::String& newMessage = {});

    // Any thread. Adding twice keeps one entry; the new listener hears the next setting.
    void addOverlayListener (Listener* l);

    // Removes every entry of the listener; with null, the entries whose listener is gone. For one
    // that takes the states over only, returns once no call on another thread is inside it.
    void removeOverlayListener (Listener* l);

    static juce::String getOverlayTextMessage (int state);

    // Whether a state reports a fault (and must therefore reach the listeners).
    static bool isErrorState (int state) noexcept;

    /** Whether the editor lays its own overlay over the interface while a state is active: the
        front end switches it on, a script's error handler (which shows the states itself) off.
        Read once, when an editor is made. Any thread. */
    void setUseDefaultOverlay (bool shouldUse) noexcept { useDefaultOverlay.store (shouldUse); }
    bool isUsingDefaultOverlay() const noexcept { return useDefaultOverlay.load(); }

    int getCurrentOverlayState() const noexcept { return currentState.load(); }
    juce::String getCurrentOverlayMessage() const;

private:
    struct Pending
    {
        int state;
        juce::String message;
    };

    void deliver();

    std::atomic<int> currentState { 0 };
    std::atomic<bool> useDefaultOverlay { false };
    juce::String currentMessage;
    mutable juce::CriticalSection stateLock;
    std::vector<Pending> pending;

    // A host may delete the instance on its audio thread while a delivery runs: the deletion
    // waits for it.
    ClosableAsyncUpdate delivery { [this] { deliver(); } };

    juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<Listener>> listeners;
    // Those of the listeners whose removal waits for their calls, for comparing only.
    juce::Array<const Listener*> waitedFor;
    ListenerCalls calls;
};
} // namespace norvo
