#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace norvo
{
/** Keeps the debugger's reads of the root's variables and the globals apart from the runs that
    write them, the realtime ones too, which take no lock. A run counts itself in; a read goes
    only while no run is under way and holds new runs back for the few instructions it copies,
    so a run waits for nothing longer than one read's copy, and a read never waits for a run. */
class DebugReadGate
{
public:
    /** A run's entry and exit. Any thread, the audio thread too: allocates nothing and takes no
        lock; spins only while a read copies. */
    void enterRun (bool realtime) noexcept;
    void exitRun (bool realtime) noexcept;

    /** Runs read while no run is under way, holding new ones back for its length; answers
        whether it ran. Any thread; inside a run of the gate it never runs. The read must be short
        and must not wait. */
    bool tryRead (const std::function<void()>& read);

    /** Runs read once no realtime run is under way, waiting for those (which never wait
        themselves); runs on other threads are left to the script lock the caller holds. On a
        thread inside a realtime run, runs it at once. */
    void readOnceRealtimeRunsEnd (const std::function<void()>& read);

    /** tryRead of the gate, which the function keeps: how a copy read one value at a time reads. */
    static std::function<bool (const std::function<void()>&)> tryingReadsOf (std::shared_ptr<DebugReadGate> gate);

    /** The gate all engines that share the globals object use, so that a read of a global keeps
        every such engine's runs out. Message thread, while the engine sets up. */
    static std::shared_ptr<DebugReadGate> forGlobals (const juce::DynamicObject* globals);

private:
    bool readIfFree (bool realtimeOnly, const std::function<void()>& read);

    std::atomic<int> realtimeRuns { 0 }, otherRuns { 0 };
    std::atomic<bool> reading { false };
};
} // namespace norvo
