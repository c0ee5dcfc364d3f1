#include "patchgraph/editor/KeyboardPopup.h"
#include "patchgraph/editor/NodeClipboard.h"
#include "patchgraph/editor/NodeEditors.h"
#include "patchgraph/editor/tests/EditorTestSupport.h"

#include <atomic>
#include <thread>

namespace patchgraph::test
{
namespace
{
class KeyboardPopupTest : public EditorTest
{
protected:
    KeyboardPopupTest() { registerNodeEditors(); }

    ~KeyboardPopupTest() override { juce::SystemClipboard::copyTextToClipboard ({}); }

    static juce::StringArray childIds (NodeBase* container)
    {
        juce::StringArray ids;

        for (auto c : container->getValueTree().getChildWithName (Keys::Nodes))
            ids.add (c[Keys::ID].toString());

        return ids;
    }

    // Runs the posted insertion.
    static void accept (KeyboardPopup& popup, const juce::String& data)
    {
        popup.addNodeAndClose (data);
        deliver();
    }
};

// A copied container with a macro that drives its child pastes as a copy with new ids whose
// connection names the copied child, and the copy is selected alone.
TEST_F (KeyboardPopupTest, ACopiedPairPastesWithNewIdsAndRewrittenConnections)
{
    auto pair = withMacros (makeChain ("pair", { makeNode ("core.test_gain", "g") }), { macro ("m", { { "g", "Gain" } }) });
    auto* n = load (makeChain ("root", { pair }));
    auto* root = n->getRootNode();

    juce::SystemClipboard::copyTextToClipboard (NodeClipboard::toText (n->getNodeWithId ("pair")->getValueTree()));
    KeyboardPopup popup (root, -1);
    ASSERT_EQ (popup.getList().getEntries().getFirst().kind, 0);
    EXPECT_EQ (popup.getList().getEntries().getFirst().display, "pair");

    accept (popup, popup.getList().getEntries().getFirst().data);

    const auto ids = childIds (root);
    ASSERT_EQ (ids.size(), 2);
    const auto copyId = ids[1];
    EXPECT_NE (copyId, "pair");

    auto* copy = n->getNodeWithId (copyId);
    ASSERT_NE (copy, nullptr);
    const auto innerIds = childIds (copy);
    ASSERT_EQ (innerIds.size(), 1);
    EXPECT_NE (innerIds[0], "g");

    const auto target = copy->getValueTree().getChildWithName (Keys::Parameters).getChild (0).getChildWithName (Keys::Connections).getChild (0);
    EXPECT_EQ (target[Keys::NodeId].toString(), innerIds[0]);
    EXPECT_EQ (childIds (n->getNodeWithId ("pair")), juce::StringArray ({ "g" })) << "the original keeps its connection";

    ASSERT_EQ (n->getSelection().getNumSelected(), 1);
    EXPECT_EQ (n->getSelection().getSelectedItem (0).get(), copy);
}

// Several nodes copied together (as the node menu and the copy key put them on the clipboard)
// show as one entry naming them and paste together after the insert point, one undo step.
TEST_F (KeyboardPopupTest, NodesCopiedTogetherPasteTogether)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "a"), makeNode ("core.test_gain", "b") }));
    n->setUndoEnabled (true);
    auto* root = n->getRootNode();

    ASSERT_TRUE (NodeClipboard::copy ({ n->getNodeWithId ("a"), n->getNodeWithId ("b") }));
    KeyboardPopup popup (root, 1);
    ASSERT_EQ (popup.getList().getEntries().getFirst().kind, 0);
    EXPECT_EQ (popup.getList().getEntries().getFirst().display, "a, b");

    accept (popup, popup.getList().getEntries().getFirst().data);

    const auto ids = childIds (root);
    ASSERT_EQ (ids.size(), 4);
    EXPECT_EQ (ids[0], "a");
    EXPECT_EQ (ids[3], "b");
    EXPECT_FALSE (ids[1] == "a" || ids[1] == "b" || ids[2] == "a" || ids[2] == "b" || ids[1] == ids[2]) << ids.joinIntoString (",");
    EXPECT_EQ (n->getSelection().getNumSelected(), 2);

    n->getUndoManager()->undo();
    EXPECT_EQ (childIds (root), juce::StringArray ({ "a", "b" }));
    n->setUndoEnabled (false);
}

// The clipboard text is the prefix and the memory-block Base64 of a stream that gzip itself
// accepts.
TEST_F (KeyboardPopupTest, TheClipboardHoldsAGzipStream)
{
    const auto text = NodeClipboard::toText (makeNode ("core.test_gain", "g"));
    ASSERT_TRUE (text.startsWith ("PatchGraph"));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (bytes.fromBase64Encoding (text.substring (10)));

    const juce::TemporaryFile file (".gz");
    ASSERT_TRUE (file.getFile().replaceWithData (bytes.getData(), bytes.getSize()));

    juce::ChildProcess gzip;
    ASSERT_TRUE (gzip.start (juce::StringArray { juce::String ("gzip"), juce::String ("-t"), file.getFile().getFullPathName() }));
    gzip.waitForProcessToFinish (10000);
    EXPECT_EQ (gzip.getExitCode(), 0u) << gzip.readAllProcessOutput();

    EXPECT_EQ (NodeClipboard::fromText (text)[Keys::ID].toString(), "g");
}

// Clipboard text that does not decode into a node tree gives no entry, and pasting it inserts
// nothing.
TEST_F (KeyboardPopupTest, BadClipboardTextGivesNoEntry)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "a") }));

    for (const auto* text : { "PatchGraph", "PatchGraphgarbage", "PatchGraph12.abcdefg", "patchgraph", "hello" })
    {
        juce::SystemClipboard::copyTextToClipboard (text);
        KeyboardPopup popup (n->getRootNode(), -1);

        for (const auto& e : popup.getList().getEntries())
            EXPECT_NE (e.kind, 0) << text;

        accept (popup, text);
        EXPECT_EQ (childIds (n->getRootNode()), juce::StringArray ({ "a" })) << text;
    }

    juce::ValueTree notANode ("Whatever");
    juce::SystemClipboard::copyTextToClipboard (NodeClipboard::toText (notANode));
    KeyboardPopup popup (n->getRootNode(), -1);
    EXPECT_NE (popup.getList().getEntries().getFirst().kind, 0);
}

// Down walks the rows; past the last it selects nothing and empties the field, and the next
// Down gives row 0. Up on row 0 stays there.
TEST_F (KeyboardPopupTest, DownPastTheLastRowClearsAndWrapsToTheFirst)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "a") }));
    KeyboardPopup popup (n->getRootNode(), -1);
    popup.setSearchText ("test_g");

    const auto rows = popup.getRowTexts();
    ASSERT_EQ (rows, juce::StringArray ({ "core.test_gain" }));
    ASSERT_EQ (popup.getList().getSelectedIndex(), 0);

    using K = juce::KeyPress;
    EXPECT_TRUE (popup.keyPressed (K (K::downKey), nullptr));
    EXPECT_EQ (popup.getList().getSelectedIndex(), -1);
    EXPECT_EQ (popup.getSearchField().getText(), "");
    EXPECT_EQ (popup.getRowTexts(), rows) << "the field's text does not filter again";

    EXPECT_TRUE (popup.keyPressed (K (K::downKey), nullptr));
    EXPECT_EQ (popup.getList().getSelectedIndex(), 0);
    EXPECT_EQ (popup.getSearchField().getText(), "core.test_gain");

    EXPECT_TRUE (popup.keyPressed (K (K::upKey), nullptr));
    EXPECT_EQ (popup.getList().getSelectedIndex(), 0);

    EXPECT_FALSE (popup.keyPressed (K (K::escapeKey), nullptr)) << "Escape goes on to the field";
    EXPECT_FALSE (popup.keyPressed (K (K::returnKey, juce::ModifierKeys::shiftModifier, 0), nullptr));
}

// Typing filters the factory paths; Return inserts the highlighted path's node at the index
// and selects it.
TEST_F (KeyboardPopupTest, ReturnInsertsTheSelectedPathAtTheIndex)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "a"), makeNode ("core.test_gain", "b") }));
    KeyboardPopup popup (n->getRootNode(), 1);

    popup.setSearchText ("core.test_filter");
    ASSERT_EQ (popup.getRowTexts()[popup.getList().getSelectedIndex()], "core.test_filter");
    EXPECT_TRUE (popup.keyPressed (juce::KeyPress (juce::KeyPress::returnKey), nullptr));
    deliver();

    const auto ids = childIds (n->getRootNode());
    ASSERT_EQ (ids.size(), 3);
    EXPECT_EQ (ids[0], "a");
    EXPECT_EQ (ids[2], "b");
    auto* added = n->getNodeWithId (ids[1]);
    ASSERT_NE (added, nullptr);
    EXPECT_EQ (added->getValueTree()[Keys::FactoryPath].toString(), "core.test_filter");
    EXPECT_EQ (n->getSelection().getSelectedItem (0).get(), added);
}

// Selecting a factory path builds a preview node that never joins the network; a compiled
// project path is listed but never previewed.
TEST_F (KeyboardPopupTest, PreviewNodesStayOutOfTheNetworkAndProjectPathsAreNeverBuilt)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "a") }));
    const auto numNodes = n->getNodeList().size();
    KeyboardPopup popup (n->getRootNode(), -1);
    EXPECT_EQ (popup.getPreviewCreator(), nullptr) << "nothing is previewed before a selection";

    popup.setSearchText ("core.test_gain");
    ASSERT_NE (popup.getPreviewCreator(), nullptr);
    EXPECT_NE (popup.getPreviewCreator()->node.get(), nullptr);
    EXPECT_EQ (n->getNodeList().size(), numNodes);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&popup] { return popup.getPreviewImage().isValid(); }));

    KeyboardPopup::ImagePreviewCreator project (popup, "project.some_network");
    EXPECT_EQ (project.node.get(), nullptr);
    EXPECT_FALSE (project.isTimerRunning());
}

// The preview of a namespace's node has its header in the namespace's tag colour, paler; a
// detached node, listed by id alone, keeps its plain header.
TEST_F (KeyboardPopupTest, ThePreviewHeaderWearsItsNamespaceColour)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "zq") }));
    auto detached = n->getNodeWithId ("zq")->getValueTree();
    detached.getParent().removeChild (detached, nullptr);
    KeyboardPopup popup (n->getRootNode(), -1);

    const auto& tags = popup.getTagList().tags;
    juce::Colour tagColour;

    for (auto* t : tags)
        if (t->getName() == "core")
            tagColour = t->colour;

    ASSERT_FALSE (tagColour.isTransparent());

    // The mean colour of the header strip of the snapshot.
    const auto headerColour = [&popup] (const juce::String& text) {
        popup.setSearchText (text);

        if (! brindle::test::runMessageLoopUntil ([&popup] { return popup.getPreviewCreator() != nullptr && popup.getPreviewCreator()->component == nullptr; }))
            return juce::Colour();

        const auto& image = popup.getPreviewImage();
        double r = 0, g = 0, b = 0;
        int count = 0;

        for (int y = 1; y < image.getHeight() / 7; ++y)
            for (int x = 2; x < image.getWidth() - 2; ++x, ++count)
            {
                const auto p = image.getPixelAt (x, y);
                r += p.getRed();
                g += p.getGreen();
                b += p.getBlue();
            }

        return count == 0 ? juce::Colour() : juce::Colour ((juce::uint8) (r / count), (juce::uint8) (g / count), (juce::uint8) (b / count));
    };

    const auto tinted = headerColour ("core.test_gain");
    EXPECT_GT (tinted.getSaturation(), 0.08f) << tinted.toDisplayString (true);
    EXPECT_NEAR (tinted.getHue(), tagColour.getHue(), 0.05f) << tinted.toDisplayString (true);

    const auto plain = headerColour ("zq");
    EXPECT_LT (plain.getSaturation(), 0.04f) << plain.toDisplayString (true);
}

// A detached node is listed with its id; accepting it puts that very node back.
TEST_F (KeyboardPopupTest, ADetachedNodeGoesBackIntoTheContainer)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "a"), makeNode ("core.test_gain", "b") }));
    auto* b = n->getNodeWithId ("b");
    auto tree = b->getValueTree();
    tree.getParent().removeChild (tree, nullptr);

    KeyboardPopup popup (n->getRootNode(), 0);
    bool listed = false;

    for (const auto& e : popup.getList().getEntries())
        listed = listed || (e.kind == 1 && e.data == "b");

    ASSERT_TRUE (listed);
    accept (popup, "b");
    EXPECT_EQ (childIds (n->getRootNode()), juce::StringArray ({ "b", "a" }));
    EXPECT_EQ (n->getNodeWithId ("b"), b);
}
} // namespace
// An entry wider than the list widens it; choosing a row afterwards keeps the rows it was chosen
// from, so the row that was clicked or that had the keys stays.
TEST_F (KeyboardPopupTest, AWideEntryDoesNotRebuildTheRowsOnEverySelection)
{
    auto* n = load (makeChain ("root", {}));
    const juce::String wideId ("a_detached_node_whose_id_is_far_wider_than_half_of_the_tag_row_of_this_popup_and_more");
    n->createFromValueTree (false, makeNode ("core.test_gain", wideId), true);

    KeyboardPopup popup (n->getRootNode(), -1);
    ASSERT_TRUE (popup.getRowTexts().contains (wideId));
    const juce::Component::SafePointer<juce::Component> clicked (popup.getList().getItem (1));
    ASSERT_NE (clicked.getComponent(), nullptr);

    clicked->mouseDown (mouse (*clicked, { 5.0f, 5.0f }, juce::ModifierKeys::leftButtonModifier, { 5.0f, 5.0f }));
    EXPECT_NE (clicked.getComponent(), nullptr);
    EXPECT_EQ (popup.getList().getSelectedIndex(), 1);

    const juce::Component::SafePointer<juce::Component> keyed (popup.getList().getItem (1));
    EXPECT_TRUE (popup.getList().getItem (1)->keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_NE (keyed.getComponent(), nullptr);
    EXPECT_EQ (popup.getList().getSelectedIndex(), 2);
}

// Previews built on the message thread while a script's thread adds nodes, a round at a time
// under the script lock: every node the script added is in the network under its own id, and
// no preview's node joins the network.
TEST_F (KeyboardPopupTest, PreviewsBuiltBesideAScriptAddingNodesLeaveEveryScriptNodeInTheNetwork)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "a") }));
    auto* root = n->getRootNode();
    KeyboardPopup popup (root, -1);

    constexpr int rounds = 200;
    std::atomic<bool> done { false };

    std::thread script ([&] {
        for (int i = 0; i < rounds; ++i)
        {
            {
                const norvo::LockHelpers::SafeLock sl (mc, norvo::LockHelpers::Type::ScriptLock);
                n->createAndAdd ("core.test_gain", "s" + juce::String (i), juce::var (root));
            }

            std::this_thread::yield();
        }

        done = true;
    });

    while (! done.load())
    {
        const KeyboardPopup::ImagePreviewCreator preview (popup, "core.test_filter");
        deliver();
    }

    script.join();
    deliver();

    juce::StringArray missing;

    for (int i = 0; i < rounds; ++i)
    {
        const auto id = "s" + juce::String (i);
        auto* added = n->getNodeWithId (id);

        if (added == nullptr || added->getValueTree().getParent().getParent() != root->getValueTree())
            missing.add (id);
    }

    EXPECT_TRUE (missing.isEmpty()) << missing.joinIntoString (", ");

    for (auto* listed : n->getNodeList())
        EXPECT_NE (listed->getValueTree()[Keys::FactoryPath].toString(), "core.test_filter");

    // With the script's thread done a preview is built: at once, or as soon as whatever else
    // holds the script lock for a moment on a loaded machine lets go of it.
    const KeyboardPopup::ImagePreviewCreator last (popup, "core.test_filter");
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&last] { return last.node.get() != nullptr; }));
}

// A preview's random values stay out of the network's history: with undo on, nothing is there
// to take back after a selection built one.
TEST_F (KeyboardPopupTest, APreviewLeavesNothingToUndo)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "a") }));
    n->setUndoEnabled (true);
    auto* um = n->getUndoManager();
    ASSERT_NE (um, nullptr);
    um->clearUndoHistory();

    KeyboardPopup popup (n->getRootNode(), -1);
    popup.setSearchText ("core.test_gain");
    ASSERT_NE (popup.getPreviewCreator(), nullptr);
    ASSERT_NE (popup.getPreviewCreator()->node.get(), nullptr);

    EXPECT_FALSE (um->canUndo());
    n->setUndoEnabled (false);
}
} // namespace patchgraph::test
