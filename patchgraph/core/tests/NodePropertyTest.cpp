/*
 * Checks that the typed properties, the mode box and the help of a node stay in step with the
 * value tree they are stored in. A juce::ValueTree is a handle to shared data, so the tests edit
 * or read a node through handles they keep and then look at the object bound to it, or the other
 * way round. Property wrappers answer at once, while the box and the help take up tree changes on
 * the message loop, so those tests run the loop until a condition holds before they check. The
 * last test adds a second thread that deletes the network while a help listener is being called.
 */
#include "patchgraph/core/tests/NetworkTestSupport.h"
#include "patchgraph/core/NodeProperty.h"
#include "tests/support/MessageLoop.h"

#include <thread>

namespace patchgraph::test
{
namespace
{
// A missing list or property gives an invalid tree and no failure here, since lookups on an
// invalid tree answer another invalid one; callers that go on to use the result check isValid or
// compare its value.
juce::ValueTree findProperty (NodeBase* node, const juce::String& id)
{
    return node->getValueTree().getChildWithName (Keys::Properties).getChildWithProperty (Keys::ID, id);
}

struct HelpRecorder : public HelpManager::Listener
{
    void helpChanged (float w, float h) override
    {
        width = w;
        height = h;
        ++numChanges;
    }

    void repaintHelp() override { ++numRepaints; }

    // The sizes start at -1, which no check expects, so a reported height of 0 can be told from
    // helpChanged never having been called.
    float width = -1.0f, height = -1.0f;
    int numChanges = 0, numRepaints = 0;
};
} // namespace

TEST_F (NetworkTest, PropertiesAreCreatedWithTheirDefaultOrKeepTheStoredValue)
{
    // The property is in the tree before the network is built, as it would be after a restore. The
    // handle p goes on referring to it, and the edits further down reach the wrappers through it.
    auto stored = makeNode ("core.test_gain", "b");
    juce::ValueTree properties (Keys::Properties);
    juce::ValueTree p (Keys::Property);
    p.setProperty (Keys::ID, "BlockSize", nullptr);
    p.setProperty (Keys::Value, 128, nullptr);
    properties.addChild (p, -1, nullptr);
    stored.addChild (properties, -1, nullptr);

    auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "a"), stored }));

    // Both wrappers have the default 64, so 128 in the second can only have come from the tree.
    NodePropertyT<int> fresh (Keys::BlockSize, 64), kept (Keys::BlockSize, 64);
    fresh.initialise (n->getNodeWithId ("a"));
    kept.initialise (n->getNodeWithId ("b"));

    EXPECT_EQ (fresh.getValue(), 64);
    EXPECT_EQ ((int) findProperty (n->getNodeWithId ("a"), "BlockSize")[Keys::Value], 64);
    EXPECT_EQ (kept.getValue(), 128);
    // Still just ID and Value: binding to an existing property adds nothing to it.
    EXPECT_EQ (p.getNumProperties(), 2);

    // Another type in the tree is converted.
    NodePropertyT<juce::String> text (Keys::BlockSize, "x");
    // This wrapper shares the property with the int wrapper above, so one edit of p must reach
    // both.
    text.initialise (n->getNodeWithId ("b"));
    EXPECT_EQ (text.getValue(), "128");

    juce::Array<juce::var> seen;
    text.setAdditionalCallback ([&] (juce::Identifier id, juce::var v) {
        EXPECT_EQ (id, Keys::Value);
        seen.add (v);
    });
    // Installing the callback calls it once with the current value, so the count starts at 1; the
    // edit to 256 makes it 2, storing "512" leaves it there, and the next edit makes it 3.
    ASSERT_EQ (seen.size(), 1);
    EXPECT_EQ (seen[0].toString(), "128");

    p.setProperty (Keys::Value, 256, nullptr);
    EXPECT_EQ (kept.getValue(), 256);
    EXPECT_EQ (seen.size(), 2);

    // Storing writes the tree once without calling back; the listener still follows later edits.
    text.storeValue ("512", nullptr);
    EXPECT_EQ (p[Keys::Value].toString(), "512");
    EXPECT_EQ (seen.size(), 2);
    // A value tree reports only real changes, so setting 256 again calls back only because the
    // store before it had put "512" in the tree.
    p.setProperty (Keys::Value, 256, nullptr);
    EXPECT_EQ (seen.size(), 3);
    EXPECT_EQ (text.getValue(), "256");

    // Never initialised, so there is no tree behind it and the value has to be kept in the wrapper
    // itself.
    NodePropertyT<bool> unbound (Keys::IsVertical, false);
    unbound.storeValue (true, nullptr);
    EXPECT_TRUE (unbound.getValue());
}

TEST_F (NetworkTest, PropertiesOnABareNodeAreAppendedInOrderAndSetOnlyWhenTheyExist)
{
    auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "g"), makeNode ("core.test_gain", "h") }));
    auto* node = n->getNodeWithId ("g");

    NodePropertyT<juce::String> mode (Keys::Mode, "Gate");
    NodePropertyT<int> size (Keys::BlockSize, 64);
    mode.initialise (node);
    size.initialise (node);

    // A handle and not a snapshot: the count taken after the second Mode wrapper is bound reads
    // the live list and would show a duplicate.
    const auto properties = node->getValueTree().getChildWithName (Keys::Properties);
    ASSERT_EQ (properties.getNumChildren(), 2);
    EXPECT_EQ (properties.getChild (0).getType(), Keys::Property);
    EXPECT_EQ (properties.getChild (0)[Keys::ID].toString(), "Mode");
    EXPECT_EQ (properties.getChild (0)[Keys::Value].toString(), "Gate");
    EXPECT_EQ (properties.getChild (1)[Keys::ID].toString(), "BlockSize");

    // A restored mode is in force at once, before the node prepares.
    node->setNodeProperty (Keys::Mode, "Comp");
    EXPECT_EQ (mode.getValue(), "Comp");

    // A second wrapper for the same id finds the stored "Comp", which wins over its default
    // "Gate".
    NodePropertyT<juce::String> again (Keys::Mode, "Gate");
    again.initialise (node);
    EXPECT_EQ (again.getValue(), "Comp");
    EXPECT_EQ (properties.getNumChildren(), 2);

    // An empty extra callback is installed and called with nothing.
    again.setAdditionalCallback ({});

    // A property nobody declared is not created; only the list is.
    auto* other = n->getNodeWithId ("h");
    other->setNodeProperty (Keys::Mode, "Comp");
    const auto otherProperties = other->getValueTree().getChildWithName (Keys::Properties);
    EXPECT_TRUE (otherProperties.isValid());
    EXPECT_EQ (otherProperties.getNumChildren(), 0);
}

TEST_F (NetworkTest, TheModeBoxWritesItsSelectionAndFollowsTheTree)
{
    auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "g") }));
    auto* node = n->getNodeWithId ("g");

    ComboBoxWithModeProperty box ("Low", Keys::Mode);
    // The box has no items yet, so index 1 selects nothing and the mode keeps its default "Low".
    box.setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_FALSE (box.isInitialised());
    EXPECT_EQ (box.getNumItems(), 0);
    EXPECT_EQ (box.getModeProperty().getValue(), "Low");
    EXPECT_EQ (box.findColour (juce::ComboBox::textColourId), juce::Colour (0xffaaaaaa));

    box.initModes ({ "Low", "High" }, node);
    // A box takes its modes once: the second call neither replaces the two items nor adds a third.
    box.initModes ({ "Other" }, node);
    EXPECT_EQ (box.getNumItems(), 2);

    auto tree = findProperty (node, "Mode");
    ASSERT_TRUE (tree.isValid());
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return box.getText() == "Low"; }));

    // Id 2 is "High", the second mode, as ids count from 1. The synchronous notification lets the
    // tree be checked on the next line without running the loop.
    box.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (tree[Keys::Value].toString(), "High");

    tree.setProperty (Keys::Value, "Low", nullptr);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return box.getText() == "Low"; }));
    EXPECT_EQ (box.getModeProperty().getValue(), "Low");

    // A change from another thread reaches the box on the message thread, and a mode the box
    // lacks shows as text with nothing selected; neither is written back.
    for (const juce::String text : { "High", "Unknown" })
    {
        // Joined at once, so the edit is complete before the loop runs and the tree is never
        // touched by two threads together.
        std::thread ([&] { tree.setProperty (Keys::Value, text, nullptr); }).join();
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return box.getText() == text; })) << text;
        // 0 is the id a combo box answers when none of its items is selected, as for "Unknown".
        EXPECT_EQ (box.getSelectedId(), text == "High" ? 2 : 0);
        EXPECT_EQ (tree[Keys::Value].toString(), text);
    }
}

TEST_F (NetworkTest, TheHelpManagerFollowsCommentAndColour)
{
    auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "g") }));
    auto* node = n->getNodeWithId ("g");
    auto& help = node->getHelpManager();
    HelpRecorder recorder;
    help.addHelpListener (&recorder);

    auto tree = node->getValueTree();
    tree.setProperty (Keys::Comment, "first line\nsecond\nthird", nullptr);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return help.getComment().isNotEmpty(); }));
    // Only the first line of a longer comment goes into the tooltip, followed by the note; a
    // comment of one line is shown unchanged.
    EXPECT_EQ (help.getCommentTooltip(), "first line [...] (click to show full content)");

    // Nothing lays markdown out in this layer: without the hook a comment takes no height.
    EXPECT_EQ (help.getHelpHeight(), 0.0f);
    EXPECT_EQ (recorder.height, 0.0f);

    tree.setProperty (Keys::Comment, "one line", nullptr);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return help.getComment() == "one line"; }));
    EXPECT_EQ (help.getCommentTooltip(), "one line");
    EXPECT_LT (help.getHelpWidth(), HelpManager::maxHelpWidth);

    const auto longLine = juce::String::repeatedString ("W", 80);
    // Makes sure that the line is far wider than the limit with whatever font the machine has, so
    // the width below comes from the limit and not from the text.
    ASSERT_GT (juce::Font (14.0f).getStringWidthFloat (longLine), 500.0f);
    tree.setProperty (Keys::Comment, longLine, nullptr);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return help.getComment() == longLine; }));
    EXPECT_FLOAT_EQ (help.getHelpWidth(), 300.0f);
    // Listeners are told a width 30 above getHelpWidth: 300 becomes 330.
    EXPECT_FLOAT_EQ (recorder.width, 330.0f);

    const auto repaints = recorder.numRepaints;
    tree.setProperty (Keys::NodeColour, (juce::int64) 0x00123456, nullptr);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return recorder.numRepaints > repaints; }));
    // The stored colour has an alpha of zero and is not shown as it stands; this opaque colour
    // takes its place.
    EXPECT_EQ (help.getColour().getARGB(), 0xff90ffb1u);

    tree.setProperty (Keys::NodeColour, (juce::int64) 0xff112233, nullptr);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return help.getColour().getARGB() == 0xff112233u; }));

    // A stored colour that is no number is the default; one past the range the nearest one.
    const struct
    {
        // 4279312947 is 0xff112233 in decimal, so number, text and double must agree. The large
        // values fit a clamp to 64 bits whose low 32 bits are then used: 1e308 ends in 0xffffffff,
        // whereas 9007199254740993.0, which a double rounds to 2^53, ends in 32 zero bits and
        // gives the default.
        juce::var stored;
        juce::uint32 shown;
    } cases[] = {
        { (juce::int64) 0xff112233, 0xff112233u },
        { "4279312947", 0xff112233u },
        { 4279312947.0, 0xff112233u },
        { 1e308, 0xffffffffu },
        { 1e39, 0xffffffffu },
        { -1e308, HelpManager::defaultColour },
        { std::numeric_limits<double>::quiet_NaN(), HelpManager::defaultColour },
        { std::numeric_limits<double>::infinity(), HelpManager::defaultColour },
        { 9007199254740993.0, HelpManager::defaultColour },
        { "1e308", 0xffffffffu },
        { -0.0, HelpManager::defaultColour },
    };

    for (const auto& c : cases)
    {
        // Starts each case from a known opaque colour, so that the stored value is a change and
        // the result cannot be left over from the case before.
        tree.setProperty (Keys::NodeColour, (juce::int64) 0xff445566, nullptr);
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return help.getColour().getARGB() == 0xff445566u; }));
        const auto before = recorder.numRepaints;
        tree.setProperty (Keys::NodeColour, c.stored, nullptr);
        // Waits for the repaint and not for the expected colour, so a wrong colour fails in the
        // comparison below with its value.
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return recorder.numRepaints > before; })) << c.stored.toString();
        EXPECT_EQ (help.getColour().getARGB(), c.shown) << c.stored.toString();
    }

    // A hidden comment changes its size silently.
    help.setHidden (true);
    // Counted after hiding, so a call made by setHidden itself would not matter.
    const auto changes = recorder.numChanges;
    tree.setProperty (Keys::Comment, "", nullptr);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return help.getComment().isEmpty(); }));
    EXPECT_FLOAT_EQ (help.getHelpWidth(), 0.0f);
    EXPECT_EQ (recorder.numChanges, changes);
}

// The help manager hands the comment and colour to the message thread; a node whose network's last
// hold goes on another thread while that hand-over runs is not freed under it: it goes after it.
TEST_F (NetworkTest, ANodeGoingOnAnotherThreadWhileItsHelpIsDeliveredWaitsForTheDelivery)
{
    // Built directly and not with load, which would hand the network to the holder; here the
    // delete on the other thread is what ends it.
    auto tree = makeNetworkTree ("net", makeChain ("net", { makeNode ("core.test_gain", "g") }));
    auto* network = new DspNetwork (&holder, tree, false);
    auto* node = network->getNodeWithId ("g");
    ASSERT_NE (node, nullptr);
    auto nodeTree = node->getValueTree();
    auto& help = node->getHelpManager();

    // Holds a delivery open on the message thread while the deleter tries to remove the network,
    // then records whether the node had gone by the end.
    struct BlockingListener : public HelpManager::Listener
    {
        void helpChanged (float, float) override {}

        void repaintHelp() override
        {
            inside = true;
            // The wait has to end by itself: when the delete waits for the delivery, `deleted`
            // cannot become true until this method returns.
            const auto until = juce::Time::getMillisecondCounter() + 300;

            while (! deleted.load() && juce::Time::getMillisecondCounter() < until)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            deletedWhileInside = shownNode.get() == nullptr;
        }

        // Becomes null when the node is destroyed, so it can be asked about the node without
        // touching it.
        juce::WeakReference<NodeBase> shownNode;
        std::atomic<bool> inside { false }, deleted { false };
        bool deletedWhileInside = false;
    } listener;

    listener.shownNode = node;

    nodeTree.setProperty (Keys::Comment, "a comment", nullptr);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return help.getComment() == "a comment"; }));
    // Added only after the comment has arrived, so that the colour change below is what brings the
    // listener its repaint.
    help.addHelpListener (&listener);

    std::thread deleter ([&] {
        // Deleting starts only once the listener is inside its callback, which puts the two in the
        // overlap being tested.
        while (! listener.inside.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        delete network;
        listener.deleted = true;
    });

    nodeTree.setProperty (Keys::NodeColour, (juce::int64) 0xff112233, nullptr);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return listener.deleted.load(); }, 10000));
    deleter.join();
    EXPECT_FALSE (listener.deletedWhileInside) << "the node went while its help was being delivered";
    // The node may outlast the delete call, so the loop runs on until it has gone; this also shows
    // that it is not kept for good.
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return listener.shownNode.get() == nullptr; }));
}
} // namespace patchgraph::test
