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

    /** For a long read made in short pieces beside the realtime runs: how many realtime runs
        have entered so far (the count wraps). */
    uint32_t realtimeEntries() const noexcept;

    /** Runs read while no realtime run is under way and none has entered since `since` was
        counted, holding new ones back for its length; answers whether it ran. Runs on other
        threads are left to the caller. The read must be short and must not wait. */
    bool tryReadBeside (uint32_t since, const std::function<void()>& read);

    /** tryRead of the gate, which the function keeps: how a copy read one value at a time reads. */
    static std::function<bool (const std::function<void()>&)> tryingReadsOf (std::shared_ptr<DebugReadGate> gate);

    /** The gate all engines that share the globals object use, so that a read of a global keeps
        every such engine's runs out. Message thread, while the engine sets up. */
    static std::shared_ptr<DebugReadGate> forGlobals (const juce::DynamicObject* globals);

private:
    bool readIfFree (bool realtimeOnly, const uint32_t* since, const std::function<void()>& read);

    // The runs inside in the low half; a realtime run's entry also counts in the high half, in
    // the same add, so that a read in pieces sees one that came and went between its pieces.
    static constexpr uint64_t realtimeEntry = (uint64_t (1) << 32) + 1;
    static constexpr uint64_t runsInside = 0xffffffffu;
    std::atomic<uint64_t> realtimeRuns { 0 }, otherRuns { 0 };
    std::atomic<bool> reading { false };
};
} // namespace norvo
