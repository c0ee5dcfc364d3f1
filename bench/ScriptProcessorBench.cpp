// Compiling a script processor's interface script and running one synchronous onNoteOn.
// Baselines: the same script compiled and run by the Debian package's duktape engine, and the
// processor with an empty onNoteOn.
#include "bench/ScriptProcessorHost.h"

#include <benchmark/benchmark.h>
#include <duktape.h>

namespace
{
using namespace norvo;

// What an interface script's onInit does before it has components: tables of settings, helper
// functions, loops that build lookup data and objects.
const char* interfaceScript = R"(
var settings = { "attack": 10, "release": 200, "voices": 8, "names": ["Soft", "Hard", "Bright", "Dark"] };
var lookup = [];
for (var i = 0; i < 128; i++)
    lookup.push(Math.pow(i / 127.0, 2.0) * 100.0);
function velocityCurve(v) { return lookup[v] * 0.01; }
function formatName(index) { return settings.names[index % settings.names.length] + " " + index; }
var presets = [];
for (var p = 0; p < 32; p++)
    presets.push({ "name": formatName(p), "gain": velocityCurve(p * 3), "pan": (p % 8) / 8.0 });
var total = 0.0;
for (var k = 0; k < presets.length; k++)
    total += presets[k].gain;
)";

using ScriptHost = brindle::bench::ScriptProcessorHost;

void BM_ScriptProcessorCompile (benchmark::State& state)
{
    ScriptHost host;

    for (auto _ : state)
        if (! host.compile (interfaceScript, "Message.setVelocity(Message.getVelocity());"))
            state.SkipWithError ("compile failed");
}
BENCHMARK (BM_ScriptProcessorCompile)->Unit (benchmark::kMicrosecond);

void BM_DuktapeCompileBaseline (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto* ctx = duk_create_heap_default();

        if (duk_peval_string (ctx, interfaceScript) != 0)
            state.SkipWithError ("duktape failed");

        duk_destroy_heap (ctx);
    }
}
BENCHMARK (BM_DuktapeCompileBaseline)->Unit (benchmark::kMicrosecond);

void runNoteOns (benchmark::State& state, const juce::String& onNoteOn)
{
    ScriptHost host;
    host.runNoteOns (state, {}, onNoteOn);
}

void BM_ScriptProcessorNoteOn (benchmark::State& state)
{
    runNoteOns (state, "Message.setVelocity(Message.getVelocity() > 64 ? 100 : 50);");
}
BENCHMARK (BM_ScriptProcessorNoteOn);

// An empty block keeps the callback active: an untouched template would not run at all.
void BM_ScriptProcessorEmptyNoteOnBaseline (benchmark::State& state)
{
    runNoteOns (state, "{}");
}
BENCHMARK (BM_ScriptProcessorEmptyNoteOnBaseline);
} // namespace
