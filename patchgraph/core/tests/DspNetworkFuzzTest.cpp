/*
 * Grows random node trees, some well formed and some not, and takes a network through
 * construction, preparation, a block of audio, edits between blocks and release on them.
 * randomNode makes the trees by recursion; the test draws the later edits from the same tables and
 * the same random generator. That generator has a fixed seed, so adding, removing or reordering a
 * draw changes what the later draws give.
 */
#include "patchgraph/core/tests/NetworkTestSupport.h"
#include "tests/support/Mutator.h"

#include <gtest/gtest.h>

// Mutated network trees must give a network that builds, prepares and passes audio without
// crashing. Run it under the sanitizer build to catch what does not crash outright.

namespace patchgraph::test
{
namespace
{
const char* const paths[] = { "container.chain", "core.test_gain", "core.test_filter", "core.", "", "a.b.c", "container.", "nosuch.chain",
                              "container.clone", "container.fix_blockx", "container.dynamic_blocksize", "container.repitch",
                              "container.sidechain", "container.offline", "container.framex_block", "container.frame2_block",
                              "routing.global_send", "routing.global_receive", "routing.global_cable", "routing.local_cable",
                              "routing.local_cable_unscaled", "routing.event_data_writer", "routing.event_data_reader", "routing.public_mod" };
const char* const parameterIds[] = { "Gain", "Freq", "", "NumClones", "SplitSignal", "BlockSize", "RepitchFactor", "Interpolation", "SlotIndex", "Value", "Static" };
const char* const badTexts[] = { "abc", "1024", "-8", "1-4;;x", "9-2,0", "", "65536", "NaN" };
// Repeated entries make clashes likelier: "net" and "a" each come up in 2 of 8 picks, so siblings
// share ids and nodes take the network's own.
const char* const ids[] = { "net", "a", "b", "a", "", "chain0", "x1", "net" };

// Each level down takes one off depth, and a node at depth 0 gets no Nodes list, which ends the
// recursion. Depth 3 with the full three children at each level gives 1 + 3 + 9 + 27 = 40 nodes.
juce::ValueTree randomNode (juce::Random& r, int depth)
{
    auto t = makeNode (paths[r.nextInt (juce::numElementsInArray (paths))], ids[r.nextInt (juce::numElementsInArray (ids))]);

    if (depth > 0 && r.nextBool())
    {
        juce::ValueTree nodes (Keys::Nodes);

        for (int i = r.nextInt (4); --i >= 0;)
            nodes.addChild (randomNode (r, depth - 1), -1, nullptr);

        t.addChild (nodes, -1, nullptr);
    }

    if (r.nextInt (3) == 0)
    {
        juce::ValueTree parameters (Keys::Parameters);

        for (int i = r.nextInt (3); --i >= 0;)
        {
            juce::ValueTree p (Keys::Parameter);
            p.setProperty (Keys::ID, parameterIds[r.nextInt (juce::numElementsInArray (parameterIds))], nullptr);

            // Half the parameters keep no value; the others hold a number from -500000 up to
            // 500000, or text where a number belongs.
            if (r.nextBool())
                p.setProperty (Keys::Value, r.nextBool() ? juce::var (r.nextDouble() * 1e6 - 5e5) : juce::var ("text"), nullptr);

            if (r.nextBool())
                p.setProperty (Keys::MinValue, r.nextDouble() * 10.0 - 5.0, nullptr);

            parameters.addChild (p, -1, nullptr);
        }

        t.addChild (parameters, -1, nullptr);
    }

    if (r.nextInt (5) == 0)
        t.addChild (juce::ValueTree (Keys::Node), -1, nullptr);

    // Container properties with text that is no size or clone list.
    if (r.nextInt (4) == 0)
    {
        juce::ValueTree p (Keys::Property);
        p.setProperty (Keys::ID, r.nextBool() ? "BlockSize" : "SmoothingTime", nullptr);
        p.setProperty (Keys::Value, badTexts[r.nextInt (juce::numElementsInArray (badTexts))], nullptr);
        t.getOrCreateChildWithName (Keys::Properties, nullptr).addChild (p, -1, nullptr);
    }

    if (r.nextInt (4) == 0)
        t.setProperty (Keys::DisplayedClones, badTexts[r.nextInt (juce::numElementsInArray (badTexts))], nullptr);

    // Slot and cable names of any type, shared or not, and colours that are no colour.
    if (r.nextInt (3) == 0)
    {
        const juce::var names[] = { "", "A", "/cutoff", 42, juce::String::fromUTF8 ("\xc3\xbc\xc3\xb1"), juce::var (new juce::DynamicObject()) };
        juce::ValueTree property (Keys::Property);
        property.setProperty (Keys::ID, r.nextBool() ? Keys::Connection.toString() : Keys::LocalId.toString(), nullptr);
        property.setProperty (Keys::Value, names[r.nextInt (juce::numElementsInArray (names))], nullptr);
        // The list may already hold the property added above, so both can end up in one Properties
        // child.
        t.getOrCreateChildWithName (Keys::Properties, nullptr).addChild (property, -1, nullptr);
    }

    if (r.nextInt (6) == 0)
        t.setProperty (Keys::NodeColour, r.nextBool() ? juce::var ("red") : juce::var (r.nextInt64()), nullptr);

    if (r.nextInt (6) == 0)
        t.setProperty (Keys::Bypassed, r.nextBool() ? juce::var ("maybe") : juce::var (r.nextInt()), nullptr);

    // Comes last so that it replaces the id drawn from the table: the property then holds an int,
    // not a string.
    if (r.nextInt (8) == 0)
        t.setProperty (Keys::ID, r.nextInt (100), nullptr);

    return t;
}
} // namespace

TEST_F (NetworkTest, MutatedTreesGiveNetworksThatPassAudioAndReport)
{
    juce::Random r (1919);

    for (int round = 0; round < brindle::test::fuzzIterations (150); ++round)
    {
        // About one round in eight has an invalid tree for its root; the network then has no root
        // node and the edits below are skipped.
        auto networkTree = makeNetworkTree ("net", r.nextInt (8) == 0 ? juce::ValueTree() : randomNode (r, 3));

        if (r.nextInt (6) == 0)
            networkTree.addChild (randomNode (r, 1), -1, nullptr);

        DspNetwork::Ptr n (new DspNetwork (&holder, networkTree, r.nextBool()));
        n->setNumChannels (1 + r.nextInt (2));
        n->prepareToPlay (r.nextBool() ? 44100.0 : -1.0, (double) (1 + r.nextInt (512)));

        // Longer than some preparations: containers must cut it into prepared pieces.
        juce::AudioSampleBuffer buffer (2, 128);
        buffer.clear();
        BlockData d { buffer.getArrayOfWritePointers(), nullptr, 128, 0, 2 };
        n->process (d);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 128; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)));

        // Edits of the running network: a node leaves, another is renamed, a new one comes.
        if (auto* root = n->getRootNode())
        {
            // A root without a Nodes child gives an invalid tree here, which counts no children,
            // so the removal and the rename are skipped.
            auto nodes = root->getValueTree().getChildWithName (Keys::Nodes);

            if (nodes.getNumChildren() > 0)
                nodes.removeChild (r.nextInt (nodes.getNumChildren()), nullptr);

            if (nodes.getNumChildren() > 0)
                nodes.getChild (0).setProperty (Keys::ID, ids[r.nextInt (juce::numElementsInArray (ids))], nullptr);

            // A path that resolves to nothing gives no object, and the cast then skips the step.
            // The index is -1, 0 or 1, so it can lie past the end of an emptied list, and the root
            // may be a plain node rather than a container.
            if (auto* created = dynamic_cast<NodeBase*> (n->createNode (paths[r.nextInt (juce::numElementsInArray (paths))], "").getObject()))
                created->setParent (juce::var (root), r.nextInt (3) - 1);

            n->process (d);
            // The round ends here without the message loop having run, so whatever this rename
            // posts there may still be pending when the network is released.
            root->getValueTree().setProperty (Keys::ID, "other", nullptr);
        }
    }
}
} // namespace patchgraph::test
