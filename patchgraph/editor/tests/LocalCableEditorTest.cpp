/*
 * Tests the editor of a local cable node: its name list, its new and show buttons and the name
 * question. Nodes come from value trees, their editors are placed by hand on a graph inside a
 * window, and the editor's timer is stopped so that a test decides how many ticks pass. Clicks and
 * questions travel through the message queue, which is why deliver() stands between a click and
 * the check of its effect.
 */
#include "patchgraph/editor/DefaultParameterNodeComponent.h"
#include "patchgraph/editor/DspNetworkGraph.h"
#include "patchgraph/editor/LocalCableEditor.h"
#include "patchgraph/editor/NameQuestion.h"
#include "patchgraph/editor/NodeEditors.h"
#include "patchgraph/editor/tests/EditorTestSupport.h"
#include "patchgraph/nodes/NodeLibrary.h"

namespace patchgraph::test
{
namespace
{
using CableEditor = routing::local_cable_base::editor;

// With an empty name the cable counts as nameless, the state in which its editor offers the new
// button.
juce::ValueTree namedCable (const juce::String& id, const juce::String& name)
{
    return withNodeProperty ("routing.local_cable", id, Keys::LocalId, name);
}

class LocalCableEditorTest : public EditorTest
{
protected:
    LocalCableEditorTest()
    {
        // Node factories and editors are registered before a test loads a tree, so that the load
        // can find the node types and show() their editors.
        nodes::installFactories();
        TestFactory::install();
        registerNodeEditors();
    }

    // The node's component in the graph, with its editor.
    CableEditor* show (NodeBase* n, int x)
    {
        auto* c = dynamic_cast<DefaultParameterNodeComponent*> (n->createEditorComponent());
        // The array owns the component from here on, so the editor that show() returns is valid
        // only until the array is cleared.
        components.add (c);
        graph->addAndMakeVisible (c);
        c->setBounds (n->getBoundsInCanvas ({ x, 0 }));
        auto* e = c != nullptr ? dynamic_cast<CableEditor*> (c->getExtraComponent()) : nullptr;

        // The test ticks by hand: the pooled timer would add ticks of its own while messages run.
        if (e != nullptr)
            e->stop();

        return e;
    }

    // Runs the callback directly, with no time passing; the count is exact only because show()
    // stopped the timer.
    static void tick (CableEditor& e, int times)
    {
        for (int i = 0; i < times; ++i)
            e.timerCallback();
    }

    // Members are destroyed in reverse order: the node components first, then the graph that is
    // their parent, then the window around it.
    ModalWindow window;
    std::unique_ptr<DspNetworkGraph> graph;
    juce::OwnedArray<juce::Component> components;
};
} // namespace

// A name given in one cable's editor reaches the other editors' lists within eleven ticks, and
// "show" selects every cable of a name, unfolding the container that hides one.
TEST_F (LocalCableEditorTest, ANameReachesTheOtherListsAndShowSelectsEveryCableOfIt)
{
    auto hidden = makeChain ("folded", { namedCable ("a2", "a") });
    hidden.setProperty (Keys::Folded, true, nullptr);
    auto* n = load (makeChain ("root", { namedCable ("a1", "a"), namedCable ("fresh", ""), hidden }));
    graph = std::make_unique<DspNetworkGraph> (n);
    graph->setSize (1000, 800);
    window.addAndMakeVisible (*graph);

    auto* named = show (n->getNodeWithId ("a1"), 0);
    auto* fresh = show (n->getNodeWithId ("fresh"), 300);
    ASSERT_NE (named, nullptr);
    ASSERT_NE (fresh, nullptr);
    // The width adds up from the parts: the name box starts at 28 and is 100 wide, which gives
    // 128.
    EXPECT_EQ (named->getBounds().withZeroOrigin(), juce::Rectangle<int> (0, 0, 128, 66));
    EXPECT_EQ (named->getNewButton().getBounds(), juce::Rectangle<int> (4, 4, 20, 20));
    EXPECT_EQ (named->getNameBox().getBounds(), juce::Rectangle<int> (28, 0, 100, 28));

    tick (*named, 1);
    tick (*fresh, 1);
    // Two cables are called "a", yet the list has one entry: it holds names, not cables.
    EXPECT_EQ (named->getNameBox().getNumItems(), 1);
    EXPECT_TRUE (fresh->getNewButton().isVisible());
    EXPECT_FALSE (fresh->getShowButton().isVisible());
    EXPECT_TRUE (named->getShowButton().isVisible());

    fresh->getNewButton().triggerClick();
    deliver();
    auto* question = dynamic_cast<NameQuestion*> (window.getModalComponent());
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getTextField().getText(), "localVariableId");
    question->answer ("x");
    tick (*fresh, 1);
    EXPECT_TRUE (fresh->getShowButton().isVisible()) << "the next tick swaps the buttons";

    // The list was last checked after this editor's first tick. Ten more leave it unchanged, and
    // the eleventh, its twelfth in all, brings in "x".
    tick (*named, 10);
    EXPECT_EQ (named->getNameBox().getNumItems(), 1) << "not yet";
    tick (*named, 1);
    EXPECT_EQ (named->getNameBox().getNumItems(), 2);

    named->getShowButton().triggerClick();
    deliver();
    auto& selection = n->getSelection();
    // By now the third cable is called "x", so only a1 and a2 match.
    EXPECT_EQ (selection.getNumSelected(), 2);
    EXPECT_TRUE (selection.isSelected (n->getNodeWithId ("a1")));
    EXPECT_TRUE (selection.isSelected (n->getNodeWithId ("a2")));
    EXPECT_FALSE ((bool) n->getNodeWithId ("folded")->getValueTree()[Keys::Folded]);
}

// A cancelled name question leaves the cable nameless; an editor whose node went does nothing.
TEST_F (LocalCableEditorTest, ACancelOrAGoneNodeChangesNothing)
{
    auto* n = load (makeChain ("root", { namedCable ("fresh", "") }));
    graph = std::make_unique<DspNetworkGraph> (n);
    graph->setSize (1000, 800);
    window.addAndMakeVisible (*graph);
    auto* fresh = show (n->getNodeWithId ("fresh"), 0);
    ASSERT_NE (fresh, nullptr);

    fresh->getNewButton().triggerClick();
    deliver();
    auto* question = dynamic_cast<NameQuestion*> (window.getModalComponent());
    ASSERT_NE (question, nullptr);
    question->answer ({});
    // Read from the whole network's tree, so this also shows that the suggested text was not
    // stored.
    EXPECT_TRUE (routing::LocalCableHelpers::getListOfLocalVariableNames (n->getValueTree()).isEmpty());

    fresh->getNewButton().triggerClick();
    deliver();
    question = dynamic_cast<NameQuestion*> (window.getModalComponent());
    ASSERT_NE (question, nullptr);
    // The editor, the graph and the network go while the question stays open in the window. No
    // expectation follows the late answer: the test passes if the call returns without reaching
    // for the deleted objects.
    components.clear();
    graph = nullptr;
    holder.clearAllNetworks();
    question->answer ("late");
}
} // namespace patchgraph::test
