#pragma once

#include "engine/core/updates/ListenerCalls.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

namespace norvo
{
class MPEModulator;
class MainController;

/** The listener side of the MPE data: who hears that MPE was switched on or off and that the
    connected MPE modulators changed. The MPE data of the MIDI automation handler derives from it.
    Listeners are called from a copy of the list, outside its lock, so that a listener may add or
    remove listeners and take other locks while it is told. */
class MPEListenerList
{
public:
    class Listener
    {
    public:
        virtual ~Listener();
        virtual void mpeModeChanged (bool isEnabled) = 0;

        // The modulator was connected (true) or disconnected.
        virtual void mpeModulatorAssigned (MPEModulator*, bool) {}

        // A stored MPE state was applied.
        virtual void mpeDataReloaded() {}

        // An MPE modulator was created, or an unconnected one removed.
        virtual void mpeModulatorAmountChanged() {}

    protected:
        // Registers with the controller's MPE data, when it has one, until the listener goes.
        // Call it where the listener is fully built: the registration tells it the mode at once.
        void followMpeData (MainController* mc);

    private:
        juce::WeakReference<MPEListenerList> followedList;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    virtual ~MPEListenerList() = default;

    // Adds the listener once, then tells it the current mode outside the lock, also when it
    // was listed already.
    void addListener (Listener* l);

    // Removes every entry of the listener; with null, the entries whose listener is gone. Returns
    // once no call on another thread is inside the listener, so that it may be deleted then.
    void removeListener (Listener* l);

    // Stores a changed mode and tells every live listener on the calling thread; an unchanged
    // mode does nothing.
    void setMpeMode (bool shouldBeOn);

    // Tells every live listener that an MPE modulator was created or an unconnected one removed.
    void sendAmountChangeMessage() const;

    bool isMpeEnabled() const noexcept { return enabled.load(); }
    int getNumListeners() const;

    // Disconnects every MPE modulator and sets the module tree's MPE modulators back to their
    // defaults; leaves the mode alone. The preset clear calls it.
    virtual void reset() = 0;

protected:
    void setMpeEnabledFlag (bool shouldBeEnabled) noexcept { enabled.store (shouldBeEnabled); }

    // Calls f for every live listener but the one given, in list order.
    void callListeners (const std::function<void (Listener&)>& f, const Listener* except = nullptr) const;

private:
    mutable juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<Listener>> listeners;
    mutable ListenerCalls calls;
    std::atomic<bool> enabled { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (MPEListenerList)
};
} // namespace norvo
