#pragma once

#include <juce_core/juce_core.h>

#include <array>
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

    /** Asks the owner to reset every voice at its next audio block: the voice lists are the
        audio thread's. Any thread: lock-free, allocates nothing. */
    void requestResetOfAllVoices() noexcept { resetOfAllVoicesPending.store (true); }

protected:
    /** Audio thread, before the owner touches its voices: runs a pending request. */
    void applyPendingVoiceReset()
    {
        if (resetOfAllVoicesPending.exchange (false))
            onVoiceReset (true, -1);
    }

private:
    std::atomic<bool> resetOfAllVoicesPending { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (VoiceResetter)
};

/** The voice-index source of a network, handed to its nodes in the processing specs. Voice
    rendering sets the current voice; a thread that sends a value for every voice marks itself
    for the duration, and is then told -1 (all voices). Marks are kept per thread: two threads
    that set values at once (a script and a cable driven by the audio) each clear only their own,
    so neither can leave the other marked. */
class PolyHandler
{
public:
    explicit PolyHandler (bool isEnabled = false) noexcept : enabled (isEnabled) {}

    /** -1 for a thread marked as setting all voices, else the current voice; 0 when not enabled.
        Any thread, the audio thread too: lock-free, allocates nothing. */
    int getVoiceIndex() const noexcept
    {
        const int e = enabled.load() ? 1 : 0;

        if (isAllVoicesThread())
            return -e;

        return voiceIndex.load() * e;
    }

    void setVoiceIndex (int newIndex) noexcept { voiceIndex.store (newIndex); }

    /** True while the calling thread is marked as setting all voices. */
    bool isAllVoicesThread() const noexcept
    {
        // Only the marking thread ever looks for its own id, and it sees its own count.
        if (numAllVoicesThreads.load() == 0)
            return false;

        const auto me = std::this_thread::get_id();

        for (const auto& t : allVoicesThreads)
            if (t.load() == me)
                return true;

        return false;
    }

    /** Marks the calling thread as setting all voices while it lives. A nested scope on a thread
        that is already marked leaves the mark to the outer one. Any thread: lock-free. */
    class ScopedAllVoicesThread
    {
    public:
        explicit ScopedAllVoicesThread (PolyHandler* h) noexcept : handler (h != nullptr && h->markAllVoicesThread() ? h : nullptr) {}
        ~ScopedAllVoicesThread()
        {
            if (handler != nullptr)
                handler->clearAllVoicesThread();
        }

    private:
        PolyHandler* handler;
        JUCE_DECLARE_NON_COPYABLE (ScopedAllVoicesThread)
    };

    void setEnabled (bool shouldBeEnabled) noexcept { enabled.store (shouldBeEnabled); }
    bool isEnabled() const noexcept { return enabled.load(); }

    /** Swapped from the thread that builds a network, the module's own or the audio thread;
        the owner of a resetter clears it here before the resetter goes. */
    void setVoiceResetter (VoiceResetter* r) noexcept { voiceResetter.store (r); }
    VoiceResetter* getVoiceResetter() const noexcept { return voiceResetter.load(); }

    void setTempoSyncer (DllBoundaryTempoSyncer* t) noexcept { tempoSyncer = t; }
    DllBoundaryTempoSyncer* getTempoSyncer() const noexcept { return tempoSyncer; }

private:
    // More threads than this setting values at the same moment reach only the current voice.
    static constexpr int maxAllVoicesThreads = 16;

    bool markAllVoicesThread() noexcept
    {
        if (isAllVoicesThread())
            return false;

        for (auto& t : allVoicesThreads)
        {
            std::thread::id none;

            if (t.compare_exchange_strong (none, std::this_thread::get_id()))
            {
                numAllVoicesThreads.fetch_add (1);
                return true;
            }
        }

        jassertfalse;
        return false;
    }

    void clearAllVoicesThread() noexcept
    {
        const auto me = std::this_thread::get_id();

        for (auto& t : allVoicesThreads)
        {
            if (t.load() == me)
            {
                numAllVoicesThreads.fetch_sub (1);
                t.store ({});
                return;
            }
        }
    }

    std::array<std::atomic<std::thread::id>, maxAllVoicesThreads> allVoicesThreads {};
    std::atomic<int> numAllVoicesThreads { 0 };
    std::atomic<int> voiceIndex { -1 };
    std::atomic<bool> enabled;
    std::atomic<VoiceResetter*> voiceResetter { nullptr };
    DllBoundaryTempoSyncer* tempoSyncer = nullptr;
};
} // namespace plexo::Types
