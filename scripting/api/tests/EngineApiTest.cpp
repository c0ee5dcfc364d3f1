/*
 * Exercises the Engine object that scripts call: conversions, limits, keyboard and macro settings,
 * overlay messages, all-notes-off functions and its table of methods. Tests evaluate expressions
 * in the fixture's script module, then compare the answer or the state of the controller behind
 * it. Where another controller or the bare method table is needed, they build a
 * ScriptingApi::Engine directly. Callbacks leave their results in Globals, and requests made to
 * the audio side show only after blocks were rendered. Two tests run a second thread against
 * repeated definitions of a capturing function to check that captured values stay whole and in
 * order.
 */
#include "scripting/api/tests/ScriptTestSupport.h"

#include <atomic>
#include <thread>

#include "engine/core/controller/CustomKeyboardState.h"
#include "engine/modules/synths/MacroControlBroadcaster.h"
#include "engine/resources/GlobalSettingManager.h"
#include "scripting/api/ScriptingApiEngine.h"
#include "norvoscript/NorvoJavascriptEngine.h"
#include "tests/support/ScratchHome.h"

namespace norvo::test
{
namespace
{
// GoogleTest builds a new fixture for each test, so the controller and the script module start
// fresh and no test depends on what another one set.
class EngineApiTest : public ScriptChainTest
{
protected:
    // The script member is initialised before this body runs, so the module is added first and
    // prepared afterwards. At 48000 Hz a millisecond is 48 samples, the figure behind the expected
    // values of the conversions.
    EngineApiTest() { mc.prepareToPlay (48000.0, blockSize); }

    // Evaluates an expression in the module's engine on the calling thread. A script error is
    // recorded as a test failure with the expression and its message, but the test goes on with
    // whatever value came back. It takes no lock itself, so a test that needs the script lock must
    // hold it around the call.
    juce::var eval (const juce::String& expression)
    {
        juce::Result r = juce::Result::ok();
        auto v = script.getScriptEngine()->evaluate (expression, &r);
        EXPECT_TRUE (r.wasOk()) << expression << ": " << r.getErrorMessage();
        return v;
    }

    JavascriptMidiProcessor& script = addScript ({});
};

TEST_F (EngineApiTest, ConversionsFollowTheirClosedForms)
{
    struct Case
    {
        const char* expression;
        // Its type chooses the comparison: a double is compared with a tolerance, an integer or a
        // string by its text.
        juce::var expected;
    };

    // At 120 BPM a quarter lasts 500 ms, or 24000 samples at 48000 Hz. A given tempo of 0 yields
    // the same 1.0 for 24000 samples, while -120 is used as it is and turns the sign. Tempo index
    // 19 is past the last name, yet its duration is the 500 ms of index 5. A gain of 0.000001
    // would be -120 dB and is held at -100, and -100 dB in turn gives a gain of exactly 0. Note
    // 69.9 gives the 440 Hz of note 69, so the fraction is cut off, not rounded.
    const std::vector<Case> cases {
        { "Engine.getSamplesForQuarterBeats(1)", 24000.0 },
        { "Engine.getQuarterBeatsForSamples(48000)", 2.0 },
        { "Engine.getMilliSecondsForQuarterBeats(1)", 500.0 },
        { "Engine.getQuarterBeatsForMilliSeconds(250)", 0.5 },
        { "Engine.getSamplesForMilliSeconds(10)", 480.0 },
        { "Engine.getMilliSecondsForSamples(48000)", 1000.0 },
        { "Engine.getQuarterBeatsForSamplesWithTempo(24000, 0)", 1.0 },
        { "Engine.getQuarterBeatsForSamplesWithTempo(24000, -120)", -1.0 },
        { "Engine.getSamplesForQuarterBeatsWithTempo(1, 60)", 48000.0 },
        { "Engine.getMilliSecondsForQuarterBeatsWithTempo(2, 240)", 500.0 },
        { "Engine.getQuarterBeatsForMilliSecondsWithTempo(1000, 60)", 1.0 },
        { "Engine.getMilliSecondsForTempo(5)", 500.0 },
        { "Engine.getMilliSecondsForTempo(19)", 500.0 },
        { "Engine.getMilliSecondsForTempo(0)", 2000.0 },
        { "Engine.getTempoName(18)", "1/64T" },
        { "Engine.getTempoName(19)", "Invalid" },
        { "Engine.getTempoName(-1)", "Invalid" },
        { "Engine.getMidiNoteName(0)", "C-2" },
        { "Engine.getMidiNoteName(60)", "C3" },
        { "Engine.getMidiNoteName(127)", "G8" },
        { "Engine.getMidiNoteName(128)", "" },
        { "Engine.getMidiNoteFromName(\"C-2\")", 0 },
        { "Engine.getMidiNoteFromName(\"C3\")", 60 },
        { "Engine.getMidiNoteFromName(\"G8\")", 127 },
        { "Engine.getMidiNoteFromName(\"c3\")", -1 },
        { "Engine.getGainFactorForDecibels(-100)", 0.0 },
        { "Engine.getGainFactorForDecibels(0)", 1.0 },
        { "Engine.getDecibelsForGainFactor(0)", -100.0 },
        { "Engine.getDecibelsForGainFactor(0.000001)", -100.0 },
        { "Engine.getDecibelsForGainFactor(1)", 0.0 },
        { "Engine.getFrequencyForMidiNoteNumber(69.9)", 440.0 },
        { "Engine.getFrequencyForMidiNoteNumber(81)", 880.0 },
        { "Engine.getPitchRatioFromSemitones(12)", 2.0 },
        { "Engine.getSemitonesFromPitchRatio(2)", 12.0 },
        { "Engine.getSemitonesFromPitchRatio(Engine.getPitchRatioFromSemitones(-7))", -7.0 },
        { "Engine.getSampleRate()", 48000.0 },
        { "Engine.getHostBpm()", 120.0 },
        { "Engine.getNumPluginChannels()", 2 },
        { "Engine.getMacroName(0)", "Undefined" },
        { "Engine.getMacroName(9)", "Undefined" },
        { "Engine.getLatencySamples()", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expression);
        const auto v = eval (c.expression);

        // The tolerance absorbs floating-point rounding, as in the case that converts -7 semitones
        // to a ratio and back.
        if (c.expected.isDouble())
            EXPECT_NEAR ((double) v, (double) c.expected, 1.0e-9);
        else
            EXPECT_EQ (v.toString(), c.expected.toString());
    }
}

TEST_F (EngineApiTest, TimeConversionsBeforeTheFirstPrepareAnswerZero)
{
    // The fixture's controller is already prepared, so this test needs one that never had
    // prepareToPlay called.
    SynthTestController unprepared;
    ScriptingApi::Engine e (unprepared.chain.get());

    EXPECT_EQ (e.getMilliSecondsForSamples (100.0), 0.0);
    EXPECT_EQ (e.getQuarterBeatsForSamples (100.0), 0.0);
    // This conversion and the next neither take nor give samples, yet they answer zero as well
    // while there is no sample rate.
    EXPECT_EQ (e.getQuarterBeatsForMilliSeconds (100.0), 0.0);
    EXPECT_EQ (e.getMilliSecondsForQuarterBeatsWithTempo (1.0, 100.0), 0.0);
    // The rate itself reads -1 before the first prepare. The zeros above show that this value does
    // not leak into the conversions as a negative time.
    EXPECT_EQ (e.getSampleRate(), -1.0);
}

TEST_F (EngineApiTest, BlockSizeAndSampleRateLimitsAreClamped)
{
    struct Case
    {
        int requested;
        int stored;
    };

    // Requests are held between 16 and 512: 8 and -3 become 16, 1000 becomes 512, and 256 passes
    // unchanged.
    for (const auto& c : std::vector<Case> { { 8, 16 }, { 1000, 512 }, { 256, 256 }, { -3, 16 } })
    {
        SCOPED_TRACE (c.requested);
        eval ("Engine.setMaximumBlockSize(" + juce::String (c.requested) + ")");
        EXPECT_EQ (mc.getMaximumBlockSize(), c.stored);
    }

    // A rate of zero is answered with false, without a script error, which eval would have
    // recorded.
    EXPECT_FALSE ((bool) eval ("Engine.setMinimumSampleRate(0)"));
}

TEST_F (EngineApiTest, KeyColoursReachAllKeysAndFrontendMacrosNameTheSlots)
{
    eval ("Engine.setKeyColour(127, 0xFF00FF00)");
    eval ("Engine.setKeyColour(0, 0xFFFF0000)");
    // Keys run from 0 to 127, so 128 is one past the last. The call must raise no script error and
    // must leave the colours of both end keys as they were set.
    eval ("Engine.setKeyColour(128, 0xFF0000FF)");
    eval ("Engine.setLowestKeyToDisplay(24)");

    auto& keys = mc.getKeyboardState();
    EXPECT_EQ (keys.getColourForSingleKey (127).getARGB(), 0xFF00FF00u);
    EXPECT_EQ (keys.getColourForSingleKey (0).getARGB(), 0xFFFF0000u);
    EXPECT_EQ (keys.getLowestKeyToDisplay(), 24);

    // The main chain is also the broadcaster that holds the macro slots, so names can be read
    // there directly, beside what the script is told.
    auto& macros = *dynamic_cast<MacroControlBroadcaster*> (mc.chain.get());

    eval ("Engine.setFrontendMacros([\"Drive\", \"Tone\"])");
    EXPECT_TRUE (mc.isFrontendMacrosEnabled());
    // Scripts count macros from 1 while getMacroControlData counts from 0, so macro 1 is the slot
    // read with index 0 below.
    EXPECT_EQ (eval ("Engine.getMacroName(1)").toString(), "Drive");
    EXPECT_EQ (eval ("Engine.getMacroName(2)").toString(), "Tone");
    // The array named two macros only. Slots beyond its end get an empty name.
    EXPECT_EQ (macros.getMacroControlData (7)->getMacroName(), "");

    // A value that is no array switches the frontend macros off but leaves the names in place, so
    // slot 0 is still "Drive". The empty array further down switches them off too, and clears the
    // names.
    eval ("Engine.setFrontendMacros(5)");
    EXPECT_FALSE (mc.isFrontendMacrosEnabled());
    EXPECT_EQ (macros.getMacroControlData (0)->getMacroName(), "Drive");

    eval ("Engine.setFrontendMacros([])");
    EXPECT_FALSE (mc.isFrontendMacrosEnabled());
    EXPECT_EQ (macros.getMacroControlData (0)->getMacroName(), "");
}

TEST_F (EngineApiTest, MessagesDoNotReplaceACriticalError)
{
    // The second argument marks an error as critical. The soft error gives way to the information
    // that follows, whereas after the critical one a later message changes neither the state nor
    // the text.
    eval ("Engine.showErrorMessage(\"soft\", false)");
    EXPECT_EQ (mc.getCurrentOverlayState(), OverlayMessageBroadcaster::CustomErrorMessage);

    eval ("Engine.showMessage(\"info\")");
    EXPECT_EQ (mc.getCurrentOverlayState(), OverlayMessageBroadcaster::CustomInformation);

    eval ("Engine.showErrorMessage(\"fatal\", true)");
    eval ("Engine.showMessage(\"later\")");
    EXPECT_EQ (mc.getCurrentOverlayState(), OverlayMessageBroadcaster::CriticalCustomErrorMessage);
    EXPECT_EQ (mc.getCurrentOverlayMessage(), "fatal");
}

TEST_F (EngineApiTest, UptimeCountsToTheEventInACallbackAndAllNotesOffReachesTheChain)
{
    setCallbacks (script, { { JavascriptMidiProcessor::onNoteOn, "function onNoteOn()\n{\nGlobals.uptime = Engine.getUptime();\n}\n" } });
    ASSERT_TRUE (compile (script).r.wasOk());

    // The event lies 480 samples into the block, and 480 / 48000 is 0.01 seconds. The callback
    // must see that much more than the controller's own uptime, not the time of the block's start.
    process ({ makeEvent (NorvoEvent::Type::NoteOn, 60, 100, 1, 480) });
    EXPECT_NEAR ((double) global ("uptime"), mc.getUptime() + 0.01, 1.0e-9);

    const auto info = ScriptingApi::Engine (&script).getProjectInfo();
    EXPECT_EQ (info["ProjectName"].toString(), "Brindle");
    // Only the shape is checked, since the date changes from build to build: two spaces, and
    // exactly four characters after the last one.
    EXPECT_TRUE (info["BuildDate"].toString().matchesWildcard ("* * ????", false)) << info["BuildDate"].toString();

    setCallbacks (script, { { JavascriptMidiProcessor::onInit, "Globals.offs = 0;\nMessage.setAllNotesOffCallback(function() { Globals.offs += 1; });" } });
    ASSERT_TRUE (compile (script).r.wasOk());
    // The request takes effect during rendering. The second block gives it time to arrive, and
    // would also show a repeated call, as offs would then be 2.
    eval ("Engine.allNotesOff()");
    renderHostBlock();
    renderHostBlock();
    EXPECT_EQ ((int) global ("offs"), 1);
}

// A function expression evaluated again is the same function with new captured values: a holder
// calls with the values it was made with, and a body's write to one lasts only for its call.
TEST_F (EngineApiTest, AllNotesOffFunctionCallsWithTheValuesItsHolderCaptured)
{
    struct Case
    {
        const char* name;
        const char* onInit;
        int expected;
    };

    // In the first case make(2) evaluates the same function expression again after make(1) was
    // handed over, and the holder must still write 1. In the second the body raises its captured 1
    // to 11.
    const std::vector<Case> cases {
        { "made again after the set", "function make(x) { return function [x]() { Globals.last = x; }; }\n"
                                      "Message.setAllNotesOffCallback(make(1));\nmake(2);",
          1 },
        { "the body writes its value", "function make(x) { return function [x]() { x += 10; Globals.last = x; }; }\n"
                                       "Message.setAllNotesOffCallback(make(1));",
          11 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setCallbacks (script, { { JavascriptMidiProcessor::onInit, c.onInit } });
        ASSERT_TRUE (compile (script).r.wasOk());

        // The second round shows whether a write to a captured value lasts. If it did, the second
        // case would read 21 instead of 11.
        for (int call = 0; call < 2; ++call)
        {
            mc.requestAllNotesOff();
            renderHostBlock();
            renderHostBlock();
            EXPECT_EQ ((int) global ("last"), c.expected);
        }
    }
}

// Each set makes the same function anew with the value it captures, while the audio thread calls
// the one set before: every call must see its own holder's value, never one set later and then an
// earlier one again.
TEST_F (EngineApiTest, CapturingAllNotesOffFunctionSeesItsOwnValueWhileItIsSetAgain)
{
    // Values are set in rising order, so a call that sees less than the last one recorded has gone
    // back to an older capture. It then leaves that value in backwards, which otherwise stays
    // undefined. Starting last at 0 makes the comparison valid from the first call.
    setCallbacks (script, { { JavascriptMidiProcessor::onInit, "Globals.last = 0;\n"
                                                               "function setWith(x) { Message.setAllNotesOffCallback(function [x]() {\n"
                                                               "  if (x < Globals.last) Globals.backwards = x;\n"
                                                               "  Globals.last = x; }); }" } });
    ASSERT_TRUE (compile (script).r.wasOk());

    constexpr int numSets = 20000;
    std::atomic<bool> setting { true };

    // Plays the host's audio thread: each turn asks for all notes off and renders a block, so the
    // function is called while the loop below keeps replacing it.
    std::thread host ([&] {
        while (setting.load())
        {
            mc.requestAllNotesOff();
            renderHostBlock();
        }
    });

    for (int i = 1; i <= numSets; ++i)
        eval ("setWith(" + juce::String (i) + ")");

    // The other thread is stopped and joined first, so the blocks below are rendered by this
    // thread alone and the last request comes after the last set. Its call must see 20000.
    setting = false;
    host.join();

    mc.requestAllNotesOff();
    renderHostBlock();
    renderHostBlock();

    EXPECT_EQ ((int) global ("last"), numSets);
    EXPECT_TRUE (global ("backwards").isVoid()) << global ("backwards").toString();
}

// The script's thread makes the same capturing function again and again while another thread, as
// a background task or an audio callback runs the engine, calls the one made first straight, with
// no holder between: each call sees a pair of values captured by one make, never one older than a
// call saw before, and a call after the last make sees the last pair.
TEST_F (EngineApiTest, AFunctionCalledStraightOnAnotherThreadSeesWholeCapturedValuesWhileItIsMadeAgain)
{
    // Each case reaches the same function by another route: a call in script code, the walk of an
    // array method, or a native sort that calls back into the script.
    struct Case
    {
        const char* name;
        const char* call;
    };

    const Case cases[] = {
        { "a call in the script", "f(1, 2);" },
        { "an array's walk", "[1].map(f);" },
        { "the engine's sort", "Engine.sortWithFunction([1, 2], f);" },
    };

    constexpr int numMakes = 3000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // x and twice x are captured by every make together
        setCallbacks (script, { { JavascriptMidiProcessor::onInit, "const var seen = [0, 0];\n"
                                                                   "function make(x, twice) { return function [x, twice, seen](a, b) {\n"
                                                                   "  seen[0] = x; seen[1] = twice; return 0; }; }\n"
                                                                   "const var f = make(0, 0);\n"
                                                                   "function callAndRead() { "
                                                                       + juce::String (c.call) + " return seen[1] == 2 * seen[0] ? seen[0] : -1; }\n" } });
        // The first f is kept while the results of later makes are dropped, yet calls to f are
        // expected to see the newest captured pair. callAndRead returns that pair's x, or -1 if
        // the halves do not match: seen as 7 and 14 gives 7, as 7 and 16 gives -1.
        ASSERT_TRUE (compile (script).r.wasOk());

        std::atomic<bool> making { true };
        // Plain integers suffice: only the caller thread changes them, and they are read after it
        // was joined.
        int older = 0, unknown = 0;

        std::thread caller ([&] {
            int last = 0;

            while (making.load())
            {
                // The fixture's own eval hides the base class's version that takes a module, so
                // the qualified name is needed here.
                const int v = (int) ScriptChainTest::eval (script, "callAndRead()");
                // Counts a value from 0 up to just below the highest seen so far. A -1 is not
                // counted here but on the next line, so each bad read lands in one counter only.
                older += juce::isPositiveAndBelow (v, last) ? 1 : 0;
                unknown += juce::isPositiveAndNotGreaterThan (v, numMakes) ? 0 : 1;
                // Keeps the highest value, so a -1 or an older read cannot lower the bar for the
                // calls that follow.
                last = juce::jmax (last, v);
            }
        });

        for (int i = 1; i <= numMakes; ++i)
        {
            // Held for one make at a time and released between them, so a caller that needs the
            // same lock gets its turn while the makes go on.
            const juce::ScopedLock sl (mc.getScriptLock());
            eval ("make(" + juce::String (i) + ", " + juce::String (2 * i) + ")");
        }

        making = false;
        caller.join();

        EXPECT_EQ (older, 0);
        // a pair not made together reads as -1
        EXPECT_EQ (unknown, 0);
        // With all makes done, a call to the first f must read the last pair, 3000 and 6000, and
        // so return 3000.
        EXPECT_EQ ((int) eval ("callAndRead()"), numMakes);
    }
}

TEST_F (EngineApiTest, SetHostBpmWritesTheUsersTempo)
{
    // Declared ahead of the controller, so it exists before the settings manager is built and is
    // destroyed after it.
    brindle::test::ScratchHome home;

    // Joins a controller with a settings manager and makes globalBPM the source of the
    // controller's tempo. The controller holds only a pointer to it, so the destructor takes it
    // back in its body, before either base class is destroyed.
    struct SettingsController : public SynthTestController,
                                public GlobalSettingManager
    {
        SettingsController() { setGlobalTempoSource (&globalBPM); }
        ~SettingsController() override { setGlobalTempoSource (nullptr); }
    };

    SettingsController withSettings;
    ScriptingApi::Engine e (withSettings.chain.get());

    e.setHostBpm (90.0);
    // The first check reads the stored setting, the second the tempo that the controller gets
    // through the pointer, so both ends of the link are covered.
    EXPECT_EQ (withSettings.globalBPM.load(), 90.0);
    EXPECT_EQ (withSettings.getGlobalTempo(), 90.0);
}

// Every method of the table, each with the argument count that scripts call it with, and no
// other; a method missing from it fails to compile every script that calls it.
TEST_F (EngineApiTest, TheMethodTableHoldsEveryMethodWithItsArgumentCount)
{
    struct Row
    {
        const char* name;
        int numArguments;
    };

    // Must change along with the Engine object's methods. A method added there without a row here
    // fails the comparison of names below, and a changed argument count fails the check of its own
    // row.
    const Row rows[] = { { "getProjectInfo", 0 }, { "allNotesOff", 0 }, { "getUptime", 0 }, { "getHostBpm", 0 }, { "setHostBpm", 1 }, { "getCpuUsage", 0 }, { "getNumVoices", 0 }, { "getMemoryUsage", 0 }, { "getTempoName", 1 }, { "getMilliSecondsForTempo", 1 }, { "getSamplesForMilliSeconds", 1 }, { "getMilliSecondsForSamples", 1 }, { "getQuarterBeatsForMilliSeconds", 1 }, { "getQuarterBeatsForSamples", 1 }, { "getSamplesForQuarterBeats", 1 }, { "getMilliSecondsForQuarterBeats", 1 }, { "getQuarterBeatsForMilliSecondsWithTempo", 2 }, { "getQuarterBeatsForSamplesWithTempo", 2 }, { "getSamplesForQuarterBeatsWithTempo", 2 }, { "getMilliSecondsForQuarterBeatsWithTempo", 2 }, { "getGainFactorForDecibels", 1 }, { "getDecibelsForGainFactor", 1 }, { "getFrequencyForMidiNoteNumber", 1 }, { "getPitchRatioFromSemitones", 1 }, { "getSemitonesFromPitchRatio", 1 }, { "addModuleStateToUserPreset", 1 }, { "getSampleRate", 0 }, { "getBufferSize", 0 }, { "getNumPluginChannels", 0 }, { "setMinimumSampleRate", 1 }, { "setMaximumBlockSize", 1 }, { "createThreadSafeStorage", 0 }, { "getMidiNoteName", 1 }, { "getMidiNoteFromName", 1 }, { "getMacroName", 1 }, { "getWavetableList", 0 }, { "setFrontendMacros", 1 }, { "setKeyColour", 2 }, { "showErrorMessage", 2 }, { "showMessage", 1 }, { "setLowestKeyToDisplay", 1 }, { "getComplexDataReference", 3 }, { "openWebsite", 1 }, { "createUserPresetHandler", 0 }, { "createMidiAutomationHandler", 0 }, { "createMacroHandler", 0 }, { "loadNextUserPreset", 1 }, { "loadPreviousUserPreset", 1 }, { "isUserPresetReadOnly", 1 }, { "getExpansionList", 0 }, { "setCurrentExpansion", 1 }, { "setUserPresetTagList", 1 }, { "getCurrentUserPresetName", 0 }, { "getGlobalPitchFactor", 0 }, { "setGlobalPitchFactor", 1 }, { "saveUserPreset", 1 }, { "loadUserPreset", 1 }, { "getUserPresetList", 0 }, { "isMpeEnabled", 0 }, { "createMidiList", 0 }, { "createUnorderedStack", 0 }, { "createBackgroundTask", 1 }, { "createFFT", 0 }, { "createNeuralNetwork", 1 }, { "createBroadcaster", 1 }, { "getPlayHead", 0 }, { "dumpAsJSON", 2 }, { "loadFromJSON", 1 }, { "setCompileProgress", 1 }, { "matchesRegex", 2 }, { "getRegexMatches", 2 }, { "doubleToString", 2 }, { "intToHexString", 1 }, { "getStringWidth", 4 }, { "getMasterPeakLevel", 1 }, { "getOS", 0 }, { "getSystemStats", 0 }, { "getDeviceType", 0 }, { "getDeviceResolution", 0 }, { "isPlugin", 0 }, { "getPreloadProgress", 0 }, { "getPreloadMessage", 0 }, { "getZoomLevel", 0 }, { "setZoomLevel", 1 }, { "setDiskMode", 1 }, { "getVersion", 0 }, { "getName", 0 }, { "getFilterModeList", 0 }, { "sortWithFunction", 2 }, { "createGlobalScriptLookAndFeel", 0 }, { "setAllowDuplicateSamples", 1 }, { "isControllerUsedByAutomation", 1 }, { "getSettingsWindowObject", 0 }, { "createTimerObject", 0 }, { "createMessageHolder", 0 }, { "createAndRegisterSliderPackData", 1 }, { "createAndRegisterTableData", 1 }, { "createAndRegisterAudioFile", 1 }, { "createAndRegisterRingBuffer", 1 }, { "getGlobalRoutingManager", 0 }, { "getLorisManager", 0 }, { "loadFont", 1 }, { "loadFontAs", 2 }, { "loadAudioFileIntoBufferArray", 1 }, { "setGlobalFont", 1 }, { "extendTimeOut", 1 }, { "getControlRateDownsamplingFactor", 0 }, { "createFixObjectFactory", 1 }, { "quit", 0 }, { "undo", 0 }, { "redo", 0 }, { "clearUndoHistory", 0 }, { "performUndoAction", 2 }, { "getExtraDefinitionsInBackend", 0 }, { "loadAudioFilesIntoPool", 0 }, { "clearMidiFilePool", 0 }, { "clearSampleMapPool", 0 }, { "getSampleFilesFromDirectory", 2 }, { "rebuildCachedPools", 0 }, { "loadImageIntoPool", 1 }, { "createDspNetwork", 1 }, { "createTransportHandler", 0 }, { "createErrorHandler", 0 }, { "setLatencySamples", 1 }, { "getLatencySamples", 0 }, { "getDspNetworkReference", 2 }, { "createExpansionHandler", 0 }, { "createModulationMatrix", 1 }, { "showYesNoWindow", 3 }, { "showMessageBox", 3 }, { "getSystemTime", 1 }, { "getClipboardContent", 0 }, { "copyToClipboard", 1 }, { "isNORVO", 0 }, { "reloadAllSamples", 0 }, { "decodeBase64ValueTree", 1 }, { "renderAudio", 2 }, { "playBuffer", 3 }, { "compressJSON", 1 }, { "uncompressJSON", 1 } };

    ScriptingApi::Engine e (&script);
    juce::Array<juce::Identifier> expected, registered;

    for (const auto& row : rows)
    {
        // Set anew for each row, so a lookup that finds nothing cannot pass with the count left by
        // the row before.
        int index = -1, numArguments = -1;
        EXPECT_TRUE (e.findFunction (row.name, index, numArguments)) << row.name;
        EXPECT_EQ (numArguments, row.numArguments) << row.name;
        expected.add (row.name);
    }

    // Both lists are sorted because the order of registration does not matter. Comparing them
    // whole also catches a name that is registered but has no row, or one that is registered
    // twice.
    e.getAllFunctionNames (registered);
    expected.sort();
    registered.sort();
    EXPECT_EQ (registered, expected);

    // This method is in the table and can be called without a script error, but its answer is
    // undefined.
    EXPECT_TRUE (eval ("Engine.getSettingsWindowObject()").isVoid());
}
} // namespace
} // namespace norvo::test
