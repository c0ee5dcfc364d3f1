#include "patchgraph/editor/DefaultParameterNodeComponent.h"
#include "patchgraph/editor/NameQuestion.h"
#include "patchgraph/editor/NodeEditors.h"
#include "patchgraph/editor/SlotSelectorEditors.h"
#include "patchgraph/editor/tests/EditorTestSupport.h"
#include "patchgraph/nodes/NodeLibrary.h"

namespace patchgraph::test
{
namespace
{
using Manager = routing::GlobalRoutingManager;

juce::ValueTree connected (const juce::String& path, const juce::String& id, const juce::String& slot)
{
    return withNodeProperty (path, id, Keys::Connection, slot);
}

class SlotSelectorEditorsTest : public EditorTest
{
protected:
    SlotSelectorEditorsTest()
    {
        nodes::installFactories();
        TestFactory::install();
        registerNodeEditors();
    }

    Manager& manager() { return *dynamic_cast<Manager*> (mc.getGlobalRoutingManager()); }

    static juce::String connectionOf (NodeBase* n)
    {
        return n->getValueTree().getChildWithName (Keys::Properties).getChildWithProperty (Keys::ID, Keys::Connection.toString())[Keys::Value].toString();
    }

    static juce::StringArray itemsOf (juce::ComboBox& box)
    {
        juce::StringArray items;

        for (int i = 0; i < box.getNumItems(); ++i)
            items.add (box.getItemText (i) + "=" + juce::String (box.getItemId (i)));

        return items;
    }

    // The node's component made through the registered makers, and the editor inside it.
    template <typename EditorType>
    std::pair<std::unique_ptr<DefaultParameterNodeComponent>, EditorType*> componentOf (NodeBase* n)
    {
        std::unique_ptr<juce::Component> c (n->createEditorComponent());
        std::unique_ptr<DefaultParameterNodeComponent> typed (dynamic_cast<DefaultParameterNodeComponent*> (c.get()));

        if (typed != nullptr)
        {
            c.release();
            typed->setBounds (n->getBoundsInCanvas ({}));
        }

        auto* editor = typed != nullptr ? dynamic_cast<EditorType*> (typed->getExtraComponent()) : nullptr;
        return { std::move (typed), editor };
    }
};
} // namespace

// A real network's global nodes hand out their editors through the makers, at the sizes their
// bodies are laid out for.
TEST_F (SlotSelectorEditorsTest, TheGlobalNodesHandOutTheirEditorsThroughTheMakers)
{
    auto* n = load (makeChain ("root", { makeNode ("routing.global_send", "send"), makeNode ("routing.global_receive", "receive"),
                                         makeNode ("routing.global_cable", "cable") }));

    auto [send, sendEditor] = componentOf<routing::GlobalRoutingNodeBase::Editor> (n->getNodeWithId ("send"));
    auto [receive, receiveEditor] = componentOf<routing::GlobalRoutingNodeBase::Editor> (n->getNodeWithId ("receive"));
    auto [cable, cableEditor] = componentOf<routing::GlobalCableNode::Editor> (n->getNodeWithId ("cable"));
    ASSERT_NE (sendEditor, nullptr);
    ASSERT_NE (receiveEditor, nullptr);
    ASSERT_NE (cableEditor, nullptr);

    EXPECT_EQ (sendEditor->getBounds().getWidth(), 256);
    EXPECT_EQ (sendEditor->getHeight(), 130);
    EXPECT_EQ (cableEditor->getHeight(), 114);
    EXPECT_EQ (send->getSliders().size(), 1);

    EXPECT_EQ (n->getNodeWithId ("send")->getExtraComponentBounds(), juce::Rectangle<int> (0, 0, 256, 250));
    EXPECT_EQ (n->getNodeWithId ("cable")->getExtraComponentBounds(), juce::Rectangle<int> (0, 0, 256, 234));
    EXPECT_EQ (n->getNodeWithId ("send")->getBoundsInCanvas ({}).getWidth(), 276) << "the body and the knob fit in";

    // The layout of the top strip: the "new" button only on a send node.
    EXPECT_EQ (sendEditor->getSlotSelector().getBounds(), juce::Rectangle<int> (34, 2, 188, 28));
    EXPECT_EQ (receiveEditor->getSlotSelector().getBounds(), juce::Rectangle<int> (2, 2, 220, 28));
    EXPECT_EQ (sendEditor->getMeter().getBounds(), juce::Rectangle<int> (8, 40, 240, 14));
    EXPECT_EQ (cableEditor->getMeter().getBounds(), juce::Rectangle<int> (10, 52, 236, 14));
}

// An empty list says so; a slot that another node makes is offered after one turn of the
// message loop, with ids counted over the offered slots only.
TEST_F (SlotSelectorEditorsTest, ASlotMadeElsewhereIsOfferedWithinOneTurn)
{
    auto* n = load (makeChain ("root", { makeNode ("routing.global_cable", "c1"), makeNode ("routing.global_cable", "c2"),
                                         makeNode ("routing.global_send", "send") }));
    auto [component, editor] = componentOf<routing::GlobalCableNode::Editor> (n->getNodeWithId ("c1"));
    ASSERT_NE (editor, nullptr);
    auto& box = editor->getSlotSelector();

    EXPECT_EQ (box.getNumItems(), 0);
    EXPECT_EQ (box.getTextWhenNoChoicesAvailable(), "No Slots available");

    n->getNodeWithId ("c2")->setNodeProperty (Keys::Connection, "first");
    deliver();
    EXPECT_EQ (itemsOf (box), juce::StringArray ({ "first=1" }));
    EXPECT_EQ (box.getSelectedId(), 0);
    EXPECT_EQ (box.getTextWhenNothingSelected(), "No slot selected");
    EXPECT_EQ (connectionOf (n->getNodeWithId ("c1")), "");

    // A signal slot is of the other kind: the cable list stays as it is.
    n->getNodeWithId ("send")->setNodeProperty (Keys::Connection, "signal");
    deliver();
    EXPECT_EQ (itemsOf (box), juce::StringArray ({ "first=1" }));

    // Choosing an item connects the node through its property.
    box.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (connectionOf (n->getNodeWithId ("c1")), "first");
    EXPECT_EQ (manager().getCable ("first")->getNumTargets(), 2);
}

// With undo switched on, a choice is one step, and undoing it puts the old text back.
TEST_F (SlotSelectorEditorsTest, AChoiceIsUndoneIntoTheListText)
{
    auto* n = load (makeChain ("root", { connected ("routing.global_cable", "c1", "A"), connected ("routing.global_cable", "c2", "B") }));
    n->setUndoEnabled (true);
    auto [component, editor] = componentOf<routing::GlobalCableNode::Editor> (n->getNodeWithId ("c1"));
    ASSERT_NE (editor, nullptr);
    auto& box = editor->getSlotSelector();
    EXPECT_EQ (box.getText(), "A");

    n->getUndoManager()->beginNewTransaction();
    box.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (connectionOf (n->getNodeWithId ("c1")), "B");

    n->getUndoManager()->undo();
    EXPECT_EQ (connectionOf (n->getNodeWithId ("c1")), "A");
    deliver();
    EXPECT_EQ (box.getText(), "A");
    n->setUndoEnabled (false);
}

// The "new" button asks over the window: a name connects, a cancel keeps the connection.
TEST_F (SlotSelectorEditorsTest, CancellingTheNewSlotQuestionKeepsTheConnection)
{
    ModalWindow window;
    auto* n = load (makeChain ("root", { connected ("routing.global_send", "send", "A") }));
    auto [component, editor] = componentOf<routing::GlobalRoutingNodeBase::Editor> (n->getNodeWithId ("send"));
    ASSERT_NE (editor, nullptr);
    window.addAndMakeVisible (*component);

    const auto ask = [&] {
        editor->askForNewSlot();
        deliver();
        return dynamic_cast<NameQuestion*> (window.getModalComponent());
    };

    auto* question = ask();
    ASSERT_NE (question, nullptr);
    question->answer ({});
    EXPECT_EQ (connectionOf (n->getNodeWithId ("send")), "A");
    EXPECT_TRUE (manager().getSignal ("A")->isWrittenBy (n->getNodeWithId ("send")));

    question = ask();
    ASSERT_NE (question, nullptr);
    question->answer ("B");
    EXPECT_EQ (connectionOf (n->getNodeWithId ("send")), "B");
    deliver();
    EXPECT_EQ (editor->getSlotSelector().getText(), "B");

    // A question left open while the network goes answers into nothing.
    question = ask();
    ASSERT_NE (question, nullptr);
    component = nullptr;
    holder.clearAllNetworks();
    question->answer ("C");
    deliver();
    EXPECT_EQ (manager().getSlotIds (Manager::SlotType::Signal).indexOf ("C"), -1);
}

// A receiver is offered only signals it can read; the text under the list says what a node is
// connected to.
TEST_F (SlotSelectorEditorsTest, AReceiverIsOfferedReadableSignalsAndTheTextNamesThePeer)
{
    auto* tx = load (makeChain ("tx", { connected ("routing.global_send", "send", "A") }));
    auto* mono = load (makeChain ("mono", { connected ("routing.global_send", "send1", "mono") }));
    mono->setNumChannels (1);
    mono->prepareToPlay (44100.0, 512.0);
    auto* rx = load (makeChain ("rx", { connected ("routing.global_receive", "receive", "A") }));

    auto [receiveComponent, receiveEditor] = componentOf<routing::GlobalRoutingNodeBase::Editor> (rx->getNodeWithId ("receive"));
    auto [sendComponent, sendEditor] = componentOf<routing::GlobalRoutingNodeBase::Editor> (tx->getNodeWithId ("send"));
    ASSERT_NE (receiveEditor, nullptr);
    ASSERT_NE (sendEditor, nullptr);

    EXPECT_EQ (itemsOf (receiveEditor->getSlotSelector()), juce::StringArray ({ "A=1" })) << "the one-channel signal is left out";
    EXPECT_EQ (itemsOf (sendEditor->getSlotSelector()), juce::StringArray ({ "A=1", "mono=2" }));

    EXPECT_EQ (receiveEditor->getConnectionText(), "Connected to `send`");
    EXPECT_EQ (sendEditor->getConnectionText(), "Connected to `receive`");
    EXPECT_TRUE (sendEditor->getMeter().isVisible());
    EXPECT_EQ (sendEditor->getMeter().getType(), 2) << "a two-channel signal";

    rx->getNodeWithId ("receive")->setNodeProperty (Keys::Connection, "");
    EXPECT_EQ (receiveEditor->getConnectionText(), "Unconnected");
    EXPECT_EQ (sendEditor->getConnectionText(), "");

    juce::Image image (juce::Image::ARGB, 256, 130, true);
    {
        juce::Graphics g (image);
        receiveEditor->paintEntireComponent (g, false);
    }
    EXPECT_EQ (image.getPixelAt (5, 60), juce::Colour (0xFF060609)) << "the frame of the text";
    EXPECT_EQ (image.getPixelAt (7, 100), juce::Colour (0xFF262626));
}

// An editor whose node was deleted does nothing when its list or timer is used.
TEST_F (SlotSelectorEditorsTest, AnEditorOfADeletedNodeDoesNothing)
{
    auto* n = load (makeChain ("root", { connected ("routing.global_cable", "c1", "A"), connected ("routing.global_send", "send", "S") }));
    auto [cable, cableEditor] = componentOf<routing::GlobalCableNode::Editor> (n->getNodeWithId ("c1"));
    auto [send, sendEditor] = componentOf<routing::GlobalRoutingNodeBase::Editor> (n->getNodeWithId ("send"));
    ASSERT_NE (cableEditor, nullptr);
    ASSERT_NE (sendEditor, nullptr);

    holder.clearAllNetworks();
    cableEditor->timerCallback();
    sendEditor->timerCallback();
    EXPECT_EQ (sendEditor->getConnectionText(), "");
    cableEditor->askForNewSlot();
    manager().findOrCreateSlot ("later", Manager::SlotType::Cable);
    deliver();
    EXPECT_EQ (itemsOf (cableEditor->getSlotSelector()), juce::StringArray ({ "later=1" }));
}
} // namespace patchgraph::test

namespace patchgraph::test
{
// While the cable node's output drives a parameter its own "Value" knob is hidden, from the next
// tick on; it comes back once the last connection goes.
TEST_F (SlotSelectorEditorsTest, TheCableKnobHidesWhileItsOutputDrivesSomething)
{
    auto* n = load (makeChain ("root", { connected ("routing.global_cable", "cable", "A"), makeNode ("core.test_gain", "g") }));
    auto [component, editor] = componentOf<routing::GlobalCableNode::Editor> (n->getNodeWithId ("cable"));
    ASSERT_NE (editor, nullptr);
    ASSERT_EQ (component->getSliders().size(), 1);
    auto& knob = *component->getSliders().getFirst();

    editor->timerCallback();
    EXPECT_TRUE (knob.isVisible());

    juce::ValueTree target (Keys::ModulationTarget);
    target.setProperty (Keys::NodeId, "g", nullptr);
    target.setProperty (Keys::ParameterId, "Gain", nullptr);
    auto targets = n->getNodeWithId ("cable")->getValueTree().getOrCreateChildWithName (Keys::ModulationTargets, nullptr);
    targets.addChild (target, -1, nullptr);
    deliver();
    editor->timerCallback();
    EXPECT_FALSE (knob.isVisible());

    targets.removeChild (target, nullptr);
    deliver();
    editor->timerCallback();
    EXPECT_TRUE (knob.isVisible());
}
} // namespace patchgraph::test
