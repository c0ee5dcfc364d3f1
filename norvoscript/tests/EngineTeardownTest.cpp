#include "norvoscript/ScriptThreadQueue.h"
#include "norvoscript/ScriptValueRelease.h"
#include "norvoscript/interpreter/RootObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using Log = juce::StringArray;

// A root variable that notes when the root lets go of it.
struct Witness : public juce::DynamicObject
{
    explicit Witness (Log& l) : log (l) {}
    ~Witness() override { log.add ("root variable released"); }
    Log& log;
};

struct Listener
{
    explicit Listener (Log& l) : log (l) {}
    Log& log;
    JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
};
} // namespace

// Listeners hear true first, and only then are the root's variables released.
TEST (EngineTeardown, AnnouncesTheEndBeforeReleasingVariables)
{
    Log log;
    Listener listener (log);
    {
        norvo::NorvoJavascriptEngine engine;
        engine.registerNativeObject ("witness", new Witness (log));

        engine.getEndBroadcaster().addListener (
            listener, [] (Listener& l, bool ended) { l.log.add ("end " + juce::String (ended ? "true" : "false")); }, false);
        ASSERT_TRUE (log.isEmpty());
    }

    EXPECT_EQ (log.joinIntoString (", "), "end true, root variable released");
}

// A plain object under "Content" is released like any other variable.
TEST (EngineTeardown, WithoutContent)
{
    for (int withPlainObject = 0; withPlainObject < 2; ++withPlainObject)
    {
        Log log;
        {
            norvo::NorvoJavascriptEngine engine;
            engine.registerNativeObject ("witness", new Witness (log));

            if (withPlainObject != 0)
                engine.registerNativeObject ("Content", new juce::DynamicObject());

            ASSERT_TRUE (engine.execute ("var x = [1, 2, 3];").wasOk());
        }

        EXPECT_EQ (log.joinIntoString (", "), "root variable released");
    }
}

// Values the script tied into cycles, or nested deeper than recursion could free, go with the
// engine: the witness inside each is released once. So do rings the script stored over or took
// out of a list, which no variable reaches any more.
TEST (EngineTeardown, ReleasesCyclesAndDeepChainsTheScriptBuilt)
{
    struct Case
    {
        const char* what;
        const char* code;
    };

    const Case cases[] = {
        { "an object holding itself", "var o = { w: witness }; o.self = o;" },
        { "an array holding itself", "var a = [witness]; a.push(a);" },
        { "two objects holding each other", "var p = { w: witness }; var q = { p: p }; p.q = q;" },
        { "a closure captured by its own object", "var o = { w: witness }; o.f = function [o]() { return o.w; };" },
        { "a cycle only a function's capture reaches", "var f = 0; { var o = { w: witness }; o.f = function [o]() { return o; }; f = o.f; }" },
        { "a cycle in a register", "reg r = [witness]; r.push(r);" },
        { "a cycle in a namespace constant", "namespace N { const var c = [witness]; } N.c.push(N.c);" },
        { "a var redeclared in a loop as its arrays nest", "var a = [witness]; for (var i = 0; i < 200000; i++) { var a = [a]; }" },
        { "a deep chain of objects", "var o = { w: witness }; for (var i = 0; i < 200000; i++) { o = { next: o }; }" },
        { "a var stored over", "var c = { w: witness }; c.self = c; c = 0;" },
        { "a var declared again", "var c = { w: witness }; c.self = c; var c = 0;" },
        { "a ring declared again over another ring", "var c = { w: witness }; c.self = c; c.list = [c]; var c = { w: witness }; c.self = c;" },
        { "an array stored over", "var a = [witness]; a.push(a); a = [];" },
        { "a member stored over", "var h = {}; h.p = { w: witness }; h.p.self = h.p; h.p = 0;" },
        { "an element stored over", "var l = [0]; l[0] = [witness]; l[0].push(l[0]); l[0] = 1;" },
        { "an element removed", "var l = [{ w: witness }]; l[0].self = l[0]; l.removeElement(0);" },
        { "a list cleared", "var l = [{ w: witness }]; l[0].self = l[0]; l.clear();" },
        { "a register stored over", "reg r = { w: witness }; r.self = r; r = 0;" },
        { "a ring held by a second ring", "var p = { w: witness }; p.self = p; var q = { p: p }; q.self = q; p = 0; q = 0;" },
        { "a function's local", "function f() { var o = { w: witness }; o.self = o; } f();" },
        { "a function's local, called many times", "function f() { var o = { w: witness }; o.self = o; } for (var i = 0; i < 300; i++) f();" },
        { "an inline function's local", "inline function f() { local o = { w: witness }; o.self = o; } f();" },
        { "a returned ring dropped", "function f() { var o = { w: witness }; o.self = o; return o; } f();" },
        { "an inline function's returned ring dropped", "inline function f() { local o = [witness]; o.push(o); return o; } f();" },
        { "a ring made in an argument", "function f(x) { x.self = x; } f({ w: witness });" },
        { "a function's local that its own closure captures", "function f() { var o = { w: witness }; o.f = function [o]() { return o.w; }; } f();" },
        { "a function's local that its own closure captures, called twice",
          "function f() { var o = { w: witness }; o.f = function [o]() { return o.w; }; } f(); f();" },
        { "an inline function's local that its own closure captures",
          "inline function f() { local o = { w: witness }; o.f = function [o]() { return o.w; }; } f();" },
        { "a ring made in an inline function's argument", "inline function f(x) { x.self = x; } f({ w: witness });" },
        { "a ring made in a method's argument", "var h = { m: function(x) { x.push(x); } }; h.m([witness]);" },
    };

    for (const auto& c : cases)
    {
        Log log;
        {
            norvo::NorvoJavascriptEngine engine;
            engine.registerNativeObject ("witness", new Witness (log));
            ASSERT_TRUE (engine.execute (c.code).wasOk()) << c.what;
        }

        EXPECT_EQ (log.size(), 1) << c.what;
    }
}

// A value something outside the engine still holds keeps its contents, cycle and all.
TEST (EngineTeardown, LeavesAValueHeldOutsideWhole)
{
    Log log;
    juce::var kept;
    {
        norvo::NorvoJavascriptEngine engine;
        engine.registerNativeObject ("witness", new Witness (log));
        ASSERT_TRUE (engine.execute ("var o = { w: witness, list: [1, 2] }; o.self = o; var dropped = [witness]; dropped.push(dropped);").wasOk());
        kept = engine.getRootObject()->getProperty ("o");
    }

    EXPECT_TRUE (log.isEmpty());
    EXPECT_EQ (kept.getProperty ("self", {}).getDynamicObject(), kept.getDynamicObject());
    EXPECT_EQ (kept.getProperty ("list", {}).size(), 2);
    EXPECT_NE (dynamic_cast<Witness*> (kept.getProperty ("w", {}).getDynamicObject()), nullptr);

    kept.getDynamicObject()->clear();
    kept = juce::var();
    EXPECT_EQ (log.size(), 1);
}

// A container the script stored over while another variable held it goes as soon as the run that
// let go of its last holder ends, not only with the engine; one still held keeps what it holds.
// The witness is only held by the script's values once the root lets go of its name.
TEST (EngineTeardown, AValueStoredOverByEveryHolderGoesWhenTheRunEnds)
{
    struct Case
    {
        const char* what;
        const char* code;
        int releasedAfterRun;
    };

    const Case cases[] = {
        { "both holders stored over", "var a = { w: witness }; witness = 0; var b = a; a = 0; b = 0;", 1 },
        { "both holders stored over in a loop", "var a = [witness]; witness = 0; for (var i = 0; i < 300; i++) { var b = a; b = [i]; } a = 0;", 1 },
        { "many shared values stored over first",
          "var keep = []; for (var i = 0; i < 300; i++) { var x = [i]; keep.push(x); x = 0; } keep = 0; "
          "var a = { w: witness }; witness = 0; var b = a; a = 0; b = 0;",
          1 },
        { "a local's copy dropped before the last holder", "var a = { w: witness }; witness = 0; function f() { var b = a; } for (var i = 0; i < 300; i++) f(); a = 0;", 1 },
        { "an argument's copy dropped before the last holder", "var a = [witness]; witness = 0; function f(x) { } f(a); a = 0;", 1 },
        { "one holder left", "var a = { w: witness }; witness = 0; var b = a; a = 0;", 0 },
    };

    for (const auto& c : cases)
    {
        Log log;
        {
            norvo::NorvoJavascriptEngine engine;
            engine.registerNativeObject ("witness", new Witness (log));
            ASSERT_TRUE (engine.execute (c.code).wasOk()) << c.what;
            EXPECT_EQ (log.size(), c.releasedAfterRun) << c.what;

            if (c.releasedAfterRun == 0)
            {
                EXPECT_NE (engine.evaluate ("b.w"), juce::var()) << c.what;
            }
        }

        EXPECT_EQ (log.size(), 1) << c.what;
    }
}

namespace
{
// An object that counts how many of its kind live, so a test sees rings that were not freed.
struct Counted : public juce::DynamicObject
{
    explicit Counted (int& n) : live (n) { ++live; }
    ~Counted() override { --live; }
    int& live;
};
} // namespace

// A script that builds a ring in every run, as a timer or a control callback does, keeps only a
// bounded number of them alive while its engine lives, not one per run until a recompile. Rings a
// variable or C++ code still holds stay whole through it.
TEST (EngineTeardown, RingsBuiltRunAfterRunDoNotPileUpWhileTheEngineLives)
{
    struct Case
    {
        const char* what;
        const char* code;
    };

    const Case cases[] = {
        { "an object holding itself in a local", "function tick(i) { var o = { w: Rings.make() }; o.self = o; }" },
        { "an array holding itself stored over in a variable", "var last = 0; function tick(i) { last = [Rings.make()]; last.push(last); }" },
        { "an object a closure it holds captures", "function tick(i) { var p = { w: Rings.make() }; p.f = function [p]() { return p; }; }" },
        { "two objects holding each other, made in an argument", "function link(a) { a.q = { p: a }; } function tick(i) { link({ w: Rings.make() }); }" },
        { "a ring of which every hundredth is kept in a list",
          "var kept = []; function tick(i) { var o = { w: Rings.make(), i: i }; o.self = o; if (i % 100 == 0) kept.push(o); }" },
    };

    constexpr int numRuns = 5000;
    constexpr int numKept = numRuns / 100;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        int live = 0;
        {
            norvo::NorvoJavascriptEngine engine;
            auto* rings = new juce::DynamicObject();
            rings->setMethod ("make", [&live] (const juce::var::NativeFunctionArgs&) { return juce::var (new Counted (live)); });
            engine.registerNativeObject ("Rings", rings);

            ASSERT_TRUE (engine.execute (c.code).wasOk());
            ASSERT_TRUE (engine.execute ("var held = { w: Rings.make() }; held.self = held;").wasOk());
            const auto held = engine.getRootObject()->getProperty ("held");
            ASSERT_TRUE (engine.execute ("held = 0;").wasOk());

            const auto tick = engine.getRootObject()->getProperty ("tick");
            int mostAlive = 0;

            for (int i = 0; i < numRuns; ++i)
            {
                juce::var arg (i);
                juce::Result r = juce::Result::ok();
                engine.callFunctionWithErrorHandling (tick, juce::var::NativeFunctionArgs ({}, &arg, 1), &r);
                ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
                mostAlive = std::max (mostAlive, live);
            }

            // what the list may hold back between its passes, against one ring per run
            EXPECT_LT (mostAlive, numRuns / 5);

            EXPECT_EQ (held.getProperty ("self", {}).getDynamicObject(), held.getDynamicObject());
            EXPECT_NE (dynamic_cast<Counted*> (held.getProperty ("w", {}).getDynamicObject()), nullptr);

            if (auto kept = engine.getRootObject()->getProperty ("kept"); kept.isArray())
            {
                ASSERT_EQ (kept.size(), numKept);

                for (int k = 0; k < numKept; ++k)
                {
                    const auto& o = kept[k];
                    EXPECT_EQ (o.getProperty ("self", {}).getDynamicObject(), o.getDynamicObject());
                    EXPECT_EQ ((int) o.getProperty ("i", {}), k * 100);
                    EXPECT_NE (dynamic_cast<Counted*> (o.getProperty ("w", {}).getDynamicObject()), nullptr);
                }
            }

            // the test's own ring, taken apart by the test
            held.getDynamicObject()->clear();
        }

        EXPECT_EQ (live, 0);
    }
}

namespace
{
// Counts its kind per phase of a test, from any thread.
struct CountedInPhase : public juce::DynamicObject
{
    explicit CountedInPhase (std::atomic<int>& n) : live (n) { ++live; }
    ~CountedInPhase() override { --live; }
    std::atomic<int>& live;
};

juce::var callWithIndex (norvo::NorvoJavascriptEngine& engine, const juce::var& function, int i, juce::Result& result)
{
    juce::var arg (i);
    return engine.callFunctionWithErrorHandling (function, juce::var::NativeFunctionArgs ({}, &arg, 1), &result);
}

// Two threads call one engine's functions at once, numRuns times each without a pause between
// calls; afterEach hears every call's result and answer, on its thread.
template <typename AfterEach>
void callFromTwoThreads (norvo::NorvoJavascriptEngine& engine, const char* first, const char* second, int numRuns, AfterEach&& afterEach)
{
    std::atomic<int> ready { 0 };

    auto run = [&] (const char* name) {
        const auto f = engine.getRootObject()->getProperty (name);
        ++ready;

        while (ready.load() < 2)
            std::this_thread::yield();

        for (int i = 0; i < numRuns; ++i)
        {
            juce::Result r = juce::Result::ok();
            const auto answer = callWithIndex (engine, f, i, r);
            afterEach (r, answer);
        }
    };

    std::thread a (run, first), b (run, second);
    a.join();
    b.join();
}
} // namespace

// Two threads running one engine at once each let go of values others hold and of rings they
// built: what either still holds stays whole while the other's run ends, and once they are done
// the rings neither kept go at the ends of later runs.
TEST (EngineTeardown, TwoThreadsLettingGoOfValuesOfOneEngineKeepWhatEachHoldsWhole)
{
    struct Case
    {
        const char* what;
        const char* first;
        const char* second;
        int keptPerThread;
    };

    // Each tick holds a ring of its own across letting go of a copy of it and of the shared ring,
    // and answers whether it was still whole at the end.
    const char* code = "var shared = { tag: 7 }; shared.self = shared;\n"
                       "var keptA = []; var keptB = [];\n"
                       "function tickA(i) { var mine = { w: Rings.make(0), tag: i }; mine.self = mine; var copy = mine; copy = 0;\n"
                       "  var s = shared; var o = { w: Rings.make(0), i: i, s: s }; o.self = o; s = 0;\n"
                       "  if (i % 100 == 0) keptA.push(o);\n"
                       "  return mine.self.tag == i && shared.self.tag == 7; }\n"
                       "function tickB(i) { var mine = [Rings.make(0), i]; mine.push(mine); var copy = mine; copy = [0];\n"
                       "  var t = [Rings.make(0), i]; t.push(t); var s = shared; s = [t];\n"
                       "  if (i % 100 == 0) keptB.push(t);\n"
                       "  return mine[2][1] == i && shared.self.tag == 7; }\n"
                       "function tickC(i) { var mine = { w: Rings.make(0), tag: i }; mine.self = mine; var copy = mine; copy = 0;\n"
                       "  var s = shared; var o = { w: Rings.make(0) }; o.self = o; s = 0;\n"
                       "  return mine.self.tag == i && shared.self.tag == 7; }\n"
                       "function later(i) { var o = { w: Rings.make(1) }; o.self = o; return true; }";

    const Case cases[] = {
        { "each thread its own function", "tickA", "tickB", 1 },
        { "both threads the same function", "tickC", "tickC", 0 },
    };

    constexpr int numRuns = 2000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::atomic<int> live[2] { 0, 0 };
        {
            norvo::NorvoJavascriptEngine engine;
            auto* rings = new juce::DynamicObject();
            rings->setMethod ("make", [&live] (const juce::var::NativeFunctionArgs& a) { return juce::var (new CountedInPhase (live[(int) a.arguments[0]])); });
            engine.registerNativeObject ("Rings", rings);
            ASSERT_TRUE (engine.execute (code).wasOk());

            std::atomic<int> wrong { 0 };

            callFromTwoThreads (engine, c.first, c.second, numRuns, [&] (const juce::Result& r, const juce::var& whole) {
                if (r.failed() || ! (bool) whole)
                    ++wrong;
            });

            EXPECT_EQ (wrong.load(), 0);

            // what the scripts kept is whole
            const auto keptA = engine.getRootObject()->getProperty ("keptA");
            const auto keptB = engine.getRootObject()->getProperty ("keptB");
            const auto shared = engine.getRootObject()->getProperty ("shared");
            ASSERT_EQ (keptA.size(), c.keptPerThread * numRuns / 100);
            ASSERT_EQ (keptB.size(), c.keptPerThread * numRuns / 100);

            for (int k = 0; k < keptA.size(); ++k)
            {
                const auto& o = keptA[k];
                EXPECT_EQ (o.getProperty ("self", {}).getDynamicObject(), o.getDynamicObject());
                EXPECT_EQ ((int) o.getProperty ("i", {}), k * 100);
                EXPECT_EQ (o.getProperty ("s", {}).getDynamicObject(), shared.getDynamicObject());
                EXPECT_NE (dynamic_cast<CountedInPhase*> (o.getProperty ("w", {}).getDynamicObject()), nullptr);

                const auto& t = keptB[k];
                ASSERT_EQ (t.size(), 3);
                EXPECT_EQ ((int) t[1], k * 100);
                EXPECT_EQ (t[2].getArray(), t.getArray());
                EXPECT_NE (dynamic_cast<CountedInPhase*> (t[0].getDynamicObject()), nullptr);
            }

            EXPECT_EQ ((int) shared.getProperty ("tag", {}), 7);
            EXPECT_EQ (shared.getProperty ("self", {}).getDynamicObject(), shared.getDynamicObject());

            // later runs on one thread let go of the rings neither thread kept; bounded by the
            // condition, with a ceiling far past the list's bound
            const auto later = engine.getRootObject()->getProperty ("later");
            const int keptRings = 2 * c.keptPerThread * numRuns / 100;

            for (int i = 0; i < 100 * numRuns && live[0].load() > keptRings; ++i)
            {
                juce::var arg (i);
                juce::Result r = juce::Result::ok();
                engine.callFunctionWithErrorHandling (later, juce::var::NativeFunctionArgs ({}, &arg, 1), &r);
                ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
            }

            // each kept ring holds one counted object
            EXPECT_EQ (live[0].load(), keptRings);
        }

        EXPECT_EQ (live[0].load(), 0);
        EXPECT_EQ (live[1].load(), 0);
    }
}

namespace
{
thread_local bool isTestAudioThread = false;

// Holds the engine's let-go list taken while it goes: its last holder is the list, dropped at a
// run's end, so its destructor runs inside the list's hold until the test lets it go.
struct HoldsTheListWhileItGoes : public juce::DynamicObject
{
    HoldsTheListWhileItGoes (std::atomic<bool>& i, std::atomic<bool>& g) : inside (i), go (g) {}

    ~HoldsTheListWhileItGoes() override
    {
        inside = true;

        while (! go.load())
            std::this_thread::yield();
    }

    std::atomic<bool>& inside;
    std::atomic<bool>& go;
};
} // namespace

// Rings a run on the audio thread lets go of while the list cannot take them, because it is full
// or another thread is inside it, are freed by later runs elsewhere, not left for ever.
TEST (EngineTeardown, RingsTheAudioThreadLetsGoOfWhileTheListIsFullOrBusyGoAtLaterRuns)
{
    struct Case
    {
        const char* what;
        int numRings;
        bool listBusy;
    };

    const Case cases[] = {
        { "more rings than the list has room for", 100, false },
        { "the list held by another thread's run end", 50, true },
    };

    const char* code = "function tick(i) { var o = { w: Rings.make(0), i: i }; o.self = o; }\n"
                       "function hold() { var o = { h: Holder.make() }; var c = o; c = 0; }\n"
                       "function later(i) { var o = { w: Rings.make(1) }; o.self = o; }";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::atomic<int> live[2] { 0, 0 };
        {
            norvo::NorvoJavascriptEngine engine;
            engine.setRealtimeThreadCheck ([] { return isTestAudioThread; });

            std::atomic<bool> inside { false }, go { false };
            auto* rings = new juce::DynamicObject();
            rings->setMethod ("make", [&live] (const juce::var::NativeFunctionArgs& a) { return juce::var (new CountedInPhase (live[(int) a.arguments[0]])); });
            engine.registerNativeObject ("Rings", rings);
            auto* holder = new juce::DynamicObject();
            holder->setMethod ("make", [&] (const juce::var::NativeFunctionArgs&) { return juce::var (new HoldsTheListWhileItGoes (inside, go)); });
            engine.registerNativeObject ("Holder", holder);
            ASSERT_TRUE (engine.execute (code).wasOk());

            auto call = [&engine] (const char* name, int i) {
                juce::Result r = juce::Result::ok();
                callWithIndex (engine, engine.getRootObject()->getProperty (name), i, r);
                return r;
            };

            std::thread busy;

            if (c.listBusy)
            {
                busy = std::thread ([&] { EXPECT_TRUE (call ("hold", 0).wasOk()); });

                while (! inside.load())
                    std::this_thread::yield();
            }

            std::thread audio ([&] {
                isTestAudioThread = true;

                for (int i = 0; i < c.numRings; ++i)
                    EXPECT_TRUE (call ("tick", i).wasOk());
            });

            audio.join();
            go = true;

            if (busy.joinable())
                busy.join();

            EXPECT_EQ (live[0].load(), c.numRings);

            // bounded by the condition, with a ceiling far past the list's bound
            for (int i = 0; i < 10000 && live[0].load() > 0; ++i)
                ASSERT_TRUE (call ("later", i).wasOk());

            EXPECT_EQ (live[0].load(), 0);
        }

        EXPECT_EQ (live[0].load(), 0);
        EXPECT_EQ (live[1].load(), 0);
    }
}

namespace
{
// The audio thread's calls audio(i), for i below this, push i into `shared` and clear it once it
// is longer than 50.
constexpr int numAudioCalls = 4000;

// What they leave, as a JSON text: every 51st push clears, so the pushes since the last clear.
juce::String whatTheAudioCallsLeave()
{
    juce::Array<juce::var> left;

    for (int i = 3978; i < numAudioCalls; ++i)
        left.add (i);

    return juce::JSON::toString (juce::var (left), true);
}

// Calls audio(i) for each i below numAudioCalls on a thread marked as the audio thread, counting
// the calls that failed, then raises done.
std::thread callAudioOnTheAudioThread (norvo::NorvoJavascriptEngine& engine, std::atomic<bool>& done, std::atomic<int>& failed)
{
    return std::thread ([&engine, &done, &failed, audio = engine.getRootObject()->getProperty ("audio")] {
        isTestAudioThread = true;

        for (int i = 0; i < numAudioCalls; ++i)
        {
            juce::Result r = juce::Result::ok();
            callWithIndex (engine, audio, i, r);
            failed += r.failed() ? 1 : 0;
        }

        done = true;
    });
}

// Calls later(i) while anything counted lives, bounded by the condition with a ceiling far past
// the list's bound.
void callLaterWhileAnyLives (norvo::NorvoJavascriptEngine& engine, const std::atomic<int>& live)
{
    const auto later = engine.getRootObject()->getProperty ("later");

    for (int i = 0; i < 10000 && live.load() > 0; ++i)
    {
        juce::Result r = juce::Result::ok();
        callWithIndex (engine, later, i, r);
        ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
    }
}
} // namespace

// Rings let go of on one thread make their passes walk `shared`, which the audio thread writes
// meanwhile, from its runs or from C++ outside a run: what it writes is there as written once
// both are done, and the passes never read it while it is written. Passes the audio thread made
// give up are tried again: once it stops, the rings go at later runs' ends.
TEST (EngineTeardown, RingPassesBesideTheAudioThreadsRunsLeaveWhatTheyWrite)
{
    struct Case
    {
        const char* what;
        bool fromCpp;
    };

    const Case cases[] = {
        { "script runs on the audio thread", false },
        { "C++ changes outside a run on the audio thread", true },
    };

    const char* code = "var shared = [];\n"
                       "function rings(i) { for (var k = 0; k < 100; k++) { var o = { s: shared, i: i, w: Rings.make(0) }; o.self = o; } }\n"
                       "function audio(i) { shared.push(i); if (shared.length > 50) shared.clear(); }\n"
                       "function later(i) { var o = { w: Rings.make(1) }; o.self = o; }";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::atomic<int> live[2] { 0, 0 };
        norvo::NorvoJavascriptEngine engine;
        engine.setRealtimeThreadCheck ([] { return isTestAudioThread; });
        auto* made = new juce::DynamicObject();
        made->setMethod ("make", [&live] (const juce::var::NativeFunctionArgs& a) { return juce::var (new CountedInPhase (live[(int) a.arguments[0]])); });
        engine.registerNativeObject ("Rings", made);
        ASSERT_TRUE (engine.execute (code).wasOk());

        const auto shared = engine.getRootObject()->getProperty ("shared");
        const auto rings = engine.getRootObject()->getProperty ("rings");
        const auto audioFunction = engine.getRootObject()->getProperty ("audio");
        std::atomic<bool> done { false };
        std::atomic<int> failed { 0 };

        std::thread audio ([&] {
            isTestAudioThread = true;

            for (int i = 0; i < numAudioCalls; ++i)
            {
                if (c.fromCpp)
                {
                    const norvo::NorvoJavascriptEngine::ScopedChangeOutsideRun change (engine);
                    auto* a = shared.getArray();
                    a->add (i);

                    if (a->size() > 50)
                        a->clear();
                }
                else
                {
                    juce::Result r = juce::Result::ok();
                    callWithIndex (engine, audioFunction, i, r);
                    failed += r.failed() ? 1 : 0;
                }
            }

            done = true;
        });

        for (int i = 0; ! done.load(); ++i)
        {
            juce::Result r = juce::Result::ok();
            callWithIndex (engine, rings, i, r);
            failed += r.failed() ? 1 : 0;
        }

        audio.join();
        EXPECT_EQ (failed.load(), 0);
        EXPECT_EQ (juce::JSON::toString (shared, true), whatTheAudioCallsLeave());

        callLaterWhileAnyLives (engine, live[0]);
        EXPECT_EQ (live[0].load(), 0);
    }
}

// C++ outside any run drops values that reach `shared` while the audio thread's runs write it:
// named to the engine, the drop never reads what those runs write, what they wrote is there once
// both are done, and what the drops let go of goes, at later runs' ends or with the engine.
TEST (EngineTeardown, ValuesCppDropsBesideTheAudioThreadsRunsLeaveWhatTheyWriteAndGo)
{
    struct Case
    {
        const char* what;
        bool ring, laterRuns;
    };

    const Case cases[] = {
        { "a ring, freed at later runs' ends", true, true },
        { "a ring, freed as the engine goes", true, false },
        { "a value only the drop holds", false, true },
    };

    const char* code = "var shared = [];\n"
                       "function audio(i) { shared.push(i); if (shared.length > 50) shared.clear(); }\n"
                       "function later(i) { var o = { i: i }; o.self = o; }";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::atomic<int> live { 0 };
        {
            norvo::NorvoJavascriptEngine engine;
            engine.setRealtimeThreadCheck ([] { return isTestAudioThread; });
            ASSERT_TRUE (engine.execute (code).wasOk());

            const auto shared = engine.getRootObject()->getProperty ("shared");
            std::atomic<bool> done { false };
            std::atomic<int> failed { 0 };
            auto audio = callAudioOnTheAudioThread (engine, done, failed);

            while (! done.load())
            {
                auto* o = new juce::DynamicObject();
                juce::var value (o);
                o->setProperty ("s", shared);
                o->setProperty ("w", new CountedInPhase (live));

                if (c.ring)
                    o->setProperty ("self", value);

                norvo::releaseScriptValue (value, engine.getValueKeepers());
            }

            audio.join();
            EXPECT_EQ (failed.load(), 0);
            EXPECT_EQ (juce::JSON::toString (shared, true), whatTheAudioCallsLeave());

            if (c.laterRuns)
            {
                callLaterWhileAnyLives (engine, live);
                EXPECT_EQ (live.load(), 0);
            }
        }

        EXPECT_EQ (live.load(), 0);
    }
}

// Two threads calling one engine without a pause between their calls leave it no moment with no
// run inside; the rings their runs let go of still go within a bounded number of runs.
TEST (EngineTeardown, RingsTwoThreadsCallingWithoutPauseLetGoOfGoWhileTheyRun)
{
    struct Case
    {
        const char* what;
        const char* first;
        const char* second;
    };

    const char* code = "function a(i) { var o = { w: Rings.make(), i: i }; o.self = o; }\n"
                       "function b(i) { var t = [Rings.make(), i]; t.push(t); var u = t; u = 0; }";

    const Case cases[] = {
        { "each thread its own function", "a", "b" },
        { "both threads the same function", "a", "a" },
    };

    constexpr int numRuns = 4000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::atomic<int> live { 0 };
        std::atomic<int> mostAlive { 0 };
        {
            norvo::NorvoJavascriptEngine engine;
            auto* rings = new juce::DynamicObject();
            rings->setMethod ("make", [&live] (const juce::var::NativeFunctionArgs&) { return juce::var (new CountedInPhase (live)); });
            engine.registerNativeObject ("Rings", rings);
            ASSERT_TRUE (engine.execute (code).wasOk());

            std::atomic<int> failed { 0 };

            callFromTwoThreads (engine, c.first, c.second, numRuns, [&] (const juce::Result& r, const juce::var&) {
                if (r.failed())
                    ++failed;

                for (auto seen = live.load(), most = mostAlive.load(); seen > most && ! mostAlive.compare_exchange_weak (most, seen);)
                {
                }
            });

            EXPECT_EQ (failed.load(), 0);

            // Against one ring per run on each thread: a pass held off for good leaves them all.
            // A thread the system stops inside its run makes the other give the pass up for a
            // while, so a loaded machine may leave several lists' worth between passes.
            EXPECT_LT (mostAlive.load(), numRuns);
        }

        EXPECT_EQ (live.load(), 0);
    }
}

// A run that waits inside for another thread's run to end does not hold that run back for ever
// while a ring pass waits for a moment with no run inside; once the waiting run ends, the rings
// it let go of still go.
TEST (EngineTeardown, ARunWaitingForAnotherThreadsRunLetsItStartThoughAPassWaits)
{
    const char* code = "function dropAndWait(n) { for (var k = 0; k < n; ++k) { var o = { w: Rings.make() }; o.self = o; }\n"
                       "  return Sync.waitForTheOther(); }\n"
                       "function quick(i) { return i * 2; }";

    std::atomic<int> live { 0 };
    {
        norvo::NorvoJavascriptEngine engine;
        std::atomic<bool> waiting { false }, otherDone { false };
        auto* rings = new juce::DynamicObject();
        rings->setMethod ("make", [&live] (const juce::var::NativeFunctionArgs&) { return juce::var (new CountedInPhase (live)); });
        engine.registerNativeObject ("Rings", rings);
        auto* sync = new juce::DynamicObject();
        sync->setMethod ("waitForTheOther", [&] (const juce::var::NativeFunctionArgs&) {
            waiting = true;

            while (! otherDone.load())
                std::this_thread::yield();

            return juce::var (7);
        });
        engine.registerNativeObject ("Sync", sync);
        ASSERT_TRUE (engine.execute (code).wasOk());

        auto call = [&engine] (const char* name, int i) {
            juce::Result r = juce::Result::ok();
            const auto answer = callWithIndex (engine, engine.getRootObject()->getProperty (name), i, r);
            EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
            return answer;
        };

        juce::var waiterAnswer;
        std::thread waiter ([&] { waiterAnswer = call ("dropAndWait", 200); });

        while (! waiting.load())
            std::this_thread::yield();

        // the first run's end finds the pass due while the waiter is inside; the second starts
        // while it is wanted
        EXPECT_EQ ((int) call ("quick", 1), 2);
        EXPECT_EQ ((int) call ("quick", 2), 4);
        otherDone = true;
        waiter.join();

        EXPECT_EQ ((int) waiterAnswer, 7);
        EXPECT_EQ (live.load(), 0);
    }

    EXPECT_EQ (live.load(), 0);
}

// C++ code on another thread that changes an object the let-go list keeps, outside any run, while
// runs on this thread let go of rings: what it stores arrives whole, the ring passes do not read
// it meanwhile, and the rings still go.
TEST (EngineTeardown, ValuesCppChangesOutsideARunArriveWholeWhileRingsAreFreed)
{
    const char* code = "var shared = { n: 0, items: [] };\n"
                       "function tick(i) { var s = shared; s = 0; var o = { w: Rings.make() }; o.self = o; }";

    constexpr int numRuns = 3000;
    std::atomic<int> live { 0 };
    {
        norvo::NorvoJavascriptEngine engine;
        auto* rings = new juce::DynamicObject();
        rings->setMethod ("make", [&live] (const juce::var::NativeFunctionArgs&) { return juce::var (new CountedInPhase (live)); });
        engine.registerNativeObject ("Rings", rings);
        ASSERT_TRUE (engine.execute (code).wasOk());

        const auto shared = engine.getRootObject()->getProperty ("shared");
        const auto tick = engine.getRootObject()->getProperty ("tick");
        std::atomic<bool> running { true };
        std::atomic<int> numChanges { 0 };

        // changes until the runs are done, and at least a few
        std::thread cpp ([&] {
            for (int i = 1; running.load() || i <= 100; ++i)
            {
                const norvo::NorvoJavascriptEngine::ScopedChangeOutsideRun change (engine);
                shared.getDynamicObject()->setProperty ("n", i);
                shared.getProperty ("items", {}).getArray()->add (juce::var (new juce::DynamicObject()));
                shared.getProperty ("items", {})[i - 1].getDynamicObject()->setProperty ("i", i);
                numChanges = i;
            }
        });

        for (int i = 0; i < numRuns; ++i)
        {
            juce::Result r = juce::Result::ok();
            callWithIndex (engine, tick, i, r);
            EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
        }

        running = false;
        cpp.join();

        EXPECT_EQ ((int) shared.getProperty ("n", {}), numChanges.load());
        const auto items = shared.getProperty ("items", {});
        ASSERT_EQ (items.size(), numChanges.load());

        for (int i = 0; i < items.size(); ++i)
            EXPECT_EQ ((int) items[i].getProperty ("i", {}), i + 1);

        // what the list may hold back between its passes, against one ring per run
        EXPECT_LT (live.load(), numRuns / 5);
    }

    EXPECT_EQ (live.load(), 0);
}

// An engine whose task handler, once entered, holds until the engine's own thread deleted it:
// what the handler captured must still be whole when it goes on.
struct EngineGoingInsideItsHandler
{
    enum State
    {
        idle,
        running,
        freedWhileRunning
    };

    // Lives as long as some copy of the handler: the engine's end must not take the last one
    // while the handler runs.
    struct Captures
    {
        explicit Captures (std::shared_ptr<std::atomic<int>> s) : state (std::move (s)) {}

        ~Captures()
        {
            int expected = running;
            state->compare_exchange_strong (expected, freedWhileRunning);
        }

        std::shared_ptr<std::atomic<int>> state;
    };

    EngineGoingInsideItsHandler()
    {
        engine->callbackTaskHandler = [in = inside, out = gone, &r = received, name = juce::String ("the module's queue"), captures = std::make_shared<Captures> (state), st = state.get()] (std::function<juce::Result()> task, bool) {
            st->store (running);
            in->signal();
            out->wait (20000);
            r.emplace_back (name, std::move (task));
            int expected = running;
            st->compare_exchange_strong (expected, idle);
        };
    }

    // Runs hand on this thread while the engine's thread deletes the engine inside its handler.
    void handOverWhileItGoes (const std::function<void()>& hand)
    {
        std::thread scriptThread ([this] {
            inside->wait (20000);
            engine.reset();
            gone->signal();
        });

        hand();
        scriptThread.join();
        EXPECT_NE (state->load(), freedWhileRunning) << "the engine's end freed its handler while it ran";
    }

    std::unique_ptr<norvo::NorvoJavascriptEngine> engine = std::make_unique<norvo::NorvoJavascriptEngine>();
    std::shared_ptr<juce::WaitableEvent> inside = std::make_shared<juce::WaitableEvent>(), gone = std::make_shared<juce::WaitableEvent>();
    std::shared_ptr<std::atomic<int>> state = std::make_shared<std::atomic<int>> (idle);
    std::vector<std::pair<juce::String, std::function<juce::Result()>>> received;
};

// A callback called on another thread (a click posted to the message thread) hands its task to
// the engine's task handler while the script's thread deletes that engine: the hand-over finds
// the engine whole and keeps what it took, and the task, run later, finds the engine gone.
TEST (EngineTeardown, ACallbackCalledOnAnotherThreadWhileTheEngineGoesFindsItWholeOrGone)
{
    struct Case
    {
        const char* name;
        std::function<void (norvo::WeakCallbackHolder&)> call;
    };

    const juce::var args[] = { 1, 2 };
    const Case cases[] = {
        { "queued", [&args] (norvo::WeakCallbackHolder& h) { EXPECT_TRUE (h.call (args, 2).wasOk()); } },
        { "queued and waited for", [&args] (norvo::WeakCallbackHolder& h) { EXPECT_TRUE (h.callOnScriptThreadAndWait (args, 2, [] { return true; }).wasOk()); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineGoingInsideItsHandler f;
        ASSERT_TRUE (f.engine->execute ("var calls = 0;\nfunction add(a, b) { calls++; return a + b; }\n").wasOk());
        norvo::WeakCallbackHolder holder (nullptr, f.engine.get(), f.engine->getRootObject()->getProperty ("add"), 2);
        holder.setThisValue (juce::var (new juce::DynamicObject()));

        f.handOverWhileItGoes ([&] { c.call (holder); });

        ASSERT_EQ (f.received.size(), 1u);
        EXPECT_EQ (f.received[0].first, "the module's queue");
        EXPECT_TRUE (f.received[0].second().wasOk()) << "the engine is gone: the task does nothing";
        EXPECT_TRUE (holder.call (args, 2).wasOk()) << "a call after the engine went does nothing";
    }
}

// The same for a task a download's or an OSC receiver's thread hands over without a callback
// holder: the handler runs whole, and a hand-over after the engine went is refused.
TEST (EngineTeardown, ATaskHandedOverFromAnotherThreadWhileTheEngineGoesFindsItWholeOrGone)
{
    EngineGoingInsideItsHandler f;
    const norvo::ScriptThreadQueue queue (f.engine.get());
    const auto nothing = [] { return juce::Result::ok(); };

    f.handOverWhileItGoes ([&] { EXPECT_TRUE (queue.queue (nothing, false)); });

    ASSERT_EQ (f.received.size(), 1u);
    EXPECT_EQ (f.received[0].first, "the module's queue");
    EXPECT_FALSE (queue.queue (nothing, false)) << "the engine is gone: nothing takes the task";
}
