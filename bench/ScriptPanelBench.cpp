// Repaint requests of a script panel from a thread that may not paint (as an audio thread).
// Baseline: a bare push of a weak reference into the same lock-free queue the dispatcher uses,
// drained as often as the panel's requests are.
#include "engine/core/threading/MultithreadedQueue.h"
#include "bench/InterfaceHost.h"
#include "scripting/content/ScriptPanel.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace
{
using namespace norvo;

// Keeps a typed pointer to the one component its script adds, so the benchmark can call the panel
// from C++ without going through the interpreter.
struct PanelHost : public brindle::bench::InterfaceHost
{
    PanelHost() : InterfaceHost ("Content.addPanel(\"P\", 0, 0);")
    {
        // A failed compile or a component of another type leaves the pointer null, so the caller
        // needs only that one test.
        if (ok && content != nullptr)
            panel = dynamic_cast<ScriptingApi::Content::ScriptPanel*> (content->getComponent (0));
    }

    ScriptingApi::Content::ScriptPanel* panel = nullptr;
};

void BM_PanelRepaintRequestFromAnotherThread (benchmark::State& state)
{
    PanelHost host;

    if (host.panel == nullptr)
    {
        state.SkipWithError ("compile failed");
        return;
    }

    double ns = 0.0;

    for (auto _ : state)
    {
        // The clock is read inside the worker, which keeps the cost of starting and joining the
        // thread out of the result.
        std::thread worker ([&] {
            const auto start = std::chrono::steady_clock::now();

            for (int i = 0; i < 1000; ++i)
                host.panel->repaint();

            ns = (double) std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now() - start).count();
        });
        // The join has to come before ns is read: it orders the worker's write before the read, so
        // a plain double is enough.
        worker.join();
        // Manual time is given in seconds, so 50000 ns is reported as 0.00005 s for the
        // iteration's 1000 calls.
        state.SetIterationTime (ns * 1.0e-9);
    }

    state.SetItemsProcessed (state.iterations() * 1000);
}
BENCHMARK (BM_PanelRepaintRequestFromAnotherThread)->UseManualTime();

struct Target
{
    JUCE_DECLARE_WEAK_REFERENCEABLE (Target)
};

void BM_BareWeakReferencePush (benchmark::State& state)
{
    // The capacity exceeds the 1000 references pushed between two drains.
    MultithreadedQueue<juce::WeakReference<Target>> queue (8192);
    Target target;
    double ns = 0.0;

    for (auto _ : state)
    {
        std::thread worker ([&] {
            const auto start = std::chrono::steady_clock::now();

            for (int i = 0; i < 1000; ++i)
                queue.push (juce::WeakReference<Target> (&target));

            ns = (double) std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now() - start).count();
        });
        worker.join();
        // Drains after the worker has ended and outside the timed span. Without it the ninth
        // iteration would bring the total to 9000 pushes, more than the 8192 slots.
        queue.processAllElements ([] (juce::WeakReference<Target>&) { return MultithreadedQueueHelpers::ReturnStatus::Continue; });
        state.SetIterationTime (ns * 1.0e-9);
    }

    state.SetItemsProcessed (state.iterations() * 1000);
}
BENCHMARK (BM_BareWeakReferencePush)->UseManualTime();
} // namespace
