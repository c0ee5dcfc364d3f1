/*
 * Tests how a modulation source's output is bound to node parameters and bypass switches. The
 * helpers build value trees for a source and its connections, a network is loaded from them, and a
 * value given to the source's output holder by send() is then read back from the objects the nodes
 * wrap. On its way it goes either straight to the parameter's own target or through a chain that
 * maps it for each target. Connections are changed by editing the tree, by connectTo() or by
 * Parameter::addConnectionFrom(). An output has no target before the network is prepared, so tests
 * that load it unprepared prepare it before they send. Some tests send or read on a second thread
 * while the test thread rebinds the output.
 */
#include "patchgraph/core/tests/NetworkTestSupport.h"
#include "patchgraph/core/ConnectionBase.h"

#include <thread>

namespace patchgraph::test
{
namespace
{
// Builds a detached connection entry that names its target by node id and parameter id. A
// ValueTree is a handle to shared data, so a test that keeps the returned tree can later see what
// the network changed in it.
juce::ValueTree connection (const juce::String& nodeId, const juce::String& parameterId)
{
    juce::ValueTree c (Keys::Connection);
    c.setProperty (Keys::NodeId, nodeId, nullptr);
    c.setProperty (Keys::ParameterId, parameterId, nullptr);
    return c;
}

/** A modulation source (by default "mod") whose "ModulationTargets" hold the connections. */
juce::ValueTree modSource (std::initializer_list<juce::ValueTree> connections, const juce::String& id = "mod", const juce::String& path = "core.test_mod")
{
    auto t = makeNode (path, id);
    juce::ValueTree targets (Keys::ModulationTargets);

    // The loop copies handles, not data, so the caller's trees themselves become children. Index
    // -1 appends, which keeps the targets in the order of the list. A tree can have one parent at
    // a time, so each source needs connection trees of its own.
    for (auto c : connections)
        targets.addChild (c, -1, nullptr);

    t.addChild (targets, -1, nullptr);
    return t;
}

// An unknown id gives an invalid tree, whose properties read as void and so as false. A check that
// Automated is false would then pass without testing anything, so the id has to exist.
juce::ValueTree parameterTree (NodeBase* node, const juce::String& id)
{
    return node->getValueTree().getChildWithName (Keys::Parameters).getChildWithProperty (Keys::ID, id);
}

class ConnectionTest : public NetworkTest
{
protected:
    // Finds the source by the fixed id "mod" and gives null if there is no such node or it has
    // another type. Callers use the result unchecked, so their network must contain a source with
    // that id.
    InterpretedModNode* mod (DspNetwork* n) { return dynamic_cast<InterpretedModNode*> (n->getNodeWithId ("mod")); }

    // Reaches through the wrapper to the processing object, so a test sees what arrived in the
    // node and not what the parameter or its tree has stored. The inner cast is unchecked: the id
    // must name a node whose wrapped object can be read as a TestFilter.
    TestFilter& filter (DspNetwork* n, const juce::String& id)
    {
        return *static_cast<TestFilter*> (dynamic_cast<WrapperNode*> (n->getNodeWithId (id))->getWrappedObject());
    }

    // The same route for a TestGain. Its gain is read with load(), which lets a test look at it
    // while another thread may be sending.
    double gainOf (DspNetwork* n, const juce::String& id)
    {
        return static_cast<TestGain*> (dynamic_cast<WrapperNode*> (n->getNodeWithId (id))->getWrappedObject())->gain.load();
    }
};
} // namespace

TEST_F (ConnectionTest, ChainsMapTheSourceValueIntoEachTargetRange)
{
    struct Case
    {
        const char* name;
        double sourceStart, sourceEnd, sourceSkew, sourceStep, targetStart, targetEnd, targetSkew, targetStep;
        const char* parameter;
        // Given in the source's range, while expected is in the target's range. expectChain tells
        // whether a mapping object has to sit between the output and the parameter.
        double sent;
        bool expectChain;
        double expected;
    };

    // A skew of 0.2 raises the proportion to the power 1 / 0.2 = 5, so 0.5 becomes 0.03125 and the
    // result is 20 + 19980 * 0.03125 = 644.375. The assertion below checks this formula before the
    // table relies on it.
    const auto skewed = juce::NormalisableRange<double> (20.0, 20000.0, 0.0, 0.2).convertFrom0to1 (0.5);
    ASSERT_NEAR (skewed, 20.0 + 19980.0 * std::pow (0.5, 5.0), 1e-9);

    // The pair of "apart" rows brackets the tolerance within which two ranges count as equal: an
    // end 0.0005 off still binds directly and passes 0.5 on unchanged, an end 0.002 off gets a
    // chain and gives 0.5 * 1.002 = 0.501. With a skew of 2, a source value of 5 in 0 to 10
    // becomes 0.5 squared, 0.25. In the last row 2.5 lies halfway between two steps and is
    // expected to count as 2, hence 0.2.
    const Case cases[] = {
        { "skewed frequency", 0.0, 1.0, 1.0, 0.0, 20.0, 20000.0, 0.2, 0.0, "Freq", 0.5, true, skewed },
        { "equal range", 0.0, 1.0, 1.0, 0.0, 0.0, 1.0, 1.0, 0.0, "Gain", 0.5, false, 0.5 },
        { "skewed source", 0.0, 10.0, 2.0, 0.0, 0.0, 1.0, 1.0, 0.0, "Gain", 5.0, true, 0.25 },
        { "end 0.0005 apart", 0.0, 1.0, 1.0, 0.0, 0.0, 1.0005, 1.0, 0.0, "Gain", 0.5, false, 0.5 },
        { "end 0.002 apart", 0.0, 1.0, 1.0, 0.0, 0.0, 1.002, 1.0, 0.0, "Gain", 0.5, true, 0.501 },
        // Steps count from the range's start, which need not be a step from 0.
        { "stepped target at its start", 0.0, 1.0, 1.0, 0.0, 0.5, 10.5, 1.0, 1.0, "Freq", 0.0, true, 0.5 },
        { "stepped target a step in", 0.0, 1.0, 1.0, 0.0, 0.5, 10.5, 1.0, 1.0, "Freq", 0.1, true, 1.5 },
        { "stepped source a step in", 0.5, 10.5, 1.0, 1.0, 0.0, 1.0, 1.0, 0.0, "Gain", 1.5, true, 0.1 },
        { "stepped source from 0", 0.0, 10.0, 1.0, 1.0, 0.0, 1.0, 1.0, 0.0, "Gain", 2.5, true, 0.2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto source = modSource ({ connection ("f", c.parameter) });
        source.setProperty (Keys::MinValue, c.sourceStart, nullptr);
        source.setProperty (Keys::MaxValue, c.sourceEnd, nullptr);
        source.setProperty (Keys::SkewFactor, c.sourceSkew, nullptr);
        source.setProperty (Keys::StepSize, c.sourceStep, nullptr);

        // The case's index in the table makes the network id differ from case to case. The network
        // is loaded unprepared so that the target's range can still be changed before the output
        // is bound.
        auto* n = load (makeChain (juce::String ("net") + juce::String (&c - cases), { source, makeNode ("core.test_filter", "f") }), false);
        auto* f = n->getNodeWithId ("f");
        auto p = parameterTree (f, c.parameter);
        p.setProperty (Keys::MinValue, c.targetStart, nullptr);
        p.setProperty (Keys::MaxValue, c.targetEnd, nullptr);
        p.setProperty (Keys::SkewFactor, c.targetSkew, nullptr);
        p.setProperty (Keys::StepSize, c.targetStep, nullptr);

        n->setNumChannels (2);
        n->prepareToPlay (44100.0, 512.0);

        auto* output = mod (n)->getOutputHolder();
        // With equal ranges the output points at the parameter's own target object, so comparing
        // the two pointers shows whether a chain was put in between.
        auto* ownTarget = f->getParameterFromName (c.parameter)->getDynamicParameter();
        EXPECT_EQ (output->getTarget() != ownTarget, c.expectChain);

        output->send (c.sent);
        const auto& obj = filter (n, "f");
        EXPECT_NEAR (juce::String (c.parameter) == "Freq" ? obj.freq : obj.gain, c.expected, 1e-9);
    }
}

TEST_F (ConnectionTest, ChainsReachEveryTargetAndRawTargetsTakeTheSourceValue)
{
    const NodeTraitRegistry::Reference registry;
    // Marks Freq of this node type as a parameter that takes the source value unscaled. This comes
    // before the network is loaded, and the chain later reports it for target 40.
    NodeTraitRegistry::appendToNodeList ("test_unscaled", "Freq");

    juce::ValueTree children[41];
    std::vector<juce::ValueTree> connections;

    for (int i = 0; i < 40; ++i)
    {
        children[i] = makeNode ("core.test_gain", "g" + juce::String (i));
        connections.push_back (connection ("g" + juce::String (i), "Gain"));
    }

    children[40] = makeNode ("core.test_unscaled", "raw");
    auto source = modSource ({});
    // This is a handle to the source's own child, so connections added to it end up in the source.
    // The raw connection is added last and therefore becomes target 40, after gains 0 to 39.
    auto targets = source.getChildWithName (Keys::ModulationTargets);

    for (auto& c : connections)
        targets.addChild (c, -1, nullptr);

    targets.addChild (connection ("raw", "Freq"), -1, nullptr);

    auto root = makeChain ("net", { source });

    for (auto& c : children)
        root.getChildWithName (Keys::Nodes).addChild (c, -1, nullptr);

    auto* n = load (root);
    auto* chain = dynamic_cast<parameter::dynamic_chain<true>*> (mod (n)->getOutputHolder()->getTarget());
    ASSERT_NE (chain, nullptr);
    ASSERT_EQ (chain->getNumTargets(), 41);
    EXPECT_TRUE (chain->isUnscaled (40));

    // The gain parameters span 0 to 2, so 0.25 arrives there as 0.5, while the unscaled Freq gets
    // 0.25 itself.
    mod (n)->getOutputHolder()->send (0.25);

    for (int i = 0; i < 40; ++i)
        EXPECT_DOUBLE_EQ (gainOf (n, "g" + juce::String (i)), 0.5) << i;

    EXPECT_DOUBLE_EQ (filter (n, "raw").freq, 0.25);
}

TEST_F (ConnectionTest, AHolderSendsItsCurrentValueToANewTarget)
{
    auto* n = load (makeChain ("net", { modSource ({}), makeNode ("core.test_filter", "f") }));
    auto* output = mod (n)->getOutputHolder();
    // With no target the holder just keeps the value. Connecting afterwards must deliver 0.8 at
    // once, as nothing is sent again before the check.
    output->send (0.8);
    EXPECT_EQ (output->getTarget(), nullptr);

    mod (n)->connectTo (n->getNodeWithId ("f")->getParameterFromName ("Gain"), 0);
    EXPECT_DOUBLE_EQ (filter (n, "f").gain, 0.8);
}

TEST_F (ConnectionTest, AnUnpreparedSourceConnectsAtItsFirstPreparation)
{
    auto* n = load (makeChain ("net", { modSource ({}), makeNode ("core.test_gain", "g") }), false);
    auto* gain = n->getNodeWithId ("g")->getParameterFromName ("Gain");

    // Before preparation the connection already exists in the tree and marks the parameter as
    // automated, but the output stays unbound until prepareToPlay().
    auto result = mod (n)->connectTo (gain, 0);
    ASSERT_NE (dynamic_cast<ConnectionBase*> (result.getObject()), nullptr);
    EXPECT_TRUE ((bool) gain->getTreeWithValue()[Keys::Automated]);
    EXPECT_EQ (mod (n)->getOutputHolder()->getTarget(), nullptr);

    n->setNumChannels (2);
    n->prepareToPlay (44100.0, 512.0);
    EXPECT_NE (mod (n)->getOutputHolder()->getTarget(), nullptr);

    // The same target twice: two objects for the one tree.
    auto again = mod (n)->connectTo (gain, 0);
    EXPECT_EQ (mod (n)->getModulationTargetTree().getNumChildren(), 1);
    // The first result is still held here, so its address can't have been reused and the two
    // pointers really stand for two objects.
    EXPECT_NE (again.getObject(), result.getObject());
}

TEST_F (ConnectionTest, StoredConnectionsBindWhenTheTargetsArriveAndDropOldRangeKeys)
{
    // Shares its data with the tree given to the network, which is why the removed keys can be
    // checked on it after loading. Had its range of 0 to 0.5 been applied, 0.75 would give 0.375;
    // the parameter's own range gives 1.5.
    auto old = connection ("g", "Gain");
    old.setProperty (Keys::MinValue, 0.0, nullptr);
    old.setProperty (Keys::MaxValue, 0.5, nullptr);
    old.setProperty (Keys::Enabled, true, nullptr);

    auto* n = load (makeChain ("net", { modSource ({ old, connection ("late", "Gain") }), makeNode ("core.test_gain", "g") }));
    EXPECT_FALSE (old.hasProperty (Keys::MaxValue));
    EXPECT_FALSE (old.hasProperty (Keys::Enabled));
    // The connection that can be resolved marks its parameter even though the output as a whole is
    // still unbound because of the other one.
    EXPECT_TRUE ((bool) parameterTree (n->getNodeWithId ("g"), "Gain")[Keys::Automated]);

    // A connection to a node that is not there yet leaves the output unconnected ...
    EXPECT_EQ (mod (n)->getOutputHolder()->getTarget(), nullptr);

    // ... until the node arrives and the post-initialisation callbacks have run.
    n->createAndAdd ("core.test_gain", "late", juce::var (n->getRootNode()));
    EXPECT_TRUE ((bool) parameterTree (n->getNodeWithId ("late"), "Gain")[Keys::Automated]);

    n->prepareToPlay (44100.0, 512.0);
    mod (n)->getOutputHolder()->send (0.75);
    EXPECT_DOUBLE_EQ (gainOf (n, "g"), 1.5);
    EXPECT_DOUBLE_EQ (gainOf (n, "late"), 1.5);
}

TEST_F (ConnectionTest, DeletingATargetRemovesItsConnectionButMovingItKeepsIt)
{
    auto* n = load (makeChain ("net", { modSource ({ connection ("g", "Gain") }), makeChain ("inner", {}), makeNode ("core.test_gain", "g") }));
    auto targets = mod (n)->getModulationTargetTree();
    auto gainTree = parameterTree (n->getNodeWithId ("g"), "Gain");

    // The connection refers to the node by id, so a new parent leaves it valid. Moving a node must
    // therefore not be handled like deleting it.
    n->getNodeWithId ("g")->setParent (juce::var (n->getNodeWithId ("inner")), -1);
    EXPECT_EQ (targets.getNumChildren(), 1);
    EXPECT_TRUE ((bool) gainTree[Keys::Automated]);

    // The handles taken before the removal keep the node's tree data alive, so Automated can still
    // be read once the node has left the network.
    auto nodeTree = n->getNodeWithId ("g")->getValueTree();
    nodeTree.getParent().removeChild (nodeTree, nullptr);
    EXPECT_EQ (targets.getNumChildren(), 0);
    EXPECT_FALSE ((bool) gainTree[Keys::Automated]);
    EXPECT_EQ (mod (n)->getOutputHolder()->getTarget(), nullptr);
}

TEST_F (ConnectionTest, BypassConnectionsSwitchOnlySoftBypassContainers)
{
    auto* n = load (makeChain ("net", { modSource ({ connection ("plain", Keys::Bypassed.toString()) }), makeNode ("core.test_gain", "plain"),
                                        makeNode ("container.soft_bypass", "soft") }));
    auto* plain = n->getNodeWithId ("plain");
    EXPECT_EQ (mod (n)->getOutputHolder()->getTarget(), nullptr);
    EXPECT_TRUE (n->getErrorHandler().getErrorMessage (plain).isNotEmpty());

    auto targets = mod (n)->getModulationTargetTree();
    // Adding a valid connection doesn't help while the bad one is still in the list: the error
    // stays and the output remains without a target for both.
    targets.addChild (connection ("plain", "Gain"), -1, nullptr);
    EXPECT_EQ (n->getErrorHandler().getErrorMessage (plain), "plain - Can't add a bypass here");
    EXPECT_EQ (mod (n)->getOutputHolder()->getTarget(), nullptr);

    targets.removeAllChildren (nullptr);
    targets.addChild (connection ("soft", Keys::Bypassed.toString()), -1, nullptr);

    auto* soft = n->getNodeWithId ("soft");
    auto* output = mod (n)->getOutputHolder();
    ASSERT_NE (dynamic_cast<NodeBase::DynamicBypassParameter*> (output->getTarget()), nullptr);

    // Values from 0.5 to 1.0, both ends included, keep the container active, and values outside
    // bypass it. The 0.75 in between switches it back on, so that 1.01 has to cause a real change.
    for (auto [value, bypassed] : { std::pair { 0.5, false }, { 1.0, false }, { 0.49, true }, { 0.75, false }, { 1.01, true } })
    {
        output->send (value);
        EXPECT_EQ (soft->isBypassed(), bypassed) << value;
    }
}

TEST_F (ConnectionTest, AddConnectionFromConnectsOnceAndRemoves)
{
    auto* n = load (makeChain ("net", { modSource ({}), makeNode ("core.test_gain", "g") }));
    auto* gain = n->getNodeWithId ("g")->getParameterFromName ("Gain");
    auto tree = gain->getTreeWithValue();

    // Describes the source end of a connection. With automated true the id names a modulation
    // source; with false, the id and ParameterId name a parameter as the source, which is how "g"
    // leads back to the gain itself. The returned var holds the reference to the new object.
    const auto description = [] (bool automated, const juce::String& id) {
        auto* o = new juce::DynamicObject();
        o->setProperty (Keys::Automated, automated);
        o->setProperty (Keys::ID, id);
        o->setProperty (Keys::ParameterId, "Gain");
        return juce::var (o);
    };

    // A source that is not there changes nothing.
    EXPECT_TRUE (Parameter::addConnectionFrom (gain, description (true, "nothing")).isUndefined());
    EXPECT_FALSE ((bool) tree[Keys::Automated]);

    // Nor does connecting a parameter to itself.
    EXPECT_TRUE (Parameter::addConnectionFrom (gain, description (false, "g")).isUndefined());
    EXPECT_FALSE ((bool) tree[Keys::Automated]);

    auto c = Parameter::addConnectionFrom (gain, description (true, "mod"));
    auto* connectionObject = dynamic_cast<ConnectionBase*> (c.getObject());
    ASSERT_NE (connectionObject, nullptr);
    EXPECT_TRUE ((bool) tree[Keys::Automated]);
    EXPECT_EQ (connectionObject->getTarget(), gain);
    EXPECT_EQ (connectionObject->getSourceNode (true), mod (n));
    EXPECT_EQ (connectionObject->getConnectionType(), ConnectionBase::Modulation);

    // A duplicate is refused with an undefined result here, unlike connectTo(), which hands out
    // another object for the existing tree.
    EXPECT_TRUE (Parameter::addConnectionFrom (gain, description (true, "mod")).isUndefined());
    EXPECT_EQ (mod (n)->getModulationTargetTree().getNumChildren(), 1);

    // An empty description removes the connection. The raw connectionObject pointer stays usable
    // afterwards because c still holds a reference, so the object can report that it is
    // disconnected.
    Parameter::addConnectionFrom (gain, {});
    EXPECT_FALSE ((bool) tree[Keys::Automated]);
    EXPECT_FALSE (connectionObject->isConnected());
    EXPECT_EQ (connectionObject->getSourceNode (false), nullptr);
    EXPECT_EQ (mod (n)->getModulationTargetTree().getNumChildren(), 0);
}

// A connection drives the node past the parameter's stored value. Once it is gone, a value set
// through the tree reaches the node, also the value the tree already held before the connection
// moved the node away from it.
TEST_F (ConnectionTest, AValueSetAfterTheConnectionWentReachesTheNodeAlsoWhenTheTreeHeldIt)
{
    struct Case
    {
        const char* name;
        double before, after;
    };

    // The first row is the delicate one: the tree still holds 0.3 while the node sits at 0.5, so a
    // comparison with the stored value alone would find no change and leave the node where it is.
    const Case cases[] = {
        { "the value the tree held", 0.3, 0.3 },
        { "a new value", 0.3, 0.7 },
    };

    for (const auto& c : cases)
    {
        auto* n = load (makeChain ("net", { modSource ({}), makeNode ("core.test_gain", "g") }));
        auto* gain = n->getNodeWithId ("g")->getParameterFromName ("Gain");
        gain->setValueSync (c.before);
        ASSERT_DOUBLE_EQ (gainOf (n, "g"), c.before) << c.name;

        auto* o = new juce::DynamicObject();
        o->setProperty (Keys::Automated, true);
        o->setProperty (Keys::ID, "mod");
        o->setProperty (Keys::ParameterId, "Gain");
        ASSERT_TRUE (Parameter::addConnectionFrom (gain, juce::var (o)).isObject()) << c.name;
        mod (n)->getOutputHolder()->send (0.25);
        ASSERT_DOUBLE_EQ (gainOf (n, "g"), 0.5) << c.name;

        Parameter::addConnectionFrom (gain, {});
        ASSERT_FALSE ((bool) gain->getTreeWithValue()[Keys::Automated]) << c.name;

        // The value has to arrive in three places: the processing object, the parameter and the
        // tree.
        gain->setValueSync (c.after);
        EXPECT_DOUBLE_EQ (gainOf (n, "g"), c.after) << c.name;
        EXPECT_DOUBLE_EQ (gain->getValue(), c.after) << c.name;
        EXPECT_DOUBLE_EQ ((double) gain->getTreeWithValue()[Keys::Value], c.after) << c.name;
    }
}

TEST_F (ConnectionTest, ChainsAreRebuiltWhileValuesFlow)
{
    auto* n = load (makeChain ("net", { modSource ({ connection ("g", "Gain") }), makeNode ("core.test_gain", "g"), makeNode ("core.test_gain", "h") }));
    auto* output = mod (n)->getOutputHolder();
    auto range = parameterTree (n->getNodeWithId ("g"), "Gain");
    std::atomic<bool> running { true };

    std::thread audio ([&] {
        while (running.load())
            for (int i = 0; i < 64; ++i)
                output->send (i / 64.0);
    });

    for (int i = 0; i < 200; ++i)
    {
        // Two kinds of change are mixed while the other thread sends: the skew flips on each pass,
        // and h is connected on every third pass and disconnected on the two after it, the second
        // time with nothing left to remove.
        range.setProperty (Keys::SkewFactor, i % 2 == 0 ? 0.3 : 1.0, nullptr);
        auto* other = n->getNodeWithId ("h")->getParameterFromName ("Gain");

        if (i % 3 == 0)
            mod (n)->connectTo (other, 0);
        else
            Parameter::addConnectionFrom (other, {});
    }

    running = false;
    // Joining before the last send matters, since a late value from the loop could otherwise
    // overwrite it. The last pass, i = 199, leaves a skew of 1 and h disconnected; 1.0 maps to the
    // range's end, 2.0.
    audio.join();

    output->send (1.0);
    EXPECT_NEAR (gainOf (n, "g"), 2.0, 1e-9);
}
TEST_F (ConnectionTest, TheOutputValueReadsWholeWhileTheNotifyingThreadRebindsIt)
{
    auto* n = load (makeChain ("net", { modSource ({ connection ("g", "Gain") }), makeNode ("core.test_gain", "g"), makeNode ("core.test_gain", "h") }));
    auto* output = mod (n)->getOutputHolder();
    output->send (0.25);

    // The interface reads the value while a script's connection changes rebind the output; a
    // target that was just swapped in holds 0 until the rebind sends it the value.
    std::atomic<bool> running { true };
    // Counted on the reading thread and checked after the join, which keeps the assertion on the
    // test thread. Each pass reads the value once and compares that one copy with both permitted
    // values.
    std::atomic<int> numTorn { 0 };
    std::thread interface ([&] {
        while (running.load())
            if (const auto v = output->getLastValue(); v != 0.25 && v != 0.0)
                ++numTorn;
    });

    auto* other = n->getNodeWithId ("h")->getParameterFromName ("Gain");

    for (int i = 0; i < 100; ++i)
    {
        mod (n)->connectTo (other, 0);
        Parameter::addConnectionFrom (other, {});
    }

    // Ends with h connected. Nothing has been sent since the 0.25 at the start, so h can match g
    // only if the rebind itself passed the value on.
    mod (n)->connectTo (other, 0);
    running = false;
    interface.join();

    EXPECT_EQ (numTorn.load(), 0);
    EXPECT_DOUBLE_EQ (output->getLastValue(), 0.25);
    EXPECT_NEAR (gainOf (n, "h"), gainOf (n, "g"), 1e-12);
}

// A cable only passes the value on: the connection belongs to the modulation source behind its
// cables, and is updated at the rate of the container that holds that source and the target.
TEST_F (ConnectionTest, AConnectionOutOfCablesBelongsToTheSourceBehindThem)
{
    const auto cable = [] (const juce::String& id, std::initializer_list<juce::ValueTree> connections) {
        return modSource (connections, id, "routing.local_cable");
    };

    // Processes its children in blocks of 64, which gives connections that stay inside it an
    // update rate of 64. Connections whose real source lies outside run at the 512 of the outer
    // chain.
    auto inner = makeNode ("container.fix64_block", "inner");
    auto innerNodes = inner.getOrCreateChildWithName (Keys::Nodes, nullptr);

    for (auto child : { cable ("c1", { connection ("c2", "Value") }), cable ("c2", { connection ("g", "Gain") }), cable ("loose", { connection ("h", "Gain") }),
                        cable ("ringA", { connection ("ringB", "Value") }), cable ("ringB", { connection ("ringA", "Value") }),
                        modSource ({ connection ("h", "Gain") }, "innerMod"), makeNode ("core.test_gain", "g"), makeNode ("core.test_gain", "h"),
                        makeNode ("core.test_gain", "k") })
        innerNodes.addChild (child, -1, nullptr);

    juce::ValueTree macro (Keys::Parameter, { { Keys::ID, "M" }, { Keys::MinValue, 0.0 }, { Keys::MaxValue, 1.0 }, { Keys::Value, 0.5 } });
    macro.getOrCreateChildWithName (Keys::Connections, nullptr).addChild (connection ("k", "Gain"), -1, nullptr);
    inner.getOrCreateChildWithName (Keys::Parameters, nullptr).addChild (macro, -1, nullptr);

    auto* n = load (makeChain ("net", { modSource ({ connection ("c1", "Value") }), inner }));
    n->setCpuProfiling (true);
    IndexedBlock block (2, 512);
    n->process (block.data);

    // Wraps an existing connection tree in an object of its own. For a modulation source the index
    // picks one of its targets; a node without ModulationTargets is asked for the parameter at
    // that index and that parameter's first connection.
    const auto connectionOf = [n] (const juce::String& sourceId, int index) {
        const auto source = n->getNodeWithId (sourceId)->getValueTree();
        const auto targets = source.getChildWithName (Keys::ModulationTargets);
        const auto tree = targets.isValid() ? targets.getChild (index) : source.getChildWithName (Keys::Parameters).getChild (index).getChildWithName (Keys::Connections).getChild (0);
        return juce::ReferenceCountedObjectPtr<ConnectionBase> (new ConnectionBase (n, tree));
    };

    struct Case
    {
        const char* source;
        const char* resolved;
        int updateRate;
    };

    // c1 and c2 sit inside the container with their targets, yet get 512: the rate follows the
    // source behind them, mod, which is outside. In the ring the search for a source has to end
    // although each cable leads to the other, and gives null and a rate of 0.
    const Case cases[] = {
        { "mod", "mod", 512 },          // straight into a cable inside the fixed-block container
        { "c1", "mod", 512 },           // one cable behind the source
        { "c2", "mod", 512 },           // two cables behind the source
        { "loose", nullptr, 0 },        // a cable nothing drives has no source
        { "ringA", nullptr, 0 },        // nor have cables that only drive each other
        { "innerMod", "innerMod", 64 }, // both ends inside the container
        { "inner", "inner", 64 },       // the container's own parameter drives a node inside it
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.source);
        auto connection = connectionOf (c.source, 0);
        // Without resolving, the source is the node that holds the connection, even if it is a
        // cable.
        EXPECT_EQ (connection->getSourceNode (false), n->getNodeWithId (c.source));
        EXPECT_EQ (connection->getSourceNode (true), c.resolved != nullptr ? n->getNodeWithId (c.resolved) : nullptr);
        EXPECT_EQ (connection->getUpdateRate(), c.updateRate);
    }
}
} // namespace patchgraph::test

namespace patchgraph::test
{
// While the audio thread sends the output's values with every block, this thread moves the
// output from one target to the other: no block allocates and the last target takes the value.
TEST_F (ConnectionTest, AnOutputMovedBetweenTargetsWhileTheAudioThreadSendsReachesTheLastOne)
{
    auto* n = load (makeChain ("net", { modSource ({ connection ("a", "Gain") }), makeNode ("core.test_gain", "a"),
                                        makeNode ("core.test_gain", "b") }));
    auto* output = mod (n)->getOutputHolder();
    auto targets = n->getNodeWithId ("mod")->getValueTree().getChildWithName (Keys::ModulationTargets);
    output->send (0.25);
    const auto expected = gainOf (n, "a");
    // If b already had the expected gain, the final check would pass even when the value had not
    // reached it.
    ASSERT_NE (gainOf (n, "b"), expected);

    NetworkBlockThread audio (*n, [output] (int) { output->send (0.25); });

    // Runs for at least 200 moves and until 100 blocks were processed, so that moves and sends
    // overlap even if the audio thread starts late. Each move also leaves the output without a
    // target for a moment.
    for (int i = 0; i < 200 || audio.getNumBlocks() < 100; ++i)
    {
        targets.removeAllChildren (nullptr);
        targets.addChild (connection (i % 2 == 0 ? "b" : "a", "Gain"), -1, nullptr);
    }

    // The number of passes depends on the audio thread, so the last target of the loop isn't
    // known. The move to b is made explicitly, and waiting for two more blocks lets the audio
    // thread run with it before it stops.
    targets.removeAllChildren (nullptr);
    targets.addChild (connection ("b", "Gain"), -1, nullptr);
    audio.waitForBlocks (2);
    audio.stop();
    EXPECT_EQ (audio.getNumAllocations(), 0);
    EXPECT_DOUBLE_EQ (gainOf (n, "b"), expected);
}
} // namespace patchgraph::test
