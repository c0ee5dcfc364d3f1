/*
 * Drives the strips of send and receive nodes as a user would, by calling their drag, mouse and
 * timer callbacks directly, and reads the result from the node tree, the strips' state and painted
 * pixels. Each test loads a small chain and gets the strips through stripOf. The fixture installs
 * the node factories and editors before a chain is loaded, since the nodes and their strips come
 * from them.
 */
#include "patchgraph/core/InterpretedNode.h"
#include "patchgraph/core/routing/SendReceive.h"
#include "patchgraph/editor/DefaultParameterNodeComponent.h"
#include "patchgraph/editor/NodeEditors.h"
#include "patchgraph/editor/SendReceiveEditor.h"
#include "patchgraph/editor/tests/EditorTestSupport.h"
#include "patchgraph/nodes/NodeLibrary.h"

namespace patchgraph::test
{
namespace
{
using Strip = cable::dynamic::editor;

class SendReceiveEditorTest : public EditorTest
{
protected:
    SendReceiveEditorTest()
    {
        nodes::installFactories();
        TestFactory::install();
        registerNodeEditors();
    }

    // Null when either cast fails, so callers assert on it before use. The strip belongs to the
    // component that the components array owns, and lives no longer than that.
    Strip* stripOf (NodeBase* n)
    {
        auto* c = dynamic_cast<DefaultParameterNodeComponent*> (n->createEditorComponent());
        components.add (c);
        return c != nullptr ? dynamic_cast<Strip*> (c->getExtraComponent()) : nullptr;
    }

    // Reads the stored value of the Connection property from the tree. A missing property gives an
    // empty string, the same as no connection.
    static juce::String connectionText (NodeBase* send)
    {
        return send->getValueTree().getChildWithName (Keys::Properties).getChildWithProperty (Keys::ID, Keys::Connection.toString())[Keys::Value].toString();
    }

    // Derived members are destroyed before inherited ones, so the editors go before the holder.
    juce::OwnedArray<juce::Component> components;
};
} // namespace

// The strips lay out their meter between the icons, prompt while unconnected, and a drop from a
// send onto a receive connects the pair; a right click on the receive undoes it.
TEST_F (SendReceiveEditorTest, ADropFromASendOntoAReceiveConnectsThem)
{
    auto* n = load (makeChain ("root", { makeNode ("routing.send", "tx"), makeNode ("routing.receive", "rx"), makeNode ("routing.send", "tx2") }));
    auto* send = stripOf (n->getNodeWithId ("tx"));
    auto* receive = stripOf (n->getNodeWithId ("rx"));
    auto* otherSend = stripOf (n->getNodeWithId ("tx2"));
    ASSERT_NE (send, nullptr);
    ASSERT_NE (receive, nullptr);
    send->setBounds (0, 0, 100, 18);
    receive->setBounds (0, 0, 100, 18);

    // The meter leaves 16 pixels at each side and 1 above and below: 100 - 32 = 68 wide and 18 - 2
    // = 16 high.
    EXPECT_EQ (send->getMeter().getBounds(), juce::Rectangle<int> (16, 1, 68, 16));
    // 41 equals half the width less half the height, 50 - 9, and the receive mirrors it with a
    // minus sign.
    EXPECT_EQ ((double) send->getProperties()["circleOffsetX"], 41.0);
    EXPECT_EQ ((double) receive->getProperties()["circleOffsetX"], -41.0);
    EXPECT_FALSE (send->getMeter().isVisible());
    EXPECT_FALSE (receive->getMeter().isVisible());

    const juce::DragAndDropTarget::SourceDetails fromSend ({}, send, {});
    EXPECT_TRUE (receive->isInterestedInDragSource (fromSend));
    EXPECT_FALSE (otherSend->isInterestedInDragSource (fromSend)) << "two sends";

    receive->itemDragEnter (fromSend);
    EXPECT_TRUE (receive->isDragHovering());
    EXPECT_EQ (receive->getDragSourceError (send).error, Error::OK) << "same specs";
    receive->itemDropped (fromSend);
    EXPECT_FALSE (receive->isDragHovering());
    EXPECT_TRUE (receive->isConnectedReceive());
    EXPECT_TRUE (send->getMeter().isVisible());
    EXPECT_TRUE (receive->getMeter().isVisible());
    EXPECT_EQ (connectionText (n->getNodeWithId ("tx")), "rx");

    receive->mouseDown (mouse (*receive, { 50.0f, 9.0f }, juce::ModifierKeys::rightButtonModifier, { 50.0f, 9.0f }));
    EXPECT_FALSE (receive->isConnectedReceive());
    EXPECT_EQ (connectionText (n->getNodeWithId ("tx")), "");

    // Strips whose nodes went do nothing: no drop, no click, no tick reaches a node.
    holder.clearAllNetworks();
    // fromSend still refers to a live strip, as the editors are owned apart from the network; n is
    // not used from here on.
    EXPECT_FALSE (receive->isInterestedInDragSource (fromSend));
    receive->itemDropped (fromSend);
    receive->mouseDoubleClick (mouse (*receive, { 50.0f, 9.0f }, {}, { 50.0f, 9.0f }, 2));
    receive->timerCallback();
    EXPECT_FALSE (receive->isConnectedReceive());
    EXPECT_FALSE (receive->getMeter().isVisible());
}
} // namespace patchgraph::test

namespace patchgraph::test
{
// A receive dragged over a send whose receives run with other specs than the send outlines the
// send in red; a pair that agrees outlines it in the highlight colour.
TEST_F (SendReceiveEditorTest, ASendWhoseSpecsDifferFromItsReceivesOutlinesItselfInRed)
{
    auto* n = load (makeChain ("root", { makeNode ("routing.send", "tx"), makeNode ("routing.receive", "rx") }));
    auto* send = stripOf (n->getNodeWithId ("tx"));
    auto* receive = stripOf (n->getNodeWithId ("rx"));
    ASSERT_NE (send, nullptr);
    ASSERT_NE (receive, nullptr);
    send->setBounds (0, 0, 100, 18);

    // Paints the strip on a transparent image and samples its left edge halfway down, where the
    // outline is drawn.
    const auto outlineAt = [send] {
        juce::Image image (juce::Image::ARGB, 100, 18, true);
        juce::Graphics g (image);
        send->paintEntireComponent (g, false);
        return image.getPixelAt (0, 9);
    };

    const juce::DragAndDropTarget::SourceDetails fromReceive ({}, receive, {});
    send->itemDragEnter (fromReceive);
    EXPECT_EQ (send->getDragSourceError (receive).error, Error::OK);
    EXPECT_EQ (outlineAt(), juce::Colour (0xFF90FFB1));
    // Ends the first hover, so the second enter starts afresh once the specs have changed.
    send->itemDragExit (fromReceive);

    // The static_cast is unchecked: it relies on tx being a routing.send whose wrapped object uses
    // the dynamic cable.
    auto* object = static_cast<routing::send<cable::dynamic>*> (dynamic_cast<InterpretedNode*> (n->getNodeWithId ("tx"))->getWrappedObject());
    ASSERT_EQ (object->cable.getSourceSpecs().numChannels, 2);
    // Sample rate and block size are copied from the source, so the channel count, 4 against 2, is
    // the one difference left to report.
    object->cable.setTargetSpecs ({ object->cable.getSourceSpecs().sampleRate, object->cable.getSourceSpecs().blockSize, 4, nullptr });

    send->itemDragEnter (fromReceive);
    const auto e = send->getDragSourceError (receive);
    EXPECT_EQ (e, (Error { Error::ChannelMismatch, 4, 2 })) << "actual: the receives, expected: the send";
    EXPECT_EQ (outlineAt(), juce::Colours::red);
}
} // namespace patchgraph::test
