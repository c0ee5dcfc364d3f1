/*
 * Compiles small scripts into modulators on a synth's gain chain and checks what they hand to the
 * voices. A test puts text into a modulator's callback snippets, compiles, then calls the voice
 * and block methods by hand, where an audio engine would otherwise drive them. Results are read
 * back from the modulator, its output buffer, the script's Globals or the voice log. The first
 * fixture keeps one voice-start modulator per test; the second adds time-variant and envelope
 * modulators, which render through a script callback or a probe network.
 */
#include "scripting/api/tests/ScriptTestSupport.h"
#include "scripting/api/tests/VoiceNetworkSupport.h"

#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/modules/synths/ModulatorSynth.h"
#include "scripting/api/JavascriptEnvelopeModulator.h"
#include "scripting/api/JavascriptTimeVariantModulator.h"
#include "scripting/api/JavascriptVoiceStartModulator.h"

namespace norvo::test
{
class ScriptModulatorTest : public ScriptChainTest
{
protected:
    ScriptModulatorTest()
    {
        synth = addChildSynth ("synth");
        // Scripts reach this same modulator as Modulator, or by the id "vs" through
        // Synth.getModulator.
        mod = addTo<JavascriptVoiceStartModulator> (synth->getGainChain(), ModulatorTypeIds::ScriptVoiceStartModulator, "vs");
    }

    // Replaces just the snippets named in the map. A snippet set by an earlier call keeps its
    // text, so a test that compiles in a loop has to write the same callback each time.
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

    // A function without a return value counts as 0, while NaN, an infinity and a failed call give
    // 1. 1e39 is finite as a double but above a float's limit of about 3.4e38, so it is held at
    // that limit and does not become an infinity. The failing case has to stay last, because the
    // check after the loop reads its error.
    const Case cases[] = {
        { "returns 2.5", "function onVoiceStart(voiceIndex)\n{\n\treturn 2.5;\n}\n", 2.5f },
        { "returns -4", "function onVoiceStart(voiceIndex)\n{\n\treturn -4;\n}\n", -4.0f },
        { "returns nothing", "function onVoiceStart(voiceIndex)\n{\n\tGlobals.x = voiceIndex;\n}\n", 0.0f },
        { "returns NaN: the neutral gain", "function onVoiceStart(voiceIndex)\n{\n\treturn Math.sqrt(-1);\n}\n", 1.0f },
        { "returns an infinity: the neutral gain", "function onVoiceStart(voiceIndex)\n{\n\treturn 1 / 0;\n}\n", 1.0f },
        { "returns 1e39: the largest float", "function onVoiceStart(voiceIndex)\n{\n\treturn 1e39;\n}\n", std::numeric_limits<float>::max() },
        { "fails: the neutral gain", "function onVoiceStart(voiceIndex)\n{\n\treturn undefinedFunction();\n}\n", 1.0f },
    };

    ASSERT_NE (mod, nullptr);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (compileWith ({ { JavascriptVoiceStartModulator::onVoiceStart, c.onVoiceStart } }).wasOk());
        // The start runs the callback and stores its answer; the getter then reads what was stored
        // for that voice.
        mod->startVoice (3);
        // The comparison is exact because EXPECT_FLOAT_EQ takes an infinity as almost equal to the
        // largest float, which would hide a missing limit in the 1e39 case.
        EXPECT_EQ (mod->getVoiceStartValue (3), c.expected);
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
    // Voice 200 was not started in this test; the stop callback runs all the same and gets the
    // index as passed.
    mod->stopVoice (200);
    EXPECT_EQ ((int) global ("stopped"), 200);
}

TEST_F (ScriptModulatorTest, AVoiceStartResetsTheVoicesScriptGainAndPitchBeforeTheCallback)
{
    ASSERT_TRUE (compileWith ({ { JavascriptVoiceStartModulator::onVoiceStart,
                                  "function onVoiceStart(voiceIndex)\n{\n\treturn 0.5;\n}\n" } })
                     .wasOk());

    auto* voice = synth->getModulatorSynthVoice (2);
    ASSERT_NE (voice, nullptr);
    // Both values differ from the neutral 1, so that the reset at the voice start can be seen.
    voice->setScriptGainValue (0.25f);
    voice->setScriptPitchValue (2.0);

    mod->startVoice (2);
    EXPECT_FLOAT_EQ (voice->getScriptGainValue(), 1.0f);
    EXPECT_DOUBLE_EQ (voice->getScriptPitchValue(), 1.0);
    // The callback's 0.5 lands in the modulator's own start value; the voice's script gain stays
    // at the 1 it was reset to.
    EXPECT_FLOAT_EQ (mod->getVoiceStartValue (2), 0.5f);

    // A voice index beyond the generator's voices touches no voice, and the callback still runs.
    voice->setScriptGainValue (0.25f);
    // The number of voices is one past the last valid index, the smallest index without a voice.
    mod->startVoice (synth->getNumVoices());
    EXPECT_FLOAT_EQ (voice->getScriptGainValue(), 0.25f);
}

TEST_F (ScriptModulatorTest, TheModulatorObjectSetsIntensityAndBypass)
{
    // Compiling runs onInit, so both setters have taken effect by the time compileWith returns.
    ASSERT_TRUE (compileWith ({ { JavascriptVoiceStartModulator::onInit, "Modulator.setIntensity(0.5);\nModulator.setBypassed(1);\n" } }).wasOk());
    EXPECT_FLOAT_EQ (mod->getIntensity(), 0.5f);
    EXPECT_TRUE (mod->isBypassed());

    // No number keeps the intensity it had: the chain would multiply every voice with it.
    for (const auto* text : { "Modulator.setIntensity(Math.sqrt(-1));\n", "Modulator.setIntensity(1 / 0);\n", "Modulator.setIntensity(1e39);\n",
                              "Synth.getModulator(\"vs\").setIntensity(Math.sqrt(-1));\n" })
    {
        SCOPED_TRACE (text);
        // Setting 0.5 first gives each case a known value to fall back on. A refused number is no
        // script error, so the compile still succeeds.
        ASSERT_TRUE (compileWith ({ { JavascriptVoiceStartModulator::onInit, "Modulator.setIntensity(0.5);\n" + juce::String (text) } }).wasOk());
        EXPECT_EQ (mod->getIntensity(), 0.5f);
    }
}

// An intensity no float holds (NaN, an infinity, a number past a float's range) would scale every
// voice's value by it for good: it is refused, and the intensity set before stays.
TEST_F (ScriptModulatorTest, TheModulatorObjectRefusesAnIntensityNoFloatHolds)
{
    // 0.25 is the control: it shows that a second call does replace the first. -1e300 covers the
    // range on the negative side.
    for (const auto& [given, expected] : std::vector<std::pair<const char*, float>> {
             { "0.25", 0.25f }, { "Math.sqrt(-1)", 0.5f }, { "1.0 / 0.0", 0.5f }, { "1e39", 0.5f }, { "-1e300", 0.5f } })
    {
        SCOPED_TRACE (given);
        ASSERT_TRUE (compileWith ({ { JavascriptVoiceStartModulator::onInit, juce::String ("Modulator.setIntensity(0.5);\nModulator.setIntensity(") + given + ");\n" } }).wasOk());
        EXPECT_EQ (mod->getIntensity(), expected);
    }
}

//==============================================================================
using Entry = VoiceProbe::Entry;

class ScriptBlockModulatorTest : public ScriptChainTest
{
protected:
    ScriptBlockModulatorTest()
    {
        // The probe factory has to be installed before a test restores a network made by it.
        VoiceProbeFactory::install();
        synth = addChildSynth ("synth");
    }

    template <class T>
    T* add (const juce::Identifier& type, const juce::String& id)
    {
        auto* m = addTo<T> (synth->getGainChain(), type, id);
        // The tests write 64 floats through getOutputBuffer after this call, so null here must
        // leave the modulator with a usable buffer.
        m->setOutputBuffer (nullptr);
        return m;
    }

    static juce::Result compileWith (JavascriptProcessor& p, int callback, const juce::String& text)
    {
        p.getSnippet (callback)->replaceAllContent (text);
        return compile (p).r;
    }

    ModulatorSynth* synth = nullptr;
    // Lives as long as the test. Entries add up over calls, so a test clears them before the step
    // it wants to count.
    ScopedVoiceLog log;
};

TEST_F (ScriptBlockModulatorTest, TimeVariantValuesComeFromTheNetworkLimitedOrFromTheScriptAsWritten)
{
    using M = JavascriptTimeVariantModulator;

    struct Case
    {
        const char* name;
        double networkValue; // without a network when negative
        float expected;
        const char* then = ""; // what the script does to the buffer after writing 1.7
    };

    // In the last case 1.7 becomes 1.7e30 and then 1.7e60, which no float holds; the output is 0
    // and the script still ends without an error.
    const Case cases[] = {
        { "a network writing 1.7 is limited", 1.7, 1.0f },
        { "a network writing -0.2 is limited", -0.2, 0.0f },
        { "a script writing 1.7", -1.0, 1.7f },
        { "a script multiplying past float's range: as a single such value", -1.0, 0.0f, "var b = buffer;\n\tb *= 1e30;\n\tb *= 1e30;\n" },
    };

    int index = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The modulators of all cases stay in one gain chain, so each gets its own id: "tv0",
        // "tv1" and so on.
        auto* m = add<M> (ModulatorTypeIds::ScriptTimeVariantModulator, "tv" + juce::String (index++));
        ASSERT_NE (m, nullptr);

        // -1.0 marks a case without a network. Anything above it goes to the network, including
        // -0.2.
        if (c.networkValue > -1.0)
            restoreWithNetwork (*m, VoiceProbeFactory::network (false, c.networkValue));
        else
            ASSERT_TRUE (compileWith (*m, M::processBlockCallback,
                                      "function processBlock(buffer)\n{\n\tfor (var i = 0; i < buffer.length; i++)\n\t\tbuffer[i] = 1.7;\n\t" + juce::String (c.then)
                                          + "Globals.size = buffer.length;\n}\n")
                             .wasOk());

        auto* out = m->getOutputBuffer();
        // -5 is a value no case produces, so a sample still holding it was not written.
        juce::FloatVectorOperations::fill (out, -5.0f, 64);
        // Start 16 and length 32 cover samples 16 to 47, which makes 15 and 48 the neighbours that
        // must stay untouched.
        m->calculateBlock (16, 32);
        ASSERT_TRUE (m->getLastResult().wasOk()) << m->getLastResult().getErrorMessage();

        EXPECT_FLOAT_EQ (out[16], c.expected);
        EXPECT_FLOAT_EQ (out[47], c.expected);
        EXPECT_FLOAT_EQ (out[15], -5.0f) << "only the sub-block is written";
        EXPECT_FLOAT_EQ (out[48], -5.0f);
    }

    EXPECT_EQ ((int) global ("size"), 32) << "the script sees the sub-block alone";
}

TEST_F (ScriptBlockModulatorTest, AnEnvelopeRendersEachVoiceThroughItsOwnNetworkStateUntilTheNetworkEndsIt)
{
    auto* env = add<JavascriptEnvelopeModulator> (ModulatorTypeIds::ScriptEnvelopeModulator, "env");
    ASSERT_NE (env, nullptr);

    // Without a network nothing is written.
    auto* out = env->getOutputBuffer();
    juce::FloatVectorOperations::fill (out, -5.0f, 64);
    env->startVoice (3);
    env->setVoiceBeingRendered (3);
    env->calculateBlock (0, 64);
    EXPECT_FLOAT_EQ (out[0], -5.0f);
    // Ends the voice, so that it does not play on into the part with a network.
    env->reset (3);

    restoreWithNetwork (*env, VoiceProbeFactory::network (true, 1.7));
    auto* n = env->getActiveNetwork();
    ASSERT_NE (n, nullptr);
    // The envelope is the network's voice resetter, which is how the network can end one of its
    // voices.
    EXPECT_EQ (n->getPolyHandler()->getVoiceResetter(), env);

    NorvoEvent first (NorvoEvent::Type::NoteOn, 60, 100, 1), second (NorvoEvent::Type::NoteOn, 64, 100, 1);
    first.setEventId (1);
    second.setEventId (2);
    // Drops whatever was logged while the network was restored.
    log.entries.clear();

    // Each note-on is handed over before its voice starts. It waits for that start, so the network
    // receives it under the right voice: the first under 3, the second under 5.
    env->handleNorvoEvent (first);
    env->startVoice (3);
    env->handleNorvoEvent (second);
    env->startVoice (5);

    const auto events = VoiceProbe::entries (Entry::Event);
    ASSERT_EQ (events.size(), 2u) << "note-ons arrive with the voice start only";
    EXPECT_EQ (events[0].voice, 3);
    EXPECT_EQ (events[1].voice, 5);

    log.entries.clear();
    env->setVoiceBeingRendered (5);
    env->calculateBlock (0, 64);
    EXPECT_FLOAT_EQ (out[10], 1.7f) << "the envelope's values are not limited";
    // Voices 3 and 5 are both active, but one call renders just the voice set before it.
    ASSERT_EQ (VoiceProbe::entries (Entry::Block).size(), 1u);
    EXPECT_EQ (VoiceProbe::entries (Entry::Block)[0].voice, 5);
    // -1 means no voice is set, so the index does not outlast the render call.
    EXPECT_EQ (n->getPolyHandler()->getVoiceIndex(), -1);

    NorvoEvent off (NorvoEvent::Type::NoteOff, 64, 0, 1);
    // Id 2 ties this note-off to the second note-on, the one voice 5 plays.
    off.setEventId (2);
    env->handleNorvoEvent (off);
    env->stopVoice (5);
    EXPECT_TRUE (env->isPlaying (5)) << "a released voice plays on";
    EXPECT_TRUE (env->isReleased (5));

    n->getPolyHandler()->getVoiceResetter()->onVoiceReset (false, 5);
    EXPECT_FALSE (env->isPlaying (5));
    EXPECT_EQ (env->getNumActiveVoices(), 1);
    // With true every voice is reset and the index does not matter: voice 3 ends although 0 is
    // passed.
    env->onVoiceReset (true, 0);
    EXPECT_EQ (env->getNumActiveVoices(), 0);
}

TEST_F (ScriptBlockModulatorTest, EnvelopeAttributesKeepTheirOwnTwoFirstAndLookUpsAnswerTheIndex)
{
    auto* env = add<JavascriptEnvelopeModulator> (ModulatorTypeIds::ScriptEnvelopeModulator, "env");
    restoreWithNetwork (*env, VoiceProbeFactory::network (true));

    // The switch turns on above 0.5, so 0.5 itself is still off and 0.51 is on.
    env->setAttribute (EnvelopeModulator::Monophonic, 0.5f, juce::dontSendNotification);
    EXPECT_FALSE (env->isMonophonic());
    env->setAttribute (EnvelopeModulator::Monophonic, 0.51f, juce::dontSendNotification);
    EXPECT_TRUE (env->isMonophonic());

    // The envelope's own two attributes come first and the network's parameters follow, so the
    // network's first parameter, "Value", has index 2.
    EXPECT_EQ (env->getNumParameters(), 3);
    EXPECT_EQ (env->getParameterIndexForIdentifier ("Value"), 2);
    EXPECT_EQ (env->getParameterIndexForIdentifier ("Retrigger"), 1);
    EXPECT_FLOAT_EQ (env->getAttribute (2), 0.5f);
    EXPECT_EQ (env->getIdentifierForParameterIndex (2).toString(), "Value");
}
} // namespace norvo::test
