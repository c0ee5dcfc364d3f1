#include "tests/support/ReleasedWhileATickRuns.h"
#include "scripting/api/tests/ScriptTestSupport.h"
#include "scripting/api/tests/CompilationWait.h"

#include "engine/data/VariantBuffer.h"
#include "engine/modules/effects/EffectKeys.h"
#include "scripting/api/JavascriptMasterEffect.h"
#include "scripting/api/ScriptTimerObject.h"
#include "scripting/api/ScriptingMessageHolder.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MessageLoop.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <utility>

namespace norvo::test
{
namespace
{
class EngineObjectsTest : public ScriptChainTest
{
protected:
    EngineObjectsTest()
    {
        mc.prepareToPlay (44100.0, 512);
        run ({});
    }

    // Stops the preview (without audio the second stop ends the fade the first began) and checks
    // that its end arrives once, with the whole of it played.
    void stopAndExpectOneEnd (const char* whenReportedAgain)
    {
        mc.stopBufferToPlay();
        mc.stopBufferToPlay();

        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! (bool) global ("playing"); }, 5000));
        EXPECT_EQ ((double) global ("progress"), 1.0);

        const int calls = (int) global ("calls");
        brindle::test::runMessageLoopFor (200);
        EXPECT_EQ ((int) global ("calls"), calls) << whenReportedAgain;
    }

    juce::var holders (const std::vector<NorvoEvent>& events)
    {
        juce::Array<juce::var> list;

        for (const auto& e : events)
        {
            auto* h = new ScriptingObjects::ScriptingMessageHolder (script);
            h->setMessage (e);
            list.add (juce::var (h));
        }

        return list;
    }

    static NorvoEvent noteOnAt (int timeStamp)
    {
        NorvoEvent e (NorvoEvent::Type::NoteOn, 60, 100);
        e.setTimeStamp (timeStamp);
        return e;
    }

    // Runs the statements as the onInit of a script effect (which has buffers).
    void run (const juce::String& code)
    {
        script->getSnippet (JavascriptMasterEffect::onInit)->replaceAllContent ("Globals.calls = 0;\n" + code);
        const auto r = compile (*script);
        EXPECT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
    }

    // Evaluates the code on the test's audio thread, as a realtime callback runs it.
    juce::Result evaluateOnTheAudioThread (const juce::String& code)
    {
        auto r = juce::Result::ok();

        audio.run ([&] {
            mc.getKillStateHandler().registerAudioThread();
            script->getScriptEngine()->evaluate (code, &r);
        });

        return r;
    }

    JavascriptMasterEffect* script = addTo<JavascriptMasterEffect> (mc.chain->getEffectChain(), EffectTypeIds::ScriptFX, "fx");
};

const char* const reportRender = "Engine.renderAudio(h, function(r) { Globals.calls += 1; Globals.finished = r.finished; "
                                 "Globals.progress = r.progress; Globals.numChannels = r.channels.length; "
                                 "Globals.length = r.channels[0].length; });";

// A note callback reading and setting a background task's property by a text compares it with the
// names the task holds: an identifier made from the text would wait on the shared name pool's lock.
TEST_F (EngineObjectsTest, ABackgroundTaskPropertyNamedByATextInANoteCallbackTakesNoLock)
{
    auto& p = addScript ({ { JavascriptMidiProcessor::Callback::onInit,
                             "const var t = Engine.createBackgroundTask(\"task\");\nconst var name = \"lev\" + \"el\";\nt.setProperty(name, 0);\nGlobals.seen = -1;" } });
    setNoteCallbackWriting (p, { "a task property", "t.setProperty(name, n);", "t.getProperty(name)" });

    // A first note sets up what the audio thread keeps from then on.
    renderNoteCountingAllocations (60);
    const int locks = renderNoteCountingLocks (62);

    // A sanitizer counts the locks itself; the count is -1 there.
    if (locks != -1)
    {
        EXPECT_EQ (locks, 0);
    }
    EXPECT_EQ ((int) global ("seen"), 62);
}

TEST_F (EngineObjectsTest, RenderAudioReportsUntilTheRenderedChannelsAreFinished)
{
    evaluateWith (*script, holders ({ noteOnAt (44100) }), reportRender);

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (bool) global ("finished"); }, 10000));
    EXPECT_GE ((int) global ("calls"), 2) << "a start report comes before the final one";
    EXPECT_EQ ((double) global ("progress"), 1.0);
    EXPECT_EQ ((int) global ("numChannels"), 2);
    EXPECT_EQ ((int) global ("length"), 44100);
}

TEST_F (EngineObjectsTest, RenderAudioReportsItsProgressOnTheWayToTheScript)
{
    ASSERT_TRUE (mc.chain->getEffectChain().getHandler()->add (new SlowEffect (&mc), nullptr));

    // About a hundred blocks of 2 ms: the progress reports, one at most every 91 ms, come while
    // the render thread counts as an audio thread.
    evaluateWith (*script, holders ({ noteOnAt (44100) }),
                  "Engine.renderAudio(h, function(r) { Globals.finished = r.finished; "
                  "if (!r.finished && r.progress > 0) { Globals.midway = true; } });");

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (bool) global ("finished"); }, 10000));
    EXPECT_TRUE ((bool) global ("midway"));
}

TEST_F (EngineObjectsTest, ABufferOfAProgressReportKeepsItsLengthWhileTheRenderFinishes)
{
    // The script reads the buffers of every report on the scripting thread while the render
    // thread goes on; the finished render must not resize a buffer the script already holds.
    evaluateWith (*script, holders ({ noteOnAt (44100) }),
                  "Engine.renderAudio(h, function(r) { if (!r.finished && !Globals.early) { Globals.early = r.channels[0]; "
                  "Globals.earlyLength = r.channels[0].length; } "
                  "if (r.finished) { Globals.earlyNow = Globals.early.length; Globals.length = r.channels[0].length; "
                  "Globals.finished = true; } });");

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (bool) global ("finished"); }, 10000));
    EXPECT_EQ ((int) global ("earlyLength"), 44544) << "87 whole blocks of 512";
    EXPECT_EQ ((int) global ("earlyNow"), 44544);
    EXPECT_EQ ((int) global ("length"), 44100);
}

// Both build buffers and start work elsewhere: neither may happen on an audio thread.
TEST_F (EngineObjectsTest, RenderAudioAndPlayBufferAreRefusedOnAnAudioThread)
{
    struct Case
    {
        const char* code;
        const char* error;
    };

    const Case cases[] = {
        { "Engine.renderAudio(h, function(r) { Globals.calls += 1; });", "Engine.renderAudio can't be called from the audio thread" },
        { "Engine.playBuffer(b, function(p, q) { Globals.calls += 1; }, 0);", "Engine.playBuffer can't be called from the audio thread" },
    };

    auto* engine = script->getScriptEngine();
    engine->registerNativeObject ("h", holders ({ noteOnAt (4096) }));
    engine->registerNativeObject ("b", new VariantBuffer (100));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        const auto r = evaluateOnTheAudioThread (c.code);
        EXPECT_TRUE (r.getErrorMessage().contains (c.error)) << r.getErrorMessage();
        brindle::test::runMessageLoopFor (300);
        EXPECT_EQ ((int) global ("calls"), 0);
        EXPECT_EQ (mc.getPreviewBufferPosition(), -1.0);
    }
}

// A function an object keeps to call later, registered from a realtime callback, would make its
// holder there and let go of the one before it: each is refused with the script's error.
TEST_F (EngineObjectsTest, FunctionsRegisteredOnAnAudioThreadAreRefused)
{
    run ("const t = Engine.createTimerObject();\n"
         "const eh = Engine.createErrorHandler();\n"
         "const bt = Engine.createBackgroundTask(\"task\");\n"
         "const mh = Engine.createMacroHandler();\n"
         "const ah = Engine.createMidiAutomationHandler();\n"
         "const uph = Engine.createUserPresetHandler();\n"
         "const rm = Engine.getGlobalRoutingManager();\n"
         "const cable = rm.getCable(\"c\");\n"
         "const laf = Engine.createGlobalScriptLookAndFeel();\n"
         "const f = function(a) {};\n");

    struct Case
    {
        const char* code;
        const char* error;
    };

    const Case cases[] = {
        { "t.setTimerCallback(f);", "Timer.setTimerCallback" },
        { "eh.setErrorCallback(f);", "ErrorHandler.setErrorCallback" },
        { "bt.setFinishCallback(f);", "BackgroundTask.setFinishCallback" },
        { "mh.setUpdateCallback(f);", "MacroHandler.setUpdateCallback" },
        { "ah.setUpdateCallback(f);", "MidiAutomationHandler.setUpdateCallback" },
        { "uph.setPreCallback(f);", "UserPresetHandler.setPreCallback" },
        { "uph.setPostCallback(f);", "UserPresetHandler.setPostCallback" },
        { "uph.setPostSaveCallback(f);", "UserPresetHandler.setPostSaveCallback" },
        { "rm.addOSCCallback(\"/x\", f);", "GlobalRoutingManager.addOSCCallback" },
        { "cable.registerCallback(f, AsyncNotification);", "GlobalCable.registerCallback" },
        { "laf.registerFunction(\"drawRotarySlider\", f);", "ScriptLookAndFeel.registerFunction" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        const auto r = evaluateOnTheAudioThread (c.code);
        EXPECT_TRUE (r.getErrorMessage().contains (juce::String (c.error) + " can't be called from the audio thread")) << r.getErrorMessage();
    }
}

// A timer started or stopped from a realtime callback would change the timer thread's list off
// the message thread: both are refused with the script's error, and the timer runs as before.
TEST_F (EngineObjectsTest, TimerStartsAndStopsOnAnAudioThreadAreRefusedAndTheTimerRunsAsBefore)
{
    run ("const t = Engine.createTimerObject();\n");

    // Each call would change whether the timer runs.
    for (const bool running : { false, true })
    {
        const juce::String call (running ? "stopTimer" : "startTimer");
        SCOPED_TRACE (call);
        eval (*script, running ? "t.startTimer(50);" : "t.stopTimer();");
        const auto r = evaluateOnTheAudioThread ("t." + call + (running ? "();" : "(50);"));
        EXPECT_TRUE (r.getErrorMessage().contains ("Timer." + call + " can't be called from the audio thread")) << r.getErrorMessage();
        EXPECT_EQ ((bool) eval (*script, "t.isTimerRunning()"), running);
    }

    eval (*script, "t.stopTimer();");
}

// The script's thread lets go of a timer object while the message thread's tick is inside it
// (held where the tick hands its call to the script): the release returns only once the tick is
// out of the timer.
// The tick's call runs outside the ticker's lock on its own copy of the function: a timer let go
// of (under the script lock, on the script's thread) while its call is under way neither waits for
// the call, which may wait for that lock, nor ticks again; the call ends whole without it.
TEST_F (EngineObjectsTest, ATimerLetGoOfWhileItsTickCallsItsFunctionLeavesTheCallWholeAndTicksNoMore)
{
    run ("function onTick() {}\n");
    auto released = juce::var (new ScriptingObjects::TimerObject (script));
    auto* timer = dynamic_cast<ScriptingObjects::TimerObject*> (released.getObject());
    ASSERT_NE (timer, nullptr);
    timer->setTimerCallback (eval (*script, "onTick"));

    ReleasedWhileATickRuns release;
    std::atomic<int> calls { 0 };

    script->getScriptEngine()->callbackTaskHandler = [&] (std::function<juce::Result()>, bool) {
        ++calls;
        release.holdOnce();
    };

    timer->startTimer (20);

    release.startReleasing ([&] { released = juce::var(); });

    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return release.hasReturned(); }, 20000));

    EXPECT_TRUE (release.wasHeld()) << "the timer ticked";
    EXPECT_TRUE (release.returnedWhileTheTickWasInside()) << "the release waited for a call that may wait for its lock";

    const int callsAtRelease = calls.load();
    brindle::test::runMessageLoopFor (200);
    EXPECT_EQ (calls.load(), callsAtRelease) << "a timer let go of ticked again";
}

TEST_F (EngineObjectsTest, RenderAudioWithoutEventHoldersNeverCallsBack)
{
    for (const char* events : { "[]", "[1, \"note\"]", "5" })
    {
        SCOPED_TRACE (events);
        eval (*script, juce::String ("Engine.renderAudio(") + events + ", function(r) { Globals.calls += 1; });");
    }

    brindle::test::runMessageLoopFor (300);
    EXPECT_EQ ((int) global ("calls"), 0);
}

TEST_F (EngineObjectsTest, AFullEventBufferGetsNoEmptyFollower)
{
    // 256 events fill exactly one buffer: a trailing empty one would end the render before it
    // started.
    std::vector<NorvoEvent> events;

    for (int i = 0; i < NorvoEventBuffer::bufferSize; ++i)
        events.push_back (noteOnAt (4 * i + 4));

    evaluateWith (*script, holders (events), reportRender);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (bool) global ("finished"); }, 10000));
    EXPECT_EQ ((int) global ("length"), 4 * NorvoEventBuffer::bufferSize);
}

TEST_F (EngineObjectsTest, FixObjectFactoriesComeFromTheirDescription)
{
    run ("const f = Engine.createFixObjectFactory({ a: 1, b: [0.5, 1.5, 2.5], c: true });\n"
         "Globals.madeObject = isDefined(f.create());\n"
         "const t = Engine.createFixObjectFactory({ t: \"x\" });\n"
         "Globals.textMember = isDefined(t.create());\n"
         "Globals.newEachCall = Engine.createFixObjectFactory({ a: 1 }) != Engine.createFixObjectFactory({ a: 1 });");

    EXPECT_TRUE ((bool) global ("madeObject"));
    EXPECT_FALSE ((bool) global ("textMember")) << "a factory whose layout failed makes nothing";
    EXPECT_TRUE ((bool) global ("newEachCall"));
}

TEST_F (EngineObjectsTest, ScriptsReachTheCoreModulesThroughLibraries)
{
    run ("const core = Libraries.load(\"core\", \"\");\n"
         "Globals.numModules = core.getModuleList().length;\n"
         "Globals.list = Libraries.list();\n"
         "const sine = core.createModule(\"sine\");\n"
         "sine.prepareToPlay(44100.0, 64);\n"
         "const b = Buffer.create(64);\n"
         "sine.processBlock(b);\n"
         "Globals.second = b[1];");

    EXPECT_EQ ((int) global ("numModules"), 12);
    EXPECT_TRUE (global ("list").toString().startsWith ("Available static libraries: \ncore\n"));
    EXPECT_NEAR ((double) global ("second"), std::sin (juce::MathConstants<double>::twoPi * 220.0 / 44100.0), 1.0e-6);
}

//==============================================================================
const char* const reportPreview = "function(playing, progress) { Globals.calls += 1; Globals.playing = playing; Globals.progress = progress; }";

TEST_F (EngineObjectsTest, PlayBufferPlaysAMonoBufferOnBothSidesUntilThePreviewEnds)
{
    run (juce::String ("var b = Buffer.create(100);\nfor (i = 0; i < 100; i++) b[i] = i * 0.01;\nEngine.playBuffer(b, ") + reportPreview + ", 0);");

    const auto& preview = mc.getPreviewBuffer();
    ASSERT_EQ (preview.getNumChannels(), 2);
    ASSERT_EQ (preview.getNumSamples(), 100);
    EXPECT_FLOAT_EQ (preview.getSample (0, 42), 0.42f);
    EXPECT_FLOAT_EQ (preview.getSample (1, 42), 0.42f);
    EXPECT_DOUBLE_EQ (mc.getPreviewRateRatio(), 1.0) << "a rate of 0 is the master chain's";

    // The stop that registering the handler reported must not end the new job.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (int) global ("calls") >= 3; }, 5000));
    EXPECT_TRUE ((bool) global ("playing"));
    EXPECT_EQ ((double) global ("progress"), 0.0);

    stopAndExpectOneEnd ("the reports stop with the end");
}

// The end of a preview is reported on the message thread while a recompile on another thread lets
// go of the script's engine and its preview handler. A later preview still plays and its end
// arrives once.
TEST_F (EngineObjectsTest, APreviewEndingWhileARecompileElsewhereLetsGoOfItsHandlerLeavesTheNextPreviewWhole)
{
    const auto playing = juce::String ("var b = Buffer.create(100);\nEngine.playBuffer(b, ") + reportPreview + ", 0);";

    for (int round = 0; round < 20; ++round)
    {
        run (playing);
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (bool) global ("playing"); }, 5000));

        // Without audio the second stop ends the fade the first one began.
        mc.stopBufferToPlay();
        mc.stopBufferToPlay();
        const auto outcome = std::make_shared<CompilationOutcome>();
        std::thread recompiler ([&] { compileInto (*script, outcome); });
        const auto compiled = waitForCompilation (*outcome);
        recompiler.join();
        ASSERT_TRUE (compiled);
    }

    run (playing);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (bool) global ("playing"); }, 5000));
    stopAndExpectOneEnd ("the end was reported again");
}

// The report function of a preview that recompiles the script right in its end report (no
// scripting thread runs the call elsewhere): the recompile lets go of the preview handler, its
// job and the notifier of the end inside the report.
struct RecompilesAtTheEnd : public juce::ReferenceCountedObject,
                            public WeakCallbackHolder::CallableObject
{
    juce::Result callWithArguments (NorvoJavascriptEngine&, const juce::var::NativeFunctionArgs& args, juce::var*) override
    {
        if (args.numArguments != 2 || (bool) args.arguments[0])
            return juce::Result::ok();

        lastProgress = (double) args.arguments[1];
        ++ends;

        if (auto* p = std::exchange (toRecompile, nullptr))
            p->compileScript();

        return juce::Result::ok();
    }

    juce::ReferenceCountedObject* getCountedObject() override { return this; }

    JavascriptProcessor* toRecompile = nullptr;
    int ends = 0;
    double lastProgress = 0.0;
};

// The recompile starts a fresh preview, whose end still arrives once and whole.
TEST_F (EngineObjectsTest, APreviewWhoseEndReportRecompilesTheScriptAtOnceEndsWholeAndTheNextPreviewEndsOnce)
{
    juce::ReferenceCountedObjectPtr<RecompilesAtTheEnd> hook (new RecompilesAtTheEnd());
    hook->toRecompile = script;

    {
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        mc.getGlobalVariableObject()->setProperty ("hook", juce::var (hook.get()));
    }

    run ("var b = Buffer.create(100);\nEngine.playBuffer(b, Globals.hook, 0);");

    for (int end = 1; end <= 2; ++end)
    {
        SCOPED_TRACE (end);
        ASSERT_GE (mc.getPreviewBufferPosition(), 0.0) << "no preview plays";

        // Without audio the second stop ends the fade the first began.
        mc.stopBufferToPlay();
        mc.stopBufferToPlay();
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return hook->ends >= end; }, 5000));
        EXPECT_EQ (hook->lastProgress, 1.0);
        EXPECT_EQ (hook->toRecompile, nullptr);
    }

    brindle::test::runMessageLoopFor (200);
    EXPECT_EQ (hook->ends, 2) << "an end was reported again";

    const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
    mc.getGlobalVariableObject()->removeProperty ("hook");
}

TEST_F (EngineObjectsTest, PlayBufferTakesLeftAndRightFromAnArrayAndNeverReadsPastAShortBuffer)
{
    run (juce::String ("var l = Buffer.create(64);\nl << 0.5;\nvar r = Buffer.create(16);\nr << 0.25;\n"
                       "Engine.playBuffer([l, 7, r, Buffer.create(64)], ")
         + reportPreview + ", 22050);");

    const auto& preview = mc.getPreviewBuffer();
    ASSERT_EQ (preview.getNumSamples(), 64) << "the first buffer sets the length";
    EXPECT_EQ (preview.getSample (0, 63), 0.5f);
    EXPECT_EQ (preview.getSample (1, 15), 0.25f);
    EXPECT_EQ (preview.getSample (1, 16), 0.0f) << "a shorter buffer ends in silence";
    EXPECT_DOUBLE_EQ (mc.getPreviewRateRatio(), 0.5);
}

// A rate that is no positive number is no rate: the preview plays at the master chain's.
TEST_F (EngineObjectsTest, PlayBufferAtARateThatIsNoPositiveNumberPlaysAtTheMasterChainsRate)
{
    struct Case
    {
        const char* rate;
        double ratio;
    };

    for (const auto& c : std::vector<Case> { { "0", 1.0 }, { "-5", 1.0 }, { "22050", 0.5 }, { "Math.sqrt(-1)", 1.0 }, { "1.0 / 0.0", 1.0 }, { "-1e300 * 1e300", 1.0 } })
    {
        SCOPED_TRACE (c.rate);
        run (juce::String ("Engine.playBuffer(Buffer.create(100), ") + reportPreview + ", " + c.rate + ");");
        EXPECT_DOUBLE_EQ (mc.getPreviewRateRatio(), c.ratio);
    }
}

TEST_F (EngineObjectsTest, PlayBufferWithoutAUsableBufferPlaysAndCallsNothing)
{
    run (juce::String ("Engine.playBuffer([], ") + reportPreview + ", 0);\nEngine.playBuffer(Buffer.create(0), " + reportPreview + ", 0);");

    EXPECT_EQ (mc.getPreviewBufferPosition(), -1.0);
    brindle::test::runMessageLoopFor (200);
    EXPECT_EQ ((int) global ("calls"), 0);
}
} // namespace
} // namespace norvo::test
