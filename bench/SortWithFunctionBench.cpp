#include "bench/ScriptBench.h"
#include "bench/ScriptProcessorHost.h"

// Engine.sortWithFunction of 1,000 numbers against the interpreter's own Array.sort with the same
// compare function; both sort a fresh copy each time. The counter gives the time per array.

namespace
{
using brindle::bench::ScriptProcessorHost;

const char* const numbersScript = "const var numbers = [];\n"
                                  "var seed = 1;\n"
                                  "for (i = 0; i < 1000; i++) { seed = (seed * 16807) % 2147483647; numbers.push(seed % 100000); }\n"
                                  "function compare(a, b) { return a - b; }\n";

void sortRun (benchmark::State& state, const juce::String& work)
{
    ScriptProcessorHost host;

    if (! host.compile ({}, {}))
    {
        state.SkipWithError ("compile failed");
        return;
    }

    brindle::bench::runScript (state, *host.processor->getScriptEngine(), numbersScript, "var x = numbers.clone();\n" + work);
}

void BM_SortWithFunction1000 (benchmark::State& state)
{
    sortRun (state, "Engine.sortWithFunction(x, compare);");
}
BENCHMARK (BM_SortWithFunction1000)->Unit (benchmark::kMicrosecond);

void BM_ArraySortWithFunction1000 (benchmark::State& state)
{
    sortRun (state, "x.sort(compare);");
}
BENCHMARK (BM_ArraySortWithFunction1000)->Unit (benchmark::kMicrosecond);
} // namespace
