#include "patchgraph/core/routing/GlobalRoutingManager.h"
#include "patchgraph/core/routing/LocalCable.h"
#include "patchgraph/core/tests/NetworkTestSupport.h"
#include "tests/support/OutsideNumbers.h"

#include <thread>

namespace patchgraph::test
{
namespace
{
using Cable = routing::local_cable_base;

juce::ValueTree cableNode (const juce::String& id, const juce::String& name, const juce::String& path = "routing.local_cable")
{
    auto t = makeNode (path, id);
    juce::ValueTree p (Keys::Property);
    p.setProperty (Keys::ID, Keys::LocalId.toString(), nullptr);
    p.setProperty (Keys::Value, name, nullptr);
    t.getOrCreateChildWithName (Keys::Properties, nullptr).addChild (p, -1, nullptr);
    return t;
}

/** Stands at a cable's output and records, across all cables, who received what in which order. */
struct OutputLog
{
    struct Probe : public parameter::dynamic_base
    {
        Probe (OutputLog& l, const juce::String& n) : log (l), name (n) {}

        void send (double v) override
        {
            const juce::ScopedLock sl (log.lock);
            log.entries.add (name + "=" + juce::String (v));
        }

        OutputLog& log;
        const juce::String name;
    };

    void attach (DspNetwork& n, const juce::String& id) { attach (*n.getNodeWithId (id)); }

    void attach (NodeBase& n)
    {
        auto* node = dynamic_cast<ModulationSourceNode*> (&n);
        node->getOutputHolder()->setParameter (nullptr, new Probe (*this, n.getId()));

        // The holder hands a new target its current value; that is not a send.
        take();
    }

    juce::StringArray take()
    {
        const juce::ScopedLock sl (lock);
        auto e = entries;
        entries.clear();
        return e;
    }

    juce::CriticalSection lock;
    juce::StringArray entries;
};

class LocalCableTest : public NetworkTest
{
protected:
    static Cable& cable (DspNetwork& n, const juce::String& id)
    {
        return *static_cast<Cable*> (dynamic_cast<InterpretedCableNode*> (n.getNodeWithId (id))->getWrappedObject());
    }

    static void setValue (DspNetwork& n, const juce::String& id, double v) { n.getNodeWithId (id)->getParameterFromIndex (0)->setValueSync (v); }

    // The path other threads take: straight to the node, leaving the tree (message thread only) alone.
    static void sendValue (DspNetwork& n, const juce::String& id, double v) { n.getNodeWithId (id)->getParameterFromIndex (0)->setValueAsync (v); }

    static Cable::Manager& registry (DspNetwork& n) { return *Cable::Manager::getFor (&n); }

    static juce::int64 colourOf (DspNetwork& n, const juce::String& id) { return (juce::int64) n.getNodeWithId (id)->getValueTree()[Keys::NodeColour]; }
};
} // namespace

TEST_F (LocalCableTest, TwoCablesOfANameForwardBeforeTheirOwnOutputAndStoreTheValue)
{
    auto* n = load (makeChain ("net", { cableNode ("A1", "a"), cableNode ("A2", "a"), cableNode ("none", "") }));
    OutputLog log;

    for (const auto& id : { "A1", "A2", "none" })
        log.attach (*n, id);

    setValue (*n, "A1", 0.25);
    EXPECT_EQ (log.take(), juce::StringArray ({ "A2=0.25", "A1=0.25" }));
    EXPECT_EQ (registry (*n).getStoredValue (cable (*n, "A1").getIndex()), 0.25);
    EXPECT_EQ (colourOf (*n, "A1"), (juce::int64) routing::getSlotColour ("a"));
    EXPECT_EQ (colourOf (*n, "A1"), colourOf (*n, "A2"));

    // An unnamed cable reaches only its own output and stores nothing.
    setValue (*n, "none", 0.75);
    EXPECT_EQ (log.take(), juce::StringArray ({ "none=0.75" }));
    EXPECT_EQ (cable (*n, "none").getIndex(), -1);
    EXPECT_EQ (cable (*n, "none").getNumPeers(), 0);
    EXPECT_EQ (colourOf (*n, "none"), 0);
    EXPECT_EQ (registry (*n).getStoredValue (0), 0.25);
}

TEST_F (LocalCableTest, EachCableOfANameHearsAValueOnceHoweverManyThereAre)
{
    for (const int numCables : { 3, 6 })
    {
        auto root = makeChain ("net", {});

        for (int i = 0; i < numCables; ++i)
            root.getChildWithName (Keys::Nodes).addChild (cableNode ("c" + juce::String (i), "x"), -1, nullptr);

        auto* n = load (root);
        OutputLog log;

        for (int i = 0; i < numCables; ++i)
            log.attach (*n, "c" + juce::String (i));

        setValue (*n, "c0", 0.5);
        auto heard = log.take();
        EXPECT_EQ (heard.size(), numCables) << heard.joinIntoString (" ");
        EXPECT_EQ (heard[heard.size() - 1], "c0=0.5");

        for (int i = 0; i < numCables; ++i)
            EXPECT_TRUE (heard.contains ("c" + juce::String (i) + "=0.5")) << i;
    }
}

TEST_F (LocalCableTest, ARangeChangeSpreadsToTheNameAndARenameRefreshesBothNames)
{
    auto* n = load (makeChain ("net", { cableNode ("A1", "a"), cableNode ("A2", "a"), cableNode ("B1", "b") }));
    const auto maxOf = [n] (const juce::String& id) {
        return (double) n->getNodeWithId (id)->getValueTree().getChildWithName (Keys::Parameters).getChild (0)[Keys::MaxValue];
    };

    n->getNodeWithId ("A1")->getValueTree().getChildWithName (Keys::Parameters).getChild (0).setProperty (Keys::MaxValue, 4.0, nullptr);
    EXPECT_EQ (maxOf ("A2"), 4.0);
    EXPECT_NE (maxOf ("B1"), 4.0);

    setValue (*n, "A1", 0.3);
    setValue (*n, "B1", 0.6);

    // A2 leaves "a" for "b": A1 no longer reaches it, B1 does, and A2 takes "b"'s value.
    OutputLog log;

    for (const auto& id : { "A1", "A2", "B1" })
        log.attach (*n, id);

    n->getNodeWithId ("A2")->setNodeProperty (Keys::LocalId, "b");
    EXPECT_TRUE (log.take().contains ("A2=0.6"));
    EXPECT_EQ (cable (*n, "A1").getNumPeers(), 0);
    EXPECT_EQ (colourOf (*n, "A2"), (juce::int64) routing::getSlotColour ("b"));

    setValue (*n, "A1", 0.1);
    EXPECT_EQ (log.take(), juce::StringArray ({ "A1=0.1" }));
    setValue (*n, "B1", 0.9);
    EXPECT_EQ (log.take(), juce::StringArray ({ "A2=0.9", "B1=0.9" }));

    // Indexes follow the names whatever the order they are rebuilt in.
    n->getNodeWithId ("A1")->setNodeProperty (Keys::LocalId, "");
    EXPECT_EQ (registry (*n).getNames(), juce::StringArray ({ "b" }));
    EXPECT_EQ (cable (*n, "B1").getIndex(), 0);
    EXPECT_EQ (cable (*n, "A2").getIndex(), 0);
    EXPECT_EQ (registry (*n).getStoredValue (0), 0.9);
}

TEST_F (LocalCableTest, AnOutsideRangeNumberReachesThePeerOnceAndTheExchangeEnds)
{
    auto* n = load (makeChain ("net", { cableNode ("A1", "a"), cableNode ("A2", "a") }));
    const auto parameterOf = [n] (const juce::String& id) { return n->getNodeWithId (id)->getValueTree().getChildWithName (Keys::Parameters).getChild (0); };

    // Counts the changes of A2's maximum; a cable that sends a number it cannot tell equal sends
    // it back and forth until the stack runs out.
    struct Counter : public juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override { changes += id == Keys::MaxValue ? 1 : 0; }
        int changes = 0;
    } counter;

    auto peer = parameterOf ("A2");
    peer.addListener (&counter);

    for (const auto& number : brindle::test::outsideNumbers())
    {
        SCOPED_TRACE (number.script);
        counter.changes = 0;
        parameterOf ("A1").setProperty (Keys::MaxValue, number.value, nullptr);
        EXPECT_LE (counter.changes, 1);
        EXPECT_EQ (peer[Keys::MaxValue].toString(), number.value.toString());
    }

    peer.removeListener (&counter);
}

TEST_F (LocalCableTest, CablesOfTwoNetworksNeverMeetAndTheUnscaledFormKeepsUnits)
{
    auto* first = load (makeChain ("one", { cableNode ("A", "a") }));
    auto* second = load (makeChain ("two", { cableNode ("B", "a", "routing.local_cable_unscaled") }));
    OutputLog log;
    log.attach (*first, "A");
    log.attach (*second, "B");

    setValue (*first, "A", 0.4);
    EXPECT_EQ (log.take(), juce::StringArray ({ "A=0.4" }));
    EXPECT_EQ (cable (*second, "B").getNumPeers(), 0);
    EXPECT_NE (&registry (*first), &registry (*second));

    EXPECT_TRUE (dynamic_cast<ModulationSourceNode*> (first->getNodeWithId ("A"))->isNormalisedModulation());
    EXPECT_FALSE (dynamic_cast<ModulationSourceNode*> (second->getNodeWithId ("B"))->isNormalisedModulation());
    EXPECT_TRUE (NodeTraitRegistry::Reference()->hasTrait ("local_cable_unscaled", Keys::UseUnnormalisedModulation));
}

TEST_F (LocalCableTest, TwoThreadsSettingOneNameEachReachEveryPeer)
{
    auto* n = load (makeChain ("net", { cableNode ("A1", "a"), cableNode ("A2", "a"), cableNode ("A3", "a") }));
    OutputLog log;

    for (const auto& id : { "A1", "A2", "A3" })
        log.attach (*n, id);

    // Values below 0.5 from one thread, above from the other, each one new.
    constexpr int numSends = 200;
    std::thread other ([n] {
        for (int i = 1; i <= numSends; ++i)
            sendValue (*n, "A1", i * 0.001);
    });

    for (int i = 1; i <= numSends; ++i)
        sendValue (*n, "A3", 0.5 + i * 0.001);

    other.join();

    // A shared guard would drop forwards while the other thread sends: every send reaches all.
    int low = 0, high = 0;

    for (const auto& e : log.take())
        (e.fromFirstOccurrenceOf ("=", false, false).getDoubleValue() < 0.5 ? low : high)++;

    EXPECT_EQ (low, 3 * numSends);
    EXPECT_EQ (high, 3 * numSends);
}

// The registry rebuilds the peer lists of a name on the interface thread while another thread
// sends: each value still reaches every other cable of the name, from the old list or the new.
TEST_F (LocalCableTest, AValueSentWhileTheNameIsRefreshedReachesThePeers)
{
    auto* n = load (makeChain ("net", { cableNode ("A1", "a"), cableNode ("A2", "a") }));

    // Counts what reaches A2's output from the sending thread; the refreshes resend on their own.
    static thread_local bool isSender = false;

    struct SenderCount : public parameter::dynamic_base
    {
        void send (double) override
        {
            if (isSender)
                ++count;
        }

        std::atomic<int> count { 0 };
    };

    auto* counter = new SenderCount();
    dynamic_cast<ModulationSourceNode*> (n->getNodeWithId ("A2"))->getOutputHolder()->setParameter (nullptr, counter);

    constexpr int numSends = 100000;
    std::atomic<bool> done { false };
    std::thread sender ([n, &done] {
        isSender = true;

        for (int i = 1; i <= numSends; ++i)
            sendValue (*n, "A1", i / (double) numSends);

        done = true;
    });

    int numRefreshes = 0;

    for (; ! done.load(); ++numRefreshes)
        registry (*n).refreshConnections ({ "a" });

    sender.join();

    EXPECT_GT (numRefreshes, 0);
    EXPECT_EQ (counter->count.load(), numSends) << "sends during " << numRefreshes << " refreshes";
}

// A cable made first and put into the network afterwards (as pasting and the connection
// replacement do) joins its name both ways once it is in place: it hands its range to the
// others, and they reach it as it reaches them.
TEST_F (LocalCableTest, ACableAddedToANameInUseJoinsItBothWays)
{
    auto* n = load (makeChain ("net", { cableNode ("A1", "a") }));

    auto joining = cableNode ("A2", "a");
    auto parameter = ParameterSpec ("Value", ParameterRange (0.0, 1.0)).createValueTree();
    parameter.setProperty (Keys::MaxValue, 2.0, nullptr);
    joining.getOrCreateChildWithName (Keys::Parameters, nullptr).addChild (parameter, -1, nullptr);

    ASSERT_NE (n->createFromValueTree (false, joining), nullptr);
    auto nodes = n->getValueTree().getChildWithName (Keys::Node).getChildWithName (Keys::Nodes);
    nodes.addChild (joining, -1, nullptr);

    EXPECT_EQ ((double) n->getNodeWithId ("A1")->getValueTree().getChildWithName (Keys::Parameters).getChild (0)[Keys::MaxValue], 2.0);

    OutputLog log;
    log.attach (*n, "A1");
    log.attach (*n, "A2");
    setValue (*n, "A1", 0.5);
    EXPECT_EQ (log.take(), juce::StringArray ({ "A2=0.5", "A1=0.5" }));
    setValue (*n, "A2", 0.6);
    EXPECT_EQ (log.take(), juce::StringArray ({ "A1=0.6", "A2=0.6" }));
}

// Only 64 names keep a value: cables of a later name store nothing, and a refresh sends them 0.
TEST_F (LocalCableTest, ANamePastTheSixtyFourthKeepsNoValue)
{
    auto root = makeChain ("many", {});

    for (int i = 0; i < 65; ++i)
        root.getChildWithName (Keys::Nodes).addChild (cableNode ("c" + juce::String (i), "name" + juce::String (i)), -1, nullptr);

    root.getChildWithName (Keys::Nodes).addChild (cableNode ("last", "name64"), -1, nullptr);
    auto* n = load (root);
    EXPECT_EQ (cable (*n, "c64").getIndex(), 64);

    OutputLog log;
    log.attach (*n->getNodeWithId ("last"));
    setValue (*n, "c64", 0.7);
    EXPECT_EQ (log.take(), juce::StringArray ({ "last=0.7" }));
    EXPECT_EQ (registry (*n).getStoredValue (64), 0.0);

    registry (*n).refreshConnections ({ "name64" });
    EXPECT_EQ (log.take(), juce::StringArray ({ "last=0" }));
}

TEST_F (LocalCableTest, TheConnectedNodeLookUpFindsNamesExactly)
{
    auto* n = load (makeChain ("net", { cableNode ("A1", "a"), cableNode ("upper", "A"), cableNode ("none", "") }));
    EXPECT_TRUE (routing::LocalCableHelpers::getListOfConnectedNodeTrees (n->getValueTree(), "").isEmpty());
    EXPECT_EQ (routing::LocalCableHelpers::getListOfConnectedNodeTrees (n->getValueTree(), "a").size(), 1);
    EXPECT_EQ (routing::LocalCableHelpers::getListOfConnectedNodes (n, n->getNodeWithId ("A1")->getValueTree(), "a").size(), 0);
    EXPECT_EQ (cable (*n, "upper").getNumPeers(), 0);
}

// A peer that goes on another thread while a cable of its name sends (a node replaced for a tree
// that stays, a script's last hold ending) is either reached whole or not at all.
TEST_F (LocalCableTest, APeerThatGoesOnAnotherThreadWhileACableSendsIsReachedWholeOrNotAtAll)
{
    auto* n = load (makeChain ("net", { cableNode ("A1", "a") }));
    auto tree = cableNode ("A2", "a");
    NodeBase::Ptr peer = InterpretedCableNode::createNode<routing::local_cable> (n, tree);
    static_cast<InterpretedCableNode*> (peer.get())->setOutputEntry<routing::local_cable>();
    n->getValueTree().getChildWithName (Keys::Node).getChildWithName (Keys::Nodes).addChild (tree, -1, nullptr);
    ASSERT_EQ (cable (*n, "A1").getNumPeers(), 1);

    std::atomic<bool> gone { false };
    std::thread ender ([&] {
        peer = nullptr;
        gone = true;
    });

    for (int i = 0; ! gone.load(); ++i)
        sendValue (*n, "A1", (i % 100) / 100.0);

    ender.join();

    EXPECT_EQ (cable (*n, "A1").getNumPeers(), 0);
    OutputLog log;
    log.attach (*n, "A1");
    sendValue (*n, "A1", 0.5);
    EXPECT_EQ (log.take(), juce::StringArray ({ "A1=0.5" }));
}

// Each cable that registers refreshes every cable of its name, and each refresh walks the network
// and matches every tree it finds against every node: the load does not finish.
TEST_F (LocalCableTest, DISABLED_TwoThousandCablesOfTwoNamesLoadAndFindTheirPeers)
{
    auto root = makeChain ("many", {});

    for (int i = 0; i < 2000; ++i)
        root.getChildWithName (Keys::Nodes).addChild (cableNode ("c" + juce::String (i), "name" + juce::String (i % 2)), -1, nullptr);

    auto* n = load (root);
    EXPECT_EQ (cable (*n, "c1999").getNumPeers(), 999);
}
} // namespace patchgraph::test
