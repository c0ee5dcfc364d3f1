#include "scripting/api/tests/NetworkEndUnderScriptLock.h"
#include "scripting/api/tests/ScriptTestSupport.h"

#include "engine/core/controller/PluginBypassHandler.h"
#include "engine/core/controller/TransportClock.h"
#include "scripting/api/ScriptTransportHandler.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MessageLoop.h"

#include <atomic>
#include <thread>

namespace norvo::test
{
namespace
{
// The handler on the controller's own clock: blocks rendered on a worker that stands for the
// audio thread, the tempo from a global tempo source as the settings give it.
class TransportHandlerTest : public ScriptChainTest
{
protected:
    TransportHandlerTest() { mc.setGlobalTempoSource (&bpm); }
    ~TransportHandlerTest() override { mc.setGlobalTempoSource (nullptr); }

    JavascriptMidiProcessor& addHandlerScript (const juce::String& code)
    {
        return addScript ({ { JavascriptMidiProcessor::onInit, "const var th = Engine.createTransportHandler();\n" + code } });
    }

    void renderBlocks (int n)
    {
        audio.run ([&] {
            for (int i = 0; i < n; ++i)
                mc.processBlockInChunks (hostAudio, hostMidi);
        });
    }

    // Waits on the message loop, where the pooled updater hands asynchronous calls on.
    bool arrives (const char* name, const juce::var& value)
    {
        return brindle::test::runMessageLoopUntil ([&] { return global (name) == value; }, 5000);
    }

    std::atomic<double> bpm { 120.0 };
};

TEST_F (TransportHandlerTest, TheTempoFunctionIsCalledAtOnceAndThenWithEachNewTempo)
{
    auto& p = addHandlerScript ("Globals.calls = 0;\n"
                                "th.setOnTempoChange(AsyncNotification, function(t) { Globals.calls++; Globals.tempo = t; });\n");

    EXPECT_EQ ((int) global ("calls"), 1);
    EXPECT_TRUE (global ("tempo").isDouble());
    EXPECT_EQ ((double) global ("tempo"), 120.0);

    renderBlocks (1);
    bpm.store (90.0);
    renderBlocks (1);
    ASSERT_TRUE (arrives ("tempo", 90.0));
    EXPECT_EQ ((int) global ("calls"), 2);

    // Two changes before one pooled tick: one call, with the later tempo.
    bpm.store (100.0);
    renderBlocks (1);
    bpm.store (110.0);
    renderBlocks (1);
    ASSERT_TRUE (arrives ("tempo", 110.0));
    EXPECT_EQ ((int) global ("calls"), 3);

    EXPECT_FALSE ((bool) eval (p, "th.isNonRealtime()"));
}

// A function registered from a realtime callback would make its holder there and let go of the
// one before it: each is refused with the script's error, and the function set before stays.
TEST_F (TransportHandlerTest, FunctionsRegisteredOnAnAudioThreadAreRefusedAndTheEarlierOnesStay)
{
    auto& p = addHandlerScript ("th.setOnTempoChange(AsyncNotification, function(t) { Globals.who = \"earlier\"; Globals.tempo = t; });\n");
    const char* later = "function(v) { Globals.who = \"later\"; }";

    struct Case
    {
        const char* call;
        const char* arguments;
    };

    const Case cases[] = {
        { "setOnTempoChange", "AsyncNotification, " },
        { "setOnBeatChange", "AsyncNotification, " },
        { "setOnGridChange", "AsyncNotification, " },
        { "setOnSignatureChange", "AsyncNotification, " },
        { "setOnTransportChange", "AsyncNotification, " },
        { "setOnBypass", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.call);
        auto r = juce::Result::ok();

        audio.run ([&] {
            mc.getKillStateHandler().registerAudioThread();
            p.getScriptEngine()->evaluate (juce::String ("th.") + c.call + "(" + c.arguments + later + ");", &r);
        });

        EXPECT_TRUE (r.getErrorMessage().contains (juce::String ("TransportHandler.") + c.call + " can't be called from the audio thread"))
            << r.getErrorMessage();
    }

    renderBlocks (1);
    bpm.store (90.0);
    renderBlocks (1);
    ASSERT_TRUE (arrives ("tempo", 90.0));
    EXPECT_EQ (global ("who").toString(), "earlier");
}

TEST_F (TransportHandlerTest, SynchronousFunctionsMustBeInlineFunctionsWithTheEventsParameters)
{
    auto& p = addHandlerScript ("inline function oneParameter(a) {}\ninline function twoParameters(a, b) {}\n");

    struct Case
    {
        const char* call;
        const char* error;
    };

    const Case cases[] = {
        { "th.setOnTempoChange(SyncNotification, function(t) {});", "Must use inline functions for synchronous callback" },
        { "th.setOnTransportChange(true, 5);", "Must use inline functions for synchronous callback" },
        { "th.setOnTempoChange(true, twoParameters);", "Parameter amount mismatch for callback. Expected 1" },
        { "th.setOnSignatureChange(911, oneParameter);", "Parameter amount mismatch for callback. Expected 2" },
        { "th.setOnGridChange(true, twoParameters);", "Parameter amount mismatch for callback. Expected 3" },
    };

    for (const auto& c : cases)
        EXPECT_TRUE (errorOf (p, c.call).contains (c.error)) << c.call << ": " << errorOf (p, c.call);

    EXPECT_EQ (errorOf (p, "th.setOnTempoChange(SyncNotification, oneParameter);"), "");
    EXPECT_EQ (errorOf (p, "th.setOnSignatureChange(AsyncNotification, function(n, d) {});"), "");
}

// A synchronous call comes during the render, the asynchronous one later: a function left in
// both slots would be counted twice per change.
TEST_F (TransportHandlerTest, AFunctionMovedFromSyncToAsyncIsCalledOncePerChange)
{
    addHandlerScript ("Globals.calls = 0;\n"
                      "inline function onTempo(t) { Globals.calls = Globals.calls + 1; Globals.tempo = t; }\n"
                      "th.setOnTempoChange(SyncNotification, onTempo);\n"
                      "th.setOnTempoChange(AsyncNotification, onTempo);\n");

    EXPECT_EQ ((int) global ("calls"), 2) << "each registration calls it once";

    renderBlocks (1);
    bpm.store (95.0);
    renderBlocks (1);
    ASSERT_TRUE (arrives ("tempo", 95.0));
    EXPECT_EQ ((int) global ("calls"), 3);
}

TEST_F (TransportHandlerTest, TwoTempoChangesBetweenTicksReachTheAsynchronousFunctionOnceWithTheLaterTempo)
{
    auto& p = addHandlerScript ("Globals.calls = 0;\n"
                                "th.setOnTempoChange(AsyncNotification, function(t) { Globals.calls = Globals.calls + 1; Globals.tempo = t; });\n");
    auto* handler = dynamic_cast<ScriptingApi::TransportHandler*> (eval (p, "th").getObject());
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ ((int) global ("calls"), 1) << "the registration calls it once";

    // both on this thread, so no tick of the pooled updater comes between them
    handler->tempoChanged (100.0);
    handler->tempoChanged (130.0);
    ASSERT_TRUE (arrives ("tempo", 130.0));
    EXPECT_EQ ((int) global ("calls"), 2) << "100 was merged into the later change";
}

TEST_F (TransportHandlerTest, TheGridTakesTheNineteenNoteValuesAndTheClockItsSixModes)
{
    auto& p = addHandlerScript ("");
    auto& clock = mc.getMasterClock();

    // 1/1 is four quarters: 4 x 0.5 s at 120 bpm, 88,200 samples at 44.1 kHz.
    ScriptChainTest::execute (p, "th.setEnableGrid(true, 0);", "0");
    EXPECT_TRUE (clock.isGridEnabled());
    EXPECT_EQ (clock.getGridTempoIndex(), 0);
    EXPECT_EQ (clock.getSamplesPerGridStep(), 88200);
    EXPECT_EQ (eval (p, "Engine.getTempoName(0)").toString(), "1/1");

    // 1/64T is a 24th of a quarter: 918 samples (918.75 cut).
    ScriptChainTest::execute (p, "th.setEnableGrid(true, 18);", "0");
    EXPECT_EQ (clock.getGridTempoIndex(), 18);
    EXPECT_EQ (clock.getSamplesPerGridStep(), 918);

    for (const auto* call : { "th.setEnableGrid(false, 19);", "th.setEnableGrid(true, -1);" })
    {
        ScriptChainTest::execute (p, call, "0");
        EXPECT_EQ (clock.getGridTempoIndex(), 18) << call;
        EXPECT_TRUE (clock.isGridEnabled()) << call;
    }

    EXPECT_TRUE (consoleHas (mc, "Illegal tempo value. Use 1-18")) << "the text scripts know, though index 0 is accepted too";

    struct ModeCase
    {
        const char* mode;
        int expected;
    };

    for (const auto& c : { ModeCase { "th.InternalOnly", 2 }, ModeCase { "6", 2 }, ModeCase { "th.SyncInternal", 5 }, ModeCase { "-1", 5 },
                           ModeCase { "th.Inactive", 0 } })
    {
        ScriptChainTest::execute (p, juce::String ("th.setSyncMode(") + c.mode + ");", "0");
        EXPECT_EQ (clock.getSyncMode(), c.expected) << c.mode;
    }

    EXPECT_TRUE (consoleHas (mc, "Illegal sync mode. Use 0-5"));
}

// Warm blocks first: they make what a thread makes once (its frames of the inline functions).
// Then fifty blocks with a tempo change, beats, grid steps and play state: nothing allocated,
// and every function saw its values.
TEST_F (TransportHandlerTest, RenderedBlocksCallSynchronousFunctionsWithoutAllocating)
{
    auto& p = addHandlerScript ("reg beats = 0;\nreg grids = 0;\nreg tempo = 0;\nreg playing = 0;\nreg gridIndex = -1;\n"
                                "inline function onBeat(index, newBar) { beats = beats + 1; }\n"
                                "inline function onGrid(index, timestamp, first) { grids = grids + 1; gridIndex = index; }\n"
                                "inline function onTempo(t) { tempo = t; }\n"
                                "inline function onPlay(isPlaying) { playing = isPlaying; }\n"
                                "th.setSyncMode(th.InternalOnly);\n"
                                "th.setEnableGrid(true, 18);\n"
                                "th.setOnTempoChange(true, onTempo);\n"
                                "th.setOnTransportChange(true, onPlay);\n"
                                "th.setOnBeatChange(true, onBeat);\n"
                                "th.setOnGridChange(true, onGrid);\n"
                                "th.startInternalClock(0);\n");

    bpm.store (100.0);
    renderBlocks (50);
    EXPECT_EQ ((double) eval (p, "tempo"), 100.0);
    EXPECT_TRUE ((bool) eval (p, "playing"));

    const int beatsBefore = (int) eval (p, "beats");
    const int gridsBefore = (int) eval (p, "grids");
    EXPECT_GT (beatsBefore, 0);

    int allocations = -1;
    audio.run ([&] {
        allocations = countAllocations ([&] {
            bpm.store (120.0);

            for (int i = 0; i < 50; ++i)
                mc.processBlockInChunks (hostAudio, hostMidi);
        });
    });

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ ((double) eval (p, "tempo"), 120.0);

    // 25,600 samples at 120 bpm: beats of 22,050 samples, grid steps of 918.
    EXPECT_GE ((int) eval (p, "beats") - beatsBefore, 1);
    EXPECT_GE ((int) eval (p, "grids") - gridsBefore, 25600 / 918 - 1);
    EXPECT_EQ ((int) eval (p, "gridIndex"), (int) eval (p, "grids") - 1) << "indices count from 0 at the start";
}

// On the offline renderer's thread a start or stop applies in the block that asks for it: the
// transport function hears it at once and the clock counts from the asked offset on. Elsewhere it
// waits for the next block.
TEST_F (TransportHandlerTest, TheInternalClockStartsAndStopsInTheOfflineBlockThatAsks)
{
    auto& p = addHandlerScript ("reg playing = 0;\n"
                                "inline function onPlay(isPlaying) { playing = isPlaying; }\n"
                                "th.setSyncMode(th.InternalOnly);\n"
                                "th.setOnTransportChange(true, onPlay);\n");

    auto* handler = dynamic_cast<ScriptingApi::TransportHandler*> (eval (p, "th").getObject());
    ASSERT_NE (handler, nullptr);
    renderBlocks (1);
    auto& clock = mc.getMasterClock();

    bool heardAtOnce = false, stoppedAtOnce = false;
    juce::int64 position = -1;

    audio.run ([&] {
        mc.getKillStateHandler().setAudioExportThread (std::this_thread::get_id());
        mc.processBlockInChunks (hostAudio, hostMidi);
        handler->startInternalClock (64);
        heardAtOnce = (bool) eval (p, "playing");
        position = clock.getPosition();
        mc.processBlockInChunks (hostAudio, hostMidi);
        handler->stopInternalClock (10);
        stoppedAtOnce = ! (bool) eval (p, "playing");
        mc.getKillStateHandler().setAudioExportThread ({});
    });

    EXPECT_TRUE (heardAtOnce);
    EXPECT_EQ (position, blockSize - 64);
    EXPECT_TRUE (stoppedAtOnce);
    EXPECT_EQ (clock.getState(), MainController::TransportClock::Idle);

    // On the audio thread the start waits for the block after the call.
    bool heardBeforeTheBlock = true;
    audio.run ([&] {
        handler->startInternalClock (0);
        heardBeforeTheBlock = (bool) eval (p, "playing");
        mc.processBlockInChunks (hostAudio, hostMidi);
    });

    EXPECT_FALSE (heardBeforeTheBlock);
    EXPECT_TRUE ((bool) eval (p, "playing"));
}

// The clock started at sample 100 of the next block reports grid step 0 there, as the first
// one; the values cross to the scripting thread with their types.
TEST_F (TransportHandlerTest, AsynchronousFunctionsGetEveryValueOfTheirEvent)
{
    addHandlerScript ("th.setOnSignatureChange(AsyncNotification, function(n, d) { Globals.signature = [n, d]; });\n"
                      "th.setOnGridChange(AsyncNotification, function(i, t, f) { Globals.grid = [i, t, f]; });\n"
                      "th.setOnTransportChange(AsyncNotification, function(p) { Globals.playing = p; });\n"
                      "th.setSyncMode(th.InternalOnly);\n"
                      "th.setEnableGrid(true, 18);\n"
                      "th.startInternalClock(100);\n");

    EXPECT_EQ (juce::JSON::toString (global ("signature"), true), "[4, 4]");
    EXPECT_FALSE ((bool) global ("playing"));

    renderBlocks (1);
    ASSERT_TRUE (arrives ("playing", true));
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return global ("grid").isArray(); }, 5000));
    EXPECT_EQ (juce::JSON::toString (global ("grid"), true), "[0, 100, true]");
}

// The sample at which the internal clock starts lies inside the block that starts it: an offset
// before the block or past its end starts it at the block's first or last sample, so the first
// grid step's timestamp is one the block has and the clock counts no samples it did not render.
TEST_F (TransportHandlerTest, AStartOutsideTheBlockStartsTheClockAtTheBlocksNearestSample)
{
    const struct
    {
        const char* offset;
        int expected;
    } cases[] = {
        { "100", 100 },
        { "-5", 0 },
        { "100000", blockSize - 1 },
        { "1e39", blockSize - 1 },
        { "-1e39", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.offset);
        auto& p = addHandlerScript (juce::String ("reg first = -1;\n"
                                                  "inline function onGrid(index, timestamp, isFirst) { if (first == -1) first = timestamp; }\n"
                                                  "th.setSyncMode(th.InternalOnly);\n"
                                                  "th.setEnableGrid(true, 18);\n"
                                                  "th.setOnGridChange(SyncNotification, onGrid);\n"
                                                  "th.startInternalClock(")
                                    + c.offset + ");\n");

        juce::int64 position = -1;
        audio.run ([&] {
            mc.processBlockInChunks (hostAudio, hostMidi);
            position = mc.getMasterClock().getPosition();
        });

        EXPECT_EQ ((int) eval (p, "first"), c.expected);
        EXPECT_EQ (position, (juce::int64) (blockSize - c.expected));

        ScriptChainTest::execute (p, "th.setOnGridChange(SyncNotification, undefined); th.stopInternalClock(0);", "0");
        renderBlocks (1);
    }
}

TEST_F (TransportHandlerTest, AnUndefinedBeatFunctionStopsThePulsesButKeepsTheGridFunction)
{
    auto& p = addHandlerScript ("reg grids = 0;\n"
                                "inline function onGrid(index, timestamp, first) { grids = grids + 1; }\n"
                                "th.setSyncMode(th.InternalOnly);\n"
                                "th.setEnableGrid(true, 18);\n"
                                "th.setOnGridChange(true, onGrid);\n"
                                "th.startInternalClock(0);\n");

    renderBlocks (10);
    const int counted = (int) eval (p, "grids");
    EXPECT_GT (counted, 0);

    ScriptChainTest::execute (p, "th.setOnBeatChange(true, undefined);", "0");
    renderBlocks (10);
    EXPECT_EQ ((int) eval (p, "grids"), counted);

    ScriptChainTest::execute (p, "inline function onBeat(a, b) {}\nth.setOnBeatChange(true, onBeat);", "0");
    renderBlocks (10);
    EXPECT_GT ((int) eval (p, "grids"), counted);
}

TEST_F (TransportHandlerTest, TheBypassFunctionHearsTheLastStateAtOnceAndEachChange)
{
    addHandlerScript ("Globals.calls = 0;\n"
                      "th.setOnBypass(function(b) { Globals.calls++; Globals.bypassed = b; });\n");

    EXPECT_EQ ((int) global ("calls"), 1);
    EXPECT_FALSE ((bool) global ("bypassed"));

    mc.getPluginBypassHandler().bypassBroadcaster.sendMessage (juce::sendNotificationSync, true);
    EXPECT_EQ ((int) global ("calls"), 2);
    EXPECT_TRUE ((bool) global ("bypassed"));
}

// Bypass changes on the message thread while a script's thread holds the lock and lets go of a
// network, whose end waits for the message thread: the function hears them once the lock is
// free, in order.
TEST_F (TransportHandlerTest, BypassChangesWhileAScriptsThreadEndsANetworkUnderTheLockArriveInOrder)
{
    addHandlerScript ("Globals.log = \"\";\n"
                      "th.setOnBypass(function(b) { Globals.log += b ? \"1\" : \"0\"; });\n");

    // Without blocks the handler reports a bypass of its own, then rests: it adds nothing after.
    auto& handler = mc.getPluginBypassHandler();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! handler.isAwake(); }, 10000));
    const auto before = global ("log").toString();

    ASSERT_TRUE (endNetworkUnderScriptLockWhile (mc, [&] {
        handler.bypassBroadcaster.sendMessage (juce::sendNotificationSync, true);
        handler.bypassBroadcaster.sendMessage (juce::sendNotificationSync, false);
    }));

    handler.bypassBroadcaster.sendMessage (juce::sendNotificationSync, true);
    const auto expected = before + "101";
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return global ("log").toString() == expected; })) << global ("log").toString();
}

// A bypass change kept while a script's thread holds the lock, then a recompile there lets go of
// the handler, whose last hold ends on the message thread, before the lock frees: the kept call
// is dropped, the function hears nothing and the script's engine goes.
TEST_F (TransportHandlerTest, ABypassChangeKeptAsTheHandlerGoesIsDropped)
{
    auto& p = addHandlerScript ("Globals.log = \"\";\n"
                                "th.setOnBypass(function(b) { Globals.log += b ? \"1\" : \"0\"; });\n");

    auto& handler = mc.getPluginBypassHandler();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! handler.isAwake(); }, 10000));
    const auto before = global ("log").toString();

    auto owner = eval (p, "th");
    ASSERT_NE (owner.getObject(), nullptr);
    const juce::WeakReference<NorvoJavascriptEngine> engine (p.getScriptEngine());
    setCallbacks (p, { { JavascriptMidiProcessor::onInit, "Globals.log = Globals.log;\n" } });

    ASSERT_TRUE (whileAScriptsThreadHoldsTheLock (mc, { { false, [&] { handler.bypassBroadcaster.sendMessage (juce::sendNotificationSync, true); } },
                                                        { true, [&] { EXPECT_TRUE (p.compileInternal().r.wasOk()); } },
                                                        { false, [&] {
                                                             EXPECT_EQ (owner.getObject()->getReferenceCount(), 1);
                                                             owner = juce::var();
                                                         } } }));

    EXPECT_TRUE (earlierKeptCallsHadTheirTurn());
    EXPECT_EQ (global ("log").toString(), before);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return engine.get() == nullptr; }));
}

// Nobody listened, so the bypass handler rests; the host has stopped calling. A function added
// now still hears of the bypass.
TEST_F (TransportHandlerTest, ABypassFunctionAddedWhileTheHandlerRestsHearsTheBypass)
{
    renderBlocks (1);
    auto& handler = mc.getPluginBypassHandler();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! handler.isAwake(); }, 3000));

    addHandlerScript ("th.setOnBypass(function(b) { Globals.bypassed = b; });\n");
    EXPECT_TRUE (arrives ("bypassed", true));
}

// A handler that goes (its script compiled again without it) takes its bypass listener along.
TEST_F (TransportHandlerTest, AHandlerThatGoesLeavesNoBypassListenerBehind)
{
    auto& p = addHandlerScript ("th.setOnBypass(function(b) { Globals.bypassed = b; });\n");
    auto& broadcaster = mc.getPluginBypassHandler().bypassBroadcaster;
    ASSERT_EQ (broadcaster.getNumListeners(), 1);

    setCallbacks (p, { { JavascriptMidiProcessor::onInit, "Globals.bypassed = 0;" } });
    ASSERT_TRUE (compile (p).r.wasOk());
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return broadcaster.getNumListeners() == 0; }, 3000));

    broadcaster.sendMessage (juce::sendNotificationSync, true);
    EXPECT_EQ ((int) global ("bypassed"), 0);
}
// A synchronous function may drop the script's last reference to its handler: the clock that
// called it goes on to the next listener and later changes reach nothing.
TEST_F (TransportHandlerTest, ASynchronousFunctionThatDropsItsHandlerLeavesTheClockWhole)
{
    addScript ({ { JavascriptMidiProcessor::onInit, "var th = Engine.createTransportHandler();\nGlobals.calls = 0;\n"
                                                    "inline function onTempo(t) { Globals.calls = Globals.calls + 1; if (t == 100.0) th = 0; }\n"
                                                    "th.setOnTempoChange(SyncNotification, onTempo);\n" } });
    EXPECT_EQ ((int) global ("calls"), 1);

    bpm.store (100.0);
    renderBlocks (1);
    EXPECT_EQ ((int) global ("calls"), 2);

    bpm.store (110.0);
    renderBlocks (1);
    EXPECT_EQ ((int) global ("calls"), 2);
}

// Handlers made and let go of one after the other leave the clock's lists as they found them,
// also when each goes inside its own synchronous function, where the clock's walk can only pass
// over it.
TEST_F (TransportHandlerTest, HandlersDroppedOneAfterTheOtherLeaveNoEntriesPilingUpInTheClock)
{
    auto& p = addScript ({ { JavascriptMidiProcessor::onInit, "var th = 0;\nGlobals.drop = false;\n"
                                                              "inline function onTempo(t) { if (Globals.drop) th = 0; }\n"
                                                              "inline function onBeat(b, bar) {}\n"
                                                              "function make() { th = Engine.createTransportHandler();\n"
                                                              "  th.setOnTempoChange(SyncNotification, onTempo);\n"
                                                              "  th.setOnBeatChange(SyncNotification, onBeat); }\n" } });

    const int tempoEntries = mc.getNumTempoListenerEntries();
    const int pulseEntries = mc.getNumPulseListenerEntries();
    double tempo = 100.0;

    for (const bool inItsFunction : { false, true })
    {
        SCOPED_TRACE (inItsFunction ? "dropped in its function" : "dropped by the script");

        for (int round = 0; round < 4; ++round)
        {
            eval (p, "make()");
            ASSERT_EQ (mc.getNumTempoListenerEntries(), tempoEntries + 1);

            if (inItsFunction)
            {
                eval (p, "Globals.drop = true");
                bpm.store (tempo += 1.0);
                renderBlocks (1);
                eval (p, "Globals.drop = false");
            }
            else
            {
                eval (p, "th = 0");
            }

            ASSERT_EQ (eval (p, "th"), juce::var (0));
        }

        // One that went in its own function may still be listed until the next comes or goes.
        EXPECT_LE (mc.getNumTempoListenerEntries(), tempoEntries + 1);
        EXPECT_LE (mc.getNumPulseListenerEntries(), pulseEntries + 1);
    }
}
} // namespace

// The module goes while the audio thread's clock calls its script's synchronous grid function,
// which counts into an array the globals keep: the module and its engine go only once no such
// call is inside, and the array the calls wrote is left whole, 0, 1, 2...
TEST_F (TransportHandlerTest, AModuleDeletedWhileTheClockCallsItsScriptLeavesWhatTheCallsWrote)
{
    for (int round = 0; round < 5; ++round)
    {
        SCOPED_TRACE (round);
        auto& p = addHandlerScript ("const var shared = [];\n"
                                    "Globals.shared = shared;\n"
                                    "inline function onGrid(index, timestamp, first) { shared.push(shared.length); if (shared.length > 40) shared.clear(); }\n"
                                    "th.setSyncMode(th.InternalOnly);\n"
                                    "th.setEnableGrid(true, 18);\n"
                                    "th.setOnGridChange(true, onGrid);\n"
                                    "th.startInternalClock(0);\n");

        std::atomic<bool> rendering { true };
        std::atomic<int> blocks { 0 };
        std::thread audioThread ([&] {
            while (rendering.load())
            {
                mc.processBlockInChunks (hostAudio, hostMidi);
                ++blocks;
            }
        });

        deleteWhileItsScriptIsCalled (
            p, [&] { return blocks.load() > 20; }, rendering, audioThread);
    }
}
} // namespace norvo::test
