/*
 * Checks the editor components that nodes create, from layout and painting through to the edits
 * that user actions leave in the node tree. Each test loads a small chain, asks its nodes for
 * their editors and places those inside a DspNetworkGraph, calling drag, drop and click handlers
 * directly instead of simulating a mouse. One test follows a modulation drag from a source handle
 * to a knob, the other a locked container's plate and its goto button. Results are read back from
 * component bounds, painted pixels, value trees and the graph's current root.
 */
#include "patchgraph/editor/DefaultParameterNodeComponent.h"
#include "patchgraph/editor/DspNetworkGraph.h"
#include "patchgraph/editor/LockedContainerExtraComponent.h"
#include "patchgraph/editor/ModulationSourceBaseComponent.h"
#include "patchgraph/editor/NodeEditors.h"
#include "patchgraph/editor/tests/EditorTestSupport.h"
#include "patchgraph/nodes/NodeLibrary.h"

namespace patchgraph::test
{
namespace
{
class NodeEditorsTest : public EditorTest
{
protected:
    NodeEditorsTest()
    {
        nodes::installFactories();
        TestFactory::install();
        registerNodeEditors();
    }

    // Takes ownership of the editor the node creates and hands it on as T. The result is null when
    // the editor is of another type, so the tests assert on it before use.
    template <typename T = juce::Component>
    static std::unique_ptr<T> componentOf (NodeBase* n)
    {
        std::unique_ptr<juce::Component> c (n->createEditorComponent());
        auto* typed = dynamic_cast<T*> (c.get());
        c.release();
        return std::unique_ptr<T> (typed);
    }

    // Counts every pixel that is not fully transparent, however faint. This measures drawing only
    // if the image starts out cleared, which is why the tests pass true as the last Image
    // argument.
    static int countPixels (const juce::Image& image)
    {
        int count = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                    ++count;

        return count;
    }
};
} // namespace

// The makers the front-end editor registers give library and routing nodes their knobs, and
// modulation outputs a handle; the handle's drag connects a knob of another node.
TEST_F (NodeEditorsTest, NodesHandOutKnobsAndHandlesAndAHandleConnectsAKnob)
{
    // The three nodes cover three cases: mul1 has no extra component, the reader's extra component
    // is itself the handle, and the smoother's only contains one among its children.
    auto* n = load (makeChain ("root", { makeNode ("math.mul", "mul1"), makeNode ("routing.event_data_reader", "reader"),
                                         makeNode ("control.smoothed_parameter", "smoother") }));
    DspNetworkGraph graph (n);
    graph.setSize (800, 600);

    auto mul = componentOf<DefaultParameterNodeComponent> (n->getNodeWithId ("mul1"));
    auto reader = componentOf<DefaultParameterNodeComponent> (n->getNodeWithId ("reader"));
    auto smoother = componentOf<DefaultParameterNodeComponent> (n->getNodeWithId ("smoother"));
    ASSERT_NE (mul, nullptr);
    ASSERT_NE (reader, nullptr);
    ASSERT_NE (smoother, nullptr);

    EXPECT_EQ (mul->getSliders().size(), n->getNodeWithId ("mul1")->getNumParameters());
    EXPECT_EQ (mul->getExtraComponent(), nullptr);

    ASSERT_NE (dynamic_cast<ModulationSourceBaseComponent*> (reader->getExtraComponent()), nullptr);

    // The smoother's own editor holds the handle below its mode selector.
    const auto& smootherChildren = smoother->getExtraComponent()->getChildren();
    ASSERT_TRUE (std::any_of (smootherChildren.begin(), smootherChildren.end(),
                              [] (auto* c) { return dynamic_cast<ModulationSourceBaseComponent*> (c) != nullptr; }));

    // The node's room in the canvas holds the handle, so its component lays out without overlap.
    const auto readerBounds = n->getNodeWithId ("reader")->getBoundsInCanvas ({});
    graph.addAndMakeVisible (*mul);
    graph.addAndMakeVisible (*reader);
    mul->setBounds (n->getNodeWithId ("mul1")->getBoundsInCanvas ({}));
    // withX moves only the left edge, so the width and height the handle is laid out from stay
    // those of the canvas bounds.
    reader->setBounds (readerBounds.withX (400));

    auto* handle = dynamic_cast<ModulationSourceBaseComponent*> (reader->getExtraComponent());
    EXPECT_EQ (handle->getSourceNodeFromParent(), n->getNodeWithId ("reader"));
    // The handle keeps a 10 pixel margin on both sides: a reader 200 wide would give it 180.
    // Vertically it spans 34 to 62.
    EXPECT_EQ (handle->getBounds(), juce::Rectangle<int> (10, 34, readerBounds.getWidth() - 20, 28));
    EXPECT_EQ ((double) handle->getProperties()["circleOffsetY"], -17.0);

    juce::Image image (juce::Image::ARGB, handle->getWidth(), handle->getHeight(), true);
    {
        juce::Graphics g (image);
        handle->paintEntireComponent (g, false);
    }
    EXPECT_GT (countPixels (image), 100) << "outline, icon and text";

    auto* knob = mul->getSliders().getFirst();
    // One hand-built drag description serves all the drops below, so the accepted and the refused
    // drop differ only in the knob that receives them.
    const juce::DragAndDropTarget::SourceDetails drop (handle->createDragDescription(), handle, {});
    ASSERT_TRUE (knob->isInterestedInDragSource (drop));
    knob->itemDragEnter (drop);
    EXPECT_TRUE (knob->isDragHovering());
    knob->itemDropped (drop);

    const auto targets = n->getNodeWithId ("reader")->getValueTree().getChildWithName (Keys::ModulationTargets);
    ASSERT_EQ (targets.getNumChildren(), 1);
    EXPECT_EQ (targets.getChild (0)[Keys::NodeId].toString(), "mul1");
    EXPECT_TRUE ((bool) knob->getParameterTree()[Keys::Automated]);
    // The tree already holds the connection at this point; the knob's enabled state is checked
    // only after deliver().
    deliver();
    EXPECT_FALSE (knob->isEnabled());

    // Onto a knob of its own node: refused.
    auto* own = reader->getSliders().getFirst();
    ASSERT_NE (own, nullptr);
    own->itemDropped (drop);
    // Comparing the whole list also shows that the accepted drop above reported no message.
    EXPECT_EQ (mc.messages, juce::StringArray ({ "Can't assign to itself: You cannot modulate the node with itself" }));
}

// A locked container shows its plate: 128 × 22 with the goto button and the lock, and the one
// connection that reaches into it from outside.
TEST_F (NodeEditorsTest, ALockedContainerShowsItsPlateWithTheOutsideConnections)
{
    // Both gains sit inside the locked container but are driven from different levels: g2 by the
    // container's own macro L, g1 by the root's macro M. Only M crosses the container's border, so
    // one external connection is expected.
    auto mid = makeChain ("mid", { makeAutomated (makeNode ("core.test_gain", "g1"), "Gain"), makeAutomated (makeNode ("core.test_gain", "g2"), "Gain") });
    auto locked = withMacros (makeChain ("locked", { mid }), { macro ("L", { { "g2", "Gain" } }) });
    locked.setProperty (Keys::Locked, true, nullptr);
    auto* n = load (withMacros (makeChain ("root", { locked }), { macro ("M", { { "g1", "Gain" } }) }));

    auto component = componentOf<DefaultParameterNodeComponent> (n->getNodeWithId ("locked"));
    ASSERT_NE (component, nullptr);
    ASSERT_NE (dynamic_cast<LockedContainerExtraComponent*> (component->getExtraComponent()), nullptr);

    // This plate is separate from the one the component already has. Adding it as a child does not
    // transfer ownership; plateOwner is declared after component, so the plate is destroyed first
    // and detaches itself from a living parent.
    auto plateOwner = std::make_unique<LockedContainerExtraComponent> (n->getNodeWithId ("locked"));
    auto* plate = plateOwner.get();
    component->addAndMakeVisible (*plate);
    EXPECT_EQ (plate->getWidth(), 128);
    EXPECT_EQ (plate->getHeight(), 22);
    EXPECT_EQ (plate->getModulationHandle(), nullptr);

    ASSERT_EQ (plate->getExternalConnections().size(), 1);
    // Two parents up from the connection is the macro parameter that owns it.
    EXPECT_EQ (plate->getExternalConnections()[0].getParent().getParent()[Keys::ID].toString(), "M");

    plate->setSize (128, 22);
    // JUCE calls resized() only when the size changes, and the plate is already 128 × 22, so the
    // layout is run by hand.
    plate->resized();
    EXPECT_EQ (plate->getGotoButton().getBounds(), juce::Rectangle<int> (3, 3, 16, 16));
    EXPECT_EQ ((int) plate->getProperties()["circleOffsetX"], -32);
    EXPECT_EQ ((int) plate->getProperties()["circleOffsetY"], -13);
    // The lock must lie within a 12 pixel square, 5 pixels from the top, bottom and right edges
    // (111 + 12 + 5 = 128). The small expansion absorbs float rounding.
    EXPECT_TRUE (juce::Rectangle<float> (111, 5, 12, 12).expanded (0.01f).contains (plate->getLockArea()));
    EXPECT_EQ (plate->getText(), "Locked container::chain");

    // The text does not fit the plate: only the lock shows, left of nothing.
    juce::Image image (juce::Image::ARGB, 128, 22, true);
    {
        juce::Graphics g (image);
        plate->paint (g);
    }
    // Samples the 40 columns around the plate's centre at x = 64, clear of the lock's square,
    // which starts at 111. paint() draws the plate without its children, so the goto button adds
    // no pixels either.
    int textPixels = 0;

    for (int y = 0; y < 22; ++y)
        for (int x = 44; x < 84; ++x)
            textPixels += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

    EXPECT_EQ (textPixels, 0);
    EXPECT_GT (countPixels (image), 0);

    // Goto shows the container as the view's root, as one step of the view's own root history.
    n->setUndoEnabled (true);
    DspNetworkGraph graph (n);
    // Makes the graph an ancestor of the plate before the click, whose effect is then read from
    // that graph.
    graph.addAndMakeVisible (*component);
    n->getUndoManager()->beginNewTransaction();
    plate->getGotoButton().onClick();
    EXPECT_EQ (graph.getCurrentRootNode(), n->getNodeWithId ("locked"));
    // The step is undone through the graph's root undo manager, not the node's, and a single undo
    // must bring back the original root.
    graph.getRootUndoManager().undo();
    EXPECT_EQ (graph.getCurrentRootNode(), n->getRootNode());
    n->setUndoEnabled (false);
}
} // namespace patchgraph::test
