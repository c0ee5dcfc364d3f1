/*
 * Swaps, resizes and reloads tables, slider packs, buffers, effects, nodes and files from scripts
 * while notes render on another thread, then expects no allocations on that thread and finite
 * output. The fixture builds one module tree and three scripts: a MIDI script holding handles to
 * the modules, an effect whose network is rebuilt in each round, and an effect whose network stays
 * and has its slots and cable re-pointed. Every replacement pairs an action with a check, and both
 * derive their values from the same round number, so the check knows what the action chose. A
 * second test makes some of these calls on a registered audio thread and expects errors.
 */
#include "scripting/api/tests/ScriptTestSupport.h"

#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/data/MultiChannelAudioBuffer.h"
#include "engine/data/SimpleRingBuffer.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/fx/AnalyserEffect.h"
#include "engine/modules/midi/MidiKeys.h"
#include "engine/modules/tests/NoteRenderThread.h"
#include "engine/resources/tests/PoolTestSupport.h"
#include "patchgraph/core/InterpretedNode.h"
#include "patchgraph/nodes/core/FilePlayer.h"
#include "patchgraph/nodes/NodeLibrary.h"
#include "scripting/api/JavascriptMasterEffect.h"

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
    // The modules come first, then the two effect scripts, then the MIDI script, because its
    // onInit looks modules up by the ids given here. Renaming an id means renaming it in the
    // script text too.
    ScriptReplacedWhileRenderingTest()
    {
        // Registers the node factories before the effect scripts below ask for nodes by path, such
        // as core.gain.
        patchgraph::nodes::installFactories();

        auto* synth = dynamic_cast<WavetableSynth*> (addChildSynth ("Wavetable"));
        juce::ReferenceCountedArray<WavetableSound> sounds;
        sounds.add (makeSineTable());
        synth->setWavetables (sounds);
        synth->setAttribute (ModulatorSynth::VoiceLimit, 64.0f, juce::dontSendNotification);

        // The order is relied on later: keys[0] is KeyA, keys[1] is KeyB and keys[2] is KeyC,
        // which the MIDI script calls a, b and c.
        for (const char* id : { "KeyA", "KeyB", "KeyC" })
            keys.add (addTo<ProcessorWithExternalData> (synth->getGainChain(), ModulatorTypeIds::KeyNumber, id));

        for (const char* id : { "ArrayA", "ArrayB" })
            arrays.add (addTo<ProcessorWithExternalData> (synth->getGainChain(), ModulatorTypeIds::ArrayModulator, id));

        addTo<Processor> (synth->getMidiProcessorChain(), MidiTypeIds::MidiPlayer, "Player");
        auto& master = mc.chain->getEffectChain();
        addTo<Processor> (master, EffectTypeIds::SlotFX, "Slot");
        analyser = addTo<AnalyserEffect> (master, EffectTypeIds::Analyser, "Analyser");

        // Even rounds address GainA and odd rounds GainB, so the order must stay such that gains[i
        // % 2] is the module the script named.
        for (const char* id : { "GainA", "GainB" })
            gains.add (addTo<Processor> (master, EffectTypeIds::SimpleGain, id));

        // This effect's network holds no nodes at first. The rounds fill it, and its onInit runs
        // again whenever the effect is recompiled.
        fx = addTo<JavascriptMasterEffect> (master, EffectTypeIds::ScriptFX, "fx");
        fx->getSnippet (JavascriptMasterEffect::onInit)->replaceAllContent ("const n = Engine.createDspNetwork(\"net\");\n");
        EXPECT_TRUE (compile (*fx).r.wasOk());

        // A network of its own, as the first one is cleared in every round: a peak sends each
        // block's value through a cable to one gain at a time and writes its display buffer, a
        // shaper reads a table, each the host's object that its slot names.
        nodes = addTo<JavascriptMasterEffect> (master, EffectTypeIds::ScriptFX, "nodes");
        // Two tables and two ring buffers are registered so that a slot can alternate between
        // index 0 and 1. The cable starts on gA, which round 0 depends on: even rounds move it
        // from gA to gB, odd rounds back again.
        nodes->getSnippet (JavascriptMasterEffect::onInit)
            ->replaceAllContent ("const net = Engine.createDspNetwork(\"net\");\n"
                                 "const tables = [Engine.createAndRegisterTableData(0), Engine.createAndRegisterTableData(1)];\n"
                                 "const buffers = [Engine.createAndRegisterRingBuffer(0), Engine.createAndRegisterRingBuffer(1)];\n"
                                 "const peak = net.createAndAdd(\"core.peak\", \"peak\", \"net\");\n"
                                 "const shaper = net.createAndAdd(\"core.table\", \"shaper\", \"net\");\n"
                                 "const gA = net.createAndAdd(\"core.gain\", \"gA\", \"net\");\n"
                                 "const gB = net.createAndAdd(\"core.gain\", \"gB\", \"net\");\n"
                                 "var cable = peak.connectTo(gA.getParameter(\"Gain\"), 0);\n"
                                 "const file = Engine.createAndRegisterAudioFile(0);\n"
                                 "const player = net.createAndAdd(\"core.file_player\", \"player\", \"net\");\n"
                                 "player.setComplexDataIndex(\"AudioFile\", 0, 0);\n");
        EXPECT_TRUE (compile (*nodes).r.wasOk());

        // The host's audio file loads through the instance's audio-file pool.
        resources.project = &project;
        // Must follow the compile above, since that script's onInit registers audio file 0, and
        // must precede the first loadFile of the rounds.
        hostFile()->setProvider (resources.createAudioFileProvider());

        // Gives waves[0] 2000 samples and waves[1] 3000, so the total length of the loaded file
        // tells which of the two it was.
        for (int i = 0; i < 2; ++i)
            writeSine (waves[i].getFile(), 2000 + 1000 * i);

        // The constants declared here are the names that the code strings of both tests use. The
        // two preview buffers differ in length, 512 and 1024 samples, so that the check can tell
        // them apart by size.
        script = &addScript ({ { CB::onInit, "const a = Synth.getTableProcessor(\"KeyA\").getTable(0);\n"
                                             "const b = Synth.getTableProcessor(\"KeyB\").getTable(0);\n"
                                             "const c = Synth.getTableProcessor(\"KeyC\").getTable(0);\n"
                                             "const pa = Synth.getSliderPackProcessor(\"ArrayA\").getSliderPack(0);\n"
                                             "const pb = Synth.getSliderPackProcessor(\"ArrayB\").getSliderPack(0);\n"
                                             "const slot = Synth.getSlotFX(\"Slot\");\n"
                                             "const rb = Synth.getDisplayBufferSource(\"Analyser\").getDisplayBuffer(0);\n"
                                             "rb.setActive(true);\n"
                                             "const player = Synth.getMidiPlayer(\"Player\");\n"
                                             "const shortPreview = Buffer.create(512);\n"
                                             "const longPreview = Buffer.create(1024);\n"
                                             "const file = Engine.createAndRegisterAudioFile(0);\n"
                                             "const cable = Engine.getGlobalRoutingManager().getCable(\"c\");\n" } });
    }

    // The body runs before the members are destroyed, so projectFolder is still valid here.
    ~ScriptReplacedWhileRenderingTest() override { projectFolder.deleteRecursively(); }

    // The file player keeps its slot itself.
    norvo::ComplexDataUIBase* playedFile() const
    {
        auto* network = nodes->getActiveNetwork();
        auto* node = dynamic_cast<patchgraph::WrapperNode*> (network != nullptr ? network->getNodeWithId ("player") : nullptr);

        // The cast below is right only for the one-voice instantiation of the player, so a
        // polyphonic node gives null, as does a missing network or a node that is not a
        // WrapperNode.
        if (node == nullptr || node->isPolyphonic())
            return nullptr;

        return static_cast<patchgraph::core::file_player<1>*> (node->getWrappedObject())->getSlot().getCurrentData();
    }

    MultiChannelAudioBuffer* hostFile() const
    {
        // Null when slot 0 holds no object or one of another type.
        return dynamic_cast<MultiChannelAudioBuffer*> (nodes->getExternalData().getDataObject (ComplexDataType::AudioFile, 0));
    }

    // Returns void because ASSERT_NE needs that. A failed assertion leaves only this function, and
    // the constructor calling it carries on.
    static void writeSine (const juce::File& f, int numSamples)
    {
        juce::AudioBuffer<float> b (1, numSamples);

        // The peak of 0.25 stays well inside the 16-bit range, so nothing clips. A step of 0.05
        // radians makes one cycle about 126 samples long.
        for (int i = 0; i < numSamples; ++i)
            b.setSample (0, i, 0.25f * std::sin (0.05f * (float) i));

        juce::WavAudioFormat wav;
        // The writer takes over the stream, and destroying it at the end of the function finishes
        // the file, so the wave is complete once the call returns.
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (new juce::FileOutputStream (f), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (w, nullptr);
        w->writeFromAudioSampleBuffer (b, 0, numSamples);
    }

    using Replacement = NoteRenderThread::Replacement;
    using Code = std::function<juce::String (int)>;

    // A script call of the round, and a script expression that must be true afterwards.
    static Replacement scripted (const char* name, JavascriptProcessor& p, Code code, Code mustHold)
    {
        // The processor is captured by reference and must outlive the replacement. The code is
        // built again for the failure message, so a Code function must return the same text
        // whenever it gets the same round number.
        return { name, [&p, code] (int i) { EXPECT_EQ (errorOf (p, code (i)), "") << code (i); },
                 [&p, mustHold] (int i) { EXPECT_TRUE ((bool) eval (p, mustHold (i))) << mustHold (i); } };
    }

    // A script call of the round, and a check of the module it reached.
    static Replacement scriptedThen (const char* name, JavascriptProcessor& p, Code code, std::function<void (int)> check)
    {
        // Like scripted, but the check is C++ and can look at the module itself instead of asking
        // the script engine about it.
        return { name, [&p, code] (int i) { EXPECT_EQ (errorOf (p, code (i)), "") << code (i); }, std::move (check) };
    }

    // What the node of the second network reads in the slot of that type now.
    norvo::ComplexDataUIBase* boundTo (const juce::String& nodeId, plexo::ExternalData::DataType t) const
    {
        auto* network = nodes->getActiveNetwork();
        auto* node = network != nullptr ? network->getNodeWithId (nodeId) : nullptr;
        patchgraph::OpaqueNodeDataHolder* holder = nullptr;

        // The two node classes each offer their own data holder, so both are tried. A node of
        // neither class leaves the holder null, and the function then returns null.
        if (auto* n = dynamic_cast<patchgraph::InterpretedNode*> (node))
            holder = n->getOpaqueDataHolder();
        else if (auto* m = dynamic_cast<patchgraph::InterpretedModNode*> (node))
            holder = m->getOpaqueDataHolder();

        auto* slot = holder != nullptr ? holder->getSlot (t, 0) : nullptr;
        return slot != nullptr ? slot->getCurrentData() : nullptr;
    }

    // A gain that no round before set: a parameter keeps what it runs at when set to the value
    // its tree holds already.
    static juce::String gainSetIn (int i) { return juce::String (-20.0 - 0.5 * (double) (i % 40), 1); }

    // Runs through 0.0 to 0.9 in ten rounds: round 17 gives "0.7". The action and its check both
    // paste this same text into script code.
    static juce::String number (int i) { return juce::String (0.1 * (double) (i % 10), 1); }
    // Alternates, so each round asks for a different effect than the round before and the slot
    // cannot pass by keeping its old one.
    static juce::String effectOf (int i) { return i % 2 == 0 ? "SimpleGain" : "ShapeFX"; }

    JavascriptMidiProcessor* script = nullptr;
    JavascriptMasterEffect* fx = nullptr;
    JavascriptMasterEffect* nodes = nullptr;
    // Only a unique path in the temp directory. It has to be declared before project, which is
    // constructed from it, as members are initialised in declaration order.
    const juce::File projectFolder = juce::File::createTempFile ("audio-project");
    brindle::test::TestResourceHost resources;
    brindle::test::TestFileHandler project { resources, projectFolder };
    // Each TemporaryFile deletes its file when the fixture is destroyed.
    juce::TemporaryFile waves[2] = { juce::TemporaryFile (".wav"), juce::TemporaryFile (".wav") };
    AnalyserEffect* analyser = nullptr;
    juce::Array<ProcessorWithExternalData*> keys, arrays;
    juce::Array<Processor*> gains;
};

TEST_F (ScriptReplacedWhileRenderingTest, TheAudioThreadNeverAllocatesNorHearsAHalfReplacedObject)
{
    // The lambdas in the list keep references to this processor and to the fixture, both of which
    // outlive the rounds.
    auto& p = *script;
    const std::vector<Replacement> calls = {
        scriptedThen (
            "a table linked to one module's, then another's", p,
            [] (int i) { return juce::String (i % 2 == 0 ? "b.linkTo(a);" : "b.linkTo(c);"); },
            [this] (int i) { EXPECT_EQ (keys[1]->getTable (0), keys[i % 2 == 0 ? 0 : 2]->getTable (0)); }),
        scripted (
            "a table's points set", p, [] (int i) { return "a.setTablePoint(0, 0.0, " + number (i) + ", 0.5);"; },
            [] (int i) { return "Math.abs(a.getTablePointsAsArray()[0][1] - " + number (i) + ") < 0.001"; }),
        scriptedThen (
            "slider packs linked in turn", p,
            [] (int i) { return juce::String (i % 2 == 0 ? "pb.linkTo(pa);" : "pa.linkTo(pb);"); },
            [this] (int) { EXPECT_EQ (arrays[0]->getSliderPack (0), arrays[1]->getSliderPack (0)); }),
        scripted (
            "a slider pack resized and set", p,
            [] (int i) { return "pa.setNumSliders(" + juce::String (8 + i % 8) + "); pa.setValue(2, " + number (i) + ");"; },
            [] (int i) {
                // The values are written through pa but read through pb, so this holds only while
                // the two share one pack, as the link entry above arranges. Round 9 sets 9 sliders
                // and the value 0.9. The count stays within 8 to 15, so slider 2 always exists.
                return "pb.getNumSliders() == " + juce::String (8 + i % 8) + " && Math.abs(pb.getValue(2) - " + number (i) + ") < 0.001";
            }),
        scriptedThen (
            "a display buffer's storage replaced", p,
            [] (int i) { return "rb.setRingBufferProperties({\"BufferLength\": " + juce::String (i % 2 == 0 ? 4096 : 8192) + "});"; },
            [this] (int i) { EXPECT_EQ (analyser->getRingBuffer()->getBufferLength(), i % 2 == 0 ? 4096 : 8192); }),
        scripted (
            "a slot's effect replaced", p, [] (int i) { return "slot.setEffect(\"" + effectOf (i) + "\");"; },
            [] (int i) { return "slot.getCurrentEffectId() == \"" + effectOf (i) + "\""; }),
        scriptedThen (
            "the preview buffer replaced", p,
            [] (int i) {
                // Even rounds play 512 samples and odd rounds 1024, which is the size the check
                // expects of the preview buffer.
                return juce::String ("Engine.playBuffer(") + (i % 2 == 0 ? "shortPreview" : "longPreview")
                       + ", function(playing, progress) {}, 0);";
            },
            [this] (int i) { EXPECT_EQ (mc.getPreviewBuffer().getNumSamples(), i % 2 == 0 ? 512 : 1024); }),
        scripted (
            "a MIDI sequence created in place of the player's", p,
            [] (int i) { return "player.create(4, 4, " + juce::String (1 + i % 4) + "); player.play(0);"; },
            [] (int i) { return "player.getTimeSignature().NumBars == " + juce::String (1 + i % 4); }),
        scriptedThen (
            "a network's nodes rebuilt", *fx,
            [] (int i) { return "n.clear(true, true); n.createAndAdd(\"core.gain\", \"g" + juce::String (i) + "\", \"net\");"; },
            [this] (int i) {
                auto* network = fx->getActiveNetwork();
                ASSERT_NE (network, nullptr);
                // The id carries the round number, so finding g7 in round 7 shows a node made in
                // that round and not one left from before the clear.
                EXPECT_NE (network->getNodeWithId ("g" + juce::String (i)), nullptr);
            }),
        scriptedThen (
            "a cable reconnected to another module's parameter", p,
            [] (int i) {
                // The cable carries 0 to 1 and the target range maps it to -24 to 0. In round 7
                // the value 0.7 lands at -24 + 0.7 * 24 = -7.2 on GainB, the same as -24 + 2.4 * 7
                // in the check.
                return juce::String ("cable.connectToModuleParameter(\"Gain") + (i % 2 == 0 ? "A" : "B")
                       + "\", \"Gain\", { MinValue: -24, MaxValue: 0 }); cable.setValue(" + number (i) + ");";
            },
            [this] (int i) { EXPECT_NEAR (gains[i % 2]->getAttribute (0), -24.0f + 2.4f * (float) (i % 10), 0.001f); }),
        scriptedThen (
            "a node's display buffer slot pointed at another of the host's buffers", *nodes,
            [] (int i) { return "peak.setComplexDataIndex(\"DisplayBuffer\", 0, " + juce::String (i % 2) + ");"; },
            [this] (int i) {
                // Compares object identity: the node must read the very buffer the host holds at
                // that index, not one with equal content.
                EXPECT_EQ (boundTo ("peak", plexo::ExternalData::DataType::DisplayBuffer), nodes->getExternalData().getDisplayBuffer (i % 2));
            }),
        { "a node's table slot pointed at another of the host's tables",
          [this] (int i) {
              auto* network = nodes->getActiveNetwork();
              ASSERT_NE (network, nullptr);
              // Goes to the node directly in C++ instead of through script code, and the returned
              // bool says whether the index was taken.
              EXPECT_TRUE (network->getNodeWithId ("shaper")->setComplexDataIndex ("Table", 0, i % 2));
          },
          [this] (int i) { EXPECT_EQ (boundTo ("shaper", plexo::ExternalData::DataType::Table), nodes->getExternalData().getTable (i % 2)); } },
        scriptedThen (
            "an audio file loaded in place of the one a node plays and its range set", *nodes,
            [this] (int i) {
                // The range is 1000 to 1300 samples, shorter than either file, so it is never cut
                // by the file's end. Round 3 loads the 3000-sample file and sets a range of 1300.
                return "file.loadFile(\"" + waves[i % 2].getFile().getFullPathName() + "\"); file.setRange(0, "
                       + juce::String (1000 + 100 * (i % 4)) + ");";
            },
            [this] (int i) {
                auto* file = hostFile();
                // Loading changes the content of the host's object, not the object itself, so the
                // player's slot must still point at it. The total range then shows the file's
                // length, and the buffer only the range that was set.
                EXPECT_EQ (playedFile(), file);
                EXPECT_EQ (file->getTotalRange().getLength(), 2000 + 1000 * (i % 2));
                EXPECT_EQ (file->getBuffer().getNumSamples(), 1000 + 100 * (i % 4));
            }),
        scriptedThen (
            "a cable moved from one gain to the other", *nodes,
            [] (int i) {
                const juce::String from (i % 2 == 0 ? "gA" : "gB"), to (i % 2 == 0 ? "gB" : "gA"), set (gainSetIn (i));
                // Order matters. The old gain is set after the disconnect, so no later block
                // should overwrite it, while the new gain is set after the connect, so the peak
                // has to move it away from that value. Round 0 sets both to -20.0 and round 1 to
                // -20.5.
                return "cable.disconnect(); " + from + ".getParameter(\"Gain\").setValueSync(" + set + "); cable = peak.connectTo(" + to
                       + ".getParameter(\"Gain\"), 0); " + to + ".getParameter(\"Gain\").setValueSync(" + set + ");";
            },
            // The gain reached hears the next blocks (one may send what was set, the next not);
            // the gain left keeps what was set after it.
            [this] (int i) {
                const juce::String from (i % 2 == 0 ? "gA" : "gB"), to (i % 2 == 0 ? "gB" : "gA");
                const auto set = gainSetIn (i).getDoubleValue();
                const auto gainOf = [this] (const juce::String& node) {
                    return (double) eval (*nodes, node + ".getParameter(\"Gain\").getValue()");
                };

                // The gain now connected proves it by leaving the value that was set. Since blocks
                // arrive on the other thread, this waits for the change instead of reading once.
                EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return std::abs (gainOf (to) - set) > 0.01; }, 10000))
                    << to << " at " << gainOf (to);
                // Read after the wait on purpose: blocks have reached the new gain by then, so a
                // connection still feeding the old one would have had time to move it.
                EXPECT_NEAR (gainOf (from), set, 0.01) << from;
            }),
        { "the network's host compiled again",
          [this] (int i) {
              // With 100 rounds this compiles in rounds 24, 49, 74 and 99 and does nothing in the
              // others, though the check runs regardless.
              if (i % 25 == 24)
                  compile (*fx);
          },
          [this] (int) { EXPECT_NE (fx->getActiveNetwork(), nullptr); } },
    };

    NoteRenderThread audioThread (mc, blockSize);
    audioThread.replaceInRounds (100, calls);
    // The thread is stopped before its results are read, so the counts below are final and cover
    // all the rounds.
    audioThread.stop();
    EXPECT_EQ (audioThread.getNumAllocations(), 0);
    EXPECT_TRUE (audioThread.allBlocksWereFinite());
}

// The calls that build, load or free what the audio thread reads stop with an error on an audio
// thread, and change nothing.
TEST_F (ScriptReplacedWhileRenderingTest, ReplacementsAreRefusedOnAnAudioThread)
{
    // Sets a known starting state. ShapeFX or an empty slot after a case would show that a refused
    // call still took effect.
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
        { "file.setRange(0, 10);", "AudioFile.setRange can't be called from the audio thread" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        juce::Result r = juce::Result::ok();

        // The thread that runs the lambda registers itself as an audio thread before it evaluates
        // the code, which is what makes the calls refuse. The result is declared outside so that
        // it can be examined afterwards.
        audio.run ([&] {
            mc.getKillStateHandler().registerAudioThread();
            script->getScriptEngine()->evaluate (c.code, &r);
        });

        // A call that went through would leave the result ok with an empty message, so this also
        // fails when nothing was refused.
        EXPECT_TRUE (r.getErrorMessage().contains (c.error)) << r.getErrorMessage();
        // Evaluated outside the audio.run call, so the query itself is not made from the
        // registered thread's lambda.
        EXPECT_EQ (eval (*script, "slot.getCurrentEffectId()").toString(), "SimpleGain");
    }
}
} // namespace
} // namespace norvo::test
