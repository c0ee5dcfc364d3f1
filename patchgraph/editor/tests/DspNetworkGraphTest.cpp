#include "patchgraph/editor/DspNetworkGraph.h"
#include "patchgraph/editor/NetworkEditorWindow.h"
#include "patchgraph/editor/NodeComponent.h"
#include "patchgraph/editor/NodeEditors.h"
#include "patchgraph/editor/ParameterSlider.h"
#include "patchgraph/editor/tests/EditorTestSupport.h"
#include "patchgraph/nodes/NodeLibrary.h"
#include "tests/support/RepaintCounter.h"
#include "tests/support/WindowInput.h"

#include <atomic>
#include <functional>
#include <thread>
#include <type_traits>

namespace patchgraph::test
{
namespace
{
// A compiled form that is loaded and fine.
struct LoadedLibrary : public ProjectNodeHolder::Library
{
    bool isStillLoaded() const override { return true; }
    Error getError() const override { return {}; }
    void clearError() override {}
};

class DspNetworkGraphTest : public EditorTest
{
protected:
    DspNetworkGraphTest()
    {
        nodes::installFactories();
        TestFactory::install();
        registerNodeEditors();
    }

    DspNetwork* loadNested()
    {
        return load (makeChain ("root", { makeChain ("outer", { makeChain ("inner", { makeNode ("core.test_gain", "g1") }) }),
                                          makeNode ("core.test_gain", "g2") }));
    }

    static juce::StringArray crumbNames (DspNetworkGraph& g)
    {
        juce::StringArray names;

        for (auto* b : g.getBreadcrumbs())
            names.add (b->getNode() != nullptr ? b->getNode()->getId() : juce::String());

        return names;
    }
};

// Shown from the network's root, the canvas is the root's canvas bounds plus 10 px all round,
// at least 60 wide, and the root component sits at (10, 10) with no breadcrumb bar.
TEST_F (DspNetworkGraphTest, TheCanvasWrapsTheRootWithATenPixelMargin)
{
    auto* n = loadNested();
    DspNetworkGraph graph (n);

    const auto b = n->getRootNode()->getBoundsInCanvas ({ 10, 10 });
    EXPECT_EQ (graph.getWidth(), juce::jmax (60, b.getWidth() + 20));
    EXPECT_EQ (graph.getHeight(), b.getHeight() + 20);
    ASSERT_NE (graph.getRootComponent(), nullptr);
    EXPECT_EQ (graph.getRootComponent()->getPosition(), juce::Point<int> (10, 10));
    EXPECT_FALSE (graph.getRootUndoButtons().isVisible());
    EXPECT_TRUE (graph.getBreadcrumbs().isEmpty());
}

// The canvas draws the displayed root's comment expanded, in its comment colour: to the right of
// the root, or below it when the root's parent stacks its children side by side; the canvas makes
// room for it and follows a changed comment.
TEST_F (DspNetworkGraphTest, TheDisplayedRootsCommentIsDrawnBesideIt)
{
    const CommentLayoutHeight commentHeight (40.0f);

    struct Case
    {
        const char* shown;
        bool sideBySide, below;
    };

    for (const auto& c : { Case { "root", false, false }, Case { "inner", false, false }, Case { "inner", true, true } })
    {
        SCOPED_TRACE (juce::String (c.shown) + (c.sideBySide ? " side by side" : ""));
        auto inner = makeChain ("inner", { makeNode ("core.test_gain", "g1") });
        auto outer = makeChain ("outer", { inner });

        if (c.sideBySide)
        {
            juce::ValueTree p (Keys::Property);
            p.setProperty (Keys::ID, Keys::IsVertical.toString(), nullptr);
            p.setProperty (Keys::Value, false, nullptr);
            outer.getOrCreateChildWithName (Keys::Properties, nullptr).appendChild (p, nullptr);
        }

        auto* n = load (makeChain ("root", { outer }));
        auto* shown = n->getNodeWithId (c.shown);
        shown->getValueTree().setProperty (Keys::Comment, "WWWWWWWW WWWWWWWW", nullptr);
        shown->getValueTree().setProperty (Keys::NodeColour, (juce::int64) 0xffff0000, nullptr);
        deliver();
        shown->getHelpManager().setCollapsed (true);

        DspNetworkGraph graph (n);
        graph.setCurrentRootNode (shown, false, false);
        ASSERT_EQ (graph.getCurrentRootNode(), shown);
        EXPECT_FALSE (shown->getHelpManager().isCollapsed()) << "the displayed root's comment is expanded";

        const auto root = graph.getRootComponent()->getBounds();
        const auto area = graph.getRootHelpArea();
        ASSERT_FALSE (area.isEmpty());
        EXPECT_EQ (area.getPosition(), c.below ? root.getBottomLeft() : root.getTopRight());
        EXPECT_TRUE (graph.getLocalBounds().contains (area)) << area.toString() << " in " << graph.getLocalBounds().toString();

        const auto image = paint (graph);
        const auto text = image.getClippedImage (area.withTrimmedLeft (c.below ? 10 : 20).withTrimmedTop (c.below ? 20 : 10));
        int redPixels = 0;

        for (int y = 0; y < text.getHeight(); ++y)
            for (int x = 0; x < text.getWidth(); ++x)
                if (const auto p = text.getPixelAt (x, y); p.getRed() > 150 && p.getGreen() < 80)
                    ++redPixels;

        EXPECT_GT (redPixels, 20);

        const auto before = area.getWidth();
        shown->getValueTree().setProperty (Keys::Comment, "WWWWWWWW WWWWWWWW WWWWWWWW", nullptr);
        deliver();
        EXPECT_GT (graph.getRootHelpArea().getWidth(), before) << "a longer comment takes more room";
        EXPECT_TRUE (graph.getLocalBounds().contains (graph.getRootHelpArea()));
    }
}

// A nested root adds a 60 px bar: the undo buttons take x 10 to 70, the breadcrumbs follow from
// the network's root on the left to the displayed root on the right, 32 px high and centred.
TEST_F (DspNetworkGraphTest, ANestedRootShowsItsPathInABarAbove)
{
    auto* n = loadNested();
    DspNetworkGraph graph (n);
    auto* inner = n->getNodeWithId ("inner");

    graph.setCurrentRootNode (inner, false, false);

    ASSERT_EQ (graph.getCurrentRootNode(), inner);
    EXPECT_EQ (graph.getHeight(), inner->getBoundsInCanvas ({ 10, 10 }).getHeight() + 20 + 60);
    EXPECT_TRUE (graph.getRootUndoButtons().isVisible());
    EXPECT_EQ (graph.getRootUndoButtons().getX(), 10);
    EXPECT_EQ (graph.getRootUndoButtons().getRight(), 70);

    EXPECT_EQ (crumbNames (graph), juce::StringArray ({ "inner", "outer", "root" }));

    int lastX = 69;

    for (int i = graph.getBreadcrumbs().size(); --i >= 0;)
    {
        auto* b = graph.getBreadcrumbs()[i];
        EXPECT_EQ (b->getHeight(), 32);
        EXPECT_EQ (b->getY(), 14);
        EXPECT_GT (b->getX(), lastX);
        lastX = b->getX();
    }

    EXPECT_EQ (graph.getBreadcrumbs()[0]->getTooltip(), "Show inner as root node");
    EXPECT_GE (graph.getRootComponent()->getY(), 60);

    // The network's root brings the plain canvas back.
    graph.setCurrentRootNode (n->getRootNode(), false, false);
    EXPECT_TRUE (graph.getBreadcrumbs().isEmpty());
    EXPECT_EQ (graph.getRootComponent()->getPosition(), juce::Point<int> (10, 10));
}

// A nested root's bar: the undo buttons, then the breadcrumbs edge to edge from the network's
// root, each whole, 32 high in the middle of the 60 px bar, with their cables leaving 5 px below
// them and 7 px in (8 for an odd width). The root sits under the bar at the top, centred, when
// its parent chains its children left to right, else at the left, centred in height.
TEST_F (DspNetworkGraphTest, TheBarAndANestedRootSitWhereTheirSizesPutThem)
{
    struct Row
    {
        const char* name;
        juce::ValueTree parent;
        bool centredAtTop;
    };

    auto makeInner = [] { return makeChain ("inner", { makeNode ("core.test_gain", "g1") }); };
    auto split = makeNode ("container.split", "outer");
    split.getOrCreateChildWithName (Keys::Nodes, nullptr).appendChild (makeInner(), nullptr);
    auto sideways = makeChain ("outer", { makeInner() });
    juce::ValueTree notVertical (Keys::Property);
    notVertical.setProperty (Keys::ID, Keys::IsVertical.toString(), nullptr);
    notVertical.setProperty (Keys::Value, false, nullptr);
    sideways.getOrCreateChildWithName (Keys::Properties, nullptr).appendChild (notVertical, nullptr);

    const Row rows[] = { { "left to right", sideways, true }, { "top to bottom", makeChain ("outer", { makeInner() }), false }, { "split", split, false } };

    for (const auto& row : rows)
    {
        auto* n = load (makeChain ("root", { row.parent, makeNode ("core.test_gain", "a_rather_long_node_name_beside") }));
        DspNetworkGraph graph (n);
        auto* inner = n->getNodeWithId ("inner");
        graph.setCurrentRootNode (inner, false, false);
        ASSERT_EQ (graph.getBreadcrumbs().size(), 3) << row.name;

        int x = 70;

        for (int i = graph.getBreadcrumbs().size(); --i >= 0;)
        {
            auto* b = graph.getBreadcrumbs()[i];
            EXPECT_EQ (b->getBounds(), juce::Rectangle<int> (x, 14, b->getWidth(), 32)) << row.name << " " << i;
            x += b->getWidth();
        }

        const auto r = inner->getBoundsInCanvas ({ 10, 10 });
        const auto root = graph.getRootComponent()->getBounds();
        EXPECT_EQ (root.getWidth(), r.getWidth()) << row.name;
        EXPECT_EQ (root.getHeight(), r.getHeight()) << row.name;

        if (row.centredAtTop)
            EXPECT_EQ (root.getPosition(), juce::Point<int> ((graph.getWidth() - 20 - r.getWidth()) / 2 + 10, 70)) << row.name;
        else
            EXPECT_EQ (root.getPosition(), juce::Point<int> (10, (graph.getHeight() - 60 - 20 - r.getHeight()) / 2 + 70)) << row.name;

        for (const auto width : { 100, 101 })
        {
            auto* b = graph.getBreadcrumbs().getLast();
            b->setBounds (b->getX(), b->getY(), width, 32);
            const auto end = getCableEndArea (b, false);
            EXPECT_EQ (end, juce::Rectangle<float> ((float) b->getX() + (width % 2 == 0 ? 7.0f : 8.0f), (float) b->getBottom() + 5.0f, 6.0f, 6.0f))
                << row.name << " width " << width;
        }
    }
}

// The root history is the canvas's own and works while the network records no steps. A step
// back to a node deleted meanwhile is skipped, shows nothing in its place and keeps the rest of
// the history.
TEST_F (DspNetworkGraphTest, RootHistoryUndoesAndSkipsADeletedRoot)
{
    auto* n = loadNested();
    ASSERT_FALSE (n->isUndoEnabled());
    DspNetworkGraph graph (n);
    auto* outer = n->getNodeWithId ("outer");
    auto* inner = n->getNodeWithId ("inner");
    auto& history = graph.getRootUndoManager();

    graph.setCurrentRootNode (n->getRootNode(), true, false);
    EXPECT_FALSE (history.canUndo()) << "showing the shown root adds no step";

    graph.setCurrentRootNode (outer, true, false);
    EXPECT_EQ (history.getUndoDescription(), "show outer as root");
    graph.setCurrentRootNode (inner, true, false);
    ASSERT_EQ (graph.getCurrentRootNode(), inner);

    ASSERT_TRUE (history.undo());
    EXPECT_EQ (graph.getCurrentRootNode(), outer);
    ASSERT_TRUE (history.redo());
    EXPECT_EQ (graph.getCurrentRootNode(), inner);

    graph.setCurrentRootNode (nullptr, true, false);
    EXPECT_EQ (history.getUndoDescription(), "show root as root") << "named by the network's id";
    EXPECT_EQ (graph.getCurrentRootNode(), n->getRootNode());

    // Deleting inner removes the node the last step would go back to.
    auto innerTree = inner->getValueTree();
    innerTree.getParent().removeChild (innerTree, nullptr);
    n->deleteDetachedNode ("inner");
    ASSERT_EQ (n->getNodeWithId ("inner"), nullptr);

    history.undo();
    EXPECT_EQ (graph.getCurrentRootNode(), n->getRootNode()) << "the skipped step leaves the root shown";
    EXPECT_TRUE (graph.getBreadcrumbs().isEmpty());

    ASSERT_TRUE (history.canUndo()) << "the older steps stay";
    EXPECT_TRUE (history.canRedo());
    EXPECT_EQ (history.getUndoDescription(), "show inner as root");
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (graph.getCurrentRootNode(), outer);
}

// The mouse's back button anywhere over the canvas steps back through the root history and its
// forward button steps on again, also from the network's root, where the history's buttons are
// hidden. JUCE's mouse events carry neither, so the presses come as the X server sends them.
TEST_F (DspNetworkGraphTest, TheMouseBackAndForwardButtonsWalkTheRootHistory)
{
    auto* n = loadNested();
    NetworkEditorWindow window (n);
    window.setSize (800, 600);
    window.addToDesktop (0);
    window.setVisible (true);
    auto& graph = *window.getGraph();
    auto* outer = n->getNodeWithId ("outer");
    graph.setCurrentRootNode (outer, true, false);

    auto shows = [&graph] (NodeBase* root) {
        auto* c = dynamic_cast<NodeComponent*> (graph.getRootComponent());
        return graph.getCurrentRootNode() == root && c != nullptr && c->getNode() == root;
    };

    // The canvas is hidden behind a snapshot while a root change animates.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return shows (outer); }));

    struct Step
    {
        unsigned int button;
        NodeBase* root;
    };

    for (const auto& [button, root] : { Step { 8, n->getRootNode() }, Step { 9, outer }, Step { 8, n->getRootNode() } })
    {
        SCOPED_TRACE (button);
        auto* g1 = findNodeComponent<NodeComponent> (graph, "g1");
        ASSERT_NE (g1, nullptr);
        ASSERT_TRUE (brindle::test::clickXButton (window, window.getLocalPoint (g1, g1->getLocalBounds().getCentre()), button));
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return shows (root); }));
    }
}

// A dead displayed root counts as the network's root everywhere.
TEST_F (DspNetworkGraphTest, ADeletedRootFallsBackToTheNetworkRoot)
{
    auto* n = loadNested();
    DspNetworkGraph graph (n);
    graph.setCurrentRootNode (n->getNodeWithId ("inner"), false, false);

    auto tree = n->getNodeWithId ("inner")->getValueTree();
    tree.getParent().removeChild (tree, nullptr);
    n->deleteDetachedNode ("inner");

    EXPECT_EQ (graph.getCurrentRootNode(), n->getRootNode());
    graph.rebuildNodeComponents();
    EXPECT_TRUE (graph.getBreadcrumbs().isEmpty());
    EXPECT_FALSE (graph.getRootUndoButtons().isVisible());
}

// The node colour is read from hex text, decimal text or an integer; anything else is no colour.
// The network's root takes its module's colour.
TEST_F (DspNetworkGraphTest, NodeColoursAreReadFromTextOrNumbers)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "a") }));
    auto* a = n->getNodeWithId ("a");

    const std::pair<juce::var, juce::uint32> cases[] = {
        { "0xff00ff00", 0xff00ff00u },
        { "255", 255u },
        { 3.5, 0u },
        { (juce::int64) 0xff123456, 0xff123456u },
        { "abc", 0u },
        { {}, 0u },
    };

    for (const auto& [stored, expected] : cases)
    {
        a->getValueTree().setProperty (Keys::NodeColour, stored, nullptr);
        EXPECT_EQ (getNodeColour (a), expected) << stored.toString();
    }

    n->getRootNode()->getValueTree().setProperty (Keys::NodeColour, "0xff00ff00", nullptr);
    EXPECT_EQ (getNodeColour (n->getRootNode()), holder.getColour().getARGB());
}

// A fold re-lays out the components the canvas has, after the turn; showing clones or locking
// a container makes them again.
TEST_F (DspNetworkGraphTest, FoldingResizesWhileLockingAndClonesRebuild)
{
    auto* n = loadNested();
    DspNetworkGraph graph (n);
    auto outer = n->getNodeWithId ("outer")->getValueTree();

    juce::Component::SafePointer<juce::Component> first (graph.getRootComponent());
    const auto oldHeight = graph.getHeight();
    outer.setProperty (Keys::Folded, true, nullptr);
    EXPECT_EQ (graph.getHeight(), oldHeight) << "nothing happens inside the change";
    deliver();
    EXPECT_EQ (first.getComponent(), graph.getRootComponent());
    EXPECT_LT (graph.getHeight(), oldHeight);

    for (const auto& id : { Keys::ShowClones, Keys::Locked })
    {
        juce::Component::SafePointer<juce::Component> before (graph.getRootComponent());
        outer.setProperty (id, true, nullptr);
        deliver();
        EXPECT_EQ (before.getComponent(), nullptr) << id.toString();
        EXPECT_NE (graph.getRootComponent(), nullptr);
    }
}

// An animated root change finishes 350 ms later; a canvas deleted before then is left alone.
TEST_F (DspNetworkGraphTest, AnAnimatedRootChangeSkipsACanvasThatWentAway)
{
    auto* n = loadNested();

    {
        NetworkEditorWindow window (n);
        window.setSize (800, 600);
        auto* graph = window.getGraph();
        ASSERT_NE (graph, nullptr);

        graph->setCurrentRootNode (n->getNodeWithId ("inner"), false, true);
        EXPECT_TRUE (graph->getBreadcrumbs().isEmpty()) << "the rebuild waits for the animation";

        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([graph] { return ! graph->getBreadcrumbs().isEmpty(); }));
        EXPECT_EQ (graph->getBreadcrumbs().size(), 3);

        graph->setCurrentRootNode (nullptr, false, true);
    }

    const auto end = juce::Time::getMillisecondCounter() + 500;
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([end] { return juce::Time::getMillisecondCounter() > end; }));
    EXPECT_NE (n->getNodeWithId ("inner"), nullptr);
}

// A canvas that goes leaves the error listeners of the network that stays; the canvas that
// stays is still listed.
TEST_F (DspNetworkGraphTest, ACanvasThatGoesLeavesTheNetworksErrorListeners)
{
    auto* n = loadNested();
    auto& errors = n->getErrorHandler().errorBroadcaster;
    auto stays = std::make_unique<DspNetworkGraph> (n);

    {
        DspNetworkGraph goes (n);
        EXPECT_EQ (errors.getNumListeners(), 2);
    }

    EXPECT_EQ (errors.getNumListeners(), 1);
    stays.reset();
    EXPECT_EQ (errors.getNumListeners(), 0);
}

// The colour of output i of n starts at hue 0.2 and spreads over 0.6; no outputs give black.
TEST_F (DspNetworkGraphTest, MultiOutputColoursSpreadTheirHue)
{
    EXPECT_NEAR (getMultiOutputColour (1, 3).getHue(), 0.4f, 0.01f);
    EXPECT_NEAR (getMultiOutputColour (0, 4).getHue(), 0.2f, 0.01f);
    EXPECT_NEAR (getMultiOutputColour (1, 3).getSaturation(), 0.3f, 0.01f);
    EXPECT_EQ (getMultiOutputColour (0, 0).getARGB(), 0xff000000u);
}

// The dragged cable swings by the distance the mouse moved, but never more than 20 px each way.
TEST_F (DspNetworkGraphTest, TheDraggedCableSwaysAtMostTwentyPixels)
{
    const std::tuple<juce::Point<float>, juce::Point<float>, juce::Point<float>> cases[] = {
        { { 5.0f, -7.0f }, { 0.0f, 0.0f }, { 5.0f, -7.0f } },
        { { 500.0f, 0.0f }, { 0.0f, 0.0f }, { 20.0f, 0.0f } },
        { { 0.0f, 0.0f }, { 300.0f, 300.0f }, { -20.0f, -20.0f } },
        { { 10.0f, 100.0f }, { 0.0f, 90.0f }, { 10.0f, 10.0f } },
    };

    for (const auto& [target, last, expected] : cases)
        EXPECT_EQ (DspNetworkGraph::getCableSway (target, last), expected) << target.toString() << " from " << last.toString();
}

TEST_F (DspNetworkGraphTest, BlockSizeLabelsCountSamples)
{
    const std::pair<int, const char*> cases[] = { { 1, "1 sample" }, { 0, "0 samples" }, { 512, "512 samples" }, { -1, "-1 samples" } };

    for (const auto& [size, text] : cases)
        EXPECT_EQ (getBlockSizeText (size), text);
}

// A modulation source draws a cable from its handle to the knob it drives; the cable leaves
// pixels that a canvas without the connection does not have. While the network runs its
// compiled form, no cable is drawn.
TEST_F (DspNetworkGraphTest, AModulationTargetGetsACable)
{
    auto lfo = makeNode ("control.smoothed_parameter", "lfo");
    juce::ValueTree targets (Keys::ModulationTargets);
    targets.appendChild (connection ("g", "Gain"), nullptr);
    lfo.appendChild (targets, nullptr);

    auto render = [this] (juce::ValueTree source, const juce::String& id, bool frozen) {
        auto* n = load (makeChain (id, { source, makeNode ("core.test_gain", "g") }));

        if (frozen)
        {
            n->getProjectNodeHolder().getCompiledNode().create<TestGain>();
            n->getProjectNodeHolder().setLoaded (std::make_shared<LoadedLibrary>());
            n->setUseFrozenNode (true);
        }

        DspNetworkGraph graph (n);
        graph.setShowCables (true);
        return graph.createComponentSnapshot (graph.getLocalBounds());
    };

    auto countCablePixels = [] (const juce::Image& img) {
        int count = 0;

        for (int y = 0; y < img.getHeight(); ++y)
            for (int x = 0; x < img.getWidth(); ++x)
                if (const auto c = img.getPixelAt (x, y); c.getRed() > 150 && c.getGreen() > 110 && c.getGreen() < 170 && c.getBlue() < 80)
                    ++count;

        return count;
    };

    auto plain = lfo.createCopy();
    plain.removeChild (plain.getChildWithName (Keys::ModulationTargets), nullptr);

    const auto withCable = countCablePixels (render (lfo, "with", false));
    const auto withoutCable = countCablePixels (render (plain, "without", false));
    EXPECT_GT (withCable, withoutCable + 20) << withCable << " against " << withoutCable;

    const auto frozen = countCablePixels (render (lfo, "frozen", true));
    EXPECT_EQ (frozen, withoutCable) << "the compiled form runs: no cable";
}
// At rest the ticks find nothing to draw: neither the containers, which animate nothing without a
// signal, nor a driven knob whose value settled less than 1 % away from where its ring last lit.
TEST_F (DspNetworkGraphTest, AnIdleCanvasRepaintsNothingOnItsTicks)
{
    auto* n = load (makeChain ("root", { makeChain ("inner", { makeAutomated (makeNode ("core.test_gain", "g1"), "Gain") }),
                                         makeNode ("core.test_gain", "g2") }));
    DspNetworkGraph graph (n);
    graph.setVisible (true);
    deliver();
    auto* updater = mc.getGlobalUIUpdater();
    auto tick = [updater] (int times) {
        for (int i = 0; i < times; ++i)
            updater->timerCallback();
    };

    auto* p = n->getNodeWithId ("g1")->getParameterFromIndex (0);
    p->setValueAsync (1.0);
    tick (1);
    // 0.01 is under 1 % of the range 0..2: the ring fades and the knob settles.
    p->setValueAsync (1.01);
    tick (20);

    auto* counter = new brindle::test::RepaintCounter();
    graph.setCachedComponentImage (counter);
    counter->count = 0;
    tick (5);
    EXPECT_EQ (counter->count, 0);

    // The counter sees a driven value that moves.
    p->setValueAsync (1.5);
    tick (1);
    EXPECT_GT (counter->count, 0);
    graph.setCachedComponentImage (nullptr);
}

// An editor open while a script's thread adds, renames and removes nodes in a loop: the editor
// hears of each change on the message thread and never joins a tree that thread changes, and
// once the thread is done it shows the network's final nodes, each under its final name.
TEST_F (DspNetworkGraphTest, AnEditorOpenWhileAnotherThreadAddsRenamesAndRemovesNodesShowsTheFinalTree)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "kept") }));
    DspNetworkGraph graph (n);
    graph.setSize (800, 600);
    const juce::var root (n->getRootNode());

    const auto addRenamed = [n, root] (const juce::String& id, const juce::String& newId) {
        auto* node = dynamic_cast<NodeBase*> (n->createNode ("core.test_gain", id).getObject());

        if (node == nullptr)
            return juce::ValueTree();

        node->setParent (root, -1);
        node->getValueTree().setProperty (Keys::ID, newId, nullptr);
        return node->getValueTree();
    };

    std::atomic<bool> done { false };
    std::thread script ([&] {
        for (int i = 0; i < 300; ++i)
        {
            auto tree = addRenamed ("added" + juce::String (i), "renamed" + juce::String (i));

            if (auto parent = tree.getParent(); parent.isValid())
                parent.removeChild (tree, nullptr);
        }

        done = true;
    });

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return done.load(); }, 60000));
    script.join();

    std::thread last ([&] { addRenamed ("added", "last"); });
    last.join();

    const auto shownIds = [&graph] {
        juce::StringArray ids;
        std::function<void (juce::Component&)> collect = [&] (juce::Component& c) {
            for (auto* child : c.getChildren())
            {
                if (auto* nc = dynamic_cast<NodeComponent*> (child); nc != nullptr && nc->getNode() != nullptr)
                    ids.add (nc->getNode()->getId());

                collect (*child);
            }
        };
        collect (graph);
        ids.sort (false);
        return ids;
    };

    const juce::StringArray expected { "kept", "last", "root" };
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return shownIds() == expected; }, 10000))
        << "shown: " << shownIds().joinIntoString (", ");
}

// While a script's thread renames a node, comments it, folds and unfolds it and moves its knob's
// range, the editor builds and paints its components again and again on the message thread: the
// names, tooltips, comments and ranges it sets up come from the network's copy, never from a tree
// the other thread is changing, and once that thread is done a fresh set-up shows the final values.
TEST_F (DspNetworkGraphTest, AnEditorBuiltWhileAnotherThreadRenamesANodeAndMovesItsRangeShowsTheFinalValues)
{
    const CommentLayoutHeight commentHeight (20.0f);

    auto* n = load (makeChain ("root", { makeChain ("inner", { makeNode ("core.test_gain", "g") }) }));
    DspNetworkGraph graph (n);
    graph.setSize (800, 600);

    auto nodeTree = n->getNodeWithId ("g")->getValueTree();
    auto innerTree = n->getNodeWithId ("inner")->getValueTree();
    auto gainTree = nodeTree.getChildWithName (Keys::Parameters).getChild (0);
    ASSERT_TRUE (gainTree.isValid());

    constexpr int rounds = 200;
    std::atomic<bool> done { false };

    std::thread script ([&] {
        for (int i = 1; i <= rounds; ++i)
        {
            nodeTree.setProperty (Keys::Name, "Volume" + juce::String (i), nullptr);
            nodeTree.setProperty (Keys::Comment, "comment " + juce::String (i), nullptr);
            nodeTree.setProperty (Keys::Folded, i % 2 == 1, nullptr);
            innerTree.setProperty (Keys::ShowParameters, i % 2 == 1, nullptr);
            gainTree.setProperty (Keys::MaxValue, 2.0 + i, nullptr);
        }

        done = true;
    });

    // Every turn of the loop builds and paints the components anew while the other thread writes.
    juce::Image canvas (juce::Image::ARGB, 800, 600, true);

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] {
        graph.rebuildNodeComponents();
        juce::Graphics g (canvas);
        graph.paintEntireComponent (g, false);
        return done.load();
    },
                                                     60000));
    script.join();

    const auto findIn = [] (juce::Component& root, auto* typeTag) {
        using T = std::remove_pointer_t<decltype (typeTag)>;
        T* found = nullptr;
        std::function<void (juce::Component&)> walk = [&] (juce::Component& c) {
            for (auto* child : c.getChildren())
            {
                if (auto* t = dynamic_cast<T*> (child); t != nullptr && found == nullptr)
                    found = t;

                walk (*child);
            }
        };
        walk (root);
        return found;
    };

    const auto shownGain = [&]() -> NodeComponent* {
        std::function<NodeComponent*(juce::Component&)> walk = [&] (juce::Component& c) -> NodeComponent* {
            for (auto* child : c.getChildren())
            {
                if (auto* nc = dynamic_cast<NodeComponent*> (child); nc != nullptr && nc->getNode() != nullptr && nc->getNode()->getId() == "g")
                    return nc;

                if (auto* f = walk (*child))
                    return f;
            }

            return nullptr;
        };
        return walk (graph);
    };

    // The last round left the node folded: unfolded once more, its knob shows.
    nodeTree.setProperty (Keys::Folded, false, nullptr);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] {
        graph.rebuildNodeComponents();
        auto* nc = shownGain();
        return nc != nullptr && findIn (*nc, static_cast<ParameterSlider*> (nullptr)) != nullptr
               && n->getNodeWithId ("g")->getHelpManager().getComment() == "comment " + juce::String (rounds);
    },
                                                     10000));

    auto* nc = shownGain();
    ASSERT_NE (nc, nullptr);
    EXPECT_EQ (nc->getHeader().getTooltip(), "Volume" + juce::String (rounds) + ", ID: g, Type: core.test_gain");

    auto* slider = findIn (*nc, static_cast<ParameterSlider*> (nullptr));
    ASSERT_NE (slider, nullptr);
    EXPECT_EQ (slider->getMaximum(), 2.0 + rounds);
    EXPECT_EQ (slider->getTooltip(), "g.Gain");
}

} // namespace
} // namespace patchgraph::test
