#include "patchgraph/editor/ContainerComponent.h"
#include "patchgraph/editor/DefaultParameterNodeComponent.h"
#include "patchgraph/editor/DspNetworkGraph.h"
#include "patchgraph/editor/NodeClipboard.h"
#include "patchgraph/editor/NodeComponent.h"
#include "patchgraph/editor/NodeEditors.h"
#include "patchgraph/editor/ParameterSlider.h"
#include "patchgraph/editor/PropertyEditor.h"
#include "ui/toolkit/views/ZoomableViewport.h"
#include "patchgraph/editor/tests/EditorTestSupport.h"
#include "tests/support/Mutator.h"

#include <atomic>
#include <thread>

namespace patchgraph::test
{
namespace
{
class NodeComponentTest : public EditorTest
{
protected:
    NodeComponentTest() { registerNodeEditors(); }

    /** A canvas of the network, laid out at its size. */
    static std::unique_ptr<DspNetworkGraph> canvas (DspNetwork* n)
    {
        auto g = std::make_unique<DspNetworkGraph> (n);
        g->setBounds (0, 0, 1200, 900);
        return g;
    }

    static NodeComponent* find (juce::Component& parent, const juce::String& id) { return findNodeComponent<NodeComponent> (parent, id); }

    static bool near (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) <= 2 && std::abs (a.getGreen() - b.getGreen()) <= 2 && std::abs (a.getBlue() - b.getBlue()) <= 2
               && std::abs (a.getAlpha() - b.getAlpha()) <= 2;
    }

    /** Down at the point and dragged by the offset, in the header's coordinates. */
    static void drag (NodeComponent::Header& h, juce::Point<float> down, juce::Point<float> by, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        h.mouseDown (mouse (h, down, mods, down));
        h.mouseDrag (mouse (h, down + by, mods, down));
    }

    struct LoadedLibrary : public ProjectNodeHolder::Library
    {
        bool isStillLoaded() const override { return true; }
        Error getError() const override { return {}; }
        void clearError() override {}
    };
};
} // namespace

// The tooltip names the node, its id when that differs from the name, and its type.
TEST_F (NodeComponentTest, TheHeaderTooltipNamesIdAndTypeOnce)
{
    auto named = makeNode ("core.test_gain", "g1");
    named.setProperty (Keys::Name, "Volume", nullptr);
    auto* n = load (makeChain ("root", { named, makeNode ("core.test_gain", "g2") }));

    struct Case
    {
        const char* id;
        const char* tooltip;
    };

    for (const auto& c : { Case { "g1", "Volume, ID: g1, Type: core.test_gain" }, Case { "g2", "g2, Type: core.test_gain" } })
    {
        NodeComponent nc (n->getNodeWithId (c.id));
        EXPECT_EQ (nc.getHeader().getTooltip(), juce::String (c.tooltip)) << c.id;
    }
}

// A header drag starts at 26 px, not at 25, and takes the node out of its container into the
// canvas; the root's header never drags and shows no power or close button.
TEST_F (NodeComponentTest, AHeaderDragStartsAt26PixelsAndNeverForTheRoot)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "g1") }));
    auto graph = canvas (n);
    auto* g1 = find (*graph, "g1");
    ASSERT_NE (g1, nullptr);

    drag (g1->getHeader(), { 60.0f, 10.0f }, { 25.0f, 0.0f });
    EXPECT_FALSE (g1->getHeader().isDragging());
    EXPECT_EQ (graph->getDraggedComponent(), nullptr);

    drag (g1->getHeader(), { 60.0f, 10.0f }, { 26.0f, 0.0f });
    EXPECT_TRUE (g1->getHeader().isDragging());
    EXPECT_EQ (graph->getDraggedComponent(), g1);
    EXPECT_EQ (g1->getParentComponent(), graph.get());

    auto* root = find (*graph, "root");
    ASSERT_NE (root, nullptr);
    drag (root->getHeader(), { 100.0f, 10.0f }, { 80.0f, 0.0f });
    EXPECT_FALSE (root->getHeader().isDragging());
    EXPECT_FALSE (root->getHeader().getPowerButton().isVisible());
    EXPECT_FALSE (root->getHeader().getCloseButton().isVisible());
}

// Dropping with Alt held copies the node with a new id; without Alt it moves.
TEST_F (NodeComponentTest, AltDropCopiesTheNodeAndAPlainDropMovesIt)
{
    for (const auto copy : { true, false })
    {
        SCOPED_TRACE (copy);
        auto* n = load (makeChain (copy ? "root" : "other", { makeNode ("core.test_gain", "g1"), makeNode ("core.test_gain", "g2") }));
        auto graph = canvas (n);
        auto* g1 = find (*graph, "g1");
        ASSERT_NE (g1, nullptr);

        const auto mods = copy ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier)
                               : juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        auto& header = g1->getHeader();
        const juce::Point<float> down (60.0f, 10.0f);
        header.mouseDown (mouse (header, down, mods, down));
        header.mouseDrag (mouse (header, down + juce::Point<float> (0.0f, 40.0f), mods, down));

        // Down below the last child of the root container.
        auto* rootComponent = graph->getRootComponent();
        const auto target = header.getLocalPoint (rootComponent, juce::Point<int> (rootComponent->getWidth() / 2, rootComponent->getHeight() - 12)).toFloat();
        header.mouseDrag (mouse (header, target, mods, down));
        EXPECT_EQ (graph->copyDragFlag, copy);
        ASSERT_NE (graph->currentDropTarget.get(), nullptr);

        header.mouseUp (mouse (header, target, mods, down));

        juce::StringArray ids;

        for (auto c : dynamic_cast<NodeContainer*> (n->getRootNode())->getNodeTree())
            ids.add (c[Keys::ID].toString());

        EXPECT_EQ (ids, copy ? juce::StringArray ({ "g1", "g2", "g3" }) : juce::StringArray ({ "g2", "g1" }));
        EXPECT_EQ (graph->getDraggedComponent(), nullptr);
    }
}

// F2 opens the rename editor once (with a modifier it is not handled); Escape commits the text
// like Return does.
TEST_F (NodeComponentTest, F2RenamesOnceAndEscapeCommits)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "g1") }));
    auto graph = canvas (n);
    auto* g1 = find (*graph, "g1");
    ASSERT_NE (g1, nullptr);

    for (auto mods : { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier, juce::ModifierKeys::commandModifier })
        EXPECT_FALSE (g1->keyPressed (juce::KeyPress (juce::KeyPress::F2Key, mods, 0))) << mods;

    EXPECT_EQ (g1->getHeader().getRenameEditor(), nullptr);
    ASSERT_TRUE (g1->getHeader().keyPressed (juce::KeyPress (juce::KeyPress::F2Key)));
    auto* editor = g1->getHeader().getRenameEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getText(), "g1");
    EXPECT_TRUE (g1->keyPressed (juce::KeyPress (juce::KeyPress::F2Key)));
    EXPECT_EQ (g1->getHeader().getRenameEditor(), editor);

    editor->setText ("Loudness", false);
    editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    deliver();

    EXPECT_EQ (n->getNodeWithId ("g1")->getValueTree()[Keys::Name].toString(), "Loudness");
    EXPECT_EQ (g1->getHeader().getRenameEditor(), nullptr);
}

// A double click within 2 px of the power button removes the bypass connection and leaves
// "Folded" alone; elsewhere it folds.
TEST_F (NodeComponentTest, ADoubleClickNearThePowerButtonRemovesTheBypassConnection)
{
    auto root = withMacros (makeChain ("root", { container ("container.soft_bypass", "b", { makeNode ("core.test_gain", "g1") }) }),
                            { macro ("p", { { "b", Keys::Bypassed.toString() } }) });
    auto* n = load (root);
    auto* b = n->getNodeWithId ("b");
    ASSERT_NE (b->getDynamicBypassSource(), "");

    auto graph = canvas (n);
    auto* bc = find (*graph, "b");
    ASSERT_NE (bc, nullptr);
    auto& header = bc->getHeader();
    deliver();
    EXPECT_FALSE (header.getPowerButton().isVisible()) << "a driven bypass has no switch";

    const auto power = header.getPowerButton().getBounds().toFloat();
    const auto outside = power.getBottomRight() + juce::Point<float> (3.0f, 0.0f);
    header.mouseDoubleClick (mouse (header, { outside.x, power.getCentreY() }, {}, { outside.x, power.getCentreY() }, 2));
    EXPECT_TRUE ((bool) b->getValueTree()[Keys::Folded]);
    EXPECT_NE (b->getDynamicBypassSource(), "");
    b->getValueTree().setProperty (Keys::Folded, false, nullptr);

    const juce::Point<float> within (power.getRight() + 1.5f, power.getCentreY());
    header.mouseDoubleClick (mouse (header, within, {}, within, 2));
    EXPECT_EQ (b->getDynamicBypassSource(), "");
    EXPECT_FALSE ((bool) b->getValueTree()[Keys::Folded]);
    deliver();

    // The unfold rebuilt the container's node components: ask the canvas for the new one.
    auto* rebuilt = find (*graph, "b");
    ASSERT_NE (rebuilt, nullptr);
    EXPECT_TRUE (rebuilt->getHeader().getPowerButton().isVisible()) << "the switch is back";
}

// The power button writes "Bypassed" and follows it; a bypassed node's title is half white.
TEST_F (NodeComponentTest, ThePowerButtonBypassesAndFollowsTheProperty)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "g1") }));
    auto* g = n->getNodeWithId ("g1");
    auto graph = canvas (n);
    auto* g1 = find (*graph, "g1");
    deliver();
    auto& power = g1->getHeader().getPowerButton();
    EXPECT_TRUE (power.getToggleState());

    power.triggerClick();
    deliver();
    EXPECT_TRUE ((bool) g->getValueTree()[Keys::Bypassed]);
    EXPECT_FALSE (power.getToggleState());

    g->getValueTree().setProperty (Keys::Bypassed, false, nullptr);
    deliver();
    EXPECT_TRUE (power.getToggleState());
}

// The title: the name, " [poly]" for a polyphonic node, and the CPU share while profiling once
// the node has been prepared.
TEST_F (NodeComponentTest, TheTitleShowsPolyphonyAndTheCpuShare)
{
    auto* n = new DspNetwork (&holder, makeNetworkTree ("poly", makeChain ("poly", { makeNode ("core.test_gain", "g1") })), true);
    holder.addNetwork (n);
    auto* g = n->getNodeWithId ("g1");
    g->getValueTree().setProperty (Keys::Name, "gain", nullptr);
    ASSERT_TRUE (g->isPolyphonic());

    NodeComponent nc (g);
    n->setNumChannels (2);
    n->prepareToPlay (48000.0, 480.0);
    g->addProfilingTime (5.0, 480);
    EXPECT_EQ (nc.getHeader().getTitle(), "gain [poly]") << "no share while the network does not profile";

    struct Case
    {
        bool poly, profiling;
        double sampleRate;
        int blockSize;
        double milliseconds;
        const char* title;
    };

    for (const auto& c : { Case { true, true, 48000.0, 480, 0.5, "gain [poly] - 5.0%" }, Case { false, true, 44100.0, 512, 0.0, "gain - 0.0%" },
                           Case { true, true, 0.0, 480, 0.5, "gain [poly]" }, Case { false, true, 48000.0, 0, 0.5, "gain" },
                           Case { false, false, 48000.0, 480, 0.5, "gain" } })
        EXPECT_EQ (NodeComponent::Header::formatTitle ("gain", c.poly, c.profiling, c.sampleRate, c.blockSize, c.milliseconds), c.title);
}

// The share the audio thread measures while the network profiles reaches the title on the
// message thread: a known block time gives its exact figure, real blocks give a real one.
TEST_F (NodeComponentTest, TheCpuShareMeasuredOnTheAudioThreadReachesTheTitle)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "g1") }));
    auto* g = n->getNodeWithId ("g1");
    g->getValueTree().setProperty (Keys::Name, "gain", nullptr);
    n->prepareToPlay (48000.0, 480.0);

    NodeComponent nc (g);
    n->setCpuProfiling (true);

    std::thread ([g] { g->addProfilingTime (5.0, 480); }).join();
    EXPECT_EQ (nc.getHeader().getTitle(), "gain - 5.0%");

    auto* root = n->getRootNode();
    root->getValueTree().setProperty (Keys::Name, "root", nullptr);
    NodeComponent rootComponent (root);

    std::thread ([n] {
        IndexedBlock block (2, 480);

        for (int i = 0; i < 20; ++i)
            n->process (block.data);
    }).join();

    const auto measured = root->getCpuUsage();
    EXPECT_GT (measured, 0.0);
    EXPECT_EQ (rootComponent.getHeader().getTitle(), NodeComponent::Header::formatTitle ("root", false, true, 48000.0, 480, measured));

    n->setCpuProfiling (false);
    std::thread ([n] {
        IndexedBlock block (2, 480);
        n->process (block.data);
    }).join();
    EXPECT_EQ (root->getCpuUsage(), measured) << "nothing is timed once profiling is off";
    EXPECT_EQ (rootComponent.getHeader().getTitle(), "root");
}

// The header's share and a container's channel count read what the node's last preparation
// stored while another thread prepares the node again.
TEST_F (NodeComponentTest, TheTitleReadsThePreparationAnotherThreadMakes)
{
    auto* n = load (makeChain ("root", { makeChain ("box", { makeNode ("core.test_gain", "g1") }) }));
    auto* g = n->getNodeWithId ("g1");
    auto* box = n->getNodeWithId ("box");
    g->getValueTree().setProperty (Keys::Name, "gain", nullptr);
    n->setCpuProfiling (true);
    NodeComponent nc (g);

    std::atomic<bool> done { false };
    std::thread host ([&] {
        for (int i = 0; i < 200; ++i)
        {
            const auto even = i % 2 == 0;
            g->prepare ({ even ? 48000.0 : 96000.0, even ? 480 : 960, even ? 2 : 1, nullptr });
            box->prepare ({ even ? 48000.0 : 96000.0, even ? 480 : 960, even ? 2 : 1, nullptr });
        }

        g->prepare ({ 44100.0, 441, 2, nullptr });
        box->prepare ({ 44100.0, 441, 2, nullptr });
        g->addProfilingTime (2.0, 441);
        done = true;
    });

    while (! done.load())
    {
        const auto title = nc.getHeader().getTitle();
        EXPECT_GE (box->getCurrentChannelCount(), 0);
        EXPECT_TRUE (title.startsWith ("gain")) << title;
    }

    host.join();
    EXPECT_EQ (nc.getHeader().getTitle(), NodeComponent::Header::formatTitle ("gain", false, true, 44100.0, 441, g->getCpuUsage()));
    EXPECT_EQ (box->getCurrentChannelCount(), 2);
}

// The cable labels read the block size while the audio thread profiles and writes it.
TEST_F (NodeComponentTest, TheBlockSizeTheAudioThreadMeasuresReachesAReaderWhileItRuns)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "g1") }));
    auto* g = n->getNodeWithId ("g1");
    n->prepareToPlay (48000.0, 480.0);
    n->setCpuProfiling (true);
    ASSERT_EQ (g->getLastBlockSize(), 0);

    std::atomic<bool> stop { false };
    std::thread audio ([n, &stop] {
        IndexedBlock block (2, 480);

        while (! stop.load())
            n->process (block.data);
    });

    int seen = 0;
    const auto giveUpAt = juce::Time::getMillisecondCounter() + 5000;

    while (seen != 480 && juce::Time::getMillisecondCounter() < giveUpAt)
    {
        seen = g->getLastBlockSize();
        std::this_thread::yield();
    }

    stop = true;
    audio.join();
    EXPECT_EQ (seen, 480);
}

// The frame takes the first colour that applies: the module's for the network's root, red with
// an error, the custom colour, the drag grey, else the plain grey.
TEST_F (NodeComponentTest, TheOutlineColourFollowsItsPriorities)
{
    auto coloured = makeNode ("core.test_gain", "custom");
    coloured.setProperty (Keys::NodeColour, "0xff2050a0", nullptr);
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "broken"), coloured, makeNode ("core.test_gain", "dragged"),
                                         makeNode ("core.test_gain", "plain") }));
    n->getErrorHandler().addError (n->getNodeWithId ("broken"), Error { Error::ChannelMismatch, 1, 2 });
    n->getErrorHandler().addError (n->getRootNode(), Error { Error::ChannelMismatch, 1, 2 });

    struct Case
    {
        const char* id;
        juce::uint32 colour;
    };

    for (const auto& c : { Case { "root", holder.getColour().getARGB() }, Case { "broken", 0xffff0000 }, Case { "custom", 0xff2050a0 },
                           Case { "dragged", 0x88444444 }, Case { "plain", 0xff555555 } })
    {
        SCOPED_TRACE (c.id);
        std::unique_ptr<juce::Component> owned (n->getNodeWithId (c.id)->createEditorComponent());
        auto* nc = dynamic_cast<NodeComponent*> (owned.get());
        ASSERT_NE (nc, nullptr);
        nc->setSize (200, 100);

        if (juce::String (c.id) == "dragged")
            drag (nc->getHeader(), { 100.0f, 10.0f }, { 0.0f, 30.0f });

        EXPECT_EQ (nc->getOutlineColour().getARGB(), c.colour);

        // The frame's left edge, below the header, drawn over the body's fill.
        const auto pixel = paint (*nc).getPixelAt (0, 60);
        EXPECT_TRUE (near (pixel, juce::Colour (0xff353535).overlaidWith (juce::Colour (c.colour)))) << pixel.toDisplayString (true);
    }
}

// The selection outline is painted over the children; the error text in the body.
TEST_F (NodeComponentTest, SelectionIsOutlinedOverTheChildren)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "g1") }));
    auto graph = canvas (n);
    auto* g1 = find (*graph, "g1");
    ASSERT_NE (g1, nullptr);
    deliver();

    n->addToSelection (n->getNodeWithId ("g1"), {});
    deliver();
    ASSERT_TRUE (g1->isSelected());
    EXPECT_EQ (paint (*g1).getPixelAt (g1->getWidth() / 2, 0), juce::Colour (0xff90ffb1)) << "over the header";

    n->getSelection().deselectAll();
    deliver();
    EXPECT_FALSE (g1->isSelected());
    EXPECT_NE (paint (*g1).getPixelAt (g1->getWidth() / 2, 0), juce::Colour (0xff90ffb1));
}

// The documentation link is the factory path as folders under the node list.
TEST_F (NodeComponentTest, TheDocumentationLinkFollowsTheFactoryPath)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "g1") }));
    NodeComponent nc (n->getNodeWithId ("g1"));
    EXPECT_EQ (nc.getDocumentationLink(), "patchgraph/list/core/test_gain/");
    EXPECT_EQ (NodeComponent (nullptr).getDocumentationLink(), "");
}

// The menu offers only what acts; copy and paste go through the clipboard with new ids, and a
// wrapper puts the node into a new container at its place.
TEST_F (NodeComponentTest, TheMenuCopiesPastesAndWraps)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "g1"), makeNode ("core.test_gain", "g2") }));
    NodeComponent g1 (n->getNodeWithId ("g1"));

    juce::SystemClipboard::copyTextToClipboard ("not a network");
    juce::PopupMenu m;
    g1.fillContextMenu (m);
    juce::StringArray entries;

    for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
        if (! it.getItem().isSectionHeader)
            entries.add (it.getItem().text);

    EXPECT_EQ (entries, juce::StringArray ({ "Copy", "Edit Properties", "Chain", "Split", "Multi", "Frame", "Oversample(4x)" }));
    EXPECT_FALSE (g1.handleMenuCommand (NodeComponent::PasteNode)) << "nothing to paste";
    EXPECT_FALSE (g1.handleMenuCommand (4)) << "no action";

    ASSERT_TRUE (g1.handleMenuCommand (NodeComponent::CopyNode));
    ASSERT_TRUE (g1.handleMenuCommand (NodeComponent::PasteNode));

    auto list = dynamic_cast<NodeContainer*> (n->getRootNode())->getNodeTree();
    ASSERT_EQ (list.getNumChildren(), 3);
    EXPECT_EQ (list.getChild (1)[Keys::ID].toString(), "g3") << "pasted after the node, with a new id";
    ASSERT_EQ (n->getSelection().getNumSelected(), 1);
    EXPECT_EQ (n->getSelection().getSelectedItem (0).get(), n->getNodeWithId ("g3"));

    NodeComponent g2 (n->getNodeWithId ("g2"));
    ASSERT_TRUE (g2.handleMenuCommand (NodeComponent::WrapIntoChain));
    const auto wrapper = list.getChild (2);
    EXPECT_EQ (wrapper[Keys::FactoryPath].toString(), "container.chain");
    EXPECT_EQ (wrapper.getChildWithName (Keys::Nodes).getChild (0)[Keys::ID].toString(), "g2");

    // A second wrap gets a container of its own.
    NodeComponent g3 (n->getNodeWithId ("g3"));
    ASSERT_TRUE (g3.handleMenuCommand (NodeComponent::WrapIntoChain));
    EXPECT_EQ (list.getNumChildren(), 3);
    EXPECT_EQ (list.getChild (1)[Keys::FactoryPath].toString(), "container.chain");
    EXPECT_NE (list.getChild (1)[Keys::ID], wrapper[Keys::ID]);
    EXPECT_EQ (wrapper.getChildWithName (Keys::Nodes).getNumChildren(), 1);
}

// A wrap puts the node one container deeper: past the bound it leaves the node where it was and no
// empty container behind.
TEST_F (NodeComponentTest, AWrapPastTheNestingBoundLeavesTheNodeAsItWas)
{
    auto* n = load (nestedRoot (DspNetwork::maxNestingDepth));
    auto* deepest = n->getNodeWithId ("deepest");
    ASSERT_NE (deepest, nullptr);
    const auto list = deepest->getValueTree().getParent();
    const auto listed = n->getNodeList().size();
    const auto before = consoleErrors (mc).size();

    NodeComponent c (deepest);
    EXPECT_FALSE (c.handleMenuCommand (NodeComponent::WrapIntoChain));
    EXPECT_EQ (list.getNumChildren(), 1);
    EXPECT_TRUE (list.getChild (0) == deepest->getValueTree());
    EXPECT_EQ (n->getNodeList().size(), listed);

    const auto errors = consoleErrors (mc);
    EXPECT_TRUE (errors.size() > before && errors[errors.size() - 1].contains ("nested deeper than " + juce::String (DspNetwork::maxNestingDepth)))
        << errors.joinIntoString ("\n");
}

// Clipboard text: the prefix and Base64 of a gzip stream; anything else decodes to nothing.
TEST_F (NodeComponentTest, ClipboardTextIsGzipAndBadTextDecodesToNothing)
{
    const auto tree = makeNode ("core.test_gain", "g1");
    const auto text = NodeClipboard::toText (tree);
    ASSERT_TRUE (text.startsWith ("PatchGraph"));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (bytes.fromBase64Encoding (text.substring (10)));
    ASSERT_GT (bytes.getSize(), 2u);
    EXPECT_EQ ((juce::uint8) bytes[0], 0x1f);
    EXPECT_EQ ((juce::uint8) bytes[1], 0x8b);
    EXPECT_TRUE (NodeClipboard::fromText (text).isEquivalentTo (tree));

    juce::TemporaryFile file (".gz");
    ASSERT_TRUE (file.getFile().replaceWithData (bytes.getData(), bytes.getSize()));
    juce::ChildProcess gzip;

    ASSERT_TRUE (gzip.start (juce::StringArray { "gzip", "-t", file.getFile().getFullPathName() }));
    gzip.waitForProcessToFinish (10000);
    EXPECT_EQ (gzip.getExitCode(), 0u) << gzip.readAllProcessOutput();

    for (const auto& bad : { juce::String(), juce::String ("PatchGraph"), juce::String ("PatchGraph12.AAAA"), juce::String ("hello"),
                             NodeClipboard::toText (juce::ValueTree (Keys::Parameters)), "x" + text })
        EXPECT_FALSE (NodeClipboard::fromText (bad).isValid()) << bad;

    auto* n = load (makeChain ("root", {}));
    EXPECT_TRUE (NodeClipboard::insert ({}, n->getRootNode(), -1).isEmpty());
    EXPECT_EQ (dynamic_cast<NodeContainer*> (n->getRootNode())->getNodeTree().getNumChildren(), 0);
}

// Clipboard text is outside input: mutated text, and mutated trees in it, paste whole nodes or
// nothing, and the network stays inside its bounds.
TEST_F (NodeComponentTest, MutatedClipboardTextPastesWholeNodesOrNothing)
{
    auto copied = makeChain ("c", { makeNode ("core.test_gain", "g1"), makeChain ("inner", { makeNode ("core.test_gain", "g2") }) });
    const auto text = NodeClipboard::toText (copied);
    const auto xml = copied.toXmlString();
    brindle::test::Mutator mutator (151);
    auto* n = load (makeChain ("root", {}));

    for (int i = 0; i < 300; ++i)
    {
        SCOPED_TRACE (i);
        const auto mutatedText = brindle::test::Mutator::textOf (mutator.mutate (i % 2 == 0 ? text : xml));
        const auto tree = i % 2 == 0 ? NodeClipboard::fromText (mutatedText) : juce::ValueTree::fromXml (mutatedText);
        const auto children = dynamic_cast<NodeContainer*> (n->getRootNode())->getNodeTree().getNumChildren();
        const auto listed = n->getNodeList().size();
        const auto inserted = NodeClipboard::insert (tree, n->getRootNode(), -1);

        EXPECT_LE (n->getNodeList().size(), DspNetwork::maxNumNodes);
        EXPECT_EQ (dynamic_cast<NodeContainer*> (n->getRootNode())->getNodeTree().getNumChildren(), children + inserted.size());

        // A paste that adds nothing lists nothing more, and every listed node is in the tree.
        if (inserted.isEmpty())
        {
            EXPECT_EQ (n->getNodeList().size(), listed);
        }

        const auto rootTree = n->getRootNode()->getValueTree();

        for (auto* listedNode : n->getNodeList())
            EXPECT_TRUE (listedNode == n->getRootNode() || listedNode->getValueTree().isAChildOf (rootTree)) << listedNode->getId();

        for (const auto& node : inserted)
            EXPECT_NE (node.get(), nullptr);

        if (i % 50 == 49)
        {
            holder.clearAllNetworks();
            n = load (makeChain ("root", {}));
        }
    }
}

// Pasted nodes are user input: they go in up to the network's bounds, and one past them nothing
// of them goes in and the network says why.
TEST_F (NodeComponentTest, PastedNodesGoInUpToTheBoundsAndNotPastThem)
{
    const auto maxDepth = DspNetwork::maxNestingDepth;
    const auto chainOf = [] (const juce::String& id, int height) {
        auto top = makeChain (id, {});
        auto inner = top;

        for (int i = 1; i < height; ++i)
        {
            auto next = makeChain (id + "_" + juce::String (i), {});
            inner.getChildWithName (Keys::Nodes).addChild (next, -1, nullptr);
            inner = next;
        }

        inner.getChildWithName (Keys::Nodes).addChild (makeNode ("core.test_gain", id + "_gain"), -1, nullptr);
        return top;
    };

    const auto withParameters = [] (int count) {
        auto tree = rootWithParameters (count);
        tree.setProperty (Keys::ID, "macro", nullptr);
        return tree;
    };

    struct Case
    {
        const char* what;
        std::function<juce::ValueTree()> network;
        juce::String container;
        std::function<juce::ValueTree()> pasted;
        juce::String error;
    };

    // The innermost chain of nestedRoot (maxDepth) sits in maxDepth - 1 containers.
    const auto innermost = "chain" + juce::String (maxDepth - 2);
    const Case cases[] = {
        { "nested to the bound", [=] { return nestedRoot (maxDepth); }, innermost, [=] { return makeNode ("core.test_gain", "g"); }, {} },
        { "nested one past", [=] { return nestedRoot (maxDepth); }, innermost, [=] { return chainOf ("p", 1); }, "nested deeper than " + juce::String (maxDepth) + " containers" },
        { "nested far past", [] { return flatRoot (1); }, "root", [=] { return chainOf ("p", maxDepth * 4); }, "nested deeper than " + juce::String (maxDepth) + " containers" },
        { "nodes to the bound", [] { return flatRoot (DspNetwork::maxNumNodes - 3); }, "root", [=] { return chainOf ("p", 2); }, {} },
        { "one node past", [] { return flatRoot (DspNetwork::maxNumNodes - 2); }, "root", [=] { return chainOf ("p", 2); }, "more than " + juce::String (DspNetwork::maxNumNodes) + " nodes" },
        { "parameters to the bound", [] { return flatRoot (1); }, "root", [=] { return withParameters (DspNetwork::maxNumParameters); }, {} },
        { "one parameter past", [] { return flatRoot (1); }, "root", [=] { return withParameters (DspNetwork::maxNumParameters + 1); }, "more than " + juce::String (DspNetwork::maxNumParameters) + " parameters" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto* n = load (c.network());
        auto* target = n->getNodeWithId (c.container);
        ASSERT_NE (target, nullptr);

        const auto pasted = c.pasted();
        const auto listed = n->getNodeList().size();
        const auto children = dynamic_cast<NodeContainer*> (target)->getNodeTree().getNumChildren();
        const auto before = consoleErrors (mc).size();
        const auto inserted = NodeClipboard::insert (pasted, target, -1);
        const auto errors = consoleErrors (mc);

        if (c.error.isEmpty())
        {
            EXPECT_EQ (inserted.size(), 1);
            EXPECT_EQ (n->getNodeList().size(), listed + NodeBase::sizeOf (pasted));
            EXPECT_LE (n->getNodeList().size(), DspNetwork::maxNumNodes);
            EXPECT_EQ (errors.size(), before) << errors.joinIntoString ("\n");
        }
        else
        {
            EXPECT_TRUE (inserted.isEmpty());
            EXPECT_EQ (n->getNodeList().size(), listed);
            EXPECT_EQ (dynamic_cast<NodeContainer*> (target)->getNodeTree().getNumChildren(), children);
            EXPECT_TRUE (errors.size() > before && errors[errors.size() - 1].contains (c.error)) << errors.joinIntoString ("\n");
        }

        holder.clearAllNetworks();
    }
}

// The icons: names that share a shape give the same path, the prefix and substring rules add no
// name, and every named icon is recorded whatever is asked for.
TEST_F (NodeComponentTest, HeaderIconsShareShapesAndRecordTheirNames)
{
    NodeComponentFactory f;
    EXPECT_EQ (f.getId(), "Patchgraph");
    EXPECT_TRUE (f.createPath ("unknown_thing").isEmpty());
    EXPECT_EQ (f.getRegisteredIds(), NodeComponentFactory::getIconNames());
    EXPECT_EQ (f.getRegisteredIds().size(), 26);

    const auto same = [&f] (const char* a, const char* b) { return f.createPath (a).toString() == f.createPath (b).toString(); };
    EXPECT_TRUE (same ("on", "soft_bypass"));
    EXPECT_TRUE (same ("on", "branch"));
    EXPECT_TRUE (same ("goto", "drag"));
    EXPECT_TRUE (same ("move", "oldnode"));
    EXPECT_FALSE (same ("goto", "workspace"));

    for (const auto& name : NodeComponentFactory::getIconNames())
        EXPECT_FALSE (f.createPath (name).isEmpty()) << name;

    EXPECT_TRUE (same ("fix_blockx", "fix8_block"));
    EXPECT_TRUE (same ("framex_block", "frame2_block"));
    EXPECT_FALSE (f.createPath ("framex_block").isEmpty());
    EXPECT_FALSE (f.getRegisteredIds().contains ("fix_blockx"));
    EXPECT_FALSE (f.getRegisteredIds().contains ("framex_block"));
}

// Every icon the canvas and the popup ask for draws: the breadcrumb of each container the network
// can make (named by the node-name part of its path), its arrow, and the popup's entry kinds.
TEST_F (NodeComponentTest, EveryIconTheCanvasAndPopupAskForDraws)
{
    auto* n = load (makeChain ("root", {}));
    NodeComponentFactory f;
    juce::StringArray containers;

    for (auto& factory : n->getFactories())
        for (const auto& path : factory->getNodePaths())
            if (path.startsWith ("container."))
                containers.add (path.fromFirstOccurrenceOf (".", false, false));

    ASSERT_TRUE (containers.contains ("no_midi"));
    ASSERT_TRUE (containers.contains ("sidechain"));

    for (const auto& name : containers)
        EXPECT_FALSE (f.createPath (name).isEmpty()) << name;

    for (const auto* name : { "next", "clipboard", "oldnode", "newnode" })
        EXPECT_FALSE (f.createPath (name).isEmpty()) << name;

    EXPECT_EQ (f.getRegisteredIds(), NodeComponentFactory::getIconNames()) << "container shapes are not offered as icons";
}

// The bar of an embedded network: its layout, and its freeze button follows both "Frozen" and
// whether the embedded network has a frozen node, including one loaded later.
TEST_F (NodeComponentTest, TheEmbeddedNetworkBarFollowsTheFrozenState)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "g1") }));
    auto* other = load (makeChain ("other", {}));
    auto* g = n->getNodeWithId ("g1");
    g->setEmbeddedNetwork (other);

    NodeComponent nc (g);
    ASSERT_TRUE (nc.hasEmbeddedNetworkBar());
    auto& bar = *nc.getEmbeddedNetworkBar();
    nc.setSize (200, 100);
    EXPECT_EQ (bar.getBounds(), juce::Rectangle<int> (0, 24, 200, 24));
    EXPECT_EQ (bar.getFreezeButton().getBounds(), juce::Rectangle<int> (200 - 22, 2, 20, 20));
    EXPECT_EQ (bar.getGotoButton().getBounds(), juce::Rectangle<int> (4, 4, 16, 16));
    EXPECT_FALSE (bar.getFreezeButton().isEnabled());
    EXPECT_NEAR (bar.getFreezeButton().getAlpha(), 0.1f, 0.01f);

    other->getProjectNodeHolder().getCompiledNode().create<TestGain>();
    other->getProjectNodeHolder().setLoaded (std::make_shared<LoadedLibrary>());
    bar.refreshFrozenNodeState();
    EXPECT_TRUE (bar.getFreezeButton().isEnabled());
    EXPECT_NEAR (bar.getFreezeButton().getAlpha(), 1.0f, 0.01f);

    n->setUndoEnabled (true);
    bar.getFreezeButton().triggerClick();
    deliver();
    EXPECT_TRUE ((bool) g->getValueTree()[Keys::Frozen]);

    EXPECT_TRUE (bar.getFreezeButton().getToggleState());

    n->getUndoManager()->undo();
    deliver();
    EXPECT_FALSE ((bool) g->getValueTree()[Keys::Frozen]);
    EXPECT_FALSE (bar.getFreezeButton().getToggleState()) << "the undo reaches the button";
}
// An expanded comment is drawn beside its node: a faint box in the comment's colour with the
// text in it; a collapsed one only leaves its button.
TEST_F (NodeComponentTest, ExpandedCommentsAreDrawnInTheirHelpArea)
{
    const CommentLayoutHeight commentHeight (40.0f);

    for (const auto shown : { true, false })
    {
        SCOPED_TRACE (shown);
        auto commented = makeNode ("core.test_gain", "g1");
        commented.setProperty (Keys::Comment, "WWWWWWWW WWWWWWWW", nullptr);
        commented.setProperty (Keys::NodeColour, (juce::int64) 0xffff0000, nullptr);
        auto* n = load (makeChain (shown ? "root" : "other", { commented }));
        n->getValueTree().setProperty (Keys::ShowComments, shown, nullptr);
        deliver();

        auto graph = canvas (n);
        auto* root = dynamic_cast<ContainerComponent*> (graph->getRootComponent());
        ASSERT_NE (root, nullptr);
        auto* g1 = find (*root, "g1");
        ASSERT_NE (g1, nullptr);

        const auto image = paint (*root);
        const auto box = image.getPixelAt (g1->getRight() + 15, g1->getY() + 5);
        const auto text = image.getClippedImage ({ g1->getRight() + 20, g1->getY() + 10, 100, 30 });
        int redPixels = 0;

        for (int y = 0; y < text.getHeight(); ++y)
            for (int x = 0; x < text.getWidth(); ++x)
                if (const auto p = text.getPixelAt (x, y); p.getRed() > 150 && p.getGreen() < 80)
                    ++redPixels;

        EXPECT_EQ (box.getRed() > box.getGreen() + 10, shown) << box.toDisplayString (true);
        EXPECT_EQ (redPixels > 20, shown) << redPixels;
    }
}
// Control sources may be dropped only on a soft-bypass container's power button: the highlight
// covers the button's size from the header's corner, and a drop connects the source.
TEST_F (NodeComponentTest, OnlySoftBypassHeadersTakeBypassDropsOnThePowerButton)
{
    auto root = withMacros (makeChain ("root", { container ("container.soft_bypass", "b", {}), makeNode ("core.test_gain", "g1") }), { macro ("p", {}) });
    auto* n = load (root);
    auto graph = canvas (n);
    auto* b = find (*graph, "b");
    auto* g1 = find (*graph, "g1");
    ASSERT_TRUE (b != nullptr && g1 != nullptr);

    juce::Component source;
    const auto details = [&source] (juce::Point<int> at) { return juce::DragAndDropTarget::SourceDetails ("root.p", &source, at); };
    auto& header = b->getHeader();
    EXPECT_FALSE (g1->getHeader().isInterestedInDragSource (details ({})));
    ASSERT_TRUE (header.isInterestedInDragSource (details ({})));

    const auto size = header.getPowerButton().getBounds().getBottomRight() - header.getPowerButton().getPosition();

    struct Case
    {
        juce::Point<int> at;
        bool highlighted;
    };

    for (const auto& c : { Case { { 0, 0 }, true }, Case { size - juce::Point<int> (1, 1), true }, Case { { size.x, 0 }, false }, Case { { 0, size.y }, false } })
    {
        header.itemDragMove (details (c.at));
        EXPECT_EQ (header.isDropHighlighted(), c.highlighted) << c.at.toString();
    }

    header.itemDropped (details ({ size.x, 0 }));
    EXPECT_EQ (n->getNodeWithId ("b")->getDynamicBypassSource(), "") << "not on the button";

    header.itemDragEnter (details ({ 1, 1 }));
    header.itemDropped (details ({ 1, 1 }));
    EXPECT_FALSE (header.isDropHighlighted());
    EXPECT_EQ (n->getNodeWithId ("b")->getDynamicBypassSource(), "root.p");
}

// The displayed root of a network that runs its frozen node is covered below its header; its
// children are not.
TEST_F (NodeComponentTest, TheFrozenRootIsCoveredBelowItsHeader)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "g1") }));
    n->getProjectNodeHolder().getCompiledNode().create<TestGain>();
    n->getProjectNodeHolder().setLoaded (std::make_shared<LoadedLibrary>());
    auto graph = canvas (n);
    auto* root = find (*graph, "root");
    auto* g1 = find (*graph, "g1");
    ASSERT_TRUE (root != nullptr && g1 != nullptr);

    const juce::Point<int> body (3, root->getHeight() - 4);
    const auto before = paint (*root).getPixelAt (body.x, body.y);
    const auto header = paint (*root).getPixelAt (root->getWidth() / 2, 2);
    const auto child = paint (*g1).getPixelAt (g1->getWidth() / 2, g1->getHeight() / 2);

    n->setUseFrozenNode (true);
    ASSERT_TRUE (n->getProjectNodeHolder().isActive());

    const auto after = paint (*root).getPixelAt (body.x, body.y);
    EXPECT_NE (after, before);
    EXPECT_TRUE (near (after, before.overlaidWith (juce::Colour (0xee171717)))) << after.toDisplayString (true);
    EXPECT_EQ (paint (*root).getPixelAt (root->getWidth() / 2, 2), header);
    EXPECT_EQ (paint (*g1).getPixelAt (g1->getWidth() / 2, g1->getHeight() / 2), child);
}

// An edit after freezing makes the frozen root stale: the overlay turns reddish and carries the
// warning, and the bar of a node embedding that network shows its mark. An unchanged tree or an
// editor-only change shows neither.
TEST_F (NodeComponentTest, AnEditAfterFreezingShowsTheStaleFrozenNodeWarning)
{
    struct Case
    {
        const char* what;
        juce::Identifier key;
        juce::var value;
        bool stale;
    };

    for (const auto& c : { Case { "unchanged", {}, {}, false }, Case { "renamed", Keys::Name, "Volume", false },
                           Case { "bypassed", Keys::Bypassed, true, true } })
    {
        SCOPED_TRACE (c.what);
        auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "g1") }));
        auto* host = load (makeChain ("host", { makeNode ("core.test_gain", "h1") }));
        host->getNodeWithId ("h1")->setEmbeddedNetwork (n);
        n->getProjectNodeHolder().getCompiledNode().create<TestGain>();
        n->getProjectNodeHolder().setLoaded (std::make_shared<LoadedLibrary>());
        n->setUseFrozenNode (true);

        if (c.key.isValid())
            n->getNodeWithId ("g1")->getValueTree().setProperty (c.key, c.value, nullptr);

        auto graph = canvas (n);
        auto* root = find (*graph, "root");
        ASSERT_NE (root, nullptr);
        const auto image = paint (*root);
        const auto body = image.getPixelAt (3, root->getHeight() - 4);
        int whitePixels = 0;

        for (int y = 25; y < image.getHeight() - 1; ++y)
            for (int x = 1; x < image.getWidth() - 1; ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.9f)
                    ++whitePixels;

        EXPECT_EQ (body.getRed() > body.getGreen() + 8, c.stale) << body.toDisplayString (true);
        EXPECT_EQ (whitePixels > 20, c.stale) << whitePixels;

        NodeComponent embedding (host->getNodeWithId ("h1"));
        ASSERT_TRUE (embedding.hasEmbeddedNetworkBar());
        auto& bar = *embedding.getEmbeddedNetworkBar();
        EXPECT_EQ (bar.getWarningButton().isVisible(), c.stale);

        n->getNodeWithId ("g1")->getValueTree().setProperty ("Edited", 7, nullptr);
        bar.refreshFrozenNodeState();
        EXPECT_TRUE (bar.getWarningButton().isVisible()) << "the mark follows a later edit";
    }
}

// While the rename editor is open the header draws everything but the title.
TEST_F (NodeComponentTest, TheTitleIsLeftOutWhileRenaming)
{
    auto named = makeNode ("core.test_gain", "g1");
    named.setProperty (Keys::Name, "WWWWWWWW", nullptr);
    auto* n = load (makeChain ("root", { named }));
    NodeComponent nc (n->getNodeWithId ("g1"));
    nc.setSize (300, 100);

    const auto whitePixels = [&nc] {
        const auto image = paint (nc.getHeader());
        int count = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 60; x < image.getWidth() - 60; ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.9f)
                    ++count;

        return count;
    };

    EXPECT_GT (whitePixels(), 30);
    nc.getHeader().setShowRenameLabel (true);
    nc.getHeader().getRenameEditor()->setVisible (false);
    EXPECT_EQ (whitePixels(), 0);
}
// "Edit Properties" shows the node's property editor as the viewport's floating panel; without a
// viewport or a screen it reports that it did nothing.
TEST_F (NodeComponentTest, EditPropertiesShowsTheEditorInTheViewport)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "g1") }));
    EXPECT_FALSE (NodeComponent (n->getNodeWithId ("g1")).handleMenuCommand (NodeComponent::EditProperties));

    norvo::ZoomableViewport viewport;
    viewport.setSize (1000, 800);
    auto owned = canvas (n);
    auto* graph = owned.get();
    viewport.setContent (std::move (owned));
    auto* g1 = find (*graph, "g1");
    ASSERT_NE (g1, nullptr);

    ASSERT_TRUE (g1->handleMenuCommand (NodeComponent::EditProperties));
    ASSERT_NE (viewport.getFloatingHolder(), nullptr);
    auto* editor = dynamic_cast<PropertyEditor*> (viewport.getFloatingHolder()->getContent());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getName(), "Edit Properties");
}
// A child that no factory can create: the message thread shows it in a message window; another
// thread has nobody to show it to, and the console keeps it from either.
TEST_F (NodeComponentTest, AChildNothingCanCreateIsShownOnlyWhenTheMessageThreadBuildsIt)
{
    const auto expected = juce::String ("Error at node `box`:  \n> Can't create node with factory path `core.nosuch`");
    auto* n = load (makeChain ("root", {}));

    std::thread ([&] { n->createFromValueTree (false, makeChain ("box", { makeNode ("core.nosuch", "lost") }), true); }).join();
    EXPECT_TRUE (mc.messages.isEmpty());
    EXPECT_TRUE (consoleErrors (mc).contains (expected));

    ASSERT_NE (n->createFromValueTree (false, makeChain ("box", { makeNode ("core.test_gain", "kept"), makeNode ("core.nosuch", "lost") }), true),
               nullptr);
    EXPECT_EQ (mc.messages, juce::StringArray ({ "Error: " + expected }));
}

// A node's knobs are made on the message thread while a script's thread writes the node's tree
// under the script lock (a bookmark comes and goes), for a node with its parameter list
// and for one whose tree holds none. Each component shows the node's parameters, and the tree
// ends as the script left it: the component neither reads nor writes it.
TEST_F (NodeComponentTest, KnobsMadeWhileAScriptsThreadWritesTheNodeShowItsParametersAndLeaveItsTreeAsTheScriptLeftIt)
{
    struct Case
    {
        const char* name;
        bool withoutList;
    };

    for (const auto& c : { Case { "a node with its parameter list", false }, Case { "a node whose tree holds none", true } })
    {
        SCOPED_TRACE (c.name);
        auto* n = load (makeChain ("root", { makeNode ("core.test_filter", "f") }));
        auto* node = n->getNodeWithId ("f");
        ASSERT_NE (node, nullptr);
        auto tree = node->getValueTree();

        if (c.withoutList)
            tree.removeChild (tree.getChildWithName (Keys::Parameters), nullptr);

        const auto expectedTree = tree.createCopy();
        std::atomic<bool> done { false };

        std::thread script ([&] {
            for (int i = 0; i < 200; ++i)
            {
                const norvo::LockHelpers::SafeLock sl (mc, norvo::LockHelpers::Type::ScriptLock);
                juce::ValueTree bookmark (Keys::Bookmark);
                tree.appendChild (bookmark, nullptr);
                tree.removeChild (bookmark, nullptr);
            }

            done = true;
        });

        do
        {
            const DefaultParameterNodeComponent shown (node);
            EXPECT_EQ (shown.getSliders().size(), node->getNumParameters());

            for (int i = 0; i < juce::jmin (shown.getSliders().size(), node->getNumParameters()); ++i)
                EXPECT_EQ (shown.getSliders()[i]->getParameter(), node->getParameterFromIndex (i));
        } while (! done.load());

        script.join();
        deliver();
        EXPECT_TRUE (tree.isEquivalentTo (expectedTree)) << tree.toXmlString();
        holder.clearAllNetworks();
    }
}
} // namespace patchgraph::test

namespace patchgraph::test
{
// A script's thread deletes the network while a canvas shows it and its node views hold their
// nodes, and the message thread goes on running meanwhile. A view either keeps its node whole past
// the network (a node that names no network) or finds it gone; once the canvas goes, the
// modulation source has ended and freed its target.
TEST_F (NodeComponentTest, ANetworkDeletedOnAScriptsThreadLeavesTheViewsHeldNodesWholeWithoutANetwork)
{
    auto mod = makeNode ("core.test_mod", "mod");
    juce::ValueTree targets (Keys::ModulationTargets);
    juce::ValueTree c (Keys::Connection);
    c.setProperty (Keys::NodeId, "gain", nullptr);
    c.setProperty (Keys::ParameterId, "Gain", nullptr);
    targets.appendChild (c, nullptr);
    mod.appendChild (targets, nullptr);

    auto* n = load (makeChain ("root", { mod, makeNode ("core.test_gain", "gain") }));
    auto targetTree = n->getNodeWithId ("gain")->getParameterFromName ("Gain")->getTreeWithValue();
    ASSERT_TRUE ((bool) targetTree[Keys::Automated]);

    auto g = canvas (n);
    deliver();
    auto* view = find (*g, "mod");
    ASSERT_NE (view, nullptr);
    juce::WeakReference<NodeBase> source (view->getNode());
    ASSERT_NE (source.get(), nullptr);

    std::atomic<bool> done { false };
    std::thread script ([&] {
        const norvo::LockHelpers::SafeLock sl (mc, norvo::LockHelpers::Type::ScriptLock);
        holder.clearAllNetworks();
        done = true;
    });

    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return done.load(); }, 20000));
    script.join();
    deliver();

    // Either the view still holds its node, whole and without a network, or it finds it gone.
    if (source.get() != nullptr)
    {
        EXPECT_EQ (source->getRootNetwork(), nullptr);
        EXPECT_EQ (source->getId(), "mod");
    }

    if (auto* stillShown = find (*g, "mod"))
    {
        EXPECT_TRUE (stillShown->getNode() == nullptr || stillShown->getNode() == source.get());
    }

    g = nullptr;
    deliver();

    EXPECT_EQ (source.get(), nullptr);
    EXPECT_FALSE ((bool) targetTree[Keys::Automated]) << "the source's end frees its target";
}
} // namespace patchgraph::test

namespace patchgraph::test
{
namespace
{
void collectSliders (juce::Component& parent, std::vector<ParameterSlider*>& found)
{
    for (auto* c : parent.getChildren())
    {
        if (auto* s = dynamic_cast<ParameterSlider*> (c))
            found.push_back (s);

        collectSliders (*c, found);
    }
}
} // namespace

// A script's thread deletes networks, and with them their nodes and parameters, while the message
// thread paints their canvas and ticks every knob, so the views read what they hold of them the
// whole time. Each round, every knob ends either with its parameter gone or with a parameter whose
// node names no network, and once the canvas goes the modulation source has freed its target.
TEST_F (NodeComponentTest, NetworksFreedOnAScriptsThreadWhileTheirViewsPaintAndTickLeaveEveryKnobWholeOrEmpty)
{
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE (round);
        auto mod = makeNode ("core.test_mod", "mod");
        juce::ValueTree targets (Keys::ModulationTargets);
        targets.appendChild (connection ("gain", "Gain"), nullptr);
        mod.appendChild (targets, nullptr);

        auto* n = load (makeChain ("root", { mod, makeNode ("core.test_gain", "gain"), makeNode ("core.test_filter", "filter"),
                                             makeNode ("core.test_gain", "other") }));
        auto targetTree = n->getNodeWithId ("gain")->getParameterFromName ("Gain")->getTreeWithValue();

        auto g = canvas (n);
        deliver();
        std::vector<ParameterSlider*> sliders;
        collectSliders (*g, sliders);
        ASSERT_GE (sliders.size(), 3u);

        // The loop goes on delivering messages, as the message thread does, between the reads.
        clearNetworksOnAScriptsThread ([] {},
                                       [&] {
                                           paint (*g);

                                           for (auto* s : sliders)
                                               s->timerCallback();
                                       });
        deliver();
        paint (*g);

        for (auto* s : sliders)
        {
            s->timerCallback();

            if (auto* p = s->getParameter())
            {
                EXPECT_EQ (p->getParentNode()->getRootNetwork(), nullptr) << s->getName();
            }
        }

        g = nullptr;
        deliver();
        EXPECT_FALSE ((bool) targetTree[Keys::Automated]) << "the source's end frees its target";
    }
}
} // namespace patchgraph::test

namespace patchgraph::test
{
// A script's variable keeps the root of a network that went; when the script lets go of it on its
// thread, the canvas still shows a container below it and paints its path, which names the root.
// Every path button must then find its node whole (it reads it as it paints) or keep it whole.
TEST_F (NodeComponentTest, ANodeAScriptsVariableHeldPastItsNetworkGoesOnTheScriptsThreadWhileTheCanvasPaintsItsPath)
{
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE (round);
        auto* n = load (makeChain ("root", { makeChain ("inner", { makeNode ("core.test_gain", "gain") }) }));
        auto g = canvas (n);
        g->setCurrentRootNode (n->getNodeWithId ("inner"), false, false);
        deliver();
        ASSERT_EQ (g->getBreadcrumbs().size(), 2);
        ASSERT_TRUE (std::any_of (g->getBreadcrumbs().begin(), g->getBreadcrumbs().end(), [n] (auto* b) { return b->getNode() == n->getRootNode(); }));

        juce::var scriptVariable (n->getRootNode());

        // The network goes first, then the variable.
        clearNetworksOnAScriptsThread ([&] { scriptVariable = juce::var(); },
                                       [&] {
                                           for (auto* b : g->getBreadcrumbs())
                                               paint (*b);
                                       });

        for (auto* b : g->getBreadcrumbs())
        {
            paint (*b);

            if (auto* node = b->getNode())
            {
                EXPECT_EQ (node->getRootNetwork(), nullptr) << node->getId();
            }
        }

        g = nullptr;
        deliver();
    }
}
} // namespace patchgraph::test
