/*
 * Checks the script-facing objects Console, Threads, Colours, Date and ModuleIds. The tests reach
 * them in three ways: through an object's function slots, through expressions evaluated in a
 * script, and through callbacks that leave their findings in Globals. What a call reports often
 * arrives later or on another thread, so the tests pump the message loop until a condition holds
 * instead of reading the result straight away. Audio counts as stopped until renderHostBlock is
 * called, and several tests rely on that order, since it decides whether a function runs at once
 * or waits for its thread.
 */
#include "scripting/api/tests/ScriptTestSupport.h"

#include "engine/core/controller/CodeHandler.h"
#include "scripting/api/ScriptingApiColours.h"
#include "scripting/api/ScriptingApiConsole.h"
#include "scripting/api/ScriptingApiDate.h"
#include "scripting/api/ScriptingApiModuleIds.h"
#include "norvoscript/NorvoJavascriptEngine.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/WindowManagerAtoms.h"

#include <cstdlib>
#include <ctime>
#include <limits>
#include <thread>

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;
using T = NorvoEvent::Type;

class NamespaceApiTest : public ScriptChainTest
{
protected:
    // Console entries arrive through the message loop, so this pumps it for up to two seconds
    // until an entry has exactly this text at message level. Anything already in the history
    // matches too.
    bool consoleHas (const juce::String& text)
    {
        return brindle::test::runMessageLoopUntil ([&] {
            for (const auto& m : mc.getConsoleHandler().getHistory())
                if (m.text == text && m.warningLevel == MainController::CodeHandler::Message)
                    return true;

            return false;
        },
                                                   2000);
    }
};

// The parser drops Console calls from scripts, so these go through the object's slots.
juce::var callSlot (ApiClass& object, const char* name, const std::vector<juce::var>& arguments)
{
    // findFunction turns the name into the slot's index and its argument count. callFunction gets
    // a bare pointer and that count, so it has to equal the number of values passed.
    int index = -1, numArguments = -1;
    EXPECT_TRUE (object.findFunction (name, index, numArguments)) << name;
    EXPECT_EQ (numArguments, (int) arguments.size()) << name;
    return object.callFunction (index, arguments.data(), numArguments);
}

TEST_F (NamespaceApiTest, FailedAssertionsReachTheConsoleAtMessageLevel)
{
    struct Case
    {
        const char* method;
        std::vector<juce::var> arguments;
        juce::String text;
    };

    // Void and undefined count alike as undefined. 1.0e-40 is refused because as a float it lies
    // below the smallest normal value, about 1.18e-38, and the text shows the float, not the
    // double.
    const std::vector<Case> cases {
        { "assertTrue", { 0 }, "Assertion failure: condition is false" },
        { "assertEqual", { 1, 2 }, "Assertion failure: values are unequal" },
        { "assertIsDefined", { juce::var::undefined() }, "Assertion failure: value is undefined" },
        { "assertIsDefined", { juce::var() }, "Assertion failure: value is undefined" },
        { "assertIsObjectOrArray", { 5 }, "Assertion failure: value is not object or array. Type: number" },
        { "assertLegalNumber", { 1.0e-40 }, "Assertion failure: value is not a legal number. Value: " + juce::String (1.0e-40f) },
        { "assertLegalNumber", { "5" }, "Assertion failure: value is not a number. Type: string Value: 5" },
        { "assertNoString", { "abc" }, "Assertion failure: abc" },
        { "stop", { true }, "Breakpoint in UI Thread" },
    };

    auto& p = addScript ({});
    ScriptingApi::Console console (&p);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // On the message thread stop(true) only reports its text and returns; it does not hold the
        // thread as it does the scripting thread.
        callSlot (console, c.method, c.arguments);
        EXPECT_TRUE (consoleHas (c.text));
    }

    const auto before = mc.getConsoleHandler().getHistory().size();

    callSlot (console, "assertTrue", { 1 });
    callSlot (console, "assertEqual", { 3, 3 });
    // Defined is not the same as true: 0 passes here although assertTrue refuses it.
    callSlot (console, "assertIsDefined", { 0 });
    callSlot (console, "assertIsObjectOrArray", { juce::Array<juce::var>() });
    callSlot (console, "assertLegalNumber", { 0.5 });
    callSlot (console, "assertNoString", { 2 });
    callSlot (console, "stop", { false });

    // A wrong report would arrive only through the message loop, so the size is compared after
    // giving it time.
    brindle::test::runMessageLoopFor (100);
    EXPECT_EQ (mc.getConsoleHandler().getHistory().size(), before);

    callSlot (console, "clear", {});
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return mc.getConsoleHandler().getHistory().empty(); }));
}

// Arrays compare element by element, but no deeper than a script's values nest: two arrays that
// hold themselves, or chains deeper than that, end the comparison as unequal.
TEST_F (NamespaceApiTest, AssertEqualEndsOnArraysThatHoldThemselves)
{
    // The var added to the array refers to the same array, so each level leads back to the first
    // and a plain recursive comparison would not end.
    const auto selfHolding = [] {
        juce::var a (juce::Array<juce::var> {});
        a.getArray()->add (a);
        return a;
    };

    // at refers to the innermost array, and adding to it grows what top holds. chain (20) has 20
    // arrays below the top one with the last empty; chain (21) differs from it only at the bottom,
    // so the comparison has to go all the way down to tell them apart.
    const auto chain = [] (int depth) {
        juce::var top (juce::Array<juce::var> {}), at = top;

        for (int i = 0; i < depth; ++i)
        {
            juce::var next (juce::Array<juce::var> {});
            at.getArray()->add (next);
            at = next;
        }

        return top;
    };

    struct Case
    {
        const char* what;
        juce::var a, b;
        bool equal;
    };

    // This one array stands on both sides of its case and must come out equal, whereas two
    // separate arrays of the same shape must not.
    const auto same = selfHolding();
    std::vector<Case> cases {
        { "two nested alike", chain (20), chain (20), true },
        { "nested unalike", chain (20), chain (21), false },
        { "one array that holds itself", same, same, true },
        { "two arrays that hold themselves", selfHolding(), selfHolding(), false },
        { "deeper than a reader nests", chain (2000), chain (2000), false },
    };

    auto& p = addScript ({});
    ScriptingApi::Console console (&p);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        mc.getConsoleHandler().clearHistory();
        callSlot (console, "assertEqual", { c.a, c.b });
        // An equal comparison writes nothing, so a failure that is certain to be reported follows
        // it. Once that has arrived, an earlier report would be in the history too.
        callSlot (console, "assertTrue", { 0 });
        ASSERT_TRUE (consoleHas ("Assertion failure: condition is false"));
        bool unequal = false;

        for (const auto& m : mc.getConsoleHandler().getHistory())
            unequal = unequal || m.text == "Assertion failure: values are unequal";

        EXPECT_EQ (unequal, ! c.equal);
    }

    // An array that holds itself keeps its own reference count above zero and would never be
    // freed; emptying it breaks the ring.
    for (auto& c : cases)
        for (auto* v : { &c.a, &c.b })
            if (auto* a = v->getArray())
                a->clear();
}

// A failed assertion on the audio thread writes the numbers, types and values it names into the
// report's own room: the same texts as elsewhere, with nothing allocated there.
TEST_F (NamespaceApiTest, FailedAssertionsOnTheAudioThreadAllocateNothingAndKeepTheirTexts)
{
    const juce::var object (new juce::DynamicObject());

    struct Case
    {
        const char* method;
        juce::var argument;
        juce::String text;
    };

    const std::vector<Case> cases {
        { "assertLegalNumber", std::numeric_limits<double>::quiet_NaN(), "Assertion failure: value is not a legal number. Value: nan" },
        { "assertLegalNumber", -std::numeric_limits<double>::infinity(), "Assertion failure: value is not a legal number. Value: -inf" },
        { "assertLegalNumber", 1.0e-40, "Assertion failure: value is not a legal number. Value: " + juce::String (1.0e-40f) },
        { "assertLegalNumber", "abc", "Assertion failure: value is not a number. Type: string Value: abc" },
        { "assertLegalNumber", juce::Array<juce::var> { 1 }, "Assertion failure: value is not a number. Type: object Value: [Array]" },
        { "assertLegalNumber", juce::var::undefined(), "Assertion failure: value is not a number. Type: undefined Value: undefined" },
        { "assertLegalNumber", juce::var(), "Assertion failure: value is not a number. Type: void Value: " },
        { "assertLegalNumber", object, "Assertion failure: value is not a number. Type: object Value: " + object.toString() },
        { "assertIsObjectOrArray", 5, "Assertion failure: value is not object or array. Type: number" },
        { "assertNoString", "abc", "Assertion failure: abc" },
    };

    auto& p = addScript ({});
    ScriptingApi::Console console (&p);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // The slot is looked up here and not through callSlot, whose checks and argument vector do
        // not belong in the counted part.
        int index = -1, numArguments = -1;
        ASSERT_TRUE (console.findFunction (c.method, index, numArguments));
        mc.getConsoleHandler().clearHistory();
        int allocations = -1;

        audio.run ([&] {
            mc.getKillStateHandler().registerAudioThread();
            // Only the call itself is counted: registering the thread comes before, and the wait
            // for the text happens later on the message thread.
            allocations = countAllocations ([&] { console.callFunction (index, &c.argument, 1); });
        });

        EXPECT_EQ (allocations, 0);
        EXPECT_TRUE (consoleHas (c.text));
    }
}

// A whole number compared with a text compares as the number's digits, as everywhere, without
// the digits being made into a string on the audio thread. Each comparison is followed by a failed
// assertTrue, so that what it reported, if anything, arrived before that one's text.
TEST_F (NamespaceApiTest, AssertEqualOfANumberAndATextOnTheAudioThreadAllocatesNothing)
{
    struct Case
    {
        juce::var a, b;
        bool equal;
    };

    // The number is compared as the text it writes: 1 writes 1 and 2.0 writes 2.0, so 1.0 does not
    // match the integer nor 2 the double. true writes 1, not true. 0.1 + 0.2 is
    // 0.30000000000000004 as a double but writes 0.3, so it matches that text.
    std::vector<Case> cases {
        { 1, "1", true },
        { 2, "1", false },
        { "-5", (juce::int64) -5, true },
        { (juce::int64) 1 << 40, "1099511627776", true },
        { "1.0", 1, false },
        { "1", true, true },
        { "true", true, false },
        { "0.5", 0.5, true },
        { "0.50", 0.5, false },
        { "0.3", 0.1 + 0.2, true },
        { "2.0", 2.0, true },
        { "2", 2.0, false },
        { "-0.25", -0.25, true },
        { "0.0", 0.0, true },
        { "1.234567e6", 1234567.0, true },
        { "1234567.0", 1234567.0, false },
        { "1.0e-6", 1.0e-6, true },
        { "half", 0.5, false },
    };

    // A text of a fraction equals it exactly when it is the text the var itself writes.
    for (const double d : { 0.1, -3.75, 123.456, 99999.5, 0.000123, 1.0e-5, 2.5e-7, 1.0e6, -4.2e12, 1.0e100, 1.0 / 3.0 })
    {
        // An added digit changes the text and must end the match: 0.1 equals the text 0.1 but not
        // 0.11. The list mixes ordinary, huge and tiny values, so plain and exponent notation both
        // occur.
        const auto text = juce::var (d).toString();
        cases.push_back ({ text, d, true });
        cases.push_back ({ text + "1", d, false });
    }

    auto& p = addScript ({});
    ScriptingApi::Console console (&p);
    int equalIndex = -1, trueIndex = -1, numArguments = -1;
    ASSERT_TRUE (console.findFunction ("assertEqual", equalIndex, numArguments));
    ASSERT_TRUE (console.findFunction ("assertTrue", trueIndex, numArguments));
    const juce::var no (0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.a.toString() + " and " + c.b.toString());
        ASSERT_EQ (c.a == c.b, c.equal) << "the var's own comparison";
        mc.getConsoleHandler().clearHistory();
        const juce::var arguments[] = { c.a, c.b };
        int allocations = -1;

        audio.run ([&] {
            mc.getKillStateHandler().registerAudioThread();
            allocations = countAllocations ([&] { console.callFunction (equalIndex, arguments, 2); });
            console.callFunction (trueIndex, &no, 1);
        });

        EXPECT_EQ (allocations, 0);
        ASSERT_TRUE (consoleHas ("Assertion failure: condition is false"));

        juce::StringArray texts;

        for (const auto& m : mc.getConsoleHandler().getHistory())
            if (m.text.startsWith ("Assertion failure"))
                texts.add (m.text);

        // Joining the texts checks number and order at once. For 2 and the text 1 the result is
        // the unequal report, a bar and the assertTrue report; for an equal pair it is the
        // assertTrue report alone.
        EXPECT_EQ (texts.joinIntoString (" | "), juce::String (c.equal ? "" : "Assertion failure: values are unequal | ") + "Assertion failure: condition is false");
    }
}

TEST_F (NamespaceApiTest, StopIsRefusedOnTheAudioThread)
{
    auto& p = addScript ({});
    auto& pool = JavascriptThreadPool::getOrCreate (mc);
    ScriptingApi::Console console (&p);
    renderHostBlock();

    // Turns true only if stop(true) comes back, which shows that the audio thread was not held.
    bool returned = false;
    audio.run ([&] {
        callSlot (console, "stop", { true });
        returned = true;
    });

    EXPECT_TRUE (returned);
    EXPECT_FALSE (pool.isStoppedAtBreakpoint());
}

TEST_F (NamespaceApiTest, StopHoldsTheScriptingThreadUntilResumedOrACompilationComes)
{
    struct Listener : public JavascriptThreadPool::BreakpointListener
    {
        void breakpointStateChanged (const juce::Identifier&, int, bool isStopped) override { states.add (isStopped); }
        juce::Array<bool> states;
    };

    auto& p = addScript ({});
    auto& pool = JavascriptThreadPool::getOrCreate (mc);
    ScriptingApi::Console console (&p);
    Listener listener;
    pool.addBreakpointListener (&listener);
    renderHostBlock();

    // A view of the script's objects, on screen: the breakpoint repaints it.
    struct View : public juce::Component
    {
        void paint (juce::Graphics&) override { ++paints; }
        int paints = 0;
    } view;

    view.setBounds (0, 0, 20, 20);
    view.addToDesktop (0);
    view.setVisible (true);
    p.getRepaintUpdater().addView (&view);

    for (bool byCompilation : { false, true })
    {
        SCOPED_TRACE (byCompilation ? "compilation" : "resume");
        std::atomic<bool> done { false };
        listener.states.clear();
        // Lets repaints from showing the view or from the last round finish, so they are not taken
        // for the breakpoint's.
        brindle::test::runMessageLoopFor (100);
        const int paintsBefore = view.paints;

        // stop does not return while the thread is held, so done stays false for as long as the
        // breakpoint lasts.
        pool.addTask (JavascriptThreadPool::Task::HiPriorityCallbackExecution, &p, [&] (JavascriptProcessor*) {
            callSlot (console, "stop", { true });
            done.store (true);
            return juce::Result::ok();
        });

        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return pool.isStoppedAtBreakpoint(); }));
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return view.paints > paintsBefore; }));

        // Work queued behind the breakpoint waits for it and is not thrown away.
        std::atomic<bool> queuedRan { false };
        pool.addTask (JavascriptThreadPool::Task::LowPriorityCallbackExecution, &p, [&] (JavascriptProcessor*) {
            queuedRan.store (true);
            return juce::Result::ok();
        });

        brindle::test::runMessageLoopFor (300);
        EXPECT_FALSE (done.load());
        EXPECT_FALSE (queuedRan.load());

        // The compilation itself runs once the held callback is out of the way.
        if (byCompilation)
            EXPECT_TRUE (compile (p).r.wasOk());
        else
            pool.resumeFromBreakpoint();

        // Either way out gives one true for the stop and two falses for the release. The last may
        // arrive after done is set, so the size is awaited before the states are compared. On the
        // compiling path nothing here calls resumeFromBreakpoint; compile alone frees the thread.
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return done.load() && listener.states.size() == 3; }));
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return queuedRan.load(); }));
        EXPECT_EQ (listener.states, juce::Array<bool> ({ true, false, false }));
        EXPECT_FALSE (pool.isStoppedAtBreakpoint());
    }

    // The pool outlives this local listener, so it must be told to forget it.
    pool.removeBreakpointListener (&listener);
}

// The run has a 100 ms budget and is held three times as long: only the held time given back lets
// the loop after the breakpoint finish.
TEST_F (NamespaceApiTest, TheTimeHeldAtABreakpointDoesNotCountAgainstTheRunsBudget)
{
    auto& p = addScript ({});
    auto& pool = JavascriptThreadPool::getOrCreate (mc);
    auto& engine = *p.getScriptEngine();
    // The parser drops Console calls by default, and without this the script would run through
    // with no breakpoint at all.
    engine.setConsoleCallsKept (true);
    engine.maximumExecutionTime = juce::RelativeTime::milliseconds (100);
    renderHostBlock();

    std::atomic<bool> done { false };
    // Written on the scripting thread before done is stored and read here only after done was seen
    // true, so the two threads never touch it at the same time.
    juce::Result result = juce::Result::ok();

    pool.addTask (JavascriptThreadPool::Task::HiPriorityCallbackExecution, &p, [&] (JavascriptProcessor*) {
        result = engine.execute ("Console.stop(true); var n = 0; for (var i = 0; i < 1000; i++) n++;");
        done.store (true);
        return juce::Result::ok();
    });

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return pool.isStoppedAtBreakpoint(); }));
    brindle::test::runMessageLoopFor (300);
    pool.resumeFromBreakpoint();

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return done.load(); }));
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
}

TEST_F (NamespaceApiTest, ThreadsTellWhereTheScriptRunsAndWhoHoldsTheLocks)
{
    auto& p = addScript ({ { CB::onInit, "Globals.initThread = Threads.getCurrentThreadName();\n"
                                         "Globals.ownLock = Threads.isLockedByCurrentThread(Threads.Scripting);\n"
                                         "Globals.locker = Threads.getLockerThread(Threads.Scripting);\n"
                                         "Globals.audioLocked = Threads.isLocked(Threads.Audio);" },
                           { CB::onNoteOn, onNoteOn ("Globals.thread = Threads.getCurrentThread();") } });

    // Compiled at once while the audio stands still, on the message thread, under the script lock.
    EXPECT_EQ (global ("initThread").toString(), "Message Thread");
    EXPECT_TRUE ((bool) global ("ownLock"));
    // Thread numbers are those of the table below: 0 is the message thread, which compiles and so
    // holds the script lock itself.
    EXPECT_EQ ((int) global ("locker"), 0);
    EXPECT_FALSE ((bool) global ("audioLocked"));

    // Unless callbacks are deferred, the script runs on whichever thread calls this, so one lambda
    // serves to ask from each of them. It reuses the fixture's one buffer, and the calls therefore
    // follow one another and do not overlap.
    auto noteOn = [this] {
        buffer.clear();
        buffer.addEvent (makeEvent (T::NoteOn, 60, 100));
        midiChain().renderNextEventBuffer (buffer, blockSize);
    };

    noteOn();
    EXPECT_EQ ((int) global ("thread"), 0);

    std::thread unknown (noteOn);
    unknown.join();
    EXPECT_EQ ((int) global ("thread"), 5);

    renderHostBlock();
    audio.run (noteOn);
    EXPECT_EQ ((int) global ("thread"), 4);

    // Deferred callbacks of a running engine go to the scripting thread.
    p.deferCallbacks (true);
    // The last value was 4, so waiting for 1 cannot be met by an old result.
    noteOn();
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (int) global ("thread") == 1; }));
    p.deferCallbacks (false);

    struct Case
    {
        int thread;
        const char* name;
    };

    // Numbers past either end, 7 and -1, fall back to the unknown name, while 6 stands for a lock
    // nobody holds.
    for (const auto& c : std::vector<Case> { { 0, "Message Thread" }, { 1, "Scripting Thread" }, { 2, "Sample Thread" }, { 3, "Iterator Thread (never used)" }, { 4, "Audio Thread" }, { 5, "Unknown Thread" }, { 6, "Free (unlocked)" }, { 7, "Unknown Thread" }, { -1, "Unknown Thread" } })
        EXPECT_EQ (eval (p, "Threads.toString(" + juce::String (c.thread) + ")").toString(), c.name);

    EXPECT_FALSE ((bool) eval (p, "Threads.isLocked(Threads.Free)"));
    EXPECT_EQ ((int) eval (p, "Threads.getLockerThread(Threads.Loading)"), 6);
}

TEST_F (NamespaceApiTest, KillVoicesAndCallRunsAtOnceWhileTheAudioIsStopped)
{
    auto& p = addScript ({});
    ASSERT_FALSE ((bool) eval (p, "Threads.isAudioRunning()"));

    // The return value tells whether the function has already run: true here, false below where it
    // is only queued.
    EXPECT_TRUE ((bool) eval (p, "Threads.killVoicesAndCall(function() { Globals.killed = Threads.isLockedByCurrentThread(Threads.Scripting); })"));
    EXPECT_TRUE ((bool) global ("killed"));

    // While the audio runs the function waits for the loading thread and the silenced audio.
    renderHostBlock();
    ASSERT_TRUE ((bool) eval (p, "Threads.isAudioRunning()"));
    EXPECT_FALSE ((bool) eval (p, "Threads.killVoicesAndCall(function() { Globals.where = Threads.getCurrentThreadName(); })"));

    // The audio is silenced in the course of rendered blocks, so each look at the result renders
    // one first.
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] {
        renderHostBlock();
        return global ("where").toString() == "Sample Thread";
    }));
}

// A queued function of a script that compiles again before its turn belongs to a gone engine:
// it is not called. The function queued after the compilation runs.
TEST_F (NamespaceApiTest, KillVoicesAndCallDropsAFunctionOfAnEarlierCompilation)
{
    auto& p = addScript ({});
    renderHostBlock();
    ASSERT_TRUE ((bool) eval (p, "Threads.isAudioRunning()"));

    EXPECT_FALSE ((bool) eval (p, "Threads.killVoicesAndCall(function() { Globals.stale = true; })"));
    ASSERT_TRUE (compile (p).r.wasOk());
    EXPECT_FALSE ((bool) eval (p, "Threads.killVoicesAndCall(function() { Globals.fresh = true; })"));

    // The fresh function was queued last, so once it has run the turn of the stale one has passed
    // as well.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] {
        renderHostBlock();
        return (bool) global ("fresh");
    }));
    EXPECT_TRUE (global ("stale").isVoid()) << "the stale function ran";
}

TEST_F (NamespaceApiTest, ColoursKeepTheirBitsAndClampTheirArguments)
{
    auto& p = addScript ({});

    struct Case
    {
        const char* expression;
        // Constants come as positive 64-bit numbers and computed colours as signed 32-bit ones.
        // Opaque red, 0xFFFF0000, is 4294901760 as a constant and 4294901760 - 4294967296 = -65536
        // from withAlpha.
        juce::int64 expected;
    };

    // Alpha 0.5 gives 0.5 * 255 = 127.5, rounded to 128; multiplying alpha 0x64, which is 100, by
    // 3 gives 300, cut to 255. A fractional colour such as 1.5 reads as 0 and not as 1, leaving
    // only the alpha bits. Three numbers are too few for fromVec4, which then gives 0. Grey has no
    // saturation, so a new hue leaves it unchanged.
    const std::vector<Case> cases {
        { "Colours.red", 4294901760LL },
        { "Colours.darkgrey", 0xFF555555LL },
        { "Colours.ghostwhite", 0xFFF8F8FFLL },
        { "Colours.lawngreen", 0xFF7CFC00LL },
        { "Colours.moccasin", 0xFFFFE4B5LL },
        { "Colours.withAlpha(Colours.red, 1.0)", -65536 },
        { "(Colours.withAlpha(Colours.red, 0.5) >> 24) & 255", 128 },
        { "(Colours.withAlpha(Colours.red, 2.0) >> 24) & 255", 255 },
        { "Colours.withAlpha(Colours.red, -1)", 0x00FF0000 },
        { "Colours.mix(0x70102030, 0x40FFFFFF, 0)", 0x70102030 },
        { "Colours.mix(0x70102030, 0x40FFFFFF, 1)", 0x40FFFFFF },
        { "Colours.withAlpha(\"0xFF00FF00\", 1.0)", (juce::int32) 0xFF00FF00 },
        { "Colours.withAlpha(\"255\", 0)", 0x000000FF },
        { "Colours.withAlpha(1.5, 1.0)", (juce::int32) 0xFF000000 },
        { "(Colours.withMultipliedAlpha(0x64000000, 3) >> 24) & 255", 255 },
        { "Colours.withMultipliedAlpha(0x64000000, -1)", 0 },
        { "Colours.fromVec4([1.2, 0, 0, 1])", -65536 },
        { "Colours.fromVec4([0, 0, 1])", 0 },
        { "Colours.withHue(Colours.grey, 0.3)", (juce::int32) 0xFF808080 },
        // A double past float's range is a huge number, clamped as one; only NaN reads as 0.
        { "(Colours.withAlpha(Colours.red, 1e308) >> 24) & 255", 255 },
        { "Colours.withAlpha(Colours.red, -1e308)", 0x00FF0000 },
        { "Colours.withAlpha(Colours.red, Math.sqrt(-1))", 0x00FF0000 },
        { "Colours.withAlpha(Math.sqrt(-1), 1.0)", (juce::int32) 0xFF000000 },
        { "(Colours.withMultipliedAlpha(0x64000000, 1e308) >> 24) & 255", 255 },
        { "Colours.withMultipliedAlpha(0x64000000, Math.sqrt(-1))", 0 },
        { "Colours.mix(0x70102030, 0x40FFFFFF, 1e308)", 0x40FFFFFF },
        { "Colours.fromVec4([1e308, 0, 0, 1])", -65536 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expression);
        EXPECT_EQ ((juce::int64) eval (p, c.expression), c.expected);
    }

    // The order is red, green, blue, alpha: transparent white has full colour and no opacity, so
    // the first three are 1 and the last is 0.
    const auto vec = eval (p, "Colours.toVec4(Colours.transparentWhite)");
    ASSERT_EQ (vec.size(), 4);

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ ((double) vec[i], i < 3 ? 1.0 : 0.0);

    ScriptingApi::Colours colours;
    // The count pins the constants, and the spelling gray is not among them although grey is.
    EXPECT_EQ (colours.getNumConstants(), 142);
    EXPECT_EQ (colours.getConstantIndex ("gray"), -1);
    EXPECT_TRUE (colours.isConstantFoldable ("mix"));
}

// Times before 1970 count down from the epoch: the seconds and milliseconds of the text stay in
// their range and the text reads back as the same time.
TEST_F (NamespaceApiTest, DatesRoundTripInTheirTimeZone)
{
    // getenv returns a pointer into the environment that setenv may make invalid, so the text is
    // copied before the zone changes. Afterwards old is only compared with null.
    const auto* old = std::getenv ("TZ");
    const juce::String previous = old != nullptr ? old : "";

    struct Case
    {
        // Etc zone names carry the sign the other way round: Etc/GMT-1 is one hour ahead of UTC
        // and writes +01:00, Etc/GMT+5 is five behind and writes -05:00.
        const char* zone;
        juce::int64 ms;
        const char* withDividers;
        const char* withoutDividers;
    };

    // Negative times round down to the whole second: -1500 ms is second -2 plus 500 ms, hence
    // 23:59:58.500 and not 23:59:59 with a negative rest. -86400001 is one day and 1 ms before the
    // epoch, which falls on 30 December.
    const std::vector<Case> cases {
        { "UTC", 0, "1970-01-01T00:00:00.000Z", "19700101T000000.000Z" },
        { "Etc/GMT-1", 0, "1970-01-01T01:00:00.000+01:00", "19700101T010000.000+0100" },
        { "UTC", 1500, "1970-01-01T00:00:01.500Z", "19700101T000001.500Z" },
        { "UTC", 1234567890123, "2009-02-13T23:31:30.123Z", "20090213T233130.123Z" },
        { "Etc/GMT-1", 1234567890123, "2009-02-14T00:31:30.123+01:00", "20090214T003130.123+0100" },
        { "UTC", -1, "1969-12-31T23:59:59.999Z", "19691231T235959.999Z" },
        { "UTC", -1000, "1969-12-31T23:59:59.000Z", "19691231T235959.000Z" },
        { "UTC", -1500, "1969-12-31T23:59:58.500Z", "19691231T235958.500Z" },
        { "UTC", -86400001, "1969-12-30T23:59:59.999Z", "19691230T235959.999Z" },
        { "UTC", -2208988800000, "1900-01-01T00:00:00.000Z", "19000101T000000.000Z" },
        { "Etc/GMT-1", -1, "1970-01-01T00:59:59.999+01:00", "19700101T005959.999+0100" },
        { "Etc/GMT+5", -1, "1969-12-31T18:59:59.999-05:00", "19691231T185959.999-0500" },
    };

    using D = ScriptingApi::Date;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.zone) + " " + juce::String (c.ms));
        setenv ("TZ", c.zone, 1);
        tzset();

        EXPECT_EQ (D::millisecondsToISO8601 (c.ms, true), juce::String (c.withDividers));
        EXPECT_EQ (D::millisecondsToISO8601 (c.ms, false), juce::String (c.withoutDividers));

        for (bool dividers : { true, false })
            EXPECT_EQ (D::ISO8601ToMilliseconds (D::millisecondsToISO8601 (c.ms, dividers)), c.ms);
    }

    // TZ belongs to the whole process, so later tests would otherwise run in the last zone of the
    // table. A variable that was not set before is removed again.
    if (old != nullptr)
        setenv ("TZ", previous.toRawUTF8(), 1);
    else
        unsetenv ("TZ");

    tzset();

    auto& p = addScript ({});
    // Text that is no date gives 0, the same number as the epoch itself.
    EXPECT_EQ ((juce::int64) eval (p, "Date.ISO8601ToMilliseconds(\"no date\")"), 0);
    EXPECT_NEAR ((double) (juce::int64) eval (p, "Date.getSystemTimeMs()"), (double) juce::Time::currentTimeMillis(), 60000.0);
    // Time moves on between the two readings, so the lengths are compared and not the texts.
    EXPECT_EQ (eval (p, "Date.getSystemTimeISO8601(true)").toString().length(), juce::Time::getCurrentTime().toISO8601 (true).length());

    // the far ends of a script's numbers give a text, not a fault
    EXPECT_TRUE (eval (p, "Date.millisecondsToISO8601(-1e300, true)").toString().isNotEmpty());
    EXPECT_TRUE (eval (p, "Date.millisecondsToISO8601(1e300, false)").toString().isNotEmpty());
}

TEST_F (NamespaceApiTest, ModuleIdsListEachAllowedTypeOnceInOrder)
{
    const auto ids = ScriptingApi::ModuleIds::getTypeIds (mc.chain.get());
    ASSERT_FALSE (ids.isEmpty());

    // Strictly less covers both claims of the test: a pair out of order compares above 0, a type
    // listed twice gives 0.
    for (int i = 1; i < ids.size(); ++i)
        EXPECT_LT (ids[i - 1].toString().compare (ids[i].toString()), 0) << ids[i].toString();

    ScriptingApi::ModuleIds object (mc.chain.get());
    // ASSERT, because the loop below uses the list's indices on the object.
    ASSERT_EQ (object.getNumConstants(), ids.size());

    for (int i = 0; i < ids.size(); ++i)
    {
        EXPECT_EQ (object.getConstantName (i), ids[i]);
        EXPECT_EQ (object.getConstantValue (i).toString(), ids[i].toString());
    }

    auto& p = addScript ({});
    EXPECT_EQ (eval (p, "ModuleIds." + ids[0].toString()).toString(), ids[0].toString());
}
} // namespace
} // namespace norvo::test
