/*
 * Checks nodes that send to several outputs, from their stored SwitchTargets tree to the gains
 * that receive the values. withOutputs() writes the tree, build() makes the network, and the tests
 * then change the number of outputs, the mode or the connections and read the result with
 * gainOf(). A gain ends up at twice the value an output sends, so a full share of 1.0 reads as
 * 2.0. The fade curves are also checked on their own, without a network.
 */
#include "patchgraph/nodes/control/MultiOutputNodes.h"
#include "patchgraph/nodes/tests/ControlTestSupport.h"

#include <thread>

namespace patchgraph::test
{
namespace
{
class MultiOutputListTest : public ControlNetworkTest
{
protected:
    template <typename T = control::xfader>
    static parameter::dynamic_list& listOf (DspNetwork& n, const juce::String& id)
    {
        // T must be the type of the node with that id; the default suits the cross faders, and the
        // xy node names its own.
        return object<T> (n, id).getParameter();
    }
};

using CrossFaderTest = MultiOutputListTest;

/** A node tree with one "SwitchTarget" per entry, each connected to the "Gain" of the gains named. */
juce::ValueTree withOutputs (juce::ValueTree node, std::initializer_list<std::initializer_list<const char*>> outputs)
{
    // Builds SwitchTargets, then a SwitchTarget for each output, then its Connections with one
    // Connection per gain. The order of the entries is the order of the outputs.
    juce::ValueTree targets (Keys::SwitchTargets);

    for (const auto& gains : outputs)
    {
        juce::ValueTree t (Keys::SwitchTarget);
        juce::ValueTree connections (Keys::Connections);

        for (const auto* g : gains)
        {
            juce::ValueTree c (Keys::Connection);
            c.setProperty (Keys::NodeId, g, nullptr);
            c.setProperty (Keys::ParameterId, "Gain", nullptr);
            connections.appendChild (c, nullptr);
        }

        // Appended even when it is empty, so an entry of {} gives an output that exists but has no
        // connections.
        t.appendChild (connections, nullptr);
        targets.appendChild (t, nullptr);
    }

    node.appendChild (targets, nullptr);
    return node;
}

juce::ValueTree gain (const char* id)
{
    return makeNode ("core.test_gain", id);
}

double gainOf (DspNetwork& n, const juce::String& id)
{
    return nodeObject<TestGain> (n, id).gain.load();
}

void setNumParameters (NodeBase& node, int count)
{
    // Goes through the node's property, as a stored setting does, so the tree and the list of
    // outputs have to follow it on their own.
    node.setNodeProperty (Keys::NumParameters, count);
}

TEST_F (MultiOutputListTest, LoadsTheStoredOutputsOfACrossFaderAndExactlyTwoOfAnXyNode)
{
    // The xy node is given one output too many, and "fresh" has no stored outputs at all, so it
    // has to come up with its default of two.
    auto* n = build ({ withOutputs (makeNode ("control.xfader", "xf"), { { "a" }, { "b" }, { "c" } }),
                       withOutputs (makeNode ("control.xy", "pad"), { { "d" }, { "e" }, { "f" } }), makeNode ("control.xfader", "fresh"),
                       gain ("a"), gain ("b"), gain ("c"), gain ("d"), gain ("e"), gain ("f") },
                     false);

    EXPECT_EQ (listOf (*n, "xf").getNumOutputs(), 3);
    EXPECT_EQ (n->getNodeWithId ("xf")->getValueTree().getChildWithName (Keys::SwitchTargets).getNumChildren(), 3);
    EXPECT_EQ (listOf (*n, "fresh").getNumOutputs(), 2);
    EXPECT_FALSE (n->getNodeWithId ("xf")->getValueTree().getChildWithName (Keys::ModulationTargets).isValid());

    auto& pad = *n->getNodeWithId ("pad");
    // The third output is taken out of the tree itself, not just skipped when sending.
    EXPECT_EQ (pad.getValueTree().getChildWithName (Keys::SwitchTargets).getNumChildren(), 2);
    EXPECT_EQ (listOf<control::xy> (*n, "pad").getNumOutputs(), 2);

    // X goes to the first output and Y to the second: 0.25 arrives as 0.5 and 0.75 as 1.5.
    setParameter (*n, "pad", "X", 0.25);
    setParameter (*n, "pad", "Y", 0.75);
    EXPECT_DOUBLE_EQ (gainOf (*n, "d"), 0.5);
    EXPECT_DOUBLE_EQ (gainOf (*n, "e"), 1.5);

    // The removed output's connection went with it.
    EXPECT_FALSE ((bool) n->getNodeWithId ("f")->getParameterFromName ("Gain")->getTreeWithValue()[Keys::Automated]);
}

TEST_F (MultiOutputListTest, FewerParametersRemoveTheLastOutputsAndTheRestKeepTheirValues)
{
    auto* n = build ({ withOutputs (makeNode ("control.xfader", "xf"), { { "a" }, { "b" }, { "c" }, { "d" } }), gain ("a"), gain ("b"),
                       gain ("c"), gain ("d") },
                     false);
    auto& xf = *n->getNodeWithId ("xf");
    // Harmonics sends x * (i + 1): at 0.25 output a gets 0.25 and b 0.5, which read as gains of
    // 0.5 and 1.0. Both come out the same with four outputs as with two, so the values can be
    // compared across the removal.
    setMode (xf, "Harmonics");
    setParameter (*n, "xf", "Value", 0.25);
    EXPECT_DOUBLE_EQ (gainOf (*n, "b"), 1.0);

    // Set by hand, so only the rebuild's re-send can bring the values back.
    nodeObject (*n, "a").gain = 0.0;
    nodeObject (*n, "b").gain = 0.0;

    int removals = 0;
    norvo::valuetree::ChildListener watch;
    // The callback runs synchronously, so the count is up to date as soon as setNumParameters()
    // returns. Additions don't count.
    watch.setCallback (xf.getValueTree().getChildWithName (Keys::SwitchTargets), norvo::valuetree::AsyncMode::Synchronously,
                       [&removals] (const juce::ValueTree&, bool added) { removals += added ? 0 : 1; });

    // Asking for the number it already has must leave the stored outputs in place.
    setNumParameters (xf, 4);
    EXPECT_EQ (removals, 0);
    setNumParameters (xf, 2);

    EXPECT_EQ (removals, 2);
    EXPECT_EQ (listOf (*n, "xf").getNumOutputs(), 2);
    EXPECT_DOUBLE_EQ (gainOf (*n, "a"), 0.5);
    EXPECT_DOUBLE_EQ (gainOf (*n, "b"), 1.0);
    // Removing an output also frees its target from automation, while the target of a remaining
    // output stays automated.
    EXPECT_FALSE ((bool) n->getNodeWithId ("c")->getParameterFromName ("Gain")->getTreeWithValue()[Keys::Automated]);
    EXPECT_TRUE ((bool) n->getNodeWithId ("a")->getParameterFromName ("Gain")->getTreeWithValue()[Keys::Automated]);

    // A new output comes without connections; connected, it sends.
    setNumParameters (xf, 3);
    EXPECT_EQ (xf.getValueTree().getChildWithName (Keys::SwitchTargets).getChild (2).getChildWithName (Keys::Connections).getNumChildren(), 0);
    // Output numbers start at 0, so 2 is the new third output.
    xf.connectTo (n->getNodeWithId ("c")->getParameterFromName ("Gain"), 2);
    setMode (xf, "Linear");
    // At the top of the Linear curve the last of three outputs gets the full share and the first
    // gets none.
    setParameter (*n, "xf", "Value", 1.0);
    EXPECT_DOUBLE_EQ (gainOf (*n, "c"), 2.0);
    EXPECT_DOUBLE_EQ (gainOf (*n, "a"), 0.0);
}

// An output number past the int range, or no number, names no output: never the output of its
// low 32 bits or the first one.
TEST_F (MultiOutputListTest, AnOutputNumberPastTheIntRangeConnectsNoOutput)
{
    // Two outputs without connections, so any connection found later was made by connectTo().
    auto* n = build ({ withOutputs (makeNode ("control.xfader", "xf"), { {}, {} }), gain ("a") }, false);
    auto& xf = *n->getNodeWithId ("xf");
    auto* target = n->getNodeWithId ("a")->getParameterFromName ("Gain");
    const auto outputs = xf.getValueTree().getChildWithName (Keys::SwitchTargets);
    auto numConnections = [&outputs] (int output) { return outputs.getChild (output).getChildWithName (Keys::Connections).getNumChildren(); };

    // Cut to 32 bits, the first two would turn into 1 and 0, both of them real outputs here. The
    // next two lie one past either end of the int range, and 1e39 is too large even for a float,
    // once as a number and once as text.
    const juce::var numbers[] = { (juce::int64) 4294967297, (juce::int64) 4294967296, 2147483648.0, -2147483649.0,
                                  std::numeric_limits<double>::quiet_NaN(), 1e39, "1e39" };

    for (const auto& v : numbers)
    {
        xf.connectTo (target, v);
        EXPECT_EQ (numConnections (0) + numConnections (1), 0) << v.toString();

        // Clears both outputs so that a failure with one number is not counted again for the next.
        for (int i = 0; i < outputs.getNumChildren(); ++i)
            outputs.getChild (i).getChildWithName (Keys::Connections).removeAllChildren (nullptr);
    }

    xf.connectTo (target, 1);
    EXPECT_EQ (numConnections (1), 1) << "the control: an output it has";
}

TEST_F (MultiOutputListTest, AConnectionToALaterNodeResolvesAndOneToNoNodeIsReported)
{
    // The target "later" is stored after the fader, so its connection can't be resolved while the
    // fader is the only node built.
    auto* n = build ({ withOutputs (makeNode ("control.xfader", "xf"), { { "later" }, { "nowhere" } }), gain ("later") }, false);

    setParameter (*n, "xf", "Value", 0.25);
    // The first of two outputs gets 1 - 0.25 = 0.75, doubled by the gain to 1.5. The broken second
    // output doesn't keep the first from sending.
    EXPECT_DOUBLE_EQ (gainOf (*n, "later"), 1.5);

    const auto message = n->getErrorHandler().getErrorMessage (n->getNodeWithId ("xf"));
    // The message counts outputs from 1, so output 2 is the one at index 1.
    EXPECT_TRUE (message.contains ("Output 2 is connected to a parameter that does not exist (xf)")) << message;
}

TEST_F (MultiOutputListTest, AStoredTreeThatDoesNotFitIsReportedAndKeepsTheOutputsThatDo)
{
    auto node = withOutputs (makeNode ("control.xfader", "xf"), { { "a" }, { "b" } });
    // Put between the two real outputs, so that b would move to index 2 if the stray child were
    // counted.
    node.getChildWithName (Keys::SwitchTargets).addChild (juce::ValueTree ("Stray"), 1, nullptr);
    auto* n = build ({ node, makeNode ("control.xfader", "big"), gain ("a"), gain ("b") }, false);
    auto& xf = *n->getNodeWithId ("xf");

    EXPECT_EQ (listOf (*n, "xf").getNumOutputs(), 2);
    EXPECT_TRUE (n->getErrorHandler().getErrorMessage (&xf).contains ("A \"Stray\" child in place of an output is left out"));
    setParameter (*n, "xf", "Value", 1.0);
    // With two outputs b is the last one and gets the full share; as the middle of three it would
    // get 0.
    EXPECT_DOUBLE_EQ (gainOf (*n, "b"), 2.0);

    auto& big = *n->getNodeWithId ("big");
    setNumParameters (big, 100000);
    // A number above the limit is cut down to it and reported, not refused.
    EXPECT_EQ (listOf (*n, "big").getNumOutputs(), parameter::dynamic_list::maxRecordedOutputs);
    EXPECT_TRUE (n->getErrorHandler().getErrorMessage (&big).contains ("is more than the 128 outputs a node can have"));
}

TEST_F (MultiOutputListTest, SendsFromAnotherThreadWhileTheOutputsAreRebuiltArriveCleanly)
{
    auto* n = build ({ withOutputs (makeNode ("control.xfader", "xf"), { { "a" }, { "b" } }), gain ("a"), gain ("b") }, false);
    auto& xf = *n->getNodeWithId ("xf");

    std::atomic<bool> done { false };
    std::thread sender ([&] {
        for (int i = 0; ! done.load(); ++i)
            setAsync (*n, "xf", "Value", (i % 100) / 100.0);
    });

    for (int i = 0; i < 200; ++i)
        setNumParameters (xf, 2 + i % 3);

    done = true;
    sender.join();
    // The loop ends on 2 + 199 % 3 = 3 outputs. The values below hold for two: at 0.25 the shares
    // are 0.75 and 0.25, whereas three outputs would give 0.5 and 0.5.
    setNumParameters (xf, 2);

    // Sent after the join, so no value from the other thread can follow it.
    setAsync (*n, "xf", "Value", 0.25);
    EXPECT_DOUBLE_EQ (gainOf (*n, "a"), 1.5);
    EXPECT_DOUBLE_EQ (gainOf (*n, "b"), 0.5);
}

//==============================================================================
TEST_F (CrossFaderTest, FadeCurvesGiveEachOutputItsShare)
{
    using F = faders::dynamic;

    // Linear spreads the outputs evenly: with four, x = 0.2 lies at 0.2 * 3 = 0.6 between the
    // first two, which get 0.4 and 0.6. Switch picks output 0.25 * 4 = 1, and x = 1.0 stays on the
    // last one instead of running past it. Squared and RMS take the square and the root of the
    // linear share, so 0.5 becomes 0.25 and 0.7071. An unknown mode such as -1 gives zeros.
    struct Row
    {
        int mode, numOutputs;
        double x;
        // Needs one value for each output, since the loop below indexes it up to numOutputs.
        std::vector<double> expected;
    };

    // Computed apart from the code, by the curves' definitions.
    const Row rows[] = {
        { F::Linear, 2, 0.5, { 0.5, 0.5 } },
        { F::Linear, 3, 0.5, { 0.0, 1.0, 0.0 } },
        { F::Linear, 4, 0.5, { 0.0, 0.5, 0.5, 0.0 } },
        { F::Linear, 4, 0.2, { 0.3999999999999999, 0.6000000000000001, 0.0, 0.0 } },
        { F::Linear, 1, 0.3, { 0.7 } },
        { F::Switch, 4, 0.25, { 0.0, 1.0, 0.0, 0.0 } },
        { F::Switch, 4, 1.0, { 0.0, 0.0, 0.0, 1.0 } },
        { F::Switch, 1, 0.7, { 1.0 } },
        { F::Threshold, 4, 0.5, { 1.0, 1.0, 1.0, 0.0 } },
        { F::Harmonics, 3, 0.5, { 0.5, 1.0, 1.5 } },
        { F::Overlap, 2, 0.25, { 1.0, 0.5 } },
        { F::Overlap, 2, 0.8, { 0.3999999999999999, 1.0 } },
        { F::Overlap, 3, 0.5, { 1.0, 1.0, 0.5 } },
        { F::Overlap, 3, 0.9, { 0.2999999999999998, 1.0, 1.0 } },
        { F::Overlap, 4, 0.6, { 1.0, 1.0, 1.0, 0.3999999999999999 } },
        { F::Squared, 3, 0.25, { 0.25, 0.25, 0.0 } },
        { F::RMS, 3, 0.25, { 0.7071067811865476, 0.7071067811865476, 0.0 } },
        { F::Cosine, 3, 0.25, { 0.5, 0.5, 0.0 } },
        { F::CosineHalf, 3, 0.25, { 0.7071067811865475, 0.7071067811865475, 0.0 } },
        { -1, 2, 0.5, { 0.0, 0.0 } },
    };

    for (const auto& r : rows)
        for (int i = 0; i < r.numOutputs; ++i)
            EXPECT_NEAR (F::getFadeValue (r.mode, i, r.numOutputs, r.x), r.expected[(size_t) i], 1.0e-12)
                << "mode " << r.mode << " of " << r.numOutputs << " at " << r.x << ", output " << i;
}

TEST_F (CrossFaderTest, ALowerCaseModeSendsZeroAndATenthOutputReceivesNothing)
{
    auto* n = build ({ withOutputs (makeNode ("control.xfader", "xf"),
                                    { { "o1" }, { "o2" }, { "o3" }, { "o4" }, { "o5" }, { "o6" }, { "o7" }, { "o8" }, { "o9" }, { "o10" } }),
                       gain ("o1"), gain ("o2"), gain ("o3"), gain ("o4"), gain ("o5"), gain ("o6"), gain ("o7"), gain ("o8"),
                       gain ("o9"), gain ("o10") },
                     false);
    auto& xf = *n->getNodeWithId ("xf");
    setMode (xf, "Threshold");
    // In Threshold mode an output sends 0 or 1, which would read as 0.0 or 2.0. A gain still at
    // 0.25 therefore shows that nothing was sent to it.
    nodeObject (*n, "o10").gain = 0.25;
    setParameter (*n, "xf", "Value", 1.0);

    // Every threshold is reached at 1.0, so the ninth output gets the full share while the tenth
    // is beyond what the fader sends to.
    EXPECT_DOUBLE_EQ (gainOf (*n, "o9"), 2.0);
    EXPECT_DOUBLE_EQ (gainOf (*n, "o10"), 0.25);

    // Mode names are case sensitive, and an unknown one doesn't keep Threshold but sends zeros. o5
    // is the telling output: near the middle, the real Linear curve would give it a share above
    // zero.
    setMode (xf, "linear");
    setParameter (*n, "xf", "Value", 0.5);

    for (const auto* id : { "o1", "o5", "o9" })
        EXPECT_DOUBLE_EQ (gainOf (*n, id), 0.0) << id;
}
} // namespace
} // namespace patchgraph::test
