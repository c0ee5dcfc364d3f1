#include "scripting/api/tests/ScriptTestSupport.h"

#include "engine/core/controller/CustomKeyboardState.h"
#include "engine/modules/synths/MacroControlBroadcaster.h"
#include "engine/resources/GlobalSettingManager.h"
#include "scripting/api/ScriptingApiEngine.h"
#include "scripting/engine/NorvoJavascriptEngine.h"
#include "tests/support/ScratchHome.h"

namespace norvo::test
{
namespace
{
class EngineApiTest : public ScriptChainTest
{
protected:
    EngineApiTest() { mc.prepareToPlay (48000.0, blockSize); }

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
        juce::var expected;
    };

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

        if (c.expected.isDouble())
            EXPECT_NEAR ((double) v, (double) c.expected, 1.0e-9);
        else
            EXPECT_EQ (v.toString(), c.expected.toString());
    }
}

TEST_F (EngineApiTest, TimeConversionsBeforeTheFirstPrepareAnswerZero)
{
    SynthTestController unprepared;
    ScriptingApi::Engine e (unprepared.chain.get());

    EXPECT_EQ (e.getMilliSecondsForSamples (100.0), 0.0);
    EXPECT_EQ (e.getQuarterBeatsForSamples (100.0), 0.0);
    EXPECT_EQ (e.getQuarterBeatsForMilliSeconds (100.0), 0.0);
    EXPECT_EQ (e.getMilliSecondsForQuarterBeatsWithTempo (1.0, 100.0), 0.0);
    EXPECT_EQ (e.getSampleRate(), -1.0);
}

TEST_F (EngineApiTest, BlockSizeAndSampleRateLimitsAreClamped)
{
    struct Case
    {
        int requested;
        int stored;
    };

    for (const auto& c : std::vector<Case> { { 8, 16 }, { 1000, 512 }, { 256, 256 }, { -3, 16 } })
    {
        SCOPED_TRACE (c.requested);
        eval ("Engine.setMaximumBlockSize(" + juce::String (c.requested) + ")");
        EXPECT_EQ (mc.getMaximumBlockSize(), c.stored);
    }

    EXPECT_FALSE ((bool) eval ("Engine.setMinimumSampleRate(0)"));
}

TEST_F (EngineApiTest, KeyColoursReachAllKeysAndFrontendMacrosNameTheSlots)
{
    eval ("Engine.setKeyColour(127, 0xFF00FF00)");
    eval ("Engine.setKeyColour(0, 0xFFFF0000)");
    eval ("Engine.setKeyColour(128, 0xFF0000FF)");
    eval ("Engine.setLowestKeyToDisplay(24)");

    auto& keys = mc.getKeyboardState();
    EXPECT_EQ (keys.getColourForSingleKey (127).getARGB(), 0xFF00FF00u);
    EXPECT_EQ (keys.getColourForSingleKey (0).getARGB(), 0xFFFF0000u);
    EXPECT_EQ (keys.getLowestKeyToDisplay(), 24);

    auto& macros = *dynamic_cast<MacroControlBroadcaster*> (mc.chain.get());

    eval ("Engine.setFrontendMacros([\"Drive\", \"Tone\"])");
    EXPECT_TRUE (mc.isFrontendMacrosEnabled());
    EXPECT_EQ (eval ("Engine.getMacroName(1)").toString(), "Drive");
    EXPECT_EQ (eval ("Engine.getMacroName(2)").toString(), "Tone");
    EXPECT_EQ (macros.getMacroControlData (7)->getMacroName(), "");

    eval ("Engine.setFrontendMacros(5)");
    EXPECT_FALSE (mc.isFrontendMacrosEnabled());
    EXPECT_EQ (macros.getMacroControlData (0)->getMacroName(), "Drive");

    eval ("Engine.setFrontendMacros([])");
    EXPECT_FALSE (mc.isFrontendMacrosEnabled());
    EXPECT_EQ (macros.getMacroControlData (0)->getMacroName(), "");
}

TEST_F (EngineApiTest, MessagesDoNotReplaceACriticalError)
{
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

    process ({ makeEvent (NorvoEvent::Type::NoteOn, 60, 100, 1, 480) });
    EXPECT_NEAR ((double) global ("uptime"), mc.getUptime() + 0.01, 1.0e-9);

    const auto info = ScriptingApi::Engine (&script).getProjectInfo();
    EXPECT_EQ (info["ProjectName"].toString(), "Brindle");
    EXPECT_TRUE (info["BuildDate"].toString().matchesWildcard ("* * ????", false)) << info["BuildDate"].toString();

    setCallbacks (script, { { JavascriptMidiProcessor::onInit, "Globals.offs = 0;\nMessage.setAllNotesOffCallback(function() { Globals.offs += 1; });" } });
    ASSERT_TRUE (compile (script).r.wasOk());
    eval ("Engine.allNotesOff()");
    renderHostBlock();
    renderHostBlock();
    EXPECT_EQ ((int) global ("offs"), 1);
}

TEST_F (EngineApiTest, SetHostBpmWritesTheUsersTempo)
{
    brindle::test::ScratchHome home;

    struct SettingsController : public SynthTestController,
                                public GlobalSettingManager
    {
        SettingsController() { setGlobalTempoSource (&globalBPM); }
        ~SettingsController() override { setGlobalTempoSource (nullptr); }
    };

    SettingsController withSettings;
    ScriptingApi::Engine e (withSettings.chain.get());

    e.setHostBpm (90.0);
    EXPECT_EQ (withSettings.globalBPM.load(), 90.0);
    EXPECT_EQ (withSettings.getGlobalTempo(), 90.0);
}
} // namespace
} // namespace norvo::test
