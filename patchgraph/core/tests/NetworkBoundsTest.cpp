#include "patchgraph/core/containers/CloneNode.h"
#include "patchgraph/core/tests/NetworkTestSupport.h"

#include <gtest/gtest.h>

#include <climits>

// What a network file or a host may ask of a network: its nesting, its node and parameter counts
// and its block size are bounded; at the bound it is built and runs, one past it the network says
// why and keeps nothing half-built.

namespace patchgraph::test
{
namespace
{
int countNodes (const juce::ValueTree& node)
{
    int count = 1;

    for (const auto& child : node.getChildWithName (Keys::Nodes))
        count += countNodes (child);

    return count;
}

bool mentions (const juce::StringArray& errors, const juce::String& text)
{
    for (const auto& e : errors)
        if (e.contains (text))
            return true;

    return false;
}

// A stereo block of ones through the network; the first sample comes back.
float processOnes (DspNetwork& n, int numSamples = 512)
{
    juce::AudioSampleBuffer buffer (2, numSamples);

    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f, numSamples);

    BlockData d { buffer.getArrayOfWritePointers(), nullptr, numSamples, 0, 2 };
    n.process (d);
    return buffer.getSample (1, numSamples - 1);
}
} // namespace

TEST_F (NetworkTest, NetworkFilesAreBuiltUpToTheirBoundsAndRefusedPastThem)
{
    struct Case
    {
        const char* what;
        std::function<juce::ValueTree()> makeRoot;
        bool built;
        juce::String error;
    };

    const auto depth = juce::String (DspNetwork::maxNestingDepth);
    const auto nodes = juce::String (DspNetwork::maxNumNodes);
    const auto parameters = juce::String (DspNetwork::maxNumParameters);

    const Case cases[] = {
        { "nested to the bound", [] { return nestedRoot (DspNetwork::maxNestingDepth); }, true, {} },
        { "nested one past", [] { return nestedRoot (DspNetwork::maxNestingDepth + 1); }, false, "nested deeper than " + depth + " containers" },
        { "nodes to the bound", [] { return flatRoot (DspNetwork::maxNumNodes); }, true, {} },
        { "one node past", [] { return flatRoot (DspNetwork::maxNumNodes + 1); }, false, "more than " + nodes + " nodes" },
        { "parameters to the bound", [] { return rootWithParameters (DspNetwork::maxNumParameters); }, true, {} },
        { "one parameter past", [] { return rootWithParameters (DspNetwork::maxNumParameters + 1); }, false, "more than " + parameters + " parameters" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = consoleErrors (mc).size();
        auto root = c.makeRoot();
        auto* n = load (root);
        const auto errors = consoleErrors (mc);

        if (c.built)
        {
            ASSERT_NE (n->getRootNode(), nullptr);
            EXPECT_EQ (errors.size(), before) << errors.joinIntoString ("\n");
            EXPECT_EQ (n->getNodeList().size(), countNodes (root));

            EXPECT_EQ (n->getRootNode()->getNumParameters(), root.getChildWithName (Keys::Parameters).getNumChildren());
            EXPECT_FLOAT_EQ (processOnes (*n), 1.0f);
        }
        else
        {
            // Nothing half-built: no root and no node, the stored tree as it came.
            EXPECT_EQ (n->getRootNode(), nullptr);
            EXPECT_TRUE (n->getNodeList().isEmpty());
            EXPECT_TRUE (mentions (errors, c.error)) << errors.joinIntoString ("\n");
            EXPECT_TRUE (n->getValueTree().getChild (0).isEquivalentTo (root));
            EXPECT_FLOAT_EQ (processOnes (*n), 1.0f);
        }

        holder.clearAllNetworks();
    }
}

TEST_F (NetworkTest, ScriptsCannotNestOrAddPastTheBounds)
{
    // The innermost chain sits in maxNestingDepth - 1 containers: an empty chain may go in, a
    // node inside that one may not.
    auto* n = load (nestedRoot (DspNetwork::maxNestingDepth));
    const auto innermost = juce::var (n->getNodeWithId ("chain" + juce::String (DspNetwork::maxNestingDepth - 2)));
    ASSERT_NE (dynamic_cast<NodeBase*> (innermost.getObject()), nullptr);

    const auto extra = n->createAndAdd ("container.chain", "extra", innermost);
    auto* extraNode = dynamic_cast<NodeBase*> (extra.getObject());
    ASSERT_NE (extraNode, nullptr);
    EXPECT_EQ (extraNode->getParentNode(), innermost.getObject());

    const auto before = consoleErrors (mc).size();
    const auto gain = n->createAndAdd ("core.test_gain", "tooDeep", juce::var (n->getRootNode()));
    auto* gainNode = dynamic_cast<NodeBase*> (gain.getObject());
    ASSERT_NE (gainNode, nullptr);
    gainNode->setParent (extra, -1);

    // Refused: the node stays where it was and still runs there.
    const auto errors = consoleErrors (mc);
    EXPECT_EQ (gainNode->getParentNode(), n->getRootNode());
    EXPECT_TRUE (gainNode->getValueTree().getParent().getParent() == n->getRootNode()->getValueTree());
    EXPECT_EQ (extraNode->getValueTree().getChildWithName (Keys::Nodes).getNumChildren(), 0);
    EXPECT_GT (errors.size(), before);
    EXPECT_TRUE (mentions (errors, "nested deeper than " + juce::String (DspNetwork::maxNestingDepth) + " containers")) << errors.joinIntoString ("\n");

    // A chain holding a node, moved into the chain at the bound, would put that node past it too.
    const auto holding = n->createAndAdd ("container.chain", "holding", juce::var (n->getRootNode()));
    gainNode->setParent (holding, -1);
    ASSERT_EQ (gainNode->getParentNode(), holding.getObject());
    dynamic_cast<NodeBase*> (holding.getObject())->setParent (innermost, -1);
    EXPECT_EQ (dynamic_cast<NodeBase*> (holding.getObject())->getParentNode(), n->getRootNode());
    holder.clearAllNetworks();

    // Nodes: up to the bound a script may add, then it gets none.
    auto* flat = load (flatRoot (DspNetwork::maxNumNodes - 1));
    EXPECT_NE (dynamic_cast<NodeBase*> (flat->createAndAdd ("core.test_gain", "last", juce::var (flat->getRootNode())).getObject()), nullptr);
    EXPECT_EQ (flat->getNodeList().size(), DspNetwork::maxNumNodes);
    EXPECT_EQ (dynamic_cast<NodeBase*> (flat->createAndAdd ("core.test_gain", "pastTheBound", juce::var (flat->getRootNode())).getObject()), nullptr);
    EXPECT_EQ (flat->getNodeList().size(), DspNetwork::maxNumNodes);
    EXPECT_TRUE (mentions (consoleErrors (mc), "more than " + juce::String (DspNetwork::maxNumNodes) + " nodes"));
}

// An undo step replays a tree where it was, but what lies around that place may have grown since
// without a record: a step that would nest past the bound is done again, and the network says why.
TEST_F (NetworkTest, AnUndoStepThatWouldNestPastTheBoundIsRefused)
{
    auto* n = load (nestedRoot (DspNetwork::maxNestingDepth));
    auto* deepest = n->getNodeWithId ("deepest");
    auto* chain0 = n->getNodeWithId ("chain0");
    ASSERT_NE (deepest, nullptr);
    ASSERT_NE (chain0, nullptr);

    n->setUndoEnabled (true);
    n->getUndoManager()->beginNewTransaction();
    deepest->setParent (juce::var (n->getRootNode()), -1);
    n->getUndoManager()->beginNewTransaction();

    // Unrecorded: the chains go one container deeper, as far as they may without the gain. The
    // steps replay by index, so the gain keeps its index in the root.
    n->setUndoEnabled (false);
    const auto outer = n->createNode ("container.chain", "outer");
    dynamic_cast<NodeBase*> (outer.getObject())->setParent (juce::var (n->getRootNode()), 0);
    chain0->setParent (outer, -1);
    ASSERT_EQ (chain0->getParentNode(), outer.getObject());
    n->setUndoEnabled (true);

    const auto before = consoleErrors (mc).size();
    EXPECT_FALSE (n->undo());

    const auto errors = consoleErrors (mc);
    EXPECT_GT (errors.size(), before);
    EXPECT_TRUE (mentions (errors, "nested deeper than " + juce::String (DspNetwork::maxNestingDepth) + " containers")) << errors.joinIntoString ("\n");
    EXPECT_EQ (deepest->getParentNode(), n->getRootNode());
    EXPECT_LE (NodeBase::heightOf (n->getRootNode()->getValueTree()), DspNetwork::maxNestingDepth);
    EXPECT_FLOAT_EQ (processOnes (*n), 1.0f);

    // A step within the bounds is taken back as before.
    const auto inner = juce::var (n->getNodeWithId ("chain0"));
    n->getUndoManager()->beginNewTransaction();
    deepest->setParent (inner, -1);
    ASSERT_EQ (deepest->getParentNode(), inner.getObject());
    n->getUndoManager()->beginNewTransaction();
    EXPECT_TRUE (n->undo());
    EXPECT_EQ (deepest->getParentNode(), n->getRootNode());
    EXPECT_TRUE (n->redo());
    EXPECT_EQ (deepest->getParentNode(), inner.getObject());
}

// The same for the node count: a taken-out node deleted since, and the room it left filled
// unrecorded, an undo that puts it back would hold one node past the bound.
TEST_F (NetworkTest, AnUndoStepThatWouldHoldTooManyNodesIsRefused)
{
    auto* n = load (flatRoot (10));
    auto* gain0 = n->getNodeWithId ("gain0");
    ASSERT_NE (gain0, nullptr);

    n->setUndoEnabled (true);
    n->getUndoManager()->beginNewTransaction();
    gain0->setParent (juce::var(), -1);
    n->getUndoManager()->beginNewTransaction();
    n->setUndoEnabled (false);
    n->deleteDetachedNode ("gain0");

    const auto root = juce::var (n->getRootNode());

    for (auto listed = n->getNodeList().size(); listed < DspNetwork::maxNumNodes; ++listed)
        ASSERT_NE (dynamic_cast<NodeBase*> (n->createAndAdd ("core.test_gain", {}, root).getObject()), nullptr);

    n->setUndoEnabled (true);
    const auto before = consoleErrors (mc).size();
    EXPECT_FALSE (n->undo());

    const auto errors = consoleErrors (mc);
    EXPECT_GT (errors.size(), before);
    EXPECT_TRUE (mentions (errors, "more than " + juce::String (DspNetwork::maxNumNodes) + " nodes")) << errors.joinIntoString ("\n");
    EXPECT_EQ (NodeBase::sizeOf (n->getRootNode()->getValueTree()), DspNetwork::maxNumNodes);
    EXPECT_FLOAT_EQ (processOnes (*n), 1.0f);
}

// Copies of a clone, and a script's parameters on a container, stop at the bounds a network file
// has: at the bound they are made, one past it nothing is.
TEST_F (NetworkTest, ClonesAndScriptParametersStopAtTheBounds)
{
    // Ids without a number, so that each copy finds a free one at once: 46 nodes to a clone.
    auto first = makeChain ("c", {});

    for (int i = 0; i < 45; ++i)
        first.getChildWithName (Keys::Nodes).addChild (makeNode ("core.test_gain", "g" + juce::String::charToString ((juce::juce_wchar) ('a' + i / 26)) + juce::String::charToString ((juce::juce_wchar) ('a' + i % 26))), -1, nullptr);

    auto* n = load (makeChain ("net", { container ("container.clone", "clone", { first }) }), false);
    auto* clone = dynamic_cast<CloneNode*> (n->getNodeWithId ("clone"));
    ASSERT_NE (clone, nullptr);

    // 2 + 89 * 46 = 4096.
    static_assert (2 + 89 * 46 == DspNetwork::maxNumNodes);
    ASSERT_EQ (n->getNodeList().size(), 48);
    clone->duplicateClones (89);
    EXPECT_EQ (clone->getNodeTree().getNumChildren(), 89);
    EXPECT_EQ (n->getNodeList().size(), DspNetwork::maxNumNodes);

    const auto before = consoleErrors (mc).size();
    clone->duplicateClones (90);
    EXPECT_EQ (clone->getNodeTree().getNumChildren(), 89);
    EXPECT_EQ (n->getNodeList().size(), DspNetwork::maxNumNodes);
    const auto errors = consoleErrors (mc);
    EXPECT_GT (errors.size(), before);
    EXPECT_TRUE (mentions (errors, "more than " + juce::String (DspNetwork::maxNumNodes) + " nodes")) << errors.joinIntoString ("\n");
    holder.clearAllNetworks();

    // A script's getParameter on a container makes a parameter of an unknown id.
    auto* p = load (rootWithParameters (DspNetwork::maxNumParameters - 1));
    auto* root = p->getRootNode();
    EXPECT_NE (dynamic_cast<Parameter*> (root->getParameterAsVar ("last").getObject()), nullptr);
    EXPECT_EQ (root->getNumParameters(), DspNetwork::maxNumParameters);
    EXPECT_EQ (dynamic_cast<Parameter*> (root->getParameterAsVar ("pastTheBound").getObject()), nullptr);
    EXPECT_EQ (root->getNumParameters(), DspNetwork::maxNumParameters);
    EXPECT_EQ (root->getValueTree().getChildWithName (Keys::Parameters).getNumChildren(), DspNetwork::maxNumParameters);
    EXPECT_TRUE (mentions (consoleErrors (mc), "no more than " + juce::String (DspNetwork::maxNumParameters) + " parameters"));
}

// A tree is built whole or not at all: the nodes made for it before one of it fails go again,
// so that trees refused one after another can't fill the network's node list, and nothing of
// them is found by id, keeps an error that holds the network silent, or renames the tree.
TEST_F (NetworkTest, ATreeWhoseBuildFailsLeavesNoNodeBehind)
{
    struct Case
    {
        const char* what;
        std::function<juce::ValueTree()> tree;
        bool built;
        juce::StringArray gone;
    };

    const auto unknownTop = [] {
        auto t = makeChain ("top", { makeNode ("core.test_gain", "g1"), makeChain ("inner", { makeNode ("core.test_gain", "g2") }) });
        t.setProperty (Keys::FactoryPath, "container.nosuch", nullptr);
        return t;
    };

    const auto unknownInside = [] {
        auto bad = makeChain ("bad", { makeNode ("core.test_gain", "g3"), makeNode ("core.test_filter", "f3") });
        bad.setProperty (Keys::FactoryPath, "core.nosuch", nullptr);
        return makeChain ("outer", { makeNode ("core.test_gain", "g4"), bad });
    };

    // "taken" is in the network: the build renames its copy before the top fails.
    const auto renamedThenFailed = [] {
        auto t = makeChain ("top2", { makeNode ("core.test_gain", "taken"), makeNode ("core.test_filter", "f5") });
        t.setProperty (Keys::FactoryPath, "nosuch", nullptr);
        return t;
    };

    const Case cases[] = {
        { "an unknown node on top", unknownTop, false, { "top", "g1", "inner", "g2" } },
        { "an unknown node inside", unknownInside, true, { "bad", "g3", "f3" } },
        { "renamed, then the top fails", renamedThenFailed, false, { "top2", "taken1", "f5" } },
    };

    // The filters' preparation fails, as a node's can: a node that goes takes its error along.
    TestFilter::errorToThrow = Error::IllegalPolyphony;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "taken") }));
        const auto listed = n->getNodeList().size();
        auto tree = c.tree();
        const auto stored = tree.createCopy();

        auto* built = n->createFromValueTree (false, tree, true);
        EXPECT_EQ (built != nullptr, c.built);
        EXPECT_EQ (n->getNodeList().size(), listed + (c.built ? NodeBase::sizeOf (tree) - c.gone.size() : 0));
        EXPECT_EQ (n->getErrorHandler().getNumErrors(), 0);

        for (const auto& id : c.gone)
            EXPECT_EQ (n->getNodeWithId (id), nullptr) << id;

        if (! c.built)
        {
            EXPECT_TRUE (tree.isEquivalentTo (stored)) << tree.toXmlString();
        }

        EXPECT_FLOAT_EQ (processOnes (*n), 1.0f);
        holder.clearAllNetworks();
    }

    TestFilter::errorToThrow = 0;

    // A network file whose root can't be made: none of its nodes stays, and the tree is as it came.
    const auto before = consoleErrors (mc).size();
    auto root = unknownTop();
    const auto stored = root.createCopy();
    auto* n = load (root);
    EXPECT_EQ (n->getRootNode(), nullptr);
    EXPECT_TRUE (n->getNodeList().isEmpty());
    EXPECT_EQ (n->getNodeWithId ("g1"), nullptr);
    EXPECT_TRUE (n->getValueTree().getChild (0).isEquivalentTo (stored));
    EXPECT_GT (consoleErrors (mc).size(), before);
}

// Nodes are found by id without a search of the list: what is found must follow every rename,
// removal, move and new node, and an id taken twice finds the first node in tree order.
TEST_F (NetworkTest, NodesAreFoundByTheirCurrentId)
{
    auto* n = load (makeChain ("net", { makeChain ("inner", { makeNode ("core.test_gain", "a") }), makeNode ("core.test_gain", "b") }));
    auto* a = n->getNodeWithId ("a");
    auto* b = n->getNodeWithId ("b");
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);

    struct Step
    {
        const char* what;
        std::function<void()> change;
        std::vector<std::pair<juce::String, NodeBase*>> expected;
    };

    NodeBase* created = nullptr;
    const Step steps[] = {
        { "renamed", [&] { a->getValueTree().setProperty (Keys::ID, "renamed", nullptr); }, { { "renamed", a }, { "a", nullptr }, { "b", b } } },
        { "an id taken twice", [&] { b->getValueTree().setProperty (Keys::ID, "renamed", nullptr); }, { { "renamed", a }, { "b", nullptr } } },
        // Moved ahead of the other, b is the first of the two in the tree.
        { "moved", [&] { b->setParent (juce::var (n->getNodeWithId ("inner")), 0); }, { { "renamed", b } } },
        { "renamed back", [&] { b->getValueTree().setProperty (Keys::ID, "b", nullptr); }, { { "renamed", a }, { "b", b } } },
        { "created", [&] { created = dynamic_cast<NodeBase*> (n->createNode ("core.test_gain", "c").getObject()); }, { { "b", b } } },
        { "deleted when detached", [&] {
             b->setParent (juce::var(), -1);
             n->deleteDetachedNode ("b");
         },
          { { "b", nullptr }, { "renamed", a } } },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.change();

        for (const auto& [id, node] : step.expected)
            EXPECT_EQ (n->getNodeWithId (id), node) << id;
    }

    ASSERT_NE (created, nullptr);
    EXPECT_EQ (n->getNodeWithId ("c"), created);

    // A node outside the tree follows its renames too, and a container renamed is still found
    // as the parent of what it holds.
    created->getValueTree().setProperty (Keys::ID, "d", nullptr);
    EXPECT_EQ (n->getNodeWithId ("d"), created);
    EXPECT_EQ (n->getNodeWithId ("c"), nullptr);

    auto* inner = n->getNodeWithId ("inner");
    ASSERT_NE (inner, nullptr);
    inner->getValueTree().setProperty (Keys::ID, "outer", nullptr);
    EXPECT_EQ (n->getNodeForValueTree (a->getValueTree().getParent().getParent()), inner);
    EXPECT_EQ (n->getNodeWithId ("outer"), inner);
    EXPECT_EQ (n->getNodeWithId ("inner"), nullptr);
}

TEST_F (NetworkTest, BlockSizesPastTheBoundAreRefusedAndThePreparationKept)
{
    // Every container that allocates for its block, or multiplies it, prepared at the bound.
    auto root = makeChain ("root", { makeNode ("container.split", "split"), makeNode ("container.repitch", "repitch"),
                                     makeNode ("container.sidechain", "sidechain"), makeNode ("container.oversample2x", "oversample"),
                                     makeNode ("core.test_gain", "gain") });

    for (auto child : root.getChildWithName (Keys::Nodes))
        if (child[Keys::FactoryPath].toString().startsWith ("container."))
            child.getOrCreateChildWithName (Keys::Nodes, nullptr).addChild (makeNode ("core.test_gain", child[Keys::ID].toString() + "Gain"), -1, nullptr);

    auto* n = load (root, false);
    n->setNumChannels (2);

    struct Case
    {
        double blockSize;
        bool accepted;
    };

    const Case cases[] = { { (double) DspNetwork::maxBlockSize, true },
                           { (double) DspNetwork::maxBlockSize + 1.0, false },
                           { (double) INT_MAX / 2.0 + 1.0, false },
                           { (double) INT_MAX, false },
                           { 1.0e12, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.blockSize);
        n->prepareToPlay (44100.0, 512.0);
        const auto before = consoleErrors (mc).size();
        n->prepareToPlay (44100.0, c.blockSize);
        const auto errors = consoleErrors (mc);

        if (c.accepted)
        {
            EXPECT_EQ (errors.size(), before) << errors.joinIntoString ("\n");
            EXPECT_EQ (n->getCurrentSpecs().blockSize, DspNetwork::maxBlockSize);
        }
        else
        {
            EXPECT_TRUE (mentions (errors, "block size")) << errors.joinIntoString ("\n");
            EXPECT_TRUE (mentions (errors, juce::String (DspNetwork::maxBlockSize)));
            EXPECT_EQ (n->getCurrentSpecs().blockSize, 512);
        }

        // The network runs on as it was prepared, every node without an error.
        EXPECT_EQ (n->getErrorHandler().getNumErrors(), 0);
        EXPECT_TRUE (n->isInitialised());
        processOnes (*n);
    }
}
} // namespace patchgraph::test
