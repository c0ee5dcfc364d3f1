/*
 * Checks the connection panel: how its rows, height, search and add menu follow the connections
 * stored in the value trees, and what the row buttons do to the network and the view. The tests
 * load a network, open a MacroPropertyEditor on one of its trees and read back rows or trees.
 * Keys::ModulationTargets shows connections from the source's side, Keys::Connections from the
 * parameter's side. Searches and row buttons take effect through messages, so deliver() has to run
 * before their outcome can be read.
 */
#include "patchgraph/core/routing/LocalCable.h"
#include "patchgraph/editor/DspNetworkGraph.h"
#include "patchgraph/editor/MacroPropertyEditor.h"
#include "patchgraph/editor/NameQuestion.h"
#include "patchgraph/editor/tests/EditorTestSupport.h"
#include "ui/toolkit/views/ZoomableViewport.h"

namespace patchgraph::test
{
namespace
{
using Row = MacroPropertyEditor::ConnectionEditor;

// Builds the tree of a modulation node with one Connection child for each id in targetNodes, all
// aimed at the same parameter. The ids are not checked, so a test can name nodes that its network
// does not contain.
juce::ValueTree modulator (const juce::String& id, const juce::StringArray& targetNodes, const juce::String& parameterId = "Gain")
{
    auto lfo = makeNode ("core.test_mod", id);
    juce::ValueTree targets (Keys::ModulationTargets);

    for (const auto& t : targetNodes)
    {
        juce::ValueTree c (Keys::Connection);
        c.setProperty (Keys::NodeId, t, nullptr);
        c.setProperty (Keys::ParameterId, parameterId, nullptr);
        targets.appendChild (c, nullptr);
    }

    lfo.appendChild (targets, nullptr);
    return lfo;
}

// Plays the part of the application window: a component that holds the editor and over which a
// modal question can open.
struct Window : public juce::Component, public norvo::ModalBaseWindow
{
    Window() { setSize (800, 600); }
};

using ConnectionEditorTest = EditorTest;
} // namespace

// The list is 10 high when empty (the add button adds 32), 210 for one row and 700 from six.
TEST_F (ConnectionEditorTest, TheListHeightFollowsTheConnections)
{
    struct Case
    {
        int numTargets, listHeight;
    };

    // The heights fit 210 for the first row plus 110 for each further one: three rows give 210 + 2
    // * 110 = 430. Six would give 760 and are held at 700, as are nine.
    for (const auto& c : { Case { 0, 10 }, Case { 1, 210 }, Case { 3, 430 }, Case { 6, 700 }, Case { 9, 700 } })
    {
        juce::StringArray targets;

        for (int i = 0; i < c.numTargets; ++i)
            targets.add ("g" + juce::String (i));

        // None of the targets g0, g1 and so on exists in this network; the rows come from the
        // connection trees alone.
        auto* n = load (makeChain ("root", { modulator ("lfo1", targets) }));
        auto* lfo = n->getNodeWithId ("lfo1");
        MacroPropertyEditor editor (lfo, lfo->getValueTree(), Keys::ModulationTargets);
        // The same properties without the connection list. Subtracting its height leaves the
        // list's own part, whatever number of properties the node has.
        const PropertyEditor properties (lfo, lfo->getValueTree(), {}, true);

        EXPECT_EQ (editor.getHeight() - properties.getHeight(), c.listHeight) << c.numTargets;
        EXPECT_EQ (editor.getRows().size(), c.numTargets);
        EXPECT_EQ (editor.getViewport().isVisible(), c.numTargets > 0);
        // One row needs no resizer; three or more show it.
        EXPECT_EQ (editor.getResizer().isVisible(), c.numTargets > 2);
        EXPECT_FALSE (editor.getAddButton().isVisible());
    }

    // The other side: a parameter without a connection offers the add button, which the modulation
    // source above does not show, and so grows by its 32.
    auto* n = load (makeChain ("other", { makeNode ("core.test_gain", "g1") }));
    auto* g1 = n->getNodeWithId ("g1");
    MacroPropertyEditor unconnected (g1, g1->getParameterFromIndex (0)->getTreeWithValue(), Keys::Connections);
    const PropertyEditor properties (g1, g1->getParameterFromIndex (0)->getTreeWithValue(), {}, true);
    EXPECT_TRUE (unconnected.getAddButton().isVisible());
    EXPECT_EQ (unconnected.getHeight() - properties.getHeight(), 10 + 32);
}

// The search is a case-insensitive part of the row text; rows name targets from the source and
// sources from the target.
TEST_F (ConnectionEditorTest, TheSearchFiltersTheRows)
{
    auto* n = load (makeChain ("root", { modulator ("lfo1", { "osc1", "g1" }, "Frequency") }));
    auto* lfo = n->getNodeWithId ("lfo1");
    MacroPropertyEditor editor (lfo, lfo->getValueTree(), Keys::ModulationTargets);
    // An assertion that ends the test, as later lines index into the rows.
    ASSERT_EQ (editor.getRows().size(), 2);

    auto& search = editor.getContent().searchBar;
    search.setText ("freq", true);
    // The text change arrives as a message, so the rows are filtered only after this call. Rows
    // have to be fetched from the editor again after each search, not kept from before.
    deliver();
    ASSERT_EQ (editor.getRows().size(), 2) << "both read .Frequency";
    // This term runs across the dot, so the match covers the whole text "osc1.Frequency" and not
    // the node id or the parameter id alone. "g1.Frequency" does not contain it and drops out.
    search.setText ("OSC1.f", true);
    deliver();
    ASSERT_EQ (editor.getRows().size(), 1);
    EXPECT_EQ (Row::getConnectionText (editor.getRows()[0]->getConnection(), false), "osc1.Frequency");
    search.setText ({}, true);
    deliver();
    EXPECT_EQ (editor.getRows().size(), 2);
    EXPECT_TRUE (editor.getViewport().isVisible());
}

// From the knob's side the add menu lists the macro parameters before the modulation sources of
// the containers above it; a modulation item connects the source's output.
TEST_F (ConnectionEditorTest, TheAddMenuListsMacrosBeforeModulationSources)
{
    // The macro sits on the outer container and the modulation source in the inner one, so both
    // menu sections have something to list for g1.
    auto inner = makeChain ("inner", { makeNode ("core.test_mod", "lfo1"), makeNode ("core.test_gain", "g1") });
    auto* n = load (withMacros (makeChain ("outer", { inner }), { macro ("Gain", {}) }));
    auto* g1 = n->getNodeWithId ("g1");
    // A juce::ValueTree is a handle to shared data, so the change made through the menu further
    // down can be read from this same variable.
    auto parameterTree = g1->getParameterFromIndex (0)->getTreeWithValue();
    MacroPropertyEditor editor (g1, parameterTree, Keys::Connections);

    juce::Array<std::pair<int, juce::String>> items;
    juce::StringArray headers;

    const auto menu = editor.createAddMenu();

    // Headers and items are gathered separately, each in menu order, so that the texts and their
    // order can be compared directly.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        if (it.getItem().isSectionHeader)
            headers.add (it.getItem().text);
        else
            items.add ({ it.getItem().itemID, it.getItem().text });
    }

    EXPECT_EQ (headers, juce::StringArray ({ "Connect to Macro Parameter", "Connect to Modulation" }));
    ASSERT_EQ (items.size(), 2);
    // Macro items start at 9000 and modulation items at 12000. The text is the container's id
    // followed by the name of the macro or the id of the source, with nothing in between.
    EXPECT_EQ (items[0], std::make_pair (9000, juce::String ("outerGain")));
    EXPECT_EQ (items[1], std::make_pair (12000, juce::String ("innerlfo1")));

    // Passes the id of the modulation item straight in, as if it had been picked, so no menu has
    // to open.
    editor.handleAddMenuResult (12000);
    EXPECT_TRUE ((bool) parameterTree[Keys::Automated]);
    // The connection is stored with the source, in lfo1's ModulationTargets, and names g1 as its
    // target. The parameter itself is just marked as automated.
    const auto targets = n->getNodeWithId ("lfo1")->getValueTree().getChildWithName (Keys::ModulationTargets);
    ASSERT_EQ (targets.getNumChildren(), 1);
    EXPECT_EQ (targets.getChild (0)[Keys::NodeId].toString(), "g1");

    // Seen from the knob, the row names the source.
    MacroPropertyEditor connected (g1, parameterTree, Keys::Connections);
    ASSERT_EQ (connected.getRows().size(), 1);
    EXPECT_TRUE (connected.getRows()[0]->showsTheSource());
    EXPECT_EQ (Row::getConnectionText (connected.getRows()[0]->getConnection(), true), "inner.lfo1");
}

// Rows take the colour of the target's group, skipping colours without alpha; local cables get
// no replace button.
TEST_F (ConnectionEditorTest, RowsShowTheGroupColourAndHideTheReplaceButtonOfCables)
{
    // g1 has no colour of its own and has to take that of the group around it.
    auto group = makeChain ("group", { makeNode ("core.test_gain", "g1"), makeNode ("routing.local_cable", "cable1") });
    group.setProperty (Keys::NodeColour, (juce::int64) 0xFF336699, nullptr);
    auto plain = makeNode ("core.test_gain", "g2");
    // Red, but with an alpha of 0, so it counts as no colour. Nothing above g2 has one either, and
    // its row stays transparent.
    plain.setProperty (Keys::NodeColour, (juce::int64) 0x00FF0000, nullptr);

    auto* n = load (makeChain ("root", { modulator ("lfo1", { "g1", "g2", "missing" }), group, plain }));
    auto lfo = n->getNodeWithId ("lfo1")->getValueTree();
    // Appended before the editor is built, so the cable becomes the fourth row: 0 is g1, 1 is g2,
    // 2 the missing target and 3 cable1.
    lfo.getChildWithName (Keys::ModulationTargets).appendChild (connection ("cable1", "Value"), nullptr);

    MacroPropertyEditor editor (n->getNodeWithId ("lfo1"), lfo, Keys::ModulationTargets);
    ASSERT_EQ (editor.getRows().size(), 4);
    EXPECT_EQ (editor.getRows()[0]->getNodeColour(), juce::Colour (0xFF336699));
    EXPECT_TRUE (editor.getRows()[1]->getNodeColour().isTransparent());
    EXPECT_TRUE (editor.getRows()[2]->getLocalButton().isVisible()) << "a missing target keeps it";
    EXPECT_FALSE (editor.getRows()[3]->getLocalButton().isVisible());

    auto& row = *editor.getRows()[0];
    // Lays the row out directly, so the button bounds can be read without waiting for a layout
    // pass. The replace button starts at 26, 4 pixels after the goto button, which ends at 22.
    row.resized();
    EXPECT_EQ (row.getDeleteButton().getBounds(), juce::Rectangle<int> (378, 2, 20, 20));
    EXPECT_EQ (row.getGotoButton().getBounds(), juce::Rectangle<int> (2, 2, 20, 20));
    EXPECT_EQ (row.getLocalButton().getBounds(), juce::Rectangle<int> (26, 2, 20, 20));
}

// Delete runs later; the panel follows the removal. A job whose network went meanwhile does
// nothing.
TEST_F (ConnectionEditorTest, RowActionsRunLaterAndOnlyWhileTheirNetworkLives)
{
    auto* n = load (makeChain ("root", { modulator ("lfo1", { "g1", "g2" }) }));
    auto* lfo = n->getNodeWithId ("lfo1");
    auto editor = std::make_unique<MacroPropertyEditor> (lfo, lfo->getValueTree(), Keys::ModulationTargets);

    // The job is only posted here. Removing the connection inside the click could delete the row
    // whose button is still handling it.
    editor->getRows()[0]->buttonClicked (&editor->getRows()[0]->getDeleteButton());
    EXPECT_EQ (editor->getConnections().size(), 2) << "not inside the click";
    // Two rounds: the removal is itself a posted job, and the row list follows only after it.
    deliver();
    deliver();
    EXPECT_EQ (lfo->getValueTree().getChildWithName (Keys::ModulationTargets).getNumChildren(), 1);
    EXPECT_EQ (editor->getRows().size(), 1);

    // This handle keeps the connection data alive when the network is gone, so the last check
    // still has something to read.
    const auto targets = lfo->getValueTree().getChildWithName (Keys::ModulationTargets);
    // Leaves two jobs waiting, a delete and a replace, neither of which has run when the network
    // goes.
    editor->getRows()[0]->buttonClicked (&editor->getRows()[0]->getDeleteButton());
    editor->getRows()[0]->getLocalButton().onClick();

    // An open editor keeps its network; the jobs it posted outlive it.
    editor = nullptr;
    // From here on n and lfo must not be used, since their network has been cleared.
    holder.clearAllNetworks();
    deliver();
    EXPECT_EQ (targets.getNumChildren(), 1) << "the network is gone, its jobs do nothing";
}

// The replace button asks for the cable's name over the window and makes the cables in the
// answer's callback.
TEST_F (ConnectionEditorTest, TheReplaceButtonAsksForTheCableName)
{
    // Declared before the editor, so it is destroyed after it and outlives the child it holds.
    Window window;
    auto* n = load (makeChain ("root", { modulator ("lfo1", { "gain1" }), makeNode ("core.test_gain", "gain1") }));
    auto* lfo = n->getNodeWithId ("lfo1");
    MacroPropertyEditor editor (lfo, lfo->getValueTree(), Keys::ModulationTargets);
    window.addAndMakeVisible (editor);

    editor.getRows()[0]->getLocalButton().onClick();
    deliver();
    // The question is looked up as the window's modal component, which also shows that it opened
    // over this window. The cast gives null if another kind of component is there.
    auto* question = dynamic_cast<NameQuestion*> (window.getModalComponent());
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getTextField().getText(), "lfo1_mod_v");
    // Accepts the suggested name. No deliver() follows, because the cables are made during this
    // call.
    question->answer (question->getTextField().getText());

    const auto nodes = n->getRootNode()->getValueTree().getChildWithName (Keys::Nodes);
    juce::StringArray ids;

    for (auto c : nodes)
        ids.add (c[Keys::ID].toString());

    // Order matters: one cable node comes directly after the source and the other directly before
    // the target, so the pair takes the place of the direct connection between lfo1 and gain1.
    EXPECT_EQ (ids, juce::StringArray ({ "lfo1", "lfo1_mod_source", "lfo1_mod_target", "gain1" }));
}

// Showing a target inside a locked container unfolds the way to it, closes the panel, makes the
// container the view's root and selects the target alone.
TEST_F (ConnectionEditorTest, ShowOpensTheLockedContainerThatHidesTheTarget)
{
    auto locked = makeChain ("lockedC", { makeNode ("core.test_gain", "g1") });
    locked.setProperty (Keys::Locked, true, nullptr);
    // Folded as well as locked, so the target is hidden twice and showing it has to undo the fold
    // too.
    locked.setProperty (Keys::Folded, true, nullptr);
    auto* n = load (makeChain ("root", { modulator ("lfo1", { "g1" }), locked }));

    norvo::ZoomableViewport viewport;
    viewport.setSize (800, 600);
    auto graph = std::make_unique<DspNetworkGraph> (n);
    graph->setSize (700, 500);
    // The viewport takes over the graph in the next step, which leaves the unique_ptr empty. This
    // plain pointer is kept for the check of the view's root.
    auto* graphView = graph.get();
    viewport.setContent (std::move (graph));

    auto* lfo = n->getNodeWithId ("lfo1");
    // The test never deletes this editor. Once the goto job has closed the panel, it is not
    // touched again.
    auto* editor = new MacroPropertyEditor (lfo, lfo->getValueTree(), Keys::ModulationTargets);
    viewport.showFloatingComponent (editor, { 10, 10, 100, 30 });
    ASSERT_NE (viewport.getFloatingHolder(), nullptr);

    editor->getRows()[0]->buttonClicked (&editor->getRows()[0]->getGotoButton());
    deliver();

    EXPECT_EQ (viewport.getFloatingHolder(), nullptr) << "the panel closed";
    EXPECT_FALSE ((bool) n->getNodeWithId ("lockedC")->getValueTree()[Keys::Folded]);
    // The view moves to lockedC itself, not to the target g1, which is selected inside it.
    EXPECT_EQ (graphView->getCurrentRootNode(), n->getNodeWithId ("lockedC"));
    EXPECT_TRUE (n->isSelected (n->getNodeWithId ("g1")));
    EXPECT_EQ (n->getSelection().getNumSelected(), 1);
}
} // namespace patchgraph::test
