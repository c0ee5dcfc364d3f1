/*
 * Measures script functions that lean on Math, string, array and JSON built-ins. Each benchmark
 * passes its function's source to one helper, which defines it once in a fresh engine and then
 * times repeated calls with n = 100, so one iteration is a whole 100-pass loop and excludes
 * parsing the source.
 */
#include "norvoscript/NorvoJavascriptEngine.h"
#include "norvoscript/interpreter/RootObject.h"

#include <benchmark/benchmark.h>

// Built-in classes called from native code through the engine's entry point, as the interface
// layer does for paint and mouse functions.

namespace
{
void callFromNative (benchmark::State& state, const char* functionCode)
{
    norvo::NorvoJavascriptEngine engine;

    // Storing the function in a global lets it be fetched by name below.
    if (auto r = engine.execute (juce::String ("var work = ") + functionCode + ";"); r.failed())
    {
        state.SkipWithError (r.getErrorMessage().toRawUTF8());
        return;
    }

    auto function = engine.getRootObject()->getProperty ("work");
    juce::var argument (100);
    auto result = juce::Result::ok();

    for (auto _ : state)
        benchmark::DoNotOptimize (engine.callFunctionWithErrorHandling (function, juce::var::NativeFunctionArgs ({}, &argument, 1), &result));

    if (result.failed())
        state.SkipWithError (result.getErrorMessage().toRawUTF8());
}

void BM_MathCalls (benchmark::State& state)
{
    callFromNative (state, "function(n) { var s = 0.0; for (i = 0; i < n; i++) s += Math.sin(i * 0.1) * Math.pow(0.5, 2) + Math.round(i / 3); return s; }");
}

void BM_StringMethods (benchmark::State& state)
{
    // For i = 12: 'Knob12', 'KNOB12', 'KNOB1', then 'kNOB1'.
    callFromNative (state, "function(n) { var t = ''; for (i = 0; i < n; i++) t = ('Knob' + i).toUpperCase().substring(0, 5).replace('K', 'k'); return t; }");
}

void BM_ArrayCallbacks (benchmark::State& state)
{
    // With n = 100, values 6 to 16 pass the filter once doubled, so 64 elements are sorted.
    callFromNative (state, "function(n) { var a = []; for (i = 0; i < n; i++) a.push(i % 17); "
                           "return a.map(function(x) { return x * 2; }).filter(function(x) { return x > 10; }).sort().length; }");
}

void BM_JSONRoundTrip (benchmark::State& state)
{
    callFromNative (state, "function(n) { var o = { 'list': [] }; for (i = 0; i < n; i++) o.list.push({ 'id': i, 'name': 'P' + i }); "
                           "return trace(o).parseAsJSON().list.length; }");
}
} // namespace

BENCHMARK (BM_MathCalls);
BENCHMARK (BM_StringMethods);
BENCHMARK (BM_ArrayCallbacks);
BENCHMARK (BM_JSONRoundTrip);
