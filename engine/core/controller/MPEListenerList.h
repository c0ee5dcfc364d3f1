#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace norvo
{
// The listener side of the MPE data: who hears that MPE was switched on or off. The MPE
// data of the MIDI automation handler derives from it and announces its changes itself.
class MPEListenerList
{
public:
    class Listener
    {
    public:
        virtual ~Listener() { masterReference.clear(); }
        virtual void mpeModeChanged(bool isEnabled) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE(Listener)
    };

    virtual ~MPEListenerList() = default;

    // Adds the listener once, then tells it the current mode outside the lock, also when it
    // was listed already.
    void addListener(Listener* l);

    // Removes every entry of the listener; with null, the entries whose listener is gone.
    void removeListener(Listener* l);

    bool isMpeEnabled() const noexcept { return enabled.load(); }
    int getNumListeners() const;

protected:
    void setMpeEnabledFlag(bool shouldBeEnabled) noexcept { enabled.store(shouldBeEnabled); }

private:
    mutable juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<Listener>> listeners;
    std::atomic<bool> enabled { false };
};
} // namespace norvo
