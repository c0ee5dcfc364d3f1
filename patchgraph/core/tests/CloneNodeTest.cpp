/*
 * Loads small networks holding a clone container, changes its count, split mode, nodes or clone
 * list, and reads back the value tree, the error handler and the processed audio. cloneTree builds
 * the tree, loadClones wraps it in a root chain and stores the network pointer, and setParameter
 * works through that pointer, so loadClones has to run first. Node ids end in the clone number,
 * which lets a test edit a node in one clone and look at its counterpart in another. One test also
 * drives the count from a second thread while listeners come and go.
 */
#include "patchgraph/core/containers/CloneNode.h"
#include "patchgraph/core/tests/NetworkTestSupport.h"
#include "tests/support/MessageLoop.h"

#include <atomic>
#include <thread>

namespace patchgraph::test
{
namespace
{
// A clone container of n clones, clone i a chain "c<i>" of the given node paths, named
// "<letter><i>" in order ("a1", "b1", ...).
juce::ValueTree cloneTree (int numClones, std::initializer_list<const char*> paths)
{
    auto clone = container ("container.clone", "clone", {});
    // getChildWithName doesn't create anything: the clones are added to the Nodes child that the
    // helper made for the empty list.
    auto nodes = clone.getChildWithName (Keys::Nodes);

    for (int i = 1; i <= numClones; ++i)
    {
        auto chain = makeChain ("c" + juce::String (i), {});
        // The letter starts over for every clone, so two paths and two clones give a1, b1, a2, b2.
        char letter = 'a';

        for (const auto* p : paths)
        {
            auto node = makeNode (p, juce::String::charToString (letter++) + juce::String (i));
            // The connection test fetches this list with getChildWithName and adds to it, so the
            // list must exist before any connection does.
            node.getOrCreateChildWithName (Keys::ModulationTargets, nullptr);
            chain.getChildWithName (Keys::Nodes).addChild (node, -1, nullptr);
        }

        nodes.addChild (chain, -1, nullptr);
    }

    return clone;
}

// Keeps the counts in the order they came, repeats included. The array has no lock, so this
// listener suits a test where counts change on the test's own thread; the threaded test uses
// atomics instead.
struct CountListener : public wrap::clone_manager::Listener
{
    void numClonesChanged (int n) override { heard.add (n); }
    juce::Array<int> heard;
};

class CloneNodeTest : public NetworkTest
{
protected:
    // The reference belongs to the network just loaded. Loops that clear the holder fetch a new
    // one on the next turn.
    CloneNode& loadClones (int numClones, std::initializer_list<const char*> paths)
    {
        network = load (makeChain ("net", { cloneTree (numClones, paths) }));
        return *dynamic_cast<CloneNode*> (network->getNodeWithId ("clone"));
    }

    // Needs the network pointer that loadClones sets, and an id and parameter name that exist,
    // since neither lookup is checked.
    void setParameter (const juce::String& node, const juce::String& id, double v)
    {
        network->getNodeWithId (node)->getParameterFromName (id)->setValueSync (v);
    }

    DspNetwork* network = nullptr;
};
} // namespace

TEST_F (CloneNodeTest, ANewContainerHoldsOneColouredChainAndShowsItsClones)
{
    // The node is given no children and no properties, so the chain, its colour and the ShowClones
    // flag checked below come from the container itself.
    auto* n = load (makeChain ("net", { makeNode ("container.clone", "clone") }));
    auto* clone = dynamic_cast<CloneNode*> (n->getNodeWithId ("clone"));
    ASSERT_NE (clone, nullptr);
    const auto first = clone->getNodeTree().getChild (0);
    EXPECT_EQ (first[Keys::ID].toString(), "clone_child");
    EXPECT_EQ (first[Keys::FactoryPath].toString(), "container.chain");
    // Compared as 64-bit numbers because 0xFF949494 is above the largest signed 32-bit int and
    // would turn negative in one.
    EXPECT_EQ ((juce::int64) first[Keys::NodeColour], (juce::int64) 0xFF949494);
    EXPECT_TRUE ((bool) clone->getValueTree()[Keys::ShowClones]);
    EXPECT_EQ (clone->getDescriptionText(), "An array of equal nodes with dynamic resizing");
}

TEST_F (CloneNodeTest, AStoredCloneKeepsItsCountAndItsStructureErrorThroughPreparation)
{
    // Two clones of which the first is no container, stored running one of them.
    auto tree = container ("container.clone", "clone", { makeNode ("core.test_gain", "g1"), makeNode ("core.test_gain", "g2") });
    // The stored maximum of 16 and value of 1 both differ from the two children, so a load that
    // derived the count from the children would show up as 2.
    juce::ValueTree count (Keys::Parameter);
    count.setProperty (Keys::ID, Keys::NumClones.toString(), nullptr);
    count.setProperty (Keys::MinValue, 1.0, nullptr);
    count.setProperty (Keys::MaxValue, 16.0, nullptr);
    count.setProperty (Keys::StepSize, 1.0, nullptr);
    count.setProperty (Keys::SkewFactor, 1.0, nullptr);
    count.setProperty (Keys::Value, 1.0, nullptr);
    tree.getOrCreateChildWithName (Keys::Parameters, nullptr).addChild (count, -1, nullptr);

    auto* n = load (makeChain ("net", { tree }));
    auto* clone = dynamic_cast<CloneNode*> (n->getNodeWithId ("clone"));
    ASSERT_NE (clone, nullptr);
    EXPECT_EQ ((double) clone->getParameterFromIndex (0)->getTreeWithValue()[Keys::Value], 1.0);
    EXPECT_EQ (clone->getNumClones(), 1);
    EXPECT_TRUE (n->getErrorHandler().getErrorMessage (clone).contains ("clone root element must be a container"));

    // The error is no reason to stop: the one running clone processes.
    n->getNodeWithId ("g1")->getParameterFromName ("Gain")->setValueSync (0.5);
    // The block keeps its input in original, so the result can be compared sample by sample with
    // half the ramp after process has overwritten buffer.
    RampBlock block (0);
    auto d = block.data();
    clone->process (d);
    EXPECT_FLOAT_EQ (block.buffer.getSample (0, 10), block.original.getSample (0, 10) * 0.5f);
}

TEST_F (CloneNodeTest, NumClonesRunsThatManyAndTellsItsListeners)
{
    auto& clone = loadClones (5, { "core.test_gain" });
    CountListener listener;
    clone.addListener (&listener);
    // The maximum follows the number of chains in the tree, five here.
    EXPECT_EQ (clone.getParameterFromIndex (0)->getTreeWithValue()[Keys::MaxValue].toString(), "5");

    // The count is held between 1 and the number of clones: 8 runs five and 0 still runs one.
    const struct
    {
        double value;
        int running;
    } cases[] = { { 3.0, 3 }, { 8.0, 5 }, { 0.0, 1 } };

    for (const auto& c : cases)
    {
        CloneNode::setNumClones (&clone, c.value);
        EXPECT_EQ (clone.getNumClones(), c.running) << c.value;

        // The bypass flags follow the value as set, not the limited count. At 3, clones 0 to 2 are
        // on; at 8 none is bypassed; at 0 all five are flagged although getNumClones says 1.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (clone.getChildNodes()[i]->isBypassed(), i >= c.value) << c.value << " " << i;
    }

    // Three settings, four calls: the leading 1 is the count reported on registration. The rest
    // are the limited counts, 5 for a value of 8 and 1 for a value of 0.
    EXPECT_EQ (listener.heard, juce::Array<int> ({ 1, 3, 5, 1 }));
}

// The count changes on the audio thread while the message thread registers listeners: a kept
// listener hears the last count, and a removed one (deleted at once) never hears another.
TEST_F (CloneNodeTest, CountsFromTheAudioThreadReachTheKeptListenerAndNoRemovedOne)
{
    // Lives outside the listeners because the churned ones are deleted each turn, while a late
    // call has to stay countable until the end.
    std::atomic<int> heardAfterRemoval { 0 };

    struct SafeListener : public wrap::clone_manager::Listener
    {
        explicit SafeListener (std::atomic<int>& afterRemoval) : heardAfterRemoval (afterRemoval) {}

        void numClonesChanged (int n) override
        {
            last.store (n);

            if (removed.load())
                heardAfterRemoval.fetch_add (1);
        }

        std::atomic<int>& heardAfterRemoval;
        std::atomic<int> last { -1 };
        // Set by the message thread once removeListener has returned, so a call that finds it true
        // came after the removal was complete.
        std::atomic<bool> removed { false };
    };

    auto& clone = loadClones (5, { "core.test_gain" });
    SafeListener kept (heardAfterRemoval);
    clone.addListener (&kept);
    std::atomic<bool> done { false };

    // The values cycle through 1 to 5 and the loop ends on 5 (19999 % 5 is 4, plus 1), so the
    // closing 4 is a real change that the kept listener must hear.
    std::thread audio ([&] {
        for (int i = 0; i < 20000; ++i)
            CloneNode::setNumClones (&clone, (double) (1 + i % 5));

        CloneNode::setNumClones (&clone, 4.0);
        // Raised after the last count, so listeners keep being added and removed for as long as
        // counts are being sent.
        done.store (true);
    });

    while (! done.load())
    {
        auto churn = std::make_unique<SafeListener> (heardAfterRemoval);
        clone.addListener (churn.get());
        // When this returns, no call to the listener may still be running or start later, because
        // the object is deleted at the end of the turn.
        clone.removeListener (churn.get());
        churn->removed.store (true);
    }

    // The checks below wait for the join: after it no count can still be on its way.
    audio.join();
    EXPECT_EQ (kept.last.load(), 4);
    EXPECT_EQ (clone.getNumClones(), 4);
    EXPECT_EQ (heardAfterRemoval.load(), 0);
}

TEST_F (CloneNodeTest, SplitSignalChainsOrSumsTheRunningClones)
{
    const struct
    {
        // 0 runs the clones one after another, 1 adds their outputs to the input, and 2 gives the
        // sum of their outputs without the input.
        double split;
        bool startsFromSilence; // each clone writes 1, then halves
        float expected;         // for an input of 0.4 with two clones
    } cases[] = {
        { 0.0, false, 0.1f }, // c2 (c1 (x))
        { 2.0, false, 0.4f }, // c1 (x) + c2 (x)
        { 1.0, true, 1.4f },  // x + c1 (0) + c2 (0)
        { 2.0, true, 1.0f },  // c1 (x) + c2 (x)
        { 0.0, true, 0.5f },
    };

    // With gain 0.5, an input of 0.4 becomes 0.4 * 0.5 * 0.5 = 0.1 in series and 0.2 + 0.2 = 0.4
    // in parallel. With the recorder first, each clone gives 0.5 whatever it gets, hence 0.4 + 0.5
    // + 0.5 = 1.4, 0.5 + 0.5 = 1.0, and 0.5 in series.
    for (const auto& c : cases)
    {
        // Three clones are loaded and two run, so a third that ran by mistake would change the
        // sum, or turn the first case's 0.1 into 0.05.
        auto& clone = c.startsFromSilence ? loadClones (3, { "core.test_recorder", "core.test_gain" }) : loadClones (3, { "core.test_gain" });
        const auto gainNode = c.startsFromSilence ? "b2" : "a2";
        // Set in clone 2 alone; the expected values rely on the edit reaching clone 1 too.
        setParameter (gainNode, "Gain", 0.5);
        setParameter ("clone", "NumClones", 2.0);
        setParameter ("clone", "SplitSignal", c.split);
        EXPECT_EQ ((int) clone.getProcessType(), (int) c.split);

        // A block longer than prepared goes in prepared pieces.
        juce::AudioSampleBuffer buffer (2, 700);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.4f, 700);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (1), 0.4f, 700);
        BlockData d { buffer.getArrayOfWritePointers(), nullptr, 700, 0, 2 };
        clone.process (d);

        // 511 and 512 lie on either side of the join after a piece of 512 samples, where a wrong
        // offset or a piece processed twice would show.
        for (const auto i : { 0, 511, 512, 699 })
            EXPECT_FLOAT_EQ (buffer.getSample (1, i), c.expected) << c.split << " " << c.startsFromSilence << " " << i;

        // Bypassed, the first clone alone, in place.
        clone.setBypassed (true);
        // Channel 0 is the one read below, so it alone is filled again. The result is the same for
        // every split value: 0.4 * 0.5 = 0.2, or 1 * 0.5 = 0.5 with the recorder.
        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.4f, 700);
        clone.process (d);
        EXPECT_FLOAT_EQ (buffer.getSample (0, 100), c.startsFromSilence ? 0.5f : 0.2f);

        // Ends the life of this turn's network, so neither clone nor the stored pointer may be
        // used until the next load.
        holder.clearAllNetworks();
    }
}

TEST_F (CloneNodeTest, AnEditInOneCloneReachesEveryCloneAtItsOwnNode)
{
    auto& clone = loadClones (3, { "core.test_mod", "core.test_gain" });

    // The edit is made in the middle clone, which shows that changes spread from any position and
    // not just from the first clone.
    setParameter ("b2", "Gain", 0.25);

    for (const auto* id : { "b1", "b2", "b3" })
        EXPECT_DOUBLE_EQ (nodeObject<TestGain> (*network, id).gain.load(), 0.25) << id;

    // A clone's own bypass is its running state; a node inside a clone is bypassed everywhere.
    network->getNodeWithId ("c2")->getValueTree().setProperty (Keys::Bypassed, true, nullptr);
    EXPECT_FALSE ((bool) network->getNodeWithId ("c1")->getValueTree()[Keys::Bypassed]);
    network->getNodeWithId ("b2")->getValueTree().setProperty (Keys::Bypassed, true, nullptr);
    EXPECT_TRUE ((bool) network->getNodeWithId ("b3")->getValueTree()[Keys::Bypassed]);

    // A connection made in clone 1 appears in every clone, pointing at that clone's node.
    juce::ValueTree target (Keys::ModulationTarget);
    target.setProperty (Keys::NodeId, "b1", nullptr);
    target.setProperty (Keys::ParameterId, "Gain", nullptr);
    network->getNodeWithId ("a1")->getValueTree().getChildWithName (Keys::ModulationTargets).addChild (target, -1, nullptr);

    for (int i = 1; i <= 3; ++i)
    {
        const auto list = network->getNodeWithId ("a" + juce::String (i))->getValueTree().getChildWithName (Keys::ModulationTargets);
        // Exactly one entry: a copy echoed back to clone 1 would show up as a second one.
        ASSERT_EQ (list.getNumChildren(), 1) << i;
        EXPECT_EQ (list.getChild (0)[Keys::NodeId].toString(), "b" + juce::String (i));
    }

    // And its removal too.
    network->getNodeWithId ("a3")->getValueTree().getChildWithName (Keys::ModulationTargets).removeChild (0, nullptr);
    EXPECT_EQ (network->getNodeWithId ("a1")->getValueTree().getChildWithName (Keys::ModulationTargets).getNumChildren(), 0);

    // A node added to one clone alone makes the others differ: error 22, the clones go on.
    auto extra = makeNode ("core.test_gain", "extra");
    network->getNodeWithId ("c2")->getValueTree().getChildWithName (Keys::Nodes).addChild (extra, -1, nullptr);
    EXPECT_TRUE (network->getErrorHandler().getErrorMessage (&clone).contains ("clone doesn't match"));
}

TEST_F (CloneNodeTest, DisplayedClonesFlagsTheListedClonesThatExist)
{
    // Numbers are 1-based, and both semicolons and commas separate them. Ranges are cut to the
    // clones that exist, so 2-999999999 with five clones gives 2 to 5. Text that names no clone,
    // such as a reversed range or a lone -3, falls back to the first.
    const struct
    {
        int numClones;
        const char* text;
        const char* flagged;
    } cases[] = {
        { 5, "1-3;5", "1,2,3,5" },
        { 5, "", "1" },
        { 3, "1-3", "1,2,3" },
        { 3, "1-4", "1,2,3" },
        { 5, "x;;-;9-2", "1" },
        { 5, "4, 2", "2,4" },
        { 5, "-3", "1" },
        { 5, "2-999999999", "2,3,4,5" },
    };

    for (const auto& c : cases)
    {
        auto& clone = loadClones (c.numClones, { "core.test_gain" });
        clone.getValueTree().setProperty (Keys::DisplayedClones, c.text, nullptr);

        juce::StringArray flagged;

        // Reads 16 flags rather than numClones, so one set past the last clone would appear in the
        // list.
        for (int i = 0; i < 16; ++i)
            if (clone.getDisplayedClones()[i])
                flagged.add (juce::String (i + 1));

        EXPECT_EQ (flagged.joinIntoString (","), c.flagged) << c.numClones << " " << c.text;
        holder.clearAllNetworks();
    }
}

TEST_F (CloneNodeTest, DuplicateMakesCopiesWithNewIdsAndACancelChangesNothing)
{
    // Reads a leading number and ignores what follows it, limits it to 128, and gives 0 for text
    // without a number, for an empty answer and for negatives. 0 means that nothing is to be done.
    const struct
    {
        const char* answer;
        int count;
    } answers[] = { { "5", 5 }, { "NumClones", 0 }, { "", 0 }, { "300", 128 }, { " 3x", 3 }, { "-2", 0 } };

    for (const auto& a : answers)
        EXPECT_EQ (CloneNode::parseCloneCount (a.answer), a.count) << a.answer;

    auto& clone = loadClones (3, { "core.test_gain" });
    setParameter ("a1", "Gain", 0.5);

    clone.duplicateClones (CloneNode::parseCloneCount ("NumClones"));
    EXPECT_EQ (clone.getNodeTree().getNumChildren(), 3);

    // Watches a clone that the duplication replaces, to tell when its node is really deleted.
    juce::WeakReference<NodeBase> removed (network->getNodeWithId ("c2"));
    clone.duplicateClones (5);
    const auto nodes = clone.getNodeTree();
    ASSERT_EQ (nodes.getNumChildren(), 5);
    EXPECT_EQ (clone.getParameterFromIndex (0)->getTreeWithValue()[Keys::MaxValue].toString(), "5");

    juce::StringArray ids;

    // Duplicates are not added, so ten ids mean that five chains and five gain nodes all have
    // different ones.
    for (auto c : nodes)
    {
        ids.addIfNotAlreadyThere (c[Keys::ID].toString());
        ids.addIfNotAlreadyThere (c.getChildWithName (Keys::Nodes).getChild (0)[Keys::ID].toString());
        EXPECT_TRUE (CloneNode::sameNodeStructure (nodes.getChild (0), c));
    }

    EXPECT_EQ (ids.size(), 10);
    EXPECT_EQ (nodes.getChild (0)[Keys::ID].toString(), "c1");
    EXPECT_EQ (network->getErrorHandler().getErrorMessage (&clone), "");

    // The copies run, with the first clone's values.
    setParameter ("clone", "NumClones", 5.0);
    setParameter ("clone", "SplitSignal", 2.0);
    juce::AudioSampleBuffer buffer (2, 64);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.1f, 64);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (1), 0.1f, 64);
    BlockData d { buffer.getArrayOfWritePointers(), nullptr, 64, 0, 2 };
    clone.process (d);
    // Five clones in parallel, each giving 0.1 * 0.5, add up to 0.25. Copies made with a different
    // gain would miss it.
    EXPECT_FLOAT_EQ (buffer.getSample (0, 10), 0.25f);

    // The removed clones' nodes are released on the message thread.
    EXPECT_NE (removed.get(), nullptr);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&removed] { return removed.get() == nullptr; }));
}
} // namespace patchgraph::test
