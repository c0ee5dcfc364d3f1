#include "scripting/api/ScriptedMidiPlayer.h"

#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/fx/MidiMetronome.h"
#include "engine/modules/midi/MidiKeys.h"
#include "engine/modules/synths/ModulatorSynthChain.h"
#include "engine/core/controller/LockHelpers.h"
#include "scripting/api/ScriptModuleHandles.h"
#include "scripting/api/tests/ScriptTestSupport.h"
#include "scripting/api/tests/ThisOfCalls.h"
#include "norvoscript/NorvoJavascriptEngine.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/DeadlockWatchdog.h"
#include "tests/support/MadeOnAWorker.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ThreadAsleep.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace norvo::test
{
namespace
{
using namespace ScriptingObjects;

// One track with one note, two bars of 4/4.
NorvoMidiSequence::Ptr makeSequence()
{
    juce::MidiFile f;
    f.setTicksPerQuarterNote (960);
    juce::MidiMessageSequence t;
    t.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
    t.addEvent (juce::MidiMessage::noteOff (1, 60), 960.0);
    t.updateMatchedPairs();
    f.addTrack (t);

    NorvoMidiSequence::Ptr s = new NorvoMidiSequence();
    s->loadFrom (f);
    auto sig = s->getTimeSignature();
    sig.numBars = 2.0;
    s->setTimeSignature (sig);
    return s;
}

// For CallsSeen: a handle of the player.
std::function<bool (const juce::var&)> isHandleOf (MidiPlayer* p)
{
    return [p] (const juce::var& v) {
        auto* h = dynamic_cast<ScriptedMidiPlayer*> (v.getObject());
        return h != nullptr && h->getPlayer() == p;
    };
}

class ScriptedMidiPlayerTest : public ScriptChainTest
{
protected:
    ScriptedMidiPlayerTest()
    {
        player = &addByType<MidiPlayer> (MidiTypeIds::MidiPlayer);
        script = &addScript ({});
        handle = juce::var (new ScriptingMidiProcessor (script, player));
        handle = eval ("h.asMidiPlayer()");
    }

    juce::var eval (const juce::String& expression) { return evaluateWith (*script, handle, expression); }

    // Plays on even turns and stops on odd ones; the change reaches the player's listeners.
    void playOrStop (int turn)
    {
        if (turn % 2 == 0)
            player->play (0);
        else
            player->stop (0);

        renderHostBlock();
        player->handleMessageThreadUpdates();
    }

    MidiPlayer* player = nullptr;
    JavascriptMidiProcessor* script = nullptr;
    juce::var handle;
};

TEST_F (ScriptedMidiPlayerTest, ConvertsBothWaysAndGivesDefaultsWithoutASequence)
{
    ASSERT_NE (dynamic_cast<ScriptedMidiPlayer*> (handle.getObject()), nullptr);
    EXPECT_EQ (dynamic_cast<ScriptingMidiProcessor*> (eval ("h.asMidiProcessor()").getObject())->getModule(), player);

    const juce::var notAPlayer (new ScriptingMidiProcessor (script, &addByType (MidiTypeIds::Transposer)));
    const auto none = dynamic_cast<ApiClass*> (notAPlayer.getObject());
    int index = 0, numArgs = 0;
    ASSERT_TRUE (none->findFunction ("asMidiPlayer", index, numArgs));
    const auto converted = none->callFunction (index, nullptr, 0);
    EXPECT_TRUE (converted.isUndefined());

    EXPECT_TRUE ((bool) eval ("h.isEmpty()"));
    EXPECT_FALSE ((bool) eval ("h.play(0)"));
    EXPECT_FALSE ((bool) eval ("h.record(0)"));
    EXPECT_EQ ((int) eval ("h.getNumTracks()"), 0);
    EXPECT_EQ ((int) eval ("h.getLastPlayedNotePosition()"), -1);

    player->addSequence (new NorvoMidiSequence(), false);
    player->addSequence (makeSequence(), false);
    EXPECT_TRUE ((bool) eval ("h.isSequenceEmpty(1)"));
    EXPECT_FALSE ((bool) eval ("h.isSequenceEmpty(2)"));
    EXPECT_TRUE ((bool) eval ("h.isSequenceEmpty(5)"));
    player->clearSequences (true);
    EXPECT_FALSE ((bool) eval ("h.setTimeSignature({NumBars: 4, Nominator: 4, Denominator: 4})"));
    EXPECT_EQ ((int) eval ("h.getTicksPerQuarter()"), 960);
}

TEST_F (ScriptedMidiPlayerTest, TransportFollowsTheSyncFlag)
{
    player->addSequence (makeSequence(), true);
    EXPECT_FALSE ((bool) eval ("h.isEmpty()"));
    EXPECT_EQ ((int) eval ("h.getNumSequences()"), 1);
    EXPECT_EQ ((int) eval ("h.getNumTracks()"), 1);

    EXPECT_TRUE ((bool) eval ("h.play(0)"));
    EXPECT_TRUE ((bool) eval ("h.stop(0)"));
    // The player's answer, not a fixed false.
    EXPECT_TRUE ((bool) eval ("h.record(0)"));
    EXPECT_TRUE ((bool) eval ("h.stop(0)"));

    // Sync needs the master clock's grid; without it nothing changes.
    eval ("h.setSyncToMasterClock(true)");
    EXPECT_FALSE (player->isSyncedToMasterClock());

    mc.getMasterClock().setGridEnabled (true, 8);
    eval ("h.setSyncToMasterClock(true)");
    ASSERT_TRUE (player->isSyncedToMasterClock());
    EXPECT_FALSE ((bool) eval ("h.play(0)"));
    EXPECT_FALSE ((bool) eval ("h.stop(0)"));
    EXPECT_FALSE ((bool) eval ("h.record(0)"));
    eval ("h.setSyncToMasterClock(false)");
    EXPECT_FALSE (player->isSyncedToMasterClock());
}

TEST_F (ScriptedMidiPlayerTest, PositionTimeSignatureAndRatioRefuseWhatIsOutOfRange)
{
    player->addSequence (makeSequence(), true);

    // The seek lands with the next block, which moves on by 512 of the sequence's 176,400 samples.
    eval ("h.play(0)");
    renderHostBlock();
    eval ("h.setPlaybackPosition(0.5)");
    renderHostBlock();
    EXPECT_NEAR ((double) eval ("h.getPlaybackPosition()"), 0.5, 0.005);
    eval ("h.setPlaybackPosition(-1.0)");
    renderHostBlock();
    EXPECT_NEAR ((double) eval ("h.getPlaybackPosition()"), 0.0, 0.005);
    eval ("h.setPlaybackPosition(2.0)");
    renderHostBlock();
    EXPECT_NEAR ((double) eval ("h.getPlaybackPosition()"), 0.0, 0.005);

    // Not a number is no position: the player stays where it is.
    eval ("h.setPlaybackPosition(0.25)");
    renderHostBlock();
    eval ("h.setPlaybackPosition(Math.sqrt(-1))");
    renderHostBlock();
    EXPECT_TRUE (std::isfinite (player->getPlaybackPosition()));
    EXPECT_NEAR ((double) eval ("h.getPlaybackPosition()"), 0.25, 0.01);
    eval ("h.stop(0)");

    EXPECT_EQ ((double) eval ("h.getTimeSignature().NumBars"), 2.0);
    EXPECT_FALSE ((bool) eval ("h.setTimeSignature({NumBars: 0, Nominator: 4, Denominator: 4})"));
    EXPECT_FALSE ((bool) eval ("h.setTimeSignature(12)"));
    EXPECT_EQ (player->getCurrentSequence()->getTimeSignature().numBars, 2.0);

    EXPECT_TRUE ((bool) eval ("h.setTimeSignatureToSequence(1, {NumBars: 3, Nominator: 3, Denominator: 4, LoopStart: 0.5, LoopEnd: 0.25})"));
    const auto sig = player->getCurrentSequence()->getTimeSignature();
    EXPECT_EQ (sig.numBars, 3.0);
    EXPECT_EQ (sig.nominator, 3.0);
    EXPECT_GE (sig.loopEnd, sig.loopStart);
    EXPECT_DOUBLE_EQ (player->getCurrentSequence()->getLengthInQuarters(), 9.0);
    EXPECT_TRUE (eval ("h.getTimeSignatureFromSequence(5)").isUndefined() || eval ("h.getTimeSignatureFromSequence(5)").isVoid());

    for (auto* bad : { "0", "-2", "Math.sqrt(-1)" })
    {
        eval (juce::String ("h.setGlobalPlaybackRatio(") + bad + ")");
        EXPECT_EQ (mc.getGlobalPlaybackRatio(), 1.0) << bad;
    }

    eval ("h.setGlobalPlaybackRatio(2.0)");
    EXPECT_EQ (mc.getGlobalPlaybackRatio(), 2.0);

    eval ("h.setUseGlobalUndoManager(true)");
    EXPECT_EQ (player->getUndoManager(), mc.getUndoManager());
    eval ("h.setUseGlobalUndoManager(false)");
    EXPECT_EQ (player->getUndoManager(), nullptr);
    eval ("h.undo()");

    eval ("h.clearAllSequences()");
    EXPECT_EQ (player->getNumSequences(), 0);
}

TEST_F (ScriptedMidiPlayerTest, ADeletedPlayerGivesEveryDefault)
{
    player->addSequence (makeSequence(), true);
    midiChain().getHandler()->remove (player);

    EXPECT_TRUE ((bool) eval ("h.isEmpty()"));
    EXPECT_FALSE ((bool) eval ("h.play(0)"));
    EXPECT_EQ ((int) eval ("h.getNumSequences()"), 0);
    EXPECT_EQ ((double) eval ("h.getPlaybackPosition()"), 0.0);
    eval ("h.setPlaybackPosition(0.5)");
    eval ("h.clearAllSequences()");
    EXPECT_EQ (dynamic_cast<ScriptedMidiPlayer*> (handle.getObject())->getDebugValue(), "");
}

TEST_F (ScriptedMidiPlayerTest, EventListsReadAndWriteTheCurrentTrackInTicksOrSamples)
{
    auto s = makeSequence();
    s->setTimeSignature ([&] { auto sig = s->getTimeSignature(); sig.numBars = 2.0; return sig; }());
    player->addSequence (s, true);

    // The first note spans the first quarter; add a second note from quarter 1 to 2.
    auto list = eval ("h.getEventList()");
    ASSERT_EQ (list.size(), 2);
    eval ("h.setUseTimestampInTicks(true)");
    EXPECT_EQ ((int) evaluateWith (*script, list[1], "h.getTimestamp()"), 22050);

    list = eval ("h.getEventList()");
    EXPECT_EQ ((int) evaluateWith (*script, list[1], "h.getTimestamp()"), 960);
    EXPECT_EQ (s->getTimestampFormat(), (int) NorvoMidiSequence::Ticks);

    script->getScriptEngine()->registerNativeObject ("events", list);
    for (auto* step : { "events.push(events[0].clone())", "events[2].setTimestamp(960)", "events[2].setNoteNumber(64)",
                        "events.push(events[1].clone())", "events[3].setTimestamp(1920)", "events[3].setNoteNumber(64)" })
        eval (step);

    eval ("events.push(5)");
    eval ("h.setUseGlobalUndoManager(true)");
    mc.getUndoManager()->beginNewTransaction();
    eval ("h.flushMessageList(events)");

    list = eval ("h.getEventList()");
    ASSERT_EQ (list.size(), 4);
    EXPECT_EQ ((int) evaluateWith (*script, list[2], "h.getEventId()"), 1);
    EXPECT_EQ ((int) evaluateWith (*script, list[2], "h.getTimestamp()"), 960);

    // A sequence that does not exist takes nothing; undo brings back the old track.
    eval ("h.flushMessageListToSequence([], 7)");
    EXPECT_EQ (eval ("h.getEventList()").size(), 4);
    EXPECT_EQ (eval ("h.getEventListFromSequence(0)").size(), 0);
    EXPECT_EQ (eval ("h.getEventListFromSequence(9)").size(), 0);
    mc.getUndoManager()->beginNewTransaction();
    eval ("h.undo()");
    EXPECT_EQ (eval ("h.getEventList()").size(), 2);
}

TEST_F (ScriptedMidiPlayerTest, NoteRectanglesStartAtTheOriginOfTheBounds)
{
    EXPECT_EQ (eval ("h.getNoteRectangleList([10, 10, 200, 100])").size(), 0);

    auto s = makeSequence();
    {
        // A second note at the middle of the two bars, and one overlapping the first.
        auto list = s->getEventList (44100.0, 120.0, NorvoMidiSequence::Ticks);
        auto on = list[0], off = list[1];
        on.setTimeStamp (3840), off.setTimeStamp (4800), on.setEventId (1), off.setEventId (1);
        list.add (on, off);
        on.setTimeStamp (480), off.setTimeStamp (1440), on.setEventId (2), off.setEventId (2);
        list.add (on, off);
        s->writeEventsToCurrentTrack (list, NorvoMidiSequence::Ticks, 120.0, 44100.0);
    }
    player->addSequence (s, true);

    const auto rects = eval ("h.getNoteRectangleList([10, 10, 200, 100])");
    ASSERT_GE (rects.size(), 3);
    EXPECT_EQ ((double) rects[0][0], 0.0);
    bool middle = false;

    for (int i = 0; i < rects.size(); ++i)
        middle = middle || (double) rects[i][0] == 100.0;

    EXPECT_TRUE (middle);

    // The overlapping notes share no area.
    juce::RectangleList<float> seen;

    for (int i = 0; i < rects.size(); ++i)
    {
        const juce::Rectangle<float> r ((float) (double) rects[i][0], (float) (double) rects[i][1], (float) (double) rects[i][2],
                                        (float) (double) rects[i][3]);
        EXPECT_FALSE (seen.intersects (r.reduced (0.01f)));
        seen.add (r);
    }

    EXPECT_TRUE (eval ("h.convertEventListToNoteRectangles(\"x\", [0, 0, 10, 10])").isUndefined());
    EXPECT_EQ (eval ("h.convertEventListToNoteRectangles([], [0, 0, 10, 10])").size(), 0);
    EXPECT_EQ (eval ("h.convertEventListToNoteRectangles(h.getEventList(), [0, 0, 10, 10])").size(), rects.size());
}

// The interface reads and edits the sequences, their time signatures and the position while the
// audio thread plays them: each change is handed over whole, and the last edits are what the
// player holds afterwards.
TEST_F (ScriptedMidiPlayerTest, TheInterfaceEditsTheSequencesWhileTheAudioThreadPlaysThem)
{
    player->addSequence (makeSequence(), true);
    player->addSequence (makeSequence(), false);
    eval ("h.play(0)");
    renderHostBlock();

    std::atomic<bool> done { false };
    std::atomic<int> numBlocks { 0 };
    std::thread audioThread ([&] {
        audio.run ([&] {
            while (! done.load())
            {
                mc.processBlockInChunks (hostAudio, hostMidi);
                ++numBlocks;
            }
        });
    });

    for (int i = 0; i < 100 || numBlocks.load() < 200; ++i)
    {
        eval ("h.setSequence(" + juce::String (1 + i % 2) + ")");
        eval ("h.setTimeSignature({NumBars: " + juce::String (1 + i % 4) + ", Nominator: 4, Denominator: 4})");
        eval ("h.flushMessageList(h.getEventList())");
        eval ("h.getNoteRectangleList([0, 0, 100, 100])");
        eval ("h.getLastPlayedNotePosition()");
        eval ("h.setPlaybackPosition(" + juce::String (0.1 * (i % 10)) + ")");
        eval ("h.getPlaybackPosition()");
        player->handleMessageThreadUpdates();
    }

    done.store (true);
    audioThread.join();
    eval ("h.setSequence(2)");
    eval ("h.setTimeSignature({NumBars: 3, Nominator: 3, Denominator: 4})");

    EXPECT_EQ (player->getCurrentSequenceIndex(), 1);
    const auto sig = player->getCurrentSequence()->getTimeSignature();
    EXPECT_EQ (sig.numBars, 3.0);
    EXPECT_EQ (sig.nominator, 3.0);
    EXPECT_EQ (eval ("h.getEventList()").size(), 2);
    EXPECT_EQ (player->getSequenceWithIndex (1)->getEventList (44100.0, 120.0, NorvoMidiSequence::Ticks).size(), 2);
}

TEST_F (ScriptedMidiPlayerTest, CreateAddsASelectedSequenceWithOneEmptyTrack)
{
    eval ("h.create(4, 4, 2)");
    ASSERT_EQ (player->getNumSequences(), 1);
    EXPECT_EQ ((int) eval ("h.getNumTracks()"), 1);
    EXPECT_TRUE ((bool) eval ("h.isSequenceEmpty(-1)"));
    EXPECT_DOUBLE_EQ (player->getCurrentSequence()->getLengthInQuarters(), 8.0);

    eval ("h.setAutomationHandlerConsumesControllerEvents(true)");
    EXPECT_TRUE (player->doesAutomationHandlerConsumeControllers());

    auto& fx = mc.chain->getEffectChain();
    auto* metronome = dynamic_cast<MidiMetronome*> (fx.getFactoryType()->createProcessor (fx.getFactoryType()->getProcessorTypeIndex (EffectTypeIds::MidiMetronome), "Metro"));
    ASSERT_TRUE (fx.getHandler()->add (metronome, nullptr));
    eval ("h.connectToMetronome(5)");
    EXPECT_EQ (metronome->getConnectedPlayer(), nullptr);
    eval ("h.connectToMetronome(\"Metro\")");
    EXPECT_EQ (metronome->getConnectedPlayer(), player);

    // The handle of a deleted player leaves the metronome with none.
    auto& other = addByType<MidiPlayer> (MidiTypeIds::MidiPlayer);
    other.setId ("Other");
    metronome->connectToPlayer (other.getId());
    ASSERT_EQ (metronome->getConnectedPlayer(), &other);
    midiChain().getHandler()->remove (player);
    eval ("h.connectToMetronome(\"Metro\")");
    EXPECT_EQ (metronome->getConnectedPlayer(), nullptr);
}

} // namespace
} // namespace norvo::test

namespace norvo::test
{
// The script's thread lets go of a handle while the player announces its state on the message
// thread: the synchronous playback function sees the handle whole, never one in its end.
TEST_F (ScriptedMidiPlayerTest, ASynchronousPlaybackFunctionCalledWhileTheScriptLetsGoOfItsHandleSeesItWhole)
{
    player->addSequence (makeSequence(), true);
    const CallsSeen::Ptr calls (new CallsSeen (isHandleOf (player)));

    auto released = evaluateWith (*script, juce::var (new ScriptingMidiProcessor (script, player)), "h.asMidiPlayer()");
    auto* h = dynamic_cast<ScriptedMidiPlayer*> (released.getObject());
    ASSERT_NE (h, nullptr);
    h->setPlaybackCallback (juce::var (new ThisProbe (calls)), true);
    h->setRecordEventCallback (juce::var (new HoldsTheObjectsEnd (calls, true)));

    player->play (0);
    renderHostBlock();

    std::atomic<bool> releaseReturned { false };

    // Stands for the script's thread letting go of its last count of the handle.
    std::thread scriptsWork ([&] {
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        released = juce::var();
        releaseReturned = true;
    });

    const auto end = juce::Time::getMillisecondCounter() + 20000;

    while (! calls->inEnd.load() && ! releaseReturned.load() && juce::Time::getMillisecondCounter() < end)
        std::this_thread::yield();

    player->handleMessageThreadUpdates();
    scriptsWork.join();

    EXPECT_TRUE (calls->called.load());
    EXPECT_EQ (calls->seen.load(), 1) << "the call found no handle, or one in its end";
}

namespace
{
// Holds the handle's position tick until the record function was called, or gives up after a
// generous cap.
struct PanelHeldUntilCalled : public juce::DynamicObject,
                              public RepaintablePanel
{
    explicit PanelHeldUntilCalled (CallsSeen::Ptr s) : calls (std::move (s)) {}

    void repaintPanel() override
    {
        inside = true;
        const auto end = juce::Time::getMillisecondCounter() + 20000;

        while (! calls->called.load() && juce::Time::getMillisecondCounter() < end)
            std::this_thread::yield();
    }

    CallsSeen::Ptr calls;
    std::atomic<bool> inside { false };
};
} // namespace

// The script's thread lets go of a handle while the message thread's position tick holds the
// handle's end open and the audio thread records: the record function sees the handle whole.
TEST_F (ScriptedMidiPlayerTest, ARecordFunctionCalledWhileTheScriptLetsGoOfItsHandleSeesItWhole)
{
    player->addSequence (makeSequence(), true);
    const CallsSeen::Ptr calls (new CallsSeen (isHandleOf (player)));
    const juce::ReferenceCountedObjectPtr<PanelHeldUntilCalled> panel (new PanelHeldUntilCalled (calls));

    auto released = evaluateWith (*script, juce::var (new ScriptingMidiProcessor (script, player)), "h.asMidiPlayer()");
    auto* h = dynamic_cast<ScriptedMidiPlayer*> (released.getObject());
    ASSERT_NE (h, nullptr);
    h->setRecordEventCallback (juce::var (new ThisProbe (calls, true)));
    h->connectToPanel (juce::var (panel.get()));
    h->setRepaintOnPositionChange (true);

    player->record (0);
    renderHostBlock();
    renderHostBlock();

    const auto waitUntilInside = [&] {
        const auto end = juce::Time::getMillisecondCounter() + 20000;

        while (! panel->inside.load() && juce::Time::getMillisecondCounter() < end)
            std::this_thread::yield();
    };

    // Stands for the script's thread letting go of its last count of the handle.
    std::thread scriptsWork ([&] {
        waitUntilInside();
        released = juce::var();
    });

    std::thread audioThread ([&] {
        waitUntilInside();
        mc.addEventToNextBlock (makeEvent (NorvoEvent::Type::NoteOn, 64, 90, 1, 100));
        renderHostBlock();
    });

    mc.getEngineUpdater()->timerCallback();
    scriptsWork.join();
    audioThread.join();

    EXPECT_TRUE (panel->inside.load());
    EXPECT_TRUE (calls->called.load());
    EXPECT_EQ (calls->seen.load(), 1) << "the call found no handle, or one in its end";
}
} // namespace norvo::test

namespace norvo::test
{
namespace
{
class ScriptedMidiPlayerCallbackTest : public ScriptedMidiPlayerTest
{
protected:
    ScriptedMidiPlayerCallbackTest()
    {
        callbacks = &addScript ({ { 0, "inline function ignoreAll(e) { e.ignoreEvent(true); }\n"
                                       "inline function raise(e) { e.setNoteNumber(72); }\n"
                                       "function plainIgnore(e) { e.ignoreEvent(true); }\n"
                                       "function onState(timestamp, state) { Globals.lastState = state; Globals.numCalls = Globals.numCalls + 1; }\n"
                                       "function onSequence(p) { Globals.sequenceCalls = Globals.sequenceCalls + 1; }\n"
                                       "Globals.numCalls = 0; Globals.sequenceCalls = 0;\n" } });
        handle = evaluateWith (*callbacks, juce::var (new ScriptingMidiProcessor (callbacks, player)), "h.asMidiPlayer()");
    }

    juce::var call (const juce::String& expression) { return evaluateWith (*callbacks, handle, expression); }

    // Records one note while the recording callback runs, and returns the notes then in the track.
    int recordOneNote()
    {
        player->record (0);
        renderHostBlock();
        mc.addEventToNextBlock (makeEvent (NorvoEvent::Type::NoteOn, 64, 90, 1, 100));
        renderHostBlock();
        mc.addEventToNextBlock (makeEvent (NorvoEvent::Type::NoteOff, 64, 0, 1, 100));
        renderHostBlock();
        player->stop (0);
        renderHostBlock();
        player->handleMessageThreadUpdates();
        return player->getCurrentSequence()->getEventList (44100.0, 120.0, NorvoMidiSequence::Ticks).size() / 2;
    }

    // Plays a sequence with the playback callback set and gives the state the callback last heard.
    int playHeardByItsCallback()
    {
        player->addSequence (makeSequence(), true);
        call ("h.setPlaybackCallback(onState, SyncNotification)");
        player->play (0);
        renderHostBlock();
        player->handleMessageThreadUpdates();
        return (int) global ("lastState");
    }

    JavascriptMidiProcessor* callbacks = nullptr;
};

TEST_F (ScriptedMidiPlayerCallbackTest, RecordCallbacksMustBeInlineAndSeeEveryRecordedEvent)
{
    player->addSequence (makeSequence(), true);

    // An ordinary function would run on the audio thread: it is refused.
    call ("h.setRecordEventCallback(plainIgnore)");
    call ("h.setRecordEventCallback(5)");
    EXPECT_EQ (recordOneNote(), 2);

    call ("h.setRecordEventCallback(ignoreAll)");
    EXPECT_EQ (recordOneNote(), 2);

    // The inline function runs on the audio thread without allocating.
    player->record (0);
    renderHostBlock();
    mc.addEventToNextBlock (makeEvent (NorvoEvent::Type::NoteOn, 64, 90, 1, 100));
    int allocations = -1;
    audio.run ([&] { allocations = countAllocations ([&] { mc.processBlockInChunks (hostAudio, hostMidi); }); });
    EXPECT_EQ (allocations, 0);
    player->stop (0);
    renderHostBlock();
    player->handleMessageThreadUpdates();

    call ("h.setRecordEventCallback(raise)");
    call ("h.setRecordEventCallback(plainIgnore)");
    EXPECT_EQ (recordOneNote(), 3);
    const auto list = player->getCurrentSequence()->getEventList (44100.0, 120.0, NorvoMidiSequence::Ticks);
    bool raised = false;

    for (const auto& e : list)
        raised = raised || (e.isNoteOn() && e.getNoteNumber() == 72);

    EXPECT_TRUE (raised);
}

// A record function runs while the player reads its sequences: a call in it that changes them is
// refused (the error goes with the call) instead of waiting for the audio thread's own read, and
// the recording goes on into the sequence it had.
TEST_F (ScriptedMidiPlayerCallbackTest, ARecordFunctionThatChangesTheSequencesIsRefusedAndRecordingGoesOn)
{
    const char* calls[] = {
        "Globals.recorded.getNumSequences()", // a read: the control
        "Globals.recorded.clearAllSequences()",
        "Globals.recorded.create(4, 4, 1)",
        "Globals.recorded.flushMessageList([])",
        "Globals.recorded.setTimeSignature({NumBars: 2, Nominator: 4, Denominator: 4})",
        "Globals.recorded.setTimeSignatureToSequence(1, {NumBars: 2, Nominator: 4, Denominator: 4})",
    };

    juce::String code;

    for (int i = 0; i < (int) std::size (calls); ++i)
        code << "inline function change" << i << "(e) { " << calls[i] << "; }\n";

    auto& changer = addScript ({ { 0, code } });
    const auto changerHandle = evaluateWith (changer, juce::var (new ScriptingMidiProcessor (&changer, player)), "h.asMidiPlayer()");
    evaluateWith (changer, changerHandle, "Globals.recorded = h");

    for (int i = 0; i < (int) std::size (calls); ++i)
    {
        SCOPED_TRACE (calls[i]);
        player->clearSequences (true);
        player->addSequence (makeSequence(), true);
        evaluateWith (changer, changerHandle, "h.setRecordEventCallback(change" + juce::String (i) + ")");

        const brindle::test::DeadlockWatchdog watchdog (calls[i], std::chrono::seconds (30));
        EXPECT_EQ (recordOneNote(), 2);
        EXPECT_EQ (player->getNumSequences(), 1);
    }

    evaluateWith (changer, changerHandle, "Globals.recorded = 0");
}

TEST_F (ScriptedMidiPlayerCallbackTest, PlaybackAndSequenceCallbacksHearThePlayer)
{
    // Before any block renders, callbacks run at once on the message thread.
    call ("h.setSequenceCallback(onSequence)");
    EXPECT_EQ ((int) global ("sequenceCalls"), 1);
    call ("h.setSequenceCallback(12)");
    call ("h.clearAllSequences()");
    EXPECT_EQ ((int) global ("sequenceCalls"), 2);

    EXPECT_EQ (playHeardByItsCallback(), 1);

    // A value that is not a function only removes the callback.
    call ("h.setPlaybackCallback(0, true)");
    player->stop (0);
    renderHostBlock();
    player->handleMessageThreadUpdates();
    EXPECT_EQ ((int) global ("numCalls"), 1);
}

/** A playback callback a script set on its own thread. Followed on the message thread, the player
    changes its state there, and the index arrives once the callback heard it at a tick. */
struct PlaybackCallbackSetOnAWorker : public brindle::test::FollowedOnceMade
{
    PlaybackCallbackSetOnAWorker (const std::function<void()>& set, std::function<void (PlaybackCallbackSetOnAWorker&)> change, int i,
                                  brindle::test::Arrivals& a)
        : FollowedOnceMade (i, a), changeState (std::move (change))
    {
        set();
    }

    void follow() override { changeState (*this); }

    std::function<void (PlaybackCallbackSetOnAWorker&)> changeState;
};

// The script's thread sets a new asynchronous callback while the message thread ticks: a tick
// carrying out a start posted from the timer base's constructor would reach the callback's
// updater before its function was written.
TEST_F (ScriptedMidiPlayerCallbackTest, AsynchronousPlaybackCallbacksSetOnTheScriptsThreadAreTickedOnlyOnceWhole)
{
    player->addSequence (makeSequence(), true);
    auto* updater = mc.getEngineUpdater();

    // Orders the callbacks the message thread ran before the script's next call; the making that
    // follows that call stays unordered with the ticks.
    std::mutex scriptRuns;
    PlaybackCallbackSetOnAWorker* followed = nullptr;
    int heardCalls = 0;
    constexpr int count = 100;

    const auto heard = brindle::test::makeOnAWorkerAndFollowWhileTheMessageThreadTicks<PlaybackCallbackSetOnAWorker> (
        count,
        [&] (int i, brindle::test::Arrivals& a) {
            const auto set = [&] {
                scriptRuns.lock();
                scriptRuns.unlock();
                call ("h.setPlaybackCallback(onState, false)");
            };

            return std::make_unique<PlaybackCallbackSetOnAWorker> (
                set,
                [&, i] (PlaybackCallbackSetOnAWorker& made) {
                    followed = &made;
                    playOrStop (i);
                },
                i, a);
        },
        [&] {
            int calls = 0;

            {
                const std::lock_guard<std::mutex> sl (scriptRuns);
                updater->timerCallback();
                calls = (int) global ("numCalls");
            }

            if (calls > heardCalls)
            {
                heardCalls = calls;

                if (followed != nullptr)
                    followed->arrivals.arrive (followed->index);

                followed = nullptr;
            }
        });

    EXPECT_EQ (heard, brindle::test::eachIndexOnce (count));
}

// A record function that replaces itself would end itself while the player still hands it the
// event: the change is refused, and the event keeps what the function did to it.
TEST_F (ScriptedMidiPlayerCallbackTest, ARecordFunctionCantReplaceItself)
{
    player->addSequence (makeSequence(), true);
    ASSERT_EQ (errorOf (*callbacks, "Globals.refused = 0;\n"
                                    "inline function replaceSelf(e) { e.setNoteNumber(70); Globals.refused = 1; h.setRecordEventCallback(raise); Globals.refused = 0; }"),
               "");
    call ("h.setRecordEventCallback(replaceSelf)");
    recordOneNote();

    int notesAt70 = 0;

    for (const auto& e : player->getCurrentSequence()->getEventList (44100.0, 120.0, NorvoMidiSequence::Ticks))
        notesAt70 += e.isNoteOn() && e.getNoteNumber() == 70 ? 1 : 0;

    EXPECT_EQ (notesAt70, 1);
    EXPECT_EQ ((int) global ("refused"), 1);
}

// The audio thread records and plays while the script side swaps the record and playback
// callbacks: each list change is published whole. Run it under the ThreadSanitizer build.
TEST_F (ScriptedMidiPlayerCallbackTest, CallbacksChangeWhileTheAudioThreadRecords)
{
    player->addSequence (makeSequence(), true);
    auto* h = dynamic_cast<ScriptedMidiPlayer*> (handle.getObject());
    const auto ignoreAll = call ("ignoreAll"), raise = call ("raise"), onState = call ("onState");
    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };

    std::thread audioThread ([&] {
        juce::AudioSampleBuffer blockAudio (2, blockSize);

        for (int block = 0; ! done.load() && block < 4000; block = ++blocks)
        {
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 60 + block % 12, (juce::uint8) 90), 10);
            midi.addEvent (juce::MidiMessage::noteOff (1, 60 + block % 12), 300);
            blockAudio.clear();
            mc.processBlockInChunks (blockAudio, midi);
        }
    });

    for (int i = 0; i < 300 || blocks.load() < 500; ++i)
    {
        h->setRecordEventCallback (i % 2 == 0 ? ignoreAll : raise);
        h->setPlaybackCallback (i % 3 == 0 ? juce::var() : onState, true);

        if (i % 50 == 0)
            player->record (0);

        player->handleMessageThreadUpdates();
        std::this_thread::yield();
    }

    done.store (true);
    audioThread.join();
    player->stop (0);
    renderHostBlock();
    player->handleMessageThreadUpdates();

    h->setRecordEventCallback (ignoreAll);
    const int before = recordOneNote();
    EXPECT_EQ (recordOneNote(), before);
}

// A script lets go of its playback and record callbacks while a builder deletes their player on
// its own thread: they leave the player's lists while it is whole, and a player that stays
// still hears its own callback. Run it under the ThreadSanitizer build.
TEST_F (ScriptedMidiPlayerCallbackTest, CallbacksLetGoOfWhileABuilderDeletesTheirPlayerLeaveTheRestHearing)
{
    const auto raise = call ("raise"), onState = call ("onState");

    for (int round = 0; round < 40; ++round)
    {
        auto* doomed = &addByType<MidiPlayer> (MidiTypeIds::MidiPlayer);
        const juce::WeakReference<Processor> gone (doomed);
        auto doomedHandle = evaluateWith (*callbacks, juce::var (new ScriptingMidiProcessor (callbacks, doomed)), "h.asMidiPlayer()");
        auto* h = dynamic_cast<ScriptedMidiPlayer*> (doomedHandle.getObject());
        ASSERT_NE (h, nullptr);
        h->setPlaybackCallback (onState, true);
        h->setRecordEventCallback (raise);

        std::thread builder ([&, doomed] { midiChain().getHandler()->remove (doomed, true); });
        h->setPlaybackCallback (juce::var(), true);
        h->setPlaybackCallback (onState, false);
        doomedHandle = juce::var();
        builder.join();

        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return isDeleted (gone); }, 5000)) << round;
    }

    EXPECT_EQ (playHeardByItsCallback(), 1);
}
} // namespace
} // namespace norvo::test

namespace norvo::test
{
namespace
{
struct CountingPanel : public juce::DynamicObject,
                       public RepaintablePanel
{
    void repaintPanel() override { ++numRepaints; }
    int numRepaints = 0;
};
} // namespace

// A connected panel repaints when the sequences are cleared; a value that is no panel keeps it.
TEST_F (ScriptedMidiPlayerTest, ConnectedPanelRepaintsWhenTheSequencesAreCleared)
{
    juce::ReferenceCountedObjectPtr<CountingPanel> panel (new CountingPanel());
    auto* h = dynamic_cast<ScriptedMidiPlayer*> (handle.getObject());
    ASSERT_NE (h, nullptr);

    h->connectToPanel (juce::var (panel.get()));
    h->connectToPanel (juce::var (5));
    h->connectToPanel (juce::var (new juce::DynamicObject()));
    EXPECT_EQ (h->getConnectedPanel(), panel.get());

    eval ("h.clearAllSequences()");
    EXPECT_EQ (panel->numRepaints, 1);

    panel = nullptr;
    EXPECT_EQ (h->getConnectedPanel(), nullptr);
    eval ("h.clearAllSequences()");
}

namespace
{
struct PanelCountingOnAnyThread : public juce::DynamicObject,
                                  public RepaintablePanel
{
    void repaintPanel() override { numRepaints.fetch_add (1); }
    std::atomic<int> numRepaints { 0 };
};
} // namespace

// The script's thread connects one panel after another while the message thread's sequence
// updates repaint the connected one: the link is read whole, and the last panel connected is
// the one repainted at the end.
TEST_F (ScriptedMidiPlayerTest, PanelsConnectedOnTheScriptsThreadWhileTheMessageThreadRepaintsArriveWhole)
{
    juce::ReferenceCountedObjectPtr<PanelCountingOnAnyThread> panels[] = { new PanelCountingOnAnyThread(), new PanelCountingOnAnyThread() };
    auto* h = dynamic_cast<ScriptedMidiPlayer*> (handle.getObject());
    ASSERT_NE (h, nullptr);

    std::atomic<bool> repainting { false }, connected { false };

    std::thread connecting ([&] {
        const auto end = juce::Time::getMillisecondCounter() + 20000;

        while (! repainting.load() && juce::Time::getMillisecondCounter() < end)
            std::this_thread::yield();

        for (int i = 0; i < 2000; ++i)
            h->connectToPanel (juce::var (panels[i % 2].get()));

        connected = true;
    });

    EXPECT_TRUE (brindle::test::runMessageLoopUntil (
        [&] {
            repainting = true;
            h->onSequencesCleared();
            return connected.load();
        },
        20000));
    connecting.join();

    const int before[] = { panels[0]->numRepaints.load(), panels[1]->numRepaints.load() };
    h->onSequencesCleared();
    EXPECT_EQ (h->getConnectedPanel(), panels[1].get());
    EXPECT_EQ (panels[0]->numRepaints.load(), before[0]);
    EXPECT_GT (panels[1]->numRepaints.load(), before[1]);
}

// The position tick repaints the panel only when the position moved since the last tick.
TEST_F (ScriptedMidiPlayerTest, RepaintOnPositionChangeRepaintsWhenThePositionMoved)
{
    juce::ReferenceCountedObjectPtr<CountingPanel> panel (new CountingPanel());
    auto* h = dynamic_cast<ScriptedMidiPlayer*> (handle.getObject());
    ASSERT_NE (h, nullptr);
    h->connectToPanel (juce::var (panel.get()));
    player->addSequence (makeSequence(), true);

    eval ("h.setRepaintOnPositionChange(true)");
    EXPECT_TRUE (h->isTimerRunning());

    h->timerCallback();
    EXPECT_EQ (panel->numRepaints, 0) << "the position did not move";

    // The seek lands with the next block.
    eval ("h.play(0)");
    eval ("h.setPlaybackPosition(0.25)");
    renderHostBlock();
    h->timerCallback();
    h->timerCallback();
    EXPECT_EQ (panel->numRepaints, 1);

    eval ("h.setRepaintOnPositionChange(false)");
    EXPECT_FALSE (h->isTimerRunning());
    eval ("h.setPlaybackPosition(0.5)");
    renderHostBlock();
    h->timerCallback();
    EXPECT_EQ (panel->numRepaints, 1);
    eval ("h.stop(0)");
}
} // namespace norvo::test

namespace norvo::test
{
namespace
{
// Holds the repaint tick inside the handle until the thread releasing the handle returned or sleeps.
struct PanelHeldInItsRepaint : public juce::DynamicObject,
                               public RepaintablePanel
{
    void repaintPanel() override
    {
        inside = true;
        const auto end = juce::Time::getMillisecondCounter() + 20000;

        while (! releaseReturned.load() && ! brindle::test::waitUntilAsleep (releasingThread, 1) && juce::Time::getMillisecondCounter() < end)
            std::this_thread::yield();

        inside = false;
    }

    std::atomic<bool> inside { false }, releaseReturned { false };
    std::atomic<pid_t> releasingThread { 0 };
};
} // namespace

// The script's thread lets go of a handle while the message thread's position tick is inside it:
// the release returns only once the tick is out of the handle.
TEST_F (ScriptedMidiPlayerTest, AHandleLetGoOfWhileItsPositionTickRunsWaitsForTheTick)
{
    juce::ReferenceCountedObjectPtr<PanelHeldInItsRepaint> panel (new PanelHeldInItsRepaint());
    player->addSequence (makeSequence(), true);
    auto released = evaluateWith (*script, juce::var (new ScriptingMidiProcessor (script, player)), "h.asMidiPlayer()");
    auto* h = dynamic_cast<ScriptedMidiPlayer*> (released.getObject());
    ASSERT_NE (h, nullptr);
    h->connectToPanel (juce::var (panel.get()));
    h->setRepaintOnPositionChange (true);

    eval ("h.play(0)");
    eval ("h.setPlaybackPosition(0.25)");
    renderHostBlock();

    std::atomic<bool> releasedWhileInside { true };

    std::thread releasing ([&] {
        const auto end = juce::Time::getMillisecondCounter() + 20000;

        while (! panel->inside.load() && juce::Time::getMillisecondCounter() < end)
            std::this_thread::yield();

        panel->releasingThread = brindle::test::currentKernelThreadId();
        released = juce::var();
        releasedWhileInside = panel->inside.load();
        panel->releaseReturned = true;
    });

    EXPECT_TRUE (brindle::test::runMessageLoopUntil (
        [&] {
            mc.getEngineUpdater()->timerCallback();
            return panel->releaseReturned.load();
        },
        20000));
    releasing.join();

    EXPECT_FALSE (releasedWhileInside.load());
}
} // namespace norvo::test

namespace norvo::test
{
// A builder's thread deletes a script module while the message thread's player updates call the
// script's synchronous playback function, which counts into an array the globals keep: the
// module's engine goes only once no such call is inside, and the array is left whole, 0, 1, 2...
TEST_F (ScriptedMidiPlayerTest, AModuleDeletedWhileThePlayerCallsItsScriptLeavesWhatTheCallsWrote)
{
    player->addSequence (makeSequence(), true);

    for (int round = 0; round < 5; ++round)
    {
        SCOPED_TRACE (round);
        auto& p = addScript ({ { JavascriptMidiProcessor::Callback::onInit,
                                 "const var shared = [];\n"
                                 "Globals.shared = shared;\n"
                                 "const var mp = Synth.getMidiPlayer(\""
                                     + player->getId() + "\");\n"
                                                         "inline function onState(timestamp, state) { shared.push(shared.length); if (shared.length > 40) shared.clear(); }\n"
                                                         "mp.setPlaybackCallback(onState, SyncNotification);\n" } });

        std::atomic<bool> calling { true };
        std::atomic<int> changes { 0 };
        std::thread builder ([&] {
            while (changes.load() < 50)
                std::this_thread::yield();

            midiChain().getHandler()->remove (&p, true);
            calling = false;
        });

        for (int i = 0; calling.load() || i < 60; ++i)
        {
            playOrStop (i);
            ++changes;
        }

        builder.join();
        expectTheCountsWhole();
    }
}
} // namespace norvo::test

namespace norvo::test
{
// A sequence function runs inside the player's walk of its listeners: one that makes or lets go
// of a handle of the player changes that list. Each row's control does the same outside the walk.
TEST_F (ScriptedMidiPlayerCallbackTest, ASequenceFunctionMayMakeAndLetGoOfHandlesOfItsPlayer)
{
    player->addSequence (makeSequence(), true);
    call ("h.setSequenceCallback(function(p) { var other = p.asMidiProcessor().asMidiPlayer(); Globals.sequenceCalls = Globals.sequenceCalls + other.getNumSequences() + 1; })");
    EXPECT_EQ ((int) global ("sequenceCalls"), 2) << "the control, called outside the walk";

    const struct
    {
        const char* what;
        std::function<void()> walk;
    } rows[] = {
        { "clearing the sequences", [this] { call ("h.clearAllSequences()"); } },
        { "a sequence update on the message thread", [this] {
             player->addSequence (makeSequence(), true);
             player->sendSequenceUpdateMessage();
             player->handleMessageThreadUpdates();
         } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto before = (int) global ("sequenceCalls");
        const brindle::test::DeadlockWatchdog watchdog (row.what, std::chrono::seconds (30));
        row.walk();
        EXPECT_GT ((int) global ("sequenceCalls"), before);
    }
}
} // namespace norvo::test
