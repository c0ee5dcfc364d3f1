/*
 * Feeds the script engine handwritten extremes, random word sequences and damaged copies of stored
 * scripts. These inputs go through runHostile, which ignores whether a script succeeds, so a test
 * passes by getting to its end. The prototype loop check is the exception: it uses its own engine
 * and asserts on results. Both random tests use fixed seeds, so a run can be repeated as long as
 * the draws and the lists they index stay the same.
 */
#include "norvoscript/NorvoJavascriptEngine.h"

#include <gtest/gtest.h>

// Broken, random and hostile scripts must fail with an error text, never crash or hang.
// Run this under the sanitizer build to catch what does not crash outright.

namespace
{
void runHostile (const juce::String& code)
{
    // A new engine per script keeps globals and half-finished definitions from leaking into the
    // next one.
    norvo::NorvoJavascriptEngine engine;
    engine.maximumExecutionTime = juce::RelativeTime::milliseconds (20);
    engine.registerCallbackName ("onNoteOn", 1, 1.0);
    engine.registerNativeObject ("print", juce::var::NativeFunction ([] (const juce::var::NativeFunctionArgs&) { return juce::var(); }));

    auto r = engine.execute (code);

    // Index 0 is onNoteOn, the sole callback registered above. It runs only after a successful
    // load, and its own result is ignored too.
    if (r.wasOk())
        engine.executeCallback (0);

    SUCCEED();
}

juce::String repeat (const char* text, int times)
{
    juce::String s;
    // The cast comes before the multiplication, so the size is computed in size_t rather than int:
    // 50000 times "1 + " reserves 200000 bytes.
    s.preallocateBytes ((size_t) times * strlen (text));

    for (int i = 0; i < times; ++i)
        s << text;

    return s;
}

juce::StringArray loadCaseScripts()
{
    juce::StringArray scripts;

    for (auto& f : juce::File (NORVO_SCRIPT_CASES).findChildFiles (juce::File::findFiles, false, "*.js"))
        scripts.add (f.loadFileAsString());

    // This built-in script also keeps the list from being empty when the folder has no .js files,
    // since the caller draws an index below scripts.size().
    scripts.add ("namespace N { reg r = 1; const var c = [1]; inline function f(a) { local x = a; return x + r; } }\n"
                 "function onNoteOn(n) { local q = N.f(n); switch (q) { case 1: break; default: q++; } }\n"
                 "var o = { a: [1, 2, { b: 3 }] }; for (k in o) { o[k] = k; } var g = function [o](x) { return o.a; };");
    return scripts;
}
} // namespace

TEST (Fuzz, PathologicalNesting)
{
    const juce::String cases[] = {
        repeat ("(", 20000),
        repeat ("[", 20000),
        repeat ("{", 20000),
        "var x = " + repeat ("-", 20000) + "1;",
        "var x = " + repeat ("1 + ", 50000) + "1;",
        "var x = " + repeat ("!", 20000) + "1;",
        "var o = {}; var x = o" + repeat (".a", 50000) + ";",
        "var f = 0; f" + repeat ("()", 50000) + ";",
        repeat ("function f() { ", 5000),
        repeat ("if (1) ", 20000) + "var a = 1;",
        "var a = []; a[2147483647] = 1;",
        "var a = []; a[-5] = 1; var b = a[1e300];",
        "var x = 1e400 % 3; var y = -1e400 | 0; var z = (1e300 * 1e300) >> 2;",
        "function a() { return b(); } function b() { return a(); } a();",
        "inline function f(x) { return f(x); } f(1);",
        "var s = 'x'; while (true) s += s;",
    };

    for (auto& c : cases)
        runHostile (c);

    // a prototype chain that loops back on itself ends the method search
    norvo::NorvoJavascriptEngine engine;
    ASSERT_TRUE (engine.execute ("var o = {}; o.prototype = o;").wasOk());
    EXPECT_TRUE (engine.execute ("o.missing();").getErrorMessage().contains ("Unknown function 'missing'"));
    // Objects are reference counted, so one that holds itself would outlive the engine and show up
    // as a leak. Overwriting the property breaks the cycle.
    ASSERT_TRUE (engine.execute ("o.prototype = 0;").wasOk());
}

TEST (Fuzz, RandomTokenSoup)
{
    // Some entries are deliberately incomplete, such as the unclosed quote in 't. Adding, removing
    // or moving an entry changes every script that the seed produces.
    const char* vocabulary[] = { "var", "const", "reg", "local", "global", "function", "inline", "namespace", "include", "if",
                                 "else", "for", "while", "do", "in", "switch", "case", "default", "break", "continue",
                                 "return", "typeof", "isDefined", "new", "true", "false", "null", "undefined", "this",
                                 "a", "b", "N", "f", "onNoteOn", "Console", "(", ")", "{", "}", "[", "]", ";", ",", ".",
                                 ":", "?", "=", "==", "===", "=>", "+", "-", "*", "/", "%", "<<", ">>>", "&&", "||",
                                 "!", "++", "--", "+=", "0", "1", "0x1F", "1.5e3", "017", "\"s\"", "'t", "/*", "*/",
                                 "//", "\n", "#", "~" };

    juce::Random random (1234);

    for (int i = 0; i < 3000; ++i)
    {
        juce::String code;
        auto numTokens = random.nextInt (40) + 1;

        // The trailing space keeps neighbours apart, so "=" followed by "==" does not become
        // "===".
        for (int t = 0; t < numTokens; ++t)
            code << vocabulary[random.nextInt ((int) std::size (vocabulary))] << " ";

        runHostile (code);
    }
}

TEST (Fuzz, MutatedScripts)
{
    auto scripts = loadCaseScripts();
    juce::Random random (99);

    for (int i = 0; i < 3000; ++i)
    {
        auto code = scripts[random.nextInt (scripts.size())];

        for (int m = random.nextInt (4) + 1; --m >= 0;)
        {
            // Measured again for each edit because the previous one may have changed the length.
            // If deletions emptied the text, jmax still gives nextInt a positive bound and
            // position becomes 0.
            auto length = code.length();
            auto position = random.nextInt (juce::jmax (1, length));
            auto span = random.nextInt (8) + 1;

            // With "abcdef", position 2 and span 3, the cases give: deletion "abf", duplication
            // "abcdecdef", insertion of one printable ASCII character before "c", and rotation
            // "cdefab". A span running past the end is cut short by substring.
            switch (random.nextInt (4))
            {
                case 0: code = code.substring (0, position) + code.substring (position + span); break;
                case 1: code = code.substring (0, position) + code.substring (position, position + span) + code.substring (position); break;
                case 2: code = code.substring (0, position) + juce::String::charToString ((juce::juce_wchar) (32 + random.nextInt (95))) + code.substring (position); break;
                default: code = code.substring (position) + code.substring (0, position); break;
            }
        }

        runHostile (code);
    }
}
