#include "norvoscript/NorvoJavascriptEngine.h"
#include "tests/support/AllocationCounter.h"

#include <benchmark/benchmark.h>

// The scripts that bench/compare-duktape.sh also runs through duk, here inside one engine, so that
// the interpreter's share of the process time shows without start-up and parsing. Each also
// reports the heap allocations of one run ("allocs") and, past those of an engine that runs an
// empty script, per pass of its innermost loop ("allocs/iteration"): a loop that allocates per
// pass shows as a count of one or more.

namespace
{
juce::Result runScript (const juce::String& code)
{
    norvo::NorvoJavascriptEngine engine;
    juce::var printed;
    engine.registerNativeObject ("print", juce::var::NativeFunction ([&printed] (const juce::var::NativeFunctionArgs& args) {
                                     printed = args.numArguments > 0 ? args.arguments[0] : juce::var();
                                     return juce::var();
                                 }));

    auto r = engine.execute (code);
    benchmark::DoNotOptimize (printed);
    return r;
}

int countRunAllocations (const juce::String& code)
{
    return norvo::test::countAllocations ([&code] { runScript (code); });
}

/** numIterations: how many passes the script's innermost loop makes (calls, for a recursion). */
void runWorkload (benchmark::State& state, const char* fileName, int numIterations)
{
    auto code = juce::File (BRINDLE_BENCH_SCRIPTS).getChildFile (fileName).loadFileAsString();

    if (code.isEmpty())
    {
        state.SkipWithError ("cannot read the script");
        return;
    }

    for (auto _ : state)
    {
        if (auto r = runScript (code); r.failed())
        {
            state.SkipWithError (r.getErrorMessage().toRawUTF8());
            return;
        }
    }

    // counted apart from the timed runs, which the count would slow down
    static const int engineAllocations = countRunAllocations ("var x = 0;");
    const auto allocations = countRunAllocations (code);

    state.counters["allocs"] = allocations;
    state.counters["allocs/iteration"] = (allocations - engineAllocations) / (double) numIterations;
}
} // namespace

BENCHMARK_CAPTURE (runWorkload, arithmetic, "arithmetic.js", 600000)->Unit (benchmark::kMillisecond);
// fib(29) makes 1,664,079 calls
BENCHMARK_CAPTURE (runWorkload, calls, "calls.js", 1664079)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runWorkload, arrays, "arrays.js", 600 * 999)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runWorkload, strings, "strings.js", 100 * 2000)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runWorkload, objects, "objects.js", 300000)->Unit (benchmark::kMillisecond);
// 300 recursions of 3,001 to 3,007 calls
BENCHMARK_CAPTURE (runWorkload, deep_recursion, "deep_recursion.js", 901197)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runWorkload, call_arguments, "call_arguments.js", 200000)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runWorkload, script_methods, "script_methods.js", 150000)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runWorkload, member_calls, "member_calls.js", 600000)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runWorkload, closures, "closures.js", 600000)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runWorkload, closure_loop, "closure_loop.js", 300000)->Unit (benchmark::kMillisecond);
// a push and a pop per pass
BENCHMARK_CAPTURE (runWorkload, push_pop, "push_pop.js", 600 * 1000)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runWorkload, char_codes, "char_codes.js", 100 * 5000)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runWorkload, string_walk, "string_walk.js", 60 * 5000)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runWorkload, json, "json.js", 400)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runWorkload, string_methods, "string_methods.js", 100000)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runWorkload, api_calls, "api_calls.js", 300000)->Unit (benchmark::kMillisecond);
