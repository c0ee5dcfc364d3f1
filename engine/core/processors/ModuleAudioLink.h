#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace norvo
{
class Processor;

/** A module the audio thread reaches without a lock, a wait or an allocation. Marking the module
    for deletion (ModuleJobGate's retire, or its wait for the jobs on a module) clears the link
    inside the gate and waits there for a use already under way: a use never waits, so neither
    does that for long. */
class ModuleAudioLink
{
public:
    /** What the gate lists for a link: made as the link is first set, let go of by the gate once
        the link went. */
    struct Entry
    {
        std::atomic<Processor*> module { nullptr };
        std::atomic<int> uses { 0 };
        std::atomic<bool> left { false };

        void waitForUses() const noexcept;

        // For the gate, inside it.
        void clearAndWaitForUses() noexcept;
    };

    ModuleAudioLink() = default;

    /** Any thread, the audio thread too (a script object whose last reference a realtime
        callback lets go of): takes no lock, frees nothing and waits for nothing. A listed link
        leaves its entry to the gate, which lets go of it under its own lock later. */
    ~ModuleAudioLink();

    /** Off the audio thread. A module that is marked for deletion links nothing. */
    void set (Processor* module);

    /** A try at the linked module on the audio thread: null when none is linked or it is being
        deleted, else it stays whole while the use lives. */
    class Use
    {
    public:
        explicit Use (ModuleAudioLink& link) noexcept;
        ~Use();

        Processor* getModule() const noexcept { return module; }

    private:
        Entry* entry = nullptr;
        Processor* module = nullptr;

        JUCE_DECLARE_NON_COPYABLE (Use)
    };

    /** Off the audio thread: returns once no use is under way. An owner that swaps what its uses
        read beside the module lets go of what it replaced only after this. */
    void waitForUses() const noexcept;

    /** The linked module, lock-free; null when none is linked or it is being deleted. */
    Processor* getLinked() const noexcept;

private:
    std::atomic<Entry*> entry { nullptr };

    JUCE_DECLARE_NON_COPYABLE (ModuleAudioLink)
};
} // namespace norvo
