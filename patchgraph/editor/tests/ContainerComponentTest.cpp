#include "patchgraph/editor/DefaultParameterNodeComponent.h"
#include "patchgraph/editor/DspNetworkGraph.h"
#include "patchgraph/editor/NodeEditors.h"
#include "patchgraph/editor/ParallelNodeComponent.h"
#include "patchgraph/editor/SerialNodeComponent.h"
#include "patchgraph/editor/tests/EditorTestSupport.h"

namespace patchgraph::test
{
namespace
{
class ContainerComponentTest : public EditorTest
{
protected:
    ContainerComponentTest() { registerNodeEditors(); }

    static juce::ValueTree horizontal (juce::ValueTree chain)
    {
        juce::ValueTree p (Keys::Property);
        p.setProperty (Keys::ID, Keys::IsVertical.toString(), nullptr);
        p.setProperty (Keys::Value, false, nullptr);
        chain.getOrCreateChildWithName (Keys::Properties, nullptr).appendChild (p, nullptr);
        return chain;
    }

    static ContainerComponent* find (juce::Component& parent, const juce::String& id) { return findNodeComponent<ContainerComponent> (parent, id); }

    static NodeComponent* childOf (ContainerComponent& c, const juce::String& id)
    {
        for (auto* child : c.getChildComponents())
            if (child->getNode() != nullptr && child->getNode()->getId() == id)
                return child;

        return nullptr;
    }

    static juce::StringArray childIds (NodeBase* container)
    {
        juce::StringArray ids;

        for (auto c : dynamic_cast<NodeContainer*> (container)->getNodeTree())
            ids.add (c[Keys::ID].toString());

        return ids;
    }
};
} // namespace

// The registered maker gives every open container the component of its orientation, with its
// displayed children in order; a locked one stays one parameter node.
TEST_F (ContainerComponentTest, ContainersGetTheComponentOfTheirLayout)
{
    auto locked = makeChain ("locked", {});
    locked.setProperty (Keys::Locked, true, nullptr);
    auto* n = load (makeChain ("root", { makeChain ("v", { makeNode ("core.test_gain", "g1"), makeNode ("core.test_gain", "g2") }),
                                         horizontal (makeChain ("h", {})), container ("container.split", "s", {}), locked }));

    std::unique_ptr<juce::Component> v (n->getNodeWithId ("v")->createEditorComponent());
    auto* serial = dynamic_cast<SerialNodeComponent*> (v.get());
    ASSERT_NE (serial, nullptr);
    ASSERT_EQ (serial->getChildComponents().size(), 2);
    EXPECT_EQ (serial->getChildComponents()[0]->getNode()->getId(), "g1");
    EXPECT_EQ (serial->getChildComponents()[1]->getNode()->getId(), "g2");
    ContainerComponent::ParameterComponent& column = serial->getParameterComponent();
    EXPECT_NE (dynamic_cast<ContainerComponent::MacroToolbar*> (column.getToolbar()), nullptr);

    for (auto* id : { "h", "s" })
    {
        std::unique_ptr<juce::Component> c (n->getNodeWithId (id)->createEditorComponent());
        EXPECT_NE (dynamic_cast<ParallelNodeComponent*> (c.get()), nullptr) << id;
    }

    std::unique_ptr<juce::Component> l (n->getNodeWithId ("locked")->createEditorComponent());
    EXPECT_NE (dynamic_cast<DefaultParameterNodeComponent*> (l.get()), nullptr);
}

// Serial: children stacked from 58 (164 with the column), centred; the end ruler 31 above the
// bottom. Parallel: top-aligned from x 10, the end ruler 7 from the right, an empty one in the
// middle; a point on a child's centre inserts after it.
TEST_F (ContainerComponentTest, ChildrenAndInsertRulersSitWhereTheLayoutPutsThem)
{
    auto* n = load (makeChain ("root", { makeChain ("v", { makeNode ("core.test_gain", "a"), makeNode ("core.test_gain", "b") }),
                                         container ("container.split", "s", { makeNode ("core.test_gain", "c"), makeNode ("core.test_gain", "d") }),
                                         container ("container.split", "e", {}) }));

    for (auto* id : { "v", "s", "e" })
    {
        auto* node = n->getNodeWithId (id);
        std::unique_ptr<juce::Component> made (node->createEditorComponent());
        auto& c = *dynamic_cast<ContainerComponent*> (made.get());
        c.setBounds (node->getBoundsInCanvas ({}));
        const auto w = c.getWidth(), h = c.getHeight();
        const auto& children = c.getChildComponents();
        const auto end = c.getInsertRuler (children.size());

        if (juce::String (id) == "v")
        {
            EXPECT_EQ (children[0]->getY(), 58);
            EXPECT_EQ (children[1]->getY(), children[0]->getBottom() + 10);
            EXPECT_EQ (children[0]->getX(), (w - children[0]->getWidth()) / 2);
            EXPECT_EQ (end, juce::Rectangle<float> (10.0f, (float) (h - 31), (float) (w - 20), 5.0f));
            EXPECT_EQ (c.getInsertRuler (1).getY(), (float) (children[1]->getY() - 7));

            const auto centre = children[0]->getBounds().getCentre();
            EXPECT_EQ (c.getInsertPosition (centre.translated (0, -1)), 0);
            EXPECT_EQ (c.getInsertPosition (centre), 1);
            EXPECT_EQ (c.getInsertPosition ({ 10, h - 1 }), 2);
        }
        else if (juce::String (id) == "s")
        {
            EXPECT_EQ (children[0]->getPosition(), juce::Point<int> (10, 58));
            EXPECT_EQ (children[1]->getPosition(), juce::Point<int> (children[0]->getRight() + 10, 58));
            EXPECT_EQ (end, juce::Rectangle<float> ((float) (w - 7), 24.0f, 5.0f, (float) (h - 24)));
            EXPECT_EQ (c.getInsertRuler (1).getX(), (float) (children[1]->getX() - 7));
            EXPECT_EQ (c.getInsertPosition (children[1]->getBounds().getCentre()), 2);
            EXPECT_EQ (c.getInsertPosition ({ 0, 60 }), 0);
        }
        else
        {
            EXPECT_EQ (end.getX(), (float) (w / 2 - 2));
            EXPECT_EQ (c.getInsertPosition ({ 5, 5 }), 0);
        }
    }
}

// Four channels give four cable lanes 24 apart around the middle, in the cable colour; the
// middle itself stays dark.
TEST_F (ContainerComponentTest, FourChannelsDrawLanesAtTwelveAndThirtySixFromTheCentre)
{
    auto* n = load (makeChain ("root", { makeChain ("v", { makeNode ("core.test_gain", "a") }) }));
    n->setNumChannels (4);
    n->prepareToPlay (44100.0, 512.0);

    auto* node = n->getNodeWithId ("v");
    ASSERT_EQ (node->getCurrentChannelCount(), 4);
    std::unique_ptr<juce::Component> made (node->createEditorComponent());
    made->setBounds (node->getBoundsInCanvas ({}));

    // Even widths put the lanes symmetrically.
    made->setSize (made->getWidth() / 2 * 2, made->getHeight());
    const auto image = paint (*made);
    const auto centre = made->getWidth() / 2;
    const auto y = 50; // between the input icon and the first child

    const auto bright = [&] (int x) { return image.getPixelAt (x, y).getBrightness() > 0.5f; };

    for (auto offset : { -36, -12, 12, 36 })
        EXPECT_TRUE (bright (centre + offset) || bright (centre + offset - 1)) << offset;

    for (auto offset : { 0, -24, 24, -48, 48 })
        EXPECT_FALSE (bright (centre + offset)) << offset;
}

// A shift-drag over a container and its children selects the container and the node beside it,
// never the children inside the selected container nor the root.
TEST_F (ContainerComponentTest, ALassoOverAContainerSelectsOnlyTheContainer)
{
    auto* n = load (makeChain ("root", { makeChain ("c", { makeNode ("core.test_gain", "in1"), makeNode ("core.test_gain", "in2") }),
                                         makeNode ("core.test_gain", "beside") }));
    DspNetworkGraph graph (n);
    graph.setSize (2000, 2000);
    graph.resized();
    auto& root = *dynamic_cast<ContainerComponent*> (graph.getRootComponent());

    const auto mods = juce::ModifierKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier);
    const juce::Point<float> start (1.0f, 1.0f), end ((float) root.getWidth() - 1.0f, (float) root.getHeight() - 1.0f);
    root.mouseDown (mouse (root, start, mods, start));
    root.mouseDrag (mouse (root, end, mods, start));
    root.mouseUp (mouse (root, end, mods, start));

    juce::StringArray selected;

    for (auto& s : n->getSelection())
        if (s != nullptr)
            selected.add (s->getId());

    selected.sort (false);
    EXPECT_EQ (selected, juce::StringArray ({ "beside", "c" }));
    EXPECT_EQ (graph.getIndexOfChildComponent (&root), graph.getNumChildComponents() - 1) << "the lasso is gone from the view";
    EXPECT_EQ (graph.getNumChildComponents(), 2) << "the root undo buttons and the root";
}

// Dragging a node out leaves a placeholder; dropping it into another container re-parents it
// at the marker, and with undo on one undo puts it back. A copy gets a new id and leaves the
// original; a dropped node that went away moves nothing.
TEST_F (ContainerComponentTest, ADroppedNodeIsReparentedInOneUndoStep)
{
    auto* n = load (makeChain ("root", { makeChain ("from", { makeNode ("core.test_gain", "x"), makeNode ("core.test_gain", "y") }),
                                         makeChain ("to", { makeNode ("core.test_gain", "z") }) }));
    n->setUndoEnabled (true);
    DspNetworkGraph graph (n);
    graph.setSize (2000, 2000);
    graph.resized();

    auto& from = *find (graph, "from");
    auto& to = *find (graph, "to");
    std::unique_ptr<NodeComponent> dragged (childOf (from, "x"));
    const auto oldBounds = dragged->getBounds();

    from.removeDraggedNode (dragged.get());
    ASSERT_EQ (from.getChildComponents().size(), 2);
    EXPECT_NE (dynamic_cast<DeactivatedComponent*> (from.getChildComponents()[0]), nullptr);
    EXPECT_EQ (from.getChildComponents()[0]->getBounds(), oldBounds);

    to.setDropTarget (to.getChildComponents()[0]->getBounds().getCentre().translated (0, 1));
    EXPECT_EQ (to.getInsertIndex(), 1);
    to.insertDraggedNode (dragged.get(), false);

    EXPECT_EQ (childIds (n->getNodeWithId ("to")), juce::StringArray ({ "z", "x" }));
    EXPECT_EQ (childIds (n->getNodeWithId ("from")), juce::StringArray ({ "y" }));
    EXPECT_EQ (n->getNodeWithId ("x")->getParentNode(), n->getNodeWithId ("to"));

    n->getUndoManager()->undo();
    EXPECT_EQ (childIds (n->getNodeWithId ("from")), juce::StringArray ({ "x", "y" }));
    EXPECT_EQ (childIds (n->getNodeWithId ("to")), juce::StringArray ({ "z" }));

    // A copy, dropped at the front.
    DspNetworkGraph fresh (n);
    fresh.setSize (2000, 2000);
    fresh.resized();
    auto& to2 = *find (fresh, "to");
    NodeComponent* source = childOf (*find (fresh, "from"), "y");
    to2.setDropTarget ({ 11, 30 });
    to2.insertDraggedNode (source, true);
    const auto ids = childIds (n->getNodeWithId ("to"));
    ASSERT_EQ (ids.size(), 2);
    EXPECT_NE (ids[0], "y");
    EXPECT_EQ (ids[1], "z");
    EXPECT_EQ (childIds (n->getNodeWithId ("from")), juce::StringArray ({ "x", "y" }));

    // Without a marker nothing moves.
    to2.insertDraggedNode (childOf (*find (fresh, "from"), "x"), false);
    EXPECT_EQ (childIds (n->getNodeWithId ("from")), juce::StringArray ({ "x", "y" }));
}

// A copy dropped into a container adds nodes like a paste: one past the network's node bound it is
// refused and says why, at the bound it goes in.
TEST_F (ContainerComponentTest, ACopyDroppedPastTheNodeBoundIsRefused)
{
    auto* n = load (makeChain ("root", { makeChain ("from", { makeNode ("core.test_gain", "x") }), makeChain ("to", { makeNode ("core.test_gain", "z") }) }));

    // Nodes outside the tree count too: the list is filled to one short of the bound.
    for (int i = n->getNodeList().size(); i < DspNetwork::maxNumNodes - 1; ++i)
        ASSERT_NE (dynamic_cast<NodeBase*> (n->createNode ("core.test_gain", "spare" + juce::String (i)).getObject()), nullptr);

    DspNetworkGraph graph (n);
    graph.setSize (2000, 2000);
    graph.resized();
    auto& to = *find (graph, "to");
    const auto before = consoleErrors (mc).size();

    to.setDropTarget (to.getChildComponents()[0]->getBounds().getCentre().translated (0, 1));
    to.insertDraggedNode (find (graph, "from"), true);
    EXPECT_EQ (childIds (n->getNodeWithId ("to")), juce::StringArray ({ "z" }));
    EXPECT_EQ (n->getNodeList().size(), DspNetwork::maxNumNodes - 1);
    const auto errors = consoleErrors (mc);
    EXPECT_TRUE (errors.size() > before && errors[errors.size() - 1].contains ("more than " + juce::String (DspNetwork::maxNumNodes) + " nodes"))
        << errors.joinIntoString ("\n");

    DspNetworkGraph fresh (n);
    fresh.setSize (2000, 2000);
    fresh.resized();
    auto& to2 = *find (fresh, "to");
    to2.setDropTarget (to2.getChildComponents()[0]->getBounds().getCentre().translated (0, 1));
    to2.insertDraggedNode (childOf (*find (fresh, "from"), "x"), true);
    EXPECT_EQ (childIds (n->getNodeWithId ("to")).size(), 2);
    EXPECT_EQ (n->getNodeList().size(), DspNetwork::maxNumNodes);
}

// Folding a child rebuilds its container's components once the turn is over; a bypass only
// repaints, keeping the components it has.
TEST_F (ContainerComponentTest, FoldingRebuildsAndBypassingRepaints)
{
    auto* n = load (makeChain ("root", { makeChain ("c", { makeNode ("core.test_gain", "a") }) }));
    std::unique_ptr<juce::Component> made (n->getNodeWithId ("c")->createEditorComponent());
    auto& c = *dynamic_cast<ContainerComponent*> (made.get());
    c.getChildComponents()[0]->getProperties().set ("mark", true);

    n->getNodeWithId ("a")->getValueTree().setProperty (Keys::Bypassed, true, nullptr);
    deliver();
    EXPECT_TRUE (c.getChildComponents()[0]->getProperties().contains ("mark"));

    n->getNodeWithId ("a")->getValueTree().setProperty (Keys::Folded, true, nullptr);
    deliver();
    ASSERT_EQ (c.getChildComponents().size(), 1);
    EXPECT_FALSE (c.getChildComponents()[0]->getProperties().contains ("mark"));

    n->getNodeWithId ("c")->getValueTree().setProperty (Keys::Folded, true, nullptr);
    deliver();
    EXPECT_TRUE (c.getChildComponents().isEmpty());
}

// A clone container that shows only some clones shows clone 0 and a range display for the rest.
TEST_F (ContainerComponentTest, HiddenClonesShowAsARangeDisplay)
{
    auto clones = container ("container.clone", "clone", { makeChain ("c1", {}), makeChain ("c2", {}), makeChain ("c3", {}) });
    clones.setProperty (Keys::ShowClones, false, nullptr);
    auto* n = load (makeChain ("root", { clones }));

    std::unique_ptr<juce::Component> made (n->getNodeWithId ("clone")->createEditorComponent());
    auto& c = *dynamic_cast<ContainerComponent*> (made.get());
    ASSERT_EQ (c.getChildComponents().size(), 1);
    EXPECT_EQ (c.getChildComponents()[0]->getNode()->getId(), "c1");
    ASSERT_NE (c.getDuplicateDisplay(), nullptr);
    EXPECT_EQ (c.getDuplicateDisplay()->getNumHidden(), 2);
}

// The show-as-root button makes its container the view's root after the click's turn (F3 clicks
// it); the root's own button is hidden. F2 renames a container as it renames any node.
TEST_F (ContainerComponentTest, ShowAsRootMakesTheContainerTheViewsRoot)
{
    auto* n = load (makeChain ("root", { makeChain ("c", {}) }));
    DspNetworkGraph graph (n);
    graph.setSize (2000, 2000);
    graph.resized();

    auto& root = *dynamic_cast<ContainerComponent*> (graph.getRootComponent());
    EXPECT_FALSE (root.getShowAsRootButton().isVisible());

    auto* inner = find (graph, "c");
    ASSERT_NE (inner, nullptr);
    EXPECT_TRUE (inner->getShowAsRootButton().isVisible());
    EXPECT_EQ (inner->getShowAsRootButton().getTooltip(), "Show this container as root");
    EXPECT_TRUE (inner->keyPressed (juce::KeyPress (juce::KeyPress::F2Key)));
    EXPECT_NE (inner->getHeader().getRenameEditor(), nullptr);

    inner->keyPressed (juce::KeyPress (juce::KeyPress::F3Key));
    deliver();
    EXPECT_EQ (graph.getCurrentRootNode(), n->getNodeWithId ("c"));
}

// Signal arrows move along the cables while the view shows a container below the network's
// root and signal flows: two paints some time apart differ. A split of eight children, the
// network's own root and silence draw none, so their paints stay the same.
TEST_F (ContainerComponentTest, SignalArrowsMoveOnlyInASubRootWithSignalAndFewChildren)
{
    const auto gains = [] (const juce::String& prefix, int count) {
        auto split = container ("container.split", prefix, {});

        for (int i = 0; i < count; ++i)
            split.getChildWithName (Keys::Nodes).appendChild (makeNode ("core.test_gain", prefix + juce::String (i)), nullptr);

        return split;
    };

    auto* n = load (makeChain ("root", { gains ("seven", 7), gains ("eight", 8), makeChain ("chain", { makeNode ("core.test_gain", "g") }) }));

    // As with an editor open while the audio runs, the peaks are measured before this view opens.
    const DspNetwork::SignalPeakViewer openView (n);

    const auto arrowsMove = [&] (const juce::String& id, bool asRoot, bool withSignal) {
        // The peaks of the last block processed decide.
        RampBlock block (0, 512, 2);

        if (! withSignal)
            block.buffer.clear();

        auto d = block.data();
        n->getRootNode()->process (d);

        DspNetworkGraph graph (n);
        graph.setSize (3000, 2000);

        if (asRoot)
            graph.setCurrentRootNode (n->getNodeWithId (id), false, false);

        graph.resized();
        auto* c = asRoot ? dynamic_cast<ContainerComponent*> (graph.getRootComponent()) : find (graph, id);
        const auto first = paint (*c);
        juce::Thread::sleep (300);
        const auto second = paint (*c);

        for (int y = 0; y < first.getHeight(); ++y)
            for (int x = 0; x < first.getWidth(); ++x)
                if (first.getPixelAt (x, y) != second.getPixelAt (x, y))
                    return true;

        return false;
    };

    EXPECT_TRUE (arrowsMove ("seven", true, true));
    EXPECT_TRUE (arrowsMove ("chain", true, true));
    EXPECT_FALSE (arrowsMove ("eight", true, true));
    EXPECT_FALSE (arrowsMove ("seven", false, true));
    EXPECT_FALSE (arrowsMove ("seven", true, false));
}

// While the network hides comments, a commented child takes only its button's room beside it;
// shown, it takes the whole comment's.
TEST_F (ContainerComponentTest, AHiddenCommentTakesOnlyItsButtonsRoom)
{
    const CommentLayoutHeight commentHeight (40.0f);

    for (const auto shown : { true, false })
    {
        SCOPED_TRACE (shown);
        auto commented = makeNode ("core.test_gain", "a");
        commented.setProperty (Keys::Comment, "WWWWWWWW", nullptr);
        auto* n = load (makeChain (shown ? "root" : "other", { commented }));
        n->getValueTree().setProperty (Keys::ShowComments, shown, nullptr);
        deliver();

        auto* a = n->getNodeWithId ("a");
        std::unique_ptr<juce::Component> root (n->getRootNode()->createEditorComponent());
        const auto bounds = a->getBoundsInCanvas ({});
        const auto room = bounds.getWidth() - NodeBase::getBoundsWithoutHelp (*a, bounds).getWidth();
        EXPECT_EQ (room, shown ? juce::roundToInt (a->getHelpManager().getHelpWidth() + 30.0f) : 30);
    }
}

// A commented child shows its comment as a button while the network hides comments: the first
// line as tooltip, the button moving to whichever container component was built last; a click
// expands the comment. With comments shown the button stays hidden.
TEST_F (ContainerComponentTest, CommentedChildrenGetTheirCommentButton)
{
    auto commented = makeNode ("core.test_gain", "a");
    commented.setProperty (Keys::Comment, "first line\nsecond line", nullptr);
    auto* n = load (makeChain ("root", { makeChain ("c", { commented, makeNode ("core.test_gain", "plain") }) }));
    deliver();
    auto& help = n->getNodeWithId ("a")->getHelpManager();

    std::unique_ptr<juce::Component> first (n->getNodeWithId ("c")->createEditorComponent());
    std::unique_ptr<juce::Component> second (n->getNodeWithId ("c")->createEditorComponent());
    auto* button = help.getCommentButton();
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (n->getNodeWithId ("plain")->getHelpManager().getCommentButton(), nullptr);
    EXPECT_EQ (button->getParentComponent(), second.get());
    EXPECT_FALSE (first->isParentOf (button));
    EXPECT_TRUE (button->isVisible());
    EXPECT_TRUE (help.isCollapsed());
    EXPECT_EQ (button->getTooltip(), "first line [...] (click to show full content)");

    auto& c = *dynamic_cast<ContainerComponent*> (second.get());
    c.setBounds (n->getNodeWithId ("c")->getBoundsInCanvas ({}));
    EXPECT_EQ (button->getX(), c.getChildComponents()[0]->getRight() + 7);

    button->triggerClick();
    deliver();
    EXPECT_FALSE (help.isCollapsed());
    EXPECT_FALSE (button->isVisible());

    n->getValueTree().setProperty (Keys::ShowComments, true, nullptr);
    first.reset (n->getNodeWithId ("c")->createEditorComponent());
    EXPECT_EQ (button->getParentComponent(), first.get());
    EXPECT_FALSE (button->isVisible());
    EXPECT_FALSE (help.isCollapsed());
}
} // namespace patchgraph::test
