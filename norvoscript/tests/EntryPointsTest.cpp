/*
 * Tests the ways in which native code and the script engine reach each other: calling a script
 * function by its value, holding it as a weak callback, breakpoints thrown through script code,
 * and native objects offered to scripts. The fixture runs one small script in a fresh engine
 * before each of its tests. That script's `calls` counter tells a test whether, and how often,
 * `add` has run. The ScriptingObjectBases tests do without the fixture and build their own
 * objects.
 */
#include "norvoscript/interpreter/RootObject.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using norvo::NorvoJavascriptEngine;
using norvo::WeakCallbackHolder;

namespace
{
juce::var callArgs (NorvoJavascriptEngine& engine, const char* name, std::initializer_list<juce::var> values, juce::Result* r = nullptr)
{
    // NativeFunctionArgs keeps only a bare pointer to the arguments, so this array has to live
    // until the call returns.
    juce::Array<juce::var> a (values);
    return engine.callFunctionWithErrorHandling (engine.getRootObject()->getProperty (name),
                                                 juce::var::NativeFunctionArgs ({}, a.getRawDataPointer(), a.size()), r);
}

struct EntryPoints : public ::testing::Test
{
    void SetUp() override
    {
        // `scaled` reads `k` from its this object, so its result shows which object the call ran
        // on.
        auto r = engine->execute ("var calls = 0;\n"
                                  "function add(a, b) { calls++; return a + b; }\n"
                                  "function fails(a) { return a.noSuchMethod(); }\n"
                                  "inline function scaled(x) { return x * this.k; }\n"
                                  "const var f = add;\n"
                                  "const var g = scaled;\n");
        // A fatal failure here makes gtest skip the test body, so no test runs against a
        // half-built script.
        ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
    }

    // Follows the `engine` pointer at every call, so after a test replaces the engine it reads
    // from the new one.
    juce::var root (const char* name) { return engine->getRootObject()->getProperty (name); }

    std::unique_ptr<NorvoJavascriptEngine> engine = std::make_unique<NorvoJavascriptEngine>();
};
} // namespace

TEST_F (EntryPoints, NativeCodeCallsScriptFunctions)
{
    // Starts as failed, so the wasOk check below proves that the call wrote its result.
    auto r = juce::Result::fail ("");
    EXPECT_EQ ((int) callArgs (*engine, "add", { 2, 3 }, &r), 5);
    EXPECT_TRUE (r.wasOk());

    // The argument is a plain number without that method. The script error comes back through `r`
    // with a void return value, not as an exception.
    auto v = callArgs (*engine, "fails", { 1 }, &r);
    EXPECT_TRUE (v.isVoid());
    EXPECT_TRUE (r.failed());
    EXPECT_TRUE (r.getErrorMessage().contains ("Unknown function 'noSuchMethod'")) << r.getErrorMessage();

    // `calls` holds a number, not a function: the call yields void and counts as a success. `r`
    // still held the failure from above, so it must have been overwritten.
    EXPECT_TRUE (callArgs (*engine, "calls", {}, &r).isVoid());
    EXPECT_TRUE (r.wasOk());
}

TEST_F (EntryPoints, InlineFunctionsGetTheirThisAndPutTheOldOneBack)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("k", 10);
    juce::var self (o), argument (4);

    // `g` was declared as a const var, so the function is fetched from the const objects.
    auto function = engine->getRootObject()->getSpecialData().constObjects["g"];
    ASSERT_TRUE (function.isObject());

    auto r = juce::Result::ok();
    // With `k` = 10 in `self` and the argument 4, `x * this.k` gives 40.
    EXPECT_EQ ((int) engine->callFunctionWithErrorHandling (function, juce::var::NativeFunctionArgs (self, &argument, 1), &r), 40);
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
    EXPECT_TRUE (engine->getRootObject()->currentThisObject.get().isVoid());
}

TEST_F (EntryPoints, BreakpointsBecomeReportedErrors)
{
    struct Listener : NorvoJavascriptEngine::Breakpoint::Listener
    {
        void breakpointReached (int index) override { reached.add (index); }
        juce::Array<int> reached;
    };

    Listener listener;
    // Registered first and destroyed before the breakpoint is hit. The engine has to get past this
    // dead entry and still reach the live listener.
    auto gone = std::make_unique<Listener>();
    engine->addBreakpointListener (gone.get());
    engine->addBreakpointListener (&listener);
    gone.reset();

    // The native function throws the breakpoint from inside the script function `halts`. The
    // exception passes through the script call and ends as a failed result in
    // callFunctionWithErrorHandling.
    engine->registerNativeObject ("stop", juce::var::NativeFunction ([] (const juce::var::NativeFunctionArgs&) -> juce::var {
                                      NorvoJavascriptEngine::Breakpoint bp;
                                      // Listeners receive this index as it is, while the error
                                      // message counts from one: index 0 is reported as
                                      // "Breakpoint 1".
                                      bp.index = 0;
                                      bp.lineNumber = 3;
                                      bp.localScope = new juce::DynamicObject();
                                      bp.localScope->setProperty ("seen", 7);
                                      // Local values turn up as properties of the root object
                                      // after the hit, so `seen` can be read there as 7. The entry
                                      // named `this` is left out.
                                      bp.localScope->setProperty ("this", 8);
                                      throw bp;
                                  }));

    ASSERT_TRUE (engine->execute ("function halts() { stop(); }").wasOk());

    auto r = juce::Result::ok();
    callArgs (*engine, "halts", {}, &r);
    EXPECT_TRUE (r.getErrorMessage().contains ("Breakpoint 1 was hit")) << r.getErrorMessage();
    EXPECT_EQ (listener.reached, juce::Array<int> ({ 0 }));
    EXPECT_EQ ((int) root ("seen"), 7);
    EXPECT_FALSE (engine->getRootObject()->hasProperty ("this"));
}

// A breakpoint listener that adds listeners from inside its call: the one listed after it still
// hears the breakpoint once.
TEST_F (EntryPoints, ABreakpointListenerThatAddsListenersSkipsNoOther)
{
    struct Listener : NorvoJavascriptEngine::Breakpoint::Listener
    {
        void breakpointReached (int index) override
        {
            reached.add (index);

            // Only `adder` sets a function, and calling an empty std::function would throw.
            if (onReach)
                onReach();
        }

        juce::Array<int> reached;
        std::function<void()> onReach;
    };

    Listener adder, next;
    // Sized up front, because the engine is given the addresses of these elements and they must
    // not move. With 64 additions, a listener list kept in one growing block would probably be
    // reallocated in the middle of the notification.
    std::vector<Listener> added (64);
    adder.onReach = [&] {
        for (auto& l : added)
            engine->addBreakpointListener (&l);
    };

    engine->addBreakpointListener (&adder);
    engine->addBreakpointListener (&next);
    engine->registerNativeObject ("stop", juce::var::NativeFunction ([] (const juce::var::NativeFunctionArgs&) -> juce::var {
                                      NorvoJavascriptEngine::Breakpoint bp;
                                      bp.index = 2;
                                      throw bp;
                                  }));

    ASSERT_TRUE (engine->execute ("function halts() { stop(); }").wasOk());
    auto r = juce::Result::ok();
    callArgs (*engine, "halts", {}, &r);

    // Only these two are checked; whether the added listeners hear the same breakpoint is left
    // open.
    EXPECT_EQ (adder.reached, juce::Array<int> ({ 2 }));
    EXPECT_EQ (next.reached, juce::Array<int> ({ 2 }));
}

TEST_F (EntryPoints, WeakCallbacksCallWhileTheirScriptLives)
{
    WeakCallbackHolder holder (nullptr, engine.get(), root ("add"), 2);
    ASSERT_FALSE (holder.isEmpty());

    const juce::var args[] = { 20, 22 };
    juce::var result;
    EXPECT_TRUE (holder.callSync (args, 2, &result).wasOk());
    EXPECT_EQ ((int) result, 42);

    auto copy = holder;
    // No task handler is set in this test, so `call` runs the function at once. Together with the
    // callSync above, that brings `calls` to 2.
    EXPECT_TRUE (copy.call (args, 2).wasOk());
    EXPECT_EQ ((int) root ("calls"), 2);

    // a recompile makes a new engine: the old callbacks fall empty
    auto function = root ("add");
    // `function` keeps the old function object alive across the swap, so the holders fall empty
    // because their engine is gone, not because the function was released.
    engine = std::make_unique<NorvoJavascriptEngine>();
    ASSERT_TRUE (engine->execute ("var calls = 0;").wasOk());

    // Calling an emptied holder does nothing and reports success. The new script's own `calls`
    // therefore stays at 0.
    EXPECT_TRUE (holder.callSync (args, 2, &result).wasOk());
    EXPECT_TRUE (copy.call (args, 2).wasOk());
    EXPECT_EQ ((int) root ("calls"), 0);
    EXPECT_TRUE (holder.isEmpty());
    EXPECT_EQ (holder.createDebugInformation ("timerCallback")->getTypeNumber(), 2);
}

TEST_F (EntryPoints, CallbackDebugEntriesAndTheSharedPreprocessor)
{
    WeakCallbackHolder holder (nullptr, engine.get(), root ("add"), 2);
    auto entry = holder.createDebugInformation ("timerCallback");
    EXPECT_EQ (entry->getTypeNumber(), 5);
    EXPECT_EQ (entry->getNameText(), "%PARENT%.timerCallback");
    EXPECT_EQ (entry->getInsertText(), "add");

    // The first engine fills the empty slot with its preprocessor, and the second takes over what
    // it finds there, so all three pointers are equal.
    juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> slot;
    NorvoJavascriptEngine first (slot), second (slot);
    EXPECT_NE (first.getPreprocessor(), nullptr);
    EXPECT_EQ (first.getPreprocessor(), second.getPreprocessor());
    EXPECT_EQ (first.getPreprocessor(), slot.get());
}

TEST_F (EntryPoints, WeakCallbacksPassOnTheArgumentsTheyAreGiven)
{
    struct Source : norvo::DebugableObjectBase
    {
        juce::Identifier getObjectName() const override { return "Timer"; }
    } source;

    WeakCallbackHolder holder (nullptr, engine.get(), root ("add"), 2);
    holder.registerAsSource (&source, "timerCallback");
    EXPECT_EQ (holder.getDebugName(), "Timer.timerCallback");

    std::vector<std::function<juce::Result()>> queued;
    engine->callbackTaskHandler = [&queued] (std::function<juce::Result()> task, bool) { queued.push_back (std::move (task)); };

    const juce::var one[] = { 1 };
    const juce::var withUndefined[] = { 1, juce::var::undefined() };
    // A call with fewer arguments than `add` has parameters, and one with an explicit undefined,
    // must both run without an error.
    EXPECT_TRUE (holder.call (one, 1).wasOk());
    EXPECT_TRUE (holder.call (withUndefined, 2).wasOk());
    ASSERT_EQ (queued.size(), 2u);

    for (auto& task : queued)
        EXPECT_TRUE (task().wasOk());

    EXPECT_EQ ((int) root ("calls"), 2);
    // The handler refers to the local `queued`, which is destroyed before the fixture's engine, so
    // it is taken out here.
    engine->callbackTaskHandler = nullptr;

    // A copy does not take over the source registration, so its debug name is empty.
    EXPECT_TRUE (WeakCallbackHolder (holder).getDebugName().isEmpty());

    // The number 5 can't be called, so the holder is empty from the start and calling it succeeds
    // without effect.
    WeakCallbackHolder notCallable (nullptr, engine.get(), 5, 0);
    EXPECT_TRUE (notCallable.isEmpty());
    EXPECT_TRUE (notCallable.callSync (nullptr, 0).wasOk());
}

TEST_F (EntryPoints, AsynchronousCallsGoToTheTaskHandler)
{
    std::vector<std::function<juce::Result()>> queued;
    engine->callbackTaskHandler = [&queued] (std::function<juce::Result()> task, bool) { queued.push_back (std::move (task)); };

    WeakCallbackHolder holder (nullptr, engine.get(), root ("add"), 2);
    const juce::var args[] = { 1, 2 };
    // Success here means only that the task was handed over: `calls` remains 0 until the queued
    // task is run.
    EXPECT_TRUE (holder.call (args, 2).wasOk());
    EXPECT_EQ ((int) root ("calls"), 0);
    ASSERT_EQ (queued.size(), 1u);
    EXPECT_TRUE (queued[0]().wasOk());
    EXPECT_EQ ((int) root ("calls"), 1);
}

TEST (ScriptingObjectBases, ApiTablesAndHandles)
{
    struct Api : norvo::ConstScriptingObject
    {
        Api() : ConstScriptingObject (nullptr, 9)
        {
            // The table is declared with 9 entries but offered 10 constants: C0 to C8 are kept and
            // C9 is dropped.
            for (int i = 0; i < 10; ++i)
                addConstant ("C" + juce::String (i), i);

            // Added out of order on purpose. The names come back sorted with capitals first: B, a,
            // b.
            for (auto* n : { "b", "a", "B" })
                addFunction (n, 0, [] (ApiClass&, const juce::var*) { return juce::var(); });

            // One more than the 64 that are kept, so `f64` is dropped. The three functions without
            // arguments don't use up that room, which gives 67 names in all.
            for (int i = 0; i < 65; ++i)
                addFunction ("f" + juce::String (i), 1, [] (ApiClass&, const juce::var* a) { return a[0]; });
        }

        juce::Identifier getObjectName() const override { return "Thing"; }
    };

    Api api;
    EXPECT_EQ (api.getOwningProcessor(), nullptr);
    EXPECT_EQ (api.getInstanceName(), juce::Identifier ("Thing"));
    EXPECT_FALSE (api.checkObjectIsValid()) << "it refers to no object that could exist";

    juce::Array<juce::Identifier> constants;
    api.getAllConstants (constants);
    EXPECT_EQ (constants.size(), 9);
    EXPECT_EQ (constants.getLast(), juce::Identifier ("C8"));

    juce::Array<juce::Identifier> names;
    api.getAllFunctionNames (names);
    EXPECT_EQ (names.size(), 3 + 64);
    EXPECT_EQ (names[0], juce::Identifier ("B"));
    EXPECT_EQ (names[1], juce::Identifier ("a"));
    EXPECT_FALSE (names.contains ("f64"));

    EXPECT_EQ (norvo::AssignableObject::getIndexedName (-1).toString(), "%PARENT%[-1]");

    // A declared entry that no constant took holds the void value, as positions outside do.
    struct Sparse : norvo::ConstScriptingObject
    {
        Sparse() : ConstScriptingObject (nullptr, 2) { addConstant ("X", 3); }
        juce::Identifier getObjectName() const override { return "Sparse"; }
    } sparse;

    // Counts the declared size, not the constants added: 2, though only X was set.
    EXPECT_EQ (sparse.getNumChildElements(), 2);
    EXPECT_EQ (sparse.getChildElement (0)->getValueText(), "3");

    for (int i : { 1, 2, -1 })
        EXPECT_TRUE (sparse.getConstantValue (i).isVoid()) << i;

    struct Table : norvo::AssignableObject
    {
        void assign (int, const juce::var&) override {}
        juce::var getAssignedValue (int index) const override { return index * 2; }
        int getCachedIndex (const juce::var& v) const override { return (int) v; }
    };

    norvo::AssignableObject::IndexedValue value;
    value.index = 3;
    {
        Table table;
        // The value looks up its object at each call, giving 3 * 2 = 6 while the table lives. Once
        // the table is destroyed at the end of this block, the same call gives void.
        value.object = &table;
        EXPECT_EQ ((int) value(), 6);
    }
    EXPECT_TRUE (value().isVoid());
}

TEST (ScriptingObjectBases, ScriptsIndexAssignableObjects)
{
    struct Slots : public juce::ReferenceCountedObject,
                   public norvo::AssignableObject
    {
        // Indexes outside 0 to 15 are ignored on writing and read as void.
        void assign (int index, const juce::var& v) override
        {
            if (juce::isPositiveAndBelow (index, 16))
                values[index] = v;
        }

        juce::var getAssignedValue (int index) const override { return juce::isPositiveAndBelow (index, 16) ? values[index] : juce::var(); }
        // Turns any script index into a slot by the var's own int conversion: 2.7 becomes 2,
        // '12abc' becomes 12 and 'x' becomes 0.
        int getCachedIndex (const juce::var& v) const override { return (int) v; }

        juce::var values[16];
    };

    juce::ReferenceCountedObjectPtr<Slots> slots (new Slots());
    NorvoJavascriptEngine engine;
    engine.registerNativeObject ("slots", juce::var (slots.get()));

    // 'zero' is written through 'x' and read back from slot 0, while slots[2.7] finds what was
    // stored at 2.
    ASSERT_TRUE (engine.execute ("slots[2] = 'two'; slots['12abc'] = 12; slots['x'] = 'zero'; var read = [slots[2.7], slots[12], slots[0]];").wasOk());
    EXPECT_EQ (juce::JSON::toString (engine.getRootObject()->getProperty ("read"), true), "[\"two\", 12, \"zero\"]");
}
