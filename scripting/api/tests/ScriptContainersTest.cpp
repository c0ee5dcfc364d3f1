/*
 * Exercises the container objects a script can create: the MIDI list, the unordered stack, the
 * thread-safe storage and the message holder. Most tests build a script whose onInit creates one
 * object of each kind, drive it with script snippets through execute and eval, and compare the
 * results with values worked out by hand. Events reach a script either wrapped in a holder or
 * through a MIDI callback. Where script code would get in the way, as with random text or
 * competing threads, a test constructs the C++ object and calls it directly. State carries over
 * from one snippet to the next within a test, so many snippets begin by clearing their container.
 */
#include "scripting/api/tests/ScriptTestSupport.h"

#include "scripting/api/ScriptMidiList.h"
#include "scripting/api/ScriptThreadSafeStorage.h"
#include "scripting/api/ScriptUnorderedStack.h"
#include "scripting/api/ScriptingMessageHolder.h"
#include "engine/data/VariantBuffer.h"
#include "tests/support/AllocationCounter.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;
using T = NorvoEvent::Type;

// GoogleTest constructs a new fixture object for each test, so nothing a script stored can leak
// into the next test.
class ScriptContainersTest : public ScriptChainTest
{
protected:
    // A script whose onInit makes the objects "l" (MIDI list), "s" (stack), "t" (storage) and "mh"
    // (message holder).
    JavascriptMidiProcessor& script (const juce::String& onNoteOn = {})
    {
        std::map<int, juce::String> callbacks { { CB::onInit, "const l = Engine.createMidiList();\nconst s = Engine.createUnorderedStack();\n"
                                                              "const t = Engine.createThreadSafeStorage();\nconst mh = Engine.createMessageHolder();" } };

        // The parameter hides the inherited function of the same name, which is why the call below
        // needs its class qualifier. Without code for it, the script gets no note-on callback at
        // all.
        if (onNoteOn.isNotEmpty())
            callbacks[CB::onNoteOn] = ScriptChainTest::onNoteOn (onNoteOn);

        return addScript (callbacks);
    }

    // The returned var keeps the new holder alive through its reference count, so the raw pointer
    // needs no delete. Each call makes a separate holder, and a test that wants to read one back
    // must keep the var.
    juce::var holderOf (JavascriptMidiProcessor& p, const NorvoEvent& e)
    {
        auto* h = new ScriptingObjects::ScriptingMessageHolder (&p);
        h->setMessage (e);
        return juce::var (h);
    }
};

TEST_F (ScriptContainersTest, ANewMidiListIsEmptyAndItsTextIsAllOnes)
{
    auto& p = script();

    EXPECT_TRUE ((bool) eval (p, "l.isEmpty()"));
    EXPECT_EQ ((int) eval (p, "l.getNumSetValues()"), 0);
    // Indexes 128 and -3 lie outside the list and read as -1, just like the unset entries 0 and
    // 127, so the four reads add up to -4.
    EXPECT_EQ ((int) eval (p, "l.getValue(0) + l.getValue(127) + l.getValue(128) + l.getValue(-3)"), -4);
    EXPECT_EQ ((int) eval (p, "l.getValueAmount(-1)"), 128);
    // An empty list answers -1 here although all of its entries hold -1; the result is not the
    // index 0.
    EXPECT_EQ ((int) eval (p, "l.getIndex(-1)"), -1);

    // 512 bytes of 0xFF, as an independent encoder writes them
    EXPECT_EQ (eval (p, "l.getBase64String()").toString(), juce::String::repeatedString ("/", 682) + "8=");
}

TEST_F (ScriptContainersTest, MidiListWritesKeepTheCountOfSetEntries)
{
    struct Case
    {
        const char* code;
        // indexOfUnset is the first entry that still holds -1. It is -1 for a full list, which has
        // no such entry, and also for an empty one. setRange(-5, 3, 1) expects 3 and 3: the start
        // moves up to 0 while the count stays 3, so entries 0 to 2 are set.
        int numSet, indexOfUnset;
    };

    // counts and indexes from a model of 128 entries; setRange takes a count clamped to the list
    const Case cases[] = {
        { "l.setValue(10, 7); l.setValue(10, 7);", 1, 0 },
        { "l.setValue(10, 7); l.setValue(10, -1);", 0, -1 },
        { "l.setValue(128, 1); l.setValue(-1, 1);", 0, -1 },
        { "l[3] = 9; l[3] = 9;", 1, 0 },
        { "l.fill(0);", 128, -1 },
        { "l.fill(0); l.fill(-1);", 0, -1 },
        { "l.setValue(0, 4);", 1, 1 },
        { "l.setRange(120, 20, 3);", 8, 0 },
        { "l.setRange(10, 5, 3);", 5, 0 },
        { "l.setRange(-5, 3, 1);", 3, 3 },
        { "l.fill(2); l.setRange(0, 64, -1);", 64, 0 },
        { "l.setRange(5, 0, 1);", 0, -1 },
        { "l.setRange(0, 500, 9);", 128, -1 },
    };

    auto& p = script();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        // The clear makes each case independent of the one before. The last argument is the
        // expression to evaluate after the statements; "0" stands where the result is not needed.
        execute (p, juce::String ("l.clear(); ") + c.code, "0");
        EXPECT_EQ ((int) eval (p, "l.getNumSetValues()"), c.numSet);
        EXPECT_EQ ((int) eval (p, "l.getIndex(-1)"), c.indexOfUnset);
        // isEmpty has to agree with the count after each kind of write, including those that unset
        // entries by writing -1.
        EXPECT_EQ ((bool) eval (p, "l.isEmpty()"), c.numSet == 0);
    }

    execute (p, "l.clear(); l.fill(0);", "0");
    EXPECT_EQ ((int) eval (p, "l.getIndex(0)"), 0);
    // The list is still filled with 0 from the step above. Overwriting entry 3 leaves 127 zeros,
    // so the sum is 5 + 127.
    EXPECT_EQ ((int) execute (p, "l[3] = 5;", "l[3] + l.getValueAmount(0)"), 5 + 127);
}

TEST_F (ScriptContainersTest, MidiListTextRestoresWhatItDecodesAndRecounts)
{
    auto& p = script();

    execute (p, "l.setValue(10, 7); l.setValue(100, -100);", "0");
    const auto text = eval (p, "l.getBase64String()").toString();
    // The 512 bytes make 170 groups of three with two bytes left over, so 171 groups of four
    // characters: 684.
    EXPECT_EQ (text.length(), 684);
    // Entry 10 occupies bytes 40 to 43, stored low byte first as 07 00 00 00. Characters 52 to 55
    // encode bytes 39 to 41 (FF 07 00) as "/wcA", and the next four encode 00 00 FF as "AAD/"; the
    // slashes around them are unset neighbours.
    EXPECT_EQ (text.substring (50, 62), "///wcAAAD///");

    execute (p, "l.clear(); l.restoreFromBase64String(\"" + text + "\");", "0");
    // The text carries only the entries, so the count of 2 must have been rebuilt while restoring.
    EXPECT_EQ ((int) eval (p, "l.getNumSetValues()"), 2);
    EXPECT_EQ ((int) eval (p, "l[10] * 1000 + l[100]"), 7000 - 100);

    // A text read back from a file keeps the blanks around it, its line end among them.
    for (const auto& framed : { text + "\r\n", text + "\n", " " + text + "\t" })
    {
        // A new list starts with a count of 0, so a framed text that was refused could not pass on
        // values left by the previous one.
        ScriptingObjects::MidiList fresh (&p);
        fresh.restoreFromBase64String (framed);
        EXPECT_EQ (fresh.getNumSetValues(), 2);
        EXPECT_EQ (fresh.getValue (10) * 1000 + fresh.getValue (100), 7000 - 100);
    }

    // a 16-byte image holds entries 0 to 3 (5, -1, 127, 0); the others keep their values
    execute (p, "l.fill(3); l.restoreFromBase64String(\"BQAAAP////9/AAAAAAAAAA==\");", "0");
    EXPECT_EQ (eval (p, "[l[0], l[1], l[2], l[3], l[4]]"), juce::var (juce::Array<juce::var> { 5, -1, 127, 0, 3 }));
    // The fill set all 128 entries and the image put -1 into entry 1, which leaves 127.
    EXPECT_EQ ((int) eval (p, "l.getNumSetValues()"), 127);
}

TEST_F (ScriptContainersTest, MalformedMidiListTextChangesNothingAndIsReported)
{
    auto& p = script();
    ScriptingObjects::MidiList list (&p);
    list.setValue (5, 50);
    const auto image = list.getBase64String();

    // The fixed seed yields the same sequence of damaged texts on each run, so a failure can be
    // reproduced.
    juce::Random random (62);
    int reported = 0;

    for (int i = 0; i < 2000; ++i)
    {
        auto text = image;

        // The upper bound of the range is exclusive, so each text gets one to three changes.
        for (int m = random.nextInt ({ 1, 4 }); --m >= 0;)
        {
            // The position may equal the length, in which case either kind of change appends. The
            // character range below starts at 1 because a zero character would end the string.
            const auto at = random.nextInt (text.length() + 1);
            const juce::String junk = juce::String::charToString ((juce::juce_wchar) random.nextInt ({ 1, 0x3000 }));
            // Half of the changes overwrite a character and keep the length; the others insert one
            // and shift everything behind it.
            text = random.nextBool() ? text.replaceSection (at, 1, junk) : text.substring (0, at) + junk + text.substring (at);
        }

        ScriptingObjects::MidiList target (&p);
        // Filling with 1 gives the target a state that no unset entry shares, so a partial write
        // before the refusal would show up in the count or in entry 0.
        target.fill (1);

        // Called from C++, a refusal arrives as a thrown juce::String. Called from a script, it
        // becomes the script's error, as the end of this test checks.
        try
        {
            target.restoreFromBase64String (text);
        }
        catch (const juce::String& message)
        {
            ++reported;
            EXPECT_EQ (target.getNumSetValues(), 128) << "a refused text changed the list";
            EXPECT_EQ (target.getValue (0), 1);
            continue;
        }

        // Some damaged texts still decode. Their values are then arbitrary, but the stored count
        // must match a count taken entry by entry.
        int numSet = 0;

        for (int e = 0; e < ScriptingObjects::MidiList::numEntries; ++e)
            numSet += target.getValue (e) != -1 ? 1 : 0;

        EXPECT_EQ (target.getNumSetValues(), numSet);
    }

    // Without this the test would also pass if no text had ever been refused, and the checks in
    // the catch block would never have run.
    EXPECT_GT (reported, 0);

    const auto error = errorOf (p, "l.restoreFromBase64String(\"####\");");
    EXPECT_TRUE (error.contains ("no Base64 image")) << error;
}

TEST_F (ScriptContainersTest, ANumberStackKeepsDistinctNumbersAndFillsRemovalsFromTheEnd)
{
    auto& p = script();

    EXPECT_TRUE ((bool) eval (p, "s.isEmpty()"));
    // asBuffer(false) is as long as the number of held elements; asBuffer(true) spans the whole
    // storage of 128 whatever it holds.
    EXPECT_EQ ((int) eval (p, "s.asBuffer(false).length"), 0);
    EXPECT_EQ ((int) eval (p, "s.asBuffer(true).length"), 128);

    // The second insert(2) is refused as a duplicate. Removing 1 from [1, 2, 3] moves the last
    // element into the gap, giving [3, 2], and removing it again finds nothing.
    EXPECT_EQ (execute (p, "Globals.r = [s.insert(1), s.insert(2), s.insert(3), s.insert(2), s.remove(1), s.remove(1)];", "Globals.r"),
               juce::var (juce::Array<juce::var> { true, true, true, false, true, false }));
    // Order is not kept across removals, so an index is only good until the next one. Reading past
    // the storage, as with s[200], gives 0.
    EXPECT_EQ (eval (p, "[s[0], s[1], s.size(), s.asBuffer(false).length, s[200]]"), juce::var (juce::Array<juce::var> { 3.0, 2.0, 2, 2, 0.0 }));
    // With two elements held, -1 and 2 are both out of range and refused. Removing index 0 of [3,
    // 2] moves 2 to the front.
    EXPECT_EQ (execute (p, "Globals.r = [s.removeElement(-1), s.removeElement(2), s.removeElement(0), s[0]];", "Globals.r"),
               juce::var (juce::Array<juce::var> { false, false, true, 2.0 }));

    // NaN equals nothing, so it goes in every time and is never found
    EXPECT_EQ (execute (p, "s.clear(); Globals.r = [s.insert(Math.sqrt(-1)), s.insert(Math.sqrt(-1)), s.contains(Math.sqrt(-1)), s.size()];", "Globals.r"),
               juce::var (juce::Array<juce::var> { true, true, false, 2 }));
}

TEST_F (ScriptContainersTest, AFullStackRefusesFurtherElements)
{
    auto& p = script();

    const auto results = execute (p, "Globals.r = []; for (i = 0; i < 130; i++) Globals.r.push(s.insert(i));", "Globals.r");
    // An assertion that ends the test, because the loop below indexes all 130 results.
    ASSERT_EQ (results.size(), 130);

    for (int i = 0; i < 130; ++i)
        EXPECT_EQ ((bool) results[i], i < ScriptingObjects::ScriptUnorderedStack::capacity) << "insert " << i + 1;

    // The capacity is 127, one less than the 128 numbers in the full buffer. The values 0 to 126
    // went in, so 127 is the first one turned away.
    EXPECT_EQ ((int) eval (p, "s.size()"), 127);
    EXPECT_FALSE ((bool) eval (p, "s.contains(127)"));
}

TEST_F (ScriptContainersTest, StackCopiesGoToArraysLargeEnoughBuffersAndStacksOfTheirKind)
{
    auto& p = script();
    execute (p, "for (i = 0; i < 10; i++) s.insert(i + 1);", "0");

    // The scripts reach these as b9, b10 and b11: one too small for the ten numbers, one exact and
    // one with room to spare.
    for (int size : { 9, 10, 11 })
        p.getScriptEngine()->registerNativeObject ("b" + juce::String (size), juce::var (new VariantBuffer (size)));

    EXPECT_FALSE ((bool) eval (p, "s.copyTo(b9)"));
    // The 4 written behind the ten numbers comes back as 0, so a copy clears the rest of a larger
    // buffer instead of leaving old samples there.
    EXPECT_EQ (execute (p, "b11[10] = 4; Globals.r = [s.copyTo(b11), b11[0], b11[9], b11[10]];", "Globals.r"),
               juce::var (juce::Array<juce::var> { true, 1.0, 10.0, 0.0 }));
    EXPECT_TRUE ((bool) execute (p, "Globals.r = s.copyTo(b10) && b10[9] == 10;", "Globals.r"));
    // The array's earlier content is replaced, not extended: length 10 plus first element 1.
    EXPECT_EQ ((int) execute (p, "var a = [7]; s.copyTo(a);", "a.length + a[0]"), 10 + 1);
    // Both the size and the length of the live buffer must be 10 in the target, so the copy has to
    // update that buffer too.
    EXPECT_EQ ((int) execute (p, "var o = Engine.createUnorderedStack(); s.copyTo(o);", "o.size() + o.asBuffer(false).length"), 20);
}

TEST_F (ScriptContainersTest, AStacksBuffersStayReadableAfterTheStackWent)
{
    auto& p = script();

    // The views share the stack's numbers: a script may keep them after it let go of the stack.
    execute (p, "var o = Engine.createUnorderedStack(); o.insert(4); o.insert(9); var all = o.asBuffer(true); "
                "var live = o.asBuffer(false); o = 0;",
             "0");

    EXPECT_EQ ((int) eval (p, "live.length"), 2);
    // With 4 and 9 stored this is 400 + 90 + 9, so a wrong value in either view changes a digit of
    // its own.
    EXPECT_EQ ((int) eval (p, "live[0] * 100 + live[1] * 10 + all[1]"), 499);
    EXPECT_EQ ((int) eval (p, "all.length"), 128);
}

TEST_F (ScriptContainersTest, EventStacksMatchByTheirCompareMode)
{
    auto& p = script();

    // Each further event differs from this one in a chosen respect, so a case shows which fields
    // its mode looks at. The ids are set explicitly to keep EventId matches under the test's
    // control.
    auto first = makeEvent (T::NoteOn, 60, 100, 1);
    first.setEventId (7);
    auto sameId = makeEvent (T::NoteOn, 60, 20, 1);
    sameId.setEventId (7);
    auto otherNote = makeEvent (T::NoteOn, 61, 100, 1);
    otherNote.setEventId (8);
    auto otherChannel = makeEvent (T::NoteOn, 60, 100, 2);
    otherChannel.setEventId (9);
    auto noteOff = makeEvent (T::NoteOff, 60, 100, 1);
    noteOff.setEventId (10);

    struct Case
    {
        const char* mode;
        // A reference, so the events above must outlive the table.
        const NorvoEvent& probe;
        bool matches;
    };

    const Case cases[] = {
        { "s.BitwiseEqual", first, true },
        { "s.BitwiseEqual", sameId, false },
        { "s.EventId", sameId, true },
        { "s.EventId", otherNote, false },
        { "s.NoteNumberAndVelocity", otherChannel, true },
        { "s.NoteNumberAndVelocity", sameId, false },
        { "s.NoteNumberAndChannel", sameId, true },
        { "s.NoteNumberAndChannel", otherNote, false },
        { "s.NoteNumberAndChannel", otherChannel, false },
        { "s.EqualData", otherNote, false },
        { "s.EqualData", noteOff, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        // Registered anew for each case: the script inserts the first event as h, and the next
        // check evaluates with the probe under that same name.
        p.getScriptEngine()->registerNativeObject ("h", holderOf (p, first));
        execute (p, "s.setIsEventStack(true, " + juce::String (c.mode) + "); s.clear(); s.insert(h);", "0");
        EXPECT_EQ ((bool) evaluateWith (p, holderOf (p, c.probe), "s.contains(h)"), c.matches);
    }

    // EqualData compares the MIDI data and nothing else
    auto sameData = first;
    sameData.setEventId (99);
    sameData.setTimeStamp (300);
    p.getScriptEngine()->registerNativeObject ("h", holderOf (p, first));
    execute (p, "s.setIsEventStack(true, s.EqualData); s.clear(); s.insert(h);", "0");
    EXPECT_TRUE ((bool) evaluateWith (p, holderOf (p, sameData), "s.contains(h)"));

    // an invalid mode is refused and the mode set before stays
    execute (p, "s.setIsEventStack(true, s.EventId); s.setIsEventStack(true, 7);", "0");
    // Nothing was inserted since the EqualData step, so this also shows that changing the compare
    // mode keeps the stored events. The probe differs in velocity and matches by id alone.
    EXPECT_TRUE ((bool) evaluateWith (p, holderOf (p, sameId), "s.contains(h)"));
}

TEST_F (ScriptContainersTest, AnEventStackWithoutACompareModeMatchesNothing)
{
    auto& p = script();
    auto e = makeEvent (T::NoteOn, 60, 100);

    ScriptingObjects::ScriptUnorderedStack stack (&p);
    // The refused mode leaves this new stack without any comparison, but it holds events from here
    // on.
    stack.setIsEventStack (true, 7);

    EXPECT_TRUE (stack.insert (holderOf (p, e)));
    // Duplicates are detected independently of the compare mode, so the second identical event is
    // refused even though contains below finds nothing.
    EXPECT_FALSE (stack.insert (holderOf (p, e))) << "insert compares all bytes";
    EXPECT_FALSE (stack.contains (holderOf (p, e)));
    EXPECT_FALSE (stack.removeIfEqual (holderOf (p, e)));
    EXPECT_EQ (stack.size(), 1);
}

TEST_F (ScriptContainersTest, AScriptCompareFunctionGetsTheStoredEventAndTheProbe)
{
    auto& p = script();
    // The notes make argument order matter: 64 == 52 + 12 holds only when the stored event is
    // passed first and the probe second.
    auto stored = makeEvent (T::NoteOn, 64, 100);
    auto probe = makeEvent (T::NoteOn, 52, 90);

    p.getScriptEngine()->registerNativeObject ("h", holderOf (p, stored));
    execute (p, "s.setIsEventStack(true, function(a, b) { return a.getNoteNumber() == b.getNoteNumber() + 12; }); s.insert(h);", "0");

    const auto holder = holderOf (p, probe);
    EXPECT_TRUE ((bool) evaluateWith (p, holder, "s.removeIfEqual(h)"));
    // A successful removeIfEqual writes the removed event into the holder it was given, so the
    // caller's probe is overwritten with the stored note 64.
    EXPECT_EQ (dynamic_cast<ScriptingObjects::ScriptingMessageHolder*> (holder.getObject())->getMessageCopy(), stored);
    EXPECT_TRUE ((bool) eval (p, "s.isEmpty()"));
}

TEST_F (ScriptContainersTest, AnEventStackStaysWholeWhatEverItsCompareFunctionDoesToIt)
{
    auto& p = script();

    struct Case
    {
        const char* compareBody;
        const char* call;
        bool result;
        // Two events are held before the call. Only the outer call may change that: it leaves 1 if
        // it removed a match and 2 otherwise, because whatever the compare function attempts is
        // refused.
        int sizeAfter;
    };

    // the stack holds h and mh when the call starts; o is another event stack with two events
    const Case cases[] = {
        { "s.clear(); return true;", "s.remove(h)", true, 1 },
        { "s.clear(); return true;", "s.removeIfEqual(h)", true, 1 },
        { "s.clear(); return false;", "s.contains(h)", false, 2 },
        { "s.removeElement(0); return true;", "s.remove(h)", true, 1 },
        { "s.remove(mh); return true;", "s.remove(h)", true, 1 },
        { "s.removeIfEqual(mh); return false;", "s.remove(h)", false, 2 },
        { "s.insert(Engine.createMessageHolder()); return false;", "s.contains(h)", false, 2 },
        { "o.copyTo(s); return true;", "s.remove(h)", true, 1 },
        { "s.setIsEventStack(false, 0); return true;", "s.remove(h)", true, 1 },
        { "s.setIsEventStack(true, s.EventId); return true;", "s.remove(h)", true, 1 },
        { "return s.contains(b);", "s.contains(h)", false, 2 },
    };

    auto e = makeEvent (T::NoteOn, 60, 100);
    p.getScriptEngine()->registerNativeObject ("h", holderOf (p, e));
    execute (p, "var o = Engine.createUnorderedStack(); o.setIsEventStack(true, o.EventId); o.insert(h); o.insert(mh);", "0");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.compareBody) + " " + c.call);
        // Each case expects the same message, so one left over from the previous case would
        // satisfy the check.
        mc.getConsoleHandler().clearHistory();
        // Both inserts succeed even where the compare function returns true for everything,
        // because insert compares bytes and does not ask it.
        execute (p, juce::String ("s.setIsEventStack(true, function(a, b) { ") + c.compareBody + " }); s.clear(); s.insert(h); s.insert(mh);", "0");

        EXPECT_EQ ((bool) eval (p, c.call), c.result);
        EXPECT_EQ ((int) eval (p, "s.size()"), c.sizeAfter);
        EXPECT_TRUE (consoleHas (mc, "The stack can't be searched or changed from inside its compare function"));

        // the stack takes calls again once the compare function returned
        EXPECT_TRUE ((bool) eval (p, "s.clear()"));
        EXPECT_EQ ((int) eval (p, "s.size()"), 0);
    }
}

TEST_F (ScriptContainersTest, StackMisuseIsReportedAndEndsOnlyTheCall)
{
    auto& p = script();

    struct Case
    {
        const char* code;
        const char* message;
        // What the misused call, or the read after it, gives. A refused call yields false, a
        // refused index assignment leaves the 3 in place, and a refused asBuffer returns nothing
        // defined.
        juce::var result;
    };

    // A buffer for the copyTo case has to be fetched while the stack still holds numbers, since an
    // event stack refuses asBuffer. In the last case insert(5) gives false because the stack
    // switched to events although the compare constant was refused.
    const Case cases[] = {
        { "Globals.r = s.storeEvent(0, mh)", "storeEvent does not work with float number stack", false },
        { "Globals.r = s.removeIfEqual(mh)", "removeIfEqual does not work with float number stack", false },
        { "s.insert(3); s[0] = 1; Globals.r = s[0]", "Can't assign via index", 3.0 },
        { "s.setIsEventStack(true, 0); Globals.r = isDefined(s.asBuffer(true))", "Can't use asBuffer on a stack for events", false },
        { "s.setIsEventStack(true, 0); Globals.r = s.storeEvent(0, 5)", "holder must be a MessageHolder", false },
        { "var b = s.asBuffer(true); s.setIsEventStack(true, 0); Globals.r = s.copyTo(b)", "Can't copy event stack to buffer", false },
        { "var e = Engine.createUnorderedStack(); e.setIsEventStack(true, e.EventId); Globals.r = s.copyTo(e)", "No valid container", false },
        { "Globals.r = s.copyTo(5)", "No valid container", false },
        { "s.setIsEventStack(true, 7); Globals.r = s.insert(5)", "eventCompareFunction is not a valid compare constant", false },
    };

    for (const auto& c : cases)
    {
        // the statement after the misuse still runs
        const auto r = execute (p, juce::String ("s.setIsEventStack(false, 0); s.clear(); Globals.after = false; ") + c.code + "; Globals.after = true;",
                                "[Globals.r, Globals.after]");
        EXPECT_EQ (r, juce::var (juce::Array<juce::var> { c.result, true })) << c.code;
        EXPECT_TRUE (consoleHas (mc, c.message)) << c.code;
    }
}

TEST_F (ScriptContainersTest, EventStacksOfHeldEventsAllocateNothingInAMidiCallback)
{
    // Two inserts are paired with two removals, so the stack should end empty. The second line
    // writes the event id under the note number and copies it to entry 1, and the third only reads
    // the storage.
    auto& p = script ("s.insert(mh); Message.store(mh); s.insert(mh); s.contains(mh); s.removeIfEqual(mh); s.remove(mh);\n"
                      "l[Message.getNoteNumber()] = Message.getEventId(); l.setValue(1, l[Message.getNoteNumber()]);\n"
                      "t.tryLoad(0); t.load();");
    // Choosing the mode and storing an array happen outside the callback, so their cost is not
    // part of what is measured.
    execute (p, "s.setIsEventStack(true, s.EventId); t.store([1, 2]);", "0");
    // A first note runs the callback once uncounted, so that work done only on the first run does
    // not show in the measurement.
    process ({ makeEvent (T::NoteOn, 60, 100) });

    // The event is added before counting starts; only the rendering itself may not allocate.
    buffer.clear();
    buffer.addEvent (makeEvent (T::NoteOn, 62, 100));
    EXPECT_EQ (countAllocations ([&] { midiChain().renderNextEventBuffer (buffer, blockSize); }), 0);
    EXPECT_EQ ((int) eval (p, "l[62]"), (int) eval (p, "l[1]"));
    EXPECT_EQ ((int) eval (p, "s.size()"), 0);
}

TEST_F (ScriptContainersTest, MessageStoreKeepsTheEventPastItsCallback)
{
    auto& p = script ("Message.store(mh);");
    auto e = makeEvent (T::NoteOn, 67, 33, 3);
    process ({ e });

    // Both values are read in one number: 67033 means note 67 with velocity 33.
    EXPECT_EQ ((int) eval (p, "mh.getNoteNumber() * 1000 + mh.getVelocity()"), 67 * 1000 + 33);
    EXPECT_EQ ((int) eval (p, "mh.getChannel()"), 3);

    execute (p, "Message.store(5);", "0");
    EXPECT_EQ ((int) eval (p, "mh.getNoteNumber()"), 67) << "a value that is no holder changes nothing";
}

TEST_F (ScriptContainersTest, StorageSharesStoredObjectsAndCopiesOnRequest)
{
    auto& p = script();

    EXPECT_TRUE (eval (p, "t.load()").isUndefined() || eval (p, "t.load()").isVoid());
    // An empty storage does not return the fallback. The fallback is for a storage being written
    // at that moment, as the threading test shows.
    EXPECT_FALSE ((int) eval (p, "t.tryLoad(5) == 5 ? 1 : 0"));
    // store keeps a reference to the same array, so the later push is visible and the length is 2.
    // With storeWithCopy on the next line the push does not reach the copy.
    EXPECT_EQ ((int) execute (p, "var a = [1]; t.store(a); a.push(2);", "t.load().length"), 2);
    EXPECT_EQ ((int) execute (p, "var b = [1]; t.storeWithCopy(b); b.push(2);", "t.load().length"), 1);
    EXPECT_EQ (execute (p, "var str = \"abc\"; t.storeWithCopy(str);", "t.load()").toString(), "abc");
    EXPECT_EQ ((int) execute (p, "t.store(4); t.clear();", "t.load() == undefined ? 1 : 0"), 1);
}

// A copy holds what was stored: buffers with their samples, lists and objects at every depth;
// what cannot be copied is refused, and the value stored before stays.
TEST_F (ScriptContainersTest, StorageCopiesBuffersAndNestedValuesWhole)
{
    auto& p = script();

    struct Case
    {
        const char* statements;
        const char* expression;
        double expected;
    };

    // The originals are changed after storing, so a shared part would alter the sum. In the first
    // case the copy gives 2 * 10 + 4 = 24, while a shared one would give 3 * 10 + 5 = 35.
    const Case kept[] = {
        { "var c = [1, [2, 3], {a: 4}]; t.storeWithCopy(c); c[1].push(9); c[2].a = 5;", "t.load()[1].length * 10 + t.load()[2].a", 24 },
        { "var b = Buffer.create(3); b[1] = 0.5; t.storeWithCopy(b); b[1] = 0.25;", "t.load()[1] * 4 + t.load().length", 5 },
        { "var bl = [Buffer.create(2)]; bl[0][0] = 0.75; t.storeWithCopy(bl); bl[0][0] = 0;", "t.load()[0][0] * 4 + t.load()[0].length", 5 },
        { "var bo = {inner: {b: Buffer.create(4)}}; t.storeWithCopy(bo);", "t.load().inner.b.length", 4 },
    };

    for (const auto& c : kept)
    {
        SCOPED_TRACE (c.statements);
        EXPECT_DOUBLE_EQ ((double) execute (p, c.statements, c.expression), c.expected);
    }

    // The list appears directly, inside an array and inside an array within an object, so the
    // refusal has to work at each depth.
    const char* refused[] = { "t.storeWithCopy(l);", "t.storeWithCopy([1, l]);", "t.storeWithCopy({list: [l]});" };

    for (const auto* statements : refused)
    {
        SCOPED_TRACE (statements);
        // A known value goes in first, so that the check after the refusal can tell it was neither
        // replaced nor cleared.
        execute (p, "t.store(7);", "0");
        EXPECT_TRUE (errorOf (p, statements).contains ("the value to store holds a MidiList object, which cannot be copied")) << errorOf (p, statements);
        EXPECT_EQ ((int) eval (p, "t.load()"), 7);
    }
}

TEST_F (ScriptContainersTest, TryLoadNeverWaitsOnAWritingThread)
{
    auto& p = script();
    ScriptingObjects::ScriptThreadSafeStorage storage (&p);
    std::atomic<bool> done { false };

    // the writer keeps swapping arrays in while the reader takes whatever it gets
    std::thread writer ([&] {
        // Both elements of an array hold the same number, so a reader that saw parts of two writes
        // would find them unequal.
        for (int i = 1; i <= 20000; ++i)
            storage.store (juce::Array<juce::var> { i, i });

        done = true;
    });

    while (! done)
    {
        // Three outcomes are valid: a complete pair, a void value before the first store, and the
        // fallback -1 while the writer holds the lock.
        const auto v = storage.tryLoad (-1);

        if (v.isArray())
        {
            // The checks in this loop do not end the test. Returning early would destroy a thread
            // that has not been joined, which terminates the program.
            EXPECT_EQ (v[0], v[1]);
        }
        else if (! v.isVoid())
        {
            EXPECT_EQ ((int) v, -1);
        }
    }

    writer.join();
    // After the join no write is in progress, so both ways of reading must give the last pair.
    EXPECT_EQ ((int) storage.load()[0], 20000);
    EXPECT_EQ ((int) storage.tryLoad (-1)[1], 20000);

    // A writer that stays in its write: tryLoad answers the fallback meanwhile; load has the value
    // once the writer is done.
    struct HeldStorage : public ScriptingObjects::ScriptThreadSafeStorage
    {
        using ScriptThreadSafeStorage::ScriptThreadSafeStorage;
        // Exposes the inherited lock so that the test can keep a write open for as long as it
        // needs.
        SpinReadWriteLock& getLock() { return lock; }
    };

    HeldStorage held (&p);
    held.store (5);
    std::atomic<bool> writing { false }, release { false };
    std::thread holder ([&] {
        // The scope object holds the write lock until this thread leaves the lambda, which happens
        // only after release is set.
        const SpinReadWriteLock::WriteScope sl (held.getLock());
        writing = true;

        while (! release)
            std::this_thread::yield();
    });

    // The readers must not start before the lock is held, or tryLoad could return 5 instead of the
    // fallback.
    while (! writing)
        std::this_thread::yield();

    // The async policy forces each reader onto its own thread. A deferred call would run only at
    // get, after the writer had finished. It also lets this thread time out if tryLoad does wait.
    auto tried = std::async (std::launch::async, [&] { return held.tryLoad (-1); });
    auto loaded = std::async (std::launch::async, [&] { return held.load(); });

    // Generous: only a reader that waits for the writer takes this long.
    const bool answered = tried.wait_for (std::chrono::seconds (20)) == std::future_status::ready;
    // Released before any result is checked: load needs the lock to finish, and the futures wait
    // for their threads when destroyed, so a writer left holding it would hang the test.
    release = true;
    holder.join();

    EXPECT_TRUE (answered);
    // Had tryLoad waited for the writer, it would have returned the stored 5.
    EXPECT_EQ ((int) tried.get(), -1);
    EXPECT_EQ ((int) loaded.get(), 5);
}
} // namespace
} // namespace norvo::test
