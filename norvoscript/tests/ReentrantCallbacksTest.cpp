#include "norvoscript/NorvoJavascriptEngine.h"
#include "norvoscript/interpreter/RootObject.h"
#include "tests/support/NorvoScriptRunner.h"
#include "tests/support/SlowBuilds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

// Callbacks that pull the floor away: a script function the interpreter calls (a case label, a
// compare function, an array method's callback, the body of a for-in loop, a block's annotation)
// changes what the interpreter holds while it runs: it clears, shrinks or grows the array, runs
// the same switch, loop or block again, or overwrites the variable that holds the running
// function. Each case gives the output a script engine gives, and none writes outside an array.

using norvo::NorvoJavascriptEngine;

namespace
{
struct Case
{
    const char* name;
    const char* code;
    const char* expected;
};

/** runNorvoScript on a thread of its own. A case that hangs (a lock taken twice by one thread
    spins where the script's time-out never looks) ends the test process with a failure instead
    of holding up the whole suite. */
juce::String runWithDeadline (const char* name, const juce::String& code)
{
    std::packaged_task<juce::String()> task ([code] { return brindle::test::runNorvoScript (code); });
    auto output = task.get_future();
    std::thread runner (std::move (task));

    if (output.wait_for (std::chrono::seconds (60 * brindle::test::slowBuildScale)) != std::future_status::ready)
    {
        ADD_FAILURE() << name << ": the script never finished";
        std::fprintf (stderr, "%s: the script never finished\n", name);
        std::fflush (stderr);
        std::_Exit (1);
    }

    runner.join();
    return output.get();
}

void runTable (std::initializer_list<Case> cases)
{
    for (auto& c : cases)
        EXPECT_EQ (runWithDeadline (c.name, c.code), c.expected) << c.name << "\n"
                                                                 << c.code;
}
} // namespace

// A label that runs the same switch again finds the clause without values yet: the inner run
// neither evaluates the labels again nor waits for them (the first run holds no lock while they
// run), it matches nothing there and goes on with the next clause. The values the first run
// evaluated are kept for later runs.
TEST (ReentrantCallbacks, ACaseLabelThatRunsItsOwnSwitch)
{
    runTable ({
        { "the recipe: the inner run takes the default, so the label is 2",
          "var d = 0; function label() { d++; if (d == 1) return f(5); return 7; }\n"
          "function f(x) { switch (x) { case label(): return 1; default: return 2; } }\n"
          "print(f(7));\n"
          "print(f(2), f(7), d);",
          "2\n1 2 1" },
        { "the inner run goes on to the next clause",
          "var calls = 0; function label() { calls++; return calls == 1 ? g(3) : 99; }\n"
          "function g(x) { switch (x) { case label(): return 'first'; case 3: return 'second'; default: return 'default'; } }\n"
          "print(g(3), g(3), calls);",
          "second second 1" },
        { "a chain of runs inside the label",
          "var depth = 0; function lab(n) { depth++; return n > 0 ? h(n - 1) : 10; }\n"
          "function h(n) { switch (n) { case lab(n): return n * 100; case 1: return 'one'; default: return 'd' + n; } }\n"
          "print(h(2), depth);\n"
          "print(h(2), h(1), depth);",
          "d2 1\nd2 one 1" },
    });
}

// A label that fails keeps nothing: the next run evaluates the labels again.
TEST (ReentrantCallbacks, ACaseLabelThatFailsIsEvaluatedAgain)
{
    NorvoJavascriptEngine engine;
    ASSERT_TRUE (engine.execute ("var tries = 0;\n"
                                 "function lab() { tries++; if (tries == 1) notAFunction(); return 4; }\n"
                                 "function s(x) { switch (x) { case lab(): return 'four'; default: return 'other'; } }")
                     .wasOk());

    const auto s = engine.getRootObject()->getProperty ("s");
    const juce::var four (4);
    juce::Result result = juce::Result::ok();

    engine.callFunctionWithErrorHandling (s, juce::var::NativeFunctionArgs (juce::var(), &four, 1), &result);
    EXPECT_TRUE (result.failed());

    EXPECT_EQ (engine.callFunctionWithErrorHandling (s, juce::var::NativeFunctionArgs (juce::var(), &four, 1), &result).toString(), "four");
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ ((int) engine.getRootObject()->getProperty ("tries"), 2);
}

// Two threads reaching a clause whose labels are not known yet: the second neither waits for
// the first nor reads a list the first is still filling; both match the label's value.
TEST (ReentrantCallbacks, TwoThreadsReachTheSameClauseFirst)
{
    for (int round = 0; round < 20; ++round)
    {
        NorvoJavascriptEngine engine;
        ASSERT_TRUE (engine.execute ("function label() { var t = 0; for (var k = 0; k < 3000; k++) t += 1; return t; }\n"
                                     "function f(x) { switch (x) { case 1: return 'one'; case label(): case 5: return 'label'; default: return 'none'; } }")
                         .wasOk());

        const auto f = engine.getRootObject()->getProperty ("f");
        std::atomic<bool> go { false };
        juce::String results[2];

        auto call = [&] (int i) {
            const juce::var selector (i == 0 ? 3000 : 5);

            while (! go.load())
                std::this_thread::yield();

            juce::Result r = juce::Result::ok();
            results[i] = engine.callFunctionWithErrorHandling (f, juce::var::NativeFunctionArgs (juce::var(), &selector, 1), &r).toString();

            if (r.failed())
                results[i] = r.getErrorMessage();
        };

        std::thread a (call, 0), b (call, 1);
        go = true;
        a.join();
        b.join();

        EXPECT_EQ (results[0], "label") << "round " << round;
        EXPECT_EQ (results[1], "label") << "round " << round;
    }
}

// The compare function may empty, shrink or grow the array, sort it again or drop the variables
// that hold it and itself. The sort sorts the elements it began with and writes them to the
// array's first places as it is at the end (an array that shrank grows back to them, elements
// added past them stay), as a script engine's sort does, and never writes past the array's end.
TEST (ReentrantCallbacks, ACompareFunctionThatChangesTheArray)
{
    runTable ({
        { "the recipe: a compare function that pops every element",
          "var a = []; for (i = 0; i < 2000; i++) a.push(2000 - i); var done = false;\n"
          "a.sort(function(x, y) { if (!done) { done = true; while (a.length > 0) a.pop(); } return x - y; });\n"
          "print(a.length, a[0], a[1], a[1999]);",
          "2000 1 2 2000" },
        { "cleared on every call",
          "var a = [5, 3, 9, 1]; var r = a.sort(function(x, y) { a.clear(); return x - y; }); print(r.join(','), a.length);",
          "1,3,5,9 4" },
        { "half of it popped",
          "var b = [6, 5, 4, 3, 2, 1]; var once = true;\n"
          "b.sort(function(x, y) { if (once) { once = false; b.pop(); b.pop(); b.pop(); } return x - y; }); print(b.join(','));",
          "1,2,3,4,5,6" },
        { "grown: the added elements stay after the sorted ones",
          "var b = [3, 1, 2]; var pushed = 0;\n"
          "b.sort(function(x, y) { if (pushed < 2) { pushed++; b.push(9 + pushed); } return x - y; }); print(b.join(','));",
          "1,2,3,10,11" },
        { "sorted again inside the compare function",
          "var c = [5, 4, 3, 2, 1]; var inner = false;\n"
          "c.sort(function(x, y) { if (!inner) { inner = true; c.sort(function(p, q) { return q - p; }); } return x - y; }); print(c.join(','));",
          "1,2,3,4,5" },
        { "the variables of the array and of the function overwritten",
          "var d = [3, 1, 2]; var cmp = function(x, y) { d = 0; cmp = 0; return x - y; }; var r = d.sort(cmp); print(r.join(','), d, cmp);",
          "1,2,3 0 0" },
    });
}

// Each run of a for-in loop keeps its own object and index: a body that runs the same loop again
// (a recursion, a callback) leaves the outer run where it was, and the variable that named the
// object may change. The count is taken once; an element removed before the loop reaches it is
// an error, not a read outside the array.
TEST (ReentrantCallbacks, AForInLoopThatRunsItselfAgainOrChangesItsObject)
{
    runTable ({
        { "a recursion into the same loop with a longer array",
          "var out = []; function walk(a, depth) { for (x in a) { out.push(x); if (depth == 0 && x == 1) walk([7, 8, 9, 10], 1); } }\n"
          "walk([1, 2, 3], 0); print(out.join(','));",
          "1,7,8,9,10,2,3" },
        { "a recursion into the same loop with a shorter array",
          "var out = []; function walk(a, depth) { for (x in a) { out.push(x); if (depth == 0 && x == 2) walk([7], 1); } }\n"
          "walk([1, 2, 3, 4], 0); print(out.join(','));",
          "1,2,7,3,4" },
        { "a recursion over the properties of objects",
          "var out = []; function keys(o, depth) { for (k in o) { out.push(k); if (depth == 0) keys({ p: 1, q: 2, r: 3 }, 1); } }\n"
          "keys({ a: 1, b: 2 }, 0); print(out.join(','));",
          "a,p,q,r,b,p,q,r" },
        { "a callback that runs the loop again",
          "var out = []; function each(a, f) { for (e in a) f(e); }\n"
          "each([1, 2], function(v) { out.push(v); if (v == 1) each([5, 6, 7], function(w) { out.push(w); }); }); print(out.join(','));",
          "1,5,6,7,2" },
        { "the loop variable written after the inner run",
          "function bump(a, depth) { for (v in a) { if (depth == 0) bump([0, 0, 0], 1); v = v + 1; } return a; }\n"
          "print(bump([10, 20], 0).join(','));",
          "11,21" },
        { "the variable that named the array reassigned",
          "var arr = [1, 2, 3]; var out = []; for (v in arr) { arr = [9]; out.push(v); } print(out.join(','), arr.join(','));",
          "1,2,3 9" },
        { "grown: the added elements are not visited",
          "var arr = [1, 2]; var out = []; for (v in arr) { out.push(v); arr.push(v * 10); } print(out.join(','), arr.join(','));",
          "1,2 1,2,10,20" },
        { "emptied: the next element is an error",
          "var arr = [1, 2, 3]; var out = []; for (v in arr) { out.push(v); arr.clear(); }",
          "Line 1, column 63: Loop iterator index invalid. Do not change the array in a for...in loop " },
    });
}

// Two threads walking the same for-in loop at once each walk their own array.
TEST (ReentrantCallbacks, TwoThreadsRunTheSameForInLoop)
{
    NorvoJavascriptEngine engine;
    ASSERT_TRUE (engine.execute ("function total(a) { var t = 0; for (v in a) t += v; return t; }").wasOk());

    const auto total = engine.getRootObject()->getProperty ("total");
    std::atomic<int> wrong { 0 };
    std::atomic<bool> go { false };

    auto walk = [&] (int length, int value) {
        juce::Array<juce::var> elements;

        for (int i = 0; i < length; ++i)
            elements.add (value);

        const juce::var array (elements);

        while (! go.load())
            std::this_thread::yield();

        for (int i = 0; i < 2000; ++i)
        {
            juce::Result r = juce::Result::ok();
            auto sum = engine.callFunctionWithErrorHandling (total, juce::var::NativeFunctionArgs (juce::var(), &array, 1), &r);

            if (r.failed() || (int) sum != length * value)
                ++wrong;
        }
    };

    std::thread a (walk, 50, 1), b (walk, 3, 1000);
    go = true;
    a.join();
    b.join();

    EXPECT_EQ (wrong.load(), 0);
}
