/*
 * Checks the routing matrix through a route effect in a master chain: its connections and sends,
 * storing and restoring, peak meters, the sends in a real render, and change messages. The matrix
 * belongs to the effect, so replacing the effect replaces the matrix, and the fixture's accessors
 * go through one pointer that has to be kept up to date. In the matrix, -1 stands for a channel
 * without a connection or send.
 */
#include "engine/modules/tests/EffectTestSupport.h"

#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/RouteEffect.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace norvo;
using namespace norvo::test;

namespace
{
class RoutingMatrixTest : public EffectChainFixture
{
protected:
    RouteEffect& route() { return *route_; }
    RoutableProcessor::MatrixData& matrix() { return route_->getMatrix(); }

    // Runs after the base fixture is constructed, so the host and its chain exist by then. The
    // chain holds the effect; this is a plain pointer that must be reassigned when the effect is
    // removed.
    RouteEffect* route_ = add (new RouteEffect (&mc, "Route"));
};

// Keeps the order in which the properties are stored, so a comparison of the lists also checks the
// export order.
juce::StringArray propertyNames (const juce::ValueTree& v)
{
    juce::StringArray names;

    for (int i = 0; i < v.getNumProperties(); ++i)
        names.add (v.getPropertyName (i).toString());

    return names;
}
} // namespace

TEST_F (RoutingMatrixTest, DefaultsToOneStereoPairAndExportsItInOrder)
{
    EXPECT_EQ (route().getLeftSourceChannel(), 0);
    EXPECT_EQ (route().getRightSourceChannel(), 1);
    EXPECT_EQ (route().getLeftDestinationChannel(), 0);

    const auto v = matrix().exportAsValueTree();
    EXPECT_TRUE (v.hasType (SynthKeys::RoutingMatrix));
    EXPECT_EQ (propertyNames (v), juce::StringArray ({ "NumSourceChannels", "Channel0", "Send0", "Channel1", "Send1" }));
    EXPECT_EQ ((int) v["Channel1"], 1);
    // A channel without a send is still written, as -1, and not left out.
    EXPECT_EQ ((int) v["Send0"], -1);

    // A master effect stores its matrix as its last child and restores it from there.
    const auto tree = route().exportAsValueTree();
    EXPECT_TRUE (tree.getChild (tree.getNumChildren() - 1).hasType (SynthKeys::RoutingMatrix));
}

TEST_F (RoutingMatrixTest, KeepsOneStereoPairInTwoConnectionMode)
{
    // More channels than the pair needs, so that connections can move to other sources.
    matrix().setNumSourceChannels (4);
    matrix().setNumDestinationChannels (4);

    // The default pair 0 to 0 and 1 to 1 is already full, so adding 2 to 2 drops source 0 and
    // leaves the sources 1 and 2.
    ASSERT_TRUE (matrix().addConnection (2, 2));
    EXPECT_EQ (matrix().getConnectionForSourceChannel (0), -1);
    EXPECT_EQ (route().getLeftSourceChannel(), 1);
    EXPECT_EQ (route().getRightSourceChannel(), 2);

    // The call reports success, yet source 1 is still connected to 1 afterwards, because this mode
    // does not leave the pair incomplete.
    ASSERT_TRUE (matrix().removeConnection (1, 1));
    EXPECT_EQ (matrix().getConnectionForSourceChannel (1), 1);

    // Unlimited connections: a single source leaves the right channel unset.
    matrix().setNumAllowedConnections (-1);
    // Without the limit the removals last, so 3 to 3 is the only connection left.
    matrix().removeConnection (1, 1);
    matrix().removeConnection (2, 2);
    matrix().addConnection (3, 3);
    EXPECT_EQ (route().getLeftSourceChannel(), 3);
    EXPECT_EQ (route().getRightSourceChannel(), -1);
}

TEST_F (RoutingMatrixTest, LimitsCountsAndRefusesOutOfRangeConnections)
{
    // Counts are limited to 1 to 16 and not refused: 40 becomes 16 and 0 becomes 1.
    matrix().setNumSourceChannels (40);
    EXPECT_EQ (matrix().getNumSourceChannels(), 16);
    matrix().setNumSourceChannels (0);
    EXPECT_EQ (matrix().getNumSourceChannels(), 1);

    // With one destination only index 0 exists, so destination 1 and send 5 are refused, as is the
    // negative source.
    matrix().setNumDestinationChannels (1);
    EXPECT_FALSE (matrix().addConnection (0, 1));
    EXPECT_FALSE (matrix().addConnection (-1, 0));
    EXPECT_FALSE (matrix().addSendConnection (0, 5));

    // The master chain always reaches the host's pair.
    chain().getMatrix().setNumDestinationChannels (1);
    EXPECT_TRUE (chain().getMatrix().addConnection (0, 1));
}

TEST_F (RoutingMatrixTest, RestoreRefusesIndexesOutsideTheMatrix)
{
    // Claims four sources but describes only two. Channels 2 and 3 and the missing sends must come
    // out unconnected, with no earlier values left behind.
    juce::ValueTree v (SynthKeys::RoutingMatrix);
    v.setProperty (SynthKeys::NumSourceChannels, 4, nullptr);
    v.setProperty ("Channel0", 0, nullptr);
    v.setProperty ("Channel1", 1, nullptr);
    matrix().restoreFromValueTree (v);

    EXPECT_EQ (matrix().getNumSourceChannels(), 4);
    EXPECT_EQ (matrix().getConnectionForSourceChannel (2), -1);
    EXPECT_EQ (matrix().getConnectionForSourceChannel (3), -1);
    EXPECT_EQ (matrix().getSendForSourceChannel (0), -1);

    // The count of 300 is limited to 16, while each bad index is dropped by itself: 99, -7 and
    // 1000000 become -1. Channel 2 keeps its 5, which is below 16.
    juce::ValueTree bad (SynthKeys::RoutingMatrix);
    bad.setProperty (SynthKeys::NumSourceChannels, 300, nullptr);
    bad.setProperty ("Channel0", 99, nullptr);
    bad.setProperty ("Channel1", -7, nullptr);
    bad.setProperty ("Send1", 1000000, nullptr);
    bad.setProperty ("Channel2", 5, nullptr);
    matrix().restoreFromValueTree (bad);

    EXPECT_EQ (matrix().getNumSourceChannels(), 16);
    EXPECT_EQ (matrix().getConnectionForSourceChannel (0), -1);
    EXPECT_EQ (matrix().getConnectionForSourceChannel (1), -1);
    EXPECT_EQ (matrix().getSendForSourceChannel (1), -1);
    EXPECT_EQ (matrix().getConnectionForSourceChannel (2), 5) << "in the matrix, checked by the renders";

    // A tree of another type changes nothing.
    matrix().restoreFromValueTree (juce::ValueTree ("Other"));
    EXPECT_EQ (matrix().getNumSourceChannels(), 16);

    // A master effect tree without a matrix child keeps the matrix.
    auto tree = route().exportAsValueTree();
    tree.removeChild (tree.getChildWithName (SynthKeys::RoutingMatrix), nullptr);
    route().restoreFromValueTree (tree);
    // The 5 comes from the tree with the bad indexes, so it shows that neither of the two later
    // restores reset the matrix.
    EXPECT_EQ (matrix().getConnectionForSourceChannel (2), 5);
}

TEST_F (RoutingMatrixTest, PeaksRiseAtOnceAndFallByThreePercent)
{
    matrix().addMeter (0);
    ASSERT_TRUE (matrix().isMetering());

    // Sets channel 0 to 1 and the remaining channels to 0.
    float values[RoutableProcessor::maxChannels] = { 1.0f };
    matrix().setGainValues (values, true);
    EXPECT_FLOAT_EQ (matrix().getGainValue (0, true), 1.0f);

    values[0] = 0.0f;
    matrix().setGainValues (values, true);
    // A lower input does not replace the peak at once; each call multiplies it by 0.97, so the
    // second gives 0.97 * 0.97 = 0.9409.
    EXPECT_FLOAT_EQ (matrix().getGainValue (0, true), 0.97f);
    matrix().setGainValues (values, true);
    EXPECT_FLOAT_EQ (matrix().getGainValue (0, true), 0.9409f);

    for (int i = 0; i < 400; ++i)
        matrix().setGainValues (values, true);

    // After 402 falls the product is still about 0.000005, so an exact 0 means that small peaks
    // are cut off instead of fading forever.
    EXPECT_EQ (matrix().getGainValue (0, true), 0.0f);

    matrix().removeMeter (0);
    // One removal more than there were additions: the count must stop at 0, or a later meter would
    // not switch metering on.
    matrix().removeMeter (0);
    EXPECT_FALSE (matrix().isMetering());
    EXPECT_EQ (matrix().getMeterCount (0), 0);
}

TEST_F (RoutingMatrixTest, RouteEffectAddsTheSendConnectionsEvenWhenBypassed)
{
    // The effect takes its destination count from the chain when it is added, so it is replaced
    // after the chain has three channels.
    chain().getMatrix().setNumSourceChannels (3);
    fx().getHandler()->remove (route_);
    route_ = add (new RouteEffect (&mc, "Route"));
    ASSERT_EQ (matrix().getNumDestinationChannels(), 3);

    // Channel c holds c + 1, so the bus starts as 1, 2, 3 and each sum shows which channels went
    // into it.
    auto makeBus = [] {
        juce::AudioSampleBuffer b (3, 8);

        for (int c = 0; c < 3; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), (float) (c + 1), 8);

        return b;
    };

    auto b = makeBus();
    fx().renderMasterEffects (b);
    EXPECT_FLOAT_EQ (b.getSample (2, 0), 3.0f) << "no sends, no change";

    matrix().setNumAllowedConnections (-1);
    ASSERT_TRUE (matrix().addSendConnection (0, 1));
    ASSERT_TRUE (matrix().addSendConnection (1, 2));
    route().setBypassed (true, juce::dontSendNotification);

    // A new bus, because the render writes into the one it is given.
    b = makeBus();
    fx().renderMasterEffects (b);
    EXPECT_FLOAT_EQ (b.getSample (0, 3), 1.0f);
    EXPECT_FLOAT_EQ (b.getSample (1, 3), 3.0f);
    // Sends are added in place in channel order: channel 1 becomes 2 + 1 = 3, then channel 2
    // becomes 3 + 3 = 6. Sends taken from the untouched input would give 5.
    EXPECT_FLOAT_EQ (b.getSample (2, 3), 6.0f) << "channel 1 passes on what it received";
    EXPECT_FLOAT_EQ (route().getAttribute (5), 1.0f);
}

TEST_F (RoutingMatrixTest, TellsItsListenersOfAChangeOnTheMessageThread)
{
    struct Counter : SafeChangeListener
    {
        void changeListenerCallback (SafeChangeBroadcaster*) override { ++calls; }
        int calls = 0;
    };

    // the set-up's own change is delivered before the listener joins
    brindle::test::runMessageLoopFor (10);
    Counter counter;
    matrix().getChangeBroadcaster().addChangeListener (&counter);

    ASSERT_TRUE (matrix().addConnection (0, 1));
    // The change must not call the listener directly; the call comes once the message loop runs,
    // within two seconds.
    EXPECT_EQ (counter.calls, 0);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return counter.calls > 0; }, 2000));

    // The counter lives on the stack, so it has to leave the broadcaster before it goes out of
    // scope.
    matrix().getChangeBroadcaster().removeChangeListener (&counter);
}
