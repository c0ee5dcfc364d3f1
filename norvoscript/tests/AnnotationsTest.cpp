#include "engine/core/dispatch/library/ProcessorHandler.h"
#include "norvoscript/interpreter/RootObject.h"
#include "tests/support/NorvoScriptRunner.h"

#include <gtest/gtest.h>

#include <functional>

using norvo::NorvoJavascriptEngine;

namespace
{
// Takes no real lock: it writes each request into events in call order, so a missing, doubled or
// misplaced unlock changes the joined string.
struct RecordingLocks : public norvo::EngineLockHandler
{
    // Answers from heldOutside alone and not from the locks taken through lock(). A nested .lock
    // of a type the script already took is therefore reported as not held here.
    bool currentThreadHoldsLock (int type) const override { return heldOutside.contains (type); }

    int lock (int type) override
    {
        // Noted before the refusal is decided, so a refused request still leaves its "lock 2" in
        // events, with no unlock to follow.
        events.add ("lock " + juce::String (type));
        // -1 grants the lock. The 3 is a refusal, which the script's error reports as
        // PossibleDeadlock.
        return type == refusedType ? 3 : -1;
    }

    void unlock (int type) override { events.add ("unlock " + juce::String (type)); }

    juce::StringArray events;
    juce::Array<int> heldOutside;
    // With this default a lock of type -1 would be refused; a test that wants to lock that type
    // must set another value first.
    int refusedType = -1;
};

struct Threads : public norvo::ApiClass
{
    Threads() : ApiClass (2)
    {
        // Threads.Scripting and a plain 1 name the same lock, which the nested-lock script relies
        // on.
        addConstant ("Scripting", 1);
        addConstant ("Audio", 4);
    }

    juce::Identifier getObjectName() const override { return "Threads"; }
};

// Reference counted, so a script value and the test's own pointer can share it. It only stores the
// flag and keeps each resend, so the size of resent tells how often a bypass was really lifted.
struct Broadcaster : public juce::ReferenceCountedObject,
                     public norvo::BypassableBroadcaster
{
    bool isBypassed() const override { return bypassed; }
    void setBypassed (bool b) override { bypassed = b; }
    void resendLastMessage (const juce::var& mode) override { resent.add (mode); }

    bool bypassed = false;
    juce::Array<juce::var> resent;
};

struct LockedEngine
{
    LockedEngine()
    {
        engine.registerApiClass (new Threads());
        engine.setLockHandler (&locks);
        // The script's notes go into the list the locks write to, which is what makes "lock
        // 1,x,unlock 1" prove that the body ran under the lock. The function captures this, so a
        // LockedEngine has to stay where it was built.
        engine.registerNativeObject ("note", juce::var::NativeFunction ([this] (const juce::var::NativeFunctionArgs& a) {
                                         locks.events.add (a.arguments[0].toString());
                                         return juce::var();
                                     }));
    }

    // Declared before the engine, hence destroyed after it: the engine keeps a pointer to the
    // locks, and its note function writes into them.
    RecordingLocks locks;
    NorvoJavascriptEngine engine;
};
} // namespace

// f(true) prints the 5 that .set put into x, f(false) skips the setter and prints 1, and the last
// print finds 1 again. The aids add nothing to the printed text, and .before(x, 1) and .after(x,
// 2) leave x alone.
TEST (Annotations, SetterAndDebuggingAids)
{
    EXPECT_EQ (brindle::test::runNorvoScript ("var x = 1;\n"
                                              "function f(c) {\n"
                                              "  .if (c): set(x, 5)\n"
                                              "  .print('x') .dump(x, c) .count(1) .profile('p') .trace('t') .noop(x) .before(x, 1) .after(x, 2)\n"
                                              "  print(x);\n"
                                              "}\n"
                                              "f(true); f(false); print(x);"),
               "5\n1\n1");
}

// A block that runs again inside itself (a recursive function) leaves, on each way out, what that
// run entered: the value a setter found, and whether a condition let the annotation in.
TEST (Annotations, EveryRunOfABlockLeavesWhatItsOwnRunEntered)
{
    // In the first row f(3) makes four runs, raising a from 1 to 5. The return value is read while
    // the innermost setter still holds, so 5 is printed, and the four ways out bring a back to 1.
    // In the third row the run with n = 0 skips the setter, so f(2) stops at 3.
    const std::pair<const char*, const char*> values[] = {
        { "var a = 1; function f(n) { .set(a, a + 1); return n > 0 ? f(n - 1) : a; } print(f(3), a);", "5 1" },
        { "var a = 1; function f(n) { .if (n == 0): set(a, 9); return n > 0 ? f(n - 1) : a; } print(f(2), a);", "9 1" },
        { "var a = 1; function f(n) { .if (n > 0): set(a, a + 1); return n > 0 ? f(n - 1) : a; } print(f(2), a);", "3 1" },
        { "var a = 1; function f() { .set(a, 2); return a; } print(f(), a);", "2 1" },
    };

    for (const auto& [code, printed] : values)
        EXPECT_EQ (brindle::test::runNorvoScript (code), printed) << code;

    // Only the run with n = 1 takes the lock. A second "unlock 1" would mean that the run with n =
    // 0 had left a lock it never entered.
    LockedEngine e;
    ASSERT_TRUE (e.engine.execute ("function f(n) { .if (n > 0): lock(Threads.Scripting); note('n' + n); if (n > 0) f(n - 1); } f(1);").wasOk());
    EXPECT_EQ (e.locks.events.joinIntoString (","), "lock 1,n1,n0,unlock 1");

    // a bypass entered by the outer run only, and one entered by both, are both taken back
    juce::ReferenceCountedObjectPtr<Broadcaster> b (new Broadcaster());
    NorvoJavascriptEngine engine;
    engine.registerNativeObject ("bc", juce::var (b.get()));
    ASSERT_TRUE (engine.execute ("function f(n) { .if (n > 0): bypass(bc); if (n > 0) f(n - 1); } f(1);").wasOk());
    EXPECT_FALSE (b->bypassed);
    ASSERT_TRUE (engine.execute ("function g(n) { .bypass(bc); if (n > 0) g(n - 1); } g(2);").wasOk());
    EXPECT_FALSE (b->bypassed);
    // One resend for each of the two scripts: g(2) enters its block three times, but only the run
    // that switched the bypass on lifts it and resends.
    EXPECT_EQ (b->resent.size(), 2);
}

TEST (Annotations, MalformedAnnotationsAreRefused)
{
    struct Case
    {
        const char* code;
        const char* error;
    };

    // Each error is matched by a part of its message. A .defer path may not begin with a dot or a
    // star, .print takes a literal and no variable, and an empty statement between two annotations
    // already ends the block's start.
    for (auto& c : std::initializer_list<Case> {
             { "{ .dump(); }", "expected expressions" },
             { "{ .frobnicate(1); }", "unknown scope statement type frobnicate" },
             { "{ .defer('.a'); }", "unknown scope statement type defer" },
             { "{ .defer('*a'); }", "unknown scope statement type defer" },
             { "{ .print(x); }", "Found identifier when expecting literal" },
             { "{ var a = 1; .print('x'); }", "Scoped block statements must be added at the scope start." },
             { "{ .print('a'); ; .print('b'); }", "Scoped block statements must be added at the scope start." },
             { "{ .if (1) set(a, 1); }", "Found identifier when expecting ':'" },
         })
    {
        NorvoJavascriptEngine engine;
        auto r = engine.execute (c.code);
        EXPECT_TRUE (r.getErrorMessage().contains (c.error)) << c.code << ": " << r.getErrorMessage();
    }

    NorvoJavascriptEngine engine;
    // Annotations may follow one another without a semicolon. This engine was given no dispatch
    // root, and .defer still passes without an error.
    EXPECT_TRUE (engine.execute ("{ .defer('a.b.c.d.e') .print('a') .print('b'); }").wasOk());

    // a run notes what it entered in one word of bits
    juce::String many ("var x = 0; {");

    // Gives .set(x, 0) to .set(x, 63), exactly the 64 a block accepts; the .set(x, 64) appended
    // further down is the 65th and is refused.
    for (int i = 0; i < 64; ++i)
        many << " .set(x, " << i << ")";

    EXPECT_TRUE (engine.execute (many + " }").wasOk());
    EXPECT_TRUE (engine.execute (many + " .set(x, 64) }").getErrorMessage().contains ("A block takes at most 64 annotations"));
}

TEST (Annotations, LockHeldForTheBlockAndReleasedOnErrors)
{
    LockedEngine e;
    auto r = e.engine.execute ("function f() {\n"
                               "  .lock(Threads.Scripting);\n"
                               "  note('body');\n"
                               "  { .lock(1); note('nested'); }\n"
                               "  { .if (false): lock(Threads.Audio); note('skipped'); }\n"
                               "}\n"
                               "f();\n"
                               "function g() { .lock(Threads.Scripting); note('fails'); undefinedFunction(); }\n"
                               "g();");

    EXPECT_TRUE (r.failed());
    // The nested .lock(1) leaves no event although RecordingLocks says the type is not held, so
    // the engine goes by its own knowledge of what the outer block took. The false condition keeps
    // type 4 out altogether. In g the failing call skips the rest of the body, yet the unlock
    // still comes.
    EXPECT_EQ (e.locks.events.joinIntoString (","), "lock 1,body,nested,skipped,unlock 1,lock 1,fails,unlock 1");
}

TEST (Annotations, RefusedAndAlreadyHeldLocks)
{
    LockedEngine e;
    e.locks.refusedType = 2;
    e.locks.heldOutside.add (4);

    auto r = e.engine.execute ("{ .lock(Threads.Audio); note('audio held'); }\n"
                               "{ .lock(2); note('must not run'); }");

    // A type held from outside is neither taken nor released, so the first block leaves just its
    // note. The refused type 2 stops the second block before its body, and nothing is unlocked
    // since nothing was taken.
    EXPECT_EQ (e.locks.events.joinIntoString (","), "audio held,lock 2");
    EXPECT_TRUE (r.getErrorMessage().contains ("Error at acquiring SampleLock: PossibleDeadlock")) << r.getErrorMessage();
}

TEST (Annotations, LockTypeIsReadOnceAndSafely)
{
    LockedEngine e;
    // Run on its own, so that t already exists in the root object when the next script is parsed.
    ASSERT_TRUE (e.engine.execute ("var t = 1;").wasOk());
    ASSERT_TRUE (e.engine.execute ("function f() { .lock(t); note('x'); } t = 4; f(); f();").wasOk());
    // Both calls lock type 1 although t is 4 by then: the type was read before the script's own
    // statements ran, and it is not read again for each call.
    EXPECT_EQ (e.locks.events.joinIntoString (","), "lock 1,x,unlock 1,lock 1,x,unlock 1");

    // a parse without an engine has no root: only constant lock types are readable
    NorvoJavascriptEngine::RootObject::ScriptParser parser ("{ .lock(someName); }", {}, nullptr);
    EXPECT_THROW (parser.readStatementList(), NorvoJavascriptEngine::RootObject::Error);
}

TEST (Annotations, LockTypesBeyondAnIntAreRefusedBeforeAnyLock)
{
    // The values lie beyond a 64-bit integer, beyond a double, or just outside an int. 4294967296
    // is 2 to the power of 32, which would turn into lock type 0 if it were merely cut down to 32
    // bits.
    for (const char* type : { "9223372036854775808", "1e309", "-1e309", "0 / 0", "4294967296", "-2147483649" })
    {
        LockedEngine e;
        const auto code = juce::String ("function f() { .lock(") + type + "); note('x'); } f();";
        const auto r = e.engine.execute (code);

        EXPECT_TRUE (r.getErrorMessage().contains ("The lock type is not a number within the range of an int")) << code << ": " << r.getErrorMessage();
        // No "x" either: the refusal comes before the body as well as before the lock.
        EXPECT_TRUE (e.locks.events.isEmpty()) << code << ": " << e.locks.events.joinIntoString (",");
    }

    LockedEngine e;
    // Both ends of the int range are still valid types, so the check has to include its limits.
    ASSERT_TRUE (e.engine.execute ("{ .lock(2147483647); note('x'); } { .lock(-2147483648); note('y'); }").wasOk());
    EXPECT_EQ (e.locks.events.joinIntoString (","), "lock 2147483647,x,unlock 2147483647,lock -2147483648,y,unlock -2147483648");
}

TEST (Annotations, BypassHoldsBackAndResends)
{
    juce::ReferenceCountedObjectPtr<Broadcaster> b (new Broadcaster());
    NorvoJavascriptEngine engine;
    engine.registerNativeObject ("bc", juce::var (b.get()));
    // Lets the script read the flag while it is inside the block; from outside, only the state
    // after the block could be seen. The function holds a counted pointer of its own to the
    // broadcaster.
    engine.registerNativeObject ("check", juce::var::NativeFunction ([b] (const juce::var::NativeFunctionArgs&) { return juce::var (b->bypassed); }));

    ASSERT_TRUE (engine.execute ("var during = 0; { .bypass(bc); during = check(); }").wasOk());
    EXPECT_TRUE ((bool) engine.getRootObject()->getProperty ("during"));
    EXPECT_FALSE (b->bypassed);
    ASSERT_EQ (b->resent.size(), 1);
    EXPECT_FALSE ((bool) b->resent[0]);

    // A bypass that was already on belongs to someone else: the block leaves it on and resends
    // nothing, so the count stays at 1.
    b->bypassed = true;
    ASSERT_TRUE (engine.execute ("{ .bypass(bc); }").wasOk());
    EXPECT_TRUE (b->bypassed);
    EXPECT_EQ (b->resent.size(), 1);

    EXPECT_TRUE (engine.execute ("{ .bypass(5); }").getErrorMessage().contains ("expression is not a broadcaster"));
}

// Each run of a block enters and leaves its own annotations: a run of the same block within
// it (a recursion) and a condition that differs between the runs leave the outer run's value,
// lock and bypass as they were. An annotation standing alone as the body of an if, a loop or
// an else is a block of its own, left as soon as it is entered.
TEST (Annotations, EachRunOfABlockLeavesWhatItEntered)
{
    struct Case
    {
        const char* code;
        // The text the script prints, a line for each print, with a print's arguments parted by a
        // space.
        const char* output;
    };

    // In the a[i++] row i ends at 1; running the target again to put the value back would raise it
    // to 2 and write another element. In the o.a row g() swaps o for a new object while the value
    // is worked out, yet the 5 and later the old 1 go to the first object, still reachable as p.
    // The last row counts the calls of c(): a second one would choose b.
    for (const auto& c : std::initializer_list<Case> {
             { "var x = 0; function f() { { .set(x, 5); print(x); } } f(); print(x);", "5\n0" },
             { "var x = 0; function f(n) { { .set(x, n); if (n > 0) f(n - 1); } } f(2); print(x);", "0" },
             { "var x = 0; function f(n) { { .set(x, 9); if (n > 0) f(n - 1); } } f(2); print(x);", "0" },
             { "var x = 0; function f(n) { { .if (n > 0): set(x, 5); if (n > 0) f(n - 1); } } f(1); print(x);", "0" },
             { "var x = 0; function f(n) { { .if (n == 0): set(x, 5); if (n > 0) f(n - 1); else print(x); } } f(1); print(x);", "5\n0" },
             { "var x = 0; function f() { if (1) .set(x, 5); } f(); print(x);", "0" },
             { "var x = 0; function f() { if (0) {} else .set(x, 5); } f(); print(x);", "0" },
             { "var x = 0; for (var i = 0; i < 2; i++) .set(x, 5); print(x);", "0" },
             { "var x = 0; var i = 0; while (i++ < 2) .set(x, 5); print(x);", "0" },
             { "var x = 0; if (1) .print('p'); print(x);", "0" },
             { "var x = 0; function f(k) { switch (k) { case 1: .set(x, 5) print(x); break; } } f(1); print(x);", "5\n0" },
             // the target runs once per run: the element set is the element read and put back
             { "var a = [0, 0, 0]; var i = 0; function f() { { .set(a[i++], 5); print(a, i); } } f(); print(a, i);",
               "[5, 0, 0] 1\n[0, 0, 0] 1" },
             { "var o = { a: 1 }; var p = o; function g() { o = { a: 9 }; return 5; } function f() { { .set(o.a, g()); print(p.a); } } f(); "
               "print(p.a, o.a);",
               "5\n1 9" },
             { "var a = 0; var b = 0; var n = 0; function c() { n++; return n == 1; } function f() { { .set((c() ? a : b), 5); print(a, b); } } "
               "f(); print(a, b, n);",
               "5 0\n0 0 1" },
         })
    {
        EXPECT_EQ (brindle::test::runNorvoScript (c.code), juce::String (c.output)) << c.code;
    }
}

TEST (Annotations, ALockOrBypassOfAnOuterRunOutlastsTheInnerRuns)
{
    struct Case
    {
        const char* code;
        const char* events;
    };

    // Both runs in the first row ask for type 1, but only the outer one takes and releases it,
    // after n0. In the last row the lone .lock is the whole body of the if, so it is released
    // before 'after' is noted.
    for (const auto& c : std::initializer_list<Case> {
             { "function f(n) { { .lock(1); note('n' + n); if (n > 0) f(n - 1); } } f(1); note('end');", "lock 1,n1,n0,unlock 1,end" },
             { "function f(n) { { .if (n > 0): lock(1); note('n' + n); if (n > 0) f(n - 1); } } f(1); note('end');",
               "lock 1,n1,n0,unlock 1,end" },
             { "if (1) .lock(1); note('after'); { .lock(1); note('block'); }", "lock 1,unlock 1,after,lock 1,block,unlock 1" },
         })
    {
        LockedEngine e;
        const auto r = e.engine.execute (c.code);
        EXPECT_TRUE (r.wasOk()) << c.code << ": " << r.getErrorMessage();
        EXPECT_EQ (e.locks.events.joinIntoString (","), juce::String (c.events)) << c.code;
    }

    juce::ReferenceCountedObjectPtr<Broadcaster> b (new Broadcaster());
    NorvoJavascriptEngine engine;
    engine.registerNativeObject ("bc", juce::var (b.get()));
    ASSERT_TRUE (engine.execute ("function f(n) { { .bypass(bc); if (n > 0) f(n - 1); } } f(1);").wasOk());
    EXPECT_FALSE (b->bypassed);
    EXPECT_EQ (b->resent.size(), 1);

    // past the depth the thread keeps, the run ends in an error and every run left puts its value back
    LockedEngine e;
    // Each run sets x to its own n and asks for the lock, so the error has to unwind many setters
    // in reverse order for x to end at 0. One lock and one unlock remain, those of the outermost
    // run.
    const auto r = e.engine.execute ("var x = 0; function f(n) { { .set(x, n) .lock(1) if (n > 0) f(n - 1); } } f(1000);");
    EXPECT_TRUE (r.getErrorMessage().contains ("Annotations are nested too deeply")) << r.getErrorMessage();
    EXPECT_EQ ((int) e.engine.getRootObject()->getProperty ("x"), 0);
    EXPECT_EQ (e.locks.events.joinIntoString (","), juce::String ("lock 1,unlock 1"));
    // Runs on the same engine after the error: had the failed run left its depth counted, this
    // shallow call could fail as well.
    ASSERT_TRUE (e.engine.execute ("f(3);").wasOk());
    EXPECT_EQ ((int) e.engine.getRootObject()->getProperty ("x"), 0);

    // a condition that fails enters nothing, so nothing is put back
    NorvoJavascriptEngine failing;
    // The first f() sets x to 5 and puts 0 back. The second call of c() fails before the setter is
    // entered, so x has to keep the 3 assigned in between; leaving a scope that was not entered
    // could write an old value over it.
    EXPECT_FALSE (failing
                      .execute ("var x = 0; var n = 0; function c() { n++; if (n == 2) undefinedFunction(); return true; }\n"
                                "function f() { { .if (c()): set(x, 5) } } f(); x = 3; f();")
                      .wasOk());
    EXPECT_EQ ((int) failing.getRootObject()->getProperty ("x"), 3);
}

// A deferred path stays suspended while a run that suspended it is inside its block: a run of
// the same block within it, or another block deferring the same path, leaves it to the outer run.
TEST (Annotations, ADeferredPathRunsAgainWhenTheOuterRunEnds)
{
    struct Owner : public norvo::dispatch::SourceOwner
    {
    };

    // Both scripts push the state from the inner block first, then from the outer block once the
    // inner has ended, and last after both. The middle entry is the one that matters: it would
    // read "running" if the inner block had resumed the path.
    for (const char* code : { "function f(n) { { .defer('modules.m') if (n > 0) f(n - 1); seen.push(state()); } } f(1);",
                              "function g() { { .defer('modules.m') seen.push(state()); } } function f() { { .defer('modules.m') g(); seen.push(state()); } } f();" })
    {
        norvo::PooledUIUpdater updater;
        updater.stopTimer();
        norvo::dispatch::RootObject root (&updater);
        norvo::dispatch::library::ProcessorHandler handler (root);
        Owner owner;
        norvo::dispatch::library::Processor source (handler, owner, norvo::dispatch::HashedName ("m"));

        // Declared after the dispatch root and the source, so it is destroyed first, while the
        // root it points to and the source its state function refers to still exist.
        NorvoJavascriptEngine engine;
        engine.setDispatchRoot (&root);
        engine.registerNativeObject ("state", juce::var::NativeFunction ([&source] (const juce::var::NativeFunctionArgs&) {
                                         return juce::var (source.getState() == norvo::dispatch::State::Suspended ? "suspended" : "running");
                                     }));

        const auto r = engine.execute (juce::String ("var seen = []; ") + code + " seen.push(state());");
        ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
        EXPECT_EQ (brindle::test::formatScriptValue (engine.getRootObject()->getProperty ("seen")), juce::String ("[\"suspended\", \"suspended\", \"running\"]")) << code;
    }
}

TEST (Preprocessing, IncludesOfEmbeddedScripts)
{
    std::map<juce::String, juce::String> scripts {
        { "Helpers.js", "namespace Helpers { const var scale = 3; inline function triple(x) { return x * scale; } }\n"
                        "include(\"Shared.js\");" },
        { "Shared.js", "const var shared = 2;" },
        { "Self.js", "var before = 1; include(\"Self.js\");" },
        { "A.js", "include(\"B.js\");" },
        { "B.js", "var b = 1; include(\"A.js\");" },
    };

    // Each call gets an engine of its own, so nothing included by one script is known to the next.
    // Returns the error message, which is empty on success.
    auto run = [&scripts] (const char* code, juce::String* result = nullptr) {
        NorvoJavascriptEngine engine;
        // The map's subscript adds an empty text for a name it lacks, so a mistyped include would
        // load as an empty script here.
        engine.setExternalScriptLoader ([&scripts] (const juce::String& name) { return scripts[name]; });
        auto r = engine.execute (code);

        if (result != nullptr)
            *result = engine.getRootObject()->getProperty ("result").toString();

        return r.getErrorMessage();
    };

    // namespaces, constants and inline functions of nested includes resolve in the main text
    juce::String result;
    // The value 2 comes from Shared.js, which only Helpers.js includes, and the scale of 3 from
    // the namespace, giving 6.
    EXPECT_EQ (run ("include(\"Helpers.js\"); var result = Helpers.triple(shared);", &result), "");
    EXPECT_EQ (result, "6");

    // The message names the chain from the first included script up to the one that repeats; the
    // main text has no name in it.
    EXPECT_TRUE (run ("include(\"Self.js\");").contains ("Cyclic include: Self.js -> Self.js")) << run ("include(\"Self.js\");");
    EXPECT_TRUE (run ("include(\"A.js\");").contains ("Cyclic include: A.js -> B.js -> A.js")) << run ("include(\"A.js\");");
    EXPECT_EQ (run ("include(\"Shared.js\"); var x = shared;"), "");
}

namespace
{
using RO = NorvoJavascriptEngine::RootObject;

// Notes its entering and leaving; a leave may throw what the test asks for.
struct NotingScope : public RO::ScopedBlockStatement
{
    // Keeps a reference to the list, so the list has to outlive the block that owns this scope.
    NotingScope (juce::StringArray& l, const char* n, std::function<void()> onLeave = {})
        : ScopedBlockStatement ({}), log (l), name (n), leave (std::move (onLeave))
    {
    }

    bool isDebugStatement() const override { return false; }

    ResultCode perform (const RO::Scope&, norvo::script::Value*) const override
    {
        log.add ("enter " + name);
        return ok;
    }

    void exitScope (const RO::Scope&) override
    {
        // Noted before the callback can throw, so the log shows that the leave was reached even
        // when it fails.
        log.add ("leave " + name);

        // The callback is empty unless a test passes one, and calling an empty std::function would
        // itself throw.
        if (leave)
            leave();
    }

    juce::StringArray& log;
    juce::String name;
    std::function<void()> leave;
};

// Returns the code it was built with, so a test can make a block end early without a script.
struct NotingStatement : public RO::Statement
{
    NotingStatement (juce::StringArray& l, const char* n, ResultCode r) : Statement ({}), log (l), name (n), result (r) {}

    ResultCode perform (const RO::Scope&, norvo::script::Value*) const override
    {
        log.add (name);
        return result;
    }

    juce::StringArray& log;
    juce::String name;
    ResultCode result;
};
} // namespace

// A block leaves what it entered, last first, whatever its statements return or a leave throws;
// a scope whose condition is false is neither entered nor left.
TEST (Annotations, ABlockLeavesItsScopesWhateverHappensInside)
{
    struct Case
    {
        const char* name;
        std::function<void()> innerLeave;
    };

    // The inner scope's leave throws nothing, a string, a failed result or a breakpoint. The same
    // log and return code are expected each time, so none of them may escape the block or keep the
    // outer scope from being left.
    const Case cases[] = {
        { "quiet", {} },
        { "script error", [] { throw juce::String ("leave failed"); } },
        { "result", [] { throw juce::Result::fail ("leave failed"); } },
        { "breakpoint", [] { throw NorvoJavascriptEngine::Breakpoint(); } },
    };

    for (const auto& c : cases)
    {
        juce::StringArray log;
        RO::BlockStatement block ({});
        block.scopedStatements.push_back (std::make_unique<NotingScope> (log, "outer"));
        block.scopedStatements.push_back (std::make_unique<NotingScope> (log, "skipped"));
        // back() is the scope pushed just above, so this has to stay ahead of the push of "inner".
        block.scopedStatements.back()->condition = std::make_unique<RO::LiteralValue> (RO::SourceLocation(), false);
        block.scopedStatements.push_back (std::make_unique<NotingScope> (log, "inner", c.innerLeave));
        block.statements.push_back (std::make_unique<NotingStatement> (log, "first", RO::Statement::ok));
        block.statements.push_back (std::make_unique<NotingStatement> (log, "returns", RO::Statement::returnWasHit));
        block.statements.push_back (std::make_unique<NotingStatement> (log, "never", RO::Statement::ok));

        // Starts as ok, so the comparison with returnWasHit can only hold if perform really handed
        // back a result.
        RO::Statement::ResultCode result = RO::Statement::ok;
        // A scope of three null pointers is enough, as the noting pieces ignore the scope they are
        // given.
        EXPECT_NO_THROW (result = block.perform (RO::Scope (nullptr, nullptr, nullptr), nullptr)) << c.name;
        EXPECT_EQ (result, RO::Statement::returnWasHit) << c.name;
        // "skipped" appears neither on the way in nor on the way out, and "never" is missing
        // because the statement before it returned.
        EXPECT_EQ (log.joinIntoString (", "), "enter outer, enter inner, first, returns, leave inner, leave outer") << c.name;
    }
}
