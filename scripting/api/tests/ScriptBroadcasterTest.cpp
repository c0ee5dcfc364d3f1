#include "scripting/api/tests/ScriptBroadcasterTestSupport.h"
#include "scripting/api/tests/CompilationWait.h"

#include "engine/modules/effects/EffectKeys.h"
#include "scripting/api/JavascriptMasterEffect.h"
#include "scripting/api/ScriptBroadcaster_Items.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MessageLoop.h"

namespace norvo::test
{
namespace
{
TEST_F (ScriptBroadcasterTest, ReadsItsArgumentsAndMetadataFromTheDefaultValues)
{
    struct Case
    {
        const char* defaults;
        const char* ids;    // argument names, "" for none
        const char* values; // the default tuple as JSON
        const char* childName;
        const char* metadataId;
    };

    // JSON writes void as "null"
    const Case cases[] = {
        { "0", "", "[0]", "%PARENT%.arg0", "" },
        { "[\"a\", \"b\"]", "a,b", "[null, null]", "%PARENT%.a", "" },
        { "{x: 1, y: 2}", "x,y", "[1, 2]", "%PARENT%.x", "" },
        { "{id: \"b1\", args: {x: 1}}", "x", "[1]", "%PARENT%.x", "b1" },
        { "{id: \"b1\", args: [\"x\"]}", "x", "[null]", "%PARENT%.x", "b1" },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (run (juce::String ("Globals.b = Engine.createBroadcaster(") + c.defaults + ");").wasOk()) << c.defaults;
        auto* b = broadcaster();
        ASSERT_NE (b, nullptr);

        juce::StringArray ids;
        ids.addTokens (c.ids, ",", "");
        ids.removeEmptyStrings();

        EXPECT_EQ (b->getNumValues(), juce::jmax (1, ids.size())) << c.defaults;
        EXPECT_EQ (juce::JSON::toString (juce::var (b->getLastValues()), true), c.values) << c.defaults;
        EXPECT_EQ (b->getChildElement (0)->getNameText(), c.childName) << c.defaults;
        EXPECT_EQ (b->getMetadata().id.toString(), c.metadataId) << c.defaults;
    }

    // hash("b1") = 98 * 101 + 49 (python3: h = 0; for ch in "b1": h = h * 101 + ord(ch))
    EXPECT_EQ (broadcaster()->getMetadata().hash, 9947);
}

TEST_F (ScriptBroadcasterTest, ReadsMetadataTextsAndObjects)
{
    struct Case
    {
        juce::var source;
        juce::uint32 colour;
        juce::int64 hash;
        const char* error;
    };

    auto object = [] (std::initializer_list<std::pair<const char*, juce::var>> properties) {
        auto* o = new juce::DynamicObject();

        for (auto& p : properties)
            o->setProperty (p.first, p.second);

        return juce::var (o);
    };

    // hashes from python3: h = 0; for ch in text: h = (h * 101 + ord(ch)) % 2**64
    const Case cases[] = {
        { "cb", 0xff808080, 10097, "" },
        { "", 0xff808080, 0, "metadata string must not be empty" },
        { object ({ { "id", "cb" } }), 0xffd3d3d3, 10097, "" },
        { object ({ { "id", "cb" }, { "colour", "0x11223344" } }), 0x11223344, 10097, "" },
        { object ({ { "comment", "no id" } }), 0xffd3d3d3, 0, "metadata must have at least a id property" },
        { 12, 0xffd3d3d3, 0, "metadata must be a JSON object with `id`, [`commment` and `colour`]" },
    };

    for (const auto& c : cases)
    {
        const ScriptBroadcaster::Metadata m (c.source, true);
        EXPECT_EQ (m.colour, c.colour) << c.source.toString();
        EXPECT_EQ (m.hash, c.hash) << c.source.toString();
        EXPECT_EQ (m.error.getErrorMessage(), c.error) << c.source.toString();
    }

    // colour -1: the low 32 bits of the hash as ARGB (0x00002771 for "cb"), brightness 0.7 and
    // saturation 0.6; python3's colorsys gives the channels 71.4, 108.4 and 178.5, alpha 0
    const ScriptBroadcaster::Metadata derived (object ({ { "id", "cb" }, { "colour", -1 } }), true);
    const juce::Colour c (derived.colour);
    EXPECT_EQ (c.getAlpha(), 0);
    EXPECT_NEAR (c.getRed(), 71, 1);
    EXPECT_NEAR (c.getGreen(), 108, 1);
    EXPECT_NEAR (c.getBlue(), 178, 1);
}

TEST_F (ScriptBroadcasterTest, OrdersTargetsByDescendingPriority)
{
    ASSERT_TRUE (run ("Globals.b = Engine.createBroadcaster(0);\n"
                      "const priorities = [1, 3, 2];\n"
                      "for (i = 0; i < 3; i++) Globals.b.addListener({n: priorities[i]}, {id: \"p\" + priorities[i], priority: priorities[i]}, function(v) { Globals.log.push(this.n); });\n"
                      "Globals.b.addListener({n: \"late\"}, {id: \"late\", priority: 3}, function(v) { Globals.log.push(this.n); });\n"
                      "Globals.log = [];\n"
                      "Globals.b.sendMessage(1, true);")
                     .wasOk());

    EXPECT_EQ (log(), R"([3, "late", 2, 1])");
}

TEST_F (ScriptBroadcasterTest, SynchronousSendsDeliverChangesOnce)
{
    ASSERT_TRUE (run ("Globals.b = Engine.createBroadcaster(0);\n"
                      "Globals.b.addListener(0, \"cb\", function(v) { Globals.log.push(v); });\n"
                      "Globals.b.sendMessage(5, true);\n"
                      "Globals.b.sendMessage(5, true);\n"
                      "Globals.b.setEnableQueue(true);\n"
                      "Globals.b.sendMessage(5, true);\n"
                      "Globals.b.setEnableQueue(false);\n"
                      "Globals.b.setBypassed(true, false, false);\n"
                      "Globals.b.sendMessage(6, true);\n"
                      "Globals.log.push(\"bypassed\");\n"
                      "Globals.b.setBypassed(false, true, SyncNotification);\n"
                      "Globals.b.resendLastMessage(true);\n"
                      "Globals.b.sendMessage([1, 2], true);")
                     .wasOk());

    // the initial call, 5 once, 5 again through the queue, the stored 6 on leaving the bypass
    // and once more when resent; the wrong count sends nothing
    EXPECT_EQ (log(), R"([0, 5, 5, "bypassed", 6, 6])");
}

TEST_F (ScriptBroadcasterTest, AssignedMembersSendOnlyChangesAndRealtimeSendsPassTheBypass)
{
    ASSERT_TRUE (run ("Globals.b = Engine.createBroadcaster({id: \"m\", args: {x: 1, y: 2}});\n"
                      "Globals.b.addListener(0, \"cb\", function(x, y) { Globals.log.push([x, y]); });\n"
                      "Globals.b.x = 1;\n"
                      "Globals.b.x = 3;\n"
                      "Globals.b.setEnableQueue(true);\n"
                      "Globals.b.x = 3;\n"
                      "Globals.b.setEnableQueue(false);\n"
                      "Globals.b.z = 4;\n"
                      "Globals.read = Globals.b.y;\n"
                      "Globals.b.setRealtimeMode(true);\n"
                      "Globals.b.setBypassed(true, false, false);\n"
                      "Globals.b.sendSyncMessage([5, 6]);")
                     .wasOk());

    // the initial call, x's change, x again through the queue, then the realtime send despite
    // the bypass; assigning x its value and assigning a name that is no argument send nothing
    EXPECT_EQ (log(), R"([[1, 2], [3, 2], [3, 2], [5, 6]])");
    EXPECT_TRUE (consoleContains ("m: This broadcaster doesn't have a z property"));
    EXPECT_EQ ((int) global ("read"), 2);
}

// Broadcasters attached to each other in a ring pass a message round a bounded number of times,
// handed on at once or through queued jobs, and the console says why it stopped.
TEST_F (ScriptBroadcasterTest, ARingOfAttachedBroadcastersStopsAndSaysWhy)
{
    for (const juce::String sync : { "false", "true" })
    {
        ASSERT_TRUE (run ("Globals.a = Engine.createBroadcaster({id: \"a\", args: [\"x\"]});\n"
                          "Globals.b = Engine.createBroadcaster({id: \"b\", args: [\"x\"]});\n"
                          "Globals.a.addListener(\"t\", \"count\", function(x) { Globals.log.push(x); });\n"
                          "Globals.b.attachToOtherBroadcaster(Globals.a, function(x) { return [x + 1]; }, "
                          + sync + ", \"ring\");\n"
                                   "Globals.a.attachToOtherBroadcaster(Globals.b, false, "
                          + sync + ", \"back\");\n"
                                   "Globals.a.setEnableQueue(true);\n"
                                   "Globals.a.sendAsyncMessage([1]);\n")
                         .wasOk());

        brindle::test::runMessageLoopFor (300);
        drainScriptingThread();
        const auto settled = logSize();
        brindle::test::runMessageLoopFor (300);
        drainScriptingThread();

        EXPECT_GT (settled, 1) << sync;
        // each chain stops at the hop limit (256 hand-ons)
        EXPECT_LE (settled, 2 * 256) << sync;
        EXPECT_EQ (logSize(), settled) << sync;
        EXPECT_TRUE (consoleContains ("round a ring")) << sync;
    }
}

// Two broadcasters attached to a list that holds themselves and a third, the third attached back
// through a transform that gives two values for its one argument: the ring stops after 256
// hand-ons, and the console and the item errors say why in words of their own.
TEST_F (ScriptBroadcasterTest, ARingThroughAMismatchedTransformStopsAndSaysWhyIntact)
{
    const juce::String ringText ("the message was passed on 256 times in a row and stops here: attached broadcasters pass it round a ring");

    for (const juce::String sync : { "false", "true" })
    {
        ASSERT_TRUE (run ("Globals.a = Engine.createBroadcaster({id: \"a\", args: [\"x\"]});\n"
                          "Globals.b = Engine.createBroadcaster({id: \"b\", args: [\"x\"]});\n"
                          "Globals.c = Engine.createBroadcaster({id: \"c\", args: [\"x\"]});\n"
                          "Globals.a.setEnableQueue(true);\n"
                          "Globals.b.setEnableQueue(true);\n"
                          "Globals.c.attachToOtherBroadcaster([Globals.a, Globals.b], function(x) { return [x, x]; }, "
                          + sync + ", \"back\");\n"
                                   "Globals.a.attachToOtherBroadcaster([Globals.a, Globals.b, Globals.c], false, "
                          + sync + ", \"ab\");\n"
                                   "Globals.b.attachToOtherBroadcaster([Globals.a, Globals.b, Globals.c], false, "
                          + sync + ", \"ba\");\n"
                                   "Globals.a.addListener(0, {id: \"count\", priority: 1}, function(x) { Globals.log.push(x); });\n"
                                   "Globals.a.sendMessage(1, "
                          + sync + ");\n")
                         .wasOk());

        brindle::test::runMessageLoopFor (300);
        drainScriptingThread();

        EXPECT_GT (logSize(), 1) << sync;
        EXPECT_LE (logSize(), 256) << sync;
        EXPECT_TRUE (consoleContains ("a: " + ringText) || consoleContains ("b: " + ringText)) << sync;
        EXPECT_TRUE (consoleContains ("c: argument amount mismatch. Expected: 1")) << sync;

        for (const char* name : { "a", "b" })
        {
            ScriptBroadcaster::ItemBase* failed = nullptr;
            juce::String text;
            std::tie (failed, text) = broadcaster (name)->errorBroadcaster.getLastValue();

            if (failed != nullptr)
            {
                EXPECT_EQ (text, juce::String (name) + ": " + ringText) << sync;
            }
        }
    }
}

// A forwarding whose receiver delivers nothing (its values did not change) succeeds: the failure
// of an earlier delivery into the receiver is that delivery's own.
TEST_F (ScriptBroadcasterTest, AForwardingThatDeliversNothingReportsNoEarlierFailure)
{
    ASSERT_TRUE (run ("Globals.a = Engine.createBroadcaster({id: \"a\", args: [\"v\"]});\n"
                      "Globals.r = Engine.createBroadcaster({id: \"r\", args: [\"v\"]});\n"
                      "Globals.r.addListener(0, \"picky\", function(v) { if (v == 2) Globals.log.push(Globals.missing.call()); Globals.log.push(\"r\" + v); });\n"
                      "Globals.r.attachToOtherBroadcaster(Globals.a, function(v) { return [v > 5 ? 2 : v]; }, true, \"link\");\n"
                      "Globals.a.addListener(0, {id: \"after\", priority: -1}, function(v) { Globals.log.push(\"a\" + v); });\n"
                      "Globals.log = [];\n"
                      "Globals.a.sendMessage(2, true);\n"
                      "Globals.a.sendMessage(7, true);\n"
                      "Globals.a.sendMessage(3, true);")
                     .wasOk());

    // 2 fails in r and stops a's delivery; 7 becomes the 2 r holds already and delivers nothing
    EXPECT_EQ (log(), R"(["a7", "r3", "a3"])");
}

// A listener that sends to its broadcaster twice per message would grow the ring into a tree of
// 2^256 deliveries on the scripting thread, where a cable callback starts it: once the ring
// stops, the rest of the chain's sends stop with it, and the module recompiles.
TEST_F (ScriptBroadcasterTest, AListenerSendingTwicePerMessageStopsWithTheRingAndTheScriptRecompiles)
{
    ASSERT_TRUE (run ("Globals.calls = 0;\n"
                      "Globals.b = Engine.createBroadcaster({id: \"b\", args: [\"v\"]});\n"
                      "Globals.b.setEnableQueue(true);\n"
                      "Globals.b.addListener(0, \"twice\", function(v) { Globals.calls++; Globals.b.sendMessage(v + 1, false); Globals.b.sendMessage(v + 2, false); });\n"
                      "const cable = Engine.getGlobalRoutingManager().getCable(\"feed\");\n"
                      "cable.registerCallback(Globals.b, AsyncNotification);\n")
                     .wasOk());

    // with audio running the cable's call goes to the scripting thread
    renderHostBlock();
    brindle::test::runMessageLoopFor (300);

    // a generous wait: the chain takes milliseconds; unbounded, it held the thread for good
    script->getSnippet (JavascriptMasterEffect::onInit)->replaceAllContent ("Globals.recompiled = true;");
    const auto outcome = startCompiling (*script);
    ASSERT_TRUE (waitForCompilation (*outcome));
    ASSERT_TRUE (outcome->result.r.wasOk());
    ASSERT_TRUE ((bool) global ("recompiled"));

    EXPECT_EQ ((int) global ("calls"), 256);
    EXPECT_TRUE (consoleContains ("round a ring"));
}

TEST_F (ScriptBroadcasterTest, AVoidValueBlocksTheWholeTuple)
{
    ASSERT_TRUE (run ("Globals.b = Engine.createBroadcaster([\"a\", \"b\"]);\n"
                      "Globals.b.addListener(0, \"cb\", function(a, b) { Globals.log.push([a, b]); });\n"
                      "Globals.b.a = 1;\n"
                      "Globals.b.b = 2;\n"
                      "Globals.log.push(Globals.b.a);")
                     .wasOk());

    EXPECT_EQ (log(), R"([[1, 2], 1])");
}

TEST_F (ScriptBroadcasterTest, TheFirstFailingTargetStopsTheDeliveryAndIsLogged)
{
    ASSERT_TRUE (run ("Globals.b = Engine.createBroadcaster({id: \"fails\", args: [\"v\"]});\n"
                      "Globals.b.addListener(0, {id: \"one\", priority: 3}, function(v) { Globals.log.push(\"one\" + v); });\n"
                      "Globals.b.addListener(0, {id: \"two\", priority: 2}, function(v) { if (v == 2) Globals.log.push(Globals.missing.call()); Globals.log.push(\"two\" + v); });\n"
                      "Globals.b.addListener(0, {id: \"three\", priority: 1}, function(v) { Globals.log.push(\"three\" + v); });\n"
                      "Globals.b.sendMessage(2, true);\n"
                      "Globals.b.sendMessage(3, true);")
                     .wasOk());

    EXPECT_EQ (log(), R"(["one2", "one3", "two3", "three3"])");

    auto* b = broadcaster();
    ScriptBroadcaster::ItemBase* failed = nullptr;
    juce::String text;
    std::tie (failed, text) = b->errorBroadcaster.getLastValue();
    ASSERT_NE (failed, nullptr);
    EXPECT_EQ (failed->metadata.id.toString(), "two");
    EXPECT_TRUE (text.startsWith ("fails: ")) << text;
}

TEST_F (ScriptBroadcasterTest, AsynchronousSendsCoalesceUnlessQueued)
{
    ASSERT_TRUE (run ("Globals.b = Engine.createBroadcaster(0);\n"
                      "Globals.b.addListener(0, \"cb\", function(v) { Globals.log.push(v); });\n"
                      "Globals.log = [];")
                     .wasOk());

    renderHostBlock();
    ASSERT_TRUE (mc.getKillStateHandler().isAudioRunning());

    // the script lock keeps the scripting thread from running the job between the sends
    auto sendThree = [this] {
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        evaluateWith (*script, {}, "Globals.b.sendAsyncMessage(1)");
        evaluateWith (*script, {}, "Globals.b.sendAsyncMessage(2)");
        evaluateWith (*script, {}, "Globals.b.sendAsyncMessage(3)");
    };

    sendThree();
    drainScriptingThread();
    EXPECT_EQ (log(), "[3]");

    evaluateWith (*script, {}, "Globals.b.setEnableQueue(true)");
    sendThree();
    drainScriptingThread();
    EXPECT_EQ (log(), "[3, 1, 2, 3]");
}

// The job a send leaves on the scripting thread looks its broadcaster up under the script lock,
// under which a script on the message thread lets go of it: a broadcaster gone before its job ran
// hears nothing and is no error of the script, whose later callbacks still run.
TEST_F (ScriptBroadcasterTest, ABroadcasterLetGoOnTheMessageThreadWhileItsSendIsQueuedDeliversNothing)
{
    ASSERT_TRUE (run ("Globals.b = Engine.createBroadcaster(0);\n"
                      "Globals.b.addListener(0, \"cb\", function(v) { Globals.log.push(v); });\n"
                      "Globals.log = [];")
                     .wasOk());

    renderHostBlock();
    ASSERT_TRUE (mc.getKillStateHandler().isAudioRunning());

    {
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        evaluateWith (*script, {}, "Globals.b.sendAsyncMessage(1)");
        evaluateWith (*script, {}, "Globals.b = undefined");
    }

    drainScriptingThread();
    EXPECT_EQ (log(), "[]");

    {
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        evaluateWith (*script, {}, "Globals.b = Engine.createBroadcaster(0)");
        evaluateWith (*script, {}, "Globals.b.addListener(0, \"cb\", function(v) { Globals.log.push(v); })");
        evaluateWith (*script, {}, "Globals.log = []");
        evaluateWith (*script, {}, "Globals.b.sendAsyncMessage(2)");
    }

    drainScriptingThread();
    EXPECT_EQ (log(), "[2]");
}

TEST_F (ScriptBroadcasterTest, AnAudioThreadSendArrivesLaterAndLeavesLaterSendsWorking)
{
    ASSERT_TRUE (run ("Globals.b = Engine.createBroadcaster(0);\n"
                      "Globals.b.addListener(0, \"cb\", function(v) { Globals.log.push(v); });\n"
                      "Globals.log = [];")
                     .wasOk());

    renderHostBlock();
    auto* b = broadcaster();

    int allocations = -1;
    audio.run ([&] {
        mc.getKillStateHandler().registerAudioThread();
        allocations = countAllocations ([&] { b->sendMessageInternal (7, false); });
    });

    EXPECT_EQ (allocations, 0);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return global ("log").size() == 1; }, 5000));
    EXPECT_EQ (log(), "[7]");

    audio.run ([&] { b->sendMessageInternal (8, false); });
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return global ("log").size() == 2; }, 5000));

    evaluateWith (*script, {}, "Globals.b.sendAsyncMessage(9)");
    drainScriptingThread();
    EXPECT_EQ (log(), "[7, 8, 9]");
}

// A listener or a source registered from a realtime callback would make its item there: each
// registration is refused with the script's error, and the broadcaster keeps what it had. The
// content's tests hold the component sources and listeners.
TEST_F (ScriptBroadcasterTest, RegistrationsOnAnAudioThreadAreRefusedAndLeaveTheBroadcasterAsItWas)
{
    struct Case
    {
        const char* call;
        const char* args;
        const char* code;
    };

    const Case cases[] = {
        { "addListener", "\"v\"", "b.addListener(0, \"late\", function(v) {});" },
        { "addDelayedListener", "\"v\"", "b.addDelayedListener(20, 0, \"late\", function(v) {});" },
        { "attachToInterfaceSize", "\"width\", \"height\"", "b.attachToInterfaceSize(\"late\");" },
        { "attachToProcessingSpecs", "\"sampleRate\", \"blockSize\"", "b.attachToProcessingSpecs(\"late\");" },
        { "attachToNonRealtimeChange", "\"isNonRealtime\"", "b.attachToNonRealtimeChange(\"late\");" },
        { "attachToOtherBroadcaster", "\"v\"", "b.attachToOtherBroadcaster(o, false, false, \"late\");" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.call);
        ASSERT_TRUE (run (juce::String ("const b = Engine.createBroadcaster({id: \"b\", args: [") + c.args + "]});\n"
                                                                                                             "const o = Engine.createBroadcaster({id: \"o\", args: [\"v\"]});\n"
                                                                                                             "Globals.b = b;")
                         .wasOk());

        auto* b = broadcaster();
        ASSERT_NE (b, nullptr);
        expectRegistrationRefusedOnTheAudioThread (mc, audio, *script, *b, c.call, c.code);
    }
}

// A delayed send or call would start its timer from a realtime callback, off the timer thread's
// list owner, a removal would free its items there, and a context menu's refresh would copy the
// sources and run the menus' state functions there: each is refused with the script's error,
// the items stay, and the listener still hears what is sent afterwards.
TEST_F (ScriptBroadcasterTest, DelaysAndRemovalsOnAnAudioThreadAreRefusedAndLeaveTheBroadcasterAsItWas)
{
    struct Case
    {
        const char* call;
        const char* code;
    };

    const Case cases[] = {
        { "sendMessageWithDelay", "b.sendMessageWithDelay([5, 6], 1);" },
        { "callWithDelay", "b.callWithDelay(1, [5], function(v) { Globals.log.push(v); });" },
        { "removeListener", "b.removeListener(\"logs\");" },
        { "removeSource", "b.removeSource(\"specs\");" },
        { "removeAllListeners", "b.removeAllListeners();" },
        { "removeAllSources", "b.removeAllSources();" },
        { "refreshContextMenuState", "b.refreshContextMenuState();" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.call);
        ASSERT_TRUE (run ("const b = Engine.createBroadcaster({id: \"b\", args: [\"sampleRate\", \"blockSize\"]});\n"
                          "b.attachToProcessingSpecs(\"specs\");\n"
                          "b.addListener(0, \"logs\", function(a, b) { Globals.log.push(a); });\n"
                          "Globals.b = b;")
                         .wasOk());

        auto* b = broadcaster();
        ASSERT_NE (b, nullptr);
        ASSERT_FALSE (b->getTargets().isEmpty());
        ASSERT_FALSE (b->getSources().isEmpty());
        expectRegistrationRefusedOnTheAudioThread (mc, audio, *script, *b, c.call, c.code);

        evaluateWith (*script, {}, "Globals.b.sendMessage([7, 8], true)");
        const auto heard = global ("log");
        ASSERT_TRUE (heard.isArray() && heard.size() > 0);
        EXPECT_EQ ((int) heard[heard.size() - 1], 7);
    }
}

TEST_F (ScriptBroadcasterTest, DelayedTargetsCallWithTheValuesTheyWereGiven)
{
    ASSERT_TRUE (run ("Globals.b = Engine.createBroadcaster(0);\n"
                      "Globals.b.addDelayedListener(20, 0, \"later\", function(v) { Globals.log.push(v); });\n"
                      "Globals.b.sendMessage(1, true);\n"
                      "Globals.b.sendMessage(2, true);\n"
                      "Globals.b.sendMessage(3, true);")
                     .wasOk());

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return global ("log").size() == 1; }, 5000));
    EXPECT_EQ (log(), "[3]");

    // a reset delivers the defaults while the values stay at 3
    evaluateWith (*script, {}, "Globals.b.reset()");
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return global ("log").size() == 2; }, 5000));
    EXPECT_EQ (log(), "[3, 0]");
    EXPECT_EQ ((int) broadcaster()->getLastValues()[0], 3);
}

TEST_F (ScriptBroadcasterTest, CallWithDelayCallsTheLastFunctionAndANumberCancels)
{
    ASSERT_TRUE (run ("Globals.b = Engine.createBroadcaster(0);\n"
                      "Globals.b.callWithDelay(30, [1, 2], function(a, b) { Globals.log.push(\"first\"); });\n"
                      "Globals.b.callWithDelay(20, [3, 4], function(a, b) { Globals.log.push([a, b]); });")
                     .wasOk());

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return global ("log").size() == 1; }, 5000));
    EXPECT_EQ (log(), "[[3, 4]]");

    ASSERT_TRUE (run ("Globals.b = Engine.createBroadcaster(0);\n"
                      "Globals.b.callWithDelay(20, [1], function(a) { Globals.log.push(a); });\n"
                      "Globals.b.callWithDelay(20, [1], 12);\n"
                      "Globals.c = Engine.createBroadcaster(0);\n"
                      "Globals.c.callWithDelay(40, [2], function(a) { Globals.log.push(a); });")
                     .wasOk());

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return global ("log").size() == 1; }, 5000));
    EXPECT_EQ (log(), "[2]");
}

// A source hands each of its present states to the targets as it is attached: a target that
// takes the source off ends that walk at the state it was given.
TEST_F (ScriptBroadcasterTest, ATargetThatTakesOffASourceBeingAttachedEndsItsStatesThere)
{
    struct Case
    {
        const char* name;
        const char* change;
        const char* log;
    };

    const Case cases[] = {
        { "a target leaving the sources alone", "", "[1, 2, 3]" },
        { "a target taking off every source", "Globals.b.removeAllSources();", "[1]" },
        { "a target taking off the source", "Globals.b.removeSource(\"watch\");", "[1]" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (run (juce::String ("const names = [\"a\", \"c\", \"d\"]; Globals.watched = [];\n"
                                        "for (i = 0; i < 3; i++) { Globals.watched.push(Engine.createBroadcaster({id: names[i], args: [\"v\"]})); Globals.watched[i].sendMessage(i + 1, true); }\n"
                                        "Globals.b = Engine.createBroadcaster({id: \"b\", args: [\"v\"]});\n"
                                        "Globals.b.addListener(0, \"t\", function(v) { Globals.log.push(v); ")
                          + c.change
                          + " });\n"
                            "Globals.b.attachToOtherBroadcaster(Globals.watched, false, false, \"watch\");\n")
                         .wasOk());

        EXPECT_EQ (log(), juce::String (c.log));
    }
}

// A transform that drops the script's last hold on the broadcaster it forwards to: the message
// goes nowhere. A target of the receiver that drops it: the receiver ends its delivery first. The
// forwarding broadcaster's other targets get the message in both.
TEST_F (ScriptBroadcasterTest, ATransformOrReceiverThatLetsGoOfTheReceiverEndsItsForwardingWhole)
{
    struct Case
    {
        const char* name;
        const char* inTransform;
        const char* inReceiver;
        const char* log;
    };

    const Case cases[] = {
        { "both keeping the receiver", "", "", "[\"b1\", \"a1\"]" },
        { "a transform letting go of the receiver", "Globals.b = undefined;", "", "[\"a1\"]" },
        { "a receiver's target letting go of the receiver", "", "Globals.b = undefined;", "[\"b1\", \"a1\"]" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (run (juce::String ("Globals.a = Engine.createBroadcaster({id: \"a\", args: [\"v\"]});\n"
                                        "Globals.b = Engine.createBroadcaster({id: \"b\", args: [\"v\"]});\n"
                                        "Globals.b.addListener(0, \"tb\", function(v) { Globals.log.push(\"b\" + v); ")
                          + c.inReceiver + " });\nGlobals.b.attachToOtherBroadcaster(Globals.a, function(v) { " + c.inTransform
                          + " return [v]; }, true, \"watch\");\n"
                            "Globals.a.addListener(0, {id: \"ta\", priority: -10}, function(v) { Globals.log.push(\"a\" + v); });\n"
                            "Globals.log = [];\n"
                            "Globals.a.sendMessage(1, true);\n")
                         .wasOk());

        EXPECT_EQ (log(), juce::String (c.log));
    }
}

TEST_F (ScriptBroadcasterTest, ChainedBroadcastersForwardThroughTheirTransform)
{
    ASSERT_TRUE (run ("Globals.a = Engine.createBroadcaster({id: \"a\", args: [\"v\"]});\n"
                      "Globals.a.addListener(0, \"low\", function(v) { Globals.log.push(\"a\" + v); });\n"
                      "Globals.r = Engine.createBroadcaster({id: \"r\", args: [\"x\", \"y\"]});\n"
                      "Globals.r.addListener(0, \"r\", function(x, y) { Globals.log.push([x, y]); });\n"
                      "Globals.r.attachToOtherBroadcaster(Globals.a, function(v) { return v > 5 ? 1 : [v, v * 2]; }, true, \"link\");\n"
                      "Globals.log = [];\n"
                      "Globals.a.sendMessage(2, true);\n"
                      "Globals.a.sendMessage(9, true);\n"
                      "Globals.r = 0;\n"
                      "Globals.a.sendMessage(11, true);")
                     .wasOk());

    // the forwarding target runs after a's own; a number forwards nothing; a receiver gone
    // fails the forwarding target
    EXPECT_EQ (log(), R"(["a2", [2, 4], "a9", "a11"])");

    ScriptBroadcaster::ItemBase* failed = nullptr;
    juce::String text;
    std::tie (failed, text) = broadcaster ("a")->errorBroadcaster.getLastValue();
    ASSERT_NE (failed, nullptr);
    EXPECT_EQ (failed->getItemType().toString(), "Other Broadcaster");
    EXPECT_EQ (text, "a: no broadcaster");
}

TEST_F (ScriptBroadcasterTest, TheEngineRecordsEachSendingPlaceOnce)
{
    ASSERT_TRUE (run ("const b = Engine.createBroadcaster({id: \"b\", args: [\"v\"]});\n"
                      "Globals.b = b;\n"
                      "for (i = 0; i < 3; i++) b.sendMessage(i, true);\n"
                      "b.sendMessage(4, true);\n"
                      "b.v = 5;\n"
                      "b.v = 6;\n"
                      "b.addListener(0, \"late\", function(v) { Globals.log.push(v); });")
                     .wasOk());

    auto* b = broadcaster();
    auto sources = b->getSources();
    ASSERT_EQ (sources.size(), 1);
    EXPECT_EQ (sources[0]->getItemType().toString(), "ScriptFunctionCalls");
    EXPECT_EQ (sources[0]->metadata.colour, 0xffc65638u);

    auto children = sources[0]->createChildArray();
    ASSERT_EQ (children.size(), 4);
    auto* first = dynamic_cast<ScriptBroadcaster::ScriptCallListener::ScriptCallItem*> (children[0].getObject());
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->functionId.toString(), "sendMessage");

    // the call source has no states: the late target gets no initial call
    EXPECT_EQ (log(), "[]");
}

TEST_F (ScriptBroadcasterTest, TheDebuggersValueTextSendsWhatItReads)
{
    ASSERT_TRUE (run ("Globals.b = Engine.createBroadcaster({x: 1, y: \"a\"});\n"
                      "Globals.b.addListener(0, \"cb\", function(x, y) { Globals.log.push([x, y]); });")
                     .wasOk());

    auto* b = broadcaster();
    EXPECT_EQ (b->getValueText(), R"(1, "a")");

    EXPECT_TRUE (b->sendFromText ("2, \"b\"").wasOk());
    EXPECT_EQ (log(), R"([[1, "a"], [2, "b"]])");

    EXPECT_TRUE (b->sendFromText ("2, )").failed());
    EXPECT_EQ (b->sendFromText ("1, 2, 3").getErrorMessage(), "argument amount mismatch. Expected: 2");
    EXPECT_EQ (log(), R"([[1, "a"], [2, "b"]])");
}

TEST_F (ScriptBroadcasterTest, CountsDeliveriesAndStopsAtItsBreakpoint)
{
    struct Listener : public JavascriptThreadPool::BreakpointListener
    {
        void breakpointStateChanged (const juce::Identifier& id, int, bool isStopped) override
        {
            if (isStopped)
                stoppedAt = id.toString();
            else if (stoppedAt.isNotEmpty())
                resumed = true;
        }

        juce::String stoppedAt;
        bool resumed = false;
    } listener;

    ASSERT_TRUE (run ("Globals.b = Engine.createBroadcaster({id: \"stops\", args: [\"v\"]});\n"
                      "Globals.b.addListener(0, \"cb\", function(v) { Globals.log.push(v); });\n"
                      "Globals.b.sendMessage(1, true);\n"
                      "Globals.b.sendMessage(2, true);")
                     .wasOk());

    auto* b = broadcaster();
    EXPECT_EQ (b->getMessageCounter(), 2);

    auto& pool = JavascriptThreadPool::getOrCreate (mc);
    pool.addBreakpointListener (&listener);
    b->setBreakpoint (true);
    renderHostBlock();
    evaluateWith (*script, {}, "Globals.b.sendAsyncMessage(3)");

    // the scripting thread holds the script lock while it stands at the breakpoint
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return listener.stoppedAt.isNotEmpty(); }, 5000));
    EXPECT_EQ (listener.stoppedAt, "stops");

    pool.resumeFromBreakpoint();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return listener.resumed && global ("log").size() == 3; }, 5000));
    EXPECT_EQ (b->getMessageCounter(), 3);
    pool.removeBreakpointListener (&listener);
}
} // namespace
} // namespace norvo::test
