/*
 * Exercises a script builder that creates, looks up, configures and removes modules in a live
 * processor tree. Most expressions run through a fixture that owns one script and one builder;
 * modules are named by the build indexes that creation hands back, with 0 standing for the root
 * chain. The later tests turn to removal: what a clear must spare, when a leaving module becomes
 * unreachable, and which thread its listeners hear from. Two of them remove modules on a second
 * thread under the script lock, then run the message loop until weak references show the modules
 * are gone.
 */
#include "scripting/api/ScriptBuilder.h"

#include "engine/core/controller/LockHelpers.h"
#include "engine/core/controller/MessageThreadPark.h"
#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/synths/ModulatorSynthChain.h"
#include "engine/modules/synths/SynthKeys.h"
#include "scripting/api/ScriptModuleHandles.h"
#include "scripting/api/tests/HearsTheDeletion.h"
#include "scripting/api/tests/ScriptTestSupport.h"
#include "norvoscript/NorvoJavascriptEngine.h"
#include "tests/support/DeadlockWatchdog.h"
#include "tests/support/MessageLoop.h"

#include <atomic>
#include <optional>
#include <thread>

namespace norvo::test
{
namespace
{
using namespace ScriptingObjects;

// Shares one script and one builder across a test. Some tests delete that script on purpose, after
// which the raw pointer dangles and eval must not be called again; the weak reference is what
// tells whether it still exists.
class ScriptBuilderTest : public ScriptChainTest
{
protected:
    ScriptBuilderTest()
    {
        // The onInit flag is raised by hand because creation is refused without it. It stays up
        // for the whole test unless the test lowers it, so the expressions behave as if they ran
        // inside onInit.
        script = &addScript ({});
        script->setInsideOnInit (true);
        // The var holds the builder as a reference-counted object, so it lives until the fixture's
        // member is destroyed or reassigned.
        builder = juce::var (new ScriptBuilder (script));
        scriptRef = script;
    }

    ~ScriptBuilderTest() override
    {
        // Goes through the weak reference, not the raw pointer: a test that cleared the script
        // away leaves null here, the cast then gives null, and the flag is left alone.
        if (auto* p = dynamic_cast<JavascriptMidiProcessor*> (scriptRef.get()))
            p->setInsideOnInit (false);
    }

    juce::var eval (const juce::String& expression) { return evaluateWith (*script, builder, expression); }

    // Builds the generators "Holder", with the script processor "InnerScript" in its MIDI
    // chain, and "Other"; answers the inner script.
    JavascriptMidiProcessor* addHolderWithScriptAndOther()
    {
        // Parent 0 with chain index -1 puts the generator among the root chain's child generators.
        // The returned build index is spliced into the next expression as the parent.
        const int synth = eval ("h.create(h.SoundGenerators.WavetableSynth, \"Holder\", 0, -1)");
        const int inner = eval ("h.create(h.MidiProcessors.ScriptProcessor, \"InnerScript\", " + juce::String (synth) + ", h.ChainIndexes.Midi)");
        eval ("h.create(h.SoundGenerators.WavetableSynth, \"Other\", 0, -1)");
        // Turns the build index back into a module. The cast yields null if creation failed, so
        // callers assert on the result before using it.
        return dynamic_cast<JavascriptMidiProcessor*> (dynamic_cast<ScriptBuilder*> (builder.getObject())->getModule (inner));
    }

    JavascriptMidiProcessor* script = nullptr;
    juce::WeakReference<Processor> scriptRef;
    juce::var builder;
};

TEST_F (ScriptBuilderTest, CreatesModulesByBuildIndexOnlyWhileOnInitRuns)
{
    EXPECT_EQ (eval ("h.Effects.SimpleGain").toString(), EffectTypeIds::SimpleGain.toString());
    // Other tests pass these chain numbers as literals: 3 for effects, and 1, which on a generator
    // reaches its gain chain. A renumbering would show up here first.
    EXPECT_EQ ((int) eval ("h.ChainIndexes.FX"), 3);
    EXPECT_EQ ((int) eval ("h.ChainIndexes.GlobalMod"), 1);

    // The first module created gets index 1, since 0 is already taken by the root chain.
    const int fx = eval ("h.create(h.Effects.SimpleGain, \"NewGain\", 0, h.ChainIndexes.FX)");
    ASSERT_EQ (fx, 1);
    auto& masterFx = *mc.chain->getEffectChain().getHandler();
    ASSERT_EQ (masterFx.getNumProcessors(), 1);
    EXPECT_EQ (masterFx.getProcessor (0)->getId(), "NewGain");

    // An existing id gives a new index for the same module, whatever type is asked for.
    EXPECT_EQ ((int) eval ("h.create(h.SoundGenerators.WavetableSynth, \"NewGain\", 0, -1)"), 2);
    EXPECT_EQ (masterFx.getNumProcessors(), 1);
    // Two entries, 1 and 2, now refer to the same module; the lookup answers with the earlier one
    // rather than appending a third.
    EXPECT_EQ (eval ("h.getExisting(\"NewGain\")").toString(), "1");
    EXPECT_EQ ((int) eval ("h.create(\"NoSuchType\", \"Other\", 0, 3)"), -1);
    // The parent is a build index that was never handed out, so nothing is created and the answer
    // is -1, as for the unknown type above.
    EXPECT_EQ ((int) eval ("h.create(h.Effects.SimpleGain, \"Other\", 17, 3)"), -1);

    const int synth = eval ("h.create(h.SoundGenerators.WavetableSynth, \"Synth\", 0, -1)");
    const int mod = eval ("h.create(h.Modulators.Velocity, \"Vel\", " + juce::String (synth) + ", h.ChainIndexes.Gain)");
    ASSERT_GT (mod, 0);

    // What comes back depends on the interface name asked for. A velocity modulator is no effect,
    // so that gives undefined, yet the routing matrix and sample handles below do come back as
    // objects. An unknown name or the index -1 gives undefined.
    EXPECT_TRUE (eval ("h.get(" + juce::String (mod) + ", \"Effect\")").isUndefined());
    EXPECT_TRUE (eval ("h.get(" + juce::String (mod) + ", \"Modulator\")").isObject());
    EXPECT_TRUE (eval ("h.get(" + juce::String (mod) + ", \"RoutingMatrix\")").isObject());
    EXPECT_TRUE (eval ("h.get(" + juce::String (mod) + ", \"AudioSampleProcessor\")").isObject());
    EXPECT_TRUE (eval ("h.get(" + juce::String (mod) + ", \"NoSuchInterface\")").isUndefined());
    EXPECT_TRUE (eval ("h.get(-1, \"Modulator\")").isUndefined());

    // An unknown id appends an empty entry each time.
    const int unknown = eval ("h.getExisting(\"Nobody\")");
    // The index grows by one although both lookups miss, so a number from getExisting is no proof
    // that the module exists. The get below shows how to tell: an empty entry yields undefined.
    EXPECT_EQ ((int) eval ("h.getExisting(\"Nobody\")"), unknown + 1);
    EXPECT_TRUE (eval ("h.get(" + juce::String (unknown) + ", \"Modulator\")").isUndefined());

    // Lowering the flag is enough to turn a creation that worked above into -1, with the effect
    // chain still at one module.
    script->setInsideOnInit (false);
    EXPECT_EQ ((int) eval ("h.create(h.Effects.SimpleGain, \"Late\", 0, 3)"), -1);
    EXPECT_EQ (masterFx.getNumProcessors(), 1);
}

// A builder kept from onInit creates nothing from a later control callback: modules go into
// their chains at once, which only a compilation's suspended audio allows.
TEST_F (ScriptBuilderTest, AControlCallbackCreatesNothing)
{
    using CB = JavascriptMidiProcessor::Callback;
    // The builder is a script constant, so the control callback reaches the same object that
    // onInit used successfully a moment earlier. What differs between the two calls is the
    // callback they run in.
    auto& p = addScript ({ { CB::onInit, "const b = Synth.createBuilder();\nGlobals.made = b.create(b.Effects.SimpleGain, \"InInit\", 0, 3);" },
                           { CB::onControl, "function onControl(number, value)\n{\n\tGlobals.late = b.create(b.Effects.SimpleGain, \"Late\", 0, 3);\n}\n" } });
    EXPECT_EQ ((int) global ("made"), 1);

    // The refusal is a return value, not a script error: the callback finishes with an ok result,
    // and the -1 it stored proves the line after the refusal point was reached.
    EXPECT_TRUE (dynamic_cast<ProcessorWithScriptingContent&> (p).runOnControl ({}, 0).wasOk());
    EXPECT_EQ ((int) global ("late"), -1);
    EXPECT_EQ (findFirstProcessorWithId (mc.chain.get(), "Late"), nullptr);
}

TEST_F (ScriptBuilderTest, SetAttributesStopsAtTheFirstUnknownName)
{
    const int fx = eval ("h.create(h.Effects.SimpleGain, \"G\", 0, 3)");
    auto* gain = mc.chain->getEffectChain().getHandler()->getProcessor (0);
    const int gainIndex = gain->getParameterIndexForIdentifier ("Gain");
    const int balanceIndex = gain->getParameterIndexForIdentifier ("Balance");
    ASSERT_GE (balanceIndex, 0);
    const float balanceBefore = gain->getAttribute (balanceIndex);

    // Names are applied in the order written. Gain is set to -6, Foo is unknown and ends the call,
    // and Balance keeps its former value; what was set before the unknown name is not rolled back.
    eval ("h.setAttributes(" + juce::String (fx) + ", { Gain: -6.0, Foo: 1, Balance: 0.2 })");
    EXPECT_FLOAT_EQ (gain->getAttribute (gainIndex), -6.0f);
    EXPECT_FLOAT_EQ (gain->getAttribute (balanceIndex), balanceBefore);

    // The square root of -1 is NaN, which must not reach the module. The attribute held -6 from
    // the step above, so reading 0 shows that the write took place with a replaced value.
    eval ("h.setAttributes(" + juce::String (fx) + ", { Gain: Math.sqrt(-1) })");
    EXPECT_FLOAT_EQ (gain->getAttribute (gainIndex), 0.0f);
}

TEST_F (ScriptBuilderTest, ClearKeepsItsOwnProcessorAndTheGeneratorThatHoldsIt)
{
    eval ("h.create(h.SoundGenerators.WavetableSynth, \"Other\", 0, -1)");
    eval ("h.create(h.Effects.SimpleGain, \"G\", 0, 3)");
    eval ("h.create(h.MidiProcessors.Transposer, \"T\", 0, 0)");
    // Two MIDI processors: the fixture's own script and the transposer. The clear below must tell
    // them apart, as they sit in the same chain.
    ASSERT_EQ (mc.chain->getMidiProcessorChain().getHandler()->getNumProcessors(), 2);

    dynamic_cast<ScriptBuilder*> (builder.getObject())->clear();
    ASSERT_EQ (mc.chain->getMidiProcessorChain().getHandler()->getNumProcessors(), 1);
    EXPECT_EQ (mc.chain->getMidiProcessorChain().getHandler()->getProcessor (0), script);
    EXPECT_EQ (mc.chain->getEffectChain().getHandler()->getNumProcessors(), 0);
    EXPECT_EQ (mc.chain->getHandler()->getNumProcessors(), 0);

    // A builder whose script sits inside a child sound generator keeps that generator.
    auto* innerScript = addHolderWithScriptAndOther();
    ASSERT_NE (innerScript, nullptr);
    juce::var innerBuilder (new ScriptBuilder (innerScript));
    // This clear works for the inner script, so the fixture's script is now an ordinary module and
    // is deleted along with "Other". From here on the fixture's raw script pointer must not be
    // used.
    dynamic_cast<ScriptBuilder*> (innerBuilder.getObject())->clear();

    EXPECT_EQ (scriptRef.get(), nullptr);
    EXPECT_EQ (mc.chain->getMidiProcessorChain().getHandler()->getNumProcessors(), 0);
    ASSERT_EQ (mc.chain->getHandler()->getNumProcessors(), 1);
    EXPECT_EQ (mc.chain->getHandler()->getProcessor (0)->getId(), "Holder");
    EXPECT_EQ (findFirstProcessorWithId (mc.chain.get(), "InnerScript"), innerScript);
}

TEST_F (ScriptBuilderTest, ClearChildrenEmptiesOneChain)
{
    const int synth = eval ("h.create(h.SoundGenerators.WavetableSynth, \"S\", 0, -1)");
    auto* s = dynamic_cast<ModulatorSynth*> (findFirstProcessorWithId (mc.chain.get(), "S"));
    ASSERT_NE (s, nullptr);
    // Counted before anything is added, because a new generator may bring gain modulators of its
    // own. The checks below stay right whatever that number is.
    const int defaults = s->getGainChain().getHandler()->getNumProcessors();
    eval ("h.create(h.Modulators.Velocity, \"V1\", " + juce::String (synth) + ", 1)");
    eval ("h.create(h.Modulators.Velocity, \"V2\", " + juce::String (synth) + ", 1)");
    eval ("h.create(h.Effects.SimpleGain, \"G\", " + juce::String (synth) + ", 3)");
    ASSERT_EQ (s->getGainChain().getHandler()->getNumProcessors(), defaults + 2);

    // Chain index 17 names no chain. The call comes before the real one, and the effect still
    // counted at the end shows that it did not spill over into the effect chain.
    eval ("h.clearChildren(" + juce::String (synth) + ", 17)");
    eval ("h.clearChildren(" + juce::String (synth) + ", 1)");
    // Zero rather than the starting count: modulators the generator came with are removed too, not
    // just the two added here.
    EXPECT_EQ (s->getGainChain().getHandler()->getNumProcessors(), 0);
    EXPECT_EQ (s->getEffectChain().getHandler()->getNumProcessors(), 1);
}

// A module the builder removes is announced on its way out, and from then on a job that looks
// it up finds it gone: a panel that hears the announcement and looks the module up (an undo step
// of its connection) never connects to it again while it goes on the script's thread.
TEST_F (ScriptBuilderTest, AModuleItRemovesIsGoneToJobsFromItsAnnouncementOn)
{
    // Looks the module up from inside its own deletion callback, the earliest moment a listener
    // could try to reconnect to it.
    struct LooksUpOnAnnouncement : public Processor::DeleteListener
    {
        void processorDeleted (Processor* p) override
        {
            // The object still exists during this callback, so a plain pointer would work; the job
            // has to be what reports it as gone.
            const juce::WeakReference<Processor> module (p);
            const ModuleJobGate::ScopedJob job (module);
            heard = true;
            found = job.getModule() != nullptr;
        }

        // Both flags are needed: found starts as false, so without heard the test would also pass
        // if the listener had never been called.
        bool heard = false, found = false;
    } listener;

    const int synth = eval ("h.create(h.SoundGenerators.WavetableSynth, \"S\", 0, -1)");
    eval ("h.create(h.Modulators.Velocity, \"V1\", " + juce::String (synth) + ", 1)");
    auto* v = findFirstProcessorWithId (mc.chain.get(), "V1");
    ASSERT_NE (v, nullptr);
    v->addDeleteListener (&listener);

    eval ("h.clearChildren(" + juce::String (synth) + ", 1)");
    EXPECT_TRUE (listener.heard);
    EXPECT_FALSE (listener.found) << "a job found the module after its announcement";
    EXPECT_EQ (findFirstProcessorWithId (mc.chain.get(), "V1"), nullptr);
}

// A script's thread builds a module and removes it under the script lock while the message
// thread waits for that lock, as a view's write or a host's restore does: the module leaves the
// tree at once, so a fresh builder no longer finds it, and the view that listens for its deletion
// hears of it once, on the message thread, before the module goes.
TEST_F (ScriptBuilderTest, AModuleRemovedUnderTheScriptLockWhileTheMessageThreadWaitsForItIsToldOfThereOnce)
{
    // The two ways the message thread may wait for the lock. Each case builds its own module, view
    // and watchdog, so nothing carries over.
    struct Case
    {
        const char* name;
        bool parkedForEverySection;
    };

    for (const auto& c : { Case { "a wait that lets in only sections touching no view", false }, Case { "a wait parked for every section", true } })
    {
        SCOPED_TRACE (c.name);
        HearsTheDeletion view;
        juce::WeakReference<Processor> module;
        // Handshake between the threads: 1 means the module is built and the weak reference set, 2
        // means the view is listening, 3 means the removal has been checked. Each side touches the
        // shared module only after the other's step is visible.
        std::atomic<int> step { 0 };
        // Both start at the failing value, so a check that never ran cannot pass.
        std::atomic<bool> stillInTree { true }, freshBuilderFindsIt { true };

        brindle::test::DeadlockWatchdog watchdog ("a builder's removal under the script lock beside the message thread's wait for it", std::chrono::seconds (30));

        std::thread scriptsThread ([&] {
            // Held until the thread ends, across building, waiting and removal. The message
            // thread's own attempt at this lock can therefore succeed only once the script thread
            // is done.
            const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
            const auto synth = eval ("h.create(h.SoundGenerators.WavetableSynth, \"S\", 0, -1)").toString();
            eval ("h.create(h.Modulators.Velocity, \"V\", " + synth + ", h.ChainIndexes.Gain)");
            module = findFirstProcessorWithId (mc.chain.get(), "V");
            step = 1;

            while (step.load() != 2)
                std::this_thread::yield();

            eval ("h.clearChildren(" + synth + ", h.ChainIndexes.Gain)");
            stillInTree = findFirstProcessorWithId (mc.chain.get(), "V") != nullptr;

            // The first builder already holds an entry for the module, so a new one is used: its
            // answer has to come from the tree. The miss gives an empty entry, for which get
            // returns undefined.
            const juce::var fresh (new ScriptBuilder (script));
            freshBuilderFindsIt = ! evaluateWith (*script, fresh, "h.get(h.getExisting(\"V\"), \"Modulator\")").isUndefined();
            step = 3;
        });

        // Without running messages: the message thread's flush of the modules' dispatch sources
        // would meet the building.
        while (step.load() != 1)
            std::this_thread::yield();
        ASSERT_NE (module.get(), nullptr);
        module->addDeleteListener (&view);
        step = 2;

        {
            // Declared before the lock so that the park begins before the wait and ends after the
            // lock is released. The optional stays empty in the first case.
            std::optional<MessageThreadPark> park;

            if (c.parkedForEverySection)
                park.emplace (MessageThreadPark::Admits::everySection);

            const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        }

        scriptsThread.join();
        watchdog.disarm();

        EXPECT_FALSE (stillInTree.load());
        EXPECT_FALSE (freshBuilderFindsIt.load());
        // The message thread has been blocked or spinning until now. Running its loop lets the
        // pending deletion happen, and the counts below are read after the module is gone.
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return module.get() == nullptr; }, 20000));
        EXPECT_EQ (view.told.load(), 1);
        EXPECT_FALSE (view.toldElsewhere.load());
    }
}

// A module a script's thread removes waits, out of its tree, for the message thread: whatever
// goes first (its old parent, the whole instance), it no longer points at that parent, and the
// views of it and of its children hear of its end once, on the message thread.
TEST_F (ScriptBuilderTest, AModuleRemovedOffTheMessageThreadLeavesItsParentAndTellsTheViewsOfItsChildren)
{
    enum class Meanwhile
    {
        nothing,
        parentRemoved,
        instanceDeleted
    };

    struct Case
    {
        const char* name;
        Meanwhile meanwhile;
    };

    for (const auto& c : { Case { "the old parent stays", Meanwhile::nothing }, Case { "the old parent is removed first", Meanwhile::parentRemoved },
                           Case { "the instance is deleted first", Meanwhile::instanceDeleted } })
    {
        SCOPED_TRACE (c.name);
        // A separate instance per case, because one case deletes it entirely, which the fixture's
        // own instance would not survive.
        auto instance = std::make_unique<SynthTestController>();
        auto& owner = addCompiledInterface (instance->chain->getMidiProcessorChain(), "");
        owner.setInsideOnInit (true);
        juce::var b (new ScriptBuilder (&owner));

        // "C" holds "S", which holds "V" in its gain chain.
        const auto container = evaluateWith (owner, b, "h.create(h.SoundGenerators.SynthChain, \"C\", 0, -1)").toString();
        const auto synth = evaluateWith (owner, b, "h.create(h.SoundGenerators.WavetableSynth, \"S\", " + container + ", -1)").toString();
        evaluateWith (owner, b, "h.create(h.Modulators.Velocity, \"V\", " + synth + ", h.ChainIndexes.Gain)");

        // Weak references, since each of these modules may be deleted before the checks at the
        // end.
        const juce::WeakReference<Processor> parent = findFirstProcessorWithId (instance->chain.get(), "C");
        const juce::WeakReference<Processor> removed = findFirstProcessorWithId (instance->chain.get(), "S");
        const juce::WeakReference<Processor> child = findFirstProcessorWithId (instance->chain.get(), "V");
        ASSERT_NE (parent.get(), nullptr);
        ASSERT_NE (removed.get(), nullptr);
        ASSERT_NE (child.get(), nullptr);

        HearsTheDeletion removedsView, childsView;
        removed->addDeleteListener (&removedsView);
        child->addDeleteListener (&childsView);

        std::thread ([&] {
            const LockHelpers::SafeLock sl (*instance, LockHelpers::Type::ScriptLock);
            // Chain index -1 picks the container's child generators, so "S" leaves with "V" still
            // inside it.
            evaluateWith (owner, b, "h.clearChildren(" + container + ", -1)");
        }).join();

        // The thread was joined without running messages, so the removed module must still exist
        // here. Its parent link must already be cleared, because the next steps may delete that
        // parent first.
        ASSERT_NE (removed.get(), nullptr) << "the removal did not wait for the message thread";
        EXPECT_EQ (removed->getParentProcessor(), nullptr);

        // Runs on the message thread and empties the root chain's generators, deleting "C" while
        // "S" is still waiting.
        if (c.meanwhile == Meanwhile::parentRemoved)
            evaluateWith (owner, b, "h.clearChildren(0, -1)");

        // The owner is a reference into the instance, so lowering its flag and dropping the
        // builder both have to precede the reset below, and follow the last expression that uses
        // them.
        owner.setInsideOnInit (false);
        b = juce::var();

        if (c.meanwhile == Meanwhile::instanceDeleted)
            instance.reset();

        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return removed.get() == nullptr && child.get() == nullptr; }, 20000));
        // The old parent must survive in the first case and be gone in the other two, which
        // confirms that each case really took its intended path.
        EXPECT_EQ (parent.get() == nullptr, c.meanwhile != Meanwhile::nothing);
        EXPECT_EQ (removedsView.told.load(), 1);
        EXPECT_EQ (childsView.told.load(), 1);
        EXPECT_FALSE (removedsView.toldElsewhere.load());
        EXPECT_FALSE (childsView.toldElsewhere.load());
        // The listener recorded the parent it saw when told; null shows that the link was gone by
        // the time views were notified, not merely afterwards.
        EXPECT_EQ (removedsView.parentWhenTold.load(), nullptr);
    }
}

TEST_F (ScriptBuilderTest, ClearChildrenKeepsTheModuleThatHoldsItsOwnScript)
{
    // a builder whose script sits inside a child sound generator keeps that generator
    auto* innerScript = addHolderWithScriptAndOther();
    ASSERT_NE (innerScript, nullptr);
    juce::var innerBuilder (new ScriptBuilder (innerScript));
    // Targets just the root's child generators. "Other" goes and "Holder" stays, while the
    // fixture's script, being in the MIDI chain, is untouched until the next step.
    dynamic_cast<ScriptBuilder*> (innerBuilder.getObject())->clearChildren (0, -1);

    ASSERT_EQ (mc.chain->getHandler()->getNumProcessors(), 1);
    EXPECT_EQ (mc.chain->getHandler()->getProcessor (0)->getId(), "Holder");
    EXPECT_EQ (findFirstProcessorWithId (mc.chain.get(), "InnerScript"), innerScript);

    // a script empties the chain it runs in while its onInit runs
    using CB = JavascriptMidiProcessor::Callback;
    auto& p = addScript ({ { CB::onInit, "const b = Synth.createBuilder();\nb.create(b.MidiProcessors.Transposer, \"T\", 0, 0);\n"
                                         "b.clearChildren(0, 0);\nGlobals.after = true;" } });
    // The flag is set by the statement after the clear, so it shows that the running script
    // outlived emptying its own chain and carried on.
    EXPECT_TRUE ((bool) global ("after"));

    auto& midiChain = *mc.chain->getMidiProcessorChain().getHandler();
    ASSERT_EQ (midiChain.getNumProcessors(), 1);
    // Of the three processors in the chain, the transposer and the fixture's script are deleted
    // and the caller remains. The fixture's destructor then finds its weak reference null.
    EXPECT_EQ (midiChain.getProcessor (0), &p);
    EXPECT_EQ (scriptRef.get(), nullptr);
}
} // namespace
} // namespace norvo::test
