/*
 * Drives broadcasters through scripts attached to live modules, then checks what the scripts'
 * targets heard. Most tests run one pattern: a script creates `Globals.b`, adds a target that
 * pushes its arguments to `Globals.log`, and attaches a source; C++ then changes the module and
 * turns the message loop until the entry arrives. A target present when a source is attached gets
 * the source's present state, except from the EQ source, so tests check that first and usually
 * clear the log before making changes. Later tests put a second thread beside the message thread
 * to check how long modules and sources live during a read or delivery.
 */
#include "scripting/api/tests/ScriptBroadcasterTestSupport.h"

#include "engine/core/controller/LockHelpers.h"
#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "engine/data/Table.h"
#include "engine/modules/effects/fx/CurveEq.h"
#include "engine/modules/effects/fx/GainEffect.h"
#include "engine/modules/synths/SynthKeys.h"
#include "engine/sampler/ModulatorSampler.h"
#include "scripting/api/ScriptBroadcaster_Modules.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace norvo::test
{
namespace
{
// Does its work in the constructor so that it can serve as a base class: bases are constructed in
// the order they are listed, so the sampler type is registered before `ScriptBroadcasterTest` is
// constructed and before the fixture asks the factory for a sampler.
struct SamplerTypeRegistered
{
    SamplerTypeRegistered() { ModulatorSampler::registerModuleCreator(); }
};

// `SamplerTypeRegistered` has to stay first in the base list, since swapping the bases would
// register the type after the other base was built. Construction then goes on with the member
// initializers, which add gain1, gain2, delay and eq to the effect chain in that order, and ends
// with the constructor body, which adds Velocity and Sampler.
class ScriptBroadcasterModulesTest : private SamplerTypeRegistered,
                                     public ScriptBroadcasterTest
{
protected:
    // Uses `EXPECT_TRUE` because googletest's `ASSERT_` macros return from the function and can't
    // be used in a constructor. A failed `add` is therefore reported while the test body still
    // runs.
    ScriptBroadcasterModulesTest()
    {
        auto* gains = mc.chain->getGainChain().getFactoryType();
        // The factory creates by index, so the type id is first turned into its index. The last
        // argument is the id by which the scripts find the module, as in
        // `attachToModuleParameter("Velocity", ...)`.
        velocity = gains->createProcessor (gains->getProcessorTypeIndex (ModulatorTypeIds::Velocity), "Velocity");
        EXPECT_TRUE (mc.chain->getGainChain().getHandler()->add (velocity, nullptr));

        auto* synths = mc.chain->getFactoryType();
        // No pointer to the sampler is kept: a test that needs the object looks it up by the id
        // "Sampler".
        EXPECT_TRUE (mc.chain->getHandler()->add (synths->createProcessor (synths->getProcessorTypeIndex (SynthTypeIds::StreamingSampler), "Sampler"), nullptr));
    }

    // Runs the message loop until the log holds n entries.
    bool waitForLog (int n)
    {
        // Returns false if the entries don't come within the limit. It stops at n or more, so it
        // can't show that nothing further follows; callers compare the whole log afterwards for
        // that.
        return brindle::test::runMessageLoopUntil ([&] { return logSize() >= n; }, 5000);
    }

    // Puts a new array in place of the old one by running script code. Without it, entries from
    // attaching would count towards `waitForLog` and let it return before the change under test
    // has arrived.
    void clearLog() { execute (*script, "Globals.log = [];", "0"); }

    // These initializers use `mc`, which belongs to the base fixture and is already constructed
    // when they run. The ids given here are the names the scripts attach to.
    norvo::GainEffect* gain1 = addTo<norvo::GainEffect> (mc.chain->getEffectChain(), EffectTypeIds::SimpleGain, "gain1");
    norvo::GainEffect* gain2 = addTo<norvo::GainEffect> (mc.chain->getEffectChain(), EffectTypeIds::SimpleGain, "gain2");
    Processor* delay = addTo<Processor> (mc.chain->getEffectChain(), EffectTypeIds::Delay, "delay");
    CurveEq* eq = addTo<CurveEq> (mc.chain->getEffectChain(), EffectTypeIds::CurveEq, "eq");
    Processor* velocity = nullptr;
};

// Goes between the line that creates `Globals.b` and the line that attaches the source, so the
// target is there to receive the state sent on attaching. It takes three arguments; tests whose
// broadcaster has one or two write their own listener.
const char* const logger = "Globals.b.addListener(0, \"log\", function(a, b, c) { Globals.log.push([a, b, c]); });\n";

// The script asks for "Gain" before "Enabled", yet the log starts with "Enabled". Its value is the
// reverse of the bypass: `setBypassed(true)` arrives as 0.0 and `setBypassed(false)` as 1.0.
TEST_F (ScriptBroadcasterModulesTest, ModuleParametersArriveQueuedInOrderAndEnabledFollowsBypass)
{
    ASSERT_TRUE (run (juce::String ("Globals.b = Engine.createBroadcaster({id: \"m\", args: [\"p\", \"id\", \"v\"]});\n") + logger
                      + "Globals.b.attachToModuleParameter(\"gain1\", [\"Gain\", \"Enabled\"], \"src\");")
                     .wasOk());

    // the special state first, then the attributes
    EXPECT_EQ (log(), R"([["gain1", "Enabled", 1.0], ["gain1", "Gain", 0.0]])");
    // Two followed parameters share one set of values, so the queue has to be on. Unqueued
    // asynchronous sends coalesce: sends of 1, 2 and 3 can arrive as 3 alone, and here a Gain
    // message could swallow an Enabled one.
    EXPECT_TRUE (broadcaster()->isQueueEnabled());
    clearLog();

    // Each change is waited for before the next is made, so the expected order doesn't depend on
    // whether two pending changes to one parameter would be merged.
    gain1->setAttribute (norvo::GainEffect::Gain, -6.0f, juce::sendNotificationAsync);
    ASSERT_TRUE (waitForLog (1));
    gain1->setAttribute (norvo::GainEffect::Gain, -12.0f, juce::sendNotificationAsync);
    ASSERT_TRUE (waitForLog (2));
    gain1->setBypassed (true, juce::sendNotificationAsync);
    ASSERT_TRUE (waitForLog (3));
    gain1->setBypassed (false, juce::sendNotificationAsync);
    ASSERT_TRUE (waitForLog (4));
    // Lets jobs still waiting on the scripting thread run before the comparison, so a surplus
    // delivery would show up as a fifth entry.
    drainScriptingThread();

    EXPECT_EQ (log(), R"([["gain1", "Gain", -6.0], ["gain1", "Gain", -12.0], ["gain1", "Enabled", 0.0], ["gain1", "Enabled", 1.0]])");
}

// The listener fails for negative values before it reaches its `push`. Attaching logs 0.0, then
// -6.0 fails and logs nothing, then 3.0 is logged, which gives `[0.0, 3.0]` and shows that the
// target was still attached after failing.
TEST_F (ScriptBroadcasterModulesTest, AFailingTargetOfAModuleSourceIsLoggedAndStaysAttached)
{
    ASSERT_TRUE (run ("Globals.b = Engine.createBroadcaster({id: \"m\", args: [\"p\", \"id\", \"v\"]});\n"
                      "Globals.b.addListener(0, \"fails\", function(p, id, v) { if (v < 0) Globals.missing.call(); Globals.log.push(v); });\n"
                      "Globals.b.attachToModuleParameter(\"gain1\", \"Gain\", \"src\");")
                     .wasOk());

    auto* b = broadcaster();
    gain1->setAttribute (norvo::GainEffect::Gain, -6.0f, juce::sendNotificationAsync);
    // The failure happens in an asynchronous delivery, so it has to be waited for.
    // `errorBroadcaster` holds a pair of failed item and message, and the item stays null until a
    // target has failed.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([b] { return std::get<0> (b->errorBroadcaster.getLastValue()) != nullptr; }, 5000));

    ScriptBroadcaster::ItemBase* failed = nullptr;
    juce::String text;
    std::tie (failed, text) = b->errorBroadcaster.getLastValue();
    EXPECT_EQ (failed->metadata.id.toString(), "fails");
    EXPECT_TRUE (consoleContains (text)) << text;

    gain1->setAttribute (norvo::GainEffect::Gain, 3.0f, juce::sendNotificationAsync);
    // Waits for two entries because the log was not cleared: the 0.0 from attaching is the first
    // of them.
    ASSERT_TRUE (waitForLog (2));
    EXPECT_EQ (log(), "[0.0, 3.0]");
}

TEST_F (ScriptBroadcasterModulesTest, IndexesAreSentAsIndexesAndALateTargetGetsNames)
{
    // Gives gain2 a Delay that differs from gain1's 0.0, so the log tells the two modules' states
    // apart. It is set before the script runs and without notification, so the source picks it up
    // as state when it is attached.
    gain2->setAttribute (norvo::GainEffect::Delay, 20.0f, juce::dontSendNotification);

    ASSERT_TRUE (run (juce::String ("Globals.b = Engine.createBroadcaster({id: \"m\", args: [\"p\", \"id\", \"v\"]});\n") + logger
                      + "Globals.b.attachToModuleParameter([\"gain1\", \"gain2\"], [1, \"Gain\"], \"src\");\n"
                        "Globals.late = [];\n"
                        "Globals.b.addListener(0, \"late\", function(a, b, c) { Globals.late.push([a, b, c]); });")
                     .wasOk());

    // a list with an integer sends every id as an index
    EXPECT_EQ (log(), R"([["gain1", 1, 0.0], ["gain1", 0, 0.0], ["gain2", 1, 20.0], ["gain2", 0, 0.0]])");
    // The same source describes its state differently here: the target present on attaching got
    // indexes 1 and 0, while one added afterwards gets the names "Delay" and "Gain" for the same
    // values.
    EXPECT_EQ (juce::JSON::toString (global ("late"), true), R"([["gain1", "Delay", 0.0], ["gain1", "Gain", 0.0], ["gain2", "Delay", 20.0], ["gain2", "Gain", 0.0]])");
}

// A refused attachment is not a script error: `run` still succeeds, and the refusal shows in the
// console and in the broadcaster's unchanged state.
TEST_F (ScriptBroadcasterModulesTest, RefusesBadAttachmentsWithItsOwnWordsAndAttachesNothing)
{
    // One row is one script: `args` becomes the broadcaster's argument list, `attach` is the call
    // made on `Globals.b`, and `error` is text the console must contain afterwards.
    struct Case
    {
        const char* args;
        const char* attach;
        const char* error;
    };

    // Rows with a list check that one good entry doesn't rescue the call: `[0, 100]` is refused
    // for 100 and `[0, 1e300]` for its second index. Index 1 is refused on "Velocity" although 0
    // is a valid table there. Event names are compared by case, so "bandadded" is unknown while
    // "BandAdded" is listed as supported. The sample map refusal quotes a list as a whole,
    // including its valid entries.
    const Case cases[] = {
        { "[\"p\", \"id\", \"v\"]", "attachToModuleParameter(\"gain1\", 2.5, \"s\")", "unknown parameter ID: 2.5" },
        { "[\"p\", \"id\", \"v\"]", "attachToModuleParameter(\"gain1\", 65536, \"s\")", "unknown parameter ID: 65536" },
        { "[\"p\", \"id\", \"v\"]", "attachToModuleParameter(\"gain1\", [0, 100], \"s\")", "unknown parameter ID: 100" },
        { "[\"p\", \"id\", \"v\"]", "attachToModuleParameter(\"gain1\", -1, \"s\")", "unknown parameter ID: -1" },
        { "[\"p\", \"id\", \"v\"]", "attachToModuleParameter([\"gain1\", \"delay\"], \"Gain\", \"s\")", "the modules must have the same type" },
        { "[\"p\", \"id\", \"v\"]", "attachToModuleParameter(\"nowhere\", \"Gain\", \"s\")", "Can't find module with ID nowhere" },
        { "[\"p\", \"v\"]", "attachToModuleParameter(\"gain1\", \"Gain\", \"s\")", "it needs three parameters (processorId, parameterId, value)" },
        { "[\"p\", \"i\", \"v\"]", "attachToComplexData(\"AudioFile\", \"Velocity\", 0, \"s\")", "dataTypeAndEvent must be formatted like `AudioFile.Content`" },
        { "[\"p\", \"i\", \"v\"]", "attachToComplexData(\".Content\", \"Velocity\", 0, \"s\")", "dataTypeAndEvent must be formatted like `AudioFile.Content`" },
        { "[\"p\", \"i\", \"v\"]", "attachToComplexData(\"AudioFile.\", \"Velocity\", 0, \"s\")", "dataTypeAndEvent must be formatted like `AudioFile.Content`" },
        { "[\"p\", \"i\", \"v\"]", "attachToComplexData(\"Tables.Content\", \"Velocity\", 0, \"s\")", "Tables is not a complex data type. Supported Types: Table, SliderPack, AudioFile, Filter, DisplayBuffer" },
        { "[\"p\", \"i\", \"v\"]", "attachToComplexData(\"Table.Content\", \"Velocity\", -1, \"s\")", "illegal index: -1" },
        { "[\"p\", \"i\", \"v\"]", "attachToComplexData(\"Table.Content\", \"Velocity\", 1, \"s\")", "illegal index: 1" },
        // an index past the int range is told as the nearest int, a NaN as no index
        { "[\"p\", \"i\", \"v\"]", "attachToComplexData(\"Table.Content\", \"Velocity\", 1e10, \"s\")", "illegal index: 2147483647" },
        { "[\"p\", \"i\", \"v\"]", "attachToComplexData(\"Table.Content\", \"Velocity\", [0, 1e300], \"s\")", "illegal index: 2147483647" },
        { "[\"p\", \"i\", \"v\"]", "attachToComplexData(\"Table.Content\", \"Velocity\", -1e10, \"s\")", "illegal index: -2147483648" },
        { "[\"p\", \"i\", \"v\"]", "attachToComplexData(\"Table.Content\", \"Velocity\", Math.sqrt(-1), \"s\")", "illegal index: -1" },
        { "[\"p\", \"i\", \"v\"]", "attachToComplexData(\"Table.Content\", \"gain1\", 0, \"s\")", "gain1 is not a complex data module" },
        { "[\"p\", \"v\"]", "attachToComplexData(\"Table.Content\", \"Velocity\", 0, \"s\")", "it needs three parameters (processorId, index, value)" },
        { "[\"t\", \"v\"]", "attachToEqEvents(\"eq\", \"bandadded\", \"s\")", "bandadded is not a valid EQ event type. Supported Types: BandAdded, BandRemoved, BandSelected, FFTEnabled" },
        { "[\"t\", \"v\"]", "attachToEqEvents(\"gain1\", \"\", \"s\")", "gain1 is not an EQ" },
        { "[\"t\", \"v\", \"x\"]", "attachToEqEvents(\"eq\", \"\", \"s\")", "it needs two parameters (eventType, value)" },
        { "[\"e\", \"s\", \"d\"]", "attachToSampleMap(\"Sampler\", 2.0, \"s\")", "unknown eventTypes: " },
        { "[\"e\", \"s\", \"d\"]", "attachToSampleMap(\"Sampler\", [\"SampleMapChanged\", \"Nothing\"], \"s\")", "unknown eventTypes: [\"SampleMapChanged\", \"Nothing\"]" },
        { "[\"e\", \"s\", \"d\"]", "attachToSampleMap(\"Sampler\", [], \"s\")", "unknown eventTypes: []" },
        { "[\"e\", \"s\", \"d\"]", "attachToSampleMap(\"gain1\", \"SampleMapChanged\", \"s\")", "the modules must be samplers" },
        { "[\"p\", \"m\"]", "attachToRoutingMatrix(\"Velocity\", \"s\")", "the modules must have a routing matrix" },
        { "[\"p\", \"m\", \"x\"]", "attachToRoutingMatrix(\"gain1\", \"s\")", "it needs two parameters (processorId, matrix)" },
        { "[\"a\"]", "attachToProcessingSpecs(\"s\")", "it needs two parameters (sampleRate, blockSize)" },
        { "[\"a\", \"b\"]", "attachToNonRealtimeChange(\"s\")", "it needs a single parameter (bool isNonRealtime)" },
    };

    for (const auto& c : cases)
    {
        // All rows use the broadcaster id "refused", so a message left over from the row before
        // would satisfy the prefix check below. The message loop is turned first, to let anything
        // still pending arrive before the history is cleared.
        brindle::test::runMessageLoopFor (0);
        mc.getConsoleHandler().clearHistory();
        ASSERT_TRUE (run (juce::String ("Globals.b = Engine.createBroadcaster({id: \"refused\", args: ") + c.args + "});\nGlobals.b." + c.attach + ";").wasOk());
        EXPECT_TRUE (consoleContains ("refused: ")) << c.attach;
        EXPECT_TRUE (consoleContains (c.error)) << c.attach;
        EXPECT_TRUE (broadcaster()->getSources().isEmpty()) << c.attach;
        // An accepted `attachToNonRealtimeChange` switches the broadcaster to realtime mode, so a
        // refused attachment must not leave that mode behind.
        EXPECT_FALSE (broadcaster()->isRealtimeMode()) << c.attach;
    }
}

// The second argument is an object the script can question, not a number: the listener asks where
// source channel 0 goes. Both modules start with 0 going to 0, and after `addConnection (0, 1)`
// gain2 reports 1.
TEST_F (ScriptBroadcasterModulesTest, ARoutingChangeSendsTheModuleAndItsMatrix)
{
    ASSERT_TRUE (run ("Globals.b = Engine.createBroadcaster({id: \"routing\", args: [\"p\", \"m\"]});\n"
                      "Globals.b.addListener(0, \"log\", function(p, m) { Globals.log.push([p, m.getDestinationChannelForSource(0)]); });\n"
                      "Globals.b.attachToRoutingMatrix([\"gain1\", \"gain2\"], \"src\");")
                     .wasOk());

    EXPECT_EQ (log(), R"([["gain1", 0], ["gain2", 0]])");
    EXPECT_TRUE (broadcaster()->isQueueEnabled());
    clearLog();

    // changes made while the modules were set up may still be on their way: the newest counts
    ASSERT_TRUE (dynamic_cast<RoutableProcessor*> (gain2)->getMatrix().addConnection (0, 1));
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return log().endsWith (R"(["gain2", 1]])"); }, 5000)) << log();
    // Only gain2's matrix was changed, so gain1 must not turn up with the new destination.
    EXPECT_FALSE (log().contains (R"(["gain1", 1])"));
}

TEST_F (ScriptBroadcasterModulesTest, ARoutingMessageCarriesTheModulesNewIdWhichALateTargetGetsToo)
{
    ASSERT_TRUE (run ("Globals.b = Engine.createBroadcaster({id: \"routing\", args: [\"p\", \"m\"]});\n"
                      "Globals.b.attachToRoutingMatrix(\"gain2\", \"src\");\n"
                      "Globals.b.addListener(0, \"log\", function(p, m) { Globals.log.push(p); });")
                     .wasOk());
    EXPECT_EQ (log(), R"(["gain2"])") << "a target added after the source gets its state";
    clearLog();

    // Renaming alone doesn't update what the source has stored. A target added now still hears
    // "gain2"; the matrix change further down sends a message with the new id, and from then on a
    // late target hears "renamed".
    gain2->setId ("renamed");
    execute (*script, "Globals.late = []; Globals.b.addListener(0, \"late\", function(p, m) { Globals.late.push(p); });", "0");
    EXPECT_EQ (juce::JSON::toString (global ("late"), true), R"(["gain2"])") << "the id stored at attach time";

    ASSERT_TRUE (dynamic_cast<RoutableProcessor*> (gain2)->getMatrix().addConnection (0, 1));
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return log().contains ("renamed"); }, 5000)) << log();

    // `Globals.late` is emptied again because the target "late" is still attached and pushes into
    // the same array when a routing message reaches it. The new target has an id of its own and
    // adds exactly the state it gets on being added.
    execute (*script, "Globals.late = []; Globals.b.addListener(0, \"later\", function(p, m) { Globals.late.push(p); });", "0");
    EXPECT_EQ (juce::JSON::toString (global ("late"), true), R"(["renamed"])") << "the id of the last routing message";
}

// The script's thread changes a followed matrix and adds a late target again and again while the
// message thread delivers the matrix's change messages: each message and each late target's state
// carries the module's id.
TEST_F (ScriptBroadcasterModulesTest, RoutingMessagesBesideLateTargetsOnTheScriptsThreadEachCarryTheModulesId)
{
    ASSERT_TRUE (run ("Globals.b = Engine.createBroadcaster({id: \"routing\", args: [\"p\", \"m\"]});\n"
                      "Globals.b.attachToRoutingMatrix(\"gain2\", \"src\");\n"
                      "Globals.b.addListener(0, \"log\", function(p, m) { Globals.log.push(p); });\n"
                      "Globals.late = [];")
                     .wasOk());
    clearLog();

    auto& matrix = dynamic_cast<RoutableProcessor*> (gain2)->getMatrix();
    // An even number of rounds leaves the matrix as it was found: round 0 adds the connection and
    // round 999, the last, removes it.
    constexpr int numRounds = 1000;
    std::atomic<bool> done { false };

    std::thread scriptsThread ([&] {
        for (int i = 0; i < numRounds; ++i)
        {
            // Held for the whole round, so the matrix change and the script that adds and removes
            // the target happen under one hold of the script lock.
            const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
            // Adding and removing by turns makes every round a real change, which is why each call
            // is expected to return true.
            EXPECT_TRUE (i % 2 == 0 ? matrix.addConnection (0, 1) : matrix.removeConnection (0, 1));
            // The new target is called with the source's state while it is being added, and is
            // removed at once. Each round therefore puts exactly one entry into `Globals.late`,
            // 1000 in all.
            execute (*script, "Globals.b.addListener(0, \"late\", function(p, m) { Globals.late.push(p); }); Globals.b.removeListener(\"late\");", "0");
        }

        done = true;
    });

    // The test's own thread has to keep the message loop turning while the other thread works,
    // since that is where the matrix's change messages are delivered. Joining straight away would
    // leave the two sides with nothing to overlap.
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return done.load(); }, 60000));
    // Joined whether or not the wait succeeded, because destroying a `std::thread` that is still
    // joinable ends the program.
    scriptsThread.join();
    brindle::test::runMessageLoopFor (20);
    drainScriptingThread();

    const auto late = juce::JSON::toString (global ("late"), true);
    // The expected text is built from an array of 1000 copies of "gain2", so both a wrong id and a
    // wrong number of entries would fail the comparison.
    EXPECT_EQ (late, juce::JSON::toString (juce::Array<juce::var> (std::vector<juce::var> (numRounds, "gain2").data(), numRounds), true));
    EXPECT_FALSE (log().isEmpty());
    // How many routing messages arrive isn't fixed, so the log is not compared with a set text.
    // Brackets, quotes, commas and spaces are stripped, then the id: `["gain2", "gain2"]` becomes
    // `gain2gain2` and then nothing, while letters of another id would remain.
    EXPECT_EQ (log().removeCharacters ("[]\", ").replace ("gain2", ""), "");
}

TEST_F (ScriptBroadcasterModulesTest, AProcessingSpecSourceHandsOverTheCurrentSpecWhenItIsAttached)
{
    // Has to come before the script, because the test is about a spec that was already in force
    // when the source was attached.
    mc.prepareToPlay (44100.0, 512);
    ASSERT_TRUE (run ("Globals.b = Engine.createBroadcaster({id: \"spec\", args: [\"rate\", \"block\"]});\n"
                      "Globals.b.addListener(0, \"log\", function(rate, block) { Globals.log.push([rate, block]); });\n"
                      "Globals.b.attachToProcessingSpecs(\"src\");")
                     .wasOk());

    // no second prepare: attaching alone hands the current sample rate and block size over
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return log().contains ("[44100.0, 512]"); }, 5000)) << log();
}

// The message loop isn't turned between the two `prepareToPlay` calls, so the first spec may or
// may not be delivered. The check therefore looks at the end of the log, which must be `[96000.0,
// 128]`.
TEST_F (ScriptBroadcasterModulesTest, TheNewestProcessingSpecArrivesAndALateTargetGetsTheLast)
{
    ASSERT_TRUE (run ("Globals.b = Engine.createBroadcaster({id: \"spec\", args: [\"rate\", \"block\"]});\n"
                      "Globals.b.addListener(0, \"log\", function(rate, block) { Globals.log.push([rate, block]); });\n"
                      "Globals.b.attachToProcessingSpecs(\"src\");")
                     .wasOk());

    mc.prepareToPlay (48000.0, 256);
    mc.prepareToPlay (96000.0, 128);

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return log().endsWith ("[96000.0, 128]]"); }, 5000)) << log();
    // With the queue off a newer spec may replace one not yet delivered, which suits a source
    // where the latest value is what counts.
    EXPECT_FALSE (broadcaster()->isQueueEnabled());

    execute (*script, "Globals.late = []; Globals.b.addListener(0, \"late\", function(rate, block) { Globals.late.push([rate, block]); });", "0");
    EXPECT_EQ (juce::JSON::toString (global ("late"), true), "[[96000.0, 128]]");
}

// The syncer is added before the source, as the source checks the existing targets when it is
// attached. The gain starts at 0.0, so 1.0 after the first block can only come from the switch,
// and 0.0 after the second shows that switching back is delivered too.
TEST_F (ScriptBroadcasterModulesTest, TheOfflineSwitchReachesARealtimeTargetOnTheApplyingThread)
{
    ASSERT_TRUE (run ("Globals.b = Engine.createBroadcaster({id: \"offline\", args: [\"isNonRealtime\"]});\n"
                      "Globals.b.addModuleParameterSyncer(\"gain1\", \"Gain\", \"sync\");\n"
                      "Globals.b.attachToNonRealtimeChange(\"src\");")
                     .wasOk());

    EXPECT_TRUE (broadcaster()->isRealtimeMode());

    // the syncer writes the switch's state (1 offline) into the gain within the block
    mc.requestNonRealtimeMode (true);
    // The gain is read directly after this call, with no wait on the message loop: the write has
    // to be done by the time the block has been rendered.
    renderHostBlock();
    EXPECT_EQ (gain1->getAttribute (norvo::GainEffect::Gain), 1.0f);

    mc.requestNonRealtimeMode (false);
    renderHostBlock();
    EXPECT_EQ (gain1->getAttribute (norvo::GainEffect::Gain), 0.0f);
}

// The target itself is accepted, since an ordinary function is fine for other sources. The refusal
// comes on attaching, and it must leave neither a source nor realtime mode behind.
TEST_F (ScriptBroadcasterModulesTest, TheNonRealtimeSourceRefusesATargetThatIsNotInline)
{
    ASSERT_TRUE (run ("Globals.b = Engine.createBroadcaster({id: \"offline\", args: [\"isNonRealtime\"]});\n"
                      "Globals.b.addListener(0, \"plain\", function(v) { Globals.log.push(v); });\n"
                      "Globals.b.attachToNonRealtimeChange(\"src\");")
                     .wasOk());

    EXPECT_TRUE (consoleContains ("offline: You need to use inline functions in order to ensure realtime safe execution"));
    EXPECT_TRUE (broadcaster()->getSources().isEmpty());
    EXPECT_FALSE (broadcaster()->isRealtimeMode());
}

TEST_F (ScriptBroadcasterModulesTest, ATableEditSendsItsBase64Text)
{
    auto* table = dynamic_cast<ProcessorWithExternalData*> (velocity)->getTable (0);
    ASSERT_NE (table, nullptr);
    // Taken before attaching, because this text is what the target must receive as the table's
    // present state.
    const auto before = table->exportContentAsString();

    ASSERT_TRUE (run (juce::String ("Globals.b = Engine.createBroadcaster({id: \"table\", args: [\"p\", \"i\", \"v\"]});\n") + logger
                      + "Globals.b.attachToComplexData(\"Table.Content\", \"Velocity\", 0, \"src\");")
                     .wasOk());

    EXPECT_EQ (log(), "[[\"Velocity\", 0, \"" + before + "\"]]");
    // One table is followed, so there is nothing for its messages to displace but older content of
    // the same table, and the queue stays off.
    EXPECT_FALSE (broadcaster()->isQueueEnabled());
    clearLog();

    table->addTablePoint (0.5f, 0.25f);
    const auto after = table->exportContentAsString();
    // Makes sure the edit really altered the exported text; otherwise the final comparison
    // couldn't tell a new message from the old content.
    ASSERT_NE (after, before);
    ASSERT_TRUE (waitForLog (1));
    drainScriptingThread();

    EXPECT_EQ (log(), "[[\"Velocity\", 0, \"" + after + "\"]]");
}

TEST_F (ScriptBroadcasterModulesTest, ADisplaySourceSendsThePostedPosition)
{
    auto* table = dynamic_cast<ProcessorWithExternalData*> (velocity)->getTable (0);
    ASSERT_NE (table, nullptr);

    ASSERT_TRUE (run (juce::String ("Globals.b = Engine.createBroadcaster({id: \"table\", args: [\"p\", \"i\", \"v\"]});\n") + logger
                      + "Globals.b.attachToComplexData(\"Table.Display\", \"Velocity\", 0, \"src\");")
                     .wasOk());

    // the position before any was posted is 1
    EXPECT_EQ (log(), R"([["Velocity", 0, 1.0]])");
    clearLog();

    // Posts a position without touching the table's points. The number sent with the event arrives
    // as the third argument, where a "Table.Content" source puts the exported text.
    table->sendComplexDataEvent (ComplexDataUIUpdaterBase::EventType::DisplayPosition, 0.25, juce::sendNotificationAsync);
    ASSERT_TRUE (waitForLog (1));
    drainScriptingThread();

    EXPECT_EQ (log(), R"([["Velocity", 0, 0.25]])");
}

TEST_F (ScriptBroadcasterModulesTest, AModulatorsIntensityIsFollowed)
{
    ASSERT_TRUE (run (juce::String ("Globals.b = Engine.createBroadcaster({id: \"m\", args: [\"p\", \"id\", \"v\"]});\n") + logger
                      + "Globals.b.attachToModuleParameter(\"Velocity\", \"Intensity\", \"src\");")
                     .wasOk());

    EXPECT_EQ (log(), R"([["Velocity", "Intensity", 1.0]])");
    clearLog();

    // "Intensity" is set through the `Modulation` interface and not through `setAttribute`, yet it
    // has to reach the source like any other parameter id.
    dynamic_cast<Modulation*> (velocity)->setIntensity (0.5f);
    ASSERT_TRUE (waitForLog (1));
    drainScriptingThread();

    EXPECT_EQ (log(), R"([["Velocity", "Intensity", 0.5]])");
}

// Two broadcasters follow the same EQ with different event lists, so one series of edits tests
// both: `Globals.b` must hear of them and `Globals.s`, which asked for "BandSelected", must stay
// silent.
TEST_F (ScriptBroadcasterModulesTest, AnEqSendsOnlyTheEventsItWasAskedFor)
{
    ASSERT_TRUE (run ("Globals.b = Engine.createBroadcaster({id: \"added\", args: [\"t\", \"v\"]});\n"
                      "Globals.b.addListener(0, \"log\", function(t, v) { Globals.log.push([t, v]); });\n"
                      "Globals.b.attachToEqEvents(\"eq\", [\"BandAdded\", \"BandRemoved\"], \"src\");\n"
                      "Globals.selected = [];\n"
                      "Globals.s = Engine.createBroadcaster({id: \"selected\", args: [\"t\", \"v\"]});\n"
                      "Globals.s.addListener(0, \"log\", function(t, v) { Globals.selected.push([t, v]); });\n"
                      "Globals.s.attachToEqEvents(\"eq\", \"BandSelected\", \"src\");")
                     .wasOk());

    // attaching sends nothing
    EXPECT_EQ (log(), "[]");

    eq->addFilterBand (1000.0, 1.0);
    ASSERT_TRUE (waitForLog (1));
    // The value sent is the band's index: the first band arrives as 0 and this one as 1. Removing
    // index 0 then arrives as `["BandRemoved", 0]`.
    eq->addFilterBand (2000.0, 1.0);
    ASSERT_TRUE (waitForLog (2));
    eq->removeFilterBand (0);
    ASSERT_TRUE (waitForLog (3));
    drainScriptingThread();

    EXPECT_EQ (log(), R"([["BandAdded", 0], ["BandAdded", 1], ["BandRemoved", 0]])");
    EXPECT_EQ (juce::JSON::toString (global ("selected"), true), "[]");
}

TEST_F (ScriptBroadcasterModulesTest, ASampleMapSourceSendsTheSampleCount)
{
    ASSERT_TRUE (run (juce::String ("Globals.b = Engine.createBroadcaster({id: \"map\", args: [\"e\", \"s\", \"d\"]});\n") + logger
                      + "Globals.b.attachToSampleMap(\"Sampler\", \"SamplesAddedOrRemoved\", \"src\");")
                     .wasOk());

    // For this event the third argument is the number of samples, 0 for a sampler that has none
    // loaded. A single event type leaves the queue off, whereas two types switch it on.
    EXPECT_EQ (log(), R"([["SamplesAddedOrRemoved", "Sampler", 0]])");
    EXPECT_FALSE (broadcaster()->isQueueEnabled());
}

TEST_F (ScriptBroadcasterModulesTest, ClearingASampleMapSendsAnEmptyReference)
{
    ASSERT_TRUE (run (juce::String ("Globals.b = Engine.createBroadcaster({id: \"map\", args: [\"e\", \"s\", \"d\"]});\n") + logger
                      + "Globals.b.attachToSampleMap(\"Sampler\", [\"SampleMapChanged\", \"SamplesAddedOrRemoved\"], \"src\");")
                     .wasOk());

    // the count first, then the map; two entries queue
    EXPECT_EQ (log(), R"([["SamplesAddedOrRemoved", "Sampler", 0], ["SampleMapChanged", "Sampler", ""]])");
    EXPECT_TRUE (broadcaster()->isQueueEnabled());
    clearLog();

    auto* sampler = dynamic_cast<ModulatorSampler*> (findFirstProcessorWithId (mc.chain.get(), "Sampler"));
    ASSERT_NE (sampler, nullptr);
    sampler->getSampleMap().clear (juce::sendNotificationAsync);
    // Looks for the one entry and not for an exact log, since the clear may also report a sample
    // count. Emptying the log beforehand matters, because attaching had already logged the same
    // "SampleMapChanged" entry.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return log().contains ("SampleMapChanged"); }, 5000)) << log();
    drainScriptingThread();

    EXPECT_TRUE (log().contains (R"(["SampleMapChanged", "Sampler", ""])")) << log();
}

// A doomed module whose attribute changes reach its listeners, and which tells when its
// deletion has begun.
class FollowedWhileDeleted : public DeletedWhileRead
{
public:
    FollowedWhileDeleted (ProcessorModelHost* host, std::atomic<bool>& going) : DeletedWhileRead (host), deletionBegun (going)
    {
        // The tests change attribute 0, which the scripts follow under the name "Level", so one
        // slot is enough.
        setNumAttributeSlots (1);
    }

    // A derived destructor's body runs before its members and bases are destroyed, so the flag
    // goes up at the very start of the deletion, while the rest of the object is still there.
    ~FollowedWhileDeleted() override { deletionBegun = true; }

private:
    // Belongs to the test, which reads it after the module is gone; the flag must therefore
    // outlive the module.
    std::atomic<bool>& deletionBegun;
};

// A module source holds its module while it reads it: a builder that deletes the module on its
// own thread meanwhile leaves it whole until the read is done, and the value read arrives.
TEST_F (ScriptBroadcasterModulesTest, AModuleDeletedElsewhereStaysWholeWhileItsSourceReadsIt)
{
    // `beforeArming` runs before the hook is set, so nothing it does can set off the deletion.
    // `read` then causes the read that calls the hook, and is given `called` so that it can stop
    // turning the message loop once that has happened.
    struct Case
    {
        const char* name;
        std::function<void (Processor&)> beforeArming;
        std::function<void (const bool& called)> read; // the read during which the module goes
        const char* expectedLog;
    };

    const Case cases[] = {
        { "a late target's state", [] (Processor&) {},
          [this] (const bool&) { execute (*script, "Globals.b.addListener(0, \"late\", function(a, b, c) { Globals.log.push([a, b, c]); });", "0"); },
          R"([["Doomed", "Level", 0.25]])" },
        { "an attribute change", [] (Processor& m) { m.setAttribute (0, 0.5f, juce::sendNotificationAsync); },
          [] (const bool& called) { brindle::test::runMessageLoopUntil ([&] { return called; }, 5000); }, R"([["Doomed", "Level", 0.5]])" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::atomic<bool> deletionBegun { false }, removed { false };
        auto* doomed = new FollowedWhileDeleted (&mc, deletionBegun);
        ASSERT_TRUE (midiChain().getHandler()->add (doomed, nullptr));
        ASSERT_TRUE (run (juce::String ("Globals.b = Engine.createBroadcaster({id: \"m\", args: [\"p\", \"id\", \"v\"]});\n") + logger
                          + "Globals.b.attachToModuleParameter(\"Doomed\", \"Level\", \"src\");")
                         .wasOk());
        clearLog();
        c.beforeArming (*doomed);

        // Doesn't keep the module alive, so it can show at the end whether the module has really
        // gone.
        const juce::WeakReference<Processor> read (doomed);
        bool called = false, wholeWhileRead = false;
        std::thread builder;

        // The builder is not joined inside the read: a deletion that began waits for the
        // dispatcher's delivery which reads here.
        doomed->deleteWhileRead = [&] {
            called = true;
            builder = std::thread ([&] {
                midiChain().getHandler()->remove (doomed, true);
                removed = true;
            });

            // Gives the builder every chance to delete the module during the read. It ends when
            // the removal has returned, when the destructor has started, or after 20000 sleeps of
            // at least a millisecond, so a removal that waits for this read can't hang the test.
            for (int i = 0; i < 20000 && ! removed.load() && ! deletionBegun.load(); ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            // Taken at the end of the wait and while the read is still going on: a deletion that
            // begins after the hook has returned is allowed.
            wholeWhileRead = ! deletionBegun.load();
            return wholeWhileRead;
        };

        c.read (called);
        ASSERT_TRUE (called);

        if (builder.joinable())
            builder.join();

        EXPECT_TRUE (wholeWhileRead) << "the module was deleted while the source read it";

        drainScriptingThread();
        EXPECT_EQ (log(), juce::String (c.expectedLog));

        brindle::test::runMessageLoopFor (20);
        // The deletion may be finished later than `remove` returns, so the message loop is turned
        // before this check. The source's hold must last for the read alone: afterwards nothing
        // may keep the module.
        EXPECT_EQ (ModuleJobGate::peek (read), nullptr);
    }
}
// The message thread delivers a parameter change to a module source while another thread (the
// script's) removes the source: the removal returns only once the delivery is done, so the
// delivery reads the source whole and its value arrives; nothing arrives after the removal.
TEST_F (ScriptBroadcasterModulesTest, ASourceRemovedElsewhereWhileItsParameterChangeIsDeliveredGoesAfterIt)
{
    // Static because the module is not removed in this test: its destructor can run after the test
    // body has ended, and it would then write to a local that no longer exists.
    static std::atomic<bool> deletionBegun { false };
    auto* followed = new FollowedWhileDeleted (&mc, deletionBegun);
    ASSERT_TRUE (midiChain().getHandler()->add (followed, nullptr));
    ASSERT_TRUE (run (juce::String ("Globals.b = Engine.createBroadcaster({id: \"m\", args: [\"p\", \"id\", \"v\"]});\n") + logger
                      + "Globals.b.attachToModuleParameter(\"Doomed\", \"Level\", \"src\");")
                     .wasOk());
    clearLog();

    auto* b = broadcaster();
    ASSERT_NE (b, nullptr);
    std::atomic<bool> removed { false };
    bool called = false;
    std::thread remover;
    // Queued before the hook is set, so it is the delivery's read of the module, on the message
    // thread, that starts the remover.
    followed->setAttribute (0, 0.5f, juce::sendNotificationAsync);

    // Held inside the delivery's read of the module until the removal returned, or these turns
    // are over (a removal that waits for the delivery does not return before).
    followed->deleteWhileRead = [&] {
        called = true;
        remover = std::thread ([&] {
            b->removeAllSources();
            removed = true;
        });

        for (int i = 0; i < 200000 && ! removed.load(); ++i)
            std::this_thread::yield();

        return true;
    };

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return called; }, 5000));
    // Joined only now that the delivery has returned. Inside the hook a join would wait for a
    // removal that is itself waiting for the delivery to end.
    remover.join();
    drainScriptingThread();
    EXPECT_EQ (log(), R"([["Doomed", "Level", 0.5]])");

    followed->setAttribute (0, 0.75f, juce::sendNotificationAsync);
    // An absence can't be waited for, so the loop is simply given some time in which a 0.75 could
    // arrive. The log must still hold the 0.5 alone.
    brindle::test::runMessageLoopFor (50);
    drainScriptingThread();
    EXPECT_EQ (log(), R"([["Doomed", "Level", 0.5]])");
}
} // namespace
} // namespace norvo::test
