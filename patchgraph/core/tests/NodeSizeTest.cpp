/*
 * Checks the pixel sizes that nodes and containers report for the canvas. The tests load small
 * networks built from value trees, change properties such as folding, comments or locking, and
 * read the bounds again. The expected sizes build on each other: a knob grid gives the node's
 * size, comment and error areas are added around it, and a container adds its frame around its
 * children. Widths that depend on an id are measured with the same bold font instead of being
 * written as numbers. The help layout function and the editor makers are static hooks that outlast
 * a test, so they are cleared again at the end.
 */
#include "patchgraph/core/NodeEditorMakers.h"
#include "engine/core/CompiledTypefaces.h"
#include "patchgraph/core/tests/NetworkTestSupport.h"
#include "tests/support/MessageLoop.h"

namespace patchgraph::test
{
namespace
{
// Builds the tree by hand so that a test can choose the parameter count freely. The ids run P0, P1
// and so on, so they are unique within the chain, and the null undo manager keeps the changes out
// of any undo history.
juce::ValueTree chainWithMacros (const juce::String& id, int numMacros)
{
    auto chain = makeChain (id, {});
    juce::ValueTree parameters (Keys::Parameters);

    for (int i = 0; i < numMacros; ++i)
    {
        juce::ValueTree p (Keys::Parameter);
        p.setProperty (Keys::ID, "P" + juce::String (i), nullptr);
        p.setProperty (Keys::Value, 0.0, nullptr);
        parameters.addChild (p, -1, nullptr);
    }

    chain.addChild (parameters, -1, nullptr);
    return chain;
}

juce::Rectangle<int> gridSize (const NodeBase& n)
{
    return NodeBase::getParameterGridBounds (n, {});
}

class NodeSizeTest : public NetworkTest
{
protected:
    // Runs after a failed ASSERT too, as the fixture is destroyed either way, so a layout function
    // set by one test can't change the comment heights of the next.
    ~NodeSizeTest() override { HelpManager::setLayoutFunction ({}); }
};
} // namespace

// The grid takes as many columns as the count divides into, capped, plus the margins of 10.
TEST_F (NodeSizeTest, TheKnobGridFollowsTheParameterCount)
{
    struct Row
    {
        int numParameters, width, height;
    };

    // With knobs, the width is 100 per column plus 20 and the height 76 per row plus 34. Seven
    // knobs take 4 columns and 2 rows: 4 * 100 + 20 = 420 and 2 * 76 + 34 = 186. Eleven take 5
    // columns, the most used here, and 3 rows: 520 by 262. Without knobs the size is a fixed 276
    // by 44.
    const Row rows[] = { { 0, 276, 44 }, { 1, 120, 110 }, { 2, 220, 110 }, { 5, 520, 110 }, { 6, 320, 186 }, { 7, 420, 186 }, { 8, 420, 186 }, { 11, 520, 262 }, { 13, 520, 262 } };

    auto root = makeChain ("root", {});

    for (const auto& row : rows)
        root.getChildWithName (Keys::Nodes).appendChild (chainWithMacros ("c" + juce::String (row.numParameters), row.numParameters), nullptr);

    auto* n = load (root);

    for (const auto& row : rows)
    {
        // Names the parameter count in a failure message, as the checks below are the same lines
        // for each row.
        SCOPED_TRACE (row.numParameters);
        auto* node = n->getNodeWithId ("c" + juce::String (row.numParameters));
        ASSERT_NE (node, nullptr);
        ASSERT_EQ (node->getNumParameters(), row.numParameters);
        EXPECT_EQ (gridSize (*node), juce::Rectangle<int> (0, 0, row.width, row.height));

        // The id's row is at least 128 wide.
        EXPECT_EQ (NodeBase::addHelpAndErrorArea (*node, gridSize (*node)), juce::Rectangle<int> (0, 0, juce::jmax (128, row.width), row.height));
    }

    // A node that runs an embedded network has the taller header.
    auto* other = load (makeChain ("other", {}), false);
    auto* empty = n->getNodeWithId ("c0");
    empty->setEmbeddedNetwork (other);
    // Still no knobs, so the width stays 276; the embedded network alone raises the height from 44
    // to 68.
    EXPECT_EQ (gridSize (*empty), juce::Rectangle<int> (0, 0, 276, 68));
}

// A wrapper node sizes itself by both rules; its extra component widens and heightens the grid.
TEST_F (NodeSizeTest, AWrapperNodeIsSizedByItsKnobsAndItsEditor)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "g1"), makeNode ("core.test_recorder", "r1") }));
    auto* gain = dynamic_cast<WrapperNode*> (n->getNodeWithId ("g1"));
    ASSERT_NE (gain, nullptr);

    // One knob gives 120 by 110 as in the table above. The start position is passed on unchanged
    // as the top left corner.
    EXPECT_EQ (NodeBase::getParameterGridBounds (*gain, { 5, 7 }), juce::Rectangle<int> (5, 7, 120, 110));
    // The canvas bounds also have to hold the id's row, so the 120 of the grid becomes 128.
    EXPECT_EQ (gain->getBoundsInCanvas ({ 5, 7 }), juce::Rectangle<int> (5, 7, 128, 110));
    // Without knobs and without an extra component the node has the size of the table's zero row.
    EXPECT_EQ (n->getNodeWithId ("r1")->getBoundsInCanvas ({}), juce::Rectangle<int> (0, 0, 276, 44));

    gain->setExtraComponentFactory ([] (void*, norvo::PooledUIUpdater*) {
        auto* c = new juce::Component();
        c->setSize (300, 40);
        return c;
    });

    auto* wide = dynamic_cast<WrapperNode*> (n->createFromValueTree (false, makeNode ("core.test_gain", "g2"), true));
    wide->setExtraComponentFactory ([] (void*, norvo::PooledUIUpdater*) {
        auto* c = new juce::Component();
        c->setSize (300, 40);
        return c;
    });
    // The component's 300 is wider than the single knob's 100, so the width is 300 + 20. Its
    // height of 40 takes 50 with the gap, and 14 + 76 + 20 is the 110 of one row of knobs, 160 in
    // all.
    EXPECT_EQ (wide->getBoundsInCanvas ({}), juce::Rectangle<int> (0, 0, 320, 50 + 14 + 76 + 20));
}

// Folding keeps the id's row; a comment goes to the right, or below in a horizontal serial
// container; an error makes room for its text.
TEST_F (NodeSizeTest, FoldingCommentsAndErrorsChangeTheRoom)
{
    // A constant height of 50 makes the comment's room independent of how the text would really be
    // laid out.
    HelpManager::setLayoutFunction ([] (const juce::String&, juce::Colour, norvo::MarkdownDatabaseHolder*, float) { return 50.0f; });

    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "g1"), makeNode ("core.test_gain", "g2"),
                                         makeNode ("core.test_gain", "a_node_with_a_rather_long_identifier") }));
    auto* g1 = n->getNodeWithId ("g1");
    auto* g2 = n->getNodeWithId ("g2");

    g1->getValueTree().setProperty (Keys::Folded, true, nullptr);
    // Only the header's 24 remain of the 110, while the minimum width of 128 still holds.
    EXPECT_EQ (g1->getBoundsInCanvas ({}), juce::Rectangle<int> (0, 0, 128, 24));

    const juce::Font bold (norvo::CompiledTypefaces::getLatoBold());
    const auto longId = n->getNodeWithId ("a_node_with_a_rather_long_identifier");
    // The id's row needs the width of its text at a height of 14 plus 96. The cast cuts off the
    // fraction, and the ASSERT below makes sure that the text, not the minimum of 128, decides the
    // width.
    const auto w0 = (int) (bold.withHeight (14.0f).getStringWidthFloat (longId->getId()) + 96.0f);
    ASSERT_GT (w0, 128);
    longId->getValueTree().setProperty (Keys::Folded, true, nullptr);
    EXPECT_EQ (longId->getBoundsInCanvas ({}).getWidth(), w0);

    g2->getValueTree().setProperty (Keys::Comment, "A comment", nullptr);
    // Lets the message loop run for 50 ms after the property change, before the help height and
    // width are read.
    brindle::test::runMessageLoopFor (50);
    const auto& help = g2->getHelpManager();
    ASSERT_EQ (help.getHelpHeight(), 50.0f);
    // The comment's room is its text width plus 30. The width is read from the help manager, so
    // the expectation follows whatever width it uses.
    const auto commentWidth = juce::roundToInt (help.getHelpWidth() + 30.0f);
    EXPECT_EQ (g2->getBoundsInCanvas ({}), juce::Rectangle<int> (0, 0, 128 + commentWidth, 110));
    // Taking the help area off again has to give back the node's own size, 128 by 110.
    EXPECT_EQ (NodeBase::getBoundsWithoutHelp (*g2, g2->getBoundsInCanvas ({})), juce::Rectangle<int> (0, 0, 128, 110));

    // Hidden, the comment keeps a small button's room.
    g2->getHelpManager().setHidden (true);
    // Of the comment's room only the extra 30 stay: 128 + 30 = 158.
    EXPECT_EQ (g2->getBoundsInCanvas ({}), juce::Rectangle<int> (0, 0, 158, 110));
    g2->getHelpManager().setHidden (false);

    // In a chain laid out horizontally it goes below.
    n->getRootNode()->setNodeProperty (Keys::IsVertical, false);
    // Below the node the two widths no longer add up, so the wider one counts. The height grows by
    // the comment's 50 plus 20.
    EXPECT_EQ (g2->getBoundsInCanvas ({}), juce::Rectangle<int> (0, 0, juce::jmax (128, commentWidth), 110 + 70));
    EXPECT_EQ (NodeBase::getBoundsWithoutHelp (*g2, g2->getBoundsInCanvas ({})).getHeight(), 110);

    n->getErrorHandler().addError (g1, Error { Error::InitialisationError, 0, 0 }, "broken");
    // g1 is still folded from the start of the test, where it was 24 high; the error's text
    // accounts for the other 126.
    EXPECT_EQ (g1->getBoundsInCanvas ({}), juce::Rectangle<int> (0, 0, 128, 150));
}

// The routing nodes that wrap an object reach the in-node editors through the same table as the
// library's nodes, and a node's component comes from the node-component maker.
TEST_F (NodeSizeTest, RoutingNodesAskTheMakerTableForTheirEditors)
{
    int asked = 0;
    NodeEditorMakers::setFallbackEditorMaker ([&] (const EditorSource& source, norvo::PooledUIUpdater*) -> juce::Component* {
        ++asked;
        // The source carries no slot for these routing nodes, so a maker must not rely on having
        // one.
        EXPECT_EQ (source.slot, nullptr);
        auto* c = new juce::Component();
        c->setSize (256, 28);
        return c;
    });

    NodeBase* madeFor = nullptr;
    NodeEditorMakers::setNodeComponentMaker ([&] (NodeBase& node) {
        madeFor = &node;
        return new juce::Component();
    });

    auto* n = load (makeChain ("root", { makeNode ("routing.event_data_reader", "reader"), makeNode ("routing.ms_encode", "ms") }));
    auto* reader = n->getNodeWithId ("reader");
    ASSERT_NE (reader, nullptr);
    // The height is the component's 28 plus a gap of 10, the same gap that turns 40 into 50 for a
    // wrapper node.
    EXPECT_EQ (reader->getExtraComponentBounds(), juce::Rectangle<int> (0, 0, 256, 38));
    EXPECT_GT (asked, 0);

    // The caller owns the component that is returned, hence the unique_ptr.
    std::unique_ptr<juce::Component> component (n->getNodeWithId ("ms")->createEditorComponent());
    EXPECT_NE (component, nullptr);
    EXPECT_EQ (madeFor, n->getNodeWithId ("ms"));

    // Both lambdas refer to locals of this test, asked and madeFor, so they must not stay in the
    // static hooks after it ends.
    NodeEditorMakers::setFallbackEditorMaker ({});
    NodeEditorMakers::setNodeComponentMaker ({});
}

// A container's frame: the widest of its header, its parameters and 128, around its displayed
// children; the vertical form adds 20 by 24, the horizontal 0 by 34, and hidden clones 128.
TEST_F (NodeSizeTest, AContainerFramesItsDisplayedChildren)
{
    // The id's text width is rounded up and gets 96 for the rest of the header. Three parameters
    // need 300, which beats a short id and the minimum of 128.
    const auto minWidth = [] (const juce::String& id, int numParameters) {
        const juce::Font bold (norvo::CompiledTypefaces::getLatoBold());
        const auto header = juce::roundToInt (std::ceil (bold.withHeight (14.0f).getStringWidthFloat (id))) + 96;
        return juce::jmax (header, 100 * numParameters, 128);
    };

    // A ValueTree is a reference to shared data, so the property is set on the tree that was
    // passed in although the parameter is taken by value.
    const auto shown = [] (juce::ValueTree t) {
        t.setProperty (Keys::ShowParameters, true, nullptr);
        return t;
    };

    auto clones = container ("container.clone", "clone", { makeChain ("c1", {}), makeChain ("c2", {}) });
    auto hiddenClones = container ("container.clone", "hidden", { makeChain ("d1", {}), makeChain ("d2", {}) });
    hiddenClones.setProperty (Keys::ShowClones, false, nullptr);

    auto* n = load (makeChain ("root", { makeChain ("v", {}), container ("container.split", "h", {}), shown (makeChain ("vp", {})),
                                         shown (container ("container.split", "hp", {})), makeChain ("one", { makeNode ("core.test_gain", "g1") }),
                                         chainWithMacros ("macros", 3), clones, hiddenClones }));

    struct Case
    {
        const char* id;
        int width, height;
    };

    // Measured instead of written down, because only the frame around the child is tested here.
    const auto gain = n->getNodeWithId ("g1")->getBoundsInCanvas ({});
    const auto cloneParameters = n->getNodeWithId ("clone")->getNumParameters();
    // A frame starts at a height of 58, or 164 with its parameters shown, and each displayed child
    // adds its height plus 10. An empty vertical chain is thus 148 by 82. Two such clones give 58
    // + 2 * 92 + 24 = 266; with the clones hidden, one is still counted and 128 stands for the
    // rest: 58 + 92 + 128 + 24 = 302.
    const Case cases[] = {
        { "v", minWidth ("v", 0) + 20, 58 + 24 },
        { "h", minWidth ("h", 0), 58 + 34 },
        { "vp", minWidth ("vp", 0) + 20, 164 + 24 },
        { "hp", minWidth ("hp", 0), 164 + 34 },
        { "one", juce::jmax (minWidth ("one", 0), gain.getWidth()) + 20, 58 + gain.getHeight() + 10 + 24 },
        { "macros", 300 + 20, 58 + 24 },
        // The clone container's own parameters count towards its width.
        { "clone", juce::jmax (minWidth ("clone", cloneParameters), 148) + 20, 58 + 2 * (82 + 10) + 24 },
        { "hidden", juce::jmax (minWidth ("hidden", cloneParameters), 148) + 20, 58 + 82 + 10 + 128 + 24 },
    };

    // The position is not the origin, so a frame that lost its offset would fail too.
    for (const auto& c : cases)
        EXPECT_EQ (n->getNodeWithId (c.id)->getBoundsInCanvas ({ 3, 4 }), juce::Rectangle<int> (3, 4, c.width, c.height)) << c.id;

    // A closed container is one node with its macro knobs; the view opens the one it shows.
    auto* locked = n->getNodeWithId ("macros");
    locked->getValueTree().setProperty (Keys::Locked, true, nullptr);
    EXPECT_EQ (locked->getBoundsInCanvas ({}), NodeBase::addHelpAndErrorArea (*locked, NodeBase::getParameterGridBounds (*locked, {})));
    EXPECT_EQ (locked->getExtraComponentBounds(), juce::Rectangle<int> (0, 0, 128, 32));
    // The extra component's 32 come on top of the 110 of one row of knobs, 142 in all.
    EXPECT_EQ (locked->getBoundsInCanvas ({}).getHeight(), 32 + 14 + 76 + 20);

    auto* asContainer = dynamic_cast<NodeContainer*> (locked);
    // The flag opens this container without touching its Locked property, and the size is that of
    // the open chain in the table above, 320 by 82.
    asContainer->ignoreLockedState = true;
    EXPECT_EQ (locked->getBoundsInCanvas ({}), juce::Rectangle<int> (0, 0, 320, 82));
    asContainer->ignoreLockedState = false;
}

// The toolbar of a container comes from the editor table and widens the parameter room.
TEST_F (NodeSizeTest, TheToolbarWidthCountsTowardsTheContainerWidth)
{
    NodeEditorMakers::setToolbarMaker ([] (NodeBase&) {
        auto* c = new juce::Component();
        c->setSize (32, 40);
        return c;
    });

    auto* n = load (makeChain ("root", { chainWithMacros ("macros", 2), container ("container.oversample2x", "os", {}) }));
    // The toolbar's 32 are added to the two parameters' 200 before the minimum of 128 is applied;
    // the vertical frame then adds its 20.
    EXPECT_EQ (n->getNodeWithId ("macros")->getBoundsInCanvas ({}).getWidth(), 232 + 20);
    EXPECT_EQ (n->getNodeWithId ("os")->getBoundsInCanvas ({}).getWidth(), 128 + 20) << "oversampling containers have none";

    NodeEditorMakers::setToolbarMaker ({});
}
} // namespace patchgraph::test
