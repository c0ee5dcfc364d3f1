/*
 * Runs small faulty scripts and checks the complete console text of the failure: line, column and
 * wording. Each test holds a table of script and expected text, and passes every row through
 * errorOf, which executes the script and hands back its error message. Comparison is exact, so
 * rewording a message or reporting it one token later breaks its row.
 */
#include "norvoscript/NorvoJavascriptEngine.h"

#include <gtest/gtest.h>

namespace
{
// A script that runs through gives "(no error)" rather than an empty text, so a fault that is no
// longer reported shows up plainly in the failed comparison.
juce::String errorOf (const juce::String& code)
{
    // A new engine for each call, because an engine keeps its definitions between executions: rows
    // reuse names such as x, f and namespace A, and would otherwise fail as duplicates.
    norvo::NorvoJavascriptEngine engine;
    auto r = engine.execute (code);
    return r.failed() ? r.getErrorMessage() : juce::String ("(no error)");
}
} // namespace

// Malformed scripts give the console text "Line L, column C: message " of their first fault.
TEST (ErrorMessages, SyntaxErrorsWithTheirPositions)
{
    // Lines and columns count from 1, and the column starts again after \n: in "var x = ;" the
    // semicolon is the ninth character, and in the second line "  (a) + 1;" the two leading spaces
    // count, which puts + at 7. A fault at the end of the text lies one past the last character,
    // as in the open namespace row: 24 characters, column 25. The closing space belongs to every
    // expected text.
    const std::pair<const char*, const char*> cases[] = {
        { "var x = ;", "Line 1, column 9: Found ';' when expecting an expression " },
        { "var a = 1 var b = 2;", "Line 1, column 11: Found 'var' when expecting ';' " },
        { "var a = 1;\n  (a) + 1;", "Line 2, column 7: Found '+' when expecting ';' " },
        { "new Foo();", "Line 1, column 1: Found 'new' when expecting a statement " },
        { "var o = new Foo();", "Line 1, column 13: new is not supported anymore " },
        { "var f = function g() {};", "Line 1, column 18: Inline functions definitions cannot have a name " },
        { "function () {}", "Line 1, column 10: Functions defined at statement-level must have a name " },
        { "namespace Engine {}", "Line 1, column 18: Illegal namespace ID " },
        { "local x = 1;", "Line 1, column 7: Cannot define local variables outside of inline functions or callbacks. " },
        { "var o = { 1: 2 };", "Line 1, column 11: Found literal when expecting identifier " },
        { "inline function f(a) { return a; }\nf(1, 2);", "Line 2, column 1: Inline function call f: parameter amount mismatch: 2 (Expected: 1) " },
        { "reg a;\nreg a;", "Line 2, column 5: a: error at definition " },
        { "namespace A { reg b; reg b; }", "Line 1, column 26: A.b: error at definition " },
        { "namespace A {}\nnamespace A {}", "Line 2, column 11: Duplicate namespace A " },
        { "namespace A { namespace B {} }", "Line 1, column 15: Nesting of namespaces is not allowed " },
        { "function f() { const var x = 1; }", "Line 1, column 26: const var declaration must be on global level " },
        { "const var x = 1;\nconst var x = 2;", "Line 2, column 11: Duplicate const var declaration. " },
        { "namespace A { var x = 1;", "Line 1, column 25: Parsing error (open namespace) " },
        { "}", "Line 1, column 1: Found '}' when expecting eof " },
        { "inline function f() { for (var i = 0; i < 1; i++) {} }", "Line 1, column 32: Can't use var initialiser inside inline function " },
        { "inline function f(a) { var g = 1; }", "Line 1, column 28: Can't declare var statement in inline function " },
        { "inline function f(a) { local g = function() { return a; }; }", "Line 1, column 54: Can't reference inline function parameters in nested function body " },
        { "var x;\nreg x;", "Line 1, column 6: Identifier x is already defined as register variable " },
        { "const var k = 1;\nvar k = 2;", "Line 2, column 7: Identifier k is already defined as const variable " },
        { "var c = function [1 + 2]() {};", "Line 1, column 24: Can't capture anonymous expressions " },
        { "x = ~1;", "Line 1, column 5: Unexpected character '~' in source " },
        { "var a = 019;", "Line 1, column 9: Decimal digit in octal constant " },
        { "/* never closed", "Line 1, column 1: Unterminated '/*' comment " },
        { "var a = 1;\n# x", "Line 2, column 1: Found '#' when expecting a statement " },
        { "for (var x in [1]) {}", "Line 1, column 18: Found ')' when expecting ';' " },
        { "include(\"x.js\");\nnamespace N { include(\"y.js\"); }", "Line 2, column 22: Including files inside namespaces is not supported " },
    };

    // errorOf returns a juce::String, so the texts are compared and not the pointers. EXPECT_EQ
    // lets the loop go on after a mismatch, and the streamed code tells which row failed.
    for (auto& [code, message] : cases)
        EXPECT_EQ (errorOf (code), message) << code;
}

// The position is not always the operator at fault: 'a' - 1 is reported at column 16, the
// semicolon after the right operand, while x() is reported at its opening parenthesis.
TEST (ErrorMessages, RunTimeErrorsWithTheirPositions)
{
    // The last row has no end condition: the engine must stop the recursion with an error of its
    // own, or the native stack would run out and take the test process with it.
    const std::pair<const char*, const char*> cases[] = {
        { "x = 1;", "Line 1, column 3: Unqualified assignments are not supported anymore. Use `var` or `const var` or `reg` for definitions " },
        { "var x = 5;\nx();", "Line 2, column 2: This expression is not a function! " },
        // a function's own local or parameter: the frame's slots move into an object on the way
        { "function f() {\nvar n = 0;\nn();\n}\nf();", "Line 3, column 2: This expression is not a function! " },
        { "function f(n) {\nn();\n}\nf(0);", "Line 2, column 2: This expression is not a function! " },
        { "var o = {};\no.m();", "Line 2, column 4: Unknown function 'm' " },
        { "const var x = 1;\nx = 2;", "Line 2, column 3: Can't assign to this expression! " },
        { "var n = 5;\nn.x = 1;", "Line 2, column 5: Cannot assign to this expression! " },
        { "var a = 1; var b = (a + 1) = 2;", "Line 1, column 26: Cannot assign to this expression! " },
        { "var c = 0; var a = 1; var r = (c ? a : 1) = 2;", "Line 1, column 41: Cannot assign to this expression! " },
        { "for (x in 5) {}", "Line 1, column 5: no iterable type " },
        { "var s = 'a' - 1;", "Line 1, column 16: '-' is not allowed on the String type " },
        { "var a = [0];\na[100000] = 1;", "Line 2, column 3: Array index 100000 is too far past the end of the array (size 1) " },
        { "function f() { return f(); }\nf();", "Line 1, column 16: Stack overflow: the script nests calls too deeply " },
    };

    for (auto& [code, message] : cases)
        EXPECT_EQ (errorOf (code), message) << code;
}
