/*
 * Runs small MIDI scripts inside a processor chain and checks what they do to the events passing
 * through it. A test gives addScript a map of callback texts, sends events through the chain by
 * process or by rendering the shared buffer, then reads the result from the events or from
 * Globals, the object that scripts and C++ both see. As Globals outlives a single event, tests
 * that compare a log or a counter reset it first. The tests cover dispatch, setter ranges,
 * artificial event ids, deferred calls, output to the host, and allocations and frees while audio
 * is rendered.
 */
#include "scripting/api/tests/ScriptTestSupport.h"

#include "norvoscript/interpreter/RootObject.h"
#include "scripting/api/tests/FirstFrontInterface.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MessageLoop.h"

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;
using T = NorvoEvent::Type;

// Wraps statements in a parameterless callback. The closing brace goes on a line of its own, so
// code that ends in a line comment cannot swallow it.
juce::String body (const char* name, const juce::String& code)
{
    // The first literal has to become a juce::String before the joining starts, as two plain char
    // pointers cannot be added.
    return juce::String ("function ") + name + "()\n{\n" + code + "\n}\n";
}

// Every callback appends its name to Globals.log.
std::map<int, juce::String> loggingScript()
{
    // All-notes-off has no entry of its own in this map: its function is registered while onInit
    // runs. The log is emptied there too, so compiling the script clears it.
    return { { CB::onInit, "Globals.log = \"\";\nMessage.setAllNotesOffCallback(function() { Globals.log += \"off \"; });" },
             { CB::onNoteOn, body ("onNoteOn", "Globals.log += \"on \";") },
             { CB::onNoteOff, body ("onNoteOff", "Globals.log += \"noteoff \";") },
             { CB::onController, body ("onController", "Globals.log += \"cc \";") },
             { CB::onTimer, body ("onTimer", "Globals.log += \"timer \";") } };
}

// Adds a reader for the log that loggingScript's callbacks write.
class MidiProcessorTest : public ScriptChainTest
{
protected:
    // Callbacks append a name and a space, so one call leaves "on " and reads as "on", while two
    // calls would read as "on on" and fail the comparison.
    juce::String log() { return global ("log").toString().trim(); }
};

TEST_F (MidiProcessorTest, EventsReachTheirCallbacks)
{
    auto& p = addScript (loggingScript());
    // Index 1 makes the timer event on 1 in the table this script's own, and the one on 2 a
    // foreign one.
    p.setSynthTimerIndex (1);

    auto artificial = makeEvent (T::NoteOn, 60, 100);
    artificial.setArtificial();

    struct Case
    {
        const char* name;
        NorvoEvent e;
        const char* log;
        // A script uses up its own timer event, which is then marked ignored. A foreign timer
        // event must stay unmarked, so that the processor it belongs to can still receive it.
        bool ignoredAfter;
    };

    const std::vector<Case> cases {
        { "note-on", makeEvent (T::NoteOn, 60, 100), "on", false },
        { "artificial note-on", artificial, "on", false },
        { "note-off", makeEvent (T::NoteOff, 60, 0), "noteoff", false },
        { "controller", makeEvent (T::Controller, 1, 20), "cc", false },
        { "pitch bend", makeEvent (T::PitchBend, 0, 64), "cc", false },
        { "own timer event", makeEvent (T::TimerEvent, 0, 0, 1), "timer", true },
        { "foreign timer event", makeEvent (T::TimerEvent, 0, 0, 2), "", false },
        { "all notes off", makeEvent (T::AllNotesOff, 0, 0), "off", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The cases share one script, so without this the second note-on would read "on on".
        mc.getGlobalVariableObject()->setProperty ("log", "");

        buffer.clear();
        buffer.addEvent (c.e);
        midiChain().renderNextEventBuffer (buffer, blockSize);

        EXPECT_EQ (log(), c.log);
        // An ignored event keeps its place in the buffer and merely carries the mark, so index 0
        // is still the event that was added.
        EXPECT_EQ (buffer[0].isIgnored(), c.ignoredAfter);
    }
}

TEST_F (MidiProcessorTest, TheFrontInterfaceIsTheFirstMarkedProcessor)
{
    auto& first = addScript ({});
    auto& second = addScript ({});
    EXPECT_EQ (firstFrontInterface (&mc), nullptr);

    second.setFrontInterface (true);
    EXPECT_EQ (firstFrontInterface (&mc), &second);

    first.setFrontInterface (true);
    // The order in the chain decides, not the order of marking: second was marked earlier, yet
    // first now wins.
    EXPECT_EQ (firstFrontInterface (&mc), &first);

    // Every compilation starts as a plain MIDI script again.
    ASSERT_TRUE (compile (first).r.wasOk());
    // The compilation took the mark from first alone, so the search goes on to second, which was
    // not compiled again.
    EXPECT_EQ (firstFrontInterface (&mc), &second);
}

// A MIDI script sees its API objects in a fixed order, the debugger's among them; the sampler's
// object is there without a sampler too.
TEST_F (MidiProcessorTest, TheApiObjectsAreRegisteredInTheirOrder)
{
    auto& p = addScript ({});
    const auto& ids = p.getScriptEngine()->getRootObject()->getSpecialData().apiIds;
    juce::StringArray names;

    for (const auto& id : ids)
        names.add (id.toString());

    // The ids are compared as one joined text, so an added, missing or moved object fails here.
    EXPECT_EQ (names.joinIntoString (","), "Math,ModuleIds,Message,Engine,Settings,FileSystem,Threads,Date,Server,Console,Colours,Synth,Sampler");
    EXPECT_EQ ((int) eval (p, "Server.StatusAuthenticationFail"), 403);
    EXPECT_EQ ((int) eval (p, "Server.StatusNoConnection"), 0);
}

TEST_F (MidiProcessorTest, TimerStaysSilentAfterAFailureUntilACallbackSucceeds)
{
    auto callbacks = loggingScript();
    // The unknown function sits behind a condition, so the script compiles and fails at run time
    // for note 1, while other notes complete.
    callbacks[CB::onNoteOn] = body ("onNoteOn", "Globals.log += \"on \";\nif (Message.getNoteNumber() == 1) undefinedFunction();");
    auto& p = addScript (callbacks);

    // Calls the timer callback directly and returns what it logged. The log is cleared first
    // because the note-ons between ticks write to it as well, so an empty answer means the timer's
    // code did not run.
    const auto tick = [&] {
        mc.getGlobalVariableObject()->setProperty ("log", "");
        p.runTimerCallback();
        return log();
    };

    EXPECT_EQ (tick(), "timer");

    process ({ makeEvent (T::NoteOn, 1, 100) });
    EXPECT_TRUE (p.getLastResult().failed());
    EXPECT_EQ (tick(), "");

    // Note 2 skips the failing call. Its successful run replaces the failed result, and the timer
    // is heard again without a recompile.
    process ({ makeEvent (T::NoteOn, 2, 100) });
    EXPECT_EQ (tick(), "timer");

    // The last callback succeeded, so the silence here comes from the bypass and not from an
    // earlier failure.
    p.setBypassed (true);
    EXPECT_EQ (tick(), "");
}

TEST_F (MidiProcessorTest, MessageSettersClampAndWrap)
{
    struct Case
    {
        const char* code;
        NorvoEvent in;
        // Picks the field of the rendered event that the case compares with expected.
        std::function<int (const NorvoEvent&)> read;
        int expected;
    };

    // Note numbers wrap to a byte and are then limited: 300 - 256 = 44, while 200 fits a byte and
    // is cut to 127. Gain is held between -100 and 36, and a delay of -1000 from time stamp 200
    // stops at 0. Transposing by 250 wraps in a signed byte to 250 - 256 = -6. Setting the note
    // number leaves a controller at 60. The last cases carry a getter's answer out in the
    // velocity: 64 * 128 = 8192 for the pitch bend, and -1 + 5 = 4 for the program number of a
    // note-on.
    const std::vector<Case> cases {
        { "Message.setNoteNumber(300);", makeEvent (T::NoteOn, 60, 100), [] (auto& e) { return e.getNoteNumber(); }, 44 },
        { "Message.setNoteNumber(200);", makeEvent (T::NoteOn, 60, 100), [] (auto& e) { return e.getNoteNumber(); }, 127 },
        { "Message.setNoteNumber(20);", makeEvent (T::Controller, 60, 100), [] (auto& e) { return e.getNoteNumber(); }, 60 },
        { "Message.setGain(-120);", makeEvent (T::NoteOn, 60, 100), [] (auto& e) { return e.getGain(); }, -100 },
        { "Message.setGain(50);", makeEvent (T::NoteOn, 60, 100), [] (auto& e) { return e.getGain(); }, 36 },
        { "Message.delayEvent(-1000);", makeEvent (T::NoteOn, 60, 100, 1, 200), [] (auto& e) { return e.getTimeStamp(); }, 0 },
        { "Message.setTransposeAmount(250);", makeEvent (T::NoteOn, 60, 100), [] (auto& e) { return e.getTransposeAmount(); }, -6 },
        { "Message.setVelocity(Message.getControllerValue() == 8192 ? 1 : 2);", makeEvent (T::PitchBend, 0, 64),
          [] (auto& e) { return e.getVelocity(); }, 1 },
        { "Message.setVelocity(Message.getControllerValue() == undefined ? 1 : 2);", makeEvent (T::NoteOn, 60, 100),
          [] (auto& e) { return e.getVelocity(); }, 1 },
        { "Message.setVelocity(Message.getProgramChangeNumber() + 5);", makeEvent (T::NoteOn, 60, 100),
          [] (auto& e) { return e.getVelocity(); }, 4 },
    };

    auto& p = addScript ({});

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        // The same code goes into both callbacks, and the event's type decides which one runs:
        // onNoteOn for notes, onController for controllers and pitch bends.
        setCallbacks (p, { { CB::onNoteOn, body ("onNoteOn", c.code) }, { CB::onController, body ("onController", c.code) } });
        ASSERT_TRUE (compile (p).r.wasOk());

        buffer.clear();
        buffer.addEvent (c.in);
        midiChain().renderNextEventBuffer (buffer, blockSize);
        EXPECT_EQ (c.read (buffer[0]), c.expected);
    }
}

TEST_F (MidiProcessorTest, ArtificialNotesPairThroughTheEventIdHandler)
{
    // The second makeArtificial in onNoteOn shows that an event which is already artificial keeps
    // its id. Globals.keep is not yet set at the first note-off, and undefined counts as false in
    // the condition.
    addScript ({ { CB::onNoteOn, body ("onNoteOn", "Globals.onId = Message.makeArtificial();\nGlobals.again = Message.makeArtificial();") },
                 { CB::onNoteOff, body ("onNoteOff", "Globals.offId = Message.makeArtificial();\nif (Globals.keep) Message.ignoreEvent(true);") } });

    auto& handler = mc.getEventHandler();

    // A note-off without an artificial note-on is ignored and gets id 0.
    auto out = process ({ makeEvent (T::NoteOff, 61, 0) });
    // The note-off is missing from the result because process leaves out ignored events.
    EXPECT_TRUE (out.empty());
    EXPECT_EQ ((int) global ("offId"), 0);

    process ({ makeEvent (T::NoteOn, 60, 100) });
    const int id = global ("onId");
    EXPECT_EQ ((int) global ("again"), id);
    EXPECT_TRUE (handler.isArtificialEventActive ((juce::uint16) id));

    // Ignoring the artificial note-off gives the note-on back for a later note-off.
    mc.getGlobalVariableObject()->setProperty ("keep", true);
    // This note-off finds its partner by note number 60 and takes over the id, but is then
    // ignored, so the note-on must stay active.
    process ({ makeEvent (T::NoteOff, 60, 0) });
    EXPECT_EQ ((int) global ("offId"), id);
    EXPECT_TRUE (handler.isArtificialEventActive ((juce::uint16) id));

    mc.getGlobalVariableObject()->setProperty ("keep", false);
    // With keep off, the note-off passes on with the note-on's id, which ends the pair.
    out = process ({ makeEvent (T::NoteOff, 60, 0) });
    ASSERT_EQ (out.size(), 1u);
    EXPECT_EQ ((int) out[0].getEventId(), id);
    EXPECT_FALSE (handler.isArtificialEventActive ((juce::uint16) id));
}

// A local artificial copy takes a fresh id even from an artificial note-on, and an event that is
// ignored and then let through again passes on.
TEST_F (MidiProcessorTest, AnArtificialNoteMadeLocalTakesANewIdAndAnIgnoreCanBeTakenBack)
{
    addScript ({ { CB::onNoteOn, body ("onNoteOn", "Globals.first = Message.makeArtificial();\nGlobals.renewed = Message.makeArtificialOrLocal();\n"
                                                   "Message.ignoreEvent(true);\nMessage.ignoreEvent(false);") } });

    const auto out = process ({ makeEvent (T::NoteOn, 60, 100) });

    ASSERT_EQ (out.size(), 1u) << "the ignore was taken back";
    EXPECT_NE ((int) global ("renewed"), (int) global ("first"));
    // The event leaves with the second id, so a note-off has to be matched to that one and not to
    // the first.
    EXPECT_EQ ((int) out[0].getEventId(), (int) global ("renewed"));
    EXPECT_TRUE (mc.getEventHandler().isArtificialEventActive ((juce::uint16) (int) global ("renewed")));
}

TEST_F (MidiProcessorTest, DeferredCallbacksWorkOnACopy)
{
    auto callbacks = loggingScript();
    // The callback changes the note and reads it back, which shows whether the setter had an
    // effect in deferred mode.
    callbacks[CB::onNoteOn] = body ("onNoteOn", "Globals.log += \"on \";\nMessage.setNoteNumber(10);\nGlobals.note = Message.getNoteNumber();");
    auto& p = addScript (callbacks);
    p.deferCallbacks (true);

    auto artificial = makeEvent (T::NoteOn, 62, 100);
    artificial.setArtificial();
    // Both events come out at once with their notes unchanged, as the callback has not run yet.
    const auto out = process ({ makeEvent (T::NoteOn, 60, 100), artificial });

    ASSERT_EQ (out.size(), 2u);
    EXPECT_EQ (out[0].getNoteNumber(), 60);

    // Empties the queue directly on the test's thread, so no message loop has to run.
    p.getDeferredExecutioner().handleAsyncUpdate();
    // Two note-ons went in but a single "on" is logged: the artificial one is not queued for the
    // deferred callback.
    EXPECT_EQ (log(), "on");
    // Still 60 and not 10: the setter does not change the event in a deferred callback.
    EXPECT_EQ ((int) global ("note"), 60);
}

TEST_F (MidiProcessorTest, AFullDeferredQueueCountsWhatItDrops)
{
    auto& p = addScript (loggingScript());
    p.deferCallbacks (true);

    // Nothing empties the queue during the loop, so it accepts exactly deferredQueueSize events
    // and refuses the next one.
    for (int i = 0; i < JavascriptMidiProcessor::deferredQueueSize; ++i)
        EXPECT_TRUE (p.getDeferredExecutioner().addEvent (makeEvent (T::NoteOn, 60, 100)));

    EXPECT_FALSE (p.getDeferredExecutioner().addEvent (makeEvent (T::NoteOn, 60, 100)));
    EXPECT_EQ (p.getDeferredExecutioner().getNumDroppedEvents(), 1);
}

TEST_F (MidiProcessorTest, NeitherModeAllocatesOnTheAudioThread)
{
    auto& p = addScript ({ { CB::onNoteOn, body ("onNoteOn", "Message.setVelocity(Message.getVelocity() + 1);\nMessage.setGain(-3);") } });
    // A first note runs before the counting, so that one-time setup is not counted against either
    // mode.
    process ({ makeEvent (T::NoteOn, 60, 100) });

    for (bool deferredMode : { false, true })
    {
        SCOPED_TRACE (deferredMode ? "deferred" : "synchronous");
        p.deferCallbacks (deferredMode);

        // The event is added before the counted call, so the count covers rendering alone.
        buffer.clear();
        buffer.addEvent (makeEvent (T::NoteOn, 60, 100));
        EXPECT_EQ (countAllocations ([&] { midiChain().renderNextEventBuffer (buffer, blockSize); }), 0);
    }
}

// A note callback that lets go of more values than the engine's let-go list has room for, while
// the script still holds each of them (the lists inside the pool, which no run let go of before), allocates nothing on the audio thread, and the values the
// script holds stay whole. Those past the list's and its hand-off's room are let go of there, which
// frees nothing, as the script holds them.
TEST_F (MidiProcessorTest, ANoteCallbackLettingGoOfManyHeldValuesAllocatesNothingOnTheAudioThread)
{
    struct Case
    {
        // The declarations run once in onInit, and eachValue is the body of the loop that the note
        // callback runs over the pool.
        const char* name;
        const char* declarations;
        const char* eachValue;
    };

    const Case cases[] = {
        { "an inline function's local", "inline function drop(v) { local x = v; }", "drop(pool[i].list);" },
        { "a function's local", "function drop(k) { var x = pool[k].list; }", "drop(i);" },
        { "an argument", "function drop(x) { }", "drop(pool[i].list);" },
        { "a register stored over", "reg last = 0;", "last = pool[i].list;" },
        { "an element stored over", "const var slot = [0];", "slot[0] = pool[i].list;" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The pool keeps a reference to every list, so a value let go of in the callback is never
        // the last reference to it.
        auto& p = addScript ({ { CB::onInit, juce::String ("reg i = 0;\nconst var pool = [];\nfor (i = 0; i < 2000; i++) pool.push({ n: i, list: [i] });\n")
                                                 + c.declarations },
                               { CB::onNoteOn, body ("onNoteOn", juce::String ("for (i = 0; i < Globals.count; i++) ") + c.eachValue + "\nGlobals.notes += 1;") } });
        mc.getGlobalVariableObject()->setProperty ("notes", 0);

        // the first note on the thread only sets up what each thread running a script has of its own
        for (int note = 0; note < 4; ++note)
        {
            // The count is 1 for the uncounted first note and 2000 for those after it.
            mc.getGlobalVariableObject()->setProperty ("count", note == 0 ? 1 : 2000);
            // Starting at -1 makes a counted note fail if the render was never reached, as 0 would
            // look like a pass.
            int allocations = -1, frees = -1;
            audio.run ([&] {
                mc.getKillStateHandler().registerAudioThread();
                buffer.clear();
                buffer.addEvent (makeEvent (T::NoteOn, 60, 100));
                // The two counters are nested around one render, so allocations and frees are
                // measured on the same callback run.
                frees = countFrees ([&] { allocations = countAllocations ([&] { midiChain().renderNextEventBuffer (buffer, blockSize); }); });
            });

            if (note > 0)
            {
                EXPECT_EQ (allocations, 0) << "note " << note;
                EXPECT_EQ (frees, 0) << "note " << note;
            }
        }

        // The callback adds to notes as its last statement, so 4 proves that every run got to its
        // end. A callback that stopped early could also have allocated nothing.
        EXPECT_EQ ((int) mc.getGlobalVariableObject()->getProperty ("notes"), 4);
        EXPECT_EQ ((int) eval (p, "pool[1999].n"), 1999);
        EXPECT_EQ ((int) eval (p, "pool[1999].list[0]"), 1999);
        EXPECT_EQ ((int) eval (p, "pool.length"), 2000);

        // Takes this case's script out of the chain, so it does not also answer the next case's
        // notes.
        midiChain().getHandler()->remove (&p);
    }
}

// What note callbacks stored in a register last stays shown in the debugger until later notes
// store something else; a value the script stored over on its own thread is not freed by those
// notes on the audio thread.
TEST_F (MidiProcessorTest, ARegistersValueTheScriptStoresOverElsewhereIsNotFreedByTheNextNotes)
{
    // The text is joined with a random number at run time, so it is not just a literal of the
    // script.
    const std::pair<const char*, const char*> values[] = {
        { "a text", "\"kept \" + Math.round(Math.random() * 1000)" },
        { "an array", "[1, 2, 3]" },
        { "an object", "{ a: [1, 2] }" },
        { "a buffer", "Buffer.create(64)" },
    };

    for (const auto& [name, value] : values)
    {
        SCOPED_TRACE (name);
        auto& p = addScript ({ { CB::onInit, juce::String ("reg shown = 0;\nconst var holder = [0];\nholder[0] = ") + value + ";" },
                               { CB::onNoteOn, body ("onNoteOn", "shown = holder[0];\nGlobals.notes += 1;") } });
        mc.getGlobalVariableObject()->setProperty ("notes", 0);

        // Plays one note on the audio thread and returns how many frees its rendering made, or -1
        // if the render was never reached.
        const auto note = [&] {
            int frees = -1;
            audio.run ([&] {
                mc.getKillStateHandler().registerAudioThread();
                buffer.clear();
                buffer.addEvent (makeEvent (T::NoteOn, 60, 100));
                frees = countFrees ([&] { midiChain().renderNextEventBuffer (buffer, blockSize); });
            });
            return frees;
        };

        // the first notes set up what the thread has of its own and show the value
        for (int i = 0; i < 3; ++i)
            note();

        // Overwrites both places where the script holds the value, away from the audio thread.
        // From here on the notes copy a plain 0 into the register, and a leftover reference to the
        // old value must not be freed by them.
        EXPECT_EQ ((int) execute (p, "holder[0] = 0;\nshown = 0;", "shown"), 0);

        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (note(), 0) << "note " << i << " after the script stored over it";

        // Three notes before the overwrite and four after it, each of which ran its callback to
        // the end.
        EXPECT_EQ ((int) mc.getGlobalVariableObject()->getProperty ("notes"), 7);
        EXPECT_EQ ((int) eval (p, "holder[0]"), 0);

        midiChain().getHandler()->remove (&p);
    }
}

TEST_F (MidiProcessorTest, SendToMidiOutReachesTheHostBufferInOrder)
{
    addScript ({ { CB::onNoteOn, body ("onNoteOn", "Message.sendToMidiOut();") } });

    // The time stamps rise while the pitches do not, so an output sorted by note number would
    // fail.
    process ({ makeEvent (T::NoteOn, 60, 100, 1, 10), makeEvent (T::NoteOn, 62, 100, 1, 20), makeEvent (T::NoteOn, 61, 100, 1, 30) });
    // The host's MIDI is read after a whole host block, as the process call above renders the
    // chain without it.
    renderHostBlock();

    std::vector<int> notes;

    for (const auto m : hostMidi)
        notes.push_back (m.getMessage().getNoteNumber());

    EXPECT_EQ (notes, (std::vector<int> { 60, 62, 61 }));
}
} // namespace
} // namespace norvo::test
