#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <vector>

namespace norvo
{
/** Keeps objects whose worker threads were asked to stop but have not ended yet, and deletes
    each on the message thread once its thread ended. A worker is never killed: one that ignores
    the request only keeps its object alive longer. At shutdown the reaper gives the remaining
    threads a short while; objects whose threads still run then are logged and kept in memory
    for good, so that the host's shutdown neither waits on them nor deletes them under them.
    Message thread. */
class WorkerReaper : private juce::Timer, private juce::DeletedAtShutdown
{
public:
    ~WorkerReaper() override;

    /** Takes the object; deletes it once hasEnded answers true (at once when it does already). */
    static void keepUntilEnded (std::shared_ptr<void> object, std::function<bool()> hasEnded);

    /** How many objects wait for their threads. */
    static int getNumWaiting();

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (WorkerReaper)

private:
    WorkerReaper() = default;

    /** How long the shutdown waits for the threads that still run, all together. */
    static constexpr juce::uint32 shutdownWaitMs = 2000;

    void timerCallback() override;

    struct Entry
    {
        std::shared_ptr<void> object;
        std::function<bool()> hasEnded;
    };

    std::vector<Entry> waiting;
};
} // namespace norvo
