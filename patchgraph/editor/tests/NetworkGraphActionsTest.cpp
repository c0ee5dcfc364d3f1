#include "patchgraph/editor/ContainerComponent.h"
#include "patchgraph/editor/DspNetworkGraph.h"
#include "patchgraph/editor/EditorHelpers.h"
#include "patchgraph/editor/KeyboardPopup.h"
#include "patchgraph/editor/MacroParameterSlider.h"
#include "patchgraph/editor/NodeClipboard.h"
#include "patchgraph/editor/NetworkEditorWindow.h"
#include "patchgraph/editor/NameQuestion.h"
#include "patchgraph/editor/NodeEditors.h"
#include "patchgraph/editor/PropertyEditor.h"
#include "patchgraph/editor/tests/EditorTestSupport.h"
#include "tests/support/WindowInput.h"

namespace patchgraph::test
{
namespace
{
using K = juce::KeyPress;
const auto cmd = juce::ModifierKeys::commandModifier;

class NetworkGraphActionsTest : public EditorTest
{
protected:
    NetworkGraphActionsTest() { registerNodeEditors(); }

    DspNetworkGraph& open (DspNetwork* n)
    {
        window = std::make_unique<NetworkEditorWindow> (n);
        window->setSize (1000, 800);
        return *window->getGraph();
    }

    void select (DspNetwork* n, std::initializer_list<const char*> ids)
    {
        n->getSelection().deselectAll();

        for (auto id : ids)
            n->getSelection().addToSelection (n->getNodeWithId (id));
    }

    /** Accepts the factory path in the creation popup the viewport floats; the root's nodes after. */
    juce::ValueTree acceptInPopup (DspNetwork* n, const juce::String& path)
    {
        auto* holderWindow = window->getViewport().getFloatingHolder();
        auto* popup = holderWindow != nullptr ? dynamic_cast<KeyboardPopup*> (holderWindow->getContent()) : nullptr;

        if (popup == nullptr)
            return {};

        EXPECT_EQ (popup->getName(), "Create Node");
        popup->setSearchText (path);
        EXPECT_TRUE (popup->keyPressed (K (K::returnKey), nullptr));
        deliver();
        return n->getRootNode()->getValueTree().getChildWithName (Keys::Nodes);
    }

    /** Clicks, as the X server would, where the window hands the mouse to the component itself
        (not to a child or to something over it); false when there is no such point. The server's
        pointer goes there first: the toolkit asks where it is between the press and the release,
        and a pointer left elsewhere takes the mouse off the component before the release. */
    bool clickInWindow (juce::Component& c)
    {
        const auto at = pointOn (c);
        return at.has_value() && brindle::test::XHand (*window).click (*at);
    }

    /** A point of the window where it hands the mouse to the component itself. */
    std::optional<juce::Point<int>> pointOn (juce::Component& c) const
    {
        for (int y = 0; y < c.getHeight(); y += 2)
            for (int x = c.getWidth() / 2; x < c.getWidth(); x += 2)
                if (const auto at = window->getLocalPoint (&c, juce::Point<int> (x, y)); window->getComponentAt (at) == &c)
                    return at;

        return std::nullopt;
    }

    static bool folded (DspNetwork* n, const char* id) { return (bool) n->getNodeWithId (id)->getValueTree()[Keys::Folded]; }

    std::unique_ptr<NetworkEditorWindow> window;
};

// The window names the twelve commands and gives each a key; the canvas matches key presses
// against them.
TEST_F (NetworkGraphActionsTest, TheWindowHoldsTheTwelveCommands)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "a") }));
    auto& graph = open (n);

    EXPECT_EQ (window->getCommandNames().size(), 12);

    for (const auto& id : window->getCommandNames())
    {
        EXPECT_TRUE (id.toString().startsWith ("pg_")) << id.toString();
        EXPECT_TRUE (norvo::TopLevelWindowWithKeyMappings::getFirstKeyPress (&graph, id).isValid()) << id.toString();
    }

    select (n, { "a" });
    EXPECT_TRUE (graph.keyPressed (norvo::TopLevelWindowWithKeyMappings::getFirstKeyPress (&graph, DspNetworkGraph::CommandIds::deselectAll)));
    EXPECT_EQ (n->getSelection().getNumSelected(), 0);
}

// With undo on, Command+Z undoes and Command+Y (upper case only) redoes; with it off the keys
// are not handled and nothing changes.
TEST_F (NetworkGraphActionsTest, UndoKeysActOnlyWhileTheNetworkRecords)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "a") }));
    auto& graph = open (n);
    const auto foldKey = norvo::TopLevelWindowWithKeyMappings::getFirstKeyPress (&graph, DspNetworkGraph::CommandIds::fold);

    select (n, { "a" });
    ASSERT_TRUE (graph.keyPressed (foldKey));
    ASSERT_TRUE (folded (n, "a"));
    EXPECT_FALSE (graph.keyPressed (K ('z', cmd, 0)));
    EXPECT_TRUE (folded (n, "a")) << "undo is off";

    n->setUndoEnabled (true);
    n->getUndoManager()->beginNewTransaction();
    ASSERT_TRUE (graph.keyPressed (foldKey));
    ASSERT_FALSE (folded (n, "a"));

    // Ctrl+Y comes with its letter in either case; Ctrl+Shift+Z redoes as well.
    for (const auto& redo : { K ('y', cmd, 0), K ('Y', cmd, 0), K ('z', cmd | juce::ModifierKeys::shiftModifier, 0), K ('Z', cmd | juce::ModifierKeys::shiftModifier, 0) })
    {
        SCOPED_TRACE (redo.getTextDescription());
        EXPECT_TRUE (graph.keyPressed (K ('z', cmd, 0)));
        EXPECT_TRUE (folded (n, "a"));
        EXPECT_TRUE (graph.keyPressed (redo));
        EXPECT_FALSE (folded (n, "a"));
    }
}

// Backspace deletes the selection; with Shift held it deletes nothing.
TEST_F (NetworkGraphActionsTest, BackspaceDeletesOnlyWithoutModifiers)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "a"), makeNode ("core.test_gain", "b") }));
    auto& graph = open (n);
    auto nodes = n->getRootNode()->getValueTree().getChildWithName (Keys::Nodes);

    select (n, { "a" });
    graph.keyPressed (K (K::backspaceKey, juce::ModifierKeys::shiftModifier, 0));
    EXPECT_EQ (nodes.getNumChildren(), 2);

    EXPECT_TRUE (graph.keyPressed (K (K::backspaceKey)));
    EXPECT_EQ (nodes.getNumChildren(), 1);
    EXPECT_EQ (nodes.getChild (0)[Keys::ID].toString(), "b");
    EXPECT_EQ (n->getSelection().getNumSelected(), 0);
}

// The root reached by the Up arrow from its first child stays in the network whatever key is
// pressed over it; the other selected nodes still go where the key deletes.
TEST_F (NetworkGraphActionsTest, TheRootIsNeverDeletedOrCut)
{
    const struct
    {
        K key;
        bool deletesOthers;
    } cases[] = {
        { K (K::backspaceKey), true },
        { K (K::deleteKey), true },
        { K ('x', cmd, 0), false },
    };

    for (const auto& c : cases)
    {
        auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "a"), makeNode ("core.test_gain", "b") }));
        auto& graph = open (n);
        auto* root = n->getRootNode();

        select (n, { "a" });
        ASSERT_TRUE (graph.keyPressed (K (K::upKey)));
        ASSERT_TRUE (n->isSelected (root));
        n->getSelection().addToSelection (n->getNodeWithId ("b"));

        graph.keyPressed (c.key);

        EXPECT_TRUE (root->getValueTree().getParent() == n->getValueTree()) << c.key.getTextDescription();
        const auto nodes = root->getValueTree().getChildWithName (Keys::Nodes);
        EXPECT_EQ (nodes.getNumChildren(), c.deletesOthers ? 1 : 2) << c.key.getTextDescription();
    }
}

// Zooming by key stops at 0.25 and at the viewport's maximum, and reports the key as not
// handled there.
TEST_F (NetworkGraphActionsTest, ZoomKeysStopAtTheLimits)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "a") }));
    auto& graph = open (n);
    auto& v = window->getViewport();

    v.setZoomFactor (0.26f, {});
    EXPECT_TRUE (graph.keyPressed (K ('-', cmd, 0)));
    EXPECT_FLOAT_EQ (v.getZoomFactor(), 0.25f);
    EXPECT_FALSE (graph.keyPressed (K ('-', cmd, 0)));
    EXPECT_FLOAT_EQ (v.getZoomFactor(), 0.25f);

    v.setZoomFactor (v.maxZoom / 1.05f, {});
    EXPECT_TRUE (graph.keyPressed (K ('+', cmd, 0)));
    EXPECT_FLOAT_EQ (v.getZoomFactor(), v.maxZoom);
    EXPECT_FALSE (graph.keyPressed (K ('+', cmd, 0)));
}

// Folding the unselected nodes leaves the selection, its containers and its content open; a
// network of 31 nodes zooms at once, one of 30 only after 300 ms.
TEST_F (NetworkGraphActionsTest, FoldingUnselectedNodesZoomsAtOnceOnlyForLargeNetworks)
{
    for (const int numNodes : { 30, 31 })
    {
        juce::ValueTree extra (Keys::Nodes);
        auto root = makeChain ("root" + juce::String (numNodes), { makeChain ("outer", { makeChain ("inner", { makeNode ("core.test_gain", "deep") }) }),
                                                                   makeNode ("core.test_gain", "other") });

        // root, outer, inner, deep and other are five node trees.
        for (int i = 5; i < numNodes; ++i)
            root.getChildWithName (Keys::Nodes).appendChild (makeNode ("core.test_gain", "n" + juce::String (i)), nullptr);

        auto* n = load (root);
        auto& graph = open (n);
        auto& v = window->getViewport();
        v.setZoomFactor (1.0f, {});

        select (n, { "inner" });
        DspNetworkGraph::Actions::foldUnselectedNodes (graph);

        EXPECT_FALSE (folded (n, "outer"));
        EXPECT_FALSE (folded (n, "inner"));
        EXPECT_FALSE (folded (n, "deep"));
        EXPECT_TRUE (folded (n, "other"));
        EXPECT_FALSE ((bool) n->getRootNode()->getValueTree()[Keys::Folded]);

        if (numNodes > 30)
        {
            EXPECT_NE (v.getZoomFactor(), 1.0f) << "a large network zooms at once";
        }
        else
        {
            EXPECT_EQ (v.getZoomFactor(), 1.0f) << "a small network animates first";
            ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&v] { return v.getZoomFactor() != 1.0f; }));
        }

        window = nullptr;
    }
}

// Zoom to fit and folding leave a zoom step behind; a window closed before it is due is left
// alone, and the folds written already stay.
TEST_F (NetworkGraphActionsTest, DelayedZoomStepsSkipAClosedWindow)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "a"), makeNode ("core.test_gain", "b") }));

    open (n);
    select (n, { "a" });
    DspNetworkGraph::Actions::foldUnselectedNodes (*window->getGraph());
    DspNetworkGraph::Actions::zoomFit (*window->getGraph());
    window = nullptr;

    const auto end = juce::Time::getMillisecondCounter() + 600;
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([end] { return juce::Time::getMillisecondCounter() > end; }));
    EXPECT_FALSE (folded (n, "a"));
    EXPECT_FALSE (folded (n, "b")) << "zoom to fit unfolded every node before the window closed";
}

// A bookmark stores the selected ids joined by ";"; the same name again replaces its value.
TEST_F (NetworkGraphActionsTest, BookmarksStoreTheSelectionByName)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "a"), makeNode ("core.test_gain", "b") }));

    select (n, { "a", "b" });
    DspNetworkGraph::Actions::storeBookmark (*n, "B1");

    auto bookmarks = n->getValueTree().getChildWithName (Keys::Bookmarks);
    ASSERT_EQ (bookmarks.getNumChildren(), 1);
    EXPECT_EQ (bookmarks.getChild (0)[Keys::ID].toString(), "B1");
    EXPECT_EQ (bookmarks.getChild (0)[Keys::Value].toString(), "a;b");

    select (n, { "b" });
    DspNetworkGraph::Actions::storeBookmark (*n, "B1");
    ASSERT_EQ (bookmarks.getNumChildren(), 1);
    EXPECT_EQ (bookmarks.getChild (0)[Keys::Value].toString(), "b");

    select (n, {});
    DspNetworkGraph::Actions::storeBookmark (*n, "B2");
    ASSERT_EQ (bookmarks.getNumChildren(), 2);
    EXPECT_EQ (bookmarks.getChild (1)[Keys::Value].toString(), "");
}

// The bookmark key asks for the name in the window; Cancel stores nothing.
TEST_F (NetworkGraphActionsTest, TheBookmarkKeyAsksForTheName)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "a") }));
    auto& graph = open (n);
    select (n, { "a" });

    ASSERT_TRUE (graph.keyPressed (norvo::TopLevelWindowWithKeyMappings::getFirstKeyPress (&graph, DspNetworkGraph::CommandIds::addBookmark)));

    NameQuestion* question = nullptr;

    for (auto* c : window->getChildren())
        if (auto* q = dynamic_cast<NameQuestion*> (c))
            question = q;

    ASSERT_NE (question, nullptr);
    question->answer ("mine");

    auto bookmarks = n->getValueTree().getChildWithName (Keys::Bookmarks);
    ASSERT_EQ (bookmarks.getNumChildren(), 1);
    EXPECT_EQ (bookmarks.getChild (0)[Keys::ID].toString(), "mine");
    EXPECT_EQ (bookmarks.getChild (0)[Keys::Value].toString(), "a");
}

// Duplicating puts a copy with a new id right after each selected node and selects the copies;
// copying puts the first selected node's tree on the clipboard. Without a selection neither
// is handled.
TEST_F (NetworkGraphActionsTest, DuplicateAndCopyActOnTheSelection)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "a"), makeNode ("core.test_gain", "b") }));
    auto& graph = open (n);
    const auto duplicateKey = norvo::TopLevelWindowWithKeyMappings::getFirstKeyPress (&graph, DspNetworkGraph::CommandIds::duplicate);
    auto nodes = n->getRootNode()->getValueTree().getChildWithName (Keys::Nodes);

    select (n, {});
    EXPECT_FALSE (graph.keyPressed (duplicateKey));
    EXPECT_FALSE (graph.keyPressed (K ('c', cmd, 0)));
    EXPECT_EQ (nodes.getNumChildren(), 2);

    select (n, { "a" });
    ASSERT_TRUE (graph.keyPressed (duplicateKey));
    ASSERT_EQ (nodes.getNumChildren(), 3);
    const auto copyId = nodes.getChild (1)[Keys::ID].toString();
    EXPECT_NE (copyId, "a");
    EXPECT_EQ (nodes.getChild (2)[Keys::ID].toString(), "b");
    ASSERT_EQ (n->getSelection().getNumSelected(), 1);
    EXPECT_EQ (n->getSelection().getSelectedItem (0)->getId(), copyId);

    juce::SystemClipboard::copyTextToClipboard ({});
    select (n, { "b" });
    deliver();
    ASSERT_TRUE (graph.keyPressed (K ('c', cmd, 0)));
    const auto copied = NodeClipboard::fromText (juce::SystemClipboard::getTextFromClipboard());
    EXPECT_EQ (copied[Keys::ID].toString(), "b");
}

// Duplicating two nodes puts each copy after its original, selects both copies and is one undo
// step.
TEST_F (NetworkGraphActionsTest, DuplicatingSeveralNodesIsOneUndoStep)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "a"), makeNode ("core.test_gain", "b") }));
    n->setUndoEnabled (true);
    auto& graph = open (n);
    auto nodes = n->getRootNode()->getValueTree().getChildWithName (Keys::Nodes);

    select (n, { "a", "b" });
    ASSERT_TRUE (DspNetworkGraph::Actions::duplicateSelection (graph));
    ASSERT_EQ (nodes.getNumChildren(), 4);
    EXPECT_EQ (nodes.getChild (0)[Keys::ID].toString(), "a");
    EXPECT_EQ (nodes.getChild (2)[Keys::ID].toString(), "b");
    EXPECT_EQ (n->getSelection().getNumSelected(), 2);

    for (const auto& s : n->getSelection().getItemArray())
        EXPECT_TRUE (s->getId() == nodes.getChild (1)[Keys::ID].toString() || s->getId() == nodes.getChild (3)[Keys::ID].toString()) << s->getId();

    n->getUndoManager()->undo();
    EXPECT_EQ (nodes.getNumChildren(), 2);
    n->setUndoEnabled (false);
}

// Up and Down walk through the tree: into a container, to the next sibling, out to the next
// node of the parent, and up to the container from its first child.
TEST_F (NetworkGraphActionsTest, ArrowKeysWalkTheNodeTree)
{
    auto* n = load (makeChain ("root", { makeChain ("c", { makeNode ("core.test_gain", "c1"), makeNode ("core.test_gain", "c2") }),
                                         makeNode ("core.test_gain", "after") }));
    auto& graph = open (n);

    auto selected = [n] { return n->getSelection().getNumSelected() == 1 ? n->getSelection().getSelectedItem (0)->getId() : juce::String(); };

    select (n, { "c" });
    const std::pair<int, const char*> steps[] = {
        { K::downKey, "c1" },
        { K::downKey, "c2" },
        { K::downKey, "after" },
        { K::upKey, "c2" },
        { K::upKey, "c1" },
        { K::upKey, "c" },
    };

    for (const auto& [key, expected] : steps)
    {
        EXPECT_TRUE (graph.keyPressed (K (key)));
        EXPECT_EQ (selected(), expected);
    }

    select (n, { "after" });
    EXPECT_FALSE (graph.keyPressed (K (K::downKey))) << "nothing follows the last node";
    EXPECT_FALSE (graph.keyPressed (K (K::downKey, juce::ModifierKeys::shiftModifier, 0)));
}

// The new-node key opens the creation popup for the place right after the selected node;
// accepting an entry inserts there and closes the popup.
TEST_F (NetworkGraphActionsTest, TheNewNodeKeyInsertsAfterTheSelectedNode)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "a"), makeNode ("core.test_gain", "b") }));
    auto& graph = open (n);
    select (n, { "a" });

    ASSERT_TRUE (graph.keyPressed (norvo::TopLevelWindowWithKeyMappings::getFirstKeyPress (&graph, DspNetworkGraph::CommandIds::newNode)));
    const auto nodes = acceptInPopup (n, "core.test_filter");
    ASSERT_EQ (nodes.getNumChildren(), 3);
    EXPECT_EQ (nodes.getChild (0)[Keys::ID].toString(), "a");
    EXPECT_EQ (nodes.getChild (1)[Keys::FactoryPath].toString(), "core.test_filter");
    EXPECT_EQ (nodes.getChild (2)[Keys::ID].toString(), "b");
    EXPECT_EQ (window->getViewport().getFloatingHolder(), nullptr) << "accepting closes the popup";
}

// A plain click into a container opens the creation popup at the gap under the mouse (the gap
// wins over the selection); with Shift the click starts the lasso and opens nothing.
TEST_F (NetworkGraphActionsTest, AClickIntoAContainerOpensTheCreationPopupAtTheGap)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "a"), makeNode ("core.test_gain", "b") }));
    auto& graph = open (n);
    auto* root = dynamic_cast<ContainerComponent*> (graph.getRootComponent());
    ASSERT_NE (root, nullptr);
    auto* b = findNodeComponent<NodeComponent> (*root, "b");
    ASSERT_NE (b, nullptr);
    const auto gap = juce::Point<float> ((float) b->getBounds().getCentreX(), (float) b->getY() - 4.0f);
    ASSERT_EQ (root->getInsertPosition (gap.toInt()), 1);

    for (const auto shift : { true, false })
    {
        SCOPED_TRACE (shift);
        select (n, { "b" });
        const auto mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | (shift ? juce::ModifierKeys::shiftModifier : 0));
        root->mouseMove (mouse (*root, gap, {}, gap));
        root->mouseDown (mouse (*root, gap, mods, gap));
        root->mouseUp (mouse (*root, gap, {}, gap));

        auto* holderWindow = window->getViewport().getFloatingHolder();
        ASSERT_EQ (holderWindow != nullptr, ! shift);
    }

    const auto nodes = acceptInPopup (n, "core.test_filter");
    ASSERT_EQ (nodes.getNumChildren(), 3);
    EXPECT_EQ (nodes.getChild (1)[Keys::FactoryPath].toString(), "core.test_filter");
}

// Keys reach the node the user clicked in the window: a click focuses the node's header or the
// macro's knob, and the key goes to the focused component and up through its parents to the
// canvas. F2 renames the clicked node, F11 on a macro selects what it drives, and the fold key
// folds the selection.
TEST_F (NetworkGraphActionsTest, KeysReachTheClickedNodeInTheWindow)
{
    auto chain = makeChain ("c", { makeAutomated (makeNode ("core.test_gain", "g1"), "Gain"), makeNode ("core.test_gain", "g2") });
    chain.setProperty (Keys::ShowParameters, true, nullptr);
    auto* n = load (makeChain ("root", { withMacros (chain, { macro ("M", { { "g1", "Gain" } }) }) }));
    auto& graph = open (n);
    window->addToDesktop (0);
    window->setVisible (true);
    window->getViewport().setZoomFactor (0.5f, {});

    auto press = [this] (int key) { return window->getPeer()->handleKeyPress (K (key)); };

    auto* g2 = findNodeComponent<NodeComponent> (graph, "g2");
    ASSERT_NE (g2, nullptr);
    ASSERT_TRUE (clickInWindow (g2->getHeader()));
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([g2] { return g2->getHeader().hasKeyboardFocus (false); }));
    EXPECT_TRUE (press (K::F2Key));
    EXPECT_NE (g2->getHeader().getRenameEditor(), nullptr);

    MacroParameterSlider* knob = nullptr;
    visitComponentsOfType<MacroParameterSlider> (&graph, [&knob] (MacroParameterSlider& m) { return (knob = &m) != nullptr; });
    ASSERT_NE (knob, nullptr);
    ASSERT_TRUE (clickInWindow (knob->getSlider()));
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([knob] { return knob->getSlider().hasKeyboardFocus (false); }));
    EXPECT_TRUE (press (K::F11Key));
    EXPECT_TRUE (n->isSelected (n->getNodeWithId ("g1")));
    EXPECT_FALSE (n->isSelected (n->getNodeWithId ("g2")));

    // Folding the rest hides the canvas behind a snapshot; the canvas takes the focus after.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&graph] { return graph.hasKeyboardFocus (false); }));
    EXPECT_TRUE (press (norvo::TopLevelWindowWithKeyMappings::getFirstKeyPress (&graph, DspNetworkGraph::CommandIds::fold).getKeyCode()));
    EXPECT_TRUE (folded (n, "g1"));
}

// With real events at the window: F2 on a clicked node opens its name field with the keyboard in
// it. The field stays open while its whole window is without the keyboard (another window took
// it, as an embedding host does for a moment) and takes the keys again when the window gets them
// back; Return, Escape and a click elsewhere in the window each end it with the typed name.
TEST_F (NetworkGraphActionsTest, TheNameFieldOutlastsItsWindowLosingTheKeyboardAndEndsOnReturnEscapeOrAClickElsewhere)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "g1"), makeNode ("core.test_gain", "g2") }));
    auto& graph = open (n);
    window->addToDesktop (0);
    window->setVisible (true);
    window->getViewport().setZoomFactor (0.5f, {});
    brindle::test::XHand hand (*window);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] {
        window->getPeer()->grabFocus();
        return window->getPeer()->isFocused();
    }));
    deliver();

    // Takes no keys itself: the keyboard leaves the editor's window for no control at all.
    juce::Component other;
    other.setBounds (1050, 100, 200, 200);
    other.setWantsKeyboardFocus (false);

    using enum brindle::test::FieldEnding;

    const struct
    {
        const char* typedBefore;
        const char* typedAfter;
        brindle::test::FieldEnding ending;
    } cases[] = { { "a", "b", returnKey }, { "c", "d", escapeKey }, { "e", "f", clickElsewhere } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typedBefore);
        auto* g2 = findNodeComponent<NodeComponent> (graph, "g2");
        ASSERT_NE (g2, nullptr);
        const auto before = n->getNodeWithId ("g2")->getShownName();

        // The hand's clicks carry their times, so that this one is no double click with the last.
        const auto onHeader = pointOn (g2->getHeader());
        ASSERT_TRUE (onHeader.has_value());
        hand.pause();
        ASSERT_TRUE (hand.click (*onHeader));
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([g2] { return g2->getHeader().hasKeyboardFocus (true); }));
        ASSERT_TRUE (hand.key ("F2"));
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([g2] {
            auto* field = g2->getHeader().getRenameEditor();
            return field != nullptr && field->hasKeyboardFocus (false);
        })) << "the field opens with the keys";
        auto* field = g2->getHeader().getRenameEditor();
        ASSERT_TRUE (hand.type (c.typedBefore));
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return field->getText() == before + c.typedBefore; }));

        // The display's keyboard goes to the other window, as a host hands it to a window of its
        // own; the editor's window hears of it as it hears the display's focus change.
        other.addToDesktop (0);
        other.setVisible (true);
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] {
            other.getPeer()->grabFocus();
            return other.getPeer()->isFocused();
        }));
        window->getPeer()->handleFocusLoss();
        ASSERT_FALSE (window->getPeer()->isFocused());
        ASSERT_FALSE (field->hasKeyboardFocus (false)) << "the window lost the keyboard";
        // The field hears of its loss through a posted message, and a commit would be posted too.
        deliver();
        deliver();
        ASSERT_EQ (g2->getHeader().getRenameEditor(), field) << "the field stays open";
        EXPECT_EQ (n->getNodeWithId ("g2")->getShownName(), before) << "nothing landed yet";

        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] {
            window->getPeer()->grabFocus();
            return window->getPeer()->isFocused();
        }));
        window->getPeer()->handleFocusGain();
        other.removeFromDesktop();
        ASSERT_TRUE (field->hasKeyboardFocus (false)) << "the keys come back to the field";
        ASSERT_TRUE (hand.type (c.typedAfter));
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return field->getText() == before + c.typedBefore + c.typedAfter; }));

        hand.pause();
        ASSERT_TRUE (brindle::test::endField (hand, c.ending, { 950, 750 }));
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([g2] { return g2->getHeader().getRenameEditor() == nullptr; })) << "the field ends";
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return n->getNodeWithId ("g2")->getShownName() == before + c.typedBefore + c.typedAfter; }))
            << n->getNodeWithId ("g2")->getShownName();
    }
}

// With nothing focused (a window just opened, a focused node deleted) the key goes to the
// window, which hands it to its canvas: the new-node key opens the creation popup.
TEST_F (NetworkGraphActionsTest, WithNothingFocusedTheWindowHandsKeysToTheCanvas)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "a") }));
    auto& graph = open (n);
    window->addToDesktop (0);
    window->setVisible (true);
    select (n, { "a" });
    juce::Component::unfocusAllComponents();

    const auto key = norvo::TopLevelWindowWithKeyMappings::getFirstKeyPress (&graph, DspNetworkGraph::CommandIds::newNode);
    EXPECT_TRUE (window->getPeer()->handleKeyPress (key));
    EXPECT_NE (window->getViewport().getFloatingHolder(), nullptr);
}

// A comment the network hides shows as its button beside the node; a click on it in the window
// shows the whole comment, and the canvas makes room for it.
TEST_F (NetworkGraphActionsTest, AClickOnACommentButtonShowsTheWholeComment)
{
    const CommentLayoutHeight commentHeight (40.0f);
    auto commented = makeNode ("core.test_gain", "a");
    commented.setProperty (Keys::Comment, "first line\nsecond line", nullptr);
    auto* n = load (makeChain ("root", { commented, makeNode ("core.test_gain", "b") }));
    deliver();
    auto& graph = open (n);
    window->addToDesktop (0);
    window->setVisible (true);
    window->getViewport().setZoomFactor (0.5f, {});

    auto& help = n->getNodeWithId ("a")->getHelpManager();
    auto* button = help.getCommentButton();
    ASSERT_NE (button, nullptr);
    ASSERT_TRUE (help.isCollapsed());
    const auto width = graph.getWidth();

    ASSERT_TRUE (clickInWindow (*button));
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&help] { return ! help.isCollapsed(); }));
    EXPECT_FALSE (button->isVisible());
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return graph.getWidth() > width; })) << graph.getWidth() << " vs " << width;
}

// With nothing selected the property key opens the network's properties without ID and
// FactoryPath and reports the key as not handled.
TEST_F (NetworkGraphActionsTest, EditPropertiesWithoutSelectionOpensTheNetworkProperties)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "a") }));
    auto& graph = open (n);
    select (n, {});

    EXPECT_FALSE (DspNetworkGraph::Actions::editProperties (graph));
    auto* holderWindow = window->getViewport().getFloatingHolder();
    ASSERT_NE (holderWindow, nullptr);
    auto* editor = dynamic_cast<PropertyEditor*> (holderWindow->getContent());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getName(), "Edit Network Properties");

    select (n, { "a" });
    EXPECT_TRUE (DspNetworkGraph::Actions::editProperties (graph));
    auto* nodeEditor = dynamic_cast<PropertyEditor*> (window->getViewport().getFloatingHolder()->getContent());
    ASSERT_NE (nodeEditor, nullptr);
    EXPECT_EQ (nodeEditor->getName(), "Edit Properties");
}

// A user's edit made while a script holds the script lock on its thread waits for the script:
// the key is taken, the tree changes only once the lock is free, and edits kept meanwhile run in
// the order they came.
TEST_F (NetworkGraphActionsTest, KeysPressedWhileAScriptHoldsTheLockEditOnceItIsFree)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "a"), makeNode ("core.test_gain", "b") }));
    auto& graph = open (n);
    const auto foldKey = norvo::TopLevelWindowWithKeyMappings::getFirstKeyPress (&graph, DspNetworkGraph::CommandIds::fold);
    auto nodes = n->getRootNode()->getValueTree().getChildWithName (Keys::Nodes);

    auto script = holdScriptLockElsewhere (mc);

    select (n, { "a" });
    EXPECT_TRUE (graph.keyPressed (foldKey));
    select (n, { "b" });
    EXPECT_TRUE (graph.keyPressed (K (K::backspaceKey)));

    EXPECT_FALSE (folded (n, "a"));
    EXPECT_EQ (nodes.getNumChildren(), 2);
    EXPECT_TRUE (n->hasPendingUserEdits());

    script.release();

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([n] { return ! n->hasPendingUserEdits(); }));
    EXPECT_TRUE (folded (n, "a"));
    ASSERT_EQ (nodes.getNumChildren(), 1);
    EXPECT_EQ (nodes.getChild (0)[Keys::ID].toString(), "a");
}

// While another thread writes the network as a script does (a round at a time under the script
// lock: it renames a node and adds a node to the root and takes it out again), the message thread
// folds, bypasses, duplicates and deletes through the canvas's keys. The two never write the
// root's list at once: afterwards every node tree in the root has its node, and the tree holds the
// script's last name and the user's last fold and bypass, with no copy left.
TEST_F (NetworkGraphActionsTest, UserEditsBesideAScriptsWritesLeaveAWholeTreeWithBothWritersLastValues)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "script"), makeNode ("core.test_gain", "user") }));
    auto& graph = open (n);
    const auto foldKey = norvo::TopLevelWindowWithKeyMappings::getFirstKeyPress (&graph, DspNetworkGraph::CommandIds::fold);
    const auto bypassKey = norvo::TopLevelWindowWithKeyMappings::getFirstKeyPress (&graph, DspNetworkGraph::CommandIds::toggleBypass);
    const auto duplicateKey = norvo::TopLevelWindowWithKeyMappings::getFirstKeyPress (&graph, DspNetworkGraph::CommandIds::duplicate);
    auto nodes = n->getRootNode()->getValueTree().getChildWithName (Keys::Nodes);
    auto scriptTree = n->getNodeWithId ("script")->getValueTree();
    // Found before the other thread starts: the look-up by id is the writing thread's.
    auto* user = n->getNodeWithId ("user");
    ASSERT_NE (user, nullptr);

    constexpr int rounds = 150;
    std::atomic<bool> done { false };

    std::thread script ([&] {
        for (int i = 1; i <= rounds; ++i)
        {
            {
                const norvo::LockHelpers::SafeLock sl (mc, norvo::LockHelpers::Type::ScriptLock);
                scriptTree.setProperty (Keys::Name, "Script" + juce::String (i), nullptr);

                auto added = makeNode ("core.test_gain", "added" + juce::String (i));

                if (n->createFromValueTree (false, added, true) != nullptr)
                {
                    nodes.addChild (added, -1, nullptr);
                    nodes.removeChild (added, nullptr);
                }
            }

            // A script pauses between its calls.
            std::this_thread::yield();
        }

        done = true;
    });

    const auto press = [&] (const K& key) {
        EXPECT_TRUE (graph.keyPressed (key)) << key.getTextDescription();
        // A person presses the next key after the last one took effect.
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([n] { return ! n->hasPendingUserEdits(); }, 20000));
    };

    int toggles = 0;

    while (! done.load() || toggles < 5)
    {
        n->getSelection().deselectAll();
        n->getSelection().addToSelection (user);
        press (foldKey);
        press (bypassKey);
        ++toggles;
        press (duplicateKey);
        press (K (K::backspaceKey));
    }

    script.join();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([n] { return ! n->hasPendingUserEdits(); }, 20000));
    deliver();

    juce::StringArray ids;

    for (const auto& child : nodes)
    {
        ids.add (child[Keys::ID].toString());
        EXPECT_NE (n->getListedNodeForTree (child), nullptr) << child[Keys::ID].toString();
    }

    EXPECT_EQ (ids, juce::StringArray ({ "script", "user" }));
    EXPECT_EQ (scriptTree[Keys::Name].toString(), "Script" + juce::String (rounds));

    EXPECT_EQ (n->getNodeWithId ("user"), user);
    EXPECT_EQ ((bool) user->getValueTree()[Keys::Folded], toggles % 2 == 1) << toggles << " folds";
    EXPECT_EQ (user->isBypassed(), toggles % 2 == 1) << toggles << " bypasses";

    // The copy the editor reads ends where the tree does.
    EXPECT_EQ (EditorHelpers::getShownChildren (n->getTreeRelay().get(), nodes).size(), 2);
}
} // namespace
} // namespace patchgraph::test
