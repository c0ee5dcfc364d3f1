#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <thread>

namespace norvo
{
/** What calls on any thread pass before they reach an object that may go on another thread
    meanwhile, with no lock the two share (a script's handles of a network's parts while the
    message thread lets the network go without the script lock). A call takes one try at a use,
    which never waits, and finds the owner standing (whole while the use lives), going, or gone.

    The owner holds one and calls `beginEnd` first as it goes: that waits for the uses under way
    and lets none in after, so a use must never wait for the thread the owner may go on, nor let
    the owner go. It calls `endDone` once nothing of it that the callers reach is half gone. */
class EndGate
{
public:
    enum class Phase
    {
        standing,
        going,
        gone
    };

private:
    struct State : public juce::ReferenceCountedObject
    {
        std::atomic<Phase> phase { Phase::standing };
        std::atomic<int> uses { 0 };
        std::atomic<std::thread::id> endingThread {};
    };

public:
    EndGate() : state (new State()) {}

    ~EndGate()
    {
        beginEnd();
        endDone();
    }

    /** Any thread. Once it returns, no use of the standing owner is under way and none comes. */
    void beginEnd() noexcept
    {
        if (state->phase.load() != Phase::standing)
            return;

        state->endingThread.store (std::this_thread::get_id());
        state->phase.store (Phase::going);

        while (state->uses.load() != 0)
            std::this_thread::yield();
    }

    /** Any thread: later uses find the owner gone. */
    void endDone() noexcept { state->phase.store (Phase::gone); }

    /** One try. Any thread, the audio thread too: allocates nothing and never waits. */
    class Use
    {
    public:
        ~Use()
        {
            if (counted == nullptr)
                return;

            --usesOnThisThread;
            counted->uses.fetch_sub (1);
        }

        Phase getPhase() const noexcept { return phase; }

        /** Whether the calling thread is inside a use that an end may be waiting for. */
        static bool isInsideOne() noexcept { return usesOnThisThread > 0; }

        Use (const Use&) = delete;
        Use& operator= (const Use&) = delete;

    private:
        friend class EndGate;

        explicit Use (State* s) noexcept
        {
            if (s == nullptr)
                return;

            // Counted in before the phase is read, as the end marks the phase before it counts.
            s->uses.fetch_add (1);
            phase = s->phase.load();

            if (phase == Phase::standing)
            {
                counted = s;
                ++usesOnThisThread;
            }
            else
            {
                s->uses.fetch_sub (1);
            }
        }

        State* counted = nullptr;
        Phase phase = Phase::gone;
        static inline thread_local int usesOnThisThread = 0;
    };

    /** What a caller keeps. One made empty has no owner: it finds it gone. */
    class Handle
    {
    public:
        Handle() = default;

        Use use() const noexcept { return Use (state.get()); }

        /** Waits while the owner goes on another thread, never on the thread of its end nor
            inside a use (the end may be waiting for it). The caller must hold nothing the end
            waits for. */
        void waitWhileGoing() const noexcept
        {
            if (state == nullptr || Use::isInsideOne() || state->endingThread.load() == std::this_thread::get_id())
                return;

            while (state->phase.load() == Phase::going)
                std::this_thread::yield();
        }

    private:
        friend class EndGate;
        explicit Handle (State* s) : state (s) {}
        juce::ReferenceCountedObjectPtr<State> state;
    };

    Handle getHandle() const { return Handle (state.get()); }

private:
    const juce::ReferenceCountedObjectPtr<State> state;

    JUCE_DECLARE_NON_COPYABLE (EndGate)
};
} // namespace norvo
