/*
 * Drives the script-facing Synth object inside a master MIDI chain and checks the events, note
 * ids, key state and timers that its calls leave behind. Code evaluated outside a callback puts
 * its events in the chain's pending buffer, where pending() reads them. Code in a note-on callback
 * is reached either by handing events to process() and looking at what comes back, or by rendering
 * whole host blocks and reading the chain's own buffer with blockEvents(). Callbacks pass results
 * out through the script's Globals, which global() reads as whole numbers. The event handler of
 * the main controller keeps the record of each artificial note, so many cases check an event and
 * that record together.
 */
#include "scripting/api/tests/ScriptTestSupport.h"

#include "engine/core/controller/CustomKeyboardState.h"
#include "scripting/api/ScriptingApiSynth.h"
#include "scripting/api/ScriptingMessageHolder.h"
#include "norvoscript/NorvoJavascriptEngine.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MessageLoop.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <thread>

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;
using T = NorvoEvent::Type;

class SynthNotesTest : public ScriptChainTest
{
protected:
    // The pending artificial events of the master chain, in buffer order.
    std::vector<NorvoEvent> pending()
    {
        const auto& b = midiChain().getPendingEvents();
        // A copy, so that a snapshot taken before a call can still be compared with one taken
        // after it.
        std::vector<NorvoEvent> out;

        for (int i = 0; i < b.getNumUsed(); ++i)
            out.push_back (b[i]);

        return out;
    }

    // The events the master chain handled in the last host block.
    std::vector<NorvoEvent> blockEvents() { return eventsIn (mc.chain->getEventBuffer()); }

    // Keeps the order of the input, so index 0 of the result is the earliest matching event in a
    // buffer sorted by time.
    static std::vector<NorvoEvent> ofType (const std::vector<NorvoEvent>& events, T type)
    {
        std::vector<NorvoEvent> out;

        for (const auto& e : events)
            if (e.getType() == type)
                out.push_back (e);

        return out;
    }

    // Hides the base function of the same name, so the call must be qualified: unqualified it
    // would call itself without end.
    int global (const char* name) { return (int) ScriptChainTest::global (name); }
};

// Each row becomes the body of a note-on callback, which one incoming note-on at sample 10 sets
// off. Offsets count from that note: 0 lands at 10 and 5 lands at 15.
TEST_F (SynthNotesTest, NoteOnsAndControllersFromACallbackLandOrAreRefused)
{
    struct Case
    {
        const char* code;
        bool accepted;
        // Empty in the refused rows. Those leave the loop before the call, as calling an empty
        // std::function throws.
        std::function<void (const NorvoEvent&)> check;
    };

    // The rows sit on both sides of each limit: channels 1 to 16, keys and velocities up to 127,
    // start offsets up to 65535, the largest value of 16 bits. Velocity 0 is where the calls
    // differ: addNoteOn takes it, playNote and playNoteWithStartOffset refuse it. A time that is
    // negative or not a number is refused too.
    const std::vector<Case> cases {
        { "Globals.r = Synth.addNoteOn(1, 127, 100, 0);", true, [] (auto& e) { EXPECT_EQ (e.getNoteNumber(), 127); EXPECT_EQ (e.getTimeStamp(), 10); } },
        { "Globals.r = Synth.addNoteOn(16, 60, 0, 5);", true, [] (auto& e) { EXPECT_EQ (e.getVelocity(), 0); EXPECT_EQ (e.getTimeStamp(), 15); } },
        { "Globals.r = Synth.addNoteOn(0, 60, 100, 0);", false, {} },
        { "Globals.r = Synth.addNoteOn(17, 60, 100, 0);", false, {} },
        { "Globals.r = Synth.addNoteOn(1, 128, 100, 0);", false, {} },
        { "Globals.r = Synth.addNoteOn(1, 60, 128, 0);", false, {} },
        { "Globals.r = Synth.addNoteOn(1, 60, 100, -1);", false, {} },
        { "Globals.r = Synth.addNoteOn(1, 60, 100, 0.0 / 0.0);", false, {} },
        { "Globals.r = Synth.playNote(60, 0);", false, {} },
        { "Globals.r = Synth.playNote(60, 100);", true, [] (auto& e) { EXPECT_EQ (e.getChannel(), 1); EXPECT_EQ (e.getVelocity(), 100); } },
        { "Globals.r = Synth.playNoteWithStartOffset(2, 60, 100, 65535);", true, [] (auto& e) { EXPECT_EQ (e.getStartOffset(), 65535); } },
        { "Globals.r = Synth.playNoteWithStartOffset(2, 60, 100, 65536);", false, {} },
        { "Globals.r = Synth.playNoteWithStartOffset(2, 60, 0, 0);", false, {} },
    };

    // One script serves the whole table and is compiled anew for each row with that row's
    // callback.
    auto& p = addScript ({});

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        setCallbacks (p, { { CB::onNoteOn, onNoteOn (c.code) } });
        ASSERT_TRUE (compile (p).r.wasOk());

        const auto out = process ({ makeEvent (T::NoteOn, 30, 100, 1, 10) });
        const auto made = ofType (out, T::NoteOn);

        // A refused call hands -1 to the script and adds nothing, so the one note-on left is the
        // note that set off the callback.
        if (! c.accepted)
        {
            EXPECT_EQ (global ("r"), -1);
            EXPECT_EQ (made.size(), 1u);
            continue;
        }

        ASSERT_EQ (made.size(), 2u);
        // With an offset of 0 both note-ons share a timestamp, so the made one is found by its
        // artificial flag and not by its place.
        const auto& e = made[0].isArtificial() ? made[0] : made[1];
        EXPECT_TRUE (e.isArtificial());
        EXPECT_EQ ((int) e.getEventId(), global ("r"));
        EXPECT_TRUE (mc.getEventHandler().isArtificialEventActive (e.getEventId()));
        c.check (e);
    }
}

TEST_F (SynthNotesTest, ATimeBeyondTheBlockLandsInTheNextOneAtItsOwnDistance)
{
    // The test for key 30 keeps the callback from answering the added key 60, which would
    // otherwise add a further note if it came through here.
    addScript ({ { CB::onNoteOn, onNoteOn ("if (Message.getNoteNumber() == 30) Globals.r = Synth.addNoteOn(1, 60, 100, 600);") } });

    // Whole host blocks: the callback runs on the registered audio thread.
    mc.addEventToNextBlock (makeEvent (T::NoteOn, 30, 100, 1, 10));
    renderHostBlock();
    const auto first = blockEvents();
    renderHostBlock();
    const auto second = blockEvents();

    EXPECT_EQ (ofType (first, T::NoteOn).size(), 1u);
    ASSERT_EQ (second.size(), 1u);
    // The distance counts from the sample of the incoming note, and the block that has passed is
    // taken off. With blocks of 512 samples, for example, 610 would land at sample 98 of the
    // second block.
    EXPECT_EQ (second[0].getTimeStamp(), 10 + 600 - blockSize);
    EXPECT_EQ ((int) second[0].getEventId(), global ("r"));
}

// The two ways to send a controller treat numbers differently. sendController keeps the low seven
// bits, so 300 becomes 300 - 256 = 44, while addController refuses 128. The numbers 128 and 129
// are taken out before that and make pitch bend and aftertouch.
TEST_F (SynthNotesTest, ControllersTakeTheirLowBitsAndTheCurrentTime)
{
    struct Case
    {
        const char* code;
        // Empty marks a row whose call must add no event.
        T type;
        int number;
        int value;
    };

    // A pitch bend value is split over the two data fields: 8192 is 64 * 128 + 0, so the number
    // field reads 0 and the value field 64.
    const std::vector<Case> cases {
        { "Synth.sendController(128, 8192);", T::PitchBend, 0, 64 },
        { "Synth.sendController(129, 50);", T::Aftertouch, 0, 50 },
        { "Synth.sendController(300, 10);", T::Controller, 44, 10 },
        { "Synth.sendControllerToChildSynths(300, 10);", T::Controller, 44, 10 },
        { "Synth.addController(1, 64, 127, 0);", T::Controller, 64, 127 },
        { "Synth.sendController(0, 10);", T::Empty, 0, 0 },
        { "Synth.sendController(1, -1);", T::Empty, 0, 0 },
        { "Synth.addController(0, 64, 127, 0);", T::Empty, 0, 0 },
        { "Synth.addController(1, 128, 127, 0);", T::Empty, 0, 0 },
    };

    auto& p = addScript ({});

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        setCallbacks (p, { { CB::onNoteOn, onNoteOn (c.code) } });
        ASSERT_TRUE (compile (p).r.wasOk());

        const auto out = process ({ makeEvent (T::NoteOn, 30, 100, 1, 20) });

        if (c.type == T::Empty)
        {
            EXPECT_EQ (out.size(), 1u);
            continue;
        }

        const auto made = ofType (out, c.type);
        ASSERT_EQ (made.size(), 1u);
        EXPECT_EQ (made[0].getNoteNumber(), c.number);
        EXPECT_EQ (made[0].getControllerValue(), c.value);
        // The event takes the time of the note that the callback is handling, here sample 20.
        EXPECT_EQ (made[0].getTimeStamp(), 20);
    }
}

TEST_F (SynthNotesTest, AStaleIdEndsNoOtherNote)
{
    auto& p = addScript ({});
    const int id = eval (p, "Synth.addNoteOn(1, 60, 100, 0)");
    // The id must fit in the low 14 bits for the next step to work. Adding 0x4000 (16384) then
    // changes a higher bit alone: 5 would become 16389, whose low 14 bits are 5 again.
    ASSERT_EQ (id & 0x3FFF, id);

    // Same slot of the handler's table, another id: the note keeps its record.
    eval (p, "Synth.noteOffByEventId(" + juce::String (id + 0x4000) + ")");
    EXPECT_TRUE (ofType (pending(), T::NoteOff).empty());
    EXPECT_TRUE (mc.getEventHandler().isArtificialEventActive ((juce::uint16) id));

    // The true id is enough to end the note: the key 60 in the note-off comes from the handler's
    // record, as the call names no key. The record is inactive from here on.
    eval (p, "Synth.noteOffByEventId(" + juce::String (id) + ")");
    const auto offs = ofType (pending(), T::NoteOff);
    ASSERT_EQ (offs.size(), 1u);
    EXPECT_EQ ((int) offs[0].getEventId(), id);
    EXPECT_EQ (offs[0].getNoteNumber(), 60);
    EXPECT_FALSE (mc.getEventHandler().isArtificialEventActive ((juce::uint16) id));

    // A second delayed note-off moves the pending one instead of adding another.
    eval (p, "Synth.noteOffDelayedByEventId(" + juce::String (id) + ", 300)");
    // The note's record is already closed, yet its note-off is still waiting in the buffer. It is
    // found by id and takes the new time, 300.
    const auto moved = ofType (pending(), T::NoteOff);
    ASSERT_EQ (moved.size(), 1u);
    EXPECT_EQ (moved[0].getTimeStamp(), 300);
}

TEST_F (SynthNotesTest, ANoteOnTheChainDropsGivesItsIdBack)
{
    auto& p = addScript ({});
    const int sounding = eval (p, "Synth.addNoteOn(1, 60, 100, 0)");

    // Counting starts at 1 because the sounding note already holds a place: 1 + 255 events fill
    // the 256 that the chain takes. The next note-on is therefore dropped and the script gets -1.
    for (int i = 1; i < 256; ++i)
        eval (p, "Synth.sendController(1, 1)");

    EXPECT_EQ ((int) eval (p, "Synth.addNoteOn(1, 60, 100, 0)"), -1);

    // The key's last note is the sounding one again, so a note-off of that key ends it.
    EXPECT_EQ ((int) mc.getEventHandler().getLastArtificialEventId (1, 60), sounding);
    EXPECT_TRUE (mc.getEventHandler().isArtificialEventActive ((juce::uint16) sounding));
}

TEST_F (SynthNotesTest, HolderEventsJoinTheChainAtTheirOwnTime)
{
    auto& p = addScript ({});
    // Key 64 on channel 1 stays in use to the end of the test: the note-off row must find this id
    // by channel and key, and the dropped note-on further down must not replace it.
    const int sounding = eval (p, "Synth.addNoteOn(1, 64, 100, 0)");

    const auto holder = [&] (NorvoEvent e) {
        // The raw pointer has no owner until the juce::var below takes it and counts the
        // reference.
        auto* h = new ScriptingObjects::ScriptingMessageHolder (&p);
        h->setMessage (e);
        return juce::var (h);
    };
    const auto add = [&] (const juce::var& h) { return (int) evaluateWith (p, h, "Synth.addMessageFromHolder(h)"); };

    auto ignoredNoteOn = makeEvent (T::NoteOn, 70, 90, 2, 20);
    // The added event must not inherit this mark: the note-on row checks that the copy in the
    // chain is not ignored.
    ignoredNoteOn.ignoreEvent (true);

    struct Case
    {
        const char* name;
        juce::var holder;
        // The result depends on the kind of event: a note-on gives its new id, a note-off its
        // timestamp and a controller 0. The refused rows give 0 as well, so the list of added
        // events is what tells them from a controller.
        std::function<void (int result, const std::vector<NorvoEvent>& added)> check;
    };

    const std::vector<Case> cases {
        { "note-on", holder (ignoredNoteOn), [&] (int r, auto& added) {
             ASSERT_EQ (added.size(), 1u);
             EXPECT_EQ ((int) added[0].getEventId(), r);
             EXPECT_EQ (added[0].getTimeStamp(), 20);
             EXPECT_TRUE (added[0].isArtificial());
             EXPECT_FALSE (added[0].isIgnored());
             EXPECT_TRUE (mc.getEventHandler().isArtificialEventActive ((juce::uint16) r));
         } },
        { "note-off without id", holder (makeEvent (T::NoteOff, 64, 0, 1, 300)), [&] (int r, auto& added) {
             EXPECT_EQ (r, 300);
             ASSERT_EQ (added.size(), 1u);
             EXPECT_EQ ((int) added[0].getEventId(), sounding);
         } },
        { "controller", holder (makeEvent (T::Controller, 7, 99, 1, 5)), [] (int r, auto& added) {
             EXPECT_EQ (r, 0);
             ASSERT_EQ (added.size(), 1u);
             EXPECT_EQ (added[0].getControllerValue(), 99);
         } },
        { "empty", holder (NorvoEvent()), [] (int r, auto& added) { EXPECT_EQ (r, 0); EXPECT_TRUE (added.empty()); } },
        { "no holder", juce::var (7), [] (int r, auto& added) { EXPECT_EQ (r, 0); EXPECT_TRUE (added.empty()); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = pending();
        const int r = add (c.holder);

        // The pending buffer keeps time order, so the new event may sit anywhere in it.
        std::vector<NorvoEvent> added;

        // Events are compared by value, so one that equals an event already pending would not
        // count as added. A new row needs an event that differs from those the earlier rows left
        // in the buffer.
        for (const auto& e : pending())
            if (std::find (before.begin(), before.end(), e) == before.end())
                added.push_back (e);

        c.check (r, added);
    }

    // A note-on the full chain drops gives its id back, as the script's own do.
    for (int i = (int) pending().size(); i < 256; ++i)
        eval (p, "Synth.sendController(1, 1)");

    EXPECT_EQ (add (holder (makeEvent (T::NoteOn, 64, 90, 1, 0))), -1);
    EXPECT_EQ ((int) mc.getEventHandler().getLastArtificialEventId (1, 64), sounding);

    // This Synth is built on three null pointers. The call must return 0 and not reach through
    // them.
    auto* orphan = new ScriptingApi::Synth (nullptr, nullptr, nullptr);
    p.getScriptEngine()->registerNativeObject ("Orphan", juce::var (orphan));
    EXPECT_EQ ((int) evaluateWith (p, holder (makeEvent (T::NoteOn, 64, 90, 1, 0)), "Orphan.addMessageFromHolder(h)"), 0);
}

TEST_F (SynthNotesTest, NotesFromOtherThreadsWhileAudioRunsJoinTheNextBlock)
{
    auto& p = addScript ({});
    renderHostBlock();
    ASSERT_TRUE (mc.getKillStateHandler().isAudioRunning());

    // Each thread fills its own vector, and the test reads them after the joins, so they need no
    // lock.
    std::vector<int> ids[2];
    std::atomic<bool> done[2] { { false }, { false } };
    std::vector<std::thread> threads;

    // The index is captured by value, since the loop changes it while the threads run.
    for (int t = 0; t < 2; ++t)
        threads.emplace_back ([&, t] {
            for (int i = 0; i < 100; ++i)
                ids[t].push_back (p.getSynthObject()->addNoteOnChecked (1 + t, 60, 100, 0, 0));

            done[t] = true;
        });

    std::set<int> seen;
    // Grows once both threads are through and notes are still missing, as the conditions before it
    // cut the count short. It ends the loop if a note never arrives.
    int blocksAfterDone = 0;

    // The script's threads never touch the pending events; every note arrives in a block. Blocks
    // run until both threads are through, however long a busy machine keeps them waiting.
    while (! done[0] || ! done[1] || (seen.size() < 200 && ++blocksAfterDone < 100))
    {
        EXPECT_TRUE (pending().empty());
        renderHostBlock();

        for (const auto& e : ofType (blockEvents(), T::NoteOn))
            seen.insert (e.getEventId());
    }

    for (auto& t : threads)
        t.join();

    // A set drops duplicates, so 200 entries show that no id was handed out twice, across the
    // threads as well. The comparison with the ids seen in the blocks then shows that none was
    // lost and none came from elsewhere.
    std::set<int> handedOut (ids[0].begin(), ids[0].end());
    handedOut.insert (ids[1].begin(), ids[1].end());
    EXPECT_EQ (handedOut.size(), 200u);
    EXPECT_EQ (seen, handedOut);

    // Both threads played key 60 last, so the message keeps one of their last ids for it.
    const int last = p.getMessageObject()->getNoteIdForNumber (60);
    EXPECT_TRUE (last == ids[0].back() || last == ids[1].back()) << last;
}

TEST_F (SynthNotesTest, NoteOffsTakeTheKeysLastIdAndNeverTheNoteOnsSample)
{
    // The first note-off names the key just played, so it takes that note's id. Key 61 has had no
    // note-on, so the second one carries id 0.
    addScript ({ { CB::onNoteOn, onNoteOn ("Globals.r = Synth.addNoteOn(16, 60, 100, 0);\nSynth.addNoteOff(16, 60, 0);\nSynth.noteOff(61);") } });
    const auto out = process ({ makeEvent (T::NoteOn, 30, 100, 1, 40) });
    const auto offs = ofType (out, T::NoteOff);

    ASSERT_EQ (offs.size(), 2u);
    EXPECT_EQ ((int) offs[0].getEventId(), global ("r"));
    // Both calls ask for offset 0, which is sample 40. The note-off is moved on to 41 so that it
    // cannot share the sample of its note-on.
    EXPECT_EQ (offs[0].getTimeStamp(), 41);
    EXPECT_EQ ((int) offs[1].getEventId(), 0);
}

TEST_F (SynthNotesTest, VolumeFadesEndTheirNoteOnceAndKeepFourteenBits)
{
    auto& p = addScript ({});
    const int id = eval (p, "Synth.addNoteOn(1, 60, 100, 0)");
    const auto idText = juce::String (id);

    // A fade to -100 also ends the note. The second, equal call still adds its fade but no second
    // note-off.
    eval (p, "Synth.addVolumeFade(" + idText + ", 500, -100)");
    eval (p, "Synth.addVolumeFade(" + idText + ", 500, -100)");

    auto fades = ofType (pending(), T::VolumeFade);
    auto offs = ofType (pending(), T::NoteOff);
    ASSERT_EQ (fades.size(), 2u);
    ASSERT_EQ (offs.size(), 1u);
    EXPECT_EQ (fades[0].getFadeTime(), 500);
    EXPECT_EQ (fades[0].getGain(), -100);
    // 500 ms are 22050 samples at 44100 Hz, and the note-off comes one sample after the fade's
    // end.
    EXPECT_EQ (offs[0].getTimeStamp(), 22051);
    EXPECT_EQ ((int) offs[0].getEventId(), id);

    const int other = eval (p, "Synth.addNoteOn(1, 62, 100, 0)");
    // Both values are beyond their limits: the time is cut to 16383, the largest value of 14 bits,
    // and the gain to -100. Asking for -120 does not end the note, though: the count of note-offs
    // stays at one and the note stays active.
    eval (p, "Synth.addVolumeFade(" + juce::String (other) + ", 20000, -120)");
    eval (p, "Synth.addPitchFade(" + juce::String (other) + ", 0, 12, 0)");
    // Id 0 and, below, a negative time are refused, so three volume fades remain in the buffer.
    eval (p, "Synth.addVolumeFade(0, 100, -100)");
    eval (p, "Synth.addVolumeFade(" + juce::String (other) + ", -1, -100)");

    fades = ofType (pending(), T::VolumeFade);
    ASSERT_EQ (fades.size(), 3u);
    EXPECT_EQ (fades[2].getFadeTime(), 16383);
    EXPECT_EQ (fades[2].getGain(), -100);
    EXPECT_EQ (ofType (pending(), T::NoteOff).size(), 1u);
    EXPECT_TRUE (mc.getEventHandler().isArtificialEventActive ((juce::uint16) other));

    const auto pitch = ofType (pending(), T::PitchFade);
    ASSERT_EQ (pitch.size(), 1u);
    EXPECT_EQ (pitch[0].getCoarseDetune(), 12);
    EXPECT_EQ (pitch[0].getFadeTime(), 0);
}

// The ids are plain numbers here, with no note behind them. The call refused before the mode was
// set uses up no place, as fifteen more still fit afterwards. The limit counts per parent, so
// parent 2 accepts the note that parent 1 refused.
TEST_F (SynthNotesTest, AttachingNeedsTheModeAndHoldsFifteenNotesAParent)
{
    auto& p = addScript ({});
    EXPECT_FALSE ((bool) eval (p, "Synth.attachNote(1, 2)"));

    eval (p, "Synth.setFixNoteOnAfterNoteOff(true)");

    for (int i = 0; i < 15; ++i)
        EXPECT_TRUE ((bool) eval (p, "Synth.attachNote(1, " + juce::String (100 + i) + ")"));

    EXPECT_FALSE ((bool) eval (p, "Synth.attachNote(1, 200)"));
    EXPECT_TRUE ((bool) eval (p, "Synth.attachNote(2, 200)"));
}

// The keys follow real events only; the pedal follows every one.
TEST_F (SynthNotesTest, KeyStateFollowsRealEventsOnly)
{
    auto& p = addScript ({});
    const auto keys = [&] { return (int) eval (p, "Synth.getNumPressedKeys()"); };
    const auto is = [&] (const juce::String& code) { return (bool) eval (p, code); };

    // Legato holds with no key down and with two down, and fails with exactly one.
    EXPECT_TRUE (is ("Synth.isLegatoInterval()"));

    auto artificial = makeEvent (T::NoteOn, 64, 100);
    artificial.setArtificial();
    process ({ makeEvent (T::NoteOn, 60, 100), makeEvent (T::NoteOn, 62, 100), artificial });
    EXPECT_EQ (keys(), 2);
    EXPECT_TRUE (is ("Synth.isKeyDown(60) && Synth.isKeyDown(62) && ! Synth.isKeyDown(64)"));
    EXPECT_TRUE (is ("Synth.isLegatoInterval()"));

    process ({ makeEvent (T::NoteOff, 62, 0) });
    EXPECT_EQ (keys(), 1);
    EXPECT_FALSE (is ("Synth.isLegatoInterval()"));
    EXPECT_FALSE (is ("Synth.isKeyDown(-1) || Synth.isKeyDown(200) || Synth.isKeyDown(62)"));

    // Neither key was pressed, yet each note-off takes one from the count, which stops at zero: 1,
    // 0, 0.
    process ({ makeEvent (T::NoteOff, 70, 0), makeEvent (T::NoteOff, 71, 0) });
    EXPECT_EQ (keys(), 0);

    // The pedal is down from 65 up: 64 itself already reads as released.
    process ({ makeEvent (T::Controller, 64, 65) });
    EXPECT_TRUE (is ("Synth.isSustainPedalDown()"));
    process ({ makeEvent (T::Controller, 64, 64) });
    EXPECT_FALSE (is ("Synth.isSustainPedalDown()"));

    // The pedal follows what the scripts play too.
    auto pedal = makeEvent (T::Controller, 64, 127);
    pedal.setArtificial();
    process ({ pedal });
    EXPECT_TRUE (is ("Synth.isSustainPedalDown()"));
    process ({ makeEvent (T::Controller, 64, 0) });

    // An all-notes-off clears both the count and the state of the single keys.
    process ({ makeEvent (T::NoteOn, 60, 100), makeEvent (T::AllNotesOff, 0, 0) });
    EXPECT_EQ (keys(), 0);
    EXPECT_FALSE (is ("Synth.isKeyDown(60)"));
}

TEST_F (SynthNotesTest, InterfaceNotesFromManyThreadsReachTheNextBlock)
{
    auto& p = addScript ({ { CB::onInit, "Globals.count = 0;" }, { CB::onNoteOn, onNoteOn ("Globals.count = Globals.count + 1;") } });

    std::vector<std::thread> threads;

    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&, t] {
            // The keys run from 40 to 71 with none used twice, so 4 * 8 notes must give a count of
            // 32. The threads are joined before the block is rendered, so that one block has to
            // deliver them all.
            for (int i = 0; i < 8; ++i)
                p.getSynthObject()->playNoteFromInterface (1, 40 + t * 8 + i, 100, true);
        });

    for (auto& t : threads)
        t.join();

    renderHostBlock();
    EXPECT_EQ (global ("count"), 32);
    EXPECT_TRUE (mc.getKeyboardState().isNoteOn (1, 40));

    // The release also goes through a block: the keyboard state is read after the next one is
    // rendered.
    eval (p, "Synth.noteOffFromUI(1, 40)");
    renderHostBlock();
    EXPECT_FALSE (mc.getKeyboardState().isNoteOn (1, 40));
}

TEST_F (SynthNotesTest, TheNoteRoadAndTimersAllocateNothing)
{
    addScript ({ { CB::onNoteOn, onNoteOn ("var id = Synth.addNoteOn(1, Message.getNoteNumber(), 100, 0);\n"
                                           "Synth.addVolumeFade(id, 10, -100);\nSynth.sendController(1, 2);\nSynth.noteOffByEventId(id);\n"
                                           "Synth.addPitchFade(id, 10, 1, 0);\nSynth.startTimer(0.5);\nSynth.isKeyDown(60);") } });
    // The first note takes the same path uncounted, so that whatever is set up on first use is not
    // charged to the second.
    process ({ makeEvent (T::NoteOn, 60, 100) });

    // The buffer is filled ahead of the count, which should cover the rendering alone.
    buffer.clear();
    buffer.addEvent (makeEvent (T::NoteOn, 61, 100));
    EXPECT_EQ (countAllocations ([&] { midiChain().renderNextEventBuffer (buffer, blockSize); }), 0);
}

//==============================================================================
TEST_F (SynthNotesTest, TimersShareFourSlotsPerGenerator)
{
    std::vector<JavascriptMidiProcessor*> scripts;

    for (int i = 0; i < 5; ++i)
        scripts.push_back (&addScript ({}));

    auto& first = *scripts[0];

    // Starting again must reuse the script's slot. If each start took a new one, this script would
    // use up all four and the others below would get none.
    for (int i = 0; i < 5; ++i)
        eval (first, "Synth.startTimer(0.5)");

    const int slot = first.getSynthTimerIndex();
    ASSERT_GE (slot, 0);
    EXPECT_TRUE ((bool) eval (first, "Synth.isTimerRunning()"));
    EXPECT_DOUBLE_EQ ((double) eval (first, "Synth.getTimerInterval()"), 0.5);

    for (int i = 1; i < 4; ++i)
    {
        eval (*scripts[(size_t) i], "Synth.startTimer(0.5)");
        EXPECT_GE (scripts[(size_t) i]->getSynthTimerIndex(), 0);
        EXPECT_NE (scripts[(size_t) i]->getSynthTimerIndex(), slot);
    }

    // Four scripts now hold the four slots, so the fifth start finds none and the index stays at
    // -1.
    eval (*scripts[4], "Synth.startTimer(0.5)");
    EXPECT_EQ (scripts[4]->getSynthTimerIndex(), -1);

    // Too short an interval silences the slot but keeps it.
    eval (first, "Synth.startTimer(0.001)");
    EXPECT_EQ (first.getSynthTimerIndex(), slot);
    // A next time of 0 stands for a silent slot. The interval of 0.5 is still kept beside it.
    EXPECT_EQ (mc.chain->getNextTimerCallbackTime (slot), 0.0);
    EXPECT_DOUBLE_EQ (mc.chain->getTimerInterval (slot), 0.5);

    eval (first, "Synth.stopTimer()");
    EXPECT_EQ (first.getSynthTimerIndex(), -1);
    EXPECT_FALSE ((bool) eval (first, "Synth.isTimerRunning()"));
    EXPECT_EQ ((double) eval (first, "Synth.getTimerInterval()"), 0.0);

    // The slot just given back is the one free slot, so the fifth script must receive exactly that
    // index.
    eval (*scripts[4], "Synth.startTimer(0.5)");
    EXPECT_EQ (scripts[4]->getSynthTimerIndex(), slot);
}

TEST_F (SynthNotesTest, ASlotTimerFiresInTheBlockItFallsInto)
{
    addScript ({ { CB::onInit, "Globals.ticks = 0;\nSynth.startTimer(0.02);" },
                 { CB::onTimer, "function onTimer()\n{\nGlobals.ticks = Globals.ticks + 1;\n}\n" } });

    // 0.02 s is 882 samples: the first block ends before it, the second holds it.
    renderHostBlock();
    EXPECT_EQ (global ("ticks"), 0);
    renderHostBlock();
    // One tick and no more: the next is due at 1764 samples, which two blocks do not go past.
    EXPECT_EQ (global ("ticks"), 1);
}

TEST_F (SynthNotesTest, DeferredTimersRunOnTheMessageThread)
{
    auto& p = addScript ({ { CB::onInit, "Globals.ticks = 0;" },
                           { CB::onTimer, "function onTimer()\n{\nGlobals.ticks = Globals.ticks + 1;\n}\n" } });

    eval (p, "Synth.startTimer(0.5)");
    const int slot = p.getSynthTimerIndex();
    ASSERT_GE (slot, 0);

    // Deferring silences the slot; the deferred start gives it back.
    eval (p, "Synth.deferCallbacks(true)");
    EXPECT_FALSE ((bool) eval (p, "Synth.isTimerRunning()"));
    EXPECT_EQ (mc.chain->getTimerInterval (slot), 0.0);

    // 25.5 ms are cut to whole milliseconds, so the timer runs at 25 and the script reads back
    // 0.025.
    eval (p, "Synth.startTimer(0.0255)");
    EXPECT_EQ (p.getDeferredTimerIntervalMs(), 25);
    EXPECT_EQ (p.getSynthTimerIndex(), -1);
    EXPECT_DOUBLE_EQ ((double) eval (p, "Synth.getTimerInterval()"), 0.025);
    // The ticks need the message loop to run. Waiting for two shows that the timer repeats.
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return global ("ticks") >= 2; }, 5000));

    eval (p, "Synth.stopTimer()");
    EXPECT_FALSE ((bool) eval (p, "Synth.isTimerRunning()"));
    EXPECT_GE (mc.chain->claimTimerSlot (this), 0);
}
} // namespace
} // namespace norvo::test

namespace norvo::test
{
namespace
{
// The timer and mode calls a note callback may make, each with what it leaves behind, read back on
// the message thread. Starting or stopping a timer from the audio thread takes no lock there.
TEST_F (SynthNotesTest, TimerAndModeCallsInANoteCallbackTakeNoLockAndTakeEffect)
{
    struct Case
    {
        const char* code;
        bool deferredAfter;
        // 0 means that no deferred timer runs.
        int deferredIntervalMs;
    };

    // Leaving the deferred mode also drops a timer started within it, so the fourth row ends at 0,
    // while the fifth, which stays deferred, keeps 0.5 s as 500 ms.
    const std::vector<Case> cases {
        { "Synth.isTimerRunning();", false, 0 },
        { "Synth.deferCallbacks(false);", false, 0 },
        { "Synth.deferCallbacks(true);\nSynth.deferCallbacks(false);", false, 0 },
        { "Synth.deferCallbacks(true);\nSynth.startTimer(0.5);\nSynth.deferCallbacks(false);", false, 0 },
        { "Synth.deferCallbacks(true);\nSynth.startTimer(0.5);", true, 500 },
        { "Synth.deferCallbacks(true);\nSynth.startTimer(0.5);\nSynth.stopTimer();", true, 0 },
    };

    // One callback for every case, picked by a global: a compilation once the audio runs waits for it.
    juce::String code ("if (Message.getNoteNumber() == 62) {\n");

    // Each case sits behind its own step number, and the check for key 62 around them lets other
    // notes pass without running any case.
    for (size_t i = 0; i < cases.size(); ++i)
        code << "if (Globals.step == " << (int) i << ") {\n"
             << cases[i].code << "\n}\n";

    auto& p = addScript ({ { CB::onInit, "Globals.step = -1;" }, { CB::onNoteOn, onNoteOn (code + "}") } });

    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.code);
        // Chosen before the notes are rendered, so that the callback finds the step already in
        // place.
        eval (p, "Globals.step = " + juce::String ((int) i));

        // A first note sets up what the audio thread keeps from then on.
        renderNoteCountingAllocations (60);
        // Key 62 runs the chosen case, whereas the note on key 60 before it enters the callback
        // without reaching one.
        const int locks = renderNoteCountingLocks (62);

        // A sanitizer counts the locks itself; the count is -1 there.
        if (locks != -1)
        {
            EXPECT_EQ (locks, 0);
        }

        EXPECT_EQ (p.isDeferred(), c.deferredAfter);
        // The mode is checked straight after the note, but the interval may settle later, so the
        // message loop runs until it matches.
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return p.getDeferredTimerIntervalMs() == c.deferredIntervalMs; }))
            << p.getDeferredTimerIntervalMs();

        // Puts the script back to undeferred with no timer, so that the next case does not start
        // from what this one left.
        p.deferCallbacks (false);
        p.stopDeferredTimer();
    }
}
} // namespace
} // namespace norvo::test
