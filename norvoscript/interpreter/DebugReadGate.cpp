#include "norvoscript/interpreter/DebugReadGate.h"

#include "engine/core/threading/PauseBriefly.h"
#include "engine/core/threading/ScriptGlobalsWrite.h"

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace norvo
{
namespace
{
// the realtime runs this thread is inside, of any gate
thread_local int realtimeRunsHere = 0;

// the gate whose read this thread is making: a run the read starts goes on inside it
thread_local const DebugReadGate* readingHere = nullptr;
} // namespace

void DebugReadGate::enterRun (bool realtime) noexcept
{
    auto& runs = realtime ? realtimeRuns : otherRuns;
    const auto entry = realtime ? realtimeEntry : 1;
    realtimeRunsHere += realtime ? 1 : 0;

    if (readingHere == this)
    {
        runs.fetch_add (entry);
        return;
    }

    // Each side announces itself before it looks at the other (sequentially consistent), so a
    // run and a read never both go.
    for (;;)
    {
        runs.fetch_add (entry);

        if (! reading.load())
            return;

        // leaves its entry counted: a read in pieces that began before gives up
        runs.fetch_sub (1);

        while (reading.load (std::memory_order_relaxed))
            pauseBriefly();
    }
}

void DebugReadGate::exitRun (bool realtime) noexcept
{
    realtimeRunsHere -= realtime ? 1 : 0;
    (realtime ? realtimeRuns : otherRuns).fetch_sub (1, std::memory_order_release);
}

bool DebugReadGate::readIfFree (bool realtimeOnly, const uint32_t* since, const std::function<void()>& read)
{
    if (reading.exchange (true))
        return false;

    struct Open
    {
        std::atomic<bool>& flag;
        const DebugReadGate* previous;
        ~Open()
        {
            readingHere = previous;
            flag.store (false);
        }
    } open { reading, std::exchange (readingHere, this) };

    // both halves in one load: no run inside, and none that came and went since the count
    const auto realtime = realtimeRuns.load();

    if ((realtime & runsInside) != 0 || (since != nullptr && (uint32_t) (realtime >> 32) != *since)
        || (! realtimeOnly && otherRuns.load() != 0))
        return false;

    read();
    return true;
}

bool DebugReadGate::tryRead (const std::function<void()>& read)
{
    return readIfFree (false, nullptr, read);
}

uint32_t DebugReadGate::realtimeEntries() const noexcept
{
    return (uint32_t) (realtimeRuns.load() >> 32);
}

bool DebugReadGate::tryReadBeside (uint32_t since, const std::function<void()>& read)
{
    return readIfFree (true, &since, read);
}

std::function<bool (const std::function<void()>&)> DebugReadGate::tryingReadsOf (std::shared_ptr<DebugReadGate> gate)
{
    return [gate] (const std::function<void()>& read) { return gate->tryRead (read); };
}

void DebugReadGate::readOnceRealtimeRunsEnd (const std::function<void()>& read)
{
    if (realtimeRunsHere > 0)
    {
        read();
        return;
    }

    while (! readIfFree (true, nullptr, read))
        std::this_thread::yield();
}

namespace
{
struct GlobalsGates
{
    std::mutex lock;
    std::vector<std::pair<const juce::DynamicObject*, std::weak_ptr<DebugReadGate>>> gates;

    // under lock
    std::shared_ptr<DebugReadGate> find (const juce::DynamicObject* globals)
    {
        std::shared_ptr<DebugReadGate> gate;

        for (auto it = gates.begin(); it != gates.end();)
        {
            if (it->second.expired())
            {
                it = gates.erase (it);
                continue;
            }

            if (it->first == globals)
                gate = it->second.lock();

            ++it;
        }

        return gate;
    }
};

GlobalsGates& globalsGates()
{
    static GlobalsGates gates;
    return gates;
}

// A C++ write into the globals counts as a realtime run, so the list's rebuild waits for it too
// (its thread need not hold the script lock); it never waits for a run.
void countedGlobalsWrite (const juce::DynamicObject& globals, const std::function<void()>& write)
{
    std::shared_ptr<DebugReadGate> gate;
    {
        auto& g = globalsGates();
        const std::scoped_lock sl (g.lock);
        gate = g.find (&globals);
    }

    if (gate == nullptr)
    {
        write();
        return;
    }

    gate->enterRun (true);
    write();
    gate->exitRun (true);
}
} // namespace

std::shared_ptr<DebugReadGate> DebugReadGate::forGlobals (const juce::DynamicObject* globals)
{
    ScriptGlobalsWrite::install (countedGlobalsWrite);

    auto& g = globalsGates();
    const std::scoped_lock sl (g.lock);
    auto gate = g.find (globals);

    if (gate == nullptr)
    {
        gate = std::make_shared<DebugReadGate>();
        g.gates.emplace_back (globals, gate);
    }

    return gate;
}
} // namespace norvo
