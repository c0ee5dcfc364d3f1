/*
 * Both benchmarks compile the same script into a host of their own, fetch what it published in
 * Globals and feed it the same series of values, two script calls per iteration. One goes through
 * the handler object, the other through two holders built on the bare functions, so the gap
 * between the results is the handler's own share.
 */
#include "bench/ScriptProcessorHost.h"
#include "scripting/api/ScriptObjectEngine.h"
#include "scripting/api/ScriptTransportHandler.h"

// What the clock hands a script per 512-sample block when the tempo and the beat change: the
// transport handler's tempo and beat reports with synchronous inline functions, against calling
// the same two functions through their callback holders directly. The counters give the time
// per call.

namespace
{
using namespace norvo;
using brindle::bench::ScriptProcessorHost;

// The script stores the handler and both functions in Globals because global() looks them up there
// by name; renaming one here means renaming it in the benchmarks too.
const char* const clockScript = "reg sum = 0;\n"
                                "inline function onTempo(t) { sum = sum + t; }\n"
                                "inline function onBeat(index, newBar) { sum = sum + index; }\n"
                                "Globals.th = Engine.createTransportHandler();\n"
                                "Globals.th.setOnTempoChange(SyncNotification, onTempo);\n"
                                "Globals.th.setOnBeatChange(SyncNotification, onBeat);\n"
                                "Globals.onTempo = onTempo;\n"
                                "Globals.onBeat = onBeat;\n";

juce::var global (ScriptProcessorHost& host, const char* name)
{
    return host.mc.getGlobalVariableObject()->getProperty (name);
}

void perCall (benchmark::State& state)
{
    // A rate that is inverted is elapsed time over count: one million iterations in 0.2 s give 0.2
    // / 2,000,000, or 100 ns. The factor 2 stands for the tempo call and the beat call.
    state.counters["ns/call"] = benchmark::Counter ((double) state.iterations() * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_TransportHandlerSyncTempoAndBeat (benchmark::State& state)
{
    ScriptProcessorHost host;

    if (! host.compile (clockScript, {}))
    {
        state.SkipWithError ("compile failed");
        return;
    }

    // A plain pointer to an object that the script's Globals keep alive, so the host has to
    // outlive the loop.
    auto* handler = dynamic_cast<ScriptingApi::TransportHandler*> (global (host, "th").getObject());
    int block = 0;

    for (auto _ : state)
    {
        ++block;
        // Alternates 121 and 120, so no two reports in a row carry the same tempo.
        handler->tempoChanged (120.0 + (double) (block & 1));
        // Blocks 4, 8, 12 and so on report a new bar.
        handler->onBeatChange (block, (block & 3) == 0);
    }

    perCall (state);
}
BENCHMARK (BM_TransportHandlerSyncTempoAndBeat);

void BM_TransportDirectCallSync (benchmark::State& state)
{
    ScriptProcessorHost host;

    if (! host.compile (clockScript, {}))
    {
        state.SkipWithError ("compile failed");
        return;
    }

    auto* engine = ScriptingObjects::getScriptEngineOf (host.processor);
    WeakCallbackHolder tempo (host.processor, engine, global (host, "onTempo"), 1);
    WeakCallbackHolder beat (host.processor, engine, global (host, "onBeat"), 2);
    juce::var tempoArgument, beatArguments[2];
    int block = 0;

    for (auto _ : state)
    {
        ++block;
        // The same values as in the handler benchmark; changing one series without the other would
        // make the two times incomparable.
        tempoArgument = 120.0 + (double) (block & 1);
        tempo.callSync (&tempoArgument, 1);
        beatArguments[0] = block;
        beatArguments[1] = (block & 3) == 0;
        beat.callSync (beatArguments, 2);
    }

    perCall (state);
}
BENCHMARK (BM_TransportDirectCallSync);
} // namespace
