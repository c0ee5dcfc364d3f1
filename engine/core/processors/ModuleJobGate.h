#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace norvo
{
class Processor;

/** Keeps the deletion of a module apart from the jobs (SafeFunctionCall) that run on it on other
    threads. A job looks its module up and starts under the gate; whoever deletes a module hands it
    to retire, and weak references to modules that another thread may look up are cleared, or read
    off their module's thread, inside the gate. Not for the audio thread. */
struct ModuleJobGate
{
    /** Marks the module and its subtree for deletion, so that no job starts on them, and deletes
        it once the jobs already running on them on other threads ended: now, or when the last one
        ends, on that job's thread. The deleter never waits, so a job may wait on the deleter's
        thread (a message-manager lock, an engine lock) without hanging both. */
    static void retire (std::unique_ptr<Processor> module);

    /** For a module that goes without retire: marks it and returns once no other thread runs a
        job on it. Waits on the jobs, so a thread they may wait on must retire instead. */
    static void waitForJobsOn (Processor& module);

    /** Runs f while no job looks its module up: for clearing or reading weak references to
        modules that another thread may delete or look up. f takes no lock and enters no gate. */
    static void whileNoJobLooksUp (const std::function<void()>& f);

    /** Reads the reference inside the gate: the module, or null when it is gone or marked for
        deletion. For comparing and for showing that a module is there; to use it, look it up as
        a job (ScopedJob), as another thread may delete it right after. */
    static Processor* peek (const juce::WeakReference<Processor>& module);

    /** A job's look-up of its module: while it lives, the module found stays whole. */
    class ScopedJob
    {
    public:
        explicit ScopedJob (const juce::WeakReference<Processor>& module);
        ~ScopedJob();

        /** The module, or null when it is gone or marked for deletion. */
        Processor* getModule() const noexcept { return module; }

        bool moduleWasDeleted() const noexcept { return deleted; }

    private:
        Processor* module = nullptr;
        bool deleted = false;
        juce::uint64 id = 0;

        JUCE_DECLARE_NON_COPYABLE (ScopedJob)
    };
};
} // namespace norvo
