#include "scripting/api/tests/ScriptTestSupport.h"

#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/modules/synths/ModulatorSynth.h"
#include "scripting/api/JavascriptVoiceStartModulator.h"

namespace norvo::test
{
class ScriptModulatorTest : public ScriptChainTest
{
protected:
    ScriptModulatorTest()
    {
        synth = addChildSynth ("synth");
        mod = addTo<JavascriptVoiceStartModulator> (synth->getGainChain(), ModulatorTypeIds::ScriptVoiceStartModulator, "vs");
    }

    juce::Result compileWith (const std::map<int, juce::String>& callbacks)
    {
        for (const auto& [index, text] : callbacks)
            mod->getSnippet (index)->replaceAllContent (text);

        return compile (*mod).r;
    }

    ModulatorSynth* synth = nullptr;
    JavascriptVoiceStartModulator* mod = nullptr;
};

TEST_F (ScriptModulatorTest, VoiceStartValuesComeFromTheScriptAndAFailureLeavesTheVoiceAsItIs)
{
    struct Case
    {
        const char* name;
        juce::String onVoiceStart;
        float expected;
    };

    const Case cases[] = {
        { "returns 2.5", "function onVoiceStart(voiceIndex)\n{\n\treturn 2.5;\n}\n", 2.5f },
        { "returns -4", "function onVoiceStart(voiceIndex)\n{\n\treturn -4;\n}\n", -4.0f },
        { "returns nothing", "function onVoiceStart(voiceIndex)\n{\n\tGlobals.x = voiceIndex;\n}\n", 0.0f },
        { "fails: the neutral gain", "function onVoiceStart(voiceIndex)\n{\n\treturn undefinedFunction();\n}\n", 1.0f },
    };

    ASSERT_NE (mod, nullptr);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (compileWith ({ { JavascriptVoiceStartModulator::onVoiceStart, c.onVoiceStart } }).wasOk());
        mod->startVoice (3);
        EXPECT_FLOAT_EQ (mod->getVoiceStartValue (3), c.expected);
    }

    EXPECT_TRUE (mod->getLastResult().failed()) << "the error is kept";
}

TEST_F (ScriptModulatorTest, AnInactiveVoiceStartGivesOneAndEachVoiceStopSeesItsOwnIndex)
{
    ASSERT_TRUE (compileWith ({ { JavascriptVoiceStartModulator::onVoiceStop,
                                  "function onVoiceStop(voiceIndex)\n{\n\tGlobals.stopped = voiceIndex;\n}\n" } })
                     .wasOk());

    mod->startVoice (7);
    EXPECT_FLOAT_EQ (mod->getVoiceStartValue (7), 1.0f);

    mod->stopVoice (7);
    EXPECT_EQ ((int) global ("stopped"), 7);
    mod->stopVoice (200);
    EXPECT_EQ ((int) global ("stopped"), 200);
}

TEST_F (ScriptModulatorTest, TheModulatorObjectSetsIntensityAndBypass)
{
    ASSERT_TRUE (compileWith ({ { JavascriptVoiceStartModulator::onInit, "Modulator.setIntensity(0.5);\nModulator.setBypassed(1);\n" } }).wasOk());
    EXPECT_FLOAT_EQ (mod->getIntensity(), 0.5f);
    EXPECT_TRUE (mod->isBypassed());
}
} // namespace norvo::test
