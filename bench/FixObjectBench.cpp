/*
 * Each benchmark passes a setup script and a loop of 1000 steps to the shared runner through the
 * local runScript, which adds a createFactory function to a new engine. The loops cover plain
 * members, array elements and a sorted-by-key stack, with an ordinary script object as the
 * reference.
 */
#include "bench/ScriptBench.h"
#include "norvoscript/fixobj/Factory.h"

#include <benchmark/benchmark.h>

// Member access on fixed-layout objects from a callback, next to the same work on a plain object.

namespace
{
void runScript (benchmark::State& state, const juce::String& setup, const char* work)
{
    norvo::NorvoJavascriptEngine engine;
    auto* e = &engine;
    // The lambda keeps a bare pointer to the engine it is registered with, which is a local of
    // this function and outlives the run.
    engine.registerNativeObject ("createFactory", juce::var::NativeFunction ([e] (const juce::var::NativeFunctionArgs& a) -> juce::var { return new norvo::fixobj::Factory (nullptr, e, a.arguments[0]); }));
    brindle::bench::runScript (state, engine, setup, work);
    // The 1000 matches the loop count in the work strings, so change them together or the rate per
    // item will be wrong.
    state.SetItemsProcessed (state.iterations() * 1000);
}

const char* const factory = "const var F = createFactory({ note: 0, velocity: 1.0, held: 1 == 0, steps: [0, 0, 0, 0] });\n";

void BM_FixObjectMembers (benchmark::State& state)
{
    runScript (state, (juce::String (factory) + "const var o = F.create(); reg r = 0;"),
               "r = 0; for (i = 0; i < 1000; i++) { o.note = i; o.velocity = o.note * 0.5; r += o.velocity; }");
}

void BM_FixObjectArrayElements (benchmark::State& state)
{
    // The remainders keep the indices inside the 128 elements and 4 steps: i = 130 reaches
    // A[2].steps[2].
    runScript (state, (juce::String (factory) + "const var A = F.createArray(128); reg r = 0;"),
               "r = 0; for (i = 0; i < 1000; i++) { A[i % 128].steps[i % 4] = i; r += A[i % 128].steps[i % 4]; }");
}

void BM_FixObjectStackInsertRemove (benchmark::State& state)
{
    // The notes repeat every 64 steps, so there are at most 64 distinct keys for a stack created
    // with 128. An insert that returns false is answered by removing the object.
    runScript (state, (juce::String (factory) + "const var S = F.createStack(128); F.setCompareFunction('note'); const var o = F.create(); reg r = 0;"),
               "for (i = 0; i < 1000; i++) { o.note = i % 64; if (! S.insert(o)) S.remove(o); }");
}

void BM_PlainObjectMembers (benchmark::State& state)
{
    runScript (state, "const var o = { note: 0, velocity: 1.0 }; reg r = 0;",
               "r = 0; for (i = 0; i < 1000; i++) { o.note = i; o.velocity = o.note * 0.5; r += o.velocity; }");
}
} // namespace

BENCHMARK (BM_FixObjectMembers);
BENCHMARK (BM_FixObjectArrayElements);
BENCHMARK (BM_FixObjectStackInsertRemove);
BENCHMARK (BM_PlainObjectMembers);
