#include "norvoscript/NorvoJavascriptEngine.h"

#include <benchmark/benchmark.h>

// The scripts that bench/compare-duktape.sh also runs through duk, here inside one engine, so that
// the interpreter's share of the process time shows without start-up and parsing.

namespace
{
void runWorkload (benchmark::State& state, const char* fileName)
{
    auto code = juce::File (BRINDLE_BENCH_SCRIPTS).getChildFile (fileName).loadFileAsString();

    if (code.isEmpty())
    {
        state.SkipWithError ("cannot read the script");
        return;
    }

    for (auto _ : state)
    {
        norvo::NorvoJavascriptEngine engine;
        juce::var printed;
        engine.registerNativeObject ("print", juce::var::NativeFunction ([&printed] (const juce::var::NativeFunctionArgs& args) {
                                         printed = args.numArguments > 0 ? args.arguments[0] : juce::var();
                                         return juce::var();
                                     }));

        if (auto r = engine.execute (code); r.failed())
        {
            state.SkipWithError (r.getErrorMessage().toRawUTF8());
            return;
        }

        benchmark::DoNotOptimize (printed);
    }
}
} // namespace

BENCHMARK_CAPTURE (runWorkload, arithmetic, "arithmetic.js")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runWorkload, calls, "calls.js")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runWorkload, arrays, "arrays.js")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runWorkload, strings, "strings.js")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runWorkload, objects, "objects.js")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runWorkload, deep_recursion, "deep_recursion.js")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runWorkload, call_arguments, "call_arguments.js")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runWorkload, script_methods, "script_methods.js")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runWorkload, member_calls, "member_calls.js")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runWorkload, closures, "closures.js")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runWorkload, closure_loop, "closure_loop.js")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runWorkload, push_pop, "push_pop.js")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runWorkload, char_codes, "char_codes.js")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runWorkload, string_walk, "string_walk.js")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runWorkload, json, "json.js")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runWorkload, string_methods, "string_methods.js")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (runWorkload, api_calls, "api_calls.js")->Unit (benchmark::kMillisecond);
