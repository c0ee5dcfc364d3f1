/*
 * Checks the script-facing Synth object against a real module tree. A shared fixture builds the
 * tree, the tests run script snippets in a processor placed in it, and the results are compared
 * with script return values or with the state of the C++ modules. Many tests are tables of rows
 * run in order against one tree, so a row may rely on what an earlier row set. They cover look-ups
 * during and after onInit, refusals on the audio thread, a Synth object with no owner, parameter
 * ranges, and adding and removing modules.
 */
#include "scripting/api/tests/ScriptTestSupport.h"

#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/data/ExternalDataHolders.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/EmptyFX.h"
#include "engine/modules/synths/ModulatorSynthChain.h"
#include "patchgraph/core/hosts/HostModuleCreators.h"
#include "scripting/api/ScriptBuilder.h"
#include "scripting/api/ScriptDisplayBufferSource.h"
#include "scripting/api/ScriptModuleHandles.h"
#include "norvoscript/NorvoJavascriptEngine.h"
#include "tests/support/MessageLoop.h"

#include <functional>

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;

// An effect with one audio file, the kind the audio-sample look-up collects.
struct AudioFilePlayer : public EmptyFX,
                         public ProcessorWithStaticExternalData
{
    // Of the four counts passed to the data base class only the third is non-zero, and that is
    // what makes this effect visible to Synth.getAudioSampleProcessor.
    AudioFilePlayer (ProcessorModelHost* host, const juce::String& id) : EmptyFX (host, id), ProcessorWithStaticExternalData (*this, 0, 0, 1, 0) {}
};

// A master chain with a child generator, modulators, two effects and a MIDI player, and a script
// processor in the master chain's MIDI chain.
class SynthModulesTest : public ScriptChainTest
{
protected:
    // The tests count on this exact tree: three modulators whose ids contain "Velocity", two
    // effects ending in "Gain1" and "Gain2", and one child generator. Adding a module here changes
    // expected lengths and indices below. The child must come first because one modulator goes
    // into its gain chain.
    SynthModulesTest()
    {
        child = addChildSynth ("Child");

        // Script calls address this chain as number 1 and the pitch chain as number 2, so this
        // modulator is (1, 0) and the next one is (2, 0).
        velocity = addTo<Modulator> (mc.chain->getGainChain(), ModulatorTypeIds::Velocity, "Velocity");
        pitch = addTo<Modulator> (mc.chain->getPitchChain(), ModulatorTypeIds::Velocity, "PitchVelocity");
        addTo<Modulator> (child->getGainChain(), ModulatorTypeIds::Velocity, "ChildVelocity");
        addTo<EffectProcessor> (mc.chain->getEffectChain(), EffectTypeIds::SimpleGain, "Gain1");
        addTo<EffectProcessor> (mc.chain->getEffectChain(), EffectTypeIds::SimpleGain, "Gain2");
        addByType (MidiTypeIds::MidiPlayer);
    }

    // Plain pointers for reading module state directly; the fixture does not delete them.
    ModulatorSynth* child = nullptr;
    Modulator* velocity = nullptr;
    Modulator* pitch = nullptr;
};

// The same call is made twice, once inside onInit and once after it, because some look-ups answer
// only during onInit while others keep working.
TEST_F (SynthModulesTest, LookUpsFindTheirKindInOnInitOnly)
{
    // An expected "" means the call still returns a handle, but one whose getId() is empty. An
    // expected juce::var() means the call itself returns nothing, so there is no h to read from.
    struct Case
    {
        const char* call;
        const char* read;
        juce::var inOnInit;
        juce::var afterOnInit;
    };

    // Effect names are matched as patterns: "" finds both effects, "2$" finds Gain2 alone, and the
    // malformed "(" finds none instead of failing the script. getIdList does not match on ids:
    // "Velocity" is the id of a modulator yet gives 0, while "Velocity Modulator" gives 3.
    // getModulatorIndex searches the one chain it is given, so ChildVelocity, which sits in the
    // child's gain chain, is -1 in the master's chain 1.
    const std::vector<Case> cases {
        { "Synth.getModulator(\"ChildVelocity\")", "h.getId()", "ChildVelocity", "" },
        { "Synth.getModulator(\"Gain1\")", "h.getId()", "", "" },
        { "Synth.getEffect(\"Gain2\")", "h.getId()", "Gain2", "" },
        { "Synth.getEffect(\"Velocity\")", "h.getId()", "", "" },
        { "Synth.getMidiProcessor(\"ScriptProcessor\")", "h.getId()", "ScriptProcessor", "" },
        { "Synth.getChildSynth(\"Master Chain\")", "h.getId()", "Master Chain", "" },
        { "Synth.getChildSynthByIndex(0)", "h.getId()", "Child", "" },
        { "Synth.getChildSynthByIndex(-1)", "h.getId()", "", "" },
        { "Synth.getChildSynthByIndex(1)", "h.getId()", "", "" },
        { "Synth.getAllEffects(\"\")", "h.length", 2, juce::var() },
        { "Synth.getAllEffects(\"2$\")", "h.length", 1, juce::var() },
        { "Synth.getAllEffects(\"(\")", "h.length", 0, juce::var() },
        { "Synth.getIdList(\"Velocity Modulator\")", "h.length", 3, juce::var() },
        { "Synth.getIdList(\"Script Processor\")", "h.length", 0, juce::var() },
        { "Synth.getIdList(\"Velocity\")", "h.length", 0, juce::var() },
        { "Synth.getAllModulators(\"Velocity\")", "h.length", 3, 3 },
        { "Synth.getMidiPlayer(\"MidiPlayer\")", "h.getNumSequences()", 0, 0 },
        { "Synth.getRoutingMatrix(\"Child\")", "h.getDestinationChannelForSource(0)", 0, 0 },
        { "Synth.getRoutingMatrix(\"Velocity\")", "h.getDestinationChannelForSource(0)", -1, -1 },
        { "Synth.getNumChildSynths()", "h", 1, 1 },
        { "Synth.getModulatorIndex(2, \"PitchVelocity\")", "h", 0, 0 },
        { "Synth.getModulatorIndex(1, \"ChildVelocity\")", "h", -1, -1 },
        { "Synth.getModulatorIndex(3, \"Velocity\")", "h", -1, -1 },
    };

    // The whole table becomes one onInit script that reuses h and pushes one value per row, so
    // result i belongs to case i.
    juce::String onInit = "Globals.results = [];\nvar h;\n";

    for (const auto& c : cases)
        onInit << "h = " << c.call << ";\nGlobals.results.push(" << c.read << ");\n";

    auto& p = addScript ({ { CB::onInit, onInit } });
    const auto* results = ScriptChainTest::global ("results").getArray();
    ASSERT_NE (results, nullptr);
    // A script that stops at some row leaves a shorter array; asserting the size keeps the loop
    // below from reading past its end.
    ASSERT_EQ (results->size(), (int) cases.size());

    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE (cases[i].call);
        // Comparing as strings lets numbers and names share a table: the length 2 matches the
        // expected value 2 as "2".
        EXPECT_EQ ((*results)[(int) i].toString(), cases[i].inOnInit.toString());

        const auto later = eval (p, cases[i].call);
        EXPECT_EQ (later.isVoid(), cases[i].afterOnInit.isVoid());

        // A void result has no members, so the read expression is evaluated only when the call
        // returned something.
        if (! later.isVoid())
        {
            EXPECT_EQ (evaluateWith (p, later, cases[i].read).toString(), cases[i].afterOnInit.toString());
        }
    }
}

// The look-ups that walk the module tree whenever they are called walk it only off the audio
// thread: a note callback that asks for one there is refused and gets no answer.
TEST_F (SynthModulesTest, LookUpsThatWalkTheTreeAreRefusedInANoteCallback)
{
    // Each entry reads something from the result as well, so an answer that did come back would
    // show up as a value in Globals.seen.
    const char* const calls[] = {
        "Synth.getAllModulators(\"Velocity\").length",
        "Synth.getMidiPlayer(\"MidiPlayer\").getNumSequences()",
        "Synth.getRoutingMatrix(\"Child\").getDestinationChannelForSource(0)",
        "Synth.getAudioSampleProcessor(\"Gain1\").getId()",
        "Synth.getModulatorIndex(2, \"PitchVelocity\")",
    };

    auto& p = addScript ({});
    renderHostBlock();

    // Iterating as juce::String converts each literal, which the concatenation and the message
    // check below need.
    for (const juce::String call : calls)
    {
        SCOPED_TRACE (call);
        // onInit resets the marker at each compile, so a value seen in one round can't leak into
        // the next.
        setCallbacks (p, { { CB::onInit, "Globals.seen = \"none\";" }, { CB::onNoteOn, onNoteOn ("Globals.seen = " + call + ";") } });
        ASSERT_TRUE (compile (p).r.wasOk());

        renderNoteCountingAllocations (60);
        // The refused call ends the statement before the assignment takes place, so the marker
        // still holds its onInit value.
        EXPECT_EQ (global ("seen").toString(), "none");
        // The error names the function without its arguments. For the second entry the text looked
        // for is "Synth.getMidiPlayer can't be called from the audio thread".
        EXPECT_TRUE (p.getLastResult().getErrorMessage().contains (call.upToFirstOccurrenceOf ("(", false, false) + " can't be called from the audio thread"))
            << p.getLastResult().getErrorMessage();
    }
}

TEST_F (SynthModulesTest, SlotAndDataLookUpsFindTheirModule)
{
    HostModuleCreators::registerAll();

    // In scan order the gain chain's network modulator comes before every effect; two effects
    // share an id, the first without a display buffer.
    addTo<Modulator> (mc.chain->getGainChain(), ModulatorTypeIds::HardcodedTimeVariantModulator, "NetworkMod");
    addTo<EffectProcessor> (mc.chain->getEffectChain(), EffectTypeIds::SlotFX, "Slot");
    addTo<EffectProcessor> (mc.chain->getEffectChain(), EffectTypeIds::HardcodedMasterFX, "NetworkFX");
    // Both modules with the shared id are kept as pointers, so the test can later tell by name
    // which of them a handle reached.
    auto* plainShared = addTo<EffectProcessor> (mc.chain->getEffectChain(), EffectTypeIds::SimpleGain, "Shared");
    auto* analyser = addTo<EffectProcessor> (mc.chain->getEffectChain(), EffectTypeIds::Analyser, "Shared");
    // The player type is local to this test and has no type id to pass to addTo, so it is
    // constructed here and given to the handler directly.
    ASSERT_TRUE (mc.chain->getEffectChain().getHandler()->add (new AudioFilePlayer (&mc, "Player"), nullptr));

    // Both expectations are debug names of the returned handle; "Invalid" is the name of a handle
    // that refers to no module.
    struct Case
    {
        const char* call;
        const char* inOnInit;
        const char* afterOnInit;
    };

    // A match needs the right kind as well as the right id: NetworkMod hosts a network but is a
    // modulator, so getSlotFX rejects it. The audio-sample look-up is the one here that still
    // finds its module after onInit. A row inserted above the display-buffer row for "Shared"
    // shifts the fixed index 7 used further down.
    const std::vector<Case> cases {
        { "Synth.getSlotFX(\"Slot\")", "Slot", "Invalid" },
        { "Synth.getSlotFX(\"NetworkFX\")", "NetworkFX", "Invalid" },
        { "Synth.getSlotFX(\"NetworkMod\")", "Invalid", "Invalid" },
        { "Synth.getSlotFX(\"Gain1\")", "Invalid", "Invalid" },
        { "Synth.getTableProcessor(\"Velocity\")", "Velocity", "Invalid" },
        { "Synth.getTableProcessor(\"Gain1\")", "Invalid", "Invalid" },
        { "Synth.getSliderPackProcessor(\"Velocity\")", "Velocity", "Invalid" },
        { "Synth.getDisplayBufferSource(\"Shared\")", "Shared", "Invalid" },
        { "Synth.getDisplayBufferSource(\"Gain1\")", "Invalid", "Invalid" },
        { "Synth.getAudioSampleProcessor(\"Player\")", "Player", "Player" },
        { "Synth.getAudioSampleProcessor(\"Shared\")", "Invalid", "Invalid" },
    };

    juce::String onInit = "Globals.handles = [];\n";

    for (const auto& c : cases)
        onInit << "Globals.handles.push(" << c.call << ");\n";

    auto& p = addScript ({ { CB::onInit, onInit } });
    const auto* handles = ScriptChainTest::global ("handles").getArray();
    ASSERT_NE (handles, nullptr);
    ASSERT_EQ (handles->size(), (int) cases.size());

    // A result that is not a scripting object becomes "no handle", so a void return can't pass for
    // the expected "Invalid".
    const auto nameOf = [] (const juce::var& h) {
        auto* o = dynamic_cast<ConstScriptingObject*> (h.getObject());
        return o != nullptr ? o->getDebugName() : juce::String ("no handle");
    };

    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE (cases[i].call);
        EXPECT_EQ (nameOf ((*handles)[(int) i]), cases[i].inOnInit);
        EXPECT_EQ (nameOf (eval (p, cases[i].call)), cases[i].afterOnInit);
    }

    // The display-buffer source is the second "Shared", the one that holds a buffer.
    ComplexDataReference::setFactory ([] (ProcessorWithScriptingContent*, ComplexDataType, int, ProcessorWithExternalData* holder) {
        return juce::var (dynamic_cast<Processor*> (holder)->getName());
    });
    EXPECT_EQ (evaluateWith (p, (*handles)[7], "h.getDisplayBuffer(0)").toString(), analyser->getName());
    // Guards the check above: if both modules had the same name, it would pass whichever one had
    // been found.
    EXPECT_NE (plainShared->getName(), analyser->getName());
    // The factory is static and would outlive this test, so it is cleared again. Only non-fatal
    // expectations stand between setting and clearing it, so a failure there doesn't skip this
    // line.
    ComplexDataReference::setFactory ({});

    // Each call makes a new builder for this script processor.
    const auto builder = eval (p, "Synth.createBuilder()");
    EXPECT_NE (dynamic_cast<ScriptingObjects::ScriptBuilder*> (builder.getObject()), nullptr);
    // The first builder is still held by the variable above, so its address can't be reused and
    // different pointers really mean different objects.
    EXPECT_NE (builder.getObject(), eval (p, "Synth.createBuilder()").getObject());
    // The builder refers to modules by index: getExisting gives 1 for "Slot", and getModule with
    // that same 1 leads back to the module.
    EXPECT_EQ ((int) evaluateWith (p, builder, "h.getExisting(\"Slot\")"), 1);
    EXPECT_EQ (dynamic_cast<ScriptingObjects::ScriptBuilder*> (builder.getObject())->getModule (1)->getId(), "Slot");
}

// With no owner there is nothing to search or change, and each call has its own neutral answer: an
// empty id, a void, -1 or an empty array. None of them may dereference the null owner.
TEST_F (SynthModulesTest, ASynthWithoutOwnerScansNothing)
{
    auto& p = addScript ({});
    // Registering it under its own name lets the snippets reach the ownerless object beside the
    // regular Synth of the same script.
    p.getScriptEngine()->registerNativeObject ("Orphan", juce::var (new ScriptingApi::Synth (nullptr, nullptr, nullptr)));

    EXPECT_EQ (eval (p, "Orphan.getModulator(\"Velocity\").getId()").toString(), "");
    EXPECT_TRUE (eval (p, "Orphan.getIdList(\"Velocity Modulator\")").isVoid());
    EXPECT_EQ ((int) eval (p, "Orphan.getNumChildSynths()"), -1);
    EXPECT_EQ ((int) eval (p, "Orphan.getModulatorIndex(1, \"Velocity\")"), -1);
    EXPECT_EQ ((int) eval (p, "Orphan.getAllModulators(\"\").length"), 0);
    EXPECT_DOUBLE_EQ ((double) eval (p, "Orphan.getAttribute(0)"), -1.0);
    EXPECT_EQ ((int) eval (p, "Orphan.addNoteOn(1, 60, 100, 0)"), -1);

    // These calls have no result worth reading; what matters is that they return. The timer check
    // below also shows that startTimer left nothing running.
    for (const auto* call : { "Orphan.startTimer(0.5)", "Orphan.setMacroControl(1, 10)", "Orphan.addToFront(true)" })
        eval (p, call);

    EXPECT_FALSE ((bool) eval (p, "Orphan.isTimerRunning()"));
}

TEST_F (SynthModulesTest, AttributesOfTheOwnerAndItsModulators)
{
    auto& p = addScript ({});

    eval (p, "Synth.setAttribute(0, 0.5)");
    EXPECT_FLOAT_EQ (mc.chain->getAttribute (ModulatorSynth::Gain), 0.5f);
    EXPECT_DOUBLE_EQ ((double) eval (p, "Synth.getAttribute(0)"), 0.5);
    // 0.0 / 0.0 is not a number, so the gain must keep the 0.5 set before.
    eval (p, "Synth.setAttribute(0, 0.0 / 0.0)");
    EXPECT_FLOAT_EQ (mc.chain->getAttribute (ModulatorSynth::Gain), 0.5f);

    // The condition is a function because it has to read the modulator after the row's code has
    // run, not while the table is being built.
    struct Case
    {
        const char* code;
        std::function<bool()> holds;
    };

    // The arguments are chain, index in the chain, attribute and value. In these rows -13 switches
    // the bypass, where 1 sets it and 0.5 clears it, and -12 sets the intensity. In the pitch
    // chain 12 becomes 1.0, 24 is held at 1.0 and -24 at -1.0. The last two rows name a chain or
    // an index that holds no modulator, so the 0.25 from the row before them must survive.
    const std::vector<Case> cases {
        { "Synth.setModulatorAttribute(1, 0, -13, 1)", [&] { return velocity->isBypassed(); } },
        { "Synth.setModulatorAttribute(1, 0, -13, 0.5)", [&] { return ! velocity->isBypassed(); } },
        { "Synth.setModulatorAttribute(2, 0, -12, 12)", [&] { return pitch->getIntensity() == 1.0f; } },
        { "Synth.setModulatorAttribute(2, 0, -12, 24)", [&] { return pitch->getIntensity() == 1.0f; } },
        { "Synth.setModulatorAttribute(2, 0, -12, -24)", [&] { return pitch->getIntensity() == -1.0f; } },
        { "Synth.setModulatorAttribute(1, 0, -12, 0.25)", [&] { return velocity->getIntensity() == 0.25f; } },
        { "Synth.setModulatorAttribute(3, 0, -12, 0.75)", [&] { return velocity->getIntensity() == 0.25f; } },
        { "Synth.setModulatorAttribute(1, 1, -12, 0.75)", [&] { return velocity->getIntensity() == 0.25f; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        eval (p, c.code);
        EXPECT_TRUE (c.holds());
    }
}

TEST_F (SynthModulesTest, VoiceValuesMacrosClockAndRetrigger)
{
    // A script in the child's own MIDI chain makes Synth mean the child, so the voice calls below
    // act on the child's voices.
    auto& inChild = addByType<JavascriptMidiProcessor> (MidiTypeIds::ScriptProcessor, &child->getMidiProcessorChain());
    ASSERT_TRUE (compile (inChild).r.wasOk());
    const int numVoices = child->getNumVoices();
    ASSERT_GT (numVoices, 0);

    // A negative index addresses the first voice.
    eval (inChild, "Synth.setVoiceGainValue(-1, 0.5)");
    EXPECT_FLOAT_EQ (child->getModulatorSynthVoice (0)->getScriptGainValue(), 0.5f);
    eval (inChild, "Synth.setVoiceGainValue(0, 0.25)");
    EXPECT_FLOAT_EQ (child->getModulatorSynthVoice (0)->getScriptGainValue(), 0.25f);
    // numVoices is one past the last valid index. The write must be dropped and not redirected to
    // voice 0, as a negative index is.
    eval (inChild, "Synth.setVoiceGainValue(" + juce::String (numVoices) + ", 0.75)");
    EXPECT_FLOAT_EQ (child->getModulatorSynthVoice (0)->getScriptGainValue(), 0.25f);
    eval (inChild, "Synth.setVoicePitchValue(" + juce::String (numVoices - 1) + ", 2.0)");
    EXPECT_DOUBLE_EQ (child->getModulatorSynthVoice (numVoices - 1)->getScriptPitchValue(), 2.0);
    // Also one past the end; the loop below shows that the last voice still has its 2.0.
    eval (inChild, "Synth.setVoicePitchValue(" + juce::String (numVoices) + ", 3.0)");

    // What no float holds leaves the voice's values as they were: the voice would keep it.
    for (const char* value : { "Math.sqrt(-1)", "1e39", "-1e39" })
    {
        SCOPED_TRACE (value);
        eval (inChild, "Synth.setVoiceGainValue(0, " + juce::String (value) + ")");
        EXPECT_EQ (child->getModulatorSynthVoice (0)->getScriptGainValue(), 0.25f);
        eval (inChild, "Synth.setVoicePitchValue(" + juce::String (numVoices - 1) + ", " + juce::String (value) + ")");
        EXPECT_EQ (child->getModulatorSynthVoice (numVoices - 1)->getScriptPitchValue(), 2.0);
    }

    // Macros belong to containers only.
    eval (inChild, "Synth.setMacroControl(1, 100)");
    EXPECT_FLOAT_EQ (mc.chain->getMacroControlData (0)->getCurrentValue(), 0.0f);

    auto& p = addScript ({});

    // Scripts count macros from 1 while getMacroControlData counts from 0, so macro 8 is entry 7.
    eval (p, "Synth.setMacroControl(8, 100)");
    EXPECT_FLOAT_EQ (mc.chain->getMacroControlData (7)->getCurrentValue(), 100.0f);

    for (const char* index : { "0", "9" })
    {
        eval (p, juce::String ("Synth.setMacroControl(") + index + ", 50)");

        // 0 and 9 lie just outside the valid 1 to 8. The loop leaves out the last macro, which
        // still holds the 100 set above.
        for (int i = 0; i < MacroControlBroadcaster::numMacros - 1; ++i)
            EXPECT_FLOAT_EQ (mc.chain->getMacroControlData (i)->getCurrentValue(), 0.0f) << index;
    }

    eval (p, "Synth.setClockSpeed(8)");
    EXPECT_EQ (mc.chain->getClockSpeed(), 1);
    // 3 is not taken over as a speed: the chain still reports 1.
    eval (p, "Synth.setClockSpeed(3)");
    EXPECT_EQ (mc.chain->getClockSpeed(), 1);
    eval (p, "Synth.setClockSpeed(0)");
    EXPECT_EQ (mc.chain->getClockSpeed(), ModulatorSynth::clockSpeedOff);

    eval (p, "Synth.setShouldKillRetriggeredNote(true)");
    EXPECT_TRUE (mc.chain->shouldKillRetriggeredNote());
}

TEST_F (SynthModulesTest, UniformVoiceHandlerIsSwitchedOnTheContainerWithTheIdOffTheAudioThread)
{
    auto& p = addScript ({});

    // Neither call may switch anything: the first id doesn't exist, and the second belongs to a
    // generator that isn't a container.
    eval (p, "Synth.setUseUniformVoiceHandler(\"NoSuchContainer\", true)");
    eval (p, "Synth.setUseUniformVoiceHandler(\"Child\", true)");
    EXPECT_EQ (mc.chain->getUniformVoiceHandler(), nullptr) << "only a container shares voice indices";

    eval (p, "Synth.setUseUniformVoiceHandler(\"Master Chain\", true)");
    ASSERT_NE (mc.chain->getUniformVoiceHandler(), nullptr);
    // The child has to return the very same handler as its container, since sharing voice indices
    // depends on one common object.
    EXPECT_EQ (child->getUniformVoiceHandler(), mc.chain->getUniformVoiceHandler());

    juce::Result r = juce::Result::ok();
    // The registration has to run inside the lambda, on the thread that then evaluates the script,
    // so that this thread counts as the audio thread. The script is evaluated directly with its
    // own result object because the error text is checked afterwards.
    audio.run ([&] {
        mc.getKillStateHandler().registerAudioThread();
        p.getScriptEngine()->evaluate ("Synth.setUseUniformVoiceHandler(\"Master Chain\", false)", &r);
    });
    EXPECT_TRUE (r.getErrorMessage().contains ("can't be switched on the audio thread")) << r.getErrorMessage();
    EXPECT_NE (mc.chain->getUniformVoiceHandler(), nullptr);

    eval (p, "Synth.setUseUniformVoiceHandler(\"Master Chain\", false)");
    EXPECT_EQ (mc.chain->getUniformVoiceHandler(), nullptr);
    EXPECT_EQ (child->getUniformVoiceHandler(), nullptr);
}

TEST_F (SynthModulesTest, ModulesAreAddedOnceAndRemovedThroughTheirHandles)
{
    auto& p = addScript ({});
    auto& effects = *mc.chain->getEffectChain().getHandler();
    const int numEffects = effects.getNumProcessors();
    // Evaluates a call and reads the id from the handle it returns, which shows that adding a
    // module gives back a usable handle.
    const auto idOf = [&] (const juce::String& call) { return evaluateWith (p, eval (p, call), "h.getId()").toString(); };

    // The last argument is the position: 0 puts the new effect in front of those the fixture
    // added.
    EXPECT_EQ (idOf ("Synth.addEffect(\"SimpleGain\", \"Added\", 0)"), "Added");
    EXPECT_EQ (effects.getNumProcessors(), numEffects + 1);
    EXPECT_EQ (effects.getProcessor (0)->getId(), "Added");
    // An id that already exists in the chain returns the existing module, so the count stays at
    // one more than at the start.
    EXPECT_EQ (idOf ("Synth.addEffect(\"SimpleGain\", \"Added\", 0)"), "Added");
    EXPECT_EQ (effects.getNumProcessors(), numEffects + 1);

    EXPECT_EQ (idOf ("Synth.addModulator(1, \"Velocity\", \"Velocity\")"), "Velocity");
    EXPECT_EQ (mc.chain->getGainChain().getHandler()->getNumProcessors(), 1);
    // Chain 0 takes no modulators here: the call returns no object and the gain chain keeps its
    // single entry.
    const auto none = eval (p, "Synth.addModulator(0, \"Velocity\", \"X\")");
    EXPECT_EQ (none.getObject(), nullptr);
    EXPECT_EQ (mc.chain->getGainChain().getHandler()->getNumProcessors(), 1);

    juce::Result r = juce::Result::ok();
    // An unknown type is a script error, unlike the wrong chain above, so the result object is
    // passed in to read the message.
    p.getScriptEngine()->evaluate ("Synth.addEffect(\"NoSuchEffect\", \"X\", 0)", &r);
    EXPECT_TRUE (r.failed());
    EXPECT_TRUE (r.getErrorMessage().contains ("Module with type NoSuchEffect could not be generated."));

    // A modulator's handle is refused with false. Both add calls here find existing modules and
    // serve only to obtain a handle.
    EXPECT_FALSE ((bool) evaluateWith (p, eval (p, "Synth.addModulator(1, \"Velocity\", \"Velocity\")"), "Synth.removeEffect(h)"));
    EXPECT_TRUE ((bool) evaluateWith (p, eval (p, "Synth.addEffect(\"SimpleGain\", \"Added\", 0)"), "Synth.removeEffect(h)"));
    // The removal may finish after the call has returned true, so the message loop is run until
    // the count is back at its starting value.
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return effects.getNumProcessors() == numEffects; }, 5000));
}
} // namespace
} // namespace norvo::test

namespace norvo::test
{
namespace
{
// A double past a float's range would arrive as an infinity, which a voice's gain keeps for good:
// it is refused as an infinity is, and the value set before stays.
TEST_F (SynthModulesTest, NumbersPastAFloatsRangeAreRefusedAsInfinitiesAre)
{
    auto& inChild = addByType<JavascriptMidiProcessor> (MidiTypeIds::ScriptProcessor, &child->getMidiProcessorChain());
    ASSERT_TRUE (compile (inChild).r.wasOk());
    auto& p = addScript ({});

    // The script decides which synth is addressed: the one in the child reaches the voices, the
    // one in the master chain reaches macros, gain and modulators.
    struct Case
    {
        JavascriptMidiProcessor& script;
        const char* code;
        std::function<double()> read;
        double expected;
    };

    auto gainOfVoice0 = [&] { return child->getModulatorSynthVoice (0)->getScriptGainValue(); };
    auto pitchOfVoice0 = [&] { return child->getModulatorSynthVoice (0)->getScriptPitchValue(); };
    auto macro1 = [&] { return mc.chain->getMacroControlData (0)->getCurrentValue(); };
    auto gain = [&] { return mc.chain->getAttribute (ModulatorSynth::Gain); };

    // Rows come in groups: a valid value first, then values that must leave it in place. For voice
    // 0 the gain becomes 0.5, and 1e39 and -1e300 are both refused, so 0.5 is read three times.
    // The last row has no valid value before it; it expects the velocity modulator's untouched
    // intensity of 1.0.
    const std::vector<Case> cases {
        { inChild, "Synth.setVoiceGainValue(0, 0.5)", gainOfVoice0, 0.5 },
        { inChild, "Synth.setVoiceGainValue(0, 1e39)", gainOfVoice0, 0.5 },
        { inChild, "Synth.setVoiceGainValue(0, -1e300)", gainOfVoice0, 0.5 },
        { inChild, "Synth.setVoicePitchValue(0, 2.0)", pitchOfVoice0, 2.0 },
        { inChild, "Synth.setVoicePitchValue(0, -1e39)", pitchOfVoice0, 2.0 },
        { p, "Synth.setMacroControl(1, 64)", macro1, 64.0 },
        { p, "Synth.setMacroControl(1, 1.0 / 0.0)", macro1, 64.0 },
        { p, "Synth.setMacroControl(1, 1e39)", macro1, 64.0 },
        { p, "Synth.setAttribute(0, 0.5)", gain, 0.5 },
        { p, "Synth.setAttribute(0, 1e39)", gain, 0.5 },
        { p, "Synth.setModulatorAttribute(1, 0, -12, 1e39)", [&] { return velocity->getIntensity(); }, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        eval (c.script, c.code);
        // Exact equality is fine because 0.5, 1, 2 and 64 convert between float and double without
        // rounding.
        EXPECT_EQ (c.read(), c.expected);
    }
}
} // namespace
} // namespace norvo::test
