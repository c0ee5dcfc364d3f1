/*
 * Checks how the user preset handler's module state manager registers modules by id, exports their
 * states and restores them. The path tests work on hand-built trees and need no engine, since the
 * calls of a stored entry take a plain value tree. The fixture tests register processors of a real
 * chain, export, change the processors and restore, so a value that comes back can be traced to
 * the export or to the registration. The last two tests run a second thread against the manager.
 */
#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/core/tests/RemovalRace.h"
#include "engine/modules/effects/fx/GainEffect.h"
#include "engine/modules/tests/SynthTestSupport.h"
#include "engine/resources/UserPresetHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <utility>

using namespace norvo;
using Stored = ModuleStateManager::StoredModuleData;

namespace
{
juce::ValueTree nested()
{
    // Root > Mid > Leaf (holds x) and Root > Other > Leaf (holds x): only the depth is fixed.
    juce::ValueTree root ("Root", { { "x", 1 } });
    juce::ValueTree mid ("Mid"), other ("Other");
    mid.appendChild (juce::ValueTree ("Leaf", { { "x", 2 } }), nullptr);
    other.appendChild (juce::ValueTree ("Leaf", { { "x", 3 } }), nullptr);
    root.appendChild (mid, nullptr);
    root.appendChild (other, nullptr);
    return root;
}

TEST (ModuleStatePathsTest, TwoAndThreeTokenPathsReachEveryHolderAtTheirDepth)
{
    auto t = nested();
    // The last argument picks removal (false) or setting (true). Two tokens reach the root alone,
    // so the x of the leaf two levels down stays.
    Stored::applyPropertyAtPath (t, Stored::tokenise ("Root:x"), {}, false);
    EXPECT_FALSE (t.hasProperty ("x"));
    EXPECT_TRUE (t.getChild (0).getChild (0).hasProperty ("x"));

    // The type between root and holder is not compared: Mid is named here, yet the leaf below
    // Other gets 9 as well.
    Stored::applyPropertyAtPath (t, Stored::tokenise ("Root:Mid:Leaf:x"), 9, true);
    EXPECT_EQ (9, (int) t.getChild (0).getChild (0)["x"]);
    EXPECT_EQ (9, (int) t.getChild (1).getChild (0)["x"]);

    // Three tokens look one level below the root, where Mid and Other sit, so no Leaf is found
    // there.
    Stored::applyPropertyAtPath (t, Stored::tokenise ("Root:Leaf:x"), 5, true);
    EXPECT_FALSE (t.hasProperty ("x")) << "a path whose holder type does not match sets nothing";

    EXPECT_EQ (juce::StringArray ({ "Root", "a:b", "x" }), Stored::tokenise ("Root:\"a:b\":x"));

    juce::NamedValueSet set;
    // A fresh tree is used because t has been changed. Keys are the types from the root down, so
    // the two leaves get different keys.
    Stored::collectPropertyPaths (set, {}, nested(), "x");
    EXPECT_EQ (1, (int) set["Root:x"]);
    EXPECT_EQ (3, (int) set["Root:Other:Leaf:x"]);
}

// A left-out child is looked for one level down only, and one of its type goes per entry.
TEST (ModuleStatePathsTest, StrippingRemovesTheFirstDirectChildOfEachLeftOutType)
{
    Stored entry;
    // Stripping goes by the path alone: the stored 0 differs from the 1 in the tree and the
    // property still goes.
    entry.removedProperties.set ("Root:x", 0);
    entry.removedChildElements.add (juce::ValueTree ("Leaf"));
    entry.removedChildElements.add (juce::ValueTree ("Mid"));

    juce::ValueTree t ("Root", { { "x", 1 } });
    t.appendChild (juce::ValueTree ("Leaf", { { "n", 1 } }), nullptr);
    t.appendChild (juce::ValueTree ("Leaf", { { "n", 2 } }), nullptr);
    t.appendChild (juce::ValueTree ("Other"), nullptr);
    t.getChild (2).appendChild (juce::ValueTree ("Mid"), nullptr);
    entry.stripValueTree (t);

    EXPECT_FALSE (t.hasProperty ("x"));
    // Of Leaf 1, Leaf 2 and Other the first goes, so Leaf 2 moves to index 0 and Other to index 1.
    ASSERT_EQ (t.getNumChildren(), 2);
    EXPECT_EQ ((int) t.getChild (0)["n"], 2);
    EXPECT_EQ (t.getChild (1).getNumChildren(), 1) << "a deeper child of a left-out type stays";

    juce::ValueTree otherType ("Processor", { { "x", 1 } });
    entry.stripValueTree (otherType);
    EXPECT_TRUE (otherType.hasProperty ("x"));
}

// A gain whose state, when read or restored, runs the hook once: the moment a builder deletes it.
class GainReadWhileDeleted : public GainEffect
{
public:
    using GainEffect::GainEffect;

    juce::ValueTree exportAsValueTree() const override
    {
        runHook();
        return GainEffect::exportAsValueTree();
    }

    void restoreFromValueTree (const juce::ValueTree& v) override
    {
        runHook();
        GainEffect::restoreFromValueTree (v);
    }

    void runHook() const
    {
        // The exchange empties the hook before it is called, so a later export, or one made from
        // inside the hook, does not run it again.
        if (auto f = std::exchange (hook, nullptr))
            f();
    }

    mutable std::function<void()> hook;
};

class ModuleStateManagerTest : public ::testing::Test
{
protected:
    ModuleStateManagerTest()
    {
        fx = new GainEffect (&mc, "Gain");
        mc.chain->getEffectChain().getHandler()->add (fx, nullptr);
    }

    // Declared before the handler, which is built from the controller and its chain and has to be
    // destroyed before them.
    norvo::test::SynthTestController mc;
    GainEffect* fx = nullptr;
    UserPresetHandler handler { mc, *mc.chain, "1.0.1" };
};

TEST_F (ModuleStateManagerTest, LeftOutPropertiesAreStrippedOnExportAndComeBackWithTheirStoredValues)
{
    auto& m = handler.getModuleStateManager();
    EXPECT_FALSE (m.exportAsValueTree().isValid());
    EXPECT_TRUE (m.addModule ("Missing", {}, {}).failed());

    // 50 is the width at registration, and so the value a restore has to bring back, not the 150
    // set afterwards.
    fx->setAttribute (GainEffect::Width, 50.0f, juce::dontSendNotification);
    // ID is asked to be left out but is still exported, and naming a child type that the state
    // does not have does not make the call fail.
    ASSERT_TRUE (m.addModule ("Gain", { "Width", "ID" }, { "NoSuchChild" }).wasOk());

    fx->setAttribute (GainEffect::Width, 150.0f, juce::dontSendNotification);
    fx->setAttribute (GainEffect::Gain, -6.0f, juce::dontSendNotification);
    const auto exported = m.exportAsValueTree();
    ASSERT_EQ (1, exported.getNumChildren());
    EXPECT_FALSE (exported.getChild (0).hasProperty ("Width"));
    EXPECT_EQ ("Gain", exported.getChild (0)["ID"].toString());
    EXPECT_FALSE (exported.getChild (0).getChildWithName ("EditorStates").isValid());

    fx->setAttribute (GainEffect::Gain, 0.0f, juce::dontSendNotification);
    m.restoreFromValueTree (exported);
    EXPECT_FLOAT_EQ (-6.0f, fx->getAttribute (GainEffect::Gain));
    EXPECT_FLOAT_EQ (50.0f, fx->getAttribute (GainEffect::Width));

    // Assigning a value tree shares its data, so a deep copy is needed to keep the changed type
    // out of exported.
    auto wrongType = exported.createCopy();
    wrongType.getChild (0).setProperty ("Type", "OtherEffect", nullptr);
    fx->setAttribute (GainEffect::Gain, -12.0f, juce::dontSendNotification);
    m.restoreFromValueTree (wrongType);
    EXPECT_FLOAT_EQ (-12.0f, fx->getAttribute (GainEffect::Gain));
}
TEST_F (ModuleStateManagerTest, AGeneratorsChildrenAreRestoredInPlaceNotAddedAgain)
{
    auto* synth = norvo::test::addSineSynth (*mc.chain, "Wavetable");
    ASSERT_NE (synth, nullptr);
    auto* factory = synth->getGainChain().getFactoryType();
    ASSERT_TRUE (synth->getGainChain().getHandler()->add (factory->createProcessor (factory->getProcessorTypeIndex (ModulatorTypeIds::Velocity), "Velocity"), nullptr));

    auto& m = handler.getModuleStateManager();
    ASSERT_TRUE (m.addModule ("Wavetable", {}, {}).wasOk());
    const auto exported = m.exportAsValueTree();

    // A restore that added the child again would show 2 after the first pass. The second pass
    // starts from a state that was itself restored.
    for (int pass = 0; pass < 2; ++pass)
    {
        m.restoreFromValueTree (exported);
        EXPECT_EQ (synth->getGainChain().getHandler()->getNumProcessors(), 1) << pass;
        EXPECT_EQ (m.exportAsValueTree().toXmlString(), exported.toXmlString()) << pass;
    }
}

// A script registering modules while a preset save reads the list: the save sees a whole list,
// and the registration that came last is the one entry there is.
TEST_F (ModuleStateManagerTest, RegistrationsWhileAPresetIsSavedLeaveOneWholeEntry)
{
    auto& m = handler.getModuleStateManager();
    std::atomic<bool> done { false };

    std::thread script ([&] {
        // Even rounds leave out Width, odd ones Gain. The last round is 199, so the final entry
        // leaves out Gain and still exports Width.
        for (int i = 0; i < 200; ++i)
            m.addModule ("Gain", { i % 2 == 0 ? "Width" : "Gain" }, {});

        done.store (true);
    });

    // Before the first registration the list is empty, so 0 is allowed; 2 would mean that a new
    // entry stood beside the one it replaces. The check is non-fatal because returning with the
    // thread unjoined would end the program.
    while (! done.load())
        EXPECT_LE (m.exportAsValueTree().getNumChildren(), 1);

    script.join();
    EXPECT_EQ (m.getModuleIds(), juce::StringArray ("Gain"));
    const auto exported = m.exportAsValueTree();
    ASSERT_EQ (exported.getNumChildren(), 1);
    EXPECT_TRUE (exported.getChild (0).hasProperty ("Width")) << "the last registration excluded the gain";
    EXPECT_FALSE (exported.getChild (0).hasProperty ("Gain"));
}

// Each look-up of a registered module by its id holds it while its state is read or written: a
// builder deleting it meanwhile on its own thread leaves it whole until the manager is done.
TEST_F (ModuleStateManagerTest, AModuleDeletedElsewhereWhileItsStateIsReadOrRestoredStaysWholeUntilDone)
{
    struct UseCase
    {
        const char* name;
        std::function<void (ModuleStateManager& m, const juce::ValueTree& saved)> use;
    };

    const UseCase cases[] = {
        { "registering it", [] (ModuleStateManager& m, const juce::ValueTree&) { EXPECT_TRUE (m.addModule ("Doomed", {}, {}).wasOk()); } },
        { "exporting its state", [] (ModuleStateManager& m, const juce::ValueTree&) { EXPECT_TRUE (m.exportModuleState ("Doomed").isValid()); } },
        { "restoring its state", [] (ModuleStateManager& m, const juce::ValueTree& saved) { m.restoreFromValueTree (saved); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& effects = *mc.chain->getEffectChain().getHandler();
        auto* doomed = new GainReadWhileDeleted (&mc, "Doomed");
        ASSERT_TRUE (effects.add (doomed, nullptr));

        auto& m = handler.getModuleStateManager();
        ASSERT_TRUE (m.addModule ("Gain", {}, {}).wasOk());
        // Registering reads the state too, so this has to come before the hook is set, or the hook
        // would be used up here.
        ASSERT_TRUE (m.addModule ("Doomed", {}, {}).wasOk());
        const auto saved = m.exportAsValueTree();
        ASSERT_EQ (saved.getNumChildren(), 2);

        const juce::WeakReference<Processor> read (doomed);
        bool called = false, wholeWhileUsed = false;
        // The hook captures locals by reference and runs inside the use call below, so doomed may
        // be set to null only after that call.
        doomed->hook = [&] {
            called = true;
            wholeWhileUsed = norvo::test::removedElsewhereLeftWhole ([&] { effects.remove (doomed, true); }, read);
        };

        c.use (m, saved);
        doomed = nullptr;

        EXPECT_TRUE (called);
        EXPECT_TRUE (wholeWhileUsed) << "the module was deleted while the manager used it";

        EXPECT_TRUE (norvo::test::isDeleted (read)) << "the deletion happened once the manager was done";
        EXPECT_FALSE (m.exportModuleState ("Doomed").isValid());
        EXPECT_TRUE (m.exportModuleState ("Gain").isValid());
    }
}
} // namespace
