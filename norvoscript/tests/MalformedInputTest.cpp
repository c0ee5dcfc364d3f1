#include "norvoscript/NorvoJavascriptEngine.h"
#include "tests/support/Mutator.h"
#include "tests/support/NorvoScriptRunner.h"
#include "tests/support/SlowBuilds.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Builds a chain of arrays nested that deep in the variable named.
juce::String deepChain (const char* name, int depth = 200000)
{
    return juce::String ("var ") + name + " = []; for (var i = 0; i < " + juce::String (depth) + "; i++) " + name + " = [" + name + "];\n";
}

// Under ThreadSanitizer the loop that builds the deepest chain outruns the execution time-out; a
// fifth of the depth already overflows a free that recurses, as the other chains here show.
#if defined(__SANITIZE_THREAD__)
constexpr int localChainDepth = 200000;
#else
constexpr int localChainDepth = 1000000;
#endif
} // namespace

TEST (MalformedScripts, EndInTheirScriptErrorWithoutCrashing)
{
    struct Case
    {
        const char* what;
        juce::String code;
        const char* output;
    };

    const Case cases[] = {
        { "printing a cyclic array", "var a = [1]; a.push(a); print(a);", "print: cyclic reference detected" },
        { "cloning a cyclic array", "var a = [1]; a.push(a); var b = a.clone();", "clone: cyclic reference detected" },
        { "comparing cyclic arrays", "var a = [1]; a.push(a); var b = [1]; b.push(b); print(a == b);", "==: cyclic reference detected" },
        { "stringify of a cyclic object", "var o = {}; o.x = [o]; print(JSON.stringify(o));", "JSON: cyclic reference detected" },
        { "stringify of a cycle through members only their parent holds", "var o = { a: { b: { c: [] } } }; o.a.b.c.push(o); print(JSON.stringify(o));",
          "JSON: cyclic reference detected" },
        { "comparing deep chains", deepChain ("a") + deepChain ("b") + "print(a == b);", "==: the value nests deeper than 512 levels" },
        { "strictly comparing deep chains", deepChain ("a") + deepChain ("b") + "print(a === b);", "nests deeper than 512 levels" },
        { "cloning a deep chain", deepChain ("a") + "var c = a.clone();", "clone: the value nests deeper than 512 levels" },
        { "parsing deep JSON", "var s = '['; for (var i = 0; i < 18; i++) s += s; s.parseAsJSON();", "parseAsJSON: the text nests deeper than 512 levels" },
        { "freeing a deep chain", deepChain ("a") + "a = 0; " + deepChain ("b") + "print('freed');", "freed" },
        { "freeing a deep chain held in a local", "function f() { " + deepChain ("a", localChainDepth) + "return 1; } f(); print('freed');", "freed" },
        { "reserving 2147483647", "var a = []; a.reserve(2147483647);", "reserve: the count 2147483647 is beyond the limit" },
        { "inserting at 2147483647", "var a = [0]; a.insert(2147483647, 1, 2); print(a);", "[0, 1, 2]" },
        { "a huge exponent", "var x = 1e99999999999999999999;", "Number literal out of range" },
        { "a random integer over the whole int range",
          "var ok = true; for (var i = 0; i < 1000; i++) { var n = Math.randInt(-2147483648, 2147483647); if (n < -2147483648 || n >= 2147483647) ok = false; } print(ok ? 'inside' : 'outside');",
          "inside" },
        { "integer literals past 64 bits", "print(99999999999999999999, 123456789012345678901234567890, 9223372036854775807, 0x1FFFFFFFFFFFFFFFF, 99999999999999999999 == 1e20);",
          "1.0e20 1.234567890123457e29 9223372036854775807 3.68934881474191e19 1" },
        { "a long trailing number", "var n = 'a99999999999999999999999'.getTrailingIntValue();", "does not fit 32 bits" },
        { "including a device", "include(\"/dev/zero\");", "Include reads only regular files: /dev/zero" },
        { "a string that grows without bound", "var s = 'x'; while (true) s += s;", "Out of memory: a text would grow beyond 64 MB" },
        { "a replacement past the text limit", "var s = 'x'; var r = 'y'; for (var i = 0; i < 20; i++) s += s; for (var i = 0; i < 7; i++) r += r; s.replace('x', r);",
          "Out of memory: a text would grow beyond 64 MB" },
        { "a join that grows without bound", "var a = ['x']; while (true) { var s = a.join('x'); a = [s, s]; }", "Out of memory: a text would grow beyond 64 MB" },
    };

    for (const auto& c : cases)
    {
        const auto output = brindle::test::runNorvoScript (c.code);
        EXPECT_TRUE (output.contains (c.output)) << c.what << ": " << output;
    }

    // Values that merely share branches are no cycle, and the trailing number keeps its sign.
    EXPECT_EQ (brindle::test::runNorvoScript ("var x = [1]; var a = [x, x, [x]]; print(JSON.stringify(a) == JSON.stringify(a.clone()), a == a);"), "1 1");
    EXPECT_EQ (brindle::test::runNorvoScript ("print('a-2147483648'.getTrailingIntValue(), 'x-5'.getTrailingIntValue());"), "-2147483648 -5");
}

// A chain nested a million levels deep, let go of wherever a script can drop a value, goes one
// level at a time: freed by recursion it overflows the stack. What follows in the script runs.
TEST (MalformedScripts, DeepChainsGoWithoutRecursionWhereverTheyAreDropped)
{
    const auto chain = deepChain ("a", localChainDepth);
    const auto inlineChain = "local x = []; local i = 0; while (i < " + juce::String (localChainDepth) + ") { x = [x]; i++; }";

    const std::pair<const char*, juce::String> cases[] = {
        { "a member replaced", chain + "var h = {}; h.x = a; a = 0; h.x = 0;" },
        { "a member holding an array replaced by one", chain + "var h = {}; h.x = a; a = 0; h.x = [];" },
        { "a member holding a chain replaced by an equal one", chain + "var h = {}; h.x = a; " + deepChain ("b", localChainDepth) + "h.x = b; a = 0; b = 0; h.x = 0;" },
        { "a global holding a chain replaced by an equal one", chain + "global g = a; " + deepChain ("b", localChainDepth) + "g = b; a = 0; b = 0; g = 0;" },
        { "a member replaced by subscript", chain + "var h = {}; h['k'] = a; a = 0; h['k'] = 1;" },
        { "a member of this replaced", chain + "var o = { f: function() { this.x = 0; } }; o.x = a; a = 0; o.f();" },
        { "an element replaced", chain + "var h = [a]; a = 0; h[0] = 0;" },
        { "an element replaced through the chain", chain + "a[0] = 0;" },
        { "an element replaced past a hole", chain + "var h = [a]; a = 0; var k = 0; h[k] = 1;" },
        { "an array cleared", chain + "var h = [a]; a = 0; h.clear();" },
        { "an element removed by index", chain + "var h = [a]; a = 0; h.removeElement(0);" },
        { "an element removed by value", chain + "var h = [a, 1]; a = 0; h.remove(h[0]);" },
        { "an element popped and dropped", chain + "var h = [a]; a = 0; h.pop();" },
        { "a register replaced", "reg r = []; for (var i = 0; i < " + juce::String (localChainDepth) + "; i++) r = [r]; r = 0;" },
        { "a global replaced", chain + "global g = a; a = 0; g = 0;" },
        { "a returned value dropped", "function g() { " + chain + " return a; } g();" },
        { "an inline function's local replaced", "inline function f() { " + inlineChain + " x = 0; return 1; } f();" },
        { "an inline function's local at its return", "inline function f() { " + inlineChain + " return 1; } f();" },
        { "an inline function's returned value replaced", "inline function f() { " + inlineChain + " return x; } f(); f(); " },
        { "a function's captures kept until the engine goes", chain + "var f = function[a]() { return 1; }; a = 0;" },
        { "a called function's captures kept until the engine goes", chain + "var f = function[a]() { return 1; }; f(); a = 0;" },
        { "a member function's captures kept until the engine goes", chain + "var o = { f: function[a]() { return 1; } }; a = 0;" },
        { "a namespace function's captures kept until the engine goes", chain + "namespace N { const var f = function[a]() { return 1; }; }\na = 0;" },
        { "the captures of the code that makes a kept closure", chain + "var g = function[a]() { return function[a]() { return 1; }; }; var h = g(); a = 0;" },
    };

    for (const auto& [what, code] : cases)
        EXPECT_EQ (brindle::test::runNorvoScript (code + " print('freed');"), "freed") << what;
}

// A member of a native object (a function, a class of the engine) that holds a deep chain takes
// another deep chain in its place: the two are not compared level by level, and the member holds
// the new one.
TEST (MalformedScripts, DeepChainsReplaceEachOtherInMembersOfNativeObjects)
{
    const auto chains = deepChain ("a", localChainDepth) + deepChain ("b", localChainDepth) + "b = [b, 'second'];\n";

    const std::pair<const char*, const char*> cases[] = {
        { "a function's member", "function f() {} f.x = a; f.x = b; a = 0; b = 0; print(f.x[1]); f.x = 0;" },
        { "an inline function's member", "inline function f() { return 1; } f.x = a; f.x = b; a = 0; b = 0; print(f.x[1]); f.x = 0;" },
        { "a member of the string class", "String.x = a; String.x = b; a = 0; b = 0; print(String.x[1]); String.x = 0;" },
        { "a member of the array class", "Array.x = a; Array.x = b; a = 0; b = 0; print(Array.x[1]); Array.x = 0;" },
        { "a member by subscript", "function f() {} f['x'] = a; f['x'] = b; a = 0; b = 0; print(f['x'][1]); f['x'] = 0;" },
        { "the same chain twice", "function f() {} f.x = b; f.x = b; b = 0; print(f.x[1]); f.x = 0;" },
        { "a function's member kept until the engine goes", "function f() {} f.x = a; f.x = b; a = 0; b = 0; print(f.x[1]);" },
        { "an inline function's member kept until the engine goes", "inline function f() { return 1; } f.x = a; f.x = b; a = 0; b = 0; print(f.x[1]);" },
        { "a member of the string class kept until the engine goes", "String.x = a; String.x = b; a = 0; b = 0; print(String.x[1]);" },
        { "a member of the array class kept until the engine goes", "Array.x = a; Array.x = b; a = 0; b = 0; print(Array.x[1]);" },
    };

    for (const auto& [what, code] : cases)
        EXPECT_EQ (brindle::test::runNorvoScript (chains + code), "second") << what;

    // An array's methods that look for a value compare chains to the same bounded depth: a deep
    // chain is found where it stands itself, and one that only looks like it is not.
    EXPECT_EQ (brindle::test::runNorvoScript (chains + "var h = [a]; print(h.contains(a), h.indexOf(a), h.contains(b), h.indexOf(b), h.indexOf(b, 0, 1));"), "1 0 0 -1 -1");
    EXPECT_EQ (brindle::test::runNorvoScript (chains + "var h = [a]; h.pushIfNotAlreadyThere(a); h.pushIfNotAlreadyThere(b); h.remove(a); print(h.length, h[0][1]);"),
               "1 second");

    // Chains within the nesting limit still replace each other as values do.
    EXPECT_EQ (brindle::test::runNorvoScript ("function f() {} f.x = [[1], 2]; f.x = [[1], 2]; f.x = [[1], 3]; print(f.x[1]);"), "3");
}

// The last value an inline function returned on a thread other than the one that ends the engine
// goes level by level too, as the value returned on the ending thread does.
TEST (MalformedScripts, DeepChainsReturnedOnOtherThreadsGoWithoutRecursion)
{
    const auto inlineChain = "local x = []; local i = 0; while (i < " + juce::String (localChainDepth) + ") { x = [x]; i++; }";
    juce::String answer;

    {
        norvo::NorvoJavascriptEngine engine;
        // Only a cap for a runaway build of the chain, stretched as instrumented builds are slower.
        engine.maximumExecutionTime = juce::RelativeTime::seconds (60.0 * brindle::test::slowBuildScale);
        ASSERT_TRUE (engine.execute ("inline function f() { " + inlineChain + " return x; }").wasOk());

        std::thread other ([&] {
            juce::Result result = juce::Result::ok();
            const auto chain = engine.evaluate ("f()", &result);
            answer = result.wasOk() && chain.isArray() ? "returned" : result.getErrorMessage();
        });
        other.join();
    }

    EXPECT_EQ (answer, "returned");
}

// Number texts of any length, read by parseFloat or written as literals, give the double they
// stand for: infinite past the largest, zero below the smallest.
TEST (MalformedScripts, HostileNumbersReadAsTheDoubleTheyStandFor)
{
    const auto digits = [] (int n) { return "1" + juce::String::repeatedString ("0", n - 1); };

    const std::pair<juce::String, const char*> cases[] = {
        { "parseFloat('1e999999999') > 1e308", "1" },
        { "parseFloat('-1e-99999999') == 0", "1" },
        { "parseFloat('0e99999999999') == 0", "1" },
        { "parseFloat('-0e99999999999') == 0", "1" },
        { "parseFloat('nan') != parseFloat('nan')", "1" },
        { "parseFloat('-inf') < -1e308", "1" },
        { "parseFloat('" + digits (400) + "') > 1e308", "1" },
        { "parseFloat('" + digits (1100) + "') > 1e308", "1" },
        { "parseFloat('" + digits (400) + "e-399') == 1", "1" },
        { digits (1100) + " > 1e308", "1" },
        { digits (1100) + ".5 > 1e308", "1" },
        { "0." + juce::String::repeatedString ("0", 1100) + "1 == 0", "1" },
    };

    for (const auto& [expression, expected] : cases)
        EXPECT_EQ (brindle::test::runNorvoScript ("print(" + expression + ");"), expected) << expression.substring (0, 60);
}

TEST (MalformedScripts, MutatedIncludeFilesAreRefusedOrRun)
{
    const juce::String seed = "namespace N { const var c = [1, {a: 'x'}]; inline function f(x) { return x * 2; } }\n"
                              "var o = { list: [1, 2, [3, 4]], text: \"t\\u00fc\" }; for (k in o) { o[k] = k; }\n"
                              "function g(a, b) { if (a > b) return a; else return [a, b].concat([1e3]); }\n"
                              "var s = JSON.stringify(o); var p = s.parseAsJSON(); var q = g(1, 2).clone();\n";
    juce::TemporaryFile file (".js");
    brindle::test::Mutator mutator (30);

    for (int i = brindle::test::fuzzIterations (1000); --i >= 0;)
    {
        const auto bytes = mutator.mutate (seed);
        ASSERT_TRUE (file.getFile().replaceWithData (bytes.getData(), bytes.getSize()));

        norvo::NorvoJavascriptEngine engine;
        engine.maximumExecutionTime = juce::RelativeTime::milliseconds (20);
        const auto result = engine.execute ("include(\"" + file.getFile().getFullPathName() + "\");");

        EXPECT_TRUE (result.wasOk() || result.getErrorMessage().isNotEmpty());
    }
}

// A script text that a reader let through with a cut UTF-8 sequence is refused before the token
// reader walks past its end.
TEST (MalformedScripts, TextThatIsNoUtf8IsRefusedWithItsError)
{
    const char bytes[] = { 'v', 'a', 'r', ' ', 'x', ' ', '=', ' ', '1', ';', ' ', '\xF0' };
    const auto text = juce::String (juce::CharPointer_UTF8 (bytes), juce::CharPointer_UTF8 (bytes + sizeof (bytes)));

    norvo::NorvoJavascriptEngine engine;
    const auto result = engine.execute (text);
    EXPECT_EQ (result.getErrorMessage(), "The script text holds bytes that are no UTF-8 text");

    juce::Result evaluated = juce::Result::ok();
    engine.evaluate (text, &evaluated);
    EXPECT_EQ (evaluated.getErrorMessage(), "The script text holds bytes that are no UTF-8 text");
    EXPECT_TRUE (engine.execute ("var y = 2;").wasOk());
}
