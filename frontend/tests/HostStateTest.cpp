#include "engine/core/controller/LockHelpers.h"
#include "engine/core/processors/Chain.h"
#include "engine/core/processors/ProcessorKeys.h"
#include "engine/core/tests/RemovalRace.h"
#include "engine/modules/control/ControlKeys.h"
#include "engine/modules/control/MidiControllerAutomationHandler.h"
#include "engine/modules/effects/fx/GainEffect.h"
#include "engine/modules/synths/SynthKeys.h"
#include "engine/resources/Expansion.h"
#include "engine/resources/ExpansionKeys.h"
#include "engine/resources/PresetScriptLock.h"
#include "frontend/FrontendProcessor.h"
#include "frontend/HostStateKeys.h"
#include "frontend/tests/CompiledInterface.h"
#include "scripting/api/JavascriptMidiProcessor.h"
#include "scripting/content/ScriptedControlAudioParameter.h"
#include "scripting/api/tests/NetworkEndUnderScriptLock.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Mutator.h"
#include "tests/support/ScratchHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <utility>

namespace
{
juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

juce::ValueTree nested (int levels)
{
    juce::ValueTree root (norvo::HostStateKeys::ControlData);
    auto v = root;

    for (int i = 0; i < levels; ++i)
    {
        juce::ValueTree child ("a");
        v.appendChild (child, nullptr);
        v = child;
    }

    return root;
}

juce::ValueTree withProperties (int count)
{
    juce::ValueTree v (norvo::HostStateKeys::ControlData);

    for (int i = 0; i < count; ++i)
        v.setProperty ("p" + juce::String (i), i, nullptr);

    return v;
}

juce::MemoryBlock withBytes (juce::MemoryBlock block, std::initializer_list<std::pair<size_t, juce::uint8>> changes)
{
    for (const auto& [index, byte] : changes)
        static_cast<juce::uint8*> (block.getData())[index] = byte;

    return block;
}
} // namespace

TEST (HostState, RefusedStatesSayWhyAndChangeNothing)
{
    const brindle::test::ScratchHome home;
    norvo::FrontendProcessor processor;
    const auto before = processor.getStateTree();

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    juce::MemoryBlock truncated (saved.getData(), saved.getSize() - 1);
    juce::MemoryBlock followed (saved);
    followed.append ("x", 1);

    // "ControlData", a zero, one property whose name's first byte becomes malformed UTF-8.
    const auto badText = withBytes (bytesOf (withProperties (1)), { { 14, 0xff } });
    // The root's child count claims two billion children.
    auto hugeCount = bytesOf (juce::ValueTree (norvo::HostStateKeys::ControlData));
    hugeCount.setSize (hugeCount.getSize() - 1);
    hugeCount.append ("\x04\x00\x00\x00\x7f", 5);

    struct Case
    {
        const char* what;
        juce::MemoryBlock blob;
        const char* error;
    };

    const Case cases[] = {
        { "1,000 levels", bytesOf (nested (1000)), "nests deeper than 256 levels" },
        { "5,000 properties", bytesOf (withProperties (5000)), "more than 4096 properties" },
        { "malformed UTF-8", badText, "not valid UTF-8" },
        { "a count beyond the data", hugeCount, "claims more than the data holds" },
        { "truncated", truncated, "ends too early" },
        { "bytes after the tree", followed, "bytes follow the tree" },
        { "another tree", bytesOf (juce::ValueTree ("SomethingElse")), "holds no ControlData tree" },
        { "no state at all", juce::MemoryBlock ("not a state", 11), "not a state this plug-in saves" },
    };

    for (const auto& c : cases)
    {
        const auto result = processor.restoreState (c.blob.getData(), (int) c.blob.getSize());

        EXPECT_TRUE (result.getErrorMessage().contains (c.error)) << c.what << ": " << result.getErrorMessage();
        EXPECT_TRUE (processor.getStateTree().isEquivalentTo (before)) << c.what;
    }
}

TEST (HostState, SavedValuesComeBackAndMissingKeysTakeTheirDefaults)
{
    const brindle::test::ScratchHome home;
    using namespace norvo::HostStateKeys;
    norvo::FrontendProcessor source;
    auto tree = source.getStateTree();
    tree.setProperty (HostTempo, 120.0, nullptr);
    tree.setProperty (Program, 3, nullptr);
    tree.setProperty (MidiChannelFilterData, 1 << 2, nullptr); // channel 2 only

    norvo::FrontendProcessor target;
    auto blob = bytesOf (tree);
    target.setStateInformation (blob.getData(), (int) blob.getSize());

    auto& chain = dynamic_cast<norvo::ModulatorSynthChain&> (*target.getMainSynthChain());
    EXPECT_EQ (target.getStateTree()[HostTempo], juce::var (120.0));
    EXPECT_EQ (target.getProgramNumber(), 3);
    EXPECT_TRUE (chain.getChannelFilter().isChannelEnabled (2));
    EXPECT_FALSE (chain.getChannelFilter().isChannelEnabled (1));

    // A state that names none of them: no host tempo, the first program, the channel setting
    // unknown while the chain's filter stays as it is.
    blob = bytesOf (juce::ValueTree (ControlData));
    ASSERT_TRUE (target.restoreState (blob.getData(), (int) blob.getSize()).wasOk());
    EXPECT_EQ (target.getStateTree()[HostTempo], juce::var (-1.0));
    EXPECT_EQ (target.getProgramNumber(), 0);
    EXPECT_EQ (target.channelData.load(), -1);
    EXPECT_EQ (target.getStateTree()[MidiChannelFilterData], juce::var (1 << 2));

    // The saved form is the tree's binary stream and nothing else.
    juce::MemoryBlock saved;
    target.getStateInformation (saved);
    EXPECT_TRUE (juce::ValueTree::readFromData (saved.getData(), saved.getSize()).isEquivalentTo (target.getStateTree()));
}

// A state saved while no expansion was current brings the instance back to none.
TEST (HostState, AStateWithoutAnExpansionClearsTheCurrentOne)
{
    const brindle::test::ScratchHome home;
    norvo::FrontendProcessor processor;
    auto& expansions = *processor.getExpansionHandler();
    expansions.setExpansionType<norvo::Expansion>();
    const auto folder = expansions.getExpansionFolder().getChildFile ("alpha");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    folder.getChildFile (norvo::ExpansionKeys::infoFileName).replaceWithText ("<ExpansionInfo Name=\"alpha\"/>");
    expansions.scanForExpansions();
    ASSERT_TRUE (expansions.setCurrentExpansionByName ("alpha"));
    ASSERT_NE (expansions.getCurrentExpansion(), nullptr);

    auto tree = processor.getStateTree();
    EXPECT_EQ (tree[norvo::HostStateKeys::CurrentExpansion], juce::var ("alpha"));
    tree.removeProperty (norvo::HostStateKeys::CurrentExpansion, nullptr);
    const auto blob = bytesOf (tree);
    ASSERT_TRUE (processor.restoreState (blob.getData(), (int) blob.getSize()).wasOk());
    EXPECT_EQ (expansions.getCurrentExpansion(), nullptr);
    EXPECT_FALSE (processor.getStateTree().hasProperty (norvo::HostStateKeys::CurrentExpansion));
}

TEST (HostState, MutatedStatesRestoreOrAreRefused)
{
    const brindle::test::ScratchHome home;
    norvo::FrontendProcessor source;
    juce::MemoryBlock blob;
    source.getStateInformation (blob);

    norvo::FrontendProcessor target;
    brindle::test::Mutator mutator (70);

    for (int i = brindle::test::fuzzIterations (3000); --i >= 0;)
    {
        const auto before = target.getStateTree();
        const auto input = mutator.mutate (blob);
        const auto result = target.restoreState (input.getData(), (int) input.getSize());

        if (result.failed())
        {
            EXPECT_TRUE (target.getStateTree().isEquivalentTo (before)) << result.getErrorMessage();
        }
    }
}

TEST (HostState, MacrosTheInterfaceNamesTravelWithTheState)
{
    const brindle::test::ScratchHome home;
    juce::MemoryBlock withMacros, without;

    {
        norvo::FrontendProcessor processor;
        auto& chain = dynamic_cast<norvo::ModulatorSynthChain&> (*processor.getMainSynthChain());
        chain.getMacroControlData (2)->setValue (42.0f);
        processor.getStateInformation (without);

        processor.setFrontendMacrosEnabled (true);
        processor.getStateInformation (withMacros);
    }

    norvo::FrontendProcessor restored;
    restored.setFrontendMacrosEnabled (true);
    auto& chain = dynamic_cast<norvo::ModulatorSynthChain&> (*restored.getMainSynthChain());

    restored.setStateInformation (without.getData(), (int) without.getSize());
    EXPECT_EQ (chain.getMacroControlData (2)->getCurrentValue(), 0.0f);

    restored.setStateInformation (withMacros.getData(), (int) withMacros.getSize());
    EXPECT_EQ (chain.getMacroControlData (2)->getCurrentValue(), 42.0f);
}

// Numbers a host's state stores as ints come back within an int whatever the state holds: held
// at an int's ends past them, a NaN read as a missing number.
TEST (HostState, StoredNumbersPastAnIntAreHeldAtItsEnds)
{
    const brindle::test::ScratchHome home;
    using namespace norvo::HostStateKeys;
    constexpr auto highest = std::numeric_limits<int>::max(), lowest = std::numeric_limits<int>::min();

    juce::ValueTree saved;
    {
        norvo::FrontendProcessor source;
        source.setFrontendMacrosEnabled (true);
        saved = source.getStateTree();
    }

    struct Case
    {
        const char* what;
        juce::var stored;
        int program, filter, controller;
    };

    const Case cases[] = {
        { "1e308", 1e308, highest, highest, highest },
        { "-1e308", -1e308, lowest, lowest, lowest },
        { "NaN", std::nan (""), 0, -1, -1 },
        { "2^32", (juce::int64) 1 << 32, highest, highest, highest },
        { "-2^40", -((juce::int64) 1 << 40), lowest, lowest, lowest },
    };

    for (const auto& c : cases)
    {
        auto tree = saved.createCopy();
        tree.setProperty (Program, c.stored, nullptr);
        tree.setProperty (MidiChannelFilterData, c.stored, nullptr);
        auto macros = tree.getChildWithName (norvo::SynthKeys::macro_controls);
        ASSERT_GT (macros.getNumChildren(), 0);
        macros.getChild (0).setProperty (norvo::ControlKeys::midi_cc, c.stored, nullptr);

        norvo::FrontendProcessor target;
        target.setFrontendMacrosEnabled (true);
        const auto blob = bytesOf (tree);
        ASSERT_TRUE (target.restoreState (blob.getData(), (int) blob.getSize()).wasOk()) << c.what;

        auto& chain = dynamic_cast<norvo::ModulatorSynthChain&> (*target.getMainSynthChain());
        EXPECT_EQ (target.getProgramNumber(), c.program) << c.what;
        EXPECT_EQ (target.channelData.load(), c.filter) << c.what;
        EXPECT_EQ (chain.getMacroControlData (0)->getMidiController(), c.controller) << c.what;
    }
}

// The learn table restored from the host's state tells its listeners before the restore returns,
// so that what the host restores is whole when it gets control back; a table restored at any
// other time tells them on the message thread.
TEST (HostState, TheLearnTableTellsItsListenersBeforeTheRestoreReturns)
{
    const brindle::test::ScratchHome home;
    struct Counter : norvo::SafeChangeListener
    {
        void changeListenerCallback (norvo::SafeChangeBroadcaster*) override { ++count; }
        int count = 0;
    } heard;

    norvo::FrontendProcessor target;
    auto& chain = dynamic_cast<norvo::ModulatorSynthChain&> (*target.getMainSynthChain());
    ASSERT_TRUE (chain.getEffectChain().getHandler()->add (new norvo::GainEffect (&target, "Gain1"), nullptr));
    auto& learn = dynamic_cast<norvo::MidiControllerAutomationHandler&> (*target.getMidiAutomationHandler());
    brindle::test::runMessageLoopFor (50);
    learn.addChangeListener (&heard);

    juce::ValueTree controller (norvo::ControlKeys::Controller);
    controller.setProperty (norvo::ControlKeys::Controller, 7, nullptr);
    controller.setProperty (norvo::ProcessorKeys::Processor, "Gain1", nullptr);
    controller.setProperty (norvo::ControlKeys::Start, -100.0, nullptr);
    controller.setProperty (norvo::ControlKeys::End, 0.0, nullptr);
    controller.setProperty (norvo::ControlKeys::Attribute, "Gain", nullptr);

    auto tree = target.getStateTree();
    auto table = tree.getChildWithName (norvo::UserPresetKeys::MidiAutomation);
    ASSERT_TRUE (table.isValid());
    table.removeAllChildren (nullptr);
    table.appendChild (controller, nullptr);

    const auto blob = bytesOf (tree);
    target.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (heard.count, 1);
    EXPECT_EQ (learn.getNumEntries(), 1);

    learn.restoreFromValueTree (table.createCopy());
    EXPECT_EQ (heard.count, 1) << "outside the host's restore the listeners hear of it later";
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return heard.count == 2; }));

    learn.removeChangeListener (&heard);
}

namespace
{
// A front interface that has a script's builder delete it on another thread the first time the
// host's state reads its values once armed: the function given tells whether it stayed whole
// until the builder was done. Nothing of it is read after a deletion.
struct InterfaceDeletedWhileSaved : public norvo::JavascriptMidiProcessor
{
    using JavascriptMidiProcessor::JavascriptMidiProcessor;

    juce::ValueTree exportInterfaceValues() const override
    {
        if (deleteWhileRead != nullptr)
            if (auto f = std::exchange (deleteWhileRead, nullptr); ! f())
                return {};

        return JavascriptMidiProcessor::exportInterfaceValues();
    }

    mutable std::function<bool()> deleteWhileRead;
};
} // namespace

// The host asks for the state on its thread while a script's builder deletes a front interface on
// its own: the interface stays whole while its values are read, and the state holds them.
TEST (HostState, AFrontInterfaceABuilderDeletesElsewhereStaysWholeWhileTheStateReadsIt)
{
    const brindle::test::ScratchHome home;
    norvo::FrontendProcessor processor;
    auto* midi = dynamic_cast<norvo::Chain*> (processor.getMainSynthChain()->getChildProcessor (norvo::ModulatorSynth::MidiProcessorChainIndex));
    ASSERT_NE (midi, nullptr);
    auto* doomed = new InterfaceDeletedWhileSaved (&processor, "Doomed");
    ASSERT_TRUE (midi->getHandler()->add (doomed, nullptr));
    doomed->setFrontInterface (true);

    const juce::WeakReference<norvo::Processor> weak (doomed);
    bool called = false, whole = false;

    doomed->deleteWhileRead = [&] {
        called = true;
        whole = norvo::test::removedElsewhereLeftWhole ([&] { midi->getHandler()->remove (doomed, true); }, weak);
        return whole;
    };

    const auto state = processor.getStateTree();
    doomed = nullptr;
    ASSERT_TRUE (called);
    EXPECT_TRUE (whole) << "the interface was deleted while the state read it";
    EXPECT_TRUE (norvo::test::isDeleted (weak));
    EXPECT_TRUE (state.getChildWithName (norvo::HostStateKeys::InterfaceData).getChildWithProperty (norvo::HostStateKeys::Processor, "Doomed").isValid());
}

namespace
{
// An interface whose custom save gives { "n": 7 }, or fails once Globals.fail is set, and whose
// custom load puts n into Globals.n.
const juce::String customDataScript = "Content.makeFrontInterface(600, 50);\n"
                                      "const var uph = Engine.createUserPresetHandler();\n"
                                      "const var broken = Engine.createMidiList();\n"
                                      "Globals.fail = false;\nGlobals.n = 0;\n"
                                      "uph.setUseCustomUserPresetModel(function(o) { Globals.n = o.n; }, function(name) {\n"
                                      "    if (Globals.fail) broken.restoreFromBase64String(\"####\");\n"
                                      "    return { \"n\": 7 };\n"
                                      "}, false);\n";

// A state the host's restore reaches midway, after its first hold of the script lock and before
// the interface's data: the restore runs whileRestored there.
struct MidRestoreProbe : public norvo::UserPresetStateManager
{
    juce::Identifier getUserPresetStateId() const override { return midiAutomationId; }
    juce::ValueTree exportAsValueTree() const override { return {}; }
    void restoreFromValueTree (const juce::ValueTree&) override { reached(); }
    void resetUserPresetState() override { reached(); }

    void reached()
    {
        if (whileRestored)
            std::exchange (whileRestored, {})();
    }

    std::function<void()> whileRestored;
};

juce::var scriptGlobal (norvo::FrontendProcessor& p, const char* name)
{
    const norvo::LockHelpers::SafeLock sl (p, norvo::LockHelpers::Type::ScriptLock);
    return p.getGlobalVariableObject()->getProperty (name);
}
} // namespace

// The host saves while the interface script's custom save fails (a busy script fails it the same
// way): the save neither throws into the host nor drops the data, and a fresh instance restores
// the data the script gave last.
TEST (HostState, ASaveWhoseCustomScriptFailsKeepsTheDataItGaveLast)
{
    const brindle::test::ScratchHome home;

    juce::MemoryBlock failed;
    {
        norvo::FrontendProcessor processor;
        ASSERT_NE (brindle::test::compileInterface (processor, customDataScript), nullptr);

        juce::MemoryBlock good;
        processor.getStateInformation (good);
        ASSERT_GT (good.getSize(), 0u);

        {
            const norvo::LockHelpers::SafeLock sl (processor, norvo::LockHelpers::Type::ScriptLock);
            processor.getGlobalVariableObject()->setProperty ("fail", true);
        }

        EXPECT_NO_THROW (processor.getStateInformation (failed));
        EXPECT_TRUE ((bool) scriptGlobal (processor, "fail"));
    }

    norvo::FrontendProcessor fresh;
    ASSERT_NE (brindle::test::compileInterface (fresh, customDataScript), nullptr);
    ASSERT_GT (failed.getSize(), 0u);
    fresh.setStateInformation (failed.getData(), (int) failed.getSize());
    EXPECT_EQ ((int) scriptGlobal (fresh, "n"), 7);
}

// The host restores while another thread holds the script lock for longer than a preset's load
// waits: the restore has nothing to fall back on, so it waits, and the data arrives.
TEST (HostState, ARestoreWhileTheScriptIsBusyWaitsForItAndTheDataArrives)
{
    const brindle::test::ScratchHome home;
    juce::MemoryBlock saved;
    {
        norvo::FrontendProcessor processor;
        ASSERT_NE (brindle::test::compileInterface (processor, customDataScript), nullptr);
        processor.getStateInformation (saved);
    }

    norvo::FrontendProcessor fresh;
    ASSERT_NE (brindle::test::compileInterface (fresh, customDataScript), nullptr);
    ASSERT_EQ ((int) scriptGlobal (fresh, "n"), 0);

    std::atomic<bool> held { false };
    std::thread busy ([&] {
        const norvo::LockHelpers::SafeLock sl (fresh, norvo::LockHelpers::Type::ScriptLock);
        held = true;
        // past the preset load's bound, which is what the restore must outlast
        juce::Thread::sleep (norvo::PresetScriptLock::waitMs + 300);
    });

    while (! held)
        std::this_thread::yield();

    fresh.setStateInformation (saved.getData(), (int) saved.getSize());
    busy.join();
    EXPECT_EQ ((int) scriptGlobal (fresh, "n"), 7);
}

// The host restores while a script's thread holds the script lock and lets go of a shown network,
// whose end waits for the message thread, from before the restore or from midway through it
// (after the restore's first hold of the lock): the restore waits for the lock without running a
// message, so the network's end goes on meanwhile, and then the data arrives, the script's custom
// data and, without the custom model, the interface's values.
TEST (HostState, ARestoreWhileAScriptsThreadEndsANetworkUnderTheLockWaitsForItAndTheDataArrives)
{
    const struct
    {
        const char* what;
        juce::String script;
        float set;
        std::function<double (norvo::FrontendProcessor&, norvo::JavascriptMidiProcessor&)> restored;
        double expected;
    } cases[] = {
        { "custom data", customDataScript, -1.0f, [] (auto& p, auto&) { return (double) scriptGlobal (p, "n"); }, 7.0 },
        { "interface values", "Content.makeFrontInterface(600, 50);\nconst var knob = Content.addKnob(\"Knob\", 0, 0);\n", 0.25f,
          [] (auto&, auto& i) { return (double) i.getAttribute (0); }, 0.25 },
    };

    for (const bool midRestore : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.what) + (midRestore ? ", midway through the restore" : ", from before the restore"));
            const brindle::test::ScratchHome home;
            juce::MemoryBlock saved;
            {
                norvo::FrontendProcessor processor;
                auto* source = brindle::test::compileInterface (processor, c.script);
                ASSERT_NE (source, nullptr);

                if (c.set >= 0.0f)
                    source->setAttribute (0, c.set, juce::dontSendNotification);

                processor.getStateInformation (saved);
            }

            norvo::FrontendProcessor fresh;
            auto* target = brindle::test::compileInterface (fresh, c.script);
            ASSERT_NE (target, nullptr);
            ASSERT_NE (c.restored (fresh, *target), c.expected);

            // Midway, the restore waits until the script's thread holds the lock.
            MidRestoreProbe probe;
            std::atomic<bool> midway { false };
            fresh.getUserPresetHandler()->addStateManager (&probe);

            if (midRestore)
                probe.whileRestored = [&] {
                    midway = true;

                    while (fresh.getKillStateHandler().getLockHolder (norvo::LockHelpers::Type::ScriptLock) == norvo::MainController::KillStateHandler::TargetThread::Free)
                        std::this_thread::yield();
                };

            EXPECT_TRUE (norvo::test::endNetworkUnderScriptLockWhile (
                fresh, [&] { fresh.setStateInformation (saved.getData(), (int) saved.getSize()); }, midRestore ? std::function<bool()> ([&] { return midway.load(); }) : std::function<bool()>()))
                << "the network's end never ran";
            EXPECT_EQ (c.restored (fresh, *target), c.expected);
        }
}

// The host saves while a script's thread holds the script lock and lets go of a shown network,
// whose end waits for the message thread: the save waits for the lock without running a message,
// as the restore does, so the network goes and the save takes the script's present data, which a
// fresh instance restores (not the data kept from the save before).
TEST (HostState, ASaveWhileAScriptsThreadEndsANetworkUnderTheLockSavesTheScriptsPresentData)
{
    const brindle::test::ScratchHome home;
    const juce::String script = "Content.makeFrontInterface(600, 50);\n"
                                "const var uph = Engine.createUserPresetHandler();\n"
                                "Globals.n = 0;\nGlobals.next = 1;\n"
                                "uph.setUseCustomUserPresetModel(function(o) { Globals.n = o.n; }, function(name) { return { \"n\": Globals.next }; }, false);\n";

    juce::MemoryBlock saved;
    {
        norvo::FrontendProcessor processor;
        ASSERT_NE (brindle::test::compileInterface (processor, script), nullptr);

        juce::MemoryBlock before;
        processor.getStateInformation (before);

        {
            const norvo::LockHelpers::SafeLock sl (processor, norvo::LockHelpers::Type::ScriptLock);
            processor.getGlobalVariableObject()->setProperty ("next", 9);
        }

        EXPECT_TRUE (norvo::test::endNetworkUnderScriptLockWhile (processor, [&] { processor.getStateInformation (saved); }))
            << "the network's end never ran";
    }

    norvo::FrontendProcessor fresh;
    ASSERT_NE (brindle::test::compileInterface (fresh, script), nullptr);
    ASSERT_GT (saved.getSize(), 0u);
    fresh.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ ((int) scriptGlobal (fresh, "n"), 9);
}

namespace
{
norvo::ScriptedControlAudioParameter* hostParameter (norvo::FrontendProcessor& p, const char* id)
{
    for (auto* param : p.getParameters())
        if (auto* s = dynamic_cast<norvo::ScriptedControlAudioParameter*> (param); s != nullptr && s->getParameterID() == id)
            return s;

    return nullptr;
}
} // namespace

// A control saved in presets holds its default after the compile, whatever onInit set, and the
// host reads that; a fresh instance restoring a state reads the saved values. A control that is
// not saved keeps what onInit set, in both.
TEST (HostState, AHostParameterReadsItsControlAfterTheCompileAndAfterARestoreInAFreshInstance)
{
    const brindle::test::ScratchHome home;
    const juce::String script = "Content.makeFrontInterface(600, 50);\n"
                                "const k = Content.addKnob(\"K\", 0, 0);\nk.setRange(0, 10, 0);\nk.set(\"isPluginParameter\", true);\nk.setValue(2.5);\n"
                                "const u = Content.addKnob(\"U\", 0, 0);\nu.setRange(0, 10, 0);\nu.set(\"isPluginParameter\", true);\n"
                                "u.set(\"saveInPreset\", false);\nu.setValue(2.5);\n";
    juce::MemoryBlock saved;

    {
        norvo::FrontendProcessor processor;
        ASSERT_NE (brindle::test::compileInterface (processor, script), nullptr);
        ASSERT_EQ (norvo::ScriptedControlAudioParameter::addParametersForFrontInterfaces (processor, &processor), 2);
        auto* saves = hostParameter (processor, "K");
        auto* keeps = hostParameter (processor, "U");
        ASSERT_TRUE (saves != nullptr && keeps != nullptr);
        EXPECT_EQ (saves->getValue(), 0.0f) << "the restore past onInit reset the saved control";
        EXPECT_NEAR (keeps->getValue(), 0.25f, 1e-6f);

        saves->setValue (0.7f);
        keeps->setValue (0.9f);
        processor.getStateInformation (saved);
    }

    norvo::FrontendProcessor fresh;
    ASSERT_NE (brindle::test::compileInterface (fresh, script), nullptr);
    ASSERT_EQ (norvo::ScriptedControlAudioParameter::addParametersForFrontInterfaces (fresh, &fresh), 2);
    fresh.setStateInformation (saved.getData(), (int) saved.getSize());
    auto* saves = hostParameter (fresh, "K");
    auto* keeps = hostParameter (fresh, "U");
    ASSERT_TRUE (saves != nullptr && keeps != nullptr);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return std::abs (saves->getValue() - 0.7f) < 1e-6f; }, 5000)) << saves->getValue();
    EXPECT_NEAR (keeps->getValue(), 0.25f, 1e-6f);
}

// Two restores that overlap (a host that restores from two threads): the first to end must not
// let blocks run or loads count as a user's while the other still restores, nor may the last
// leave them held out or internal for good.
// The control runs the same two restores one after the other.
TEST (HostState, RestoresThatOverlapHoldBlocksOutUntilTheLastEndsAndNoLonger)
{
    // Both restores reach the probe midway: the first waits there for the second, which goes on
    // only once the first has ended, and notes whether blocks are still held out.
    struct MeetingProbe : public norvo::UserPresetStateManager
    {
        explicit MeetingProbe (norvo::FrontendProcessor& c) : mc (c) {}
        juce::Identifier getUserPresetStateId() const override { return midiAutomationId; }
        juce::ValueTree exportAsValueTree() const override { return {}; }
        void restoreFromValueTree (const juce::ValueTree&) override { reached(); }
        void resetUserPresetState() override { reached(); }

        void reached()
        {
            const int n = ++arrived;

            if (! meet)
                return;

            if (n == 1)
                while (arrived < 2)
                    std::this_thread::yield();
            else
            {
                while (! firstEnded)
                    std::this_thread::yield();

                heldOutAfterTheFirstEnded = mc.getKillStateHandler().isStateRestoreInProgress();
                internalAfterTheFirstEnded = mc.getUserPresetHandler()->isInternalPresetLoad();
            }
        }

        norvo::FrontendProcessor& mc;
        bool meet = false;
        std::atomic<int> arrived { 0 };
        std::atomic<bool> firstEnded { false };
        bool heldOutAfterTheFirstEnded = true;
        bool internalAfterTheFirstEnded = true;
    };

    for (const bool overlapping : { false, true })
    {
        SCOPED_TRACE (overlapping ? "overlapping" : "one after the other");
        const brindle::test::ScratchHome home;
        norvo::FrontendProcessor processor;
        processor.prepareToPlay (44100.0, 512);

        const auto stateWithProgram = [&] (int program) {
            auto v = processor.getStateTree();
            v.setProperty (norvo::HostStateKeys::Program, program, nullptr);
            return bytesOf (v);
        };

        const auto first = stateWithProgram (3);
        const auto second = stateWithProgram (5);

        MeetingProbe probe (processor);
        probe.meet = overlapping;
        processor.getUserPresetHandler()->addStateManager (&probe);

        std::thread other ([&] {
            processor.setStateInformation (first.getData(), (int) first.getSize());
            probe.firstEnded = true;
        });

        if (overlapping)
            while (probe.arrived < 1)
                std::this_thread::yield();
        else
            other.join();

        processor.setStateInformation (second.getData(), (int) second.getSize());

        if (other.joinable())
            other.join();

        EXPECT_EQ (probe.arrived.load(), 2);
        EXPECT_TRUE (probe.heldOutAfterTheFirstEnded);
        EXPECT_TRUE (probe.internalAfterTheFirstEnded);
        EXPECT_FALSE (processor.getKillStateHandler().isStateRestoreInProgress());
        EXPECT_FALSE (processor.getUserPresetHandler()->isInternalPresetLoad());
        EXPECT_EQ (processor.getProgramNumber(), 5);
    }
}
