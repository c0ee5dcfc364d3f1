#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <thread>

namespace plexo::Types
{
class DllBoundaryTempoSyncer;

/** What a polyphonic network asks about the voices of the module that runs it. */
class VoiceResetter
{
public:
    virtual ~VoiceResetter() = default;

    virtual void onVoiceReset (bool allVoices, int voiceIndex) = 0;
    virtual int getNumActiveVoices() const = 0;
    virtual bool needsTail() const = 0;

    /** The voice being started, -1 when none. */
    int voiceStarting = -1;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (VoiceResetter)
};

/** The voice-index source of a network, handed to its nodes in the processing specs. Voice
    rendering sets the current voice; a thread that sends a value for every voice registers
    itself for the duration, and is then told -1 (all voices). */
class PolyHandler
{
public:
    explicit PolyHandler (bool isEnabled = false) noexcept : enabled (isEnabled) {}

    /** -1 for the registered all-voices thread, else the current voice; 0 when not enabled. */
    int getVoiceIndex() const noexcept
    {
        const int e = enabled.load() ? 1 : 0;

        if (allVoicesThread.load() == std::this_thread::get_id())
            return -e;

        return voiceIndex.load() * e;
    }

    void setVoiceIndex (int newIndex) noexcept { voiceIndex.store (newIndex); }

    /** Registers the thread that sends a value for every voice; returns the one before. */
    std::thread::id exchangeAllVoicesThread (std::thread::id t) noexcept { return allVoicesThread.exchange (t); }

    void setEnabled (bool shouldBeEnabled) noexcept { enabled.store (shouldBeEnabled); }
    bool isEnabled() const noexcept { return enabled.load(); }

    /** Swapped from the thread that builds a network, the module's own or the audio thread;
        the owner of a resetter clears it here before the resetter goes. */
    void setVoiceResetter (VoiceResetter* r) noexcept { voiceResetter.store (r); }
    VoiceResetter* getVoiceResetter() const noexcept { return voiceResetter.load(); }

    void setTempoSyncer (DllBoundaryTempoSyncer* t) noexcept { tempoSyncer = t; }
    DllBoundaryTempoSyncer* getTempoSyncer() const noexcept { return tempoSyncer; }

private:
    std::atomic<std::thread::id> allVoicesThread {};
    std::atomic<int> voiceIndex { -1 };
    std::atomic<bool> enabled;
    std::atomic<VoiceResetter*> voiceResetter { nullptr };
    DllBoundaryTempoSyncer* tempoSyncer = nullptr;
};
} // namespace plexo::Types
