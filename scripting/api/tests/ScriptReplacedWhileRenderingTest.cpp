#include "scripting/api/tests/ScriptTestSupport.h"

#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/tests/NoteRenderThread.h"

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;

// The script calls that put another object where the audio thread reads one, made in a loop
// while a real module tree renders notes on its own audio thread.
class ScriptReplacedWhileRenderingTest : public ScriptChainTest
{
protected:
    ScriptReplacedWhileRenderingTest()
    {
        auto* synth = dynamic_cast<WavetableSynth*> (addChildSynth ("Wavetable"));
        juce::ReferenceCountedArray<WavetableSound> sounds;
        sounds.add (makeSineTable());
        synth->setWavetables (sounds);
        synth->setAttribute (ModulatorSynth::VoiceLimit, 64.0f, juce::dontSendNotification);

        for (const char* id : { "KeyA", "KeyB", "KeyC" })
            addTo<Processor> (synth->getGainChain(), ModulatorTypeIds::KeyNumber, id);

        for (const char* id : { "ArrayA", "ArrayB" })
            addTo<Processor> (synth->getGainChain(), ModulatorTypeIds::ArrayModulator, id);

        addTo<Processor> (mc.chain->getEffectChain(), EffectTypeIds::SlotFX, "Slot");

        script = &addScript ({ { CB::onInit, "const a = Synth.getTableProcessor(\"KeyA\").getTable(0);\n"
                                             "const b = Synth.getTableProcessor(\"KeyB\").getTable(0);\n"
                                             "const c = Synth.getTableProcessor(\"KeyC\").getTable(0);\n"
                                             "const pa = Synth.getSliderPackProcessor(\"ArrayA\").getSliderPack(0);\n"
                                             "const pb = Synth.getSliderPackProcessor(\"ArrayB\").getSliderPack(0);\n"
                                             "const slot = Synth.getSlotFX(\"Slot\");\n"
                                             "const preview = Buffer.create(1024);\n"
                                             "const file = Engine.createAndRegisterAudioFile(0);\n" } });
    }

    JavascriptMidiProcessor* script = nullptr;
};

TEST_F (ScriptReplacedWhileRenderingTest, TheAudioThreadNeverAllocatesNorHearsAHalfReplacedObject)
{
    const char* const calls[] = {
        "b.linkTo(a);",
        "b.linkTo(c);",
        "pb.linkTo(pa);",
        "pa.linkTo(pb);",
        "slot.setEffect(\"SimpleGain\");",
        "slot.setEffect(\"ShapeFX\");",
        "Engine.playBuffer(preview, function(playing, progress) {}, 0);",
    };

    NoteRenderThread audioThread (mc, blockSize);

    audioThread.overlapRounds (100, [&] (int) {
        for (const auto* call : calls)
            eval (*script, call);
    });

    audioThread.stop();
    EXPECT_EQ (audioThread.getNumAllocations(), 0);
    EXPECT_TRUE (audioThread.allBlocksWereFinite());
}

// The calls that build, load or free what the audio thread reads stop with an error on an audio
// thread, and change nothing.
TEST_F (ScriptReplacedWhileRenderingTest, ReplacementsAreRefusedOnAnAudioThread)
{
    eval (*script, "slot.setEffect(\"SimpleGain\");");

    struct Case
    {
        const char* code;
        const char* error;
    };

    const Case cases[] = {
        { "slot.setEffect(\"ShapeFX\");", "SlotFX.setEffect can't be called from the audio thread" },
        { "slot.clear();", "SlotFX.clear can't be called from the audio thread" },
        { "b.linkTo(a);", "Table.linkTo can't be called from the audio thread" },
        { "pb.linkTo(pa);", "SliderPackData.linkTo can't be called from the audio thread" },
        { "file.loadFile(\"\");", "AudioFile.loadFile can't be called from the audio thread" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        juce::Result r = juce::Result::ok();

        audio.run ([&] {
            mc.getKillStateHandler().registerAudioThread();
            script->getScriptEngine()->evaluate (c.code, &r);
        });

        EXPECT_TRUE (r.getErrorMessage().contains (c.error)) << r.getErrorMessage();
        EXPECT_EQ (eval (*script, "slot.getCurrentEffectId()").toString(), "SimpleGain");
    }
}
} // namespace
} // namespace norvo::test
