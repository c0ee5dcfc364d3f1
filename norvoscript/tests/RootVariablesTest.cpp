/*
 * Runs small scripts in a fresh engine and compares what they print with the expected text. A test
 * hands its table to runTable, which passes the compiles of a case to runCompiles and checks the
 * joined console output. The scripts reach back into the engine through native functions that hold
 * the root object, so a script can change the root's variables while one of its own expressions is
 * being evaluated. Results are mostly sums taken over several loop passes, so a read from a stale
 * place shows up as a wrong number.
 */
#include "norvoscript/NorvoJavascriptEngine.h"
#include "norvoscript/interpreter/RootObject.h"
#include "tests/support/NorvoScriptRunner.h"

#include <gtest/gtest.h>

#include <vector>

// The top level of a script reads its variables where the last read of the same node found them
// among the root's. The root changes under that guess: the host removes, adds or reorders its
// variables (here through the functions forget, define and reorder), a callback run in the middle
// of a read or a write does so, a declaration runs again, another compile adds its own. Each
// case gives the value the variable holds at that moment.

using norvo::NorvoJavascriptEngine;

namespace
{
// One engine's worth of scripts with the whole console text they must give. Error messages of
// failed compiles are part of that text, so a case can expect a failure too.
struct Case
{
    const char* name;
    std::vector<const char*> compiles; // run one after another in one engine
    // Console entries joined by a newline, with none at the end: two print calls give "10\n24 7".
    const char* expected;
};

// Variables and functions of one compile stay visible to the next, because all of them run in the
// same engine. Nothing carries over to another call, which makes its own engine.
juce::String runCompiles (const std::vector<const char*>& compiles)
{
    // Declared before the engine so that it is destroyed after it: print keeps a reference to this
    // array for as long as the engine holds the function.
    juce::StringArray console;
    NorvoJavascriptEngine engine;
    // A plain pointer that the functions below copy. It owns nothing, and they are called while
    // the engine is alive.
    auto* root = engine.getRootObject();

    // Arguments are joined by one space into a single entry; a call without arguments still adds
    // an empty one.
    engine.registerNativeObject ("print", juce::var::NativeFunction ([&console] (const juce::var::NativeFunctionArgs& args) {
                                     juce::StringArray items;

                                     for (int i = 0; i < args.numArguments; ++i)
                                         items.add (brindle::test::formatScriptValue (args.arguments[i]));

                                     console.add (items.joinIntoString (" "));
                                     return juce::var();
                                 }));

    // Gives back an undefined value, which the case that calls f(forget('f') == undefined ? 4 : 0)
    // relies on to pass 4.
    engine.registerNativeObject ("forget", juce::var::NativeFunction ([root] (const juce::var::NativeFunctionArgs& args) {
                                     root->removeProperty (args.arguments[0].toString());
                                     return juce::var();
                                 }));

    // A name that exists keeps its place and gets the new value; a new name goes to the end. So
    // forget followed by define moves a variable, while define alone does not. Scripts must pass
    // both a name and a value, as the count is not looked at.
    engine.registerNativeObject ("define", juce::var::NativeFunction ([root] (const juce::var::NativeFunctionArgs& args) {
                                     root->setProperty (args.arguments[0].toString(), args.arguments[1]);
                                     return juce::var();
                                 }));

    // every variable in the opposite order, in storage of its own
    engine.registerNativeObject ("reorder", juce::var::NativeFunction ([root] (const juce::var::NativeFunctionArgs&) {
                                     // Filled completely before the root is touched, since the
                                     // loop still reads from the root's own set.
                                     juce::NamedValueSet reversed;
                                     const auto& properties = root->getProperties();

                                     // Counting down while set appends turns a, x, i into i, x, a.
                                     // A second call restores the order, so calling it on every
                                     // pass keeps moving a variable unless it sits exactly in the
                                     // middle.
                                     for (int i = properties.size(); --i >= 0;)
                                         reversed.set (properties.getName (i), properties.getValueAt (i));

                                     root->getProperties() = reversed;
                                     return juce::var();
                                 }));

    // many new variables, so that the root's storage moves
    engine.registerNativeObject ("grow", juce::var::NativeFunction ([root] (const juce::var::NativeFunctionArgs& args) {
                                     // The name comes from the current size, which rises with each
                                     // addition: at size 10 the names are grown10, grown11 and so
                                     // on. A later call therefore goes on with new names instead
                                     // of overwriting the earlier ones.
                                     for (int i = 0; i < 64; ++i)
                                         root->setProperty ("grown" + juce::String (root->getProperties().size()), i);

                                     // Handing the first argument back lets a script wrap an index
                                     // or an operand, as in data[grow(j)], without changing its
                                     // value. Only the side effect on the root is added.
                                     return args.numArguments > 0 ? args.arguments[0] : juce::var (1);
                                 }));

    // A failed compile leaves its message in the console and the following ones still run.
    for (auto* code : compiles)
        if (auto result = engine.execute (code); result.failed())
            console.add (result.getErrorMessage());

    return console.joinIntoString ("\n");
}

// Uses EXPECT rather than ASSERT, so one wrong case does not hide the rest of the table; the name
// tells which one failed.
void runTable (std::initializer_list<Case> cases)
{
    for (auto& c : cases)
        EXPECT_EQ (runCompiles (c.compiles), c.expected) << c.name;
}
} // namespace

TEST (RootVariables, ALoopReadsItsVariablesWhereverTheRootKeepsThem)
{
    // In the third case x is read as 1, then as 10 * (0 + 2) = 20, then 30, giving 51, and the
    // last define leaves 40. The array that is replaced gives 1 from the old one and 20 + 30 from
    // the new, again 51. A removed variable must read as undefined rather than give its old value
    // or a neighbour's.
    runTable ({
        { "an earlier variable is removed, so the read one moves down",
          { "var a = 1; var x = 10; var total = 0;\n"
            "for (var i = 0; i < 4; i++) { total += x; if (i == 1) forget('a'); }\n"
            "print(total, x);" },
          "40 10" },
        { "every variable changes place on every pass",
          { "var x = 1; var total = 0;\n"
            "for (var i = 0; i < 4; i++) { total += x; x += 1; reorder(); }\n"
            "print(total, x);" },
          "10 5" },
        { "the read variable is removed and defined again at the end",
          { "var x = 1; var total = 0;\n"
            "for (var i = 0; i < 3; i++) { total += x; forget('x'); define('x', 10 * (i + 2)); }\n"
            "print(total, x);" },
          "51 40" },
        { "the read variable is removed: it reads as undefined",
          { "var x = 3; var seen = [];\n"
            "for (var i = 0; i < 3; i++) { seen.push(typeof x); if (i == 0) forget('x'); }\n"
            "print(seen);" },
          "[\"number\", \"undefined\", \"undefined\"]" },
        { "an array element is read and written after the array's variable moved",
          { "var pad = 0; var data = [1, 2, 3]; var total = 0;\n"
            "for (var j = 0; j < 3; j++) { data[j] = data[j] * 2; total += data[j]; if (j == 0) forget('pad'); else reorder(); }\n"
            "print(data, total);" },
          "[2, 4, 6] 12" },
        { "the array's variable names another array from the second pass on",
          { "var data = [1, 1, 1]; var total = 0;\n"
            "for (var j = 0; j < 3; j++) { total += data[j]; forget('data'); define('data', [10, 20, 30]); }\n"
            "print(total);" },
          "51" },
    });
}

TEST (RootVariables, ADeclarationOrACompileThatRunsAgain)
{
    // In the second case run sums the x of the moment, not the 2 of its own compile: 5 + 5 = 10,
    // then 7 + 7 more gives 24. In the last one total is 2 after the first compile, the const x
    // adds 20 twice for 42, and r becomes 3 + 42 + 42 = 87.
    runTable ({
        { "a var declared again keeps its place and takes the new value",
          { "var x = 1; var total = 0;\n"
            "for (var i = 0; i < 3; i++) { total += x; var x = 10 * (i + 1); }\n"
            "print(total, x);" },
          "31 30" },
        { "a second compile adds variables before the first one's loop runs again",
          { "var x = 2; var total = 0; function run() { for (var i = 0; i < 2; i++) total += x; }",
            "var before = 0; var x = 5; run(); print(total);",
            "forget('before'); reorder(); var x = 7; run(); print(total, x);" },
          "10\n24 7" },
        { "a function of a first compile reads a variable a second one declares again",
          { "var y = 1; function readY() { return y; }",
            "var z = 0; reorder(); var y = 4; print(readY(), y);" },
          "4 4" },
        { "a const var and a reg of the same name as a removed var",
          { "var x = 1; var total = 0;\n"
            "for (var i = 0; i < 2; i++) total += x;\n"
            "forget('x');",
            "const var x = 20; for (var i = 0; i < 2; i++) total += x; print(total);",
            "reg r = 3; for (var i = 0; i < 2; i++) r += total; print(r);" },
          "42\n87" },
    });
}

// A callback that runs in the middle of a read or a write changes the root: the caller finds
// the variable again rather than using where it was before the callback ran.
TEST (RootVariables, ACallbackChangesTheRootWhileTheCallerHoldsAVariable)
{
    // With grow on both sides, data becomes 1 + 0, 2 + 1, 3 + 2 and total 9. A callee is found
    // before its arguments run: f still gets 4 and returns 12 although its variable is gone by
    // then. A target of += is different: once drop has removed total there is nothing to store
    // into, so the script stops with an error at the operator, column 7, and print is not reached.
    runTable ({
        { "the right side of += grows the root under a number",
          { "var total = 1;\n"
            "for (var i = 0; i < 3; i++) total += grow(2);\n"
            "print(total);" },
          "7" },
        { "the right side of += grows the root under a text",
          { "var text = 'a';\n"
            "for (var i = 0; i < 3; i++) text += grow('b');\n"
            "print(text);" },
          "abbb" },
        { "the index grows the root under the array's variable",
          { "var data = [1, 2, 3]; var total = 0;\n"
            "for (var j = 0; j < 3; j++) { data[grow(j)] = data[j] + grow(j); total += data[grow(j)]; }\n"
            "print(data, total);" },
          "[1, 3, 5] 9" },
        { "an arithmetic index reorders the root under the array's variable",
          { "var data = [5, 6, 7];\n"
            "function at(i) { reorder(); return i; }\n"
            "var seen = []; for (var j = 1; j < 3; j++) seen.push(data[at(j) - 1] + data[j]);\n"
            "print(seen);" },
          "[11, 13]" },
        { "the right side of an element's += grows the root under the array's variable",
          { "var data = [1, 2];\n"
            "for (var i = 0; i < 2; i++) data[i] += grow(10);\n"
            "print(data);" },
          "[11, 12]" },
        { "the callee's variable is removed by its own argument",
          { "function f(v) { return v * 3; }\n"
            "var results = [];\n"
            "for (var i = 1; i < 3; i++) { results.push(f(grow(i))); }\n"
            "print(results, f(forget('f') == undefined ? 4 : 0), typeof f);" },
          "[3, 6] 12 undefined" },
        { "the right side of += removes the variable it adds to",
          { "var total = 1; function drop() { forget('total'); return 5; }\n"
            "total += drop();\n"
            "print(total);" },
          "Line 2, column 7: Unqualified assignments are not supported anymore. Use `var` or `const var` or `reg` for definitions " },
    });
}

// A name that a function or a callback declares as its own hides the root's variable of that
// name, however the top level has read it before.
TEST (RootVariables, ANestedFunctionShadowsTheName)
{
    // One pass of the first case adds 1 + 2 + 10 + 3 = 16, so three give 48; outer returns 4
    // because inner sees the x of the function around it before the root's. The map callback
    // returns its own x, so each pass adds 100 + 2 and two give 204.
    runTable ({
        { "parameters, locals and inline locals of the same name",
          { "var x = 1;\n"
            "function withLocal() { var x = 2; return x; }\n"
            "function parameter(x) { return x; }\n"
            "inline function inlined() { local x = 3; return x; }\n"
            "function outer() { var x = 4; function inner() { return x; } return inner(); }\n"
            "var total = 0;\n"
            "for (var i = 0; i < 3; i++) total += x + withLocal() + parameter(10) + inlined();\n"
            "print(total, x, outer());" },
          "48 1 4" },
        { "a function reads the root's variable after the top level moved it",
          { "var a = 0; var x = 1;\n"
            "function readX() { return x; }\n"
            "var seen = []; for (var i = 0; i < 3; i++) { seen.push(x + readX()); if (i == 0) forget('a'); else reorder(); }\n"
            "print(seen);" },
          "[2, 2, 2]" },
        { "a callback's own name hides the root's in an array method",
          { "var x = 100; var total = 0;\n"
            "for (var i = 0; i < 2; i++) { total += x; total += [1, 2].map(function(x) { return x; })[1]; }\n"
            "print(total);" },
          "204" },
    });
}
