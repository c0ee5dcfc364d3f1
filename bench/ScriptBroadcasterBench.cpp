/*
 * Each benchmark compiles the script from targetsScript in a fresh host, fetches what it needs
 * from the script's global object, and only then enters its timed loop. The broadcaster runs send
 * through b, while the direct run calls f through holders of its own, so both sides end in the
 * same script function. Compiling, lookup and holder construction stay outside the timing.
 */
#include "bench/ScriptProcessorHost.h"
#include "scripting/api/ScriptBroadcaster.h"
#include "scripting/api/ScriptObjectEngine.h"

// A broadcaster's synchronous send to 1 and 8 inline-function targets, a realtime send and a
// burst of asynchronous sends, each against calling the same functions directly through their
// callback holders. The counters give the time per message and target.

namespace
{
using namespace norvo;
using brindle::bench::ScriptProcessorHost;

// With numTargets 0 the script still defines f and stores it as a global, which is what the
// direct-call benchmark needs. The listeners get distinct names, t0, t1 and so on.
juce::String targetsScript (int numTargets, bool realtime)
{
    juce::String s ("reg sum = 0;\ninline function f(v) { sum = sum + v; }\n"
                    "Globals.b = Engine.createBroadcaster(0);\n");

    if (realtime)
        s << "Globals.b.setRealtimeMode(true);\n";

    for (int i = 0; i < numTargets; ++i)
        s << "Globals.b.addListener(0, \"t" << i << "\", f);\n";

    return s + "Globals.f = f;\n";
}

// Finds the object by the global name b, so the host must already have compiled targetsScript.
ScriptingObjects::ScriptBroadcaster* broadcasterOf (ScriptProcessorHost& host)
{
    return dynamic_cast<ScriptingObjects::ScriptBroadcaster*> (host.mc.getGlobalVariableObject()->getProperty ("b").getObject());
}

void perTarget (benchmark::State& state, int numTargets)
{
    // The inverted rate is elapsed time divided by iterations times targets: 1000 iterations with
    // 8 targets in 80 microseconds give 10 ns.
    state.counters["ns/msg/target"] = benchmark::Counter ((double) state.iterations() * numTargets, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BroadcasterSyncSend (benchmark::State& state)
{
    const int n = (int) state.range (0);
    const bool realtime = state.range (1) != 0;
    ScriptProcessorHost host;

    if (! host.compile (targetsScript (n, realtime), {}))
    {
        state.SkipWithError ("compile failed");
        return;
    }

    auto* b = broadcasterOf (host);
    int i = 0;

    // The masked counter runs 1 to 1023, then 0, so consecutive messages carry different values.
    for (auto _ : state)
        b->sendMessageInternal (++i & 1023, true);

    perTarget (state, n);
}
BENCHMARK (BM_BroadcasterSyncSend)->Args ({ 1, 0 })->Args ({ 8, 0 })->Args ({ 1, 1 })->Args ({ 8, 1 });

// Sends of a burst after the first only store their values: one job delivers the newest.
void BM_BroadcasterAsyncBurst (benchmark::State& state)
{
    ScriptProcessorHost host;

    if (! host.compile (targetsScript (8, false), {}))
    {
        state.SkipWithError ("compile failed");
        return;
    }

    auto* b = broadcasterOf (host);
    int i = 0;

    for (auto _ : state)
        for (int k = 0; k < 64; ++k)
            b->sendMessageInternal (++i & 1023, false);

    // Counts the 64 sends of an iteration and leaves the 8 targets out of the divisor.
    state.counters["ns/msg"] = benchmark::Counter ((double) state.iterations() * 64, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_BroadcasterAsyncBurst);

void BM_DirectCallSync (benchmark::State& state)
{
    const int n = (int) state.range (0);
    ScriptProcessorHost host;

    if (! host.compile (targetsScript (0, false), {}))
    {
        state.SkipWithError ("compile failed");
        return;
    }

    const auto f = host.mc.getGlobalVariableObject()->getProperty ("f");
    std::vector<WeakCallbackHolder> holders;

    for (int t = 0; t < n; ++t)
        holders.emplace_back (host.processor, ScriptingObjects::getScriptEngineOf (host.processor), f, 1);

    int i = 0;

    for (auto _ : state)
    {
        // Built once per iteration and shared by the holders, so its cost is spread over the n
        // calls.
        const juce::var v (++i & 1023);

        for (auto& h : holders)
            h.callSync (&v, 1);
    }

    perTarget (state, n);
}
BENCHMARK (BM_DirectCallSync)->Arg (1)->Arg (8);
} // namespace
