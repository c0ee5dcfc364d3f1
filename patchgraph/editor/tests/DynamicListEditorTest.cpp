/*
 * Drives the list of drag handles that a cross-fader shows for its outputs. The number of outputs
 * lives in the fader's SwitchTargets tree and its parameter, and the handles catch up only when
 * timerCallback runs, so the tests call it by hand before counting them. Button clicks are posted
 * as messages, so deliver has to run before their effect can be checked. Dropping a handle on a
 * knob writes a connection under that output's tree, and the connection pages build their rows
 * from the same trees.
 */
#include "patchgraph/editor/ControlNodeEditors.h"
#include "patchgraph/editor/DefaultParameterNodeComponent.h"
#include "patchgraph/editor/DspNetworkGraph.h"
#include "patchgraph/editor/EditorHelpers.h"
#include "patchgraph/editor/ModulationSourceBaseComponent.h"
#include "patchgraph/editor/NodeEditors.h"
#include "patchgraph/editor/tests/EditorTestSupport.h"
#include "patchgraph/nodes/NodeLibrary.h"

namespace patchgraph::test
{
namespace
{
using ListEditor = parameter::ui::dynamic_list_editor;

class DynamicListEditorTest : public EditorTest
{
protected:
    // The factories must be in place before a test loads a network, since the networks name their
    // nodes by factory path, such as control.xfader.
    DynamicListEditorTest()
    {
        nodes::installFactories();
        TestFactory::install();
        registerNodeEditors();
    }

    // A network of a cross-fader with the outputs and a multiplier whose knob takes a drop.
    DspNetwork* loadFader (int numOutputs)
    {
        auto* n = load (makeChain ("root", { makeNode ("control.xfader", "fader"), makeNode ("math.mul", "mul1") }));
        // The count is set through the node's property once the network exists, so callers can ask
        // for any start from 0 to 8.
        n->getNodeWithId ("fader")->setNodeProperty (Keys::NumParameters, numOutputs);
        return n;
    }

    // The static_cast holds only because loadFader gives the id "fader" to a control.xfader node;
    // null comes back when that node is no WrapperNode.
    static control::xfader* faderOf (DspNetwork* n)
    {
        auto* w = dynamic_cast<WrapperNode*> (n->getNodeWithId ("fader"));
        return w != nullptr ? static_cast<control::xfader*> (w->getWrappedObject()) : nullptr;
    }

    // The caller owns the new component and has to let it go before the network it shows is
    // cleared.
    static std::unique_ptr<DefaultParameterNodeComponent> componentOf (NodeBase* n)
    {
        return std::unique_ptr<DefaultParameterNodeComponent> (dynamic_cast<DefaultParameterNodeComponent*> (n->createEditorComponent()));
    }

    // Null when the component's extra part is not the fader's editor, so callers can assert on it
    // before using the list.
    static ListEditor* listEditorIn (DefaultParameterNodeComponent& c)
    {
        auto* editor = dynamic_cast<faders::editor*> (c.getExtraComponent());
        return editor != nullptr ? &editor->getListEditor() : nullptr;
    }
};
} // namespace

// The buttons keep the count within 0 .. 8; the handles follow the list on the next tick.
// Between two screen configurations (a monitor unplugged, a headless session) the desktop knows
// no display: the handles built then take their cable cursor at scale 1 instead of reading a
// display that is not there.
TEST_F (DynamicListEditorTest, HandlesAreBuiltWhileTheDesktopKnowsNoDisplay)
{
    // JUCE hands out its displays as const; the cast lets the test swap the real list for an empty
    // one.
    auto& displays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());
    juce::Array<juce::Displays::Display> known;
    known.swapWith (displays.displays);
    // A shared_ptr runs its deleter even for a null pointer, so the displays come back on every
    // way out, a failed ASSERT included. It is declared after known and so runs while that array
    // still exists.
    const auto restore = std::shared_ptr<void> (nullptr, [&] (void*) { known.swapWith (displays.displays); });
    ASSERT_EQ (displays.getPrimaryDisplay(), nullptr);

    auto* n = loadFader (2);
    ListEditor list (&faderOf (n)->getParameter(), EditorHelpers::getUpdater (n->getNodeWithId ("fader")));
    list.setSize (100, 60);
    list.timerCallback();
    ASSERT_EQ (list.getNumDragComponents(), 2);
    // A default MouseCursor is the plain arrow, so a different one shows that the cable cursor was
    // really made.
    EXPECT_NE (list.getDragComponent (0)->getMouseCursor(), juce::MouseCursor());

    ModulationSourceBaseComponent dragger (nullptr);
    EXPECT_NE (dragger.getMouseCursor(), juce::MouseCursor());
}

TEST_F (DynamicListEditorTest, AddAndDeleteKeepTheOutputCountWithinItsLimits)
{
    struct Case
    {
        int start;
        const char* button;
        int expected;
    };

    // A click at a limit changes nothing: 8 plus "add" stays 8 and 0 plus "delete" stays 0. The
    // step from 1 to 0 shows that the last output can go too.
    for (const auto& c : { Case { 8, "add", 8 }, Case { 0, "delete", 0 }, Case { 2, "add", 3 }, Case { 3, "delete", 2 }, Case { 1, "delete", 0 } })
    {
        SCOPED_TRACE (juce::String (c.start) + " " + c.button);
        // The previous round's component has gone out of scope by now, so no editor still points
        // into the networks cleared here.
        holder.clearAllNetworks();
        auto* n = loadFader (c.start);
        auto component = componentOf (n->getNodeWithId ("fader"));
        ASSERT_NE (component, nullptr);
        auto* list = listEditorIn (*component);
        ASSERT_NE (list, nullptr);
        list->timerCallback();
        ASSERT_EQ (list->getNumDragComponents(), c.start);

        list->getButton (c.button).triggerClick();
        deliver();
        list->timerCallback();

        // The parameter, the saved tree and the handles must agree, or the editor would show
        // outputs the fader does not have.
        EXPECT_EQ (faderOf (n)->getParameter().getNumOutputs(), c.expected);
        EXPECT_EQ ((int) n->getNodeWithId ("fader")->getValueTree().getChildWithName (Keys::SwitchTargets).getNumChildren(), c.expected);
        EXPECT_EQ (list->getNumDragComponents(), c.expected);
    }
}

// With the network's undo on, an added output is one step that undo takes back.
TEST_F (DynamicListEditorTest, AnAddedOutputIsUndone)
{
    auto* n = loadFader (2);
    // Undo is switched on after the two outputs exist, and a new transaction starts, so undo takes
    // back the click alone: 3 outputs become 2, not 0.
    n->setUndoEnabled (true);
    n->getUndoManager()->beginNewTransaction();

    ListEditor editor (&faderOf (n)->getParameter(), nullptr);
    editor.getButton ("add").triggerClick();
    deliver();
    ASSERT_EQ (faderOf (n)->getParameter().getNumOutputs(), 3);

    n->getUndoManager()->undo();
    EXPECT_EQ (faderOf (n)->getParameter().getNumOutputs(), 2);
    editor.timerCallback();
    EXPECT_EQ (editor.getNumDragComponents(), 2);
}

TEST_F (DynamicListEditorTest, HandlesShareTheWidthLeftToRightAndAreNumbered)
{
    auto* n = loadFader (3);
    ListEditor editor (&faderOf (n)->getParameter(), nullptr);
    editor.setSize (100, 80);
    editor.timerCallback();

    ASSERT_EQ (editor.getNumDragComponents(), 3);
    // The share is a whole number: 100 / 3 gives 33, so the handles start at 0, 33 and 66 and the
    // last pixel column stays free.
    const int xs[] = { 0, 33, 66 };

    for (int i = 0; i < 3; ++i)
    {
        auto* d = editor.getDragComponent (i);
        EXPECT_EQ (d->getX(), xs[i]);
        EXPECT_EQ (d->getWidth(), 33);
        EXPECT_EQ (d->getBottom(), 80 - 10);
        EXPECT_EQ (d->getOutputIndex(), i);
        EXPECT_EQ (d->getNumOutputs(), 3);
        // Indices count from 0 and labels from 1, so output 0 reads "1".
        EXPECT_EQ (ListEditor::DragComponent::defaultLabel (i), juce::String (i + 1));
    }

    // Wider than tall: the cable starts at the icon's centre.
    auto* d = editor.getDragComponent (0);
    // The size is set on the handle itself, so the offsets read back belong to 50 by 20 and not to
    // the list's layout.
    d->setSize (50, 20);
    EXPECT_EQ ((double) d->getProperties()["circleOffsetX"], -5.0);
    EXPECT_EQ ((double) d->getProperties()["circleOffsetY"], -13.0);

    const auto image = paint (*d);
    EXPECT_GT (image.getPixelAt (25, 10).getAlpha(), 0) << "the icon in the output's colour";
}

// A handle's description dropped on a real knob connects that output, and the fader's value
// then reaches the knob through it.
TEST_F (DynamicListEditorTest, OutputTwoDroppedOnAKnobConnectsItAndTheValueArrives)
{
    auto* n = loadFader (3);
    DspNetworkGraph graph (n);
    graph.setSize (800, 600);
    auto fader = componentOf (n->getNodeWithId ("fader"));
    auto mul = componentOf (n->getNodeWithId ("mul1"));
    // The canvas does not own these two; the unique_ptrs are declared after it and so delete them
    // first.
    graph.addAndMakeVisible (*fader);
    graph.addAndMakeVisible (*mul);

    auto* list = listEditorIn (*fader);
    list->timerCallback();
    ASSERT_EQ (list->getNumDragComponents(), 3);
    auto* handle = list->getDragComponent (1);

    auto* knob = mul->getSliders().getFirst();
    // No mouse is involved: the knob gets the handle's own description directly, as a finished
    // drag would pass it.
    const juce::DragAndDropTarget::SourceDetails drop (handle->createDragDescription(), handle, {});
    ASSERT_TRUE (knob->isInterestedInDragSource (drop));
    knob->itemDropped (drop);

    const auto outputs = n->getNodeWithId ("fader")->getValueTree().getChildWithName (Keys::SwitchTargets);
    ASSERT_EQ (outputs.getChild (1).getChildWithName (Keys::Connections).getNumChildren(), 1);
    EXPECT_EQ (outputs.getChild (0).getChildWithName (Keys::Connections).getNumChildren(), 0);
    EXPECT_TRUE (handle->isConnectedTo (knob->getParameter()));
    EXPECT_FALSE (list->getDragComponent (0)->isConnectedTo (knob->getParameter()));

    auto* target = n->getNodeWithId ("mul1")->getParameterFromIndex (0);

    for (const auto x : { 0.5, 0.25 })
    {
        faderOf (n)->setValue (x);
        // The expected value uses index 1 of 3 outputs, matching the dragged handle, so a value
        // sent through another output would show.
        const auto expected = faders::dynamic::getFadeValue (faders::dynamic::Linear, 1, 3, x);
        EXPECT_NEAR (target->getValue(), expected, 1e-6) << x;
    }
}

// The pages are built directly on the slots. An output without connections gets height 0, so the
// combined page is as tall as the one connected output's: a single row of 24 px.
TEST_F (DynamicListEditorTest, ARightClickOnAnOutputShowsItsPageAndEditShowsOnlyConnectedOutputs)
{
    auto* n = loadFader (2);
    auto outputs = n->getNodeWithId ("fader")->getValueTree().getChildWithName (Keys::SwitchTargets);
    outputs.getChild (1).getOrCreateChildWithName (Keys::Connections, nullptr).appendChild (connection ("mul1", "Value"), nullptr);

    auto& list = faderOf (n)->getParameter();
    ListEditor::WrappedOutputEditor empty (list.getSlot (0)), connected (list.getSlot (1));
    EXPECT_EQ (empty.getName(), "Output 1");
    EXPECT_FALSE (empty.hasConnections);
    EXPECT_EQ (empty.getHeight(), 0);
    EXPECT_EQ (connected.getName(), "Output 2");
    EXPECT_TRUE (connected.hasConnections);
    EXPECT_EQ (connected.getBounds(), juce::Rectangle<int> (416, 24));

    ListEditor::MultiConnectionEditor all (list);
    EXPECT_EQ (all.getName(), "Edit Connections");
    EXPECT_EQ (all.getBounds(), juce::Rectangle<int> (416, 24));
}

// A row's delete button removes its connection, and the page follows the tree.
TEST_F (DynamicListEditorTest, ARowsDeleteButtonRemovesTheConnection)
{
    auto* n = loadFader (1);
    auto connections = n->getNodeWithId ("fader")->getValueTree().getChildWithName (Keys::SwitchTargets).getChild (0).getOrCreateChildWithName (Keys::Connections, nullptr);
    connections.appendChild (connection ("mul1", "Value"), nullptr);
    // No node is called "gone", yet its connection still gets a row: two rows of 24 px make the 48
    // below.
    connections.appendChild (connection ("gone", "Value"), nullptr);

    ListEditor::OutputEditor page (0, 1, faderOf (n)->getParameter().getSlot (0));
    deliver();
    ASSERT_EQ (page.getNumRows(), 2);
    EXPECT_EQ (page.getBounds(), juce::Rectangle<int> (400, 48));

    // Child 1 is the second connection's row, the one whose target is missing.
    auto* row = dynamic_cast<ListEditor::ConnectionEditor*> (page.getChildComponent (1));
    ASSERT_NE (row, nullptr);
    EXPECT_TRUE (row->getLocalButton().isVisible()) << "a target that is gone can still be replaced";
    row->getDeleteButton().triggerClick();
    // The first pass runs the posted click; the second runs whatever that click posted in turn, so
    // the page has caught up before its rows are counted.
    deliver();
    deliver();

    ASSERT_EQ (connections.getNumChildren(), 1);
    EXPECT_EQ (connections.getChild (0)[Keys::NodeId].toString(), "mul1");
    EXPECT_EQ (page.getNumRows(), 1);
}
} // namespace patchgraph::test
