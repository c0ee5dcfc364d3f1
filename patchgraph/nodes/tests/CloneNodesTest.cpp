/*
 * Checks the control nodes that send a value to each clone of a clone container: clone_cable with
 * its modes, clone_forward and clone_pack. The source is connected to a parameter in the first
 * clone, and the tests read what arrived at the matching node of each clone. On its way a value is
 * spread by clone index and clone count, or multiplied by a slider, and then mapped into the
 * target's range unless the source sends it unscaled. Container and source each have their own
 * NumClones, and a rise of the count can send values without a new Value. Two tests let a second
 * thread take part, one while targets are rebuilt, one while slider data is being edited.
 */
#include "patchgraph/core/containers/CloneNode.h"
#include "patchgraph/nodes/control/CloneNodes.h"
#include "engine/data/tests/HeldPackEdit.h"
#include "tests/support/AllocationCounter.h"
#include "patchgraph/nodes/tests/ControlTestSupport.h"

#include <thread>

namespace patchgraph::test
{
namespace
{
/** A clone container "clone" of n clones, clone i a chain "c<i>" holding the test node "a<i>". */
juce::ValueTree filterClones (int numClones, const juce::String& path = "core.test_filter")
{
    // IDs count from 1, so "a1" sits in the first clone, the one a source has to connect to.
    auto clone = container ("container.clone", "clone", {});

    for (int i = 1; i <= numClones; ++i)
        clone.getChildWithName (Keys::Nodes).appendChild (makeChain ("c" + juce::String (i), { makeNode (path, "a" + juce::String (i)) }), nullptr);

    return clone;
}

class CloneNodesTest : public ControlNetworkTest
{
protected:
    /** The clone node of that path as "src", connected to the "Gain" of the named filter, and
        the container with n clones. */
    DspNetwork& buildClones (const juce::String& path, int numClones, const juce::String& target = "a1")
    {
        // Stored in the fixture because the helpers below work on this pointer; they need a
        // network to have been built first.
        network = build ({ connectedTo (makeNode (path, "src"), target, "Gain"), filterClones (numClones) }, false);
        return *network;
    }

    // The result of the cast is dereferenced at once, so the current network must hold a clone
    // container with the ID "clone".
    CloneNode& clones() { return *dynamic_cast<CloneNode*> (network->getNodeWithId ("clone")); }

    std::vector<double> received (int numClones)
    {
        // Reads the gain field of the test filters, so it suits clones built with
        // core.test_filter. Tests that put core.test_gain into a clone read that node themselves.
        std::vector<double> v;

        for (int i = 1; i <= numClones; ++i)
            v.push_back (nodeObject<TestFilter> (*network, "a" + juce::String (i)).gain);

        return v;
    }

    void clearReceived (int numClones)
    {
        // The tests expect no node to send -1.0, so a clone that still shows it afterwards has
        // received nothing.
        for (int i = 1; i <= numClones; ++i)
            nodeObject<TestFilter> (*network, "a" + juce::String (i)).gain = -1.0;
    }

    void setGainRange (double min, double max, double step, double skew)
    {
        // Edits the parameter of the first clone alone; the tests expect the other clones to
        // receive values mapped by this same range.
        auto t = network->getNodeWithId ("a1")->getParameterFromName ("Gain")->getTreeWithValue();
        t.setProperty (Keys::MinValue, min, nullptr);
        t.setProperty (Keys::MaxValue, max, nullptr);
        t.setProperty (Keys::StepSize, step, nullptr);
        t.setProperty (Keys::SkewFactor, skew, nullptr);
    }

    DspNetwork* network = nullptr;
};

TEST_F (CloneNodesTest, EachCloneReceivesTheValueMappedIntoItsTargetRange)
{
    struct Row
    {
        double min, max, step, skew, value, expected;
    };

    // Computed by hand: start + (end - start) x, stepped down from the start; a skew takes
    // exp (log (x) / skew).
    const Row rows[] = {
        { 10.0, 20.0, 0.0, 1.0, 0.5, 15.0 },
        { 20.0, 10.0, 0.0, 1.0, 0.25, 17.5 }, // swapped bounds: inverted
        { 1.0, 9.0, 2.0, 1.0, 0.5, 5.0 },
        { 0.0, 1.0, 0.0, 2.0, 0.25, 0.5 },
    };

    auto& n = buildClones ("control.clone_cable", 2);
    setParameter (n, "clone", "NumClones", 2);
    // Fixed gives each clone the same input, so the results depend on the range mapping alone.
    setMode (*n.getNodeWithId ("src"), "Fixed");

    // The second row gives 20 + (10 - 20) * 0.25 = 17.5. In the third, 1 + 8 * 0.5 = 5 already
    // lies on the grid 1, 3, 5 of step 2. In the fourth, exp (log (0.25) / 2) = 0.5.
    for (const auto& r : rows)
    {
        setGainRange (r.min, r.max, r.step, r.skew);
        setParameter (n, "src", "Value", r.value);
        EXPECT_EQ (received (2), std::vector<double> (2, r.expected)) << r.min << ".." << r.max << " at " << r.value;
    }
}

TEST_F (CloneNodesTest, CloneCableSpreadsItsValueByEveryModeOfTheSharedFunction)
{
    struct Row
    {
        const char* mode;
        int numClones;
        double value, gamma;
        std::vector<double> expected;
    };

    // Some rows by hand, with i counting from 0: Spread at 0.5 narrows the even spread around the
    // middle, so clone 0 gets 0.5 + (0 - 0.5) * 0.5 = 0.25. Scale gives its middle clone 0.5 to
    // the power 1.5, about 0.354. Harmonics gives 0.05 * (i + 1), Ducker 1 / 4 to each of four
    // clones.
    const Row rows[] = {
        { "Spread", 4, 0.5, 0.0, { 0.25, 0.41666666666666663, 0.5833333333333333, 0.75 } },
        { "Scale", 3, 1.0, 0.5, { 0.0, 0.3535533905932738, 1.0 } },
        { "Harmonics", 4, 0.05, 0.0, { 0.05, 0.1, 0.15000000000000002, 0.2 } },
        { "Triangle", 5, 1.0, 0.0, { 0.0, 0.5, 1.0, 0.5, 0.0 } },
        { "Fixed", 3, 0.3, 0.0, { 0.3, 0.3, 0.3 } },
        { "Nyquist", 4, 0.2, 0.5, { 1.0, 1.0, 0.8959999999999999, 0.35199999999999987 } },
        { "Ducker", 4, 0.7, 0.0, { 0.25, 0.25, 0.25, 0.25 } },
        { "Toggle", 4, 0.5, 0.0, { 1.0, 1.0, 1.0, 0.0 } },
    };

    for (const auto& r : rows)
    {
        auto& n = buildClones ("control.clone_cable", r.numClones);
        setMode (*n.getNodeWithId ("src"), r.mode);
        setParameter (n, "clone", "NumClones", r.numClones);
        setParameter (n, "src", "NumClones", r.numClones);
        setParameter (n, "src", "Gamma", r.gamma);
        setParameter (n, "src", "Value", r.value);

        const auto got = received (r.numClones);

        // The tolerance takes up rounding, as in 0.05 * 3, which is not exactly 0.15 in binary.
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR (got[i], r.expected[i], 1.0e-12) << r.mode << " clone " << i;
    }
}

TEST_F (CloneNodesTest, ANoteOnMakesItsFrequencyTheValueOfTheHarmonics)
{
    auto& n = buildClones ("control.clone_cable", 4);
    setMode (*n.getNodeWithId ("src"), "Harmonics");
    setParameter (n, "src", "NumClones", 4);

    // Note 69 is 440 Hz. The fourth clone gets the fourth harmonic, and 0.088 is 4 * 440 / 20000,
    // so the frequency is taken as a fraction of 20000 Hz before it is multiplied.
    norvo::NorvoEvent noteOn (norvo::NorvoEvent::Type::NoteOn, 69, 100);
    object<control::clone_cable> (n, "src").handleEvent (noteOn);
    EXPECT_NEAR (received (4)[3], 0.088, 1.0e-12);
}

TEST_F (CloneNodesTest, ConnectingOutsideTheFirstCloneReportsWhy)
{
    {
        // The target first: preparing a node clears what was recorded for it.
        auto* n = build ({ makeNode ("core.test_filter", "plain"), connectedTo (makeNode ("control.clone_cable", "src"), "plain", "Gain") }, false);
        // This report is recorded for the target node, the one in the second case for the
        // container, so the two messages are looked up on different nodes.
        EXPECT_TRUE (n->getErrorHandler().getErrorMessage (n->getNodeWithId ("plain")).contains ("Can't connect clone source to uncloned node"));
        EXPECT_EQ (object<control::clone_cable> (*n, "src").getParameter().getNumCloneTargets(), 0);
    }

    // The container first, for the same reason.
    network = build ({ filterClones (3), connectedTo (makeNode ("control.clone_cable", "src"), "a2", "Gain") }, false);
    auto& n = *network;
    EXPECT_TRUE (n.getErrorHandler().getErrorMessage (&clones()).contains ("You need to connect the first clone"));
    // Wipes whatever building the network left in the filters. The -1.0 below then proves that the
    // rejected connection passes nothing on, not even to "a2", the node it names.
    clearReceived (3);
    setParameter (n, "src", "Value", 0.5);
    EXPECT_EQ (received (3), std::vector<double> (3, -1.0));
}

TEST_F (CloneNodesTest, ACloneWithoutTheParameterMovesNoLaterCloneToItsPlace)
{
    auto clone = filterClones (3);
    // Goes from the container to its second chain "c2" and on to the node "a2" inside it. The path
    // has to be changed before the network is built from this tree.
    auto second = clone.getChildWithName (Keys::Nodes).getChild (1).getChildWithName (Keys::Nodes).getChild (0);
    second.setProperty (Keys::FactoryPath, "core.test_gain", nullptr);
    network = build ({ connectedTo (makeNode ("control.clone_cable", "src"), "a1", "Gain"), clone }, false);

    setMode (*network->getNodeWithId ("src"), "Spread");
    setParameter (*network, "clone", "NumClones", 3);
    setParameter (*network, "src", "NumClones", 3);
    setParameter (*network, "src", "Value", 1.0);

    // Value 1 spreads over three clones as 0, 0.5 and 1. The 0.5 belongs to the second clone and
    // must be dropped there, so "a2" reads 1.0. If the later clones moved up, "a3" would get the
    // 0.5.
    EXPECT_EQ (nodeObject<TestFilter> (*network, "a1").gain, 0.0);
    EXPECT_EQ (nodeObject<TestGain> (*network, "a2").gain.load(), 1.0);
    EXPECT_EQ (nodeObject<TestFilter> (*network, "a3").gain, 1.0);
}

TEST_F (CloneNodesTest, ACloneCountChangeOfTheContainerSendsTheClonesTheirValues)
{
    auto& n = buildClones ("control.clone_cable", 4);
    // The source's own NumClones is not set in this test; the spread has to follow the container's
    // count.
    setParameter (n, "clone", "NumClones", 2);
    setParameter (n, "src", "Value", 1.0);
    EXPECT_EQ (received (4)[0], 0.0);
    EXPECT_EQ (received (4)[1], 1.0);

    // Value is not set again below, so what arrives after this is due to the change of count. The
    // first clones need new values too: clone 2 goes from 1 with two clones to 1/3 with four.
    clearReceived (4);
    setParameter (n, "clone", "NumClones", 4);
    const std::vector<double> spread { 0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0 };

    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR (received (4)[i], spread[i], 1.0e-12) << i;
}

TEST_F (CloneNodesTest, CloneForwardDeliversAnUnscaledSourceValueToEveryClone)
{
    // The value passes through two connections: from "raw" into the source's Value, then from the
    // source to Freq in the clones. A range mapping at either one would change the 440.
    network = build ({ connectedTo (makeNode ("control.unscaler", "raw"), "src", "Value"), connectedTo (makeNode ("control.clone_forward", "src"), "a1", "Freq"),
                       filterClones (3) },
                     false);
    setParameter (*network, "clone", "NumClones", 3);
    setParameter (*network, "raw", "Value", 440.0);

    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ (nodeObject<TestFilter> (*network, "a" + juce::String (i)).freq, 440.0) << i;
}

TEST_F (CloneNodesTest, ValuesSetOnAnotherThreadWhileTheCloneTargetsAreRebuiltArrive)
{
    // Uses core.test_gain, whose gain is read with load(), because the values here arrive from
    // another thread; the filter's gain is a plain field.
    network = build ({ connectedTo (makeNode ("control.clone_forward", "src"), "a1", "Gain"), filterClones (4, "core.test_gain") }, false);
    setParameter (*network, "clone", "NumClones", 4);
    setParameter (*network, "src", "NumClones", 4);
    // A ValueTree handle shares its data, so edits through it reach the parameter itself. The loop
    // below alternates between 2.0 and 1.5 because a ValueTree reports a property only when its
    // value differs.
    auto range = network->getNodeWithId ("a1")->getParameterFromName ("Gain")->getTreeWithValue();

    std::atomic<bool> done { false };
    std::thread sender ([&] {
        for (int i = 0; ! done.load(); ++i)
            setAsync (*network, "src", "Value", 100.0 + i % 50);
    });

    // Every range edit builds the per-clone targets anew.
    for (int i = 0; i < 100; ++i)
        range.setProperty (Keys::MaxValue, 2.0 - 0.5 * (i % 2), nullptr);

    // The sender has to be finished before the last value goes out, or it could overwrite it. 440
    // lies outside the sender's 100 to 149, so reading it proves that the last value arrived and
    // is no leftover.
    done = true;
    sender.join();
    setAsync (*network, "src", "Value", 440.0);

    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ (nodeObject<TestGain> (*network, "a" + juce::String (i)).gain.load(), 440.0) << i;
}

TEST_F (CloneNodesTest, ClonePackSendsSliderTimesValueAndARisingCountOnlyTheNewClones)
{
    auto& n = buildClones ("control.clone_pack", 4);
    auto& pack = *object<control::clone_pack> (n, "src").getSlot().getSliderPack (0);
    pack.setNumSliders (4);

    // Fills the sliders with about 0.2, 0.4, 0.6 and 0.8 without a notification, so the values are
    // picked up by the parameter changes that follow.
    for (int i = 0; i < 4; ++i)
        pack.setValue (i, 0.2f * (float) (i + 1), juce::dontSendNotification);

    setParameter (n, "src", "NumClones", 4);
    setParameter (n, "src", "Value", 0.5);
    const auto half = received (4);

    // Repeats the float product of the setup, since 0.2f widened to double is not the double 0.2.
    // At Value 0.5 the clones get about 0.1, 0.2, 0.3 and 0.4.
    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ (half[(size_t) i], 0.5 * (double) (0.2f * (float) (i + 1))) << i;

    setParameter (n, "src", "NumClones", 2);
    // Comes after the count has dropped, so that anything sent by the drop is wiped as well. When
    // the count returns to 4, clones 1 and 2 are already served and keep the -1.0, while 3 and 4
    // get their earlier products.
    clearReceived (4);
    setParameter (n, "src", "NumClones", 4);
    EXPECT_EQ (received (4)[0], -1.0);
    EXPECT_EQ (received (4)[1], -1.0);
    EXPECT_DOUBLE_EQ (received (4)[2], half[2]);
    EXPECT_DOUBLE_EQ (received (4)[3], half[3]);
}

// The pack's values read while another thread holds an edit of the pack open (half written, or
// shrunk or grown) are those from before: every clone gets its slider from before, not nothing,
// without a lock waited for or an allocation; the next value sends the edited sliders.
TEST_F (CloneNodesTest, TheClonePackMeetingAnEditOnAnotherThreadSendsTheSlidersFromBefore)
{
    using norvo::test::HeldPackEdit;

    for (const auto kind : HeldPackEdit::allKinds)
    {
        SCOPED_TRACE (HeldPackEdit::nameOf (kind));
        auto& n = buildClones ("control.clone_pack", 4);
        auto& node = object<control::clone_pack> (n, "src");
        auto& pack = *node.getSlot().getSliderPack (0);
        pack.setNumSliders (4);

        for (int i = 0; i < 4; ++i)
            pack.setValue (i, 0.2f * (float) (i + 1), juce::dontSendNotification);

        setParameter (n, "src", "NumClones", 4);
        // Both lists are taken before the edit opens. The 0.9f has to match the one given to the
        // edit below, or the prediction would not fit what it writes.
        const auto before = HeldPackEdit::valuesOf (pack);
        const auto after = HeldPackEdit::after (kind, before, 0.9f);
        clearReceived (4);
        // Declared outside the block because the counts are checked once the edit is over.
        int locks = 0, allocations = 0;

        {
            HeldPackEdit edit (pack, kind, 0.9f);
            // Calls the node directly, so the counts cover its own sending and not the parameter
            // handling of the test helpers.
            locks = norvo::test::countLocks ([&] { allocations = norvo::test::countAllocations ([&] { node.setValue (0.5); }); });
        }

        EXPECT_LE (locks, 0);
        EXPECT_EQ (allocations, 0);
        // Read after the edit has ended, yet still the result of the send made during it: the end
        // of an edit must not send by itself.
        const auto during = received (4);

        for (size_t i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ (during[i], 0.5 * (double) before[i]) << i;

        // A different factor makes the new send tell itself apart: an untouched slider of 0.2
        // gives 0.1 during the edit and 0.05 now.
        node.setValue (0.25);
        const auto later = received (4);

        // After a shrink there are fewer sliders than clones. A clone without a slider is sent
        // nothing and keeps its value from the send before.
        for (size_t i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ (later[i], i < after.size() ? 0.25 * (double) after[i] : during[i]) << "once the edit is done, clone " << i;
    }
}
} // namespace
} // namespace patchgraph::test
