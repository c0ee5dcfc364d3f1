/*
 * Runs short scripts through the engine and checks what a caller can observe: the returned result
 * with its exact message text, values left in the root object, and the state of registers,
 * callbacks and includes. A test typically sets up an engine first (API classes, callback names, a
 * globals object, a script loader), then executes the text, then reads values back by name or
 * calls into the script again. TestApi supplies native functions for the tests about API calls and
 * run limits. A few tests go below the engine and drive the parser, register storage or statement
 * classes directly. Expected columns are counted from 1 and point into the script text, so
 * reformatting a script changes them.
 */
#include "norvoscript/interpreter/RootObject.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using norvo::NorvoJavascriptEngine;

namespace
{
// A small API object: one constant, a few functions, one that fails with a text.
struct TestApi : public norvo::ApiClass
{
    // The number passed to the base matches the addConstant calls below: 1 here, and 0 in Crowded,
    // which adds none.
    TestApi() : ApiClass (1)
    {
        addConstant ("Pi", 3.0);
        addFunction ("zero", 0, [] (ApiClass&, const juce::var*) { return juce::var (0); });
        // The lambda gets a bare pointer with no length, so reading a[0] and a[1] relies on the 2
        // registered beside it. Calls with another count are expected to be refused before they
        // get here.
        addFunction ("add", 2, [] (ApiClass&, const juce::var* a) { return juce::var ((int) a[0] + (int) a[1]); });
        // The thrown object is a juce::String, and the test below expects it as an ordinary error
        // with a line and column in front. The return type is spelled out because a body without a
        // return statement would be deduced as void.
        addFunction ("fail", 1, [] (ApiClass&, const juce::var* a) -> juce::var { throw "bad value " + a[0].toString(); });
        // Hands the object itself to the script, so that a `const var` can hold it and calls can
        // go through that variable instead of the name Api. The two routes report different
        // messages.
        addFunction ("self", 0, [] (ApiClass& self, const juce::var*) { return juce::var (&self); });
        // Blocks inside native code, which lets a script use up wall-clock time with very few loop
        // steps.
        addFunction ("pause", 1, [] (ApiClass&, const juce::var* a) {
            std::this_thread::sleep_for (std::chrono::milliseconds ((int) a[0]));
            return juce::var();
        });
        // Marks `add` alone. `zero` returns a fixed value too but stays unmarked, and the
        // constant-folding test depends on that difference.
        addConstantFoldableFunction ("add");
    }

    juce::Identifier getObjectName() const override { return "Api"; }
};

// Reads a property of the root object by name. Values declared with `reg` are checked by other
// means in these tests, through varRegister or evaluate.
juce::var rootValue (NorvoJavascriptEngine& engine, const char* name)
{
    return engine.getRootObject()->getProperty (name);
}
} // namespace

TEST (Engine, CallbacksWithParametersAndLocals)
{
    NorvoJavascriptEngine engine;
    // Names are registered before the script is executed, because the definition in the text is
    // checked against the parameter count given here. The returned index is the handle for setting
    // parameters and running the callback.
    auto onNoteOn = engine.registerCallbackName ("onNoteOn", 2, 1.0);
    auto onTimer = engine.registerCallbackName ("onTimer", 0, 1.0);

    auto r = engine.execute ("var last = 0;\n"
                             "function helper(x) { return x + 1; }\n"
                             "function onNoteOn(note, velocity) { local twice = note * 2; last = helper(twice) + velocity; }\n"
                             "function onTimer() {}");
    ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();

    EXPECT_TRUE (engine.isCallbackDefined (onNoteOn));
    // An empty body counts as not defined, although the script contains the function. Executing it
    // further down still succeeds.
    EXPECT_FALSE (engine.isCallbackDefined (onTimer));

    // Parameters are set one by one by position before the run. With 60 and 100: twice = 120,
    // helper gives 121, and 121 + 100 = 221.
    engine.setCallbackParameter (onNoteOn, 0, 60);
    engine.setCallbackParameter (onNoteOn, 1, 100);
    ASSERT_TRUE (engine.executeCallback (onNoteOn).wasOk());
    EXPECT_EQ ((int) rootValue (engine, "last"), 221);

    EXPECT_TRUE (engine.executeCallback (onTimer).wasOk());
}

TEST (Engine, CallbackErrorsCarryTheCallbackLabel)
{
    NorvoJavascriptEngine engine;
    auto onNoteOn = engine.registerCallbackName ("onNoteOn", 0, 1.0);
    ASSERT_TRUE (engine.execute ("function onNoteOn()\n{\n  undefinedFunction();\n}").wasOk());

    auto r = engine.executeCallback (onNoteOn);
    // Column 20 is the opening bracket: two spaces and the 17 letters of the name come before it.
    // The line is counted from the start of the whole script, not from the callback's body.
    EXPECT_EQ (r.getErrorMessage(), "onNoteOn() - Line 3, column 20: This expression is not a function! ");
}

TEST (Engine, CallbackDefinitionNeedsItsParameterCount)
{
    NorvoJavascriptEngine engine;
    engine.registerCallbackName ("onController", 1, 1.0);
    // The parser expects exactly the one registered parameter, so it asks for ')' right after `a`
    // and stops at the comma in column 24.
    EXPECT_EQ (engine.execute ("function onController(a, b) {}").getErrorMessage(), "Line 1, column 24: Found ',' when expecting ')' ");
}

TEST (Engine, CallStackFormOfTheErrorText)
{
    NorvoJavascriptEngine engine;
    // With the call stack on, the message comes first and the location follows on a line of its
    // own, labelled onInit() for code at the top level. Column 3 is the '='.
    engine.setCallStackEnabled (true);
    EXPECT_EQ (engine.execute ("x = 1;").getErrorMessage(),
               "Unqualified assignments are not supported anymore. Use `var` or `const var` or `reg` for definitions \n"
               ":\t\t\tonInit() - Line 1, column 3\t\n");
}

TEST (Engine, TimeOutStopsEveryKindOfEndlessLoop)
{
    // The cases cover a `while`, a `for` without a condition, a `do` whose body jumps by
    // `continue`, and an endless loop nested in a `for in`. An empty body or a `continue` must not
    // bypass the time check, or this test would hang instead of failing.
    for (auto* code : { "while (true) {}", "for (var i = 0;; i++) {}", "do { continue; } while (true)",
                        "var o = [1]; for (x in o) { while (1) {} }" })
    {
        NorvoJavascriptEngine engine;
        engine.maximumExecutionTime = juce::RelativeTime::milliseconds (50);
        auto r = engine.execute (code);
        // Compares just the end of the message, since the location in front of it differs from
        // loop to loop.
        EXPECT_TRUE (r.getErrorMessage().endsWith ("Execution timed-out ")) << code << ": " << r.getErrorMessage();
    }
}

// A thread's own run limit (a panel's paint routine) stops that thread's runs only: a run of the
// same engine on another thread meanwhile keeps the engine's limit.
TEST (Engine, AThreadsOwnRunLimitStopsOnlyThatThreadsRuns)
{
    NorvoJavascriptEngine engine;
    engine.registerApiClass (new TestApi());
    ASSERT_TRUE (engine.execute ("function spin() { while (true) {} }\n"
                                 "function slow() { for (i = 0; i < 4; i++) Api.pause(40); return 1; }")
                     .wasOk());

    // Fetches the function object from the root by name and calls it with no `this` object and no
    // arguments. A script error arrives in `r`, not as an exception.
    const auto call = [&engine] (const char* name, juce::Result& r) {
        return engine.callFunctionWithErrorHandling (rootValue (engine, name), juce::var::NativeFunctionArgs ({}, nullptr, 0), &r);
    };

    auto r = juce::Result::ok();

    {
        // The limit belongs to the thread that creates this object and lasts until the enclosing
        // block closes. The second thread therefore has to start and finish inside the block,
        // while the limit is still in force here.
        const NorvoJavascriptEngine::ScopedRunLimit limit (juce::RelativeTime::milliseconds (50));
        call ("spin", r);
        EXPECT_TRUE (r.getErrorMessage().endsWith ("Execution timed-out ")) << r.getErrorMessage();

        // The slow function pauses 160 ms in all, past this thread's limit.
        auto elsewhere = juce::Result::ok();
        juce::var answer;
        std::thread other ([&] { answer = call ("slow", elsewhere); });
        // Joining first makes it valid to read `elsewhere` and `answer`, which the other thread
        // writes without a lock.
        other.join();
        EXPECT_TRUE (elsewhere.wasOk()) << elsewhere.getErrorMessage();
        EXPECT_EQ ((int) answer, 1);
    }

    // Clears the timeout left by `spin`, so the check after the next call cannot see the old
    // failure. `slow` needs at least 4 * 40 = 160 ms, so it would fail here if the 50 ms limit
    // were still set.
    r = juce::Result::ok();
    EXPECT_EQ ((int) call ("slow", r), 1) << "the limit ends with its scope";
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
}

// A function the script handed out (a timer's, a control's) runs long after the text that made
// it: it gets a budget of its own, and a call it makes back into the script stays inside it.
TEST (Engine, AFunctionCalledLaterGetsItsOwnTimeBudget)
{
    NorvoJavascriptEngine engine;
    engine.maximumExecutionTime = juce::RelativeTime::milliseconds (50);
    ASSERT_TRUE (engine.execute ("function sum() { var x = 0; for (i = 0; i < 200; i++) x += i; return x; }\n"
                                 "function spin() { while (true) {} }\n"
                                 "function sumThenSpin() { sum(); spin(); }")
                     .wasOk());
    // Waits well past the 50 ms budget. If time were still counted from the execute call above,
    // `sum` would time out at once.
    std::this_thread::sleep_for (std::chrono::milliseconds (120));

    const auto call = [&engine] (const char* name, juce::Result& r) {
        return engine.callFunctionWithErrorHandling (rootValue (engine, name), juce::var::NativeFunctionArgs ({}, nullptr, 0), &r);
    };

    auto r = juce::Result::ok();
    // The sum of 0 to 199 is 199 * 200 / 2 = 19900.
    EXPECT_EQ ((int) call ("sum", r), 19900);
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();

    // `sumThenSpin` first makes a nested call that returns normally. The end of that inner call
    // must not remove the outer call's deadline, or the `spin` after it would run on without end.
    for (auto* endless : { "spin", "sumThenSpin" })
    {
        call (endless, r);
        EXPECT_TRUE (r.getErrorMessage().endsWith ("Execution timed-out ")) << endless << ": " << r.getErrorMessage();
    }
}

TEST (Engine, ApiClassesResolvedWhileParsing)
{
    NorvoJavascriptEngine engine;
    engine.registerApiClass (new TestApi());

    // Reaches the same functions by two routes: through the class name Api, and through a `const
    // var` holding the object. Both must give correct values, and the constant Pi must be readable
    // either way.
    auto result = engine.execute ("var p = Api.Pi; var s = Api.add(1, 2); var z = Api.zero();\n"
                                  "const var api = Api.self(); var viaConst = api.add(4, 5); var c = api.Pi;");
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ ((double) rootValue (engine, "p"), 3.0);
    EXPECT_EQ ((int) rootValue (engine, "s"), 3);
    EXPECT_EQ ((int) rootValue (engine, "viaConst"), 9);
    EXPECT_EQ ((double) rootValue (engine, "c"), 3.0);

    // Calls through Api check the count at the argument concerned: column 15 is the surplus third
    // argument, column 10 the bracket that closes too early. Calls through the `const var` point
    // at the opening bracket, such as column 36, and use other wording. The six-argument case also
    // goes past the limit of five, yet the function's own count is what gets reported.
    const std::pair<const char*, const char*> failures[] = {
        { "Api.missing();", "Line 1, column 12: Function / constant not found: Api.missing " },
        { "Api.add(1, 2, 3);", "Line 1, column 15: Too many arguments in API call Api.add(). Expected: 2 " },
        { "Api.add(1);", "Line 1, column 10: Call to Api.add(): argument number mismatch : 1 (Expected : 2) " },
        { "Api.fail(7);", "Line 1, column 1: bad value 7 " },
        { "const var api = Api.self(); api.add(1);", "Line 1, column 36: argument amount mismatch: 1, Expected: 2 " },
        { "const var api = Api.self(); api.nope();", "Line 1, column 37: function not found " },
        { "const var api = Api.self(); api.add(1, 2, 3, 4, 5, 6);", "Line 1, column 36: argument amount mismatch: 6, Expected: 2 " },
    };

    for (auto& [code, message] : failures)
    {
        // A new engine for each text keeps the repeated `const var api` declarations from meeting
        // in one root scope, and keeps one failure from affecting the next case.
        NorvoJavascriptEngine e;
        e.registerApiClass (new TestApi());
        EXPECT_EQ (e.execute (code).getErrorMessage(), message) << code;
    }
}

// Slots fill in registration order, 64 per argument count; a name resolves to its lowest slot,
// and at one slot to the smallest argument count.
TEST (Engine, ApiSlotsFillInOrderAndResolveByIndexThenArgumentCount)
{
    struct Crowded : public norvo::ApiClass
    {
        Crowded() : ApiClass (0)
        {
            // The `<=` is intended: it adds one function more than there are slots for one
            // argument. f0 to f63 fill slots 0 to 63, and f64 finds no room, so looking it up must
            // fail.
            for (int i = 0; i <= numSlots; ++i)
                addFunction (juce::Identifier ("f" + juce::String (i)), 1, [] (ApiClass&, const juce::var*) { return juce::var (1); });

            // Takes slot 0 among the functions without arguments, which pushes the first `late` to
            // slot 1. The `late` with 3 arguments gets slot 0 in its own group and so wins the
            // lookup, despite its larger count.
            addFunction ("pad", 0, [] (ApiClass&, const juce::var*) { return juce::var (0); });
            addFunction ("late", 0, [] (ApiClass&, const juce::var*) { return juce::var (0); });
            addFunction ("late", 3, [] (ApiClass&, const juce::var*) { return juce::var (3); });
            // Both versions of `twice` land in slot 0 of their groups, so the argument count
            // decides and 4 beats 5, although 5 was registered first.
            addFunction ("twice", 5, [] (ApiClass&, const juce::var*) { return juce::var (5); });
            addFunction ("twice", 4, [] (ApiClass&, const juce::var*) { return juce::var (4); });
        }

        juce::Identifier getObjectName() const override { return "Crowded"; }
    };

    const struct
    {
        const char* name;
        int index, numArguments;
    } cases[] = { { "f0", 0, 1 }, { "f63", 63, 1 }, { "f64", -1, -1 }, { "late", 0, 3 }, { "twice", 0, 4 } };

    Crowded api;

    for (const auto& c : cases)
    {
        // Starting from -2, a value that is not expected in any case, shows that findFunction
        // writes both outputs even when it fails: a missing name must give -1, not leave them
        // untouched.
        int index = -2, numArguments = -2;
        EXPECT_EQ (api.findFunction (c.name, index, numArguments), c.index >= 0) << c.name;
        EXPECT_EQ (index, c.index) << c.name;
        EXPECT_EQ (numArguments, c.numArguments) << c.name;
    }
}

TEST (Engine, ApiClassNamesWinOverGlobals)
{
    juce::DynamicObject::Ptr globals (new juce::DynamicObject());
    // A plain number under the same name. If the global were found first, `Api.Pi` would be looked
    // up on 5 and could not give 3.0.
    globals->setProperty ("Api", 5);

    NorvoJavascriptEngine engine;
    engine.setGlobalObject (globals.get());
    engine.registerApiClass (new TestApi());
    ASSERT_TRUE (engine.execute ("var p = Api.Pi;").wasOk());
    EXPECT_EQ ((double) rootValue (engine, "p"), 3.0);
}

TEST (Engine, ApiCallsAreConstantOnlyForFoldableFunctions)
{
    NorvoJavascriptEngine engine;
    engine.registerApiClass (new TestApi());
    auto& data = engine.getRootObject()->getSpecialData();
    // The text holds two expressions with no separator. readExpression stops at the end of the
    // first, and the next call carries on from there, so the order of the two checks below
    // matters.
    NorvoJavascriptEngine::RootObject::ScriptParser parser ("Api.add(1, 2) Api.zero()", {}, &data);

    EXPECT_TRUE (parser.readExpression()->isConstant());
    EXPECT_FALSE (parser.readExpression()->isConstant());
}

TEST (Engine, GlobalsAreSharedBetweenEngines)
{
    juce::DynamicObject::Ptr globals (new juce::DynamicObject());

    NorvoJavascriptEngine first, second;
    first.setGlobalObject (globals.get());
    second.setGlobalObject (globals.get());

    // The first engine creates the value 41, and the second raises it to 42 without declaring it.
    // The result is checked in the shared object itself as well as in the second engine's own
    // variable.
    ASSERT_TRUE (first.execute ("global shared = 41;").wasOk());
    ASSERT_TRUE (second.execute ("shared += 1; var seen = shared;").wasOk());
    EXPECT_EQ ((int) globals->getProperty ("shared"), 42);
    EXPECT_EQ ((int) rootValue (second, "seen"), 42);
}

TEST (Engine, IncludesOfEmbeddedScripts)
{
    NorvoJavascriptEngine engine;
    engine.setExternalScriptLoader ([] (const juce::String& name) -> juce::String {
        // Included twice by the script below, and the counter is expected to reach 2: text that
        // comes from the loader runs at each include. Files read from disk behave differently, as
        // IncludesFromDiskAreReadOnce shows.
        if (name == "lib.js")
            return "counter = counter + 1;";
        if (name == "ns.js")
            return "namespace Lib { const var k = 5; }";
        if (name == "broken.js")
            return "var a = 1;\nvar b = ;";
        return {};
    });

    auto included = engine.execute ("var counter = 0;\ninclude(\"lib.js\");\ninclude(\"lib.js\");\ninclude(\"ns.js\");\nvar k = Lib.k;");
    ASSERT_TRUE (included.wasOk()) << included.getErrorMessage();
    EXPECT_EQ ((int) rootValue (engine, "counter"), 2);
    EXPECT_EQ ((int) rootValue (engine, "k"), 5);

    NorvoJavascriptEngine other;
    other.setExternalScriptLoader ([] (const juce::String&) { return juce::String ("var a = 1;\nvar b = ;"); });
    EXPECT_EQ (other.execute ("include('broken.js');").getErrorMessage(), "broken.js (2): Found ';' when expecting an expression ");
}

TEST (Engine, NestedCallsOfOneInlineFunctionKeepTheirOwnParameters)
{
    NorvoJavascriptEngine engine;
    // `a` is read after the nested call returns, so a call that shared its parameters would spoil
    // the result. f(3, 0) gives 3, f(2, 1) gives 200 + 3 = 203, and f(1, 2) gives 100 + 203 = 303.
    ASSERT_TRUE (engine.execute ("inline function f(a, depth)\n"
                                 "{\n"
                                 "    if (depth == 0) return a;\n"
                                 "    local inner = f(a + 1, depth - 1);\n"
                                 "    return a * 100 + inner;\n"
                                 "}\n"
                                 "var r = f(1, 2);")
                     .wasOk());
    EXPECT_EQ ((int) rootValue (engine, "r"), 100 + 200 + 3);
}

TEST (Engine, MoreThanFiveArgumentsOnTheSlotPathsAreRefused)
{
    NorvoJavascriptEngine engine;
    // The call goes through the variable `g`, so the message names the general limit of 5 and not
    // the single parameter that `f` declares. Plain functions are not bound by that limit: the
    // seven arguments further down give 1 + 7 = 8.
    EXPECT_EQ (engine.execute ("inline function f(a) { return a; }\nvar g = f;\ng(1, 2, 3, 4, 5, 6);").getErrorMessage(),
               "Line 3, column 2: Too many arguments: 6 (Expected: at most 5) ");

    NorvoJavascriptEngine withFunction;
    ASSERT_TRUE (withFunction.execute ("function h(a, b, c, d, e, f, g) { return a + g; }\nvar r = h(1, 2, 3, 4, 5, 6, 7);").wasOk());
    EXPECT_EQ ((int) rootValue (withFunction, "r"), 8);
}

TEST (Engine, InlineFunctionsKeepLocalsApartPerThread)
{
    NorvoJavascriptEngine engine;
    auto a = engine.registerCallbackName ("onA", 0, 1.0);
    auto b = engine.registerCallbackName ("onB", 0, 1.0);

    // Each callback passes its own number to the shared `work`, which compares its local with its
    // parameter after 50 steps. If the threads shared that storage, a 1 could meet a 2 and the
    // comparison would fail. The flags change only from 1 to 0, so a single mix-up in any run
    // stays visible at the end.
    ASSERT_TRUE (engine.execute ("reg okA = 1; reg okB = 1;\n"
                                 "inline function work(x) { local t = x; for (i = 0; i < 50; i++) t = t + 0; return t == x; }\n"
                                 "function onA() { local n = 0; while (n++ < 200) if (! work(1)) okA = 0; }\n"
                                 "function onB() { local n = 0; while (n++ < 200) if (! work(2)) okB = 0; }")
                     .wasOk());

    auto run = [&engine] (int index) {
        for (int i = 0; i < 20; ++i)
            engine.executeCallback (index);
    };

    // Each thread makes 20 runs of 200 calls, 4000 in all, to give the two a good chance of
    // overlapping. Both are joined before the registers are read.
    std::thread t1 (run, a), t2 (run, b);
    t1.join();
    t2.join();

    auto& registers = engine.getRootObject()->getSpecialData().varRegister;
    // Registers are numbered in the order of declaration, so 0 is okA and 1 is okB.
    EXPECT_EQ ((int) *registers.getVarPointer (0), 1);
    EXPECT_EQ ((int) *registers.getVarPointer (1), 1);
}

TEST (Engine, RegistersHoldThirtyTwoNames)
{
    NorvoJavascriptEngine::RootObject::RegisterStorage storage;

    // Adds r0 to r32, which is 33 names. The last one is dropped without an error: the count stays
    // at 32 and its index is -1.
    for (int i = 0; i < 33; ++i)
        storage.addRegister ("r" + juce::String (i), i);

    EXPECT_EQ (storage.getNumUsedRegisters(), 32);
    EXPECT_EQ (storage.getRegisterIndex ("r32"), -1);

    // A name that already exists keeps its place and takes the new value, even when the storage is
    // full.
    storage.addRegister ("r3", 99);
    EXPECT_EQ ((int) *storage.getVarPointer (3), 99);
}

TEST (Engine, EvaluateReadsOneExpressionInTheRootScope)
{
    NorvoJavascriptEngine engine;
    ASSERT_TRUE (engine.execute ("var a = 20; const var B = 2;").wasOk());
    // Reading stops once one expression is complete, so the words after `a + B` cause no error.
    // The result is 20 + 2 = 22.
    EXPECT_EQ ((int) engine.evaluate ("a + B ignored tokens"), 22);

    juce::Result r = juce::Result::ok();
    // The failure comes back through the optional result pointer. Column 4 is the position just
    // past the three characters of the text.
    engine.evaluate ("a +", &r);
    EXPECT_EQ (r.getErrorMessage(), "Line 1, column 4: Found eof when expecting an expression ");
}

TEST (Engine, FunctionObjectsCloneFromTheirSource)
{
    NorvoJavascriptEngine engine;
    ASSERT_TRUE (engine.execute ("var base = 1; var f = function [base](a, b) { return a * b + base; };\nvar g = f;").wasOk());

    // The pointer does not own the object. The temporary `var` is gone after this statement, but
    // the engine's root still holds the function, so `engine` has to stay alive while `f` is used.
    auto* f = dynamic_cast<NorvoJavascriptEngine::RootObject::FunctionObject*> (rootValue (engine, "f").getDynamicObject());
    ASSERT_NE (f, nullptr);
    // The function was written without a name, so its parameter list serves as the name. The
    // location is onInit because it was created by top-level code.
    EXPECT_EQ (f->functionName, "(a, b)");
    EXPECT_EQ (f->locationName, "onInit");

    auto copy = f->clone();
    auto* c = dynamic_cast<NorvoJavascriptEngine::RootObject::FunctionObject*> (copy.get());
    ASSERT_NE (c, nullptr);
    EXPECT_EQ (c->parameters, f->parameters);
    EXPECT_EQ (c->functionCode, f->functionCode);
    // The clone is built from parameters and source text alone. The value captured through
    // `[base]` belongs to the original object and is not carried over.
    EXPECT_EQ (c->capturedValues.size(), 0);
}

TEST (Engine, ScopedSetterPutsTheOldValueBackAlsoOnErrors)
{
    using RO = NorvoJavascriptEngine::RootObject;
    NorvoJavascriptEngine engine;
    ASSERT_TRUE (engine.execute ("var target = 1;").wasOk());

    RO::SourceLocation location ("x", {});
    RO::BlockStatement block (location);
    // Scoped statements are kept in a list apart from the ordinary ones. The block has to apply
    // them before its statements run and undo them on the way out.
    block.scopedStatements.push_back (std::make_unique<RO::ScopedSetter> (location,
                                                                          std::make_unique<RO::UnqualifiedName> (location, "target", false),
                                                                          std::make_unique<RO::LiteralValue> (location, 2)));

    // Checks from inside the block that the setter has already put 2 into `target`, then leaves by
    // an exception. The old value 1 can thus come back only through cleanup during unwinding, not
    // at a normal end of the block.
    struct Throwing : public RO::Statement
    {
        using Statement::Statement;
        ResultCode perform (const RO::Scope& s, norvo::script::Value*) const override
        {
            EXPECT_EQ ((int) s.root->getProperty ("target"), 2);
            location.throwError ("stop");
        }
    };

    block.statements.push_back (std::make_unique<Throwing> (location));

    auto* root = engine.getRootObject();
    const RO::Scope scope (nullptr, root, root);
    EXPECT_THROW (block.perform (scope, nullptr), RO::Error);
    EXPECT_EQ ((int) rootValue (engine, "target"), 1);
}

TEST (Engine, ColourArgumentsFromNumbersAndTexts)
{
    EXPECT_EQ (norvo::getColourValueFromVar ("0xFF00FF00"), 0xFF00FF00u);
    // The cast to a 64-bit integer is needed because the value does not fit a signed 32-bit one.
    // The decimal text on the next line is the same number, 255 * 16777216 + 65280 = 4278255360.
    EXPECT_EQ (norvo::getColourValueFromVar ((juce::int64) 0xFF00FF00), 0xFF00FF00u);
    EXPECT_EQ (norvo::getColourValueFromVar ("4278255360"), 0xFF00FF00u);
    // Doubles and booleans are not converted by value: 1.5 does not become 1, nor does `true`.
    // Both give 0.
    EXPECT_EQ (norvo::getColourValueFromVar (1.5), 0u);
    EXPECT_EQ (norvo::getColourValueFromVar (true), 0u);
}

TEST (Engine, EvaluationSeesTheVariablesOfAStoppedCallback)
{
    NorvoJavascriptEngine engine;
    auto index = engine.registerCallbackName ("onNoteOn", 2, 10.0);
    ASSERT_TRUE (engine.execute ("var g = 100;\nfunction onNoteOn(note, velocity) { local gain = 2; }").wasOk());
    // The callback is never executed here. The parameter is set directly, which is enough for
    // `note` to have a value, and the debug text below stays at 0.00%.
    engine.setCallbackParameter (index, 0, 60);

    auto* root = engine.getRootObject();
    auto* callback = root->getSpecialData().callbacks[index].get();
    auto scope = callback->createScope (root);
    // Parameters come first in the scope, in order, followed by the locals: note is 0, velocity 1
    // and gain 2.
    EXPECT_EQ (scope->getProperties().getName (0).toString(), "note");
    EXPECT_EQ (scope->getProperties().getName (2).toString(), "gain");
    EXPECT_EQ (callback->getDebugValue(), "0.00%");

    // Makes the callback the current source of local names, as if a run had stopped inside it.
    // Evaluation then finds `note` = 60 there and `g` = 100 in the root, which gives 160.
    root->localScopeCreators.get() = juce::WeakReference<NorvoJavascriptEngine::RootObject::LocalScopeCreator> (callback);
    EXPECT_EQ ((int) engine.evaluate ("note + g"), 160);
}

TEST (Engine, FunctionsInTheSharedGlobalsOutliveTheirEngine)
{
    juce::DynamicObject::Ptr globals (new juce::DynamicObject());

    {
        NorvoJavascriptEngine first;
        first.setGlobalObject (globals.get());
        auto onNoteOn = first.registerCallbackName ("onNoteOn", 1, 1.0);
        ASSERT_TRUE (first.execute ("namespace N { reg level = 5; }\n"
                                    "global readsRegister = function() { return N.level; };\n"
                                    "function onNoteOn(note) { global readsParameter = function() { return note; }; }")
                         .wasOk());
        first.setCallbackParameter (onNoteOn, 0, 64);
        ASSERT_TRUE (first.executeCallback (onNoteOn).wasOk());
        EXPECT_EQ ((int) first.evaluate ("readsRegister()"), 5);
    }

    NorvoJavascriptEngine second;
    second.setGlobalObject (globals.get());
    auto r = second.execute ("var a = readsRegister(); var b = readsParameter();");
    ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
    // The register belonged to the first engine, so reading it now gives a void value and no
    // error. It gave 5 while that engine existed. The parameter `note` still reads 64, because the
    // function holds on to it.
    EXPECT_TRUE (rootValue (second, "a").isVoid());
    EXPECT_EQ ((int) rootValue (second, "b"), 64);

    // Locals are destroyed in reverse order, so without this the functions would still be held by
    // `globals` after `second` is gone.
    globals->getProperties().clear();
}

TEST (Engine, SubscriptKeysFoldedFromCapturingFunctionsNeedNoScope)
{
    NorvoJavascriptEngine engine;
    // The key is the name of a function that captures `x`, a value that needs a scope to be read.
    // What matters is that the text runs without an error; the value of `v` is not checked.
    auto r = engine.execute ("var x = 1; var o = {}; var v = o[(function [x]() {}).name];");
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
}

TEST (Engine, IncludesFromDiskAreReadOnce)
{
    // The temporary file is deleted when this object is destroyed, so it has to outlive the
    // execute call.
    juce::TemporaryFile temp (".js");
    ASSERT_TRUE (temp.getFile().replaceWithText ("counter = counter + 1;"));
    auto path = temp.getFile().getFullPathName();

    NorvoJavascriptEngine engine;
    auto r = engine.execute ("var counter = 0;\ninclude(\"" + path + "\");\ninclude(\"" + path + "\");");
    ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
    // The second include of the same path is skipped, so the counter is 1 and one file is on
    // record.
    EXPECT_EQ ((int) rootValue (engine, "counter"), 1);
    EXPECT_EQ (engine.getRootObject()->getSpecialData().includedFiles.size(), 1);
}

// A file reached twice, directly or through two other includes, is declared once.
TEST (Engine, AFileReachedTwiceThroughIncludesIsDeclaredOnce)
{
    const brindle::test::ScratchFolder scratch;
    const auto& dir = scratch.folder;
    auto pathOf = [&dir] (const char* name) { return dir.getChildFile (name).getFullPathName(); };

    ASSERT_TRUE (dir.getChildFile ("common.js").replaceWithText ("namespace Common { const var k = 5; }\nconst var twice = 2;"));
    ASSERT_TRUE (dir.getChildFile ("a.js").replaceWithText ("include(\"" + pathOf ("common.js") + "\");\nvar fromA = Common.k;"));
    ASSERT_TRUE (dir.getChildFile ("b.js").replaceWithText ("include(\"" + pathOf ("common.js") + "\");\nvar fromB = Common.k * twice;"));

    auto includeOf = [&pathOf] (const char* name) { return "include(\"" + pathOf (name) + "\");\n"; };
    // The target is the object the method is called on, and the new link is the argument. `true`
    // replaces a link that already exists.
    ASSERT_TRUE (dir.getChildFile ("common.js").createSymbolicLink (dir.getChildFile ("linked.js"), true));

    struct Case
    {
        const char* name;
        juce::String code;
        int fromA, fromB;
    };

    // The control case shows that the folder and the paths work, so a failure in the others points
    // to the repeated include. The dotted paths are joined as text because getChildFile would
    // resolve the dots. In the shared-include case fromB is 5 * 2 = 10, while the others read
    // `twice` directly and get 2.
    const Case cases[] = {
        { "one include (control)", includeOf ("common.js") + "var fromA = Common.k; var fromB = twice;", 5, 2 },
        { "one file twice", includeOf ("common.js") + includeOf ("common.js") + "var fromA = Common.k; var fromB = twice;", 5, 2 },
        { "two files with a shared include", includeOf ("a.js") + includeOf ("b.js"), 5, 10 },
        { "one file by two paths", includeOf ("common.js") + "include(\"" + dir.getFullPathName() + "/./common.js\");\nvar fromA = Common.k; var fromB = twice;", 5, 2 },
        { "one file and a link to it", includeOf ("common.js") + includeOf ("linked.js") + "var fromA = Common.k; var fromB = twice;", 5, 2 },
        { "one file through a folder and back", includeOf ("common.js") + "include(\"" + dir.getFullPathName() + "/../" + dir.getFileName() + "/common.js\");\nvar fromA = Common.k; var fromB = twice;", 5, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        NorvoJavascriptEngine engine;
        auto r = engine.execute (c.code);
        EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();

        // Goes on to the next case instead of ending the test, and leaves out value checks that
        // would mean nothing after a failed run.
        if (r.failed())
            continue;

        EXPECT_EQ ((int) rootValue (engine, "fromA"), c.fromA);
        EXPECT_EQ ((int) rootValue (engine, "fromB"), c.fromB);
    }
}

// The inline functions of one parameter count, or of any for -1: the root namespace's by name
// first, then each namespace's with its name, in the order they were declared; plain functions
// are not listed.
TEST (Engine, InlineFunctionsAreListedByParameterCount)
{
    NorvoJavascriptEngine engine;
    ASSERT_TRUE (engine.execute ("inline function second(x) { return x; }\n"
                                 "namespace Ns { inline function pair(a, b) { return a + b; } inline function one(v) { return v; } }\n"
                                 "inline function none() { return 0; }\n"
                                 "function plain(x) { return x; }\n"
                                 "inline function first(y) { return y; }\n"
                                 "namespace Other { inline function last(z) { return z; } }")
                     .wasOk());

    // `plain` takes one parameter as well but is absent. `second` precedes `first` because the
    // order is that of declaration, not of the alphabet, and Ns.one follows both although it was
    // declared before `first`.
    EXPECT_EQ (engine.getInlineFunctionNames (1), juce::StringArray ({ "second", "first", "Ns.one", "Other.last" }));
    EXPECT_EQ (engine.getInlineFunctionNames (0), juce::StringArray ({ "none" }));
    EXPECT_EQ (engine.getInlineFunctionNames (2), juce::StringArray ({ "Ns.pair" }));
    EXPECT_EQ (engine.getInlineFunctionNames (-1), juce::StringArray ({ "second", "none", "first", "Ns.pair", "Ns.one", "Other.last" }))
        << "-1 lists them all";
    // An engine that has executed nothing gives an empty list.
    EXPECT_TRUE (NorvoJavascriptEngine().getInlineFunctionNames (1).isEmpty());
}
