#include "norvoscript/interpreter/RootObject.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>
#include <vector>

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

/** Compiles a script with an onNoteOn callback and sets its parameters to note 60, velocity 100. */
int compileWithNoteOn (NorvoJavascriptEngine& engine, const char* code)
{
    auto onNoteOn = engine.registerCallbackName ("onNoteOn", 2, 1.0);
    auto compiled = engine.execute (code);
    EXPECT_TRUE (compiled.wasOk()) << compiled.getErrorMessage();

    engine.setCallbackParameter (onNoteOn, 0, 60);
    engine.setCallbackParameter (onNoteOn, 1, 100);
    return onNoteOn;
}

/** Runs the script's onNoteOn (note 60, velocity 100) on a thread of its own (as the audio
    thread is), then again: the allocations of the second run and the root variable "r" after it. */
std::pair<int, int> runNoteOnTwiceOnAnotherThread (NorvoJavascriptEngine& engine, const char* code)
{
    auto onNoteOn = compileWithNoteOn (engine, code);
    std::pair<int, int> outcome { -1, 0 };

    std::thread audio ([&] {
        engine.executeCallback (onNoteOn);
        outcome.first = norvo::test::countAllocations ([&] { engine.executeCallback (onNoteOn); });
        outcome.second = (int) engine.getRootObject()->getProperty ("r");
    });
    audio.join();

    return outcome;
}

struct RootResultCase
{
    const char* code;
    const char* result;
};

/** Runs each script in an engine of its own and compares its root variable "r", as JSON. */
template <size_t numCases>
void expectRootResults (const RootResultCase (&cases)[numCases])
{
    for (auto& c : cases)
    {
        NorvoJavascriptEngine engine;
        auto result = engine.execute (c.code);
        ASSERT_TRUE (result.wasOk()) << c.code << ": " << result.getErrorMessage();
        EXPECT_EQ (juce::JSON::toString (engine.getRootObject()->getProperty ("r"), true), c.result) << c.code;
    }
}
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
    auto [allocations, result] = runNoteOnTwiceOnAnotherThread (engine, "var r = 0;\n"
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
                                                                        "}");

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (result, (15 + 60) + (21 + 700) + 70 + 300 + 60 + 61 + 61);
}

// A closure made again in a callback on a thread of its own (as the audio thread is) takes the
// values of each make without allocating once it has been made, and calls see the last make's.
TEST (Calls, AClosureMadeAgainInACallbackAllocatesNothingOnAnotherThread)
{
    NorvoJavascriptEngine engine;
    auto [allocations, result] = runNoteOnTwiceOnAnotherThread (engine, "var r = 0;\n"
                                                                        "var base = 10;\n"
                                                                        "var note = 0;\n"
                                                                        "var closure = function [base](x) { return x; };\n"
                                                                        "function onNoteOn(number, velocity) {\n"
                                                                        "  base += 1;\n"
                                                                        "  note = number + velocity;\n"
                                                                        "  closure = function [base, note](x) { return base + note + x; };\n"
                                                                        "  r = closure(1);\n"
                                                                        "}");

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (result, 12 + 60 + 100 + 1);
}

// Inline functions whose parameters and locals are more than a frame keeps on the stack, called
// plainly, from each other and recursively, allocate nothing once the thread has
// called them as deeply before, and still compute the same results.
TEST (Calls, InlineFunctionsOfManyValuesAllocateNothingOnAnotherThread)
{
    NorvoJavascriptEngine engine;
    auto [allocations, result] = runNoteOnTwiceOnAnotherThread (engine, "var r = 0;\n"
                                                                        "inline function sum20(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, s, t, u) {\n"
                                                                        "  return a + b + c + d + e + f + g + h + i + j + k + l + m + n + o + p + q + s + t + u;\n"
                                                                        "}\n"
                                                                        "inline function locals(x) {\n"
                                                                        "  local a = x; local b = a + 1; local c = b + 1; local d = c + 1; local e = d + 1; local f = e + 1;\n"
                                                                        "  local g = f + 1; local h = g + 1; local i = h + 1; local j = i + 1; local k = j + 1; local l = k + 1;\n"
                                                                        "  local m = l + 1; local n = m + 1; local o = n + 1; local p = o + 1; local q = p + sum20(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);\n"
                                                                        "  return q;\n"
                                                                        "}\n"
                                                                        "inline function down(n, a, b, c, d, e, f, g, h, i, j, k, l, m, o, p, q) {\n"
                                                                        "  if (n == 0) return a + q;\n"
                                                                        "  return down(n - 1, a + 1, b, c, d, e, f, g, h, i, j, k, l, m, o, p, q);\n"
                                                                        "}\n"
                                                                        "function onNoteOn(number, velocity) {\n"
                                                                        "  r = sum20(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, number)\n"
                                                                        "    + locals(number)\n"
                                                                        "    + down(5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7);\n"
                                                                        "}");

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (result, (190 + 60) + (60 + 15 + 20) + (5 + 7));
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

// A function's variables live in slots of its frame, yet a called function still finds them by
// name and through "this" (the caller's scope): it reads them, adds to them, lists them in the
// order they were declared, and keeps the object after the call without its "this". A variable
// read before its declaration runs is looked up further out.
TEST (Calls, CalledFunctionsSeeTheCallersVariablesByNameAndThroughThis)
{
    const RootResultCase cases[] = {
        { "function g() { return x; }\nfunction f() { var x = 1; return g(); }\nvar r = f();", "1" },
        { "var y = 'root';\nfunction f() { var a = y; var y = 2; return [a, y]; }\nvar r = f();", "[\"root\", 2]" },
        { "function add() { this.z = 5; this.a = 7; }\nfunction f() { var a = 1; add(); return [a, z]; }\nvar r = f();", "[7, 5]" },
        { "function names() { var s = ''; for (k in this) s = s + k + ' '; return s; }\n"
          "function f(p, q) { var a = 1; if (p > 5) var skipped = 1; var b = 2; return names(); }\nvar r = f(1, 2);",
          "\"this p q a b \"" },
        { "var kept = 0;\nfunction keep() { kept = this; }\nfunction f(p) { var loc = p + 1; keep(); var late = 3; }\n"
          "f(1);\nvar r = kept;",
          "{\"p\": 1, \"loc\": 2, \"late\": 3}" },
        { "function outer() { return this.this.inner; }\nfunction middle() { var inner = 'no'; return outer(); }\n"
          "function top() { var inner = 'yes'; return middle(); }\nvar r = top();",
          "\"yes\"" },
        { "function down(n) { var v = n; if (n == 0) return caller; return down(n - 1) + v; }\n"
          "function start() { var caller = 100; return down(4); }\nvar r = start();",
          "110" },
        { "var c = 4;\nvar f = function [c](x) { var y = c + x; return [c, y]; };\nvar r = f(10);", "[4, 14]" },
        { "function dup(a, a) { return a; }\nvar r = dup(1, 2);", "2" },
        { "const b = 1;\nconst var c = 2;\nreg d = 3;\nfunction f(a, b, c, d) { return [a, b, c, d]; }\nvar r = f(5, 6, 7, 8);", "[5, 6, 7, 8]" },
        { "const b = 1;\nvar g = function(a, b) { return a - b; };\nfunction h(a) { return b; }\nvar r = [g(5, 2), h(5)];", "[3, 1]" },
        { "var r = [];\n[1, 2, 3].forEach(function(x) { if (x == 1) var once = 5; r.push(once); });", "[5, 5, 5]" },
    };

    expectRootResults (cases);
}

// A function called plainly from the root or from a callback has that scope as "this" (a
// callback's holds its variables, not its parameters), also when it reads it only after calls of
// its own, keeps it or writes to it; the arguments bind as their count and the parameter names
// say, and a returned conditional picks its branch, nested too.
TEST (Calls, PlainCallsFromTheRootOrACallbackBindThisArgumentsAndReturnedConditionals)
{
    const RootResultCase cases[] = {
        { "var q = 3;\nfunction f() { return this.q; }\nvar r = f();", "3" },
        { "var q = 4;\nvar kept = 0;\nfunction keep() { kept = this; }\nkeep();\nvar r = kept.q;", "4" },
        { "var q = 5;\nfunction inner() { return this.this.q; }\nfunction outer() { var z = 1; return inner(); }\nvar r = outer();", "5" },
        { "function set(k) { this.added = k; return k; }\nset(7);\nvar r = added;", "7" },
        { "var q = 6;\nfunction later() { var a = [1, 2].length; return this.q + a; }\nvar r = later();", "8" },
        { "function pick(n) { return n < 0 ? 'neg' : n == 0 ? 'zero' : n > 100 ? 'big' : 'pos'; }\n"
          "var r = [pick(-1), pick(0), pick(5), pick(500)];",
          "[\"neg\", \"zero\", \"pos\", \"big\"]" },
        { "function down(n) { return n == 0 ? 'end' : down(n - 1); }\nvar r = down(50);", "\"end\"" },
        { "var hits = 0;\nfunction two(a, b) { return [a, b]; }\nfunction bump() { hits++; return hits; }\n"
          "var r = [two(1)[1] == undefined, two(1, 2, bump()), hits];",
          "[true, [1, 2], 1]" },
        { "function three(a, b, c) { return c; }\nvar r = typeof three(1, 2);", "\"undefined\"" },
        { "function dupe(a, b, a) { return [a, b]; }\nvar r = [dupe(1, 2, 3), dupe(1, 2)[1]];", "[[3, 2], 2]" },
    };

    expectRootResults (cases);

    NorvoJavascriptEngine engine;
    auto onNoteOn = compileWithNoteOn (engine, "var r = '';\n"
                                               "function names() { var s = ''; for (k in this) s = s + k + ' '; return s; }\n"
                                               "function onNoteOn(number, velocity) { var loc = 1; r = names(); }");

    for (int run = 0; run < 2; ++run)
    {
        ASSERT_TRUE (engine.executeCallback (onNoteOn).wasOk());
        EXPECT_EQ (engine.getRootObject()->getProperty ("r").toString(), "loc ") << run;
    }
}

// A method writes the members of its object through "this", also one that holds the object
// itself or an array, and the object outside sees what it wrote; a function it calls plainly
// writes to the method's own variables instead.
TEST (Calls, MethodsWriteTheMembersOfTheirObjectThroughThis)
{
    const RootResultCase cases[] = {
        { "var o = { n: 1, set: function(v) { this.n = v; return this.n; } };\nvar r = [o.set(5), o.n];", "[5, 5]" },
        { "var o = { set: function(v) { this.self = this; this.self.v = v; this.self = 0; return [this.v, this.self]; } };\n"
          "var r = o.set(3);",
          "[3, 0]" },
        { "var a = [{ k: 0, inc: function() { this.k = this.k + 1; return this.k; } }];\na[0].inc();\nvar r = [a[0].inc(), a[0].k];",
          "[2, 2]" },
        { "function f() { this.w = 4; return this.w; }\nvar q = { call: function() { var loc = 1; return [f(), typeof this.w, loc]; } };\n"
          "var r = q.call();",
          "[4, \"void\", 1]" },
        { "var list = [1, 2];\nvar o = { put: function() { this.list = list; this.list[0] = 9; return this.list; } };\nvar r = [o.put(), list];",
          "[[9, 2], [9, 2]]" },
    };

    expectRootResults (cases);
}

// Root variables read and written from the root and from functions keep values of their own:
// a copy taken before a write keeps the old value, and a write through an alias of an object
// changes the one object.
TEST (Calls, FunctionsAndTheRootReadAndWriteRootVariables)
{
    const RootResultCase cases[] = {
        { "var a = [1];\nfunction f() { var b = a; b = 2; return b; }\nvar r = [f(), a];", "[2, [1]]" },
        { "var n = 5;\nfunction bump() { n = n + 1; return n; }\nvar r = [bump(), bump(), n];", "[6, 7, 7]" },
        { "var t = 'ab';\nfunction grow() { t += 'c'; return t; }\nvar u = t;\nvar r = [grow(), u, t];", "[\"abc\", \"ab\", \"abc\"]" },
        { "var o = { k: 1 };\nfunction alias() { var p = o; p.k = 2; return o.k; }\nvar r = alias();", "2" },
        { "var d = 1.5;\nvar e = d;\ne = e * 2;\nvar r = [d, e];", "[1.5, 3.0]" },
        { "var r = typeof neverDefined;", "\"undefined\"" },
    };

    expectRootResults (cases);
}

namespace
{
/** Runs a job on a thread and waits for it. A given stack size gets memory of its own: a size
    asked of the thread library may be met with a larger cached stack of a thread that ended. */
void runOnThreadWithStack (size_t stackSize, const std::function<void()>& job)
{
    pthread_attr_t attributes;
    pthread_attr_init (&attributes);
    void* stack = nullptr;

    if (stackSize > 0)
    {
        stack = std::aligned_alloc (4096, stackSize);
        pthread_attr_setstack (&attributes, stack, stackSize);
    }

    auto entry = [] (void* f) -> void* {
        (*static_cast<const std::function<void()>*> (f))();
        return nullptr;
    };

    pthread_t thread;
    const auto created = pthread_create (&thread, &attributes, entry, const_cast<std::function<void()>*> (&job));
    pthread_attr_destroy (&attributes);
    ASSERT_EQ (created, 0);
    pthread_join (thread, nullptr);
    std::free (stack);
}
} // namespace

// Runaway recursion ends with the stack-overflow error after the same number of calls on any
// thread with the usual stack, whatever the call looks like; a thread with a small stack gets the
// same error sooner instead of a crash.
TEST (Calls, RecursionEndsWithTheStackOverflowErrorAtOneDepth)
{
    const char* shapes[] = { "var depth = 0;\nfunction down(d) { depth = d; return down(d + 1); }\ndown(1);",
                             "var depth = 0;\nfunction down(d) { depth = d; var a = [d, d + 1]; return 1 + (d > 0 ? down(d + 1) : 0); }\ndown(1);",
                             "var depth = 0;\ninline function down(d) { depth = d; return down(d + 1); }\ndown(1);" };

    auto run = [] (const char* code, size_t stackSize) {
        std::pair<juce::String, int> outcome;
        runOnThreadWithStack (stackSize, [&] {
            NorvoJavascriptEngine engine;
            outcome.first = engine.execute (code).getErrorMessage();
            outcome.second = (int) engine.getRootObject()->getProperty ("depth");
        });
        return outcome;
    };

    // ThreadSanitizer keeps a call stack of its own, of a fixed size smaller than the full depth's
    // native frames need (even on a 16 MB stack), and AddressSanitizer's padded frames reach the
    // stack's end before the depth limit, so there only the small stack's error is checked, on a
    // stack their larger frames can start a script on.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    const std::vector<size_t> fullDepthStacks;
    const size_t smallStack = 2 * 1024 * 1024;
#else
    const std::vector<size_t> fullDepthStacks { 0, (size_t) 16 * 1024 * 1024 };
    const size_t smallStack = 512 * 1024;
#endif

    for (auto* code : shapes)
    {
        for (size_t stackSize : fullDepthStacks)
        {
            auto [error, depth] = run (code, stackSize);
            EXPECT_TRUE (error.contains ("Stack overflow: the script nests calls too deeply")) << code << ": " << error;
            EXPECT_EQ (depth, 7148) << code;
        }

        auto [error, depth] = run (code, smallStack);
        EXPECT_TRUE (error.contains ("Stack overflow: the script nests calls too deeply")) << code << ": " << error;
        EXPECT_GT (depth, 10) << code;
        EXPECT_LT (depth, 7148) << code;
    }
}

// Native functions called plainly, methods of texts and reads of object members allocate
// nothing once they have run: the function values are not copied on each call.
TEST (Calls, NativeFunctionAndTextMethodCallsAllocateNothingOnAnotherThread)
{
    NorvoJavascriptEngine engine;
    engine.registerNativeObject ("twice", juce::var::NativeFunction ([] (const juce::var::NativeFunctionArgs& args) {
                                     return juce::var (args.numArguments > 0 ? (int) args.arguments[0] * 2 : 0);
                                 }));

    auto [allocations, result] = runNoteOnTwiceOnAnotherThread (engine, "var r = 0;\n"
                                                                        "var text = 'abcdef';\n"
                                                                        "var point = { x: 3, y: 4 };\n"
                                                                        "function viaFunction(n) { return twice(n) + text.charCodeAt(1) + point.y; }\n"
                                                                        "function onNoteOn(number, velocity) {\n"
                                                                        "  r = twice(number) + text.charCodeAt(0) + text.length + point.x + viaFunction(velocity);\n"
                                                                        "}");

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (result, 120 + 97 + 6 + 3 + (200 + 98 + 4));
}

// A function's own local or parameter that holds a native function or a callable object is
// called with the frame's object as "this", made while the call runs.
TEST (Calls, ALocalOrParameterHoldingANativeFunctionIsCalled)
{
    NorvoJavascriptEngine engine;
    engine.registerNativeObject ("twice", juce::var::NativeFunction ([] (const juce::var::NativeFunctionArgs& args) {
                                     return juce::var (args.numArguments > 0 ? (int) args.arguments[0] * 2 : 0);
                                 }));

    ASSERT_TRUE (engine.execute ("function f() { var m = twice; var n = 2; return m(3) + n; }\n"
                                 "function g(p) { return p(4); }\n"
                                 "var r = [f(), g(twice)];")
                     .wasOk());
    EXPECT_EQ (juce::JSON::toString (engine.evaluate ("r"), true), "[8, 8]");
}

// While a function runs, an evaluation with the function as the source of locals sees the
// running call's parameters and variables by name, whether the call still keeps them in its
// frame (a member call leaves the frame alone) or has handed its scope to native code.
TEST (Calls, EvaluationSeesTheVariablesOfTheRunningCall)
{
    for (auto* call : { "host.peek()", "peek()" })
    {
        NorvoJavascriptEngine engine;
        auto* root = engine.getRootObject();
        juce::var seen;

        juce::var::NativeFunction peek = [&] (const juce::var::NativeFunctionArgs&) {
            auto* f = dynamic_cast<NorvoJavascriptEngine::RootObject::FunctionObject*> (root->getProperty ("f").getObject());
            root->localScopeCreators.get() = juce::WeakReference<NorvoJavascriptEngine::RootObject::LocalScopeCreator> (f);
            seen = engine.evaluate ("[a, t, c, isDefined(late)]");
            return juce::var();
        };

        juce::DynamicObject::Ptr host (new juce::DynamicObject());
        host->setMethod ("peek", peek);
        engine.registerNativeObject ("host", host.get());
        engine.registerNativeObject ("peek", peek);

        auto code = juce::String ("var c = 5;\nvar f = function [c](a) { var t = a + 1; ") + call + "; var late = 1; };\nf(3);";
        ASSERT_TRUE (engine.execute (code).wasOk()) << call;
        EXPECT_EQ (juce::JSON::toString (seen, true), "[3, 4, 5, false]") << call;
    }
}

namespace
{
// An object that notes when it goes, handed to a script to return.
struct NotesItsEnd : public juce::DynamicObject
{
    explicit NotesItsEnd (std::atomic<bool>& g) : gone (g) {}
    ~NotesItsEnd() override { gone = true; }

    std::atomic<bool>& gone;
};
} // namespace

// What an inline function returned on a thread is let go of when that thread ends, while the
// function lives on: threads that come and go leave neither values nor entries behind. The value
// of a thread still running when the function goes goes with the function, whether the thread
// ends meanwhile or later.
TEST (Calls, AnInlineFunctionsLastValueOfAThreadGoesWhenTheThreadOrTheFunctionEnds)
{
    constexpr int numThreads = 64;
    std::array<std::atomic<bool>, numThreads> gone {};
    juce::StringArray keptAfterTheirThread;

    {
        NorvoJavascriptEngine engine;
        ASSERT_TRUE (engine.execute ("inline function pass(o) { return o; }").wasOk());

        for (int i = 0; i < numThreads; ++i)
        {
            engine.getRootObject()->setProperty ("given", new NotesItsEnd (gone[(size_t) i]));
            bool returned = false;

            std::thread ([&] { returned = dynamic_cast<NotesItsEnd*> (engine.evaluate ("pass(given)").getObject()) != nullptr; }).join();
            engine.getRootObject()->removeProperty ("given");

            EXPECT_TRUE (returned) << i;

            if (! gone[(size_t) i])
                keptAfterTheirThread.add (juce::String (i));
        }

        // each thread took the entry the one before it left
        auto* pass = dynamic_cast<NorvoJavascriptEngine::RootObject::InlineFunction::Object*> (engine.evaluate ("pass").getObject());
        ASSERT_NE (pass, nullptr);
        EXPECT_EQ (pass->lastReturnValue.getNumEntries(), 1);
    }

    EXPECT_EQ (keptAfterTheirThread.joinIntoString (" "), "");

    // Threads still running as the function goes: half end while it goes, half after it went.
    constexpr int numRunning = 8;
    std::array<std::atomic<bool>, numRunning> goneWithTheFunction {};
    std::promise<void> endWhileItGoes, endAfterItWent;
    const std::shared_future<void> endEarly (endWhileItGoes.get_future()), endLate (endAfterItWent.get_future());
    std::vector<std::thread> stillRunning;

    {
        NorvoJavascriptEngine engine;
        ASSERT_TRUE (engine.execute ("inline function pass(o) { return o; }").wasOk());

        for (int i = 0; i < numRunning; ++i)
        {
            engine.getRootObject()->setProperty ("given", new NotesItsEnd (goneWithTheFunction[(size_t) i]));
            std::promise<bool> returned;

            stillRunning.emplace_back ([&, end = i % 2 == 0 ? endEarly : endLate] {
                const bool wasReturned = dynamic_cast<NotesItsEnd*> (engine.evaluate ("pass(given)").getObject()) != nullptr;
                returned.set_value (wasReturned);
                end.wait();
            });

            EXPECT_TRUE (returned.get_future().get()) << i;
            engine.getRootObject()->removeProperty ("given");
        }

        endWhileItGoes.set_value();
    }

    endAfterItWent.set_value();

    for (auto& t : stillRunning)
        t.join();

    for (int i = 0; i < numRunning; ++i)
        EXPECT_TRUE (goneWithTheFunction[(size_t) i]) << i;
}
