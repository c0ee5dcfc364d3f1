#include "bench/ScriptBench.h"
#include "norvoscript/NorvoJavascriptEngine.h"
#include "norvoscript/ScriptValueRelease.h"
#include "norvoscript/SharedValuesObject.h"
#include "norvoscript/interpreter/RootObject.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

// Classic interpreter workloads, for comparison with other embedded interpreters.

namespace
{
void runScript (benchmark::State& state, const char* setup, const char* work)
{
    norvo::NorvoJavascriptEngine engine;
    brindle::bench::runScript (state, engine, setup, work);
}

void BM_ArithmeticLoop (benchmark::State& state)
{
    runScript (state, "reg sum = 0;", "sum = 0; for (i = 0; i < 10000; i++) sum += i * 2 % 7;");
}

void BM_ScriptFunctionCalls (benchmark::State& state)
{
    runScript (state, "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); } reg r = 0;", "r = fib(15);");
}

void BM_InlineFunctionCalls (benchmark::State& state)
{
    runScript (state, "inline function mix(a, b) { local t = a * 0.5; return t + b; } reg r = 0;",
               "r = 0; for (i = 0; i < 10000; i++) r = mix(r, i);");
}

void BM_ArrayAndObjectAccess (benchmark::State& state)
{
    runScript (state, "const var data = []; for (i = 0; i < 1000; i++) data[i] = i; const var o = { x: 1, y: 2 }; reg r = 0;",
               "r = 0; for (i = 0; i < 1000; i++) { r += data[i] * o.x; o.y = r; }");
}

void BM_StringBuilding (benchmark::State& state)
{
    runScript (state, "reg text = '';", "text = ''; for (i = 0; i < 1000; i++) text += 'item' + i + ',';");
}

// A local object, one the call alone holds and one a global holds too, goes when each call ends.
void BM_CallsThatDropALocalObject (benchmark::State& state)
{
    runScript (state, "function f(i) { var o = { x: i }; return o.x; } reg r = 0;", "r = 0; for (i = 0; i < 1000; i++) r += f(i);");
}

void BM_CallsThatDropASharedLocalObject (benchmark::State& state)
{
    runScript (state, "const var shared = { x: 1 }; function f(i) { var o = shared; return o.x + i; } reg r = 0;",
               "r = 0; for (i = 0; i < 1000; i++) r += f(i);");
}

// A run that builds a ring and lets go of it, as a timer callback may, and a run that drops
// nothing: each ends by looking at what the engine keeps between runs.
void BM_RunsThatEachLetGoOfARing (benchmark::State& state)
{
    runScript (state, "function ring(i) { var o = { x: i }; o.self = o; } reg n = 0;", "n++; ring(n);");
}

void BM_RunsThatLetGoOfNothing (benchmark::State& state)
{
    runScript (state, "reg n = 0;", "n++;");
}

// A property C++ stores into a script's object outside a run, plainly (0) and in the scope that
// keeps the ring pass from reading it meanwhile (1).
void BM_PropertyStoresOutsideARun (benchmark::State& state)
{
    norvo::NorvoJavascriptEngine engine;
    juce::var shared;
    auto* bench = new juce::DynamicObject();
    bench->setMethod ("hold", [&shared] (const juce::var::NativeFunctionArgs& a) { return shared = a.arguments[0]; });
    engine.registerNativeObject ("Bench", bench);
    benchmark::DoNotOptimize (engine.execute ("var shared = { n: 0 }; Bench.hold(shared);").wasOk());
    auto* o = shared.getDynamicObject();

    if (o == nullptr)
    {
        state.SkipWithError ("the script's object did not arrive");
        return;
    }

    const auto inScope = state.range (0) != 0;
    int n = 0;

    for (auto _ : state)
    {
        if (inScope)
        {
            const norvo::NorvoJavascriptEngine::ScopedChangeOutsideRun change (engine);
            o->setProperty ("n", ++n);
        }
        else
        {
            o->setProperty ("n", ++n);
        }
    }
}

thread_local bool onBenchAudioThread = false;

struct CountedRing : public juce::DynamicObject
{
    explicit CountedRing (std::atomic<int>& n) : live (n) { ++live; }
    ~CountedRing() override { --live; }
    std::atomic<int>& live;
};

// Each run lets go of as many rings as start a ring pass, each reaching an array of range (0)
// objects (made in C++, so the let-go list keeps none of them), so every run's end walks them all.
// With range (1), a thread marked realtime runs a short function once per block of 64 samples at
// 44.1 kHz (1.45 ms) meanwhile: a pass one of its runs crosses gives up and is tried again at a
// later run's end. ringsLeft is what waits at the end.
void BM_RingPassBesideRealtimeRuns (benchmark::State& state)
{
    const auto numContainers = (int) state.range (0);
    const auto withRealtimeRuns = state.range (1) != 0;
    std::atomic<int> live { 0 };
    {
        norvo::NorvoJavascriptEngine engine;
        engine.setRealtimeThreadCheck ([] { return onBenchAudioThread; });
        auto* bench = new juce::DynamicObject();
        bench->setMethod ("ring", [&live] (const juce::var::NativeFunctionArgs&) { return juce::var (new CountedRing (live)); });
        bench->setMethod ("containers", [numContainers] (const juce::var::NativeFunctionArgs&) {
            juce::Array<juce::var> made;

            for (int i = 0; i < numContainers; ++i)
            {
                auto* o = new juce::DynamicObject();
                o->setProperty ("i", i);
                made.add (juce::var (o));
            }

            return juce::var (made);
        });
        engine.registerNativeObject ("Bench", bench);

        const char* code = "var big = Bench.containers();\n"
                           "function letGo() { for (var k = 0; k < 64; k++) { var o = { b: big, w: Bench.ring() }; o.self = o; } }\n"
                           "function block() { var n = big.length; }";

        if (auto r = engine.execute (code); r.failed())
        {
            state.SkipWithError (r.getErrorMessage().toRawUTF8());
            return;
        }

        const auto letGo = engine.getRootObject()->getProperty ("letGo");
        const auto block = engine.getRootObject()->getProperty ("block");
        std::atomic<bool> playing { withRealtimeRuns };

        std::thread audio ([&] {
            onBenchAudioThread = true;
            const auto period = std::chrono::microseconds (1451);

            for (auto next = std::chrono::steady_clock::now(); playing.load(); next += period)
            {
                juce::Result r = juce::Result::ok();
                engine.callFunctionWithErrorHandling (block, juce::var::NativeFunctionArgs ({}, nullptr, 0), &r);
                std::this_thread::sleep_until (next + period);
            }
        });

        for (auto _ : state)
        {
            juce::Result r = juce::Result::ok();
            engine.callFunctionWithErrorHandling (letGo, juce::var::NativeFunctionArgs ({}, nullptr, 0), &r);
        }

        playing = false;
        audio.join();
        state.counters["ringsLeft"] = live.load();
    }
}

// C++ drops a value it was handed, { s: shared, i }, where shared is a script's array of
// range (0) objects: with range (1), named to the engine (what only the value reaches goes, the
// array goes to the engine's let-go list), else walked whole at once.
void BM_DropOfAValueReachingAScriptsArray (benchmark::State& state)
{
    const auto numContainers = (int) state.range (0);
    const auto named = state.range (1) != 0;
    norvo::NorvoJavascriptEngine engine;

    if (auto r = engine.execute ("var shared = []; for (var i = 0; i < " + juce::String (numContainers) + "; i++) shared.push({ i: i });"); r.failed())
    {
        state.SkipWithError (r.getErrorMessage().toRawUTF8());
        return;
    }

    const auto shared = engine.getRootObject()->getProperty ("shared");
    const auto keepers = named ? engine.getValueKeepers() : nullptr;
    int i = 0;

    for (auto _ : state)
    {
        auto* o = new juce::DynamicObject();
        juce::var value (o);
        o->setProperty ("s", shared);
        o->setProperty ("i", ++i);
        norvo::releaseScriptValue (value, keepers);
    }
}

// An order that runs each access at once, as a dialog's values do on a script's thread while
// the dialog shows nothing: what is left is the cost of finding the object noted.
struct AtOnceOrder final : public norvo::SharedArrays::Order
{
    void run (const std::function<void()>& write) const override { write(); }
    juce::var share (const juce::var& v) const override { return v; }
    juce::var copy (const juce::var& v) const override { return v; }
};

// The loop of BM_ArrayAndObjectAccess's object: reads and writes of a plain object's members
// while no object is noted (0), while another one is (1), and of an object an array of values
// holds, which a read of the array notes (2); the object in a const (0) or in a variable (1),
// which the interpreter reads in place.
void BM_MembersOfANotedObject (benchmark::State& state)
{
    const auto which = state.range (0);
    const auto order = std::make_shared<const AtOnceOrder>();
    juce::var list (juce::Array<juce::var> { juce::var (new juce::DynamicObject()), juce::var (new juce::DynamicObject()) });

    for (auto& element : *list.getArray())
    {
        element.getDynamicObject()->setProperty ("x", 1);
        element.getDynamicObject()->setProperty ("y", 2);
    }

    if (which != 0)
        norvo::SharedArrays::note (*list.getArray(), order);

    norvo::NorvoJavascriptEngine engine;
    auto* bench = new juce::DynamicObject();
    bench->setProperty ("list", list);
    engine.registerNativeObject ("Bench", bench);

    const juce::String kind = state.range (1) == 0 ? "const var" : "var";
    const juce::String setup = which == 2 ? kind + " o = Bench.list[0]; reg r = 0;"
                                          : "var other = Bench.list[0]; " + kind + " o = { x: 1, y: 2 }; reg r = 0;";
    brindle::bench::runScript (state, engine, setup + (which == 0 ? " other = 0;" : ""),
                               "r = 0; for (i = 0; i < 1000; i++) { r += o.x; o.y = r; }");
}

void BM_ParseScript (benchmark::State& state)
{
    juce::String code;

    for (int i = 0; i < 200; ++i)
        code << "function f" << i << "(a, b) { var c = a * b + " << i << "; if (c > 10) { return c % 3; } return [a, b, { k: c }]; }\n";

    for (auto _ : state)
    {
        norvo::NorvoJavascriptEngine engine;
        benchmark::DoNotOptimize (engine.execute (code).wasOk());
    }
}
} // namespace

BENCHMARK (BM_ArithmeticLoop);
BENCHMARK (BM_ScriptFunctionCalls);
BENCHMARK (BM_InlineFunctionCalls);
BENCHMARK (BM_CallsThatDropALocalObject);
BENCHMARK (BM_CallsThatDropASharedLocalObject);
BENCHMARK (BM_ArrayAndObjectAccess);
BENCHMARK (BM_StringBuilding);
BENCHMARK (BM_RunsThatEachLetGoOfARing);
BENCHMARK (BM_RunsThatLetGoOfNothing);
BENCHMARK (BM_PropertyStoresOutsideARun)->Arg (0)->Arg (1);
BENCHMARK (BM_RingPassBesideRealtimeRuns)->ArgsProduct ({ { 0, 1000, 10000 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_DropOfAValueReachingAScriptsArray)->ArgsProduct ({ { 0, 100, 10000 }, { 0, 1 } });
BENCHMARK (BM_MembersOfANotedObject)->ArgsProduct ({ { 0, 1, 2 }, { 0, 1 } });
BENCHMARK (BM_ParseScript);
