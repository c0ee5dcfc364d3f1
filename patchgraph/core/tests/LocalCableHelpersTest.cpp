/*
 * Checks how LocalCableHelpers replaces a modulation or macro connection with a pair of cable
 * nodes that share a name, and how it lists, sorts and shows the nodes of a name. The builders at
 * the top make plain value trees, which most tests load as a network before handing one connection
 * child to create. The outcome is then read back from the network's own trees: node order,
 * connection targets, factory path and range. Connections have to be fetched from the loaded
 * network, since create works on that network and the connection passed with it.
 */
#include "patchgraph/core/routing/LocalCable.h"
#include "patchgraph/core/tests/NetworkTestSupport.h"
#include "tests/support/MessageLoop.h"

namespace patchgraph::test
{
namespace
{
using namespace routing;

// Each entry of targetNodes becomes one connection to that node's "Gain". The connections hang in
// a ModulationTargets child directly under the node, unlike a macro's, which sit inside its
// parameter.
juce::ValueTree modulator (const juce::String& id, std::initializer_list<juce::String> targetNodes)
{
    auto lfo = makeNode ("core.test_mod", id);
    juce::ValueTree targets (Keys::ModulationTargets);

    for (const auto& t : targetNodes)
    {
        juce::ValueTree c (Keys::Connection);
        c.setProperty (Keys::NodeId, t, nullptr);
        c.setProperty (Keys::ParameterId, "Gain", nullptr);
        targets.appendChild (c, nullptr);
    }

    lfo.appendChild (targets, nullptr);
    return lfo;
}

// A chain around the child with one macro parameter (0..maxValue) connected to node.Gain.
juce::ValueTree chainWithMacro (const juce::String& id, juce::ValueTree child, const juce::String& macroId, const juce::String& targetNode,
                                double maxValue = 1.0)
{
    auto chain = makeChain (id, { child });
    juce::ValueTree parameters (Keys::Parameters);
    juce::ValueTree m (Keys::Parameter);
    m.setProperty (Keys::ID, macroId, nullptr);
    m.setProperty (Keys::MinValue, 0.0, nullptr);
    m.setProperty (Keys::MaxValue, maxValue, nullptr);
    // The connection lies three levels below the chain: Parameters, then the parameter, then
    // Connections. Tests walk the same path to find it again.
    juce::ValueTree connections (Keys::Connections);
    juce::ValueTree c (Keys::Connection);
    c.setProperty (Keys::NodeId, targetNode, nullptr);
    c.setProperty (Keys::ParameterId, "Gain", nullptr);
    connections.appendChild (c, nullptr);
    m.appendChild (connections, nullptr);
    parameters.appendChild (m, nullptr);
    chain.appendChild (parameters, nullptr);
    return chain;
}

// Lists direct children only, in tree order, so a comparison checks positions as well as ids. A
// node without a Nodes child gives an empty list, because iterating an invalid tree yields
// nothing.
juce::StringArray childIds (const juce::ValueTree& nodeTree)
{
    juce::StringArray ids;

    for (auto c : nodeTree.getChildWithName (Keys::Nodes))
        ids.add (c[Keys::ID].toString());

    return ids;
}

using LocalCableHelpersTest = NetworkTest;
} // namespace

// A modulation connection becomes a pair of cables of the answer's name, the source cable right
// after the source, the target cable right before the target; only a trailing "_v" gives way
// to "_source" and "_target", and an answer without one still gives two ids.
TEST_F (LocalCableHelpersTest, AConnectionBecomesTwoCablesWithUniqueIds)
{
    struct Row
    {
        const char* answer;
        const char* sourceId;
        const char* targetId;
    };

    const Row rows[] = { { "lfo1_mod_v", "lfo1_mod_source", "lfo1_mod_target" },
                         { "cable", "cable_source", "cable_target" },
                         { "my_var_v", "my_var_source", "my_var_target" } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.answer);
        // The root id includes the answer, so the rows load under different root ids while the
        // nodes inside keep the same ones.
        auto* n = load (makeChain (juce::String ("root_") + row.answer, { modulator ("lfo1", { "gain1" }), makeNode ("core.test_gain", "gain1") }));
        const auto c = n->getNodeWithId ("lfo1")->getValueTree().getChildWithName (Keys::ModulationTargets).getChild (0);
        // The suggested name is built from the source's id and doesn't depend on the answer, so it
        // is the same for every row. It is read before create, which replaces this connection.
        EXPECT_EQ (LocalCableHelpers::getDefaultName (c), "lfo1_mod_v");

        LocalCableHelpers::create (*n, c, row.answer);

        const auto root = n->getRootNode()->getValueTree();
        EXPECT_EQ (childIds (root), juce::StringArray ({ "lfo1", row.sourceId, row.targetId, "gain1" }));

        // The source still has exactly one connection, but it now leads to the source cable's
        // Value instead of to gain1.
        const auto lfoTargets = n->getNodeWithId ("lfo1")->getValueTree().getChildWithName (Keys::ModulationTargets);
        ASSERT_EQ (lfoTargets.getNumChildren(), 1);
        EXPECT_EQ (lfoTargets.getChild (0)[Keys::NodeId].toString(), row.sourceId);
        EXPECT_EQ (lfoTargets.getChild (0)[Keys::ParameterId].toString(), "Value");

        // The target cable takes over the old connection: lfo1 drives the source cable, the shared
        // name carries the value across, and the target cable drives gain1.
        const auto target = root.getChildWithName (Keys::Nodes).getChildWithProperty (Keys::ID, juce::String (row.targetId));
        ASSERT_EQ (target.getChildWithName (Keys::ModulationTargets).getNumChildren(), 1);
        EXPECT_EQ (target.getChildWithName (Keys::ModulationTargets).getChild (0)[Keys::NodeId].toString(), "gain1");
        EXPECT_EQ (target[Keys::FactoryPath].toString(), "routing.local_cable");

        const auto value = target.getChildWithName (Keys::Parameters).getChild (0);
        EXPECT_EQ (value[Keys::ID].toString(), "Value");
        // No connection drives this Value, as the source cable reaches it by name, so it must not
        // be marked as automated.
        EXPECT_FALSE (value.hasProperty (Keys::Automated));
        EXPECT_EQ ((double) value[Keys::MaxValue], 1.0) << "a normalised source gives a scaled pair";
    }
}

// A second connection of the same name gets only a target cable, whose id is free.
TEST_F (LocalCableHelpersTest, ANameInUseAddsOnlyATargetCableWithAFreeId)
{
    auto* n = load (makeChain ("root", { modulator ("lfo1", { "gain1", "gain2" }), makeNode ("core.test_gain", "gain1"), makeNode ("core.test_gain", "gain2") }));
    // A ValueTree is a handle to shared data, so this one shows the changes both create calls
    // make.
    auto targets = n->getNodeWithId ("lfo1")->getValueTree().getChildWithName (Keys::ModulationTargets);

    LocalCableHelpers::create (*n, targets.getChild (0), "lfo1_mod_v");
    // Looked up by its target node rather than by index, because the first create has already
    // changed the list.
    const auto second = targets.getChildWithProperty (Keys::NodeId, "gain2");
    LocalCableHelpers::create (*n, second, "lfo1_mod_v");

    const auto ids = childIds (n->getRootNode()->getValueTree());
    // Six nodes: lfo1, gain1, gain2, one source cable and two target cables. A second source cable
    // would make it seven.
    EXPECT_EQ (ids.size(), 6);
    EXPECT_EQ (ids.indexOf ("lfo1_mod_source"), 1);

    // With false the comparison respects case, so ids that differ only in case count as different.
    juce::StringArray unique (ids);
    unique.removeDuplicates (false);
    EXPECT_EQ (unique.size(), ids.size()) << ids.joinIntoString (", ");

    EXPECT_EQ (targets.getNumChildren(), 1) << "the source keeps its one cable";
    // Three are the source cable and both target cables; lfo1 and the gains don't carry the name.
    EXPECT_EQ (LocalCableHelpers::getListOfConnectedNodeTrees (n->getValueTree(), "lfo1_mod_v").size(), 3);
}

// The macro of a container gets its cable as the container's first node.
TEST_F (LocalCableHelpersTest, AMacroCableStartsInsideItsContainer)
{
    auto* n = load (makeChain ("root", { chainWithMacro ("chain1", makeNode ("core.test_gain", "g1"), "Gain", "g1") }));
    const auto connection = n->getNodeWithId ("chain1")->getValueTree().getChildWithName (Keys::Parameters).getChild (0).getChildWithName (Keys::Connections).getChild (0);
    // A macro's suggestion joins the container's id and the parameter's id, where a modulation
    // source's has "_mod" after the node id.
    EXPECT_EQ (LocalCableHelpers::getDefaultName (connection), "chain1_Gain_v");

    LocalCableHelpers::create (*n, connection, "chain1_Gain_v");
    EXPECT_EQ (childIds (n->getNodeWithId ("chain1")->getValueTree()), juce::StringArray ({ "chain1_Gain_source", "chain1_Gain_target", "g1" }));
}

// Names come in natural order, blank ones left out.
TEST_F (LocalCableHelpersTest, TheNamesSortNaturallyWithoutBlanks)
{
    // This tree is never loaded as a network, so the nodes can hang directly under it and all
    // share the id "c"; only their LocalId differs.
    juce::ValueTree root (Keys::Network);

    for (auto name : { "b", "a10", "a2", "", "   ", "a2" })
    {
        auto node = makeNode ("routing.local_cable", "c");
        juce::ValueTree properties (Keys::Properties);
        juce::ValueTree p (Keys::Property);
        p.setProperty (Keys::ID, Keys::LocalId.toString(), nullptr);
        p.setProperty (Keys::Value, name, nullptr);
        properties.appendChild (p, nullptr);
        node.appendChild (properties, nullptr);
        root.appendChild (node, nullptr);
    }

    // "a2" was added twice and is listed once. Natural order compares 2 with 10 as numbers; plain
    // text order would put "a10" before "a2".
    EXPECT_EQ (LocalCableHelpers::getListOfLocalVariableNames (root), juce::StringArray ({ "a2", "a10", "b" }));
}
} // namespace patchgraph::test

namespace patchgraph::test
{
// A macro whose range is not 0..1 and matches its target's (within 0.001) passes its values on
// unscaled; otherwise the pair is scaled to 0..1.
TEST_F (LocalCableHelpersTest, AMacroOfTheTargetsRangeGivesAnUnscaledPair)
{
    struct Row
    {
        // Upper ends of the macro's and the target's range, both starting at 0. cableEnd is the
        // maximum expected on the target cable's Value.
        double macroEnd, targetEnd;
        const char* path;
        double cableEnd;
    };

    // In the second row the ends differ by 0.0005, which is within the tolerance, and the cable
    // gets the target's 2.0 rather than the macro's 2.0005. In the last they differ by 0.5, so the
    // pair is scaled and ends at 1.0.
    const Row rows[] = { { 2.0, 2.0, "routing.local_cable_unscaled", 2.0 },
                         { 2.0005, 2.0, "routing.local_cable_unscaled", 2.0 },
                         { 1.0, 2.0, "routing.local_cable", 1.0 },
                         { 1.5, 2.0, "routing.local_cable", 1.0 } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.macroEnd);
        auto gain = makeNode ("core.test_gain", "g1");
        juce::ValueTree gainParameters (Keys::Parameters);
        juce::ValueTree target (Keys::Parameter);
        // The id has to be "Gain", the parameter chainWithMacro connects to, for this range to be
        // the one compared with the macro's.
        target.setProperty (Keys::ID, "Gain", nullptr);
        target.setProperty (Keys::MinValue, 0.0, nullptr);
        target.setProperty (Keys::MaxValue, row.targetEnd, nullptr);
        gainParameters.appendChild (target, nullptr);
        gain.appendChild (gainParameters, nullptr);

        auto* n = load (makeChain ("root" + juce::String (row.macroEnd), { chainWithMacro ("chain1", gain, "M", "g1", row.macroEnd) }));
        const auto macroTree = n->getNodeWithId ("chain1")->getValueTree().getChildWithName (Keys::Parameters).getChild (0);
        LocalCableHelpers::create (*n, macroTree.getChildWithName (Keys::Connections).getChild (0), "x_v");

        const auto cable = n->getNodeWithId ("chain1")->getValueTree().getChildWithName (Keys::Nodes).getChildWithProperty (Keys::ID, "x_target");
        // Stops here if the cable is absent, as reading an invalid tree would only give empty
        // values in the checks below.
        ASSERT_TRUE (cable.isValid());
        EXPECT_EQ (cable[Keys::FactoryPath].toString(), row.path);
        EXPECT_EQ ((double) cable.getChildWithName (Keys::Parameters).getChild (0)[Keys::MaxValue], row.cableEnd);
    }
}
} // namespace patchgraph::test

namespace patchgraph::test
{
// Showing a name selects every node that carries it, and only those, unfolding what hides them.
TEST_F (LocalCableHelpersTest, ShowingANameSelectsItsNodesAndUnfoldsTheirContainers)
{
    // The cable's name is stored as a Property child under Properties, with LocalId as its id, not
    // as a property of the node itself.
    const auto named = [] (const juce::String& id, const juce::String& name) {
        auto t = makeNode ("routing.local_cable", id);
        juce::ValueTree p (Keys::Property);
        p.setProperty (Keys::ID, Keys::LocalId.toString(), nullptr);
        p.setProperty (Keys::Value, name, nullptr);
        t.getOrCreateChildWithName (Keys::Properties, nullptr).addChild (p, -1, nullptr);
        return t;
    };

    auto inner = makeChain ("inner", { named ("hidden", "a") });
    inner.setProperty (Keys::Folded, true, nullptr);
    auto* n = load (makeChain ("root", { inner, named ("open", "a"), named ("other", "b") }));
    // Selected beforehand, so that the check on "other" proves an earlier selection is dropped and
    // not just that "b" was never added.
    n->addToSelection (n->getNodeWithId ("other"), {});

    LocalCableHelpers::showAllOccurrences (*n, "a");
    // A missing property also reads as false, so this holds whether Folded is set to false or
    // removed.
    EXPECT_FALSE ((bool) n->getNodeWithId ("inner")->getValueTree()[Keys::Folded]);
    EXPECT_TRUE (n->isSelected (n->getNodeWithId ("hidden")));
    EXPECT_TRUE (n->isSelected (n->getNodeWithId ("open")));
    EXPECT_FALSE (n->isSelected (n->getNodeWithId ("other")));

    // A name that no node carries still replaces the selection, leaving "open" unselected.
    LocalCableHelpers::showAllOccurrences (*n, "nobody");
    EXPECT_FALSE (n->isSelected (n->getNodeWithId ("open")));
}
} // namespace patchgraph::test
