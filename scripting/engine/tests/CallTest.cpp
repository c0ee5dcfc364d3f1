#include "scripting/engine/interpreter/RootObject.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <thread>

using norvo::NorvoJavascriptEngine;

namespace
{
const char* callShapes = "var r = 0;\n"
                         "function f0() { return 1; }\n"
                         "function f1(a) { return a; }\n"
                         "function f2(a, b) { return a + b; }\n"
                         "function f3(a, b, c) { return a + b + c; }\n"
                         "function f4(a, b, c, d) { return a + b + c + d; }\n"
                         "function f5(a, b, c, d, e) { return a + b + c + d + e; }\n"
                         "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }\n"
                         "inline function g5(a, b, c, d, e) {\n"
                         "  local t = a + b; local u = t * 2; local v = u - 1; local w = v + c; local x = w + d; local y = x + e;\n"
                         "  return y + f2(a, e);\n"
                         "}\n"
                         "function withVars(a) { var y = f1(a); var z = y * 2; return z; }\n"
                         "var viaValue = g5;\n"
                         "var obj = { k: 1, m: function(a, b, c, d, e) { return this.k + a + e; } };\n"
                         "function onNoteOn(number, velocity) {\n"
                         "  r = f0() + f1(number) + f2(1, velocity) + f3(1, 2, 3) + f4(1, 2, 3, 4) + f5(1, 2, 3, 4, 5)\n"
                         "    + fib(6) + g5(1, 2, 3, 4, 5) + viaValue(1, 2, 3, 4, 5) + obj.m(1, 2, 3, 4, 5) + withVars(velocity);\n"
                         "}";
} // namespace

// Once a callback has run, running it again allocates nothing: not for plain functions (also
// those declaring variables), inline functions, functions called through values or members, nor
// for a function the host calls.
TEST (Calls, AudioThreadCallsOfUpToFiveArgumentsAllocateNothing)
{
    NorvoJavascriptEngine engine;
    auto onNoteOn = engine.registerCallbackName ("onNoteOn", 2, 1.0);
    ASSERT_TRUE (engine.execute (callShapes).wasOk());

    engine.setCallbackParameter (onNoteOn, 0, 60);
    engine.setCallbackParameter (onNoteOn, 1, 100);
    ASSERT_TRUE (engine.executeCallback (onNoteOn).wasOk());

    EXPECT_EQ (norvo::test::countAllocations ([&] { engine.executeCallback (onNoteOn); }), 0);
    // the counter sees the allocations of JUCE's containers, which the scope objects use
    EXPECT_EQ (norvo::test::countAllocations ([] { juce::NamedValueSet set; set.set ("x", 1); }), 1);
    EXPECT_EQ ((int) engine.getRootObject()->getProperty ("r"), 1 + 60 + 101 + 6 + 10 + 15 + 8 + 23 + 23 + 7 + 200);

    const juce::var arguments[] = { 1, 2, 3, 4, 5 };
    auto f5 = engine.getRootObject()->getProperty ("f5");
    engine.callFunctionWithErrorHandling (f5, juce::var::NativeFunctionArgs (juce::var(), arguments, 5));

    juce::var result;
    EXPECT_EQ (norvo::test::countAllocations ([&] {
                   result = engine.callFunctionWithErrorHandling (f5, juce::var::NativeFunctionArgs (juce::var(), arguments, 5));
               }),
               0);
    EXPECT_EQ ((int) result, 15);
}

// On a thread of its own (as the audio thread is), a callback that calls plain functions with six
// to eight arguments, closures with captured values and methods of objects allocates nothing once
// it has run, and still computes the same results.
TEST (Calls, EightArgumentClosureAndMemberCallsAllocateNothingOnAnotherThread)
{
    NorvoJavascriptEngine engine;
    auto onNoteOn = engine.registerCallbackName ("onNoteOn", 2, 1.0);
    ASSERT_TRUE (engine.execute ("var r = 0;\n"
                                 "function f6(a, b, c, d, e, f) { return a + b + c + d + e + f; }\n"
                                 "function f8(a, b, c, d, e, f, g, h) { return a + b + c + d + e + f + g * h; }\n"
                                 "var base = 10;\n"
                                 "var closure = function [base](x) { return base + x; };\n"
                                 "var arrow = x => x * 3;\n"
                                 "var counter = { n: 0, add: function(d) { this.n += d; return this.n; }, get: function() { return this.n; } };\n"
                                 "function onNoteOn(number, velocity) {\n"
                                 "  counter.n = 0;\n"
                                 "  r = f6(1, 2, 3, 4, 5, number) + f8(1, 2, 3, 4, 5, 6, 7, velocity) + closure(number) + arrow(velocity)\n"
                                 "    + counter.add(number) + counter.add(1) + counter.get();\n"
                                 "}")
                     .wasOk());

    engine.setCallbackParameter (onNoteOn, 0, 60);
    engine.setCallbackParameter (onNoteOn, 1, 100);

    int allocations = -1;
    int result = 0;

    std::thread audio ([&] {
        engine.executeCallback (onNoteOn);
        allocations = norvo::test::countAllocations ([&] { engine.executeCallback (onNoteOn); });
        result = (int) engine.getRootObject()->getProperty ("r");
    });
    audio.join();

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (result, (15 + 60) + (21 + 700) + 70 + 300 + 60 + 61 + 61);
}

// Recursion without any loop still ends with the time-out error, in plain and inline functions,
// and a long recursion that fits the budget still gives its result.
TEST (Calls, TimeOutStopsLongRecursion)
{
    for (auto* code : { "function f(n) { return n == 0 ? 0 : f(n - 1) + f(n - 1); }\nf(60);",
                        "inline function g(n) { if (n == 0) return 0; return g(n - 1) + g(n - 1); }\ng(60);" })
    {
        NorvoJavascriptEngine engine;
        engine.maximumExecutionTime = juce::RelativeTime::milliseconds (50);
        auto r = engine.execute (code);
        EXPECT_TRUE (r.getErrorMessage().endsWith ("Execution timed-out ")) << code << ": " << r.getErrorMessage();
    }

    NorvoJavascriptEngine engine;
    ASSERT_TRUE (engine.execute ("function f(n) { return n == 0 ? 1 : f(n - 1) + f(n - 1); }\nvar r = f(12);").wasOk());
    EXPECT_EQ ((int) engine.getRootObject()->getProperty ("r"), 4096);
}

// A native function called plainly gets the caller's scope object as "this" and may change it;
// later calls still see exactly their own names and values.
TEST (Calls, ScopeObjectsChangedByNativeCode)
{
    NorvoJavascriptEngine engine;
    engine.registerNativeObject ("strip", juce::var::NativeFunction ([] (const juce::var::NativeFunctionArgs& args) {
                                     if (auto* d = args.thisObject.getDynamicObject())
                                         d->getProperties().clear();

                                     return juce::var();
                                 }));

    ASSERT_TRUE (engine.execute ("function f(a) { var t = a; strip(); return isDefined(a) || isDefined(t) ? 1 : 0; }\n"
                                 "function g(a) { var t = a * 2; return t + a; }\n"
                                 "var r = [f(1), g(1), f(2), g(2), g(3)];")
                     .wasOk());
    EXPECT_EQ (juce::JSON::toString (engine.getRootObject()->getProperty ("r"), true), "[0, 3, 0, 6, 9]");
}
