#include "patchgraph/core/BypassSources.h"
#include "patchgraph/core/tests/NetworkTestSupport.h"
#include "patchgraph/core/containers/ChainNode.h"
#include "patchgraph/core/NodeTraitRegistry.h"
#include "engine/core/controller/LockHelpers.h"
#include "engine/data/SliderPackData.h"
#include "engine/data/VariantBuffer.h"
#include "engine/data/tests/MixedSetFinder.h"
#include "tests/support/DeadlockWatchdog.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/SlowBuilds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <limits>
#include <thread>

namespace patchgraph::test
{
namespace
{
// One stereo block of constant samples.
struct Block
{
    explicit Block (float value, int numSamples = 64) : buffer (2, numSamples)
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, numSamples);
    }

    BlockData data() { return BlockData { buffer.getArrayOfWritePointers(), nullptr, buffer.getNumSamples(), 0, 2 }; }
    float first() const { return buffer.getSample (0, 0); }
    float last() const { return buffer.getSample (1, buffer.getNumSamples() - 1); }

    juce::AudioSampleBuffer buffer;
};

float processOnes (DspNetwork& n)
{
    Block b (1.0f);
    auto d = b.data();
    n.process (d);
    return b.last();
}

Parameter* gainOf (DspNetwork& n, const juce::String& id)
{
    return n.getNodeWithId (id)->getParameterFromName ("Gain");
}

// Renames the key of the tree on this thread, the message thread, from first to first1 ...
// first400 while another thread reads it: every read is one of those names, whole, and the read
// after the last rename, which it returns, is the last name.
juce::String renameWhileAnotherThreadReads (juce::ValueTree tree, const juce::Identifier& key, const juce::String& first, const std::function<juce::String()>& read)
{
    constexpr int renames = 400;

    const auto isOneOfItsNames = [&first] (const juce::String& name) {
        const auto number = name.fromFirstOccurrenceOf (first, false, false);
        return name == first || (name.startsWith (first) && number.containsOnly ("0123456789") && juce::isPositiveAndNotGreaterThan (number.getIntValue(), renames));
    };

    std::atomic<bool> renamed { false };
    std::atomic<int> reads { 0 }, wrongReads { 0 };
    juce::String lastRead;

    std::thread reader ([&] {
        for (;;)
        {
            const auto done = renamed.load();
            const auto name = read();
            ++reads;

            if (! isOneOfItsNames (name))
                ++wrongReads;

            if (done)
            {
                lastRead = name;
                return;
            }
        }
    });

    while (reads.load() < 10)
        std::this_thread::yield();

    for (int i = 1; i <= renames; ++i)
        tree.setProperty (key, first + juce::String (i), nullptr);

    renamed = true;
    reader.join();

    EXPECT_EQ (wrongReads.load(), 0);
    EXPECT_EQ (lastRead, first + juce::String (renames));
    return lastRead;
}
} // namespace

TEST_F (NetworkTest, AnEmptyTreeGetsItsDefaultsAndNoRootWhileStoredKeysStay)
{
    auto empty = makeNetworkTree ("net", {});
    DspNetwork fresh (&holder, empty, true);
    EXPECT_EQ (fresh.getRootNode(), nullptr);
    EXPECT_FALSE ((bool) empty[Keys::AllowCompilation]);
    EXPECT_TRUE ((bool) empty[Keys::AllowPolyphonic]);
    EXPECT_EQ ((int) empty[Keys::CompileChannelAmount], 2);
    EXPECT_TRUE ((bool) empty[Keys::HasTail]);
    EXPECT_FALSE ((bool) empty[Keys::SuspendOnSilence]);
    EXPECT_EQ (empty[Keys::Version].toString(), "0.0.0");

    auto stored = makeNetworkTree ("net", {});
    stored.setProperty (Keys::CompileChannelAmount, 1, nullptr);
    stored.setProperty (Keys::Version, "1.2.3", nullptr);
    DspNetwork kept (&holder, stored, false);
    EXPECT_EQ ((int) stored[Keys::CompileChannelAmount], 1);
    EXPECT_EQ (stored[Keys::Version].toString(), "1.2.3");
    EXPECT_FALSE ((bool) stored[Keys::AllowPolyphonic]);
}

TEST_F (NetworkTest, NestedChainsLoadInTreeOrderAndEveryNodeIsFoundById)
{
    auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "gain"),
                                        makeChain ("inner", { makeNode ("core.test_gain", "gain2"), makeNode ("core.test_filter", "filter") }),
                                        makeNode ("core.test_gain", "gain3") }));

    auto* root = dynamic_cast<ChainNode*> (n->getRootNode());
    ASSERT_NE (root, nullptr);
    ASSERT_EQ (root->getChildNodes().size(), 3);

    const juce::StringArray expected { "net", "gain", "inner", "gain2", "filter", "gain3" };
    juce::StringArray listed;

    for (auto* node : n->getNodeList())
        listed.add (node->getId());

    EXPECT_EQ (listed, expected);

    for (const auto& id : expected)
        EXPECT_EQ (n->getNodeWithId (id)->getId(), id);

    EXPECT_EQ (n->getNodeWithId ("gain2")->getParentNode(), n->getNodeWithId ("inner"));
    EXPECT_EQ (n->getNodeWithId ("inner")->getParentNode(), root);
    EXPECT_EQ (root->getParentNode(), nullptr);
    EXPECT_EQ (n->get (juce::var ("")).getObject(), nullptr);

    const auto children = root->getChildNodesAsVar (true);
    ASSERT_EQ (children.size(), 5);
    EXPECT_EQ (dynamic_cast<NodeBase*> (children[2].getObject())->getId(), "gain2");

    // gain 1 x gain2 1 x gain3 1, then halve the inner one.
    EXPECT_FLOAT_EQ (processOnes (*n), 1.0f);
    gainOf (*n, "gain2")->setValueSync (0.5);
    EXPECT_FLOAT_EQ (processOnes (*n), 0.5f);
}

TEST_F (NetworkTest, AnUnknownChildIsReportedAndItsSiblingsAreBuilt)
{
    auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "a"), makeNode ("core.nosuch", "b"), makeNode ("core.test_gain", "c"),
                                        makeNode ("core.test_filter", "a") }));

    EXPECT_EQ (dynamic_cast<ChainNode*> (n->getRootNode())->getChildNodes().size(), 2);
    const auto errors = consoleErrors (mc);
    EXPECT_TRUE (errors.contains ("Error at node `net`:  \n> Can't create node with factory path `core.nosuch`"));
    EXPECT_TRUE (errors.contains ("Duplicate node id `a` in network `net`: the second node is left out"));

    // A root that nothing can create is reported too; the network then passes audio through.
    auto* rootless = load (makeNode ("nosuch.chain", "lost"));
    EXPECT_EQ (rootless->getRootNode(), nullptr);
    EXPECT_TRUE (consoleErrors (mc).contains ("DSP network `lost`: can't create the root node with factory path `nosuch.chain`"));
    EXPECT_FLOAT_EQ (processOnes (*rootless), 1.0f);
}

TEST_F (NetworkTest, FactoryPathsResolveOnlyToTheirNamespaceAndForm)
{
    struct Case
    {
        const char* path;
        bool created;
    };

    const Case cases[] = { { "container.chain", true }, { "core.test_gain", true }, { "core", false }, { "core.", false }, { "Core.test_gain", false }, { "core.Test_gain", false }, { "a.b.c", false }, { "container.chain.x", false }, { "math.add", false }, { "", false } };

    auto* n = load (makeChain ("net", {}));

    for (const auto& c : cases)
        EXPECT_EQ (n->createFromValueTree (false, makeNode (c.path, "x"), true) != nullptr, c.created) << c.path;

    // Both forms register test_gain; the polyphonic one only in a polyphonic network that asks.
    TestHolder polyHolder (mc, true);
    DspNetwork poly (&polyHolder, makeNetworkTree ("p", makeChain ("p", {})), true);
    EXPECT_TRUE (poly.createFromValueTree (true, makeNode ("core.test_gain", "g"), true)->isPolyphonic());
    EXPECT_FALSE (poly.createFromValueTree (false, makeNode ("core.test_gain", "g"), true)->isPolyphonic());
    EXPECT_FALSE (n->createFromValueTree (true, makeNode ("core.test_gain", "g"), true)->isPolyphonic());

    // Namespaces whose nodes are not built yet exist in order, without entries; a network of a
    // holder gets the compiled-network library's namespace last.
    juce::StringArray ids;

    for (auto& f : n->getFactories())
        ids.add (f->getId().toString());

    EXPECT_EQ (ids.joinIntoString (" "), "container core math envelope routing analyse fx control dynamics filters jdsp project");
    EXPECT_EQ (n->getFactories()[0]->getNodePaths().joinIntoString (" "),
               "container.chain container.split container.multi container.modchain container.midichain "
               "container.frame1_block container.frame2_block container.framex_block container.oversample2x "
               "container.oversample4x container.oversample8x container.oversample16x container.oversample container.fix8_block "
               "container.fix16_block container.fix32_block container.fix64_block container.fix128_block container.fix256_block "
               "container.fix_blockx container.dynamic_blocksize container.offline container.repitch container.clone "
               "container.no_midi container.soft_bypass container.sidechain container.branch");
}

TEST_F (NetworkTest, EveryNetworkListsThePublicModulationNodeOnce)
{
    // Neither network holds a "public_mod" node; building their routing namespace lists it.
    load (makeChain ("first", {}));
    load (makeChain ("second", { makeChain ("inner", {}) }));

    const auto listed = NodeTraitRegistry::Reference()->getNodeIdsWithTrait (NetworkKeys::IsPublicMod);
    EXPECT_EQ (listed, juce::StringArray ({ "public_mod" }));
    EXPECT_TRUE (NodeTraitRegistry::Reference()->hasTrait ("public_mod", NetworkKeys::IsPublicMod));
}

TEST (NodeFactory, NaturalOrderSortsDigitsByValueAndLettersWithoutCase)
{
    struct Sorted : public NodeFactory
    {
        Sorted() : NodeFactory (nullptr)
        {
            for (auto* id : { "add", "fill1", "tanh", "fmod", "mul", "sub", "div", "clip", "clear", "sin", "pi", "sig2mod", "mod2sig",
                              "rect", "mod_inv", "inv", "abs", "square", "sqrt", "pow", "intensity", "map", "table", "pack", "neural" })
                addMonoEntry ([] (DspNetwork*, juce::ValueTree) { return nullptr; }, id);

            sortEntriesNaturally();
        }

        juce::Identifier getId() const override { return FactoryIds::math; }
    };

    juce::StringArray expected { "abs", "add", "clear", "clip", "div", "fill1", "fmod", "intensity", "inv", "map", "mod_inv", "mod2sig", "mul",
                                 "neural", "pack", "pi", "pow", "rect", "sig2mod", "sin", "sqrt", "square", "sub", "table", "tanh" };

    for (auto& e : expected)
        e = "math." + e;

    EXPECT_EQ (Sorted().getNodePaths(), expected);
}

TEST_F (NetworkTest, IdsStayUniqueAndCopiesRewriteTheirReferences)
{
    auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "gain"), makeNode ("core.test_gain", "osc3"), makeNode ("core.test_gain", "osc4"),
                                        makeNode ("core.test_gain", "chain0"), makeNode ("core.test_gain", "lfo"), makeNode ("core.test_gain", "lfo1"),
                                        makeNode ("core.test_gain", "x99999999999"), makeNode ("core.test_gain", "take007") }));

    struct Case
    {
        const char* id;
        const char* expected;
    };

    for (const auto& c : { Case { "gain", "gain1" }, Case { "osc3", "osc5" }, Case { "chain0", "chain01" }, Case { "lfo", "lfo2" },
                           Case { "free", "free" }, Case { "net", "net1" }, Case { "x99999999999", "x100000000000" },
                           Case { "take007", "take008" } })
    {
        DspNetwork::UsedIds used;
        EXPECT_EQ (n->getNonExistentId (c.id, used), c.expected) << c.id;
    }

    // A node created with a taken id is renamed on creation.
    EXPECT_EQ (n->createFromValueTree (false, makeNode ("core.test_gain", "lfo"), true)->getId(), "lfo2");

    auto copy = makeChain ("copy", { makeNode ("core.test_gain", "gain"), makeNode ("core.test_gain", "other") });
    juce::ValueTree connection (Keys::Connection);
    connection.setProperty (Keys::NodeId, "gain", nullptr);
    connection.setProperty (Keys::ParameterId, "Gain", nullptr);
    juce::ValueTree connectionUpper (Keys::Connection);
    connectionUpper.setProperty (Keys::NodeId, "Gain", nullptr);
    juce::ValueTree connections (Keys::Connections);
    connections.addChild (connection, -1, nullptr);
    connections.addChild (connectionUpper, -1, nullptr);
    copy.addChild (connections, -1, nullptr);

    juce::Array<DspNetwork::IdChange> changes;
    const auto cloned = n->cloneValueTreeWithNewIds (copy, changes, true);
    const auto clonedConnections = cloned.getChildWithName (Keys::Connections);

    EXPECT_EQ (cloned.getChildWithName (Keys::Nodes).getChild (0)[Keys::ID].toString(), "gain1");
    EXPECT_EQ (cloned.getChildWithName (Keys::Nodes).getChild (1)[Keys::ID].toString(), "other");
    EXPECT_EQ (clonedConnections.getChild (0)[Keys::NodeId].toString(), "gain1");
    EXPECT_EQ (clonedConnections.getChild (1)[Keys::NodeId].toString(), "Gain");

    // An earlier copy's change counts as taken.
    const auto second = n->cloneValueTreeWithNewIds (makeNode ("core.test_gain", "gain"), changes, true);
    EXPECT_EQ (second[Keys::ID].toString(), "gain2");
}

TEST_F (NetworkTest, CreateNodeGivesAnExistingNodeOnlyForItsOwnPath)
{
    auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "gain") }));
    auto* gain = n->getNodeWithId ("gain");

    EXPECT_EQ (n->createNode ("core.test_gain", "gain").getObject(), gain);

    auto* other = dynamic_cast<NodeBase*> (n->createNode ("core.test_filter", "gain").getObject());
    ASSERT_NE (other, nullptr);
    EXPECT_NE (other, gain);
    EXPECT_EQ (other->getId(), "gain1");

    auto* derived = dynamic_cast<NodeBase*> (n->createAndAdd ("core.test_gain", "", juce::var (n)).getObject());
    ASSERT_NE (derived, nullptr);
    EXPECT_EQ (derived->getId(), "test_gain");
    EXPECT_EQ (derived->getParentNode(), n->getRootNode());

    EXPECT_EQ (n->createNode ("nosuch.path", "").getObject(), nullptr);
}

// Copies of a numbered id take the numbers after it in turn: a number freed by a removal or a
// rename is taken again first, and the ids a caller keeps are passed over.
TEST_F (NetworkTest, CopiesOfANumberedIdTakeTheFirstFreeNumbers)
{
    auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "g1") }));
    const auto root = juce::var (n->getRootNode());

    const auto addCopy = [&] {
        auto* made = n->createFromValueTree (false, makeNode ("core.test_gain", "g1"), true);
        made->setParent (root, -1);
        return made->getId();
    };

    for (int i = 2; i <= 60; ++i)
        ASSERT_EQ (addCopy(), "g" + juce::String (i));

    struct Step
    {
        const char* what;
        std::function<void()> change;
        juce::String expected;
    };

    const Step steps[] = {
        { "none freed", [] {}, "g61" },
        { "one removed", [&] {
             n->getNodeWithId ("g10")->setParent (juce::var(), -1);
             n->deleteDetachedNode ("g10");
         },
          "g10" },
        { "one renamed", [&] { n->getNodeWithId ("g20")->getValueTree().setProperty (Keys::ID, "other", nullptr); }, "g20" },
        { "one renamed into the series", [&] { n->getNodeWithId ("other")->getValueTree().setProperty (Keys::ID, "g62", nullptr); }, "g63" },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.change();
        EXPECT_EQ (addCopy(), step.expected);
    }

    // Kept ids count as taken, whether handed out before or added by the caller.
    DspNetwork::UsedIds used;
    used.add ("g65");
    EXPECT_EQ (n->getNonExistentId ("g1", used), "g64");
    EXPECT_EQ (n->getNonExistentId ("g1", used), "g66");
    EXPECT_EQ (n->getNonExistentId ("g30", used), "g67");
    EXPECT_EQ (n->getNonExistentId ("g1", used), "g68");
    EXPECT_TRUE (used.contains ("g64"));
    EXPECT_FALSE (used.contains ("g69"));
}

TEST_F (NetworkTest, CreateFromJsonBuildsNestedNodesInTheParent)
{
    auto* n = load (makeChain ("net", {}));
    auto description = juce::JSON::parse (R"({"FactoryPath": "container.chain", "ID": "box",
                                              "Nodes": [{"FactoryPath": "core.test_gain", "ID": "inside"}]})");

    auto result = n->createFromJSON (description, juce::var (n->getRootNode()));
    auto* box = dynamic_cast<NodeBase*> (result.getObject());
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getParentNode(), n->getRootNode());
    EXPECT_EQ (n->getNodeWithId ("inside")->getParentNode(), box);

    EXPECT_FALSE ((bool) n->createFromJSON (juce::var (3), juce::var (n)));
    EXPECT_TRUE (n->createFromJSON (juce::JSON::parse (R"({"FactoryPath": "no.such"})"), juce::var (n)).isVoid());
}

TEST_F (NetworkTest, RenamingTheRootStopsProcessingUntilItIsRenamedBack)
{
    auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "gain") }));
    gainOf (*n, "gain")->setValueSync (0.5);
    auto* root = n->getRootNode();

    root->getValueTree().setProperty (Keys::ID, "renamed", nullptr);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return n->getErrorHandler().getNumErrors() == 1; }));

    EXPECT_EQ (n->getErrorHandler().getErrorMessage (root),
               "renamed - ID mismatch between DSP network file and root container.  \n> Rename the root container back to `net` in order to clear this error.");
    EXPECT_FLOAT_EQ (processOnes (*n), 1.0f);

    root->getValueTree().setProperty (Keys::ID, "net", nullptr);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return n->getErrorHandler().getNumErrors() == 0; }));
    EXPECT_FLOAT_EQ (processOnes (*n), 0.5f);

    // A stored network whose root was renamed is caught when it loads.
    DspNetwork stored (&holder, makeNetworkTree ("stored", makeChain ("other", {})), false);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return stored.getErrorHandler().getNumErrors() == 1; }));
}

TEST_F (NetworkTest, AWrongStoredParameterListIsRecordedAndTheValuesAreKept)
{
    auto filter = makeNode ("core.test_filter", "filter");
    juce::ValueTree parameters (Keys::Parameters);

    for (auto [id, value] : { std::pair<const char*, double> { "Gain", 0.25 }, { "Freq", 440.0 } })
    {
        juce::ValueTree p (Keys::Parameter);
        p.setProperty (Keys::ID, id, nullptr);
        p.setProperty (Keys::Value, value, nullptr);
        parameters.addChild (p, -1, nullptr);
    }

    filter.addChild (parameters, -1, nullptr);
    auto* n = load (makeChain ("net", { filter }), false);
    auto* node = n->getNodeWithId ("filter");

    EXPECT_EQ (n->getErrorHandler().getErrorMessage (node),
               "filter - Error when loading filter: Wrong parameter list in XML data:  \n> `Gain`, `Freq`,   \nExpected parameter list:  \n> `Freq`, `Gain`, ");

    // Matched by id, in the order of the stored trees.
    EXPECT_EQ (node->getParameterFromIndex (0)->getId(), "Gain");
    EXPECT_DOUBLE_EQ (node->getParameterFromName ("Freq")->getValue(), 440.0);
    EXPECT_DOUBLE_EQ (node->getParameterFromName ("Gain")->getValue(), 0.25);

    // The next preparation clears the record and the network runs again.
    n->setNumChannels (2);
    n->prepareToPlay (44100.0, 512.0);
    EXPECT_EQ (n->getErrorHandler().getNumErrors(), 0);
}

TEST_F (NetworkTest, ANodeWhosePrepareThrowsPassesTheAudioThrough)
{
    TestFilter::errorToThrow = Error::IllegalPolyphony;
    auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "gain"), makeNode ("core.test_filter", "filter") }));
    TestFilter::errorToThrow = 0;

    gainOf (*n, "gain")->setValueSync (0.5);
    EXPECT_EQ (n->getErrorHandler().getErrorMessage (n->getNodeWithId ("filter")), "filter - Can't use this node in a polyphonic network");
    EXPECT_FLOAT_EQ (processOnes (*n), 1.0f);

    n->prepareToPlay (44100.0, 512.0);
    EXPECT_FLOAT_EQ (processOnes (*n), 0.5f);
}

// A root that refused one preparation runs again after a good one; a renamed root stays reported.
TEST_F (NetworkTest, ARootsPreparationErrorGoesWithTheNextGoodPreparation)
{
    struct Case
    {
        const char* path;
        int refusedChannels;
    };

    for (const auto& c : { Case { "container.split", 17 }, Case { "container.soft_bypass", 17 }, Case { "container.midichain", 17 },
                           Case { "container.sidechain", 9 } })
    {
        auto root = makeNode (c.path, "net");
        root.getOrCreateChildWithName (Keys::Nodes, nullptr).addChild (makeNode ("core.test_gain", "gain"), -1, nullptr);
        auto* n = load (root, false);
        gainOf (*n, "gain")->setValueSync (0.5);

        n->setNumChannels (c.refusedChannels);
        n->prepareToPlay (44100.0, 512.0);
        ASSERT_EQ (n->getErrorHandler().getNumErrors(), 1) << c.path;
        EXPECT_FLOAT_EQ (processOnes (*n), 1.0f) << c.path;

        n->setNumChannels (2);
        n->prepareToPlay (44100.0, 512.0);
        EXPECT_EQ (n->getErrorHandler().getNumErrors(), 0) << c.path;
        EXPECT_FLOAT_EQ (processOnes (*n), 0.5f) << c.path;
    }

    for (const auto* path : { "container.chain", "container.multi" })
    {
        auto root = makeNode (path, "kept");
        root.getOrCreateChildWithName (Keys::Nodes, nullptr).addChild (makeNode ("core.test_gain", "gain"), -1, nullptr);
        auto* renamed = load (root);
        renamed->getRootNode()->getValueTree().setProperty (Keys::ID, "other", nullptr);
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return renamed->getErrorHandler().getNumErrors() == 1; })) << path;
        renamed->prepareToPlay (44100.0, 512.0);
        EXPECT_EQ (renamed->getErrorHandler().getNumErrors(), 1) << path;
        EXPECT_EQ (renamed->getDebugValue(), "kept") << path;
    }
}

TEST (NetworkErrorHandler, TextsOfTheCodes)
{
    struct Case
    {
        Error error;
        const char* text;
    };

    const Case cases[] = {
        { { 3, 1, 2 }, "**Channel amount mismatch**:  \n`1` (expected: `2`)" },
        { { 5, 0, 0 }, "**Can't be used in frame processing context" },
        { { 9, 4, 2 }, "**Number of child nodes (4) exceed channels (2)." },
        { { 14, 3, 0 }, "" },
        { { 14, 1, 0 }, "The OpType is not SetValue\n(use control.pma instead)" },
        { { 21, 2001003, 2000000 }, "**Your Faust version is too old (2.1.3). Min required version: 2.0.0. " },
        { { 23, -5, 7 }, "****:  \n`-5` (expected: `7`)" },
        { { 6, -64, 0 }, "**Illegal block size: -64" },
        { { 11, 3, 12 }, "**Compilation error** at Line 12, Column 3" },
        { { 20, 1002, 2 }, "**Faust node channel mismatch. Expected channels: `2`  \nActual input channels: `1`  \nActual output channels: `2`" },
        { { 99, 1, 2 }, "****:  \n`1` (expected: `2`)" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (DspNetwork::ErrorHandler::getErrorText (c.error), c.text) << c.error.error;
}

TEST_F (NetworkTest, TheErrorListKeepsOneEntryPerNodeAndClearsByCode)
{
    auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "a"), makeNode ("core.test_gain", "b") }), false);
    auto& errors = n->getErrorHandler();
    auto* a = n->getNodeWithId ("a");
    auto* b = n->getNodeWithId ("b");

    errors.addError (a, { 3, 1, 2 });
    errors.addError (a, { 4, 1, 2 });
    errors.addError (b, { 14, 1, 0 });
    EXPECT_EQ (errors.getNumErrors(), 2);
    EXPECT_TRUE (errors.getErrorMessage (a).contains ("Blocksize mismatch"));

    errors.removeError (nullptr, Error::AnyError);
    EXPECT_EQ (errors.getNumErrors(), 1);
    EXPECT_TRUE (errors.getErrorMessage (b).isNotEmpty());

    errors.removeError (b, 14);
    EXPECT_EQ (errors.getNumErrors(), 0);

    // Without a node, a code goes from every node; other codes stay.
    errors.addError (a, { 3, 1, 2 });
    errors.addError (b, { 3, 2, 1 });
    auto* c = n->createFromValueTree (false, makeNode ("core.test_gain", "c"), true);
    errors.addError (c, { 4, 1, 2 });
    errors.removeError (nullptr, 3);
    EXPECT_EQ (errors.getNumErrors(), 1);
    EXPECT_TRUE (errors.getErrorMessage (c).contains ("Blocksize mismatch"));

    // A deleted node's entry reads empty and goes with the next removal, whatever it asks for.
    n->deleteDetachedNode ("c");
    EXPECT_EQ (errors.getErrorMessage (nullptr), "");
    EXPECT_EQ (errors.getNumErrors(), 1);
    errors.removeError (a, 17);
    EXPECT_EQ (errors.getNumErrors(), 0);
}

TEST_F (NetworkTest, ParameterValuesReachTheNodeSyncAsyncAndOnPreparation)
{
    auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "gain") }));
    auto* p = gainOf (*n, "gain");
    auto tree = p->getTreeWithValue();

    EXPECT_DOUBLE_EQ ((double) tree[Keys::DefaultValue], 1.0);

    p->setValueAsync (0.3);
    EXPECT_DOUBLE_EQ (p->getValue(), 0.3);
    EXPECT_DOUBLE_EQ ((double) tree[Keys::Value], 1.0);
    EXPECT_NEAR (processOnes (*n), 0.3f, 1e-6);

    p->setValueSync (0.7);
    EXPECT_DOUBLE_EQ ((double) tree[Keys::Value], 0.7);
    EXPECT_NEAR (processOnes (*n), 0.7f, 1e-6);

    // Preparation sends the last value again, unless a connection drives the parameter.
    auto* target = p->getDynamicParameter();
    static_cast<TestGain*> (dynamic_cast<InterpretedNode*> (n->getNodeWithId ("gain"))->getWrappedObject())->gain = 0.0;
    n->prepareToPlay (44100.0, 512.0);
    EXPECT_NEAR (processOnes (*n), 0.7f, 1e-6);

    tree.setProperty (Keys::Automated, true, nullptr);
    static_cast<TestGain*> (dynamic_cast<InterpretedNode*> (n->getNodeWithId ("gain"))->getWrappedObject())->gain = 0.0;
    n->prepareToPlay (44100.0, 512.0);
    EXPECT_FLOAT_EQ (processOnes (*n), 0.0f);
    EXPECT_DOUBLE_EQ (target->getLastValue(), 0.7);
}

TEST_F (NetworkTest, ParametersFollowTheOrderOfTheirTrees)
{
    auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "gain") }), false);
    auto* node = n->getNodeWithId ("gain");
    auto parameters = node->getValueTree().getChildWithName (Keys::Parameters);

    for (auto id : { "B", "C" })
        parameters.addChild (juce::ValueTree (Keys::Parameter, { { Keys::ID, id } }), -1, nullptr);

    juce::ReferenceCountedArray<Parameter> list;

    for (int index : { 2, 0, 1 })
        NodeBase::insertParameterByTreeIndex (list, new Parameter (node, parameters.getChild (index)));

    ASSERT_EQ (list.size(), 3);
    EXPECT_EQ (list[0]->getId(), "Gain");
    EXPECT_EQ (list[1]->getId(), "B");
    EXPECT_EQ (list[2]->getId(), "C");

    // A container makes a parameter for an unknown id; other nodes give nothing.
    auto* root = n->getRootNode();
    auto created1 = root->getParameterAsVar ("Mix");
    ASSERT_NE (dynamic_cast<Parameter*> (created1.getObject()), nullptr);
    EXPECT_DOUBLE_EQ ((double) dynamic_cast<Parameter*> (created1.getObject())->getTreeWithValue()[Keys::Value], 1.0);
    EXPECT_TRUE (node->getParameterAsVar ("Mix").isVoid());
}

TEST_F (NetworkTest, DynamicBypassSwitchesOutsideItsLimits)
{
    auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "gain") }));
    NodeBase::DynamicBypassParameter bypass (n->getNodeWithId ("gain"), 0.5, 1.0);

    struct Case
    {
        double value;
        bool bypassed;
    };

    for (const auto& c : { Case { 0.49, true }, Case { 0.5, false }, Case { 0.75, false }, Case { 1.0, false }, Case { 1.01, true },
                           Case { std::nan (""), true } })
    {
        bypass.send (c.value);
        EXPECT_EQ (n->getNodeWithId ("gain")->isBypassed(), c.bypassed) << c.value;
    }

    // The tree keeps its own state.
    EXPECT_FALSE ((bool) n->getNodeWithId ("gain")->getValueTree()[Keys::Bypassed]);
}

// A bypass target that outlives its node (a connection's output a script's variable holds past
// the network): the network's end frees the node on this thread while another thread drives the
// target as the audio thread would. The node takes the values while it lives; the target keeps its
// own state after.
TEST_F (NetworkTest, ABypassTargetDrivenOnAnotherThreadWhileItsNodeGoesFindsItWholeOrGone)
{
    for (int round = 0; round < 20; ++round)
    {
        auto* n = new DspNetwork (&holder, makeNetworkTree ("net", makeChain ("net", { makeChain ("box", {}) })), false);
        auto* box = n->getNodeWithId ("box");
        const auto bypass = juce::ReferenceCountedObjectPtr<NodeBase::DynamicBypassParameter> (new NodeBase::DynamicBypassParameter (box, 0.5, 1.0));

        bypass->send (0.25);
        ASSERT_TRUE (box->isBypassed());

        std::atomic<int> sent { 0 }, sentAfter { 0 };
        std::atomic<bool> gone { false };

        std::thread audio ([&] {
            for (int i = 0; sentAfter.load() < 100; ++i)
            {
                bypass->send ((i % 2) == 0 ? 0.75 : 0.25);
                ++sent;

                if (gone.load())
                    ++sentAfter;
            }

            bypass->send (0.75);
        });

        while (sent.load() < 10)
            std::this_thread::yield();

        delete n;
        gone = true;
        audio.join();

        EXPECT_FALSE (bypass->isBypassed());
        bypass->send (0.25);
        EXPECT_TRUE (bypass->isBypassed());
    }
}

// A script's variables hold a container's parameter and its child past their network; the
// container's last hold is the message thread's (a view's) and ends there while the script's thread
// reads the parameter's node, that node's children and the child's parent under the script lock.
// Each read finds the container whole or the parameter naming no node; the child stays whole.
TEST_F (NetworkTest, AContainerWhoseLastHoldEndsOnTheMessageThreadIsReadWholeOrGoneOnAScriptsThread)
{
    auto* n = new DspNetwork (&holder, makeNetworkTree ("net", makeChain ("net", { makeChain ("box", { makeNode ("core.test_gain", "gain") }) })),
                              false);
    NodeBase::Ptr held = n->getNodeWithId ("box");
    const Parameter::Ptr mix = dynamic_cast<Parameter*> (held->getParameterAsVar ("Mix").getObject());
    ASSERT_NE (mix, nullptr);
    const NodeBase::Ptr child = n->getNodeWithId ("gain");
    delete n;

    std::atomic<int> wrongReads { 0 }, reads { 0 }, readsAfter { 0 };
    std::atomic<bool> done { false };

    std::thread script ([&] {
        while (readsAfter.load() < 200)
        {
            {
                const norvo::LockHelpers::SafeLock sl (mc, norvo::LockHelpers::Type::ScriptLock);

                if (auto* node = mix->getParentNode())
                {
                    auto* container = dynamic_cast<NodeContainer*> (node);
                    const auto whole = node->getId() == "box" && container != nullptr && container->getChildNodes().size() == 1
                                       && container->getChildNodes().getFirst().get() == child.get() && node->getNumParameters() == 1;

                    if (! whole)
                        ++wrongReads;
                }
                else
                {
                    ++readsAfter;
                }

                if (child->getId() != "gain")
                    ++wrongReads;
            }

            ++reads;
        }

        done = true;
    });

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return reads.load() >= 20; }, 20000));
    juce::WeakReference<NodeBase> box (held.get());
    held = nullptr;
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return done.load(); }, 60000));
    script.join();

    EXPECT_EQ (wrongReads.load(), 0);
    EXPECT_EQ (box.get(), nullptr);
    EXPECT_EQ (mix->getParentNode(), nullptr);
    EXPECT_EQ (child->getId(), "gain");
}

// A node renamed on the message thread (the user's edits) while another thread, a script's or the
// audio thread, reads its id: each read is one of the ids the node was given, whole, and the read
// after the last rename is the last id.
TEST_F (NetworkTest, ANodesIdReadOnAnotherThreadWhileTheMessageThreadRenamesItIsOneOfItsIds)
{
    auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "gain") }));
    NodeBase::Ptr node = n->getNodeWithId ("gain");

    const auto lastRead = renameWhileAnotherThreadReads (node->getValueTree(), Keys::ID, "gain", [&] { return node->getId(); });
    EXPECT_EQ (n->getNodeWithId (lastRead), node.get());
}

// The same for the other names other threads read: a node's name (the header's rename), a
// parameter's id (its property row's) and the network's id, read by a script's calls, the
// attribute look-ups and the error reports of any thread.
TEST_F (NetworkTest, ANodesNameAParametersIdAndTheNetworksIdReadOnAnotherThreadWhileTheMessageThreadRenamesThemAreEachOneOfTheirs)
{
    auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "gain") }));
    NodeBase::Ptr node = n->getNodeWithId ("gain");
    Parameter::Ptr parameter = node->getParameterFromName ("Gain");
    ASSERT_NE (parameter, nullptr);

    const struct
    {
        const char* what;
        juce::ValueTree tree;
        juce::Identifier key;
        juce::String first;
        std::function<juce::String()> read;
    } cases[] = {
        { "a node's name", node->getValueTree(), Keys::Name, "gain", [&] { return node->getName(); } },
        { "a parameter's id", parameter->getTreeWithValue(), Keys::ID, "Gain", [&] { return parameter->getId(); } },
        { "the network's id", n->getValueTree(), Keys::ID, "net", [&] { return n->getId(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        renameWhileAnotherThreadReads (c.tree, c.key, c.first, c.read);
    }
}

TEST_F (NetworkTest, TheHolderKeepsOneNetworkPerIdAndTheScriptApiChecksItsInput)
{
    auto* first = holder.getOrCreate ("fx");
    EXPECT_EQ (holder.getOrCreate ("fx"), first);
    EXPECT_EQ (holder.getActiveNetwork(), first);
    EXPECT_EQ (holder.getNetworks().size(), 1);

    const auto tree = first->getValueTree();
    EXPECT_TRUE (tree.hasType (Keys::Network));
    EXPECT_EQ (tree.getChild (0)[Keys::FactoryPath].toString(), "container.chain");
    EXPECT_EQ (tree.getChild (0)[Keys::ID].toString(), "fx");

    first->createAndAdd ("core.test_gain", "gain", juce::var (first));
    auto data = juce::JSON::parse (R"({"gain.Gain": 0.25, "nodot": 1, "missing.Gain": 2, "gain.Nothing": 3})");
    EXPECT_TRUE (first->setParameterDataFromJSON (data));
    EXPECT_DOUBLE_EQ (gainOf (*first, "gain")->getValue(), 0.25);
    EXPECT_TRUE (gainOf (*first, "gain")->isMarked());

    auto& handler = first->getParameterHandler();
    EXPECT_EQ (handler.countParameters(), 0);
    EXPECT_EQ (handler.findParameterIndex ("nothing"), -1);
}

// A script's parameter data is read from its own objects and files: a value that is no finite
// number changes neither the tree that is saved nor the node that plays, as a direct write does.
TEST_F (NetworkTest, ParameterDataFromAScriptThatIsNoFiniteNumberLeavesTheStoredValue)
{
    auto* n = holder.getOrCreate ("fx");
    n->createAndAdd ("core.test_gain", "gain", juce::var (n));
    auto* gain = gainOf (*n, "gain");

    struct Row
    {
        const char* what;
        juce::var value;
        double expected;
    };

    auto* object = new juce::DynamicObject();
    object->setProperty ("x", 0.9);

    const Row rows[] = {
        { "a number", 0.75, 0.75 },
        { "not a number", std::sqrt (-1.0), 0.25 },
        { "an infinity", std::numeric_limits<double>::infinity(), 0.25 },
        { "an object", juce::var (object), 0.25 },
        { "an array", juce::Array<juce::var> { 0.9 }, 0.25 },
        { "a text", "loud", 0.25 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        gain->setValueSync (0.25);
        auto* data = new juce::DynamicObject();
        data->setProperty ("gain.Gain", row.value);
        EXPECT_TRUE (n->setParameterDataFromJSON (juce::var (data)));
        EXPECT_EQ (gain->getValue(), row.expected);
        EXPECT_TRUE (gain->getTreeWithValue()[Keys::Value].isDouble());
        EXPECT_EQ ((double) gain->getTreeWithValue()[Keys::Value], row.expected);
    }
}

// Node ids may hold a ".", so a key is split where a node of that id has the parameter named by
// the rest.
TEST_F (NetworkTest, ParameterDataReachesANodeWhoseIdHoldsADot)
{
    auto* n = holder.getOrCreate ("fx");

    for (const auto* id : { "plain", "eq.low", "eq" })
        n->createAndAdd ("core.test_gain", id, juce::var (n));

    const auto data = juce::JSON::parse (R"({"plain.Gain": 0.1, "eq.low.Gain": 0.2, "eq.Gain": 0.3, "eq.low.Nothing": 0.9})");
    EXPECT_TRUE (n->setParameterDataFromJSON (data));

    for (const auto& [id, expected] : { std::pair { "plain", 0.1 }, std::pair { "eq.low", 0.2 }, std::pair { "eq", 0.3 } })
        EXPECT_DOUBLE_EQ (gainOf (*n, id)->getValue(), expected) << id;
}

// A description nested past the containers' limit stops where a node could not go in: the rest
// would be made outside the network, never run, and take the room of the nodes that come after.
TEST_F (NetworkTest, ADescriptionNestedTooDeepStopsWhereANodeCouldNotGoIn)
{
    for (const auto levels : { 10, 10000 })
    {
        SCOPED_TRACE (levels);
        auto* n = load (makeChain ("net" + juce::String (levels), {}));
        juce::var description;

        for (int i = levels; --i >= 0;)
        {
            auto* o = new juce::DynamicObject();
            o->setProperty (Keys::FactoryPath, "container.chain");
            o->setProperty (Keys::ID, "c" + juce::String (i));

            if (! description.isVoid())
                o->setProperty (Keys::Nodes, juce::Array<juce::var> { description });

            description = juce::var (o);
        }

        const auto result = n->createFromJSON (description, juce::var (n->getRootNode()));
        EXPECT_EQ (result.isObject(), levels < DspNetwork::maxNestingDepth);
        EXPECT_LE (n->getNodeList().size(), juce::jmin (levels, DspNetwork::maxNestingDepth) + 2);

        const auto after = n->createAndAdd ("core.test_gain", "after", juce::var (n->getRootNode()));
        ASSERT_NE (dynamic_cast<NodeBase*> (after.getObject()), nullptr);
        EXPECT_TRUE (dynamic_cast<NodeBase*> (after.getObject())->getValueTree().isAChildOf (n->getValueTree()));
    }
}

TEST_F (NetworkTest, ProcessBlockRefusesMoreThanSixteenOrUnequalBuffers)
{
    auto* n = holder.getOrCreate ("fx");
    n->createAndAdd ("core.test_gain", "gain", juce::var (n));
    n->setNumChannels (2);
    n->prepareToPlay (44100.0, 64.0);
    gainOf (*n, "gain")->setValueSync (0.5);

    const auto makeBuffers = [] (int count, int sizeOfLast) {
        juce::Array<juce::var> list;

        for (int i = 0; i < count; ++i)
        {
            auto* b = new norvo::VariantBuffer (i == count - 1 ? sizeOfLast : 8);
            juce::FloatVectorOperations::fill (b->getWritePointer(), 1.0f, b->getSize());
            list.add (juce::var (b));
        }

        return juce::var (list);
    };

    const auto firstSample = [] (const juce::var& buffers) { return norvo::VariantBuffer::getBuffer (buffers[0])->getWritePointer()[0]; };

    for (const auto& refused : { makeBuffers (17, 8), makeBuffers (2, 4) })
    {
        n->processBlock (refused);
        EXPECT_FLOAT_EQ (firstSample (refused), 1.0f);
    }

    auto accepted = makeBuffers (16, 8);
    n->processBlock (accepted);
    EXPECT_FLOAT_EQ (firstSample (accepted), 0.5f);
    EXPECT_FLOAT_EQ (norvo::VariantBuffer::getBuffer (accepted[15])->getWritePointer()[7], 0.5f);
}

// A script's thread processes a slider pack's buffer through a network, beside a buffer of its
// own and in blocks longer than a piece, while this thread reads the values as the audio thread
// does: every read finds the value the network leaves, and a gain reaches every value.
TEST_F (NetworkTest, ProcessingAPacksBufferWhileAnotherThreadReadsTheValuesWritesThem)
{
    auto* n = holder.getOrCreate ("fx");
    n->createAndAdd ("core.test_gain", "gain", juce::var (n));
    n->setNumChannels (2);
    n->prepareToPlay (44100.0, 1000.0);

    const int lengths[] = { 64, 1000 };

    for (const int length : lengths)
    {
        SCOPED_TRACE (length);
        gainOf (*n, "gain")->setValueSync (1.0);
        norvo::SliderPackData::Ptr pack = new norvo::SliderPackData();
        pack->setNumSliders (length);
        pack->setAllValuesTo (0.5f, juce::dontSendNotification);
        norvo::VariantBuffer::Ptr own = new norvo::VariantBuffer (length);
        const juce::var buffers (juce::Array<juce::var> { juce::var (pack->getDataBuffer().get()), juce::var (own.get()) });

        std::atomic<bool> done { false }, reading { false };

        // The blocks start once this thread has read, so the reads meet them.
        std::thread script ([&] {
            while (! reading.load())
                std::this_thread::yield();

            for (int i = 0; i < 200; ++i)
                n->processBlock (buffers);

            done = true;
        });

        float lowest = 1.0f, highest = 0.0f;

        while (! done.load())
        {
            for (int i = 0; i < length; i += 7)
            {
                const float v = pack->getValue (i);
                lowest = std::min (lowest, v);
                highest = std::max (highest, v);
            }

            reading = true;
        }

        script.join();
        EXPECT_EQ (lowest, 0.5f);
        EXPECT_EQ (highest, 0.5f);

        gainOf (*n, "gain")->setValueSync (0.5);
        n->processBlock (buffers);

        for (int i = 0; i < length; ++i)
            ASSERT_EQ (pack->getValue (i), 0.25f) << i;
    }
}

// A script's thread fills a pack and halves it through a network, again and again, while this
// thread reads the values whole: a set holds the fill or the network's output, never part of each.
TEST_F (NetworkTest, APacksBufferProcessedByANetworkIsReadAsOneSetBesideIt)
{
    auto* n = holder.getOrCreate ("fx");
    n->createAndAdd ("core.test_gain", "gain", juce::var (n));
    n->setNumChannels (1);
    n->prepareToPlay (44100.0, 1024.0);
    gainOf (*n, "gain")->setValueSync (0.5);

    constexpr int numSliders = 1000;
    norvo::SliderPackData::Ptr pack = new norvo::SliderPackData();
    pack->setNumSliders (numSliders);
    const juce::var buffers (juce::Array<juce::var> { juce::var (pack->getDataBuffer().get()) });

    const auto mixed = norvo::test::findAMixedSetWhile (*pack, [&] {
        for (int i = 0; i < 10000; ++i)
        {
            pack->setAllValuesTo (1.0f, juce::dontSendNotification);
            n->processBlock (buffers);
        }
    });

    EXPECT_TRUE (mixed.isEmpty()) << mixed;

    for (int i = 0; i < numSliders; ++i)
        ASSERT_EQ (pack->getValue (i), 0.5f) << i;
}

// A host's audio thread may have a small stack: a network's block on a pack's buffer runs there
// with the storage it was prepared with, and the pack ends halved.
TEST_F (NetworkTest, APacksBufferIsProcessedByANetworkOnAThreadWithASmallStack)
{
    auto* n = holder.getOrCreate ("fx");
    n->createAndAdd ("core.test_gain", "gain", juce::var (n));
    n->setNumChannels (2);
    n->prepareToPlay (44100.0, 512.0);
    gainOf (*n, "gain")->setValueSync (0.5);

    norvo::SliderPackData::Ptr packs[2] = { new norvo::SliderPackData(), new norvo::SliderPackData() };

    for (auto& p : packs)
    {
        p->setNumSliders (1000);
        p->setAllValuesTo (1.0f, juce::dontSendNotification);
    }

    const juce::var buffers (juce::Array<juce::var> { juce::var (packs[0]->getDataBuffer().get()), juce::var (packs[1]->getDataBuffer().get()) });

    struct SmallStack : juce::Thread
    {
        explicit SmallStack (std::function<void()> f) : juce::Thread ("small stack", 48 * 1024 * (size_t) brindle::test::slowBuildScale), job (std::move (f)) {}
        void run() override
        {
            job();
            done.signal();
        }
        std::function<void()> job;
        juce::WaitableEvent done;
    } audio ([&] { n->processBlock (buffers); });

    ASSERT_TRUE (audio.startThread());
    ASSERT_TRUE (audio.done.wait (60000 * brindle::test::waitCeilingScale));
    audio.stopThread (-1);

    for (auto& p : packs)
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (p->getValue (i), 0.5f) << i;
}

// A network not yet prepared passes a pack's buffer through untouched, as it does a plain one.
TEST_F (NetworkTest, AnUnpreparedNetworkLeavesAPacksBufferAsItWas)
{
    auto* n = holder.getOrCreate ("fx");
    n->createAndAdd ("core.test_gain", "gain", juce::var (n));
    n->setNumChannels (1);
    gainOf (*n, "gain")->setValueSync (0.5);

    norvo::SliderPackData::Ptr pack = new norvo::SliderPackData();
    pack->setNumSliders (64);
    pack->setAllValuesTo (1.0f, juce::dontSendNotification);

    const juce::var buffers (juce::Array<juce::var> { juce::var (pack->getDataBuffer().get()) });
    EXPECT_NO_THROW (n->processBlock (buffers));

    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (pack->getValue (i), 1.0f) << i;
}

// A host's block size that is no number or below an int is limited, not cast, and one past the
// largest block is refused, the last one kept; a rate that is no number leaves the network as it
// was prepared last.
TEST_F (NetworkTest, AHostsBlockSizeIsLimitedAndARateThatIsNoNumberIsRefused)
{
    auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "gain") }));
    n->setNumChannels (2);
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<double>::infinity();

    struct Row
    {
        double blockSize;
        int expected;
    };

    for (const auto& row : { Row { 512.7, 512 }, Row { nan, 0 }, Row { 512.0, 512 }, Row { 1.0e12, 512 }, Row { inf, 512 },
                             Row { -1.0e12, std::numeric_limits<int>::min() }, Row { -inf, std::numeric_limits<int>::min() } })
    {
        // Nothing is prepared with these channels, so only the conversion is seen.
        n->setNumChannels (0);
        n->prepareToPlay (44100.0, row.blockSize);
        EXPECT_EQ (n->getCurrentSpecs().blockSize, row.expected) << row.blockSize;
    }

    n->setNumChannels (2);
    n->prepareToPlay (48000.0, 64.0);

    for (const auto rate : { nan, -inf, 0.0 })
    {
        n->prepareToPlay (rate, 128.0);
        EXPECT_EQ (n->getPreparedSampleRate(), 48000.0) << rate;
        EXPECT_EQ (n->getCurrentSpecs().sampleRate, 48000.0) << rate;
        EXPECT_EQ (n->getCurrentSpecs().blockSize, 64) << rate;
    }

    gainOf (*n, "gain")->setValueSync (0.5);
    EXPECT_FLOAT_EQ (processOnes (*n), 0.5f);
}

TEST_F (NetworkTest, ClearEmptiesTheRootAndDeletesUnusedNodesOnTheMessageThread)
{
    auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "gain") }));
    juce::WeakReference<NodeBase> gain (n->getNodeWithId ("gain"));

    n->clear (true, true);
    EXPECT_EQ (n->getRootNode()->getValueTree().getChildWithName (Keys::Nodes).getNumChildren(), 0);
    EXPECT_NE (gain.get(), nullptr);

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return gain.get() == nullptr; }));
    EXPECT_EQ (n->getNodeList().size(), 1);
}

// Networks made, cleared and deleted on a script's thread while the message thread runs what
// they posted there (the selection's set-up, the removal of unused nodes): each posted call finds
// its network whole or gone, never going, and the one that stays has its unused nodes removed.
// The nodes' asynchronous tree listeners (each node's help manager's) go there too, as the
// message thread delivers their queue.
TEST_F (NetworkTest, NetworksDeletedOnAScriptsThreadWhileTheirPostedCallsRunAreFoundWholeOrGone)
{
    const auto tree = [] { return makeNetworkTree ("net", makeChain ("net", { makeNode ("core.test_gain", "a"), makeNode ("core.test_gain", "b") })); };

    for (int i = 0; i < 50; ++i)
    {
        std::atomic<bool> done { false };
        std::thread scriptThread ([&] {
            auto* n = new DspNetwork (&holder, tree(), false);
            n->clear (true, true);
            delete n;
            done = true;
        });

        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return done.load(); }, 10000));
        scriptThread.join();
    }

    std::unique_ptr<DspNetwork> stays;
    std::thread maker ([&] {
        stays = std::make_unique<DspNetwork> (&holder, tree(), false);
        stays->clear (true, true);
    });
    maker.join();

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return stays->getNodeList().size() == 1; }, 10000));
    EXPECT_EQ (stays->getNodeList().getFirst(), stays->getRootNode());
}

// A script's thread holds the script lock and lets go of a holder's networks, which an editor may
// have found (their set-up ran on the message thread), while the message thread waits for that lock
// inside a message: the script's thread lets go of the lock without waiting for the message
// thread, which then takes the lock, and the networks go there, or with their holder if it goes
// first.
TEST_F (NetworkTest, ShownNetworksClearedUnderTheScriptLockBesideTheMessageThreadsWaitForItGoOnTheMessageThread)
{
    struct Case
    {
        const char* name;
        bool embedded, holderGoesFirst;
    };

    for (const auto& c : { Case { "a network of the holder's list", false, false }, Case { "an embedded network", true, false },
                           Case { "a network whose holder goes first", false, true } })
    {
        SCOPED_TRACE (c.name);
        auto owner = std::make_unique<TestHolder> (mc);
        auto* n = new DspNetwork (owner.get(), makeNetworkTree ("net", makeChain ("net", { makeNode ("core.test_gain", "gain") })), false);
        c.embedded ? owner->addEmbeddedNetwork (n) : owner->addNetwork (n);
        const juce::WeakReference<DspNetwork> network (n);

        ASSERT_TRUE (brindle::test::deliverPostedMessages());

        brindle::test::DeadlockWatchdog watchdog ("the networks' clearing under the script lock beside the message thread's wait for it", std::chrono::seconds (30));
        std::atomic<bool> holding { false }, cleared { false };

        std::thread script ([&] {
            const norvo::LockHelpers::SafeLock sl (mc, norvo::LockHelpers::Type::ScriptLock);
            holding = true;
            owner->clearAllNetworks();
            cleared = true;
        });

        while (! holding.load())
            std::this_thread::yield();

        bool clearedBeforeTheLockWasTaken = false;
        {
            const norvo::LockHelpers::SafeLock sl (mc, norvo::LockHelpers::Type::ScriptLock);
            clearedBeforeTheLockWasTaken = cleared.load();
        }

        script.join();
        watchdog.disarm();

        EXPECT_TRUE (clearedBeforeTheLockWasTaken);
        EXPECT_TRUE (owner->getNetworks().isEmpty());
        EXPECT_TRUE (owner->getEmbeddedNetworks().isEmpty());

        if (c.holderGoesFirst)
        {
            owner = nullptr;
            EXPECT_EQ (network.get(), nullptr);
        }

        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return network.get() == nullptr; }));
    }
}

// A holder's clearing on a script's thread looks whether views may reach its network before the
// network's set-up ran on the message thread, and the set-up runs just after that look, while a
// script's variable still holds the network; the variable is let go of on the script's thread
// then: the network stands whole until the message loop runs, and goes there.
TEST_F (NetworkTest, ANetworkWhoseSetUpRanAfterItsHoldersClearingLookedGoesOnTheMessageThread)
{
    auto owner = std::make_unique<TestHolder> (mc);
    juce::ReferenceCountedObjectPtr<DspNetwork> variable (new DspNetwork (owner.get(), makeNetworkTree ("net", makeChain ("net", { makeNode ("core.test_gain", "gain") })), false));
    owner->addNetwork (variable.get());
    const juce::WeakReference<DspNetwork> network (variable.get());
    ASSERT_FALSE (variable->mayBeReachedByViews()) << "the set-up ran before the clearing";

    std::thread ([&] { owner->clearAllNetworks(); }).join();
    ASSERT_TRUE (owner->getNetworks().isEmpty());
    ASSERT_TRUE (brindle::test::deliverPostedMessages());
    ASSERT_TRUE (variable->mayBeReachedByViews()) << "the set-up did not run after the clearing";

    {
        // An end on the script's thread waits for the message thread, which waits for it here.
        brindle::test::DeadlockWatchdog watchdog ("a shown network's end on the script's thread", std::chrono::seconds (30));
        std::thread ([&] { variable = nullptr; }).join();
        watchdog.disarm();
    }

    EXPECT_NE (network.get(), nullptr) << "the network went on the script's thread";
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return network.get() == nullptr; }));
}

// A modulation source that a script's thread takes out while blocks render, whose last hold is
// the message thread's (a view that found it through getListedNodeForTree): the network lets go
// of it on the message thread as an edit of its own, the view's hold ends there, and the source's
// end, which frees its target, meets none of the script's writes to the same target. Afterwards the
// target is free, the script's last name stands and the blocks went on.
TEST_F (NetworkTest, ANodeWhoseLastHoldEndsOnTheMessageThreadGoesBesideAScriptsWritesWhileBlocksRender)
{
    auto modTree = makeNode ("core.test_mod", "mod");
    juce::ValueTree targets (Keys::ModulationTargets);
    juce::ValueTree c (Keys::Connection);
    c.setProperty (Keys::NodeId, "gain", nullptr);
    c.setProperty (Keys::ParameterId, "Gain", nullptr);
    targets.addChild (c, -1, nullptr);
    modTree.addChild (targets, -1, nullptr);

    auto* n = load (makeChain ("net", { modTree, makeNode ("core.test_gain", "gain") }));
    auto gainTree = gainOf (*n, "gain")->getTreeWithValue();
    auto gainNodeTree = n->getNodeWithId ("gain")->getValueTree();
    auto rootNodes = n->getRootNode()->getValueTree().getChildWithName (Keys::Nodes);
    ASSERT_TRUE ((bool) gainTree[Keys::Automated]);

    auto liveModTree = n->getNodeWithId ("mod")->getValueTree();
    NodeBase::Ptr held = n->getListedNodeForTree (liveModTree);
    ASSERT_NE (held, nullptr);
    juce::WeakReference<NodeBase> source (held.get());

    NetworkBlockThread audio (*n, [] (int) {});
    audio.waitForBlocks (2);

    constexpr int rounds = 200;
    std::atomic<bool> removed { false }, done { false };

    std::thread script ([&] {
        {
            const norvo::LockHelpers::SafeLock sl (mc, norvo::LockHelpers::Type::ScriptLock);
            rootNodes.removeChild (liveModTree, nullptr);
            n->clear (false, true);
        }

        removed = true;

        for (int i = 1; i <= rounds; ++i)
        {
            {
                const norvo::LockHelpers::SafeLock sl (mc, norvo::LockHelpers::Type::ScriptLock);
                gainNodeTree.setProperty (Keys::Name, "Gain" + juce::String (i), nullptr);
                gainTree.setProperty (Keys::Comment, "round " + juce::String (i), nullptr);

                auto added = makeNode ("core.test_gain", "added" + juce::String (i));

                if (n->createFromValueTree (false, added, true) != nullptr)
                {
                    rootNodes.addChild (added, -1, nullptr);
                    rootNodes.removeChild (added, nullptr);
                }
            }

            std::this_thread::yield();
        }

        done = true;
    });

    // The network takes the node out of its list on the message thread while the view holds it;
    // then the view lets go there.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return removed.load() && n->getListedNodeForTree (liveModTree) == nullptr; }, 20000));
    held = nullptr;
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return source.get() == nullptr; }, 20000));

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return done.load(); }, 60000));
    script.join();
    const auto blocksBefore = audio.getNumBlocks();
    audio.waitForBlocks (2);
    audio.stop();

    EXPECT_GT (audio.getNumBlocks(), blocksBefore);
    EXPECT_FALSE ((bool) gainTree[Keys::Automated]) << "the source's end frees its target";
    EXPECT_EQ (gainNodeTree[Keys::Name].toString(), "Gain" + juce::String (rounds));
    EXPECT_EQ (gainTree[Keys::Comment].toString(), "round " + juce::String (rounds));
    EXPECT_EQ (rootNodes.getNumChildren(), 1);
}

TEST_F (NetworkTest, BypassConnectionsAreAddedToAMacroParameterAndRemoved)
{
    auto* n = load (makeChain ("net", { makeChain ("box", {}), makeNode ("core.test_gain", "gain") }));
    auto* box = n->getNodeWithId ("box");
    auto mix = box->getParameterAsVar ("Mix");
    auto* mixParameter = dynamic_cast<Parameter*> (mix.getObject());
    ASSERT_NE (mixParameter, nullptr);
    mixParameter->getTreeWithValue().addChild (juce::ValueTree (Keys::Connections), -1, nullptr);

    auto* gain = n->getNodeWithId ("gain");
    gain->connectToBypass ("box.Mix");
    EXPECT_EQ (gain->getDynamicBypassSource(), "box.Mix");
    const std::map<juce::String, juce::String> everySource { { "gain", "box.Mix" } };
    EXPECT_EQ (collectDynamicBypassSources (n->getValueTree()), everySource) << "the same, found for every node at once";

    const auto connection = mixParameter->getTreeWithValue().getChildWithName (Keys::Connections).getChild (0);
    EXPECT_EQ (connection[Keys::NodeId].toString(), "gain");
    EXPECT_EQ (connection[Keys::ParameterId].toString(), "Bypassed");

    gain->connectToBypass ("");
    EXPECT_TRUE (gain->getDynamicBypassSource().isEmpty());
    EXPECT_TRUE (collectDynamicBypassSources (n->getValueTree()).empty());

    // A description that names no container's parameter disconnects rather than connects.
    juce::DynamicObject::Ptr switchOfAContainer (new juce::DynamicObject());
    switchOfAContainer->setProperty (Keys::ID, "box");
    switchOfAContainer->setProperty (Keys::ParameterId, "0");
    switchOfAContainer->setProperty (Keys::SwitchTarget, true);

    for (const auto& description : { juce::var ("gain.Gain"), juce::var ("box.Nope"), juce::var ("nosuch.Mix"), juce::var ("box"),
                                     juce::var ("box.Mix.x"), juce::var (switchOfAContainer.get()) })
    {
        gain->connectToBypass ("box.Mix");
        ASSERT_EQ (gain->getDynamicBypassSource(), "box.Mix");
        gain->connectToBypass (description);
        EXPECT_TRUE (gain->getDynamicBypassSource().isEmpty()) << juce::JSON::toString (description);
        EXPECT_EQ (mixParameter->getTreeWithValue().getChildWithName (Keys::Connections).getNumChildren(), 0) << juce::JSON::toString (description);
    }
}

// The text form names the container by its id, which may hold a ".".
TEST_F (NetworkTest, ABypassConnectionReachesAContainerWhoseIdHoldsADot)
{
    auto* n = load (makeChain ("net", { makeChain ("fx.box", {}), makeNode ("core.test_gain", "gain") }));
    auto* mixParameter = dynamic_cast<Parameter*> (n->getNodeWithId ("fx.box")->getParameterAsVar ("Mix").getObject());
    ASSERT_NE (mixParameter, nullptr);
    const auto connections = mixParameter->getTreeWithValue().getOrCreateChildWithName (Keys::Connections, nullptr);

    auto* gain = n->getNodeWithId ("gain");
    gain->connectToBypass ("fx.box.Mix");
    EXPECT_EQ (gain->getDynamicBypassSource(), "fx.box.Mix");
    EXPECT_EQ (connections.getNumChildren(), 1);

    gain->connectToBypass ("");
    EXPECT_TRUE (gain->getDynamicBypassSource().isEmpty());
    EXPECT_EQ (connections.getNumChildren(), 0);
}

TEST_F (NetworkTest, ResetTakesTheWriteSideAndPrepareWithoutChannelsChangesNothing)
{
    auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "gain") }), false);
    n->prepareToPlay (44100.0, 512.0);
    EXPECT_FALSE (n->isInitialised());
    EXPECT_DOUBLE_EQ (n->getCurrentSpecs().sampleRate, 44100.0);

    n->prepareToPlay (0.0, 256.0);
    EXPECT_EQ (n->getCurrentSpecs().blockSize, 512);

    {
        const norvo::SpinReadWriteLock::WriteScope ws (holder.getNetworkLock());
        n->reset();
    }

    auto* gain = static_cast<TestGain*> (dynamic_cast<InterpretedNode*> (n->getNodeWithId ("gain"))->getWrappedObject());
    EXPECT_EQ (gain->numResets, 1);
}
} // namespace patchgraph::test

namespace patchgraph::test
{
namespace
{
struct FakeLibrary : public ProjectNodeHolder::Library
{
    bool isStillLoaded() const override { return true; }
    Error getError() const override { return error; }
    void clearError() override { ++numClears; }

    Error error {};
    int numClears = 0;
};

// A compiled form of a network with one gain parameter, as the compiled library hands it over.
std::shared_ptr<FakeLibrary> loadFrozenGain (DspNetwork& n)
{
    auto library = std::make_shared<FakeLibrary>();
    n.getProjectNodeHolder().getCompiledNode().create<TestGain>();
    n.getProjectNodeHolder().setLoaded (library);
    return library;
}
} // namespace

TEST_F (NetworkTest, TheFrozenNodeTakesOverTheParameterValuesAndStaysOffWhenItsCheckFails)
{
    auto root = makeNode ("core.test_gain", "net");
    auto* n = load (root);
    auto library = loadFrozenGain (*n);
    n->getParameterHandler().setParameterValue (0, 0.25f);

    library->error = { Error::CompileFail, 3, 7 };
    EXPECT_THROW (n->setUseFrozenNode (true), Error);
    EXPECT_FALSE (n->getProjectNodeHolder().isActive());
    EXPECT_EQ (&n->getParameterHandler(), &n->getInterpretedParameterHandler());

    library->error = {};
    n->setUseFrozenNode (true);
    ASSERT_TRUE (n->getProjectNodeHolder().isActive());
    EXPECT_FLOAT_EQ (n->getParameterHandler().getParameterValue (0), 0.25f);
    EXPECT_FLOAT_EQ (processOnes (*n), 0.25f);

    n->getParameterHandler().setParameterValue (0, 0.5f);
    EXPECT_FLOAT_EQ (n->getParameterHandler().getParameterValue (16), 0.0f);
    n->setUseFrozenNode (false);
    EXPECT_FLOAT_EQ (n->getParameterHandler().getParameterValue (0), 0.5f);
    EXPECT_FLOAT_EQ (processOnes (*n), 0.5f);
}

// A host or a script may set an attribute to no number; one would stay in the node's state.
TEST_F (NetworkTest, AnAttributeThatIsNoFiniteNumberLeavesEitherHandlersValue)
{
    for (const auto frozen : { false, true })
    {
        for (const auto value : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
        {
            SCOPED_TRACE (juce::String (frozen ? "frozen " : "interpreted ") + juce::String (value));
            auto* n = load (makeNode ("core.test_gain", "net" + juce::String ((int) frozen)));
            auto library = loadFrozenGain (*n);
            n->setUseFrozenNode (frozen);
            ASSERT_EQ (n->getProjectNodeHolder().isActive(), frozen);

            n->getParameterHandler().setParameterValue (0, 0.25f);
            n->getParameterHandler().setParameterValue (0, value);
            EXPECT_FLOAT_EQ (n->getParameterHandler().getParameterValue (0), 0.25f);
            EXPECT_FLOAT_EQ (processOnes (*n), 0.25f);
        }
    }
}

TEST_F (NetworkTest, TheRootsParametersAreTheHandlersParametersByIndex)
{
    auto* n = load (makeNode ("core.test_filter", "net"));
    auto& handler = n->getParameterHandler();

    EXPECT_EQ (handler.countParameters(), 2);
    EXPECT_EQ (handler.getParameterId (1), "Gain");
    EXPECT_EQ (handler.findParameterIndex ("Gain"), 1);
    EXPECT_EQ (handler.findParameterIndex ("Q"), -1);

    handler.setParameterValue (0, 440.0f);
    EXPECT_FLOAT_EQ (handler.getParameterValue (0), 440.0f);
    EXPECT_FLOAT_EQ (handler.getParameterValue (5), 0.0f);
}
} // namespace patchgraph::test

#include "norvoscript/NorvoJavascriptEngine.h"

namespace patchgraph::test
{
TEST_F (NetworkTest, ScriptsBuildAndDriveTheNetworkThroughItsObject)
{
    auto* n = holder.getOrCreate ("fx");
    n->setNumChannels (2);
    n->prepareToPlay (44100.0, 64.0);

    norvo::NorvoJavascriptEngine engine;
    engine.registerApiClass (n);
    engine.registerNativeObject ("Buffer", new norvo::VariantBuffer::Factory());

    const auto setUp = engine.execute ("var g = DspNetwork.createAndAdd(\"core.test_gain\", \"\", \"fx\");\n"
                                       "g.getParameter(\"Gain\").setValueSync(0.5);\n"
                                       "var b = Buffer.create(8); b[0] = 1.0;\n"
                                       "DspNetwork.processBlock([b, Buffer.create(8)]);");
    ASSERT_TRUE (setUp.wasOk()) << setUp.getErrorMessage();

    juce::Result r = juce::Result::ok();
    const auto value = engine.evaluate ("[g.getParameter(0).getValue(), b[0], g.isBypassed(), DspNetwork.undo()]",
                                        &r);

    ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
    ASSERT_EQ (value.size(), 4);
    EXPECT_DOUBLE_EQ ((double) value[0], 0.5);
    EXPECT_FLOAT_EQ ((float) value[1], 0.5f);
    EXPECT_FALSE ((bool) value[2]);
    EXPECT_FALSE ((bool) value[3]);
}
} // namespace patchgraph::test

namespace patchgraph::test
{
namespace
{
juce::var call (norvo::ApiClass& object, const char* name, std::initializer_list<juce::var> args)
{
    int index = 0, numArgs = 0;

    if (! object.findFunction (name, index, numArgs))
        return "no such function";

    juce::Array<juce::var> a (args);
    return object.callFunction (index, a.getRawDataPointer(), a.size());
}
} // namespace

TEST_F (NetworkTest, NodesGetTheirDefaultsAndScriptsReachTheirPropertiesAndTree)
{
    auto gain = makeNode ("core.test_gain", "gain");
    juce::ValueTree properties (Keys::Properties);

    for (int i = 0; i < 10; ++i)
        properties.addChild (juce::ValueTree (Keys::Property, { { Keys::ID, "P" + juce::String (i) }, { Keys::Value, i } }), -1, nullptr);

    gain.addChild (properties, -1, nullptr);
    auto* n = load (makeChain ("net", { gain, makeNode ("core.test_gain", "bare") }));
    auto* node = n->getNodeWithId ("gain");
    auto tree = node->getValueTree();

    EXPECT_FALSE ((bool) tree[Keys::Bypassed]);
    EXPECT_EQ (tree[Keys::Name].toString(), "gain");
    EXPECT_EQ ((int) tree[Keys::NodeColour], 0);
    EXPECT_TRUE (tree.hasProperty (Keys::Comment));
    EXPECT_EQ (node->getNumConstants(), 8);
    EXPECT_TRUE (n->getNodeWithId ("bare")->getValueTree().getChildWithName (Keys::Properties).isValid());

    tree.setProperty ("P1", "tree", nullptr);
    call (*node, "set", { "P1", 42 });
    EXPECT_EQ ((int) call (*node, "get", { "P1" }), 42);
    EXPECT_EQ ((int) tree["P1"], 42);
    EXPECT_TRUE (call (*node, "get", { "Nothing" }).isVoid());

    call (*node, "setBypassed", { true });
    EXPECT_TRUE ((bool) call (*node, "isBypassed", {}));
    EXPECT_FALSE ((bool) tree[Keys::Bypassed]);
    EXPECT_FLOAT_EQ (processOnes (*n), 1.0f);
}

// A script asks a container for a parameter by id or by index: an unknown id makes the parameter,
// an index it does not have (too large, negative, no number at all) gives nothing and makes none.
TEST_F (NetworkTest, AContainerMakesAParameterForAnUnknownIdButNotForAnIndexItLacks)
{
    auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "gain") }));
    auto* root = n->getRootNode();
    ASSERT_NE (root, nullptr);

    const std::pair<const char*, juce::var> indexes[] = {
        { "past the end", 3 },
        { "negative", -1 },
        { "not a number", std::numeric_limits<double>::quiet_NaN() },
        { "beyond an int", 1.0e12 },
    };

    for (const auto& [name, index] : indexes)
    {
        EXPECT_FALSE (call (*root, "getParameter", { index }).isObject()) << name;
        EXPECT_EQ ((int) call (*root, "getNumParameters", {}), 0) << name;
    }

    auto* made = dynamic_cast<Parameter*> (call (*root, "getParameter", { "Mix" }).getObject());
    ASSERT_NE (made, nullptr);
    EXPECT_EQ (made->getId(), "Mix");
    EXPECT_EQ (call (*root, "getParameter", { 0 }).getObject(), made);
    EXPECT_EQ ((int) call (*root, "getNumParameters", {}), 1);
}

TEST_F (NetworkTest, TheNodeListFollowsTheTreeAfterRemovalsAndOverlongIdsAreReported)
{
    auto* n = load (makeChain ("net", { makeChain ("a", { makeNode ("core.test_gain", "a1") }), makeNode ("core.test_gain", "b"),
                                        makeNode ("core.test_long_id", "long") }));

    auto nodes = n->getRootNode()->getValueTree().getChildWithName (Keys::Nodes);
    nodes.removeChild (0, nullptr);
    nodes.addChild (n->getNodeWithId ("a")->getValueTree(), -1, nullptr);

    juce::StringArray listed;

    for (auto* node : n->getNodeList())
        listed.add (node->getId());

    EXPECT_EQ (listed, juce::StringArray ({ "net", "b", "long", "a", "a1" }));

    n->getErrorHandler().removeError (nullptr, Error::AnyError);
    n->createFromValueTree (false, makeNode ("core.test_long_id", "other"), true);
    EXPECT_TRUE (n->getErrorHandler().getErrorMessage (n->getNodeWithId ("other")).contains ("`ThisParameterIdIsMuchTooLongToBeStored`"));
}
} // namespace patchgraph::test

namespace patchgraph::test
{
TEST_F (NetworkTest, APolyphonicHolderHandsItsVoiceResetterToItsNetworks)
{
    struct Resetter : public plexo::Types::VoiceResetter
    {
        void onVoiceReset (bool, int) override {}
        int getNumActiveVoices() const override { return 0; }
        bool needsTail() const override { return false; }
    };

    Resetter resetter;
    holder.setVoiceResetter (&resetter);
    EXPECT_EQ (holder.getVoiceResetter(), nullptr);

    TestHolder polyHolder (mc, true);
    auto* active = polyHolder.getOrCreate ("before");
    polyHolder.setVoiceResetter (&resetter);
    EXPECT_EQ (active->getPolyHandler()->getVoiceResetter(), &resetter);
    EXPECT_EQ (polyHolder.getOrCreate ("after")->getPolyHandler()->getVoiceResetter(), &resetter);

    {
        // Swapped from another thread while this one reads: always a whole pointer.
        Resetter other;
        auto* h = active->getPolyHandler();
        std::thread swapper ([h, &resetter, &other] {
            for (int i = 0; i < 10000; ++i)
                h->setVoiceResetter ((i & 1) != 0 ? &other : &resetter);
        });

        for (int i = 0; i < 10000; ++i)
        {
            auto* seen = h->getVoiceResetter();
            ASSERT_TRUE (seen == &resetter || seen == &other);
        }

        swapper.join();
        h->setVoiceResetter (&resetter);
    }

    // The all-voices thread is told -1, every other thread the current voice.
    auto* handler = active->getPolyHandler();
    handler->setVoiceIndex (3);
    EXPECT_EQ (handler->getVoiceIndex(), 3);
    {
        const DspNetwork::AllVoicesScope allVoices (active);
        EXPECT_EQ (handler->getVoiceIndex(), -1);
    }
    EXPECT_EQ (handler->getVoiceIndex(), 3);
}

// Two threads that set values for every voice at once, each leaving in the other's order: once
// both are done, neither may still be told "all voices", and each was told so only while it set.
TEST_F (NetworkTest, ThreadsThatSetAllVoicesAtOnceEachClearOnlyTheirOwnMark)
{
    TestHolder polyHolder (mc, true);
    auto* n = polyHolder.getOrCreate ("net");
    auto* handler = n->getPolyHandler();
    handler->setVoiceIndex (5);

    // Each step waits for the one before, so the order below is the order they run in.
    std::atomic<int> step { 0 };
    auto waitFor = [&step] (int s) {
        while (step.load() < s)
            std::this_thread::yield();
    };

    struct Order
    {
        const char* name;
        bool firstLeavesFirst;
    };

    for (const auto& order : { Order { "first in, first out", true }, Order { "first in, last out", false } })
    {
        SCOPED_TRACE (order.name);
        step = 0;
        std::atomic<int> seenBySecond { 0 }, afterBySecond { 0 };

        std::thread second ([&] {
            waitFor (1);
            {
                const DspNetwork::AllVoicesScope allVoices (n);
                seenBySecond = handler->getVoiceIndex();
                step = 2;
                waitFor (order.firstLeavesFirst ? 3 : 2);
            }
            afterBySecond = handler->getVoiceIndex();
            step = 4;
        });

        {
            const DspNetwork::AllVoicesScope allVoices (n);
            EXPECT_EQ (handler->getVoiceIndex(), -1);
            step = 1;
            waitFor (2);

            if (! order.firstLeavesFirst)
                waitFor (4);
        }

        step = juce::jmax (3, step.load());
        second.join();

        EXPECT_EQ (seenBySecond.load(), -1);
        EXPECT_EQ (afterBySecond.load(), 5);
        EXPECT_EQ (handler->getVoiceIndex(), 5);
        EXPECT_EQ (std::async (std::launch::async, [handler] { return handler->getVoiceIndex(); }).get(), 5);
    }

    // A nested scope leaves the mark to the outer one.
    {
        const DspNetwork::AllVoicesScope outer (n);
        {
            const DspNetwork::AllVoicesScope inner (n);
        }
        EXPECT_EQ (handler->getVoiceIndex(), -1);
    }
    EXPECT_EQ (handler->getVoiceIndex(), 5);
}
} // namespace patchgraph::test

namespace patchgraph::test
{
TEST (NodeFactory, FactoryPathsSplitIntoNamespacesAndAnId)
{
    struct Case
    {
        const char* path;
        const char* joined;
        int numNamespaces;
    };

    for (const auto& c : { Case { "container.chain", "container::chain", 1 }, Case { "a.b.c", "a::b::c", 2 }, Case { "chain", "chain", 0 },
                           Case { "core. .gain", "core::gain", 1 }, Case { "", "", 0 } })
    {
        const auto tokens = splitFactoryPath (makeNode (c.path, "x"));
        EXPECT_EQ (tokens.namespaces.size(), c.numNamespaces) << c.path;
        EXPECT_EQ (joinFactoryPath (tokens), c.joined) << c.path;
    }
}

TEST_F (NetworkTest, APreviewHolderKeepsItsNodesOutOfTheNetwork)
{
    auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "gain") }));

    struct Preview : public NodeBase::Holder
    {
    };

    Preview preview;
    {
        const DspNetwork::ScopedNodeHolder scope (*n, &preview);
        auto* previewGain = dynamic_cast<NodeBase*> (n->createNode ("core.test_gain", "gain").getObject());
        ASSERT_NE (previewGain, nullptr);
        EXPECT_EQ (previewGain->getId(), "gain");
        EXPECT_EQ (n->getNodeWithId ("gain"), previewGain);
        EXPECT_EQ (n->getNodeWithId ("net"), n->getRootNode());

        auto loose = makeNode ("core.test_gain", "loose");
        EXPECT_NE (n->getNodeForValueTree (loose), nullptr);
        EXPECT_EQ (preview.getNodeList().size(), 2);
    }

    EXPECT_EQ (n->getNodeList().size(), 2);
    EXPECT_NE (n->getNodeWithId ("gain"), preview.getNodeList()[0].get());
}
} // namespace patchgraph::test

namespace patchgraph::test
{
TEST_F (NetworkTest, ClicksBuildTheSelectionAndListenersHearOfIt)
{
    auto* n = load (makeChain ("net", { makeChain ("box", { makeNode ("core.test_gain", "inner") }), makeNode ("core.test_gain", "a"),
                                        makeNode ("core.test_gain", "b") }));

    struct Listener : public DspNetwork::SelectionListener
    {
        void selectionChanged (const juce::Array<juce::WeakReference<NodeBase>>& s) override { last = s.size(); }
        int last = -1;
    };

    Listener listener;
    n->getSelectionUpdater().addListener (&listener);

    // The updater starts listening from the message thread.
    brindle::test::runMessageLoopFor (50);

    const juce::ModifierKeys none, shift (juce::ModifierKeys::shiftModifier), command (juce::ModifierKeys::commandModifier);
    auto* box = n->getNodeWithId ("box");
    auto* a = n->getNodeWithId ("a");
    auto* b = n->getNodeWithId ("b");

    n->addToSelection (a, none);
    n->addToSelection (a, none);
    EXPECT_EQ (n->getSelection().getNumSelected(), 0);
    n->addToSelection (a, none);
    EXPECT_TRUE (n->isSelected (a));

    n->addToSelection (box, shift);
    n->addToSelection (n->getNodeWithId ("inner"), shift);
    n->addToSelection (b, shift);
    EXPECT_EQ (n->getSelection().getNumSelected(), 3);

    n->addToSelection (b, command);
    EXPECT_EQ (n->getSelection().getNumSelected(), 2);

    n->addToSelection (b, shift);
    n->addToSelection (box, none);
    EXPECT_EQ (n->getSelection().getNumSelected(), 1);
    EXPECT_TRUE (n->isSelected (box));

    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return listener.last == 1; }));
}
} // namespace patchgraph::test

namespace patchgraph::test
{
TEST_F (NetworkTest, AModulationNodeSendsOnlyTheValuesItsObjectReports)
{
    auto* n = load (makeChain ("net", { makeNode ("core.test_mod", "mod") }));
    auto* node = dynamic_cast<InterpretedModNode*> (n->getNodeWithId ("mod"));
    ASSERT_NE (node, nullptr);
    EXPECT_TRUE (node->isNormalisedModulation());

    std::vector<double> received;
    struct Recorder : public parameter::dynamic_base
    {
        explicit Recorder (std::vector<double>& r) : dynamic_base (&r, [] (void* o, double v) { static_cast<std::vector<double>*> (o)->push_back (v); }) {}
    };

    node->getOutputHolder()->setParameter (nullptr, new Recorder (received));
    auto* object = static_cast<TestModulator*> (node->getWrappedObject());

    // A new target hears the current output value at once.
    ASSERT_EQ (received.size(), 1u);
    received.clear();

    processOnes (*n);
    EXPECT_TRUE (received.empty());

    object->next = 0.25;
    object->pending = true;
    EXPECT_FLOAT_EQ (processOnes (*n), 1.0f);
    ASSERT_EQ (received.size(), 1u);
    EXPECT_DOUBLE_EQ (received[0], 0.25);
    EXPECT_DOUBLE_EQ (node->getOutputHolder()->getLastValue(), 0.25);

    // A bypassed node still sees events, and its output follows them.
    node->setBypassed (true);
    object->pending = true;
    processOnes (*n);
    EXPECT_EQ (received.size(), 1u);
    norvo::NorvoEvent e;
    node->processEvent (e);
    EXPECT_EQ (received.size(), 2u);
}
} // namespace patchgraph::test

namespace patchgraph::test
{
// The frozen node matches the network it was loaded with until an edit changes what its code
// depends on; editor-only properties and the values driven at run time leave it matching, and
// setting an edited value back matches again.
TEST_F (NetworkTest, TheFrozenNodeMatchesUntilAnEditChangesWhatItWasCompiledFrom)
{
    struct Case
    {
        const char* what;
        std::function<void (DspNetwork&)> edit;
        bool matches;
    };

    const auto set = [] (const char* id, const juce::Identifier& key, juce::var value) {
        return [=] (DspNetwork& n) { n.getNodeWithId (id)->getValueTree().setProperty (key, value, nullptr); };
    };

    const auto setParameter = [] (const char* id, double value) {
        return [=] (DspNetwork& n) { n.getNodeWithId (id)->getParameterFromName ("Gain")->getTreeWithValue().setProperty (Keys::Value, value, nullptr); };
    };

    const Case cases[] = {
        { "nothing", [] (DspNetwork&) {}, true },
        { "a name", set ("fixed", Keys::Name, "Volume"), true },
        { "a colour", set ("fixed", Keys::NodeColour, (juce::int64) 0xffff0000), true },
        { "a comment", set ("fixed", Keys::Comment, "loud"), true },
        { "folding", set ("fixed", Keys::Folded, true), true },
        { "a driven parameter's value", setParameter ("driven", 0.25), true },
        { "a compiled-in parameter's value", setParameter ("fixed", 0.25), false },
        { "a bypass", set ("fixed", Keys::Bypassed, true), false },
        { "a new node", [] (DspNetwork& n) { n.createAndAdd ("core.test_gain", "extra", juce::var (n.getRootNode())); }, false },
        { "a removed node",
          [] (DspNetwork& n) {
              auto t = n.getNodeWithId ("fixed")->getValueTree();
              t.getParent().removeChild (t, nullptr);
          },
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "fixed"), makeAutomated (makeNode ("core.test_gain", "driven"), "Gain") }));
        loadFrozenGain (*n);
        n->setUseFrozenNode (true);
        ASSERT_TRUE (n->hashMatches());

        c.edit (*n);
        EXPECT_EQ (n->hashMatches(), c.matches);
    }

    auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "fixed") }));
    EXPECT_TRUE (n->hashMatches()) << "no frozen node, nothing to be stale";
    loadFrozenGain (*n);
    auto gain = n->getNodeWithId ("fixed")->getParameterFromName ("Gain")->getTreeWithValue();
    const auto before = gain[Keys::Value];
    gain.setProperty (Keys::Value, 0.5, nullptr);
    EXPECT_FALSE (n->hashMatches());
    gain.setProperty (Keys::Value, before, nullptr);
    EXPECT_TRUE (n->hashMatches());
}
} // namespace patchgraph::test

namespace patchgraph::test
{
// A script's thread takes a node out of the network's tree and then renames it again and again
// under the script lock, while the message thread reads the node's shown name and fold, as a view
// that still shows it does until it hears of the removal: each read is a name the node had, or
// nothing while the script holds the lock, and once both are done the node shows the last name.
TEST_F (NetworkTest, ANodeTakenOutOfTheTreeOnAScriptsThreadIsShownWholeWhileItIsRenamed)
{
    auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "g") }));
    auto* node = n->getNodeWithId ("g");
    ASSERT_NE (node, nullptr);
    const NodeBase::Ptr held (node);

    constexpr int numNames = 2000;
    std::atomic<bool> done { false };

    std::thread script ([&] {
        {
            const norvo::LockHelpers::SafeLock sl (mc, norvo::LockHelpers::Type::ScriptLock);
            auto tree = node->getValueTree();
            tree.getParent().removeChild (tree, nullptr);
        }

        for (int i = 0; i < numNames; ++i)
        {
            const norvo::LockHelpers::SafeLock sl (mc, norvo::LockHelpers::Type::ScriptLock);
            node->getValueTree().setProperty (Keys::Name, "n" + juce::String (i), nullptr);
            node->getValueTree().setProperty (Keys::Folded, i % 2 == 0, nullptr);
        }

        done = true;
    });

    int notWhole = 0;

    while (! done.load())
    {
        const auto name = node->getShownName();

        // Nothing while the script holds the lock, else a name it had.
        if (name.isNotEmpty() && name != "g" && ! (name.startsWith ("n") && juce::isPositiveAndBelow (name.substring (1).getIntValue(), numNames)))
            ++notWhole;

        node->getShownProperty (Keys::Folded);
    }

    script.join();
    EXPECT_EQ (notWhole, 0);
    EXPECT_EQ (node->getShownName(), "n" + juce::String (numNames - 1));
}
} // namespace patchgraph::test

namespace patchgraph::test
{
// Nodes are found, connected and given parameter data by their id: a stored node without one
// gets one no other node of the file has, which a fresh instance then restores.
TEST_F (NetworkTest, AStoredNodeWithoutAnIdGetsOneNoOtherNodeHas)
{
    auto withoutId = makeNode ("core.test_gain", "");
    withoutId.removeProperty (Keys::ID, nullptr);
    auto emptyId = makeNode ("core.test_gain", "");
    auto* n = load (makeChain ("net", { withoutId, emptyId, makeNode ("core.test_gain", "test_gain"), makeNode ("core.test_gain", "kept") }));

    const auto idsOf = [] (DspNetwork& network) {
        juce::StringArray ids;

        for (auto* node : network.getNodeList())
            ids.add (node->getId());

        ids.sort (false);
        return ids;
    };

    const auto ids = idsOf (*n);
    EXPECT_EQ (ids.size(), 5);
    EXPECT_FALSE (ids.contains (""));
    EXPECT_TRUE (ids.contains ("test_gain") && ids.contains ("kept") && ids.contains ("net"));

    auto unique = ids;
    unique.removeDuplicates (false);
    EXPECT_EQ (unique, ids);
    EXPECT_TRUE (consoleErrors (mc).joinIntoString ("\n").contains ("without an id"));

    auto* restored = load (n->getValueTree().getChild (0).createCopy());
    EXPECT_EQ (idsOf (*restored), ids);
}
} // namespace patchgraph::test
