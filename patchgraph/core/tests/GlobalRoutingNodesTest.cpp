/*
 * Tests the global routing nodes by building small networks from value trees, preparing them,
 * processing blocks or events, and checking what arrives at the far end of a slot. The helpers
 * write nodes with stored properties, parameters and a connection, and the fixture can load
 * networks into separate holders, so that a send and a receive meet through the routing manager
 * instead of a common network. Signals, cables and the event data table are reached through that
 * manager, so a slot left occupied affects the next network that asks for it. The earlier tests
 * run on one thread; later ones delete, replace or render networks on a second thread, or change a
 * script's buffers from inside a cable call.
 */
#include "patchgraph/core/ActiveNetworkUse.h"
#include "engine/core/controller/CustomAutomationCableConnection.h"
#include "patchgraph/core/routing/EventDataNodes.h"
#include "patchgraph/core/routing/GlobalCableNode.h"
#include "patchgraph/core/routing/GlobalSignalNodes.h"
#include "patchgraph/core/routing/PublicMod.h"
#include "patchgraph/core/tests/NetworkTestSupport.h"
#include "engine/data/VariantBuffer.h"

namespace patchgraph::test
{
namespace
{
using Manager = routing::GlobalRoutingManager;

// A ValueTree is a handle to shared data, so although the node comes in by value, the caller's
// tree is edited and the returned handle refers to that same tree. This is what lets the helpers
// be nested in one expression.
juce::ValueTree withProperty (juce::ValueTree node, const juce::Identifier& id, const juce::var& value)
{
    auto properties = node.getOrCreateChildWithName (Keys::Properties, nullptr);
    juce::ValueTree p (Keys::Property);
    p.setProperty (Keys::ID, id.toString(), nullptr);
    p.setProperty (Keys::Value, value, nullptr);
    // Index -1 appends, and nothing looks for an existing entry: calling this twice with one id
    // leaves two Property children.
    properties.addChild (p, -1, nullptr);
    return node;
}

// Works like withProperty on the Parameters child. Children stand in call order, so a test that
// fetches one by index depends on the order of the calls.
juce::ValueTree withParameter (juce::ValueTree node, const juce::String& id, double value)
{
    auto parameters = node.getOrCreateChildWithName (Keys::Parameters, nullptr);
    juce::ValueTree p (Keys::Parameter);
    p.setProperty (Keys::ID, id, nullptr);
    p.setProperty (Keys::Value, value, nullptr);
    parameters.addChild (p, -1, nullptr);
    return node;
}

// Stores the slot id under the key that tests later change with setNodeProperty, so a node can
// start connected or be connected while its network is loaded.
juce::ValueTree connected (const juce::String& path, const juce::String& id, const juce::String& slot)
{
    return withProperty (makeNode (path, id), Keys::Connection, slot);
}

using Block = IndexedBlock;

/** A cable target standing for a script or module. */
struct Recorder : public Manager::CableTargetBase
{
    // Appends without a lock. When the value is sent on another thread, join that thread before
    // reading the array.
    void sendValue (double v) override { values.add (v); }
    juce::String getDisplayId() const override { return "recorder"; }
    juce::Array<double> values;
};

// Its holders are destroyed before the base fixture's members, as a derived class's members go
// first, so the networks in them can still use what the base provides while they are taken down.
class GlobalRoutingNodesTest : public NetworkTest
{
protected:
    // Dereferences the cast unchecked, so a manager must be installed. The test that removes it
    // calls this again only after Manager::obtain.
    Manager& manager() { return *dynamic_cast<Manager*> (mc.getGlobalRoutingManager()); }

    // A network of its own holder, so each has its own lock and tree.
    DspNetwork* loadInOwnHolder (juce::ValueTree root, int numChannels, double blockSize)
    {
        // The array owns the holder until holders.clear() or the end of the test, which keeps the
        // returned network pointer usable that long.
        holders.add (new TestHolder (mc));
        return loadInto (*holders.getLast(), root, numChannels, blockSize);
    }

    // The network becomes active once prepared, so a render meanwhile finds the one before.
    static DspNetwork* loadInto (TestHolder& h, juce::ValueTree root, int numChannels, double blockSize)
    {
        // The network takes its id from the root chain, which is why a node "send" in a chain "tx"
        // shows up as "tx.send (Node)".
        auto* n = new DspNetwork (&h, makeNetworkTree (root[Keys::ID].toString(), root), false);
        h.addNetwork (n);
        // The channel count is set before preparing, so that nodes which compare it with their
        // slot's meet the final number.
        n->setNumChannels (numChannels);
        n->prepareToPlay (44100.0, blockSize);
        h.setActiveNetwork (n);
        return n;
    }

    // Serves sends and receives alike through their common base. An id that is missing or names
    // another kind of node would dereference null.
    static routing::GlobalRoutingNodeBase& signalNode (DspNetwork& n, const juce::String& id)
    {
        return *dynamic_cast<routing::GlobalRoutingNodeBase*> (n.getNodeWithId (id));
    }

    // A missing colour property reads as a void var, which converts to 0, so 0 is what the tests
    // expect of an unconnected node.
    static juce::int64 colourOf (DspNetwork& n, const juce::String& id) { return (juce::int64) n.getNodeWithId (id)->getValueTree()[Keys::NodeColour]; }

    juce::OwnedArray<TestHolder> holders;
};
} // namespace

TEST_F (GlobalRoutingNodesTest, ASendAddsHalfItsInputToAReceiverOfAnotherNetwork)
{
    auto* sender = loadInOwnHolder (makeChain ("tx", { withParameter (connected ("routing.global_send", "send", "A"), "Value", 0.5) }), 2, 512);
    auto* receiver = loadInOwnHolder (makeChain ("rx", { connected ("routing.global_receive", "receive", "A") }), 2, 512);

    Block sent (2, 512), input (2, 512);
    // The send has to run first: the receive adds what the signal holds at that moment.
    sender->process (sent.data);
    Block received (2, 512);
    receiver->process (received.data);

    for (int c = 0; c < 2; ++c)
    {
        // Steps of 31 sample the block sparsely, at changing offsets, which keeps the number of
        // assertions low.
        for (int i = 0; i < 512; i += 31)
        {
            // The send passes its own block through untouched; the 0.5 applies only to the copy
            // put in the signal. The receive adds that copy to its input, so an input of 2 becomes
            // 2 + 0.5 * 2 = 3, the factor 1.5 below.
            ASSERT_EQ (sent (c, i), input (c, i));
            ASSERT_FLOAT_EQ (received (c, i), input (c, i) * 1.5f);
        }
    }

    EXPECT_EQ (signalNode (*receiver, "receive").getConnectionMessage(), "");
    // The count covers receivers alone: the send on the same slot does not raise it.
    EXPECT_EQ (manager().getSignal ("A")->getNumReceivers(), 1);
    EXPECT_EQ (colourOf (*sender, "send"), (juce::int64) routing::getSlotColour ("A"));
    EXPECT_EQ (colourOf (*sender, "send"), colourOf (*receiver, "receive"));
    EXPECT_EQ (signalNode (*sender, "send").getDisplayId(), "tx.send (Node)");
    EXPECT_EQ (sender->getNodeWithId ("send")->getDescriptionText(), "Send the signal anywhere in NORVO!");
}

// A stored value is kept inside its range as the range reads its keys: text that is no number
// stands for the key's default there too.
TEST_F (GlobalRoutingNodesTest, AStoredValueIsClampedIntoTheRangeItsKeysRead)
{
    // The stored value is 0.5 in all three cases. The text "0.25" reads as a number and pulls it
    // down to 0.25; "abc" and an array give no number, so the default maximum applies and 0.5
    // stays.
    for (const auto& [maxValue, expected] : { std::pair<juce::var, double> { "0.25", 0.25 }, { "abc", 0.5 }, { juce::Array<juce::var> { 0.1 }, 0.5 } })
    {
        SCOPED_TRACE (maxValue.toString());
        auto node = withParameter (makeNode ("routing.global_send", "send"), "Value", 0.5);
        // This is a handle into the node's own tree, so the range set through it is already in
        // place when the node goes into the chain below.
        auto parameter = node.getChildWithName (Keys::Parameters).getChild (0);
        parameter.setProperty (Keys::MinValue, 0.0, nullptr);
        parameter.setProperty (Keys::MaxValue, maxValue, nullptr);

        auto* n = loadInOwnHolder (makeChain ("tx", { node }), 2, 512);
        // Checks the value written back to the parameter's tree, not the gain heard in audio.
        EXPECT_DOUBLE_EQ ((double) n->getNodeWithId ("send")->getParameterFromIndex (0)->getTreeWithValue()[Keys::Value], expected);
    }
}

// Each case sends a single block of 512 samples and then reads three times, so that readers with
// smaller blocks move through the signal and, at 192, across its end.
TEST_F (GlobalRoutingNodesTest, ReceiversOfOtherSizesAndChannelCountsReadInsideTheSignal)
{
    struct Case
    {
        // The sender's block stays at 512 in each case; only the reader's length varies. 256
        // divides it evenly, while 192 does not and so forces a wrap inside a block.
        int senderChannels, receiverChannels, receiverBlock;
        juce::String message;
    };

    for (const auto& c : { Case { 7, 7, 512, "" }, Case { 12, 12, 512, "" }, Case { 2, 2, 256, "" }, Case { 2, 2, 192, "" },
                           Case { 2, 1, 512, "**Channel amount mismatch**:  \n`1` (expected: `2`)" } })
    {
        auto* sender = loadInOwnHolder (makeChain ("tx", { connected ("routing.global_send", "send", "S") }), c.senderChannels, 512);
        auto* receiver = loadInOwnHolder (makeChain ("rx", { connected ("routing.global_receive", "receive", "S") }), c.receiverChannels, c.receiverBlock);
        // The message is there as soon as both networks are prepared, before any audio is
        // processed.
        EXPECT_EQ (signalNode (*receiver, "receive").getConnectionMessage(), c.message) << c.receiverChannels << "/" << c.receiverBlock;

        Block sent (c.senderChannels, 512);
        sender->process (sent.data);

        // Two reads of a reader's block: what the signal holds at each position, wrapped.
        int position = 0;

        // At 192 samples the reads start at 0, 192 and 384. In the third, i = 136 lands on 520,
        // which wraps to 8, so channel 0 gains 8 + 1 = 9. A reader of 512 starts at 0 each time
        // and hears the same block again.
        for (int read = 0; read < 3; ++read)
        {
            Block got (c.receiverChannels, c.receiverBlock), input (c.receiverChannels, c.receiverBlock);
            receiver->process (got.data);

            for (int ch = 0; ch < c.receiverChannels; ++ch)
            {
                for (int i = 0; i < c.receiverBlock; i += 17)
                {
                    // With mismatched channel counts the receive adds nothing and its input passes
                    // through unchanged, hence 0.
                    const auto added = c.message.isEmpty() ? (float) (ch + 1) * (float) ((position + i) % 512 + 1) : 0.0f;
                    ASSERT_FLOAT_EQ (got (ch, i), input (ch, i) + added) << c.receiverChannels << "/" << c.receiverBlock << " read " << read;
                }
            }

            position = (position + c.receiverBlock) % 512;
        }

        // Frees slot "S" for the next case. A send left over from this one would make the next
        // send be refused, as a slot takes one writer.
        holders.clear();
    }
}

TEST_F (GlobalRoutingNodesTest, ASecondSenderWaitsUntilTheFirstLeavesAndAnEmptyIdUnconnects)
{
    auto* first = loadInOwnHolder (makeChain ("one", { connected ("routing.global_send", "send", "A") }), 2, 512);
    auto* second = loadInOwnHolder (makeChain ("two", { connected ("routing.global_send", "send", "A") }), 2, 512);
    auto& late = signalNode (*second, "send");
    EXPECT_EQ (late.getConnectionMessage(), "Slot already has a send node");

    // Moving the first send to "B" leaves "A" without a writer, but the waiting send does not take
    // over by itself: it tries again when its network is prepared, which the next lines do.
    first->getNodeWithId ("send")->setNodeProperty (Keys::Connection, "B");
    EXPECT_TRUE (manager().getSignal ("A")->isWrittenBy (nullptr));
    second->prepareToPlay (44100.0, 512.0);
    EXPECT_EQ (late.getConnectionMessage(), "");
    EXPECT_TRUE (manager().getSignal ("A")->isWrittenBy (&late));

    // An empty id takes the node off its slot and clears its colour. With no node left on "A",
    // that slot drops out of the manager's list, and "B" stays because the first send still uses
    // it.
    second->getNodeWithId ("send")->setNodeProperty (Keys::Connection, "");
    EXPECT_EQ (late.getConnectionMessage(), "Unconnected");
    EXPECT_EQ (colourOf (*second, "send"), 0);
    EXPECT_EQ (manager().getSlotIds (Manager::SlotType::Signal), juce::StringArray ({ "B" }));

    // Frame processing cannot feed a block-based slot.
    auto* frame = loadInOwnHolder (makeChain ("frame", { connected ("routing.global_receive", "receive", "B") }), 2, 1);
    // The expected text is built from the error code, so this checks which error was raised and on
    // which node, without depending on its wording.
    EXPECT_EQ (frame->getErrorHandler().getErrorMessage (frame->getNodeWithId ("receive")),
               "receive - " + DspNetwork::ErrorHandler::getErrorText ({ Error::IllegalFrameCall, 0, 0 }));
}

// Builds its network by hand because it must be polyphonic, which the fixture's loading functions
// do not offer.
TEST_F (GlobalRoutingNodesTest, ThePolyphonicReceiverStartsEachVoiceAtItsNoteOn)
{
    TestHolder polyHolder (mc, true);
    DspNetwork::Ptr n (new DspNetwork (&polyHolder, makeNetworkTree ("poly", makeChain ("poly", { connected ("routing.global_receive", "receive", "P") })), true));
    polyHolder.setActiveNetwork (n.get());
    n->setNumChannels (2);
    n->prepareToPlay (44100.0, 512.0);

    // The cast succeeds only for this polyphonic instantiation, so it also proves which variant of
    // the node the network created.
    auto* receive = dynamic_cast<routing::GlobalReceiveNode<256>*> (n->getNodeWithId ("receive"));
    ASSERT_NE (receive, nullptr);
    EXPECT_TRUE (receive->isPolyphonic());

    norvo::NorvoEvent on (norvo::NorvoEvent::Type::NoteOn, 60, 100);
    on.setTimeStamp (100);
    // Has to be a named object: it makes voice 3 the current one until the end of the test,
    // covering both the event and the read of that voice's position. A temporary would end with
    // its own statement.
    const DspNetwork::VoiceScope voice (*n, 3);
    receive->processEvent (on);
    // The voice starts reading at the note's time stamp, 100, and not at the start of the signal.
    EXPECT_EQ (receive->getReadPosition(), 100);
}

TEST_F (GlobalRoutingNodesTest, ACableNodeMovesTheOthersOutputButNotItsOwn)
{
    auto* n = load (makeChain ("net", { connected ("routing.global_cable", "first", "C"), connected ("routing.global_cable", "second", "C") }));
    auto& first = *dynamic_cast<routing::GlobalCableNode*> (n->getNodeWithId ("first"));
    auto& second = *dynamic_cast<routing::GlobalCableNode*> (n->getNodeWithId ("second"));
    Recorder script;
    manager().getCable ("C")->attachTarget (&script);

    // Gives the first node's output a known value, so that finding 0.0 after the next line shows
    // that its own change did not come back to it.
    first.getOutputHolder()->send (0.0);
    // The 0.3 goes from the parameter into the cable, and from there to the second node's output
    // and to the script, passing over the node that sent it.
    first.getParameterFromName ("Value")->setValueSync (0.3);
    EXPECT_DOUBLE_EQ (second.getOutputHolder()->getLastValue(), 0.3);
    EXPECT_DOUBLE_EQ (first.getOutputHolder()->getLastValue(), 0.0);
    EXPECT_DOUBLE_EQ (script.values.getLast(), 0.3);

    // The node keeps the raw 1.5 as its last value while the cable limits what it stores to 1.0.
    first.setValue (1.5);
    EXPECT_EQ (first.getLastValue(), 1.5);
    EXPECT_EQ (manager().getCable ("C")->getValue(), 1.0);
    EXPECT_EQ (first.getDisplayId(), "net.first (Node)");
    EXPECT_EQ (colourOf (*n, "first"), (juce::int64) routing::getSlotColour ("C"));
}

TEST_F (GlobalRoutingNodesTest, JoiningACableTakesItsValueAndClearingTheIdDropsTheSlot)
{
    auto* n = load (makeChain ("net", { connected ("routing.global_cable", "holder", "J"), makeNode ("routing.global_cable", "joiner") }));
    auto& joiner = *dynamic_cast<routing::GlobalCableNode*> (n->getNodeWithId ("joiner"));
    // The null source means that the value comes from outside the nodes. It has to be sent before
    // the joiner connects, so that the joiner can get 0.6 only by joining.
    manager().getCable ("J")->sendValueFrom (nullptr, 0.6);

    n->getNodeWithId ("joiner")->setNodeProperty (Keys::Connection, "J");
    EXPECT_DOUBLE_EQ (joiner.getOutputHolder()->getLastValue(), 0.6);

    // A cable nobody used yet starts from the node's value.
    joiner.setValue (0.2);
    n->getNodeWithId ("joiner")->setNodeProperty (Keys::Connection, "fresh");
    // This is the reverse of joining "J": there the node took the cable's 0.6, here the new cable
    // takes the node's 0.2.
    EXPECT_DOUBLE_EQ (manager().getCable ("fresh")->getValue(), 0.2);

    for (const auto& id : { "holder", "joiner" })
        n->getNodeWithId (id)->setNodeProperty (Keys::Connection, "");

    EXPECT_EQ (colourOf (*n, "holder"), 0);
    // The joiner had already left "J" for "fresh", so clearing both ids empties two slots, and
    // neither may remain listed.
    EXPECT_TRUE (manager().getSlotIds (Manager::SlotType::Cable).isEmpty());
}

TEST_F (GlobalRoutingNodesTest, EventDataWrittenForANoteReachesReadersOfThatNoteOnly)
{
    // The running reader's index of 3.9 still reads slot 3, because the index is cut and not
    // rounded. Rounding would send it to slot 4, where nothing is written.
    auto* n = load (makeChain ("net", { container ("container.midichain", "midi",
                                                   { withParameter (withParameter (makeNode ("routing.event_data_writer", "w"), "SlotIndex", 3.0), "Value", 0.7),
                                                     withParameter (makeNode ("routing.event_data_reader", "running"), "SlotIndex", 3.9),
                                                     withParameter (withParameter (makeNode ("routing.event_data_reader", "static"), "SlotIndex", 3.0), "Static", 1.0) }) }));
    ASSERT_EQ (n->getErrorHandler().getNumErrors(), 0);

    // Asks a reader directly whether it has a value to report. An empty result means that
    // handleModulation returned false, which keeps "nothing to report" apart from a value of 0.
    auto poll = [n] (const juce::String& id) -> std::optional<double> {
        auto* node = dynamic_cast<InterpretedModNode*> (n->getNodeWithId (id));
        double v = -1.0;

        if (node->getOpaqueNode().handleModulation (v))
            return v;

        return {};
    };

    EXPECT_FALSE (poll ("running").has_value());

    norvo::NorvoEvent on (norvo::NorvoEvent::Type::NoteOn, 60, 100);
    // The event id is the key: the writer stores under event 5, and a reader that took this note
    // looks up the same event.
    on.setEventId (5);

    // Straight to the objects: the wrapper would poll the readers after the event.
    const auto noteOn = [n] (const juce::String& id, norvo::NorvoEvent& e) {
        dynamic_cast<InterpretedModNode*> (n->getNodeWithId (id))->getOpaqueNode().handleEvent (e);
    };

    // The writer goes first, so that slot 3 of event 5 already holds 0.7 when the readers meet the
    // note.
    n->getNodeWithId ("w")->processEvent (on);
    noteOn ("running", on);
    noteOn ("static", on);

    EXPECT_EQ (manager().getEventDataTable().getValue (5, 3), std::optional<double> (0.7));
    // The running reader reports on each poll of a live note even if the value has not changed,
    // whereas the static one reports once per note. Polling both twice shows the difference.
    EXPECT_EQ (poll ("running"), std::optional<double> (0.7));
    EXPECT_EQ (poll ("running"), std::optional<double> (0.7));
    const auto once = poll ("static");
    ASSERT_TRUE (once.has_value());
    EXPECT_FLOAT_EQ ((float) *once, 0.7f);
    EXPECT_FALSE (poll ("static").has_value());

    // A later write during the note: the running reader follows, the static one does not.
    n->getNodeWithId ("w")->getParameterFromName ("Value")->setValueSync (0.4);
    EXPECT_EQ (poll ("running"), std::optional<double> (0.4));
    EXPECT_FALSE (poll ("static").has_value());

    // Event 1029 shares the row: the earlier note's reader then hears nothing.
    manager().getEventDataTable().setValue (1029, 3, 0.9);
    // Event 1029 is 5 + 1024 and has taken over the row. The reader still on event 5 must
    // therefore answer nothing; reporting 0.9 would hand it another note's value.
    EXPECT_FALSE (poll ("running").has_value());
}

TEST_F (GlobalRoutingNodesTest, EventDataNodesNeedAManagerAndConnectOnceOneExists)
{
    // Notes reach them only inside a MIDI chain of a mono network.
    auto* outside = load (makeChain ("outside", { makeNode ("routing.event_data_reader", "r") }));
    EXPECT_TRUE (outside->getErrorHandler().getErrorMessage (outside->getNodeWithId ("r")).contains ("Can't find suitable parent node"));

    // The manager is taken away before loading, so the node fails to connect while the network is
    // built and leaves its error there.
    mc.setGlobalRoutingManager (nullptr);
    auto* n = load (makeChain ("net", { container ("container.midichain", "midi", { makeNode ("routing.event_data_reader", "r") }) }));
    EXPECT_EQ (n->getErrorHandler().getErrorMessage (n->getNodeWithId ("r")), "r - No global routing manager present.");

    // Creating a manager is not enough to connect the node. Preparing the network again makes it
    // retry, which clears the error and points the network's tempo syncer at the manager's event
    // data table.
    Manager::obtain (&mc);
    n->prepareToPlay (44100.0, 512.0);
    EXPECT_EQ (n->getErrorHandler().getErrorMessage (n->getNodeWithId ("r")), "");
    EXPECT_EQ (n->getTempoSyncer().eventData, &manager().getEventDataTable());
}

TEST_F (GlobalRoutingNodesTest, PublicModMarksItsSlotChangedOnlyForANewValue)
{
    auto* n = load (makeChain ("net", { makeNode ("routing.public_mod", "pm") }));
    auto& slot = n->getNetworkModValue();
    double v = 0.0;
    // Reads off whatever change loading may have marked, so that the results below come from the
    // setValueSync calls alone.
    slot.getChangedValue (v);

    auto* p = n->getNodeWithId ("pm")->getParameterFromName ("Value");
    p->setValueSync (0.5);
    // Reading a change also clears the mark. The second 0.5 equals the value already stored and
    // sets no new mark, so the next read returns false.
    EXPECT_TRUE (slot.getChangedValue (v));
    EXPECT_EQ (v, 0.5);
    p->setValueSync (0.5);
    EXPECT_FALSE (slot.getChangedValue (v));
    EXPECT_EQ (n->getNodeWithId ("pm")->getDescriptionText(), "Creates a modulation signal slot in the compiled node / nested network");
}

TEST_F (GlobalRoutingNodesTest, TheRegistryHoldsEveryRoutingNodeInOrder)
{
    // StringArray comparison is sensitive to order, so a new routing node must be entered here at
    // the place where the factory registers it. The polyphonic ids are a subset of these, which
    // the loop at the end relies on.
    const juce::StringArray monoIds { "matrix", "send", "receive", "ms_encode", "ms_decode", "public_mod", "selector",
                                      "global_send", "global_receive", "global_cable", "local_cable", "local_cable_unscaled", "event_data_reader", "event_data_writer" };
    const juce::StringArray polyIds { "selector", "global_receive", "event_data_reader", "event_data_writer" };

    auto* n = load (makeChain ("net", {}));
    const NodeFactory* factory = nullptr;

    for (const auto& f : n->getFactories())
        if (f->getId() == FactoryIds::routing)
            factory = f.get();

    ASSERT_NE (factory, nullptr);

    const auto idsOf = [] (const juce::Array<NodeFactory::CreationEntry>& entries) {
        juce::StringArray ids;

        for (const auto& e : entries)
            ids.add (e.id.toString());

        return ids;
    };

    EXPECT_EQ (idsOf (factory->getMonoEntries()), monoIds);
    EXPECT_EQ (idsOf (factory->getPolyEntries()), polyIds);

    // Every path builds in both kinds of network; the polyphonic list wins where it has an entry.
    for (const bool poly : { false, true })
    {
        TestHolder h (mc, poly);
        auto root = makeChain ("all", {});

        // The node's id equals the last part of its path, so the same list serves to create the
        // nodes and to find them again.
        for (const auto& id : monoIds)
            root.getChildWithName (Keys::Nodes).addChild (makeNode ("routing." + id, id), -1, nullptr);

        // Building the network is enough, as only the existence and kind of the nodes are checked;
        // it is not prepared for playback. Declared after the holder, this reference is released
        // before the holder goes.
        DspNetwork::Ptr all (new DspNetwork (&h, makeNetworkTree ("all", root), poly));

        for (const auto& id : monoIds)
        {
            auto* node = all->getNodeWithId (id);
            ASSERT_NE (node, nullptr) << id << (poly ? " poly" : " mono");
            // Both conditions are needed: in a polyphonic network "selector" is polyphonic but
            // "matrix" is not, and in a mono network neither is.
            EXPECT_EQ (node->isPolyphonic(), poly && polyIds.contains (id)) << id;
        }
    }
}
} // namespace patchgraph::test

namespace patchgraph::test
{
// A value sent on one thread is held inside a target that comes before others, while another
// thread deletes those: a network's cable nodes, an automation slot's cable connection. Each
// leaves its cable first as it goes, which waits for the delivery under way, so they go only once
// the delivery has passed them, and the delivery reaches every target after them whole.
TEST_F (GlobalRoutingNodesTest, TargetsDeletedWhileADeliveryIsHeldBeforeThemWaitForIt)
{
    // Makes the targets on the cable; the function it answers deletes them.
    using Make = std::function<std::function<void()> (Manager::Cable::Ptr)>;

    struct Case
    {
        const char* name;
        Make make;
    };

    const Case cases[] = {
        { "cable nodes", [this] (Manager::Cable::Ptr c) -> std::function<void()> {
             // Created with a plain new and not through the fixture's loading functions, so that
             // the returned function decides when, and on which thread, the network is deleted.
             auto* n = new DspNetwork (&holder, makeNetworkTree ("net", makeChain ("net", { connected ("routing.global_cable", "first", c->id), connected ("routing.global_cable", "second", c->id) })), false);
             n->prepareToPlay (44100.0, 512.0);
             return [n] { delete n; };
         } },
        { "automation connections", [] (Manager::Cable::Ptr c) -> std::function<void()> {
             // The shared_ptr around each Ptr lets the returned function be copied, as
             // std::function requires, while its copies still refer to one connection. Setting the
             // inner Ptr to null then releases the reference on the calling thread.
             auto first = std::make_shared<norvo::CustomAutomationCableConnection::Ptr> (new norvo::CustomAutomationCableConnection (c.get()));
             auto second = std::make_shared<norvo::CustomAutomationCableConnection::Ptr> (new norvo::CustomAutomationCableConnection (c.get()));
             return [first, second] {
                 *first = nullptr;
                 *second = nullptr;
             };
         } },
    };

    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.name);
        // A cable named after the case keeps targets and values of one case out of the next.
        auto cable = manager().getCable (juce::String ("H ") + tc.name);
        HoldingTarget holding (0.7);
        // Attach order matters: this target comes first, the ones to be deleted follow, and the
        // recorder is last, so a held delivery still has all the others ahead of it. That makes 1
        // + 2 + 1 = 4 targets.
        cable->attachTarget (&holding);
        auto deleteTargets = tc.make (cable);
        Recorder after;
        cable->attachTarget (&after);
        ASSERT_EQ (cable->getNumTargets(), 4);

        std::thread sender ([&] { cable->sendValueFrom (nullptr, 0.7); });

        // The deleter starts only when the delivery is inside the holding target. Started sooner,
        // it could finish before the send, and nothing would overlap.
        while (! holding.inside.load())
            std::this_thread::yield();

        std::thread deleter ([&] {
            // The two flags bracket the deletion, so the holding target can tell whether it was
            // completed while the delivery was still held.
            holding.going = true;
            deleteTargets();
            holding.gone = true;
        });

        // Both threads are joined before the checks, so the recorder's array is read without a
        // race. An assertion that returned earlier would destroy a joinable std::thread, which
        // terminates the program.
        sender.join();
        deleter.join();

        EXPECT_FALSE (holding.goneWhileHeld.load());
        EXPECT_DOUBLE_EQ (after.values.getLast(), 0.7);
        // The two deleted targets have taken themselves off the cable; the holding target and the
        // recorder remain. Those are locals of this pass, so they are detached before they go out
        // of scope.
        EXPECT_EQ (cable->getNumTargets(), 2);
        cable->detachTarget (&after);
        cable->detachTarget (&holding);
    }
}

// Readers of a signal's writer (the receive node's editor, the routing viewer) run on the message
// thread while the writing node may go on a script's thread: what they read of it must be whole.
TEST_F (GlobalRoutingNodesTest, TheSenderIdReadsWholeOrEmptyWhileTheSenderGoesOnAnotherThread)
{
    // Many senders, one per slot, give the reading loop many chances to meet a deletion halfway.
    constexpr int numSenders = 128;
    juce::Array<DspNetwork*> networks;
    juce::Array<Manager::Signal::Ptr> signals;

    for (int i = 0; i < numSenders; ++i)
    {
        const auto slot = "T" + juce::String (i);
        auto* n = new DspNetwork (&holder, makeNetworkTree ("net", makeChain ("net", { connected ("routing.global_send", "send", slot) })), false);
        n->prepareToPlay (44100.0, 512.0);
        networks.add (n);
        // Keeps a counted reference to the signal, so it can still be asked for its sender after
        // the network that wrote to it has gone.
        signals.add (manager().getSignal (slot));
        ASSERT_EQ (signals.getLast()->getSenderId(), "send");
    }

    std::atomic<bool> done { false };
    std::thread deleter ([&] {
        for (auto* n : networks)
            delete n;

        done = true;
    });

    juce::StringArray torn;

    // Goes over the signals without pausing until the last network is deleted. Two answers are
    // right at any moment, the full "send" or an empty id; anything else, such as part of the id,
    // is collected.
    while (! done.load())
        for (auto& s : signals)
            if (const auto id = s->getSenderId(); id != "send" && id.isNotEmpty())
                torn.addIfNotAlreadyThere (id);

    deleter.join();

    EXPECT_TRUE (torn.isEmpty()) << torn.joinIntoString (", ");

    for (auto& s : signals)
    {
        EXPECT_EQ (s->getSenderId(), "");
        EXPECT_FALSE (s->isConnected());
    }
}

// A render thread renders a send's network and then a receive's (each through its holder's read
// side, as the audio thread does) while the message thread replaces one of them again and again:
// the receive reads the signal whole or not at all, and once the replacing ends it hears the send.
TEST_F (GlobalRoutingNodesTest, ASendOrReceiveWhoseNetworkIsReplacedWhileAnotherThreadRendersMeetsWholeOrNotAtAll)
{
    // Each call builds a new tree. A ValueTree has at most one parent and is shared by its
    // handles, so successive networks must not be given the same one.
    const auto sendTree = [] { return makeChain ("tx", { withParameter (connected ("routing.global_send", "send", "R"), "Value", 0.5) }); };
    const auto receiveTree = [] { return makeChain ("rx", { connected ("routing.global_receive", "receive", "R") }); };

    struct Case
    {
        const char* replaced;
        bool sender;
    };

    const Case cases[] = { { "the send's network", true }, { "the receive's network", false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.replaced);
        // Takes the previous case's networks off slot "R", so that this case's send finds it free.
        holders.clear();
        loadInOwnHolder (sendTree(), 2, 512);
        // The array holds pointers, so this reference stays good when the second holder is added.
        auto& tx = *holders.getLast();
        loadInOwnHolder (receiveTree(), 2, 512);
        auto& rx = *holders.getLast();

        std::atomic<bool> rendering { true };
        std::atomic<int> blocks { 0 };
        std::atomic<float> heard { 0.0f }, torn { 0.0f };

        // The input is all 1 and the send halves it, while the receive starts from silence. A
        // received sample is therefore 0.5 when the signal was read and 0 when it was not, and
        // anything else counts as torn.
        const auto render = [&] {
            Block sent (2, 512), received (2, 512);

            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (sent.buffer.getWritePointer (ch), 1.0f, 512);

            received.buffer.clear();

            // The use lives as long as the if statement, so it covers the whole process call and
            // ends before the other holder is entered. It yields null while a holder has no active
            // network, and that half of the render is skipped.
            if (const ActiveNetworkUse use (tx, false); use.get() != nullptr)
                use.get()->process (sent.data);

            if (const ActiveNetworkUse use (rx, false); use.get() != nullptr)
                use.get()->process (received.data);

            // Overwritten by each render, so after the threads have ended it tells what the last
            // one heard.
            heard.store (received (1, 511));

            // A torn value is by definition not 0, so 0 can stand for "none found".
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    if (const auto v = received (ch, i); v != 0.0f && v != 0.5f)
                        torn.store (v);
        };

        std::thread audio ([&] {
            while (rendering.load())
            {
                render();
                ++blocks;
            }
        });

        auto& replacedHolder = c.sender ? tx : rx;

        for (int i = 0; i < 30; ++i)
        {
            // The old network goes before the new one is loaded. In the send's case the slot would
            // otherwise still have a writer, and the new send would be refused.
            replacedHolder.clearAllNetworks();
            loadInto (replacedHolder, c.sender ? sendTree() : receiveTree(), 2, 512);

            // Waits for two more blocks because the first may have begun before the new network
            // became active. If 10 are counted here, the 11th may already be under way, but the
            // 12th starts afterwards and meets the new network.
            for (const int until = blocks.load() + 2; blocks.load() < until;)
                std::this_thread::yield();
        }

        rendering.store (false);
        audio.join();
        // One more render on this thread, with both networks in place and nothing being replaced,
        // so the 0.5 expected below does not depend on timing.
        render();

        EXPECT_EQ (torn.load(), 0.0f);
        EXPECT_FLOAT_EQ (heard.load(), 0.5f);
    }
}

// A send and a receive of one signal rendered on two threads at once (a script's thread may
// process a network of its own that sends): the send writes blocks of 1 and of 2 in turn, halved,
// and every block the receive reads holds one written block whole, or nothing.
TEST_F (GlobalRoutingNodesTest, ASignalSentAndReceivedOnTwoThreadsAtOnceIsReadAsOneWholeBlockOrNone)
{
    auto* sender = loadInOwnHolder (makeChain ("tx", { withParameter (connected ("routing.global_send", "send", "W"), "Value", 0.5) }), 2, 512);
    auto* receiver = loadInOwnHolder (makeChain ("rx", { connected ("routing.global_receive", "receive", "W") }), 2, 512);

    std::atomic<bool> sending { true };
    std::thread sendThread ([&] {
        Block sent (2, 512);

        // Even rounds write 1 and odd rounds 2, which the send's 0.5 turns into signal blocks of
        // 0.5 and 1.0. Neighbouring blocks thus differ in every sample, and a mix of two shows up.
        for (int round = 0; sending.load(); ++round)
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (sent.buffer.getWritePointer (ch), round % 2 == 0 ? 1.0f : 2.0f, 512);

            sender->process (sent.data);
        }
    });

    juce::Array<float> torn, heard;

    // Tries many times, since an overlap depends on timing, and stops at the first torn block.
    for (int i = 0; i < 20000 && torn.isEmpty(); ++i)
    {
        Block received (2, 512);
        received.buffer.clear();
        receiver->process (received.data);
        // The input is silent and each written block has one value throughout, so comparing every
        // sample with the first one is enough to find a mix, including silence followed by signal.
        const auto first = received (0, 0);
        heard.addIfNotAlreadyThere (first);

        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < 512; ++s)
                if (received (ch, s) != first)
                    torn.addIfNotAlreadyThere (received (ch, s));
    }

    // The sending thread is stopped and joined before the checks, which also keeps the sender's
    // network in place for as long as that thread uses it.
    sending.store (false);
    sendThread.join();

    EXPECT_TRUE (torn.isEmpty()) << "a block read part of two written ones";

    // 0 means that nothing was read; 0.5 and 1.0 are the two halved levels. Another value here
    // would be uniform over its block and so escape the check above.
    for (const auto v : heard)
        EXPECT_TRUE (v == 0.0f || v == 0.5f || v == 1.0f) << v;
}
} // namespace patchgraph::test

namespace patchgraph::test
{
// A script processes two buffers of its own through a network whose modulation drives a cable
// before a gain, and the cable's synchronous function (a script's, here a target standing for it)
// gives the first buffer a text of another length as the block passes: that is the function's
// error, and the gain reaches the samples the buffers still hold.
TEST_F (GlobalRoutingNodesTest, ABufferGivenAnotherLengthByACableFunctionDuringANetworksBlockKeepsItsLength)
{
    // The order in the chain matters: the modulation reaches the cable, and with it the script's
    // function, before the gain touches the block.
    auto* n = load (makeChain ("net", { modulating ("mod", "cable", "Value"), connected ("routing.global_cable", "cable", "R"), makeNode ("core.test_gain", "gain") }));
    n->getNodeWithId ("gain")->getParameterFromName ("Gain")->setValueSync (0.5);

    struct Relength : public Manager::CableTargetBase
    {
        // A new target hears the cable's value at once: only the block's value counts.
        void sendValue (double v) override
        {
            if (v != 0.75)
                return;

            // The buffer reports a text of the wrong length by throwing a juce::String. Catching
            // it here keeps it from passing up through the network's block and saves it for the
            // check below.
            try
            {
                buffer->fromBase64 (text);
            }
            catch (const juce::String& e)
            {
                error = e;
            }
        }

        juce::String getDisplayId() const override { return "script"; }

        norvo::VariantBuffer* buffer = nullptr;
        juce::String text, error;
    };

    norvo::VariantBuffer::Ptr left = new norvo::VariantBuffer (512), right = new norvo::VariantBuffer (512);
    juce::FloatVectorOperations::fill (left->getWritePointer(), 1.0f, 512);
    juce::FloatVectorOperations::fill (right->getWritePointer(), 1.0f, 512);

    Relength script;
    script.buffer = left.get();
    // The text encodes 1024 samples, twice what the left buffer holds.
    script.text = norvo::VariantBuffer (1024).toBase64();
    manager().getCable ("R")->attachTarget (&script);

    auto* object = static_cast<TestModulator*> (dynamic_cast<InterpretedModNode*> (n->getNodeWithId ("mod"))->getWrappedObject());
    // The value is set before it is marked pending, and the modulator hands it on during the
    // block. 0.75 is exact in binary, so the function's plain comparison recognises it.
    object->next = 0.75;
    object->pending = true;
    n->processBlock (juce::var (juce::Array<juce::var> { left.get(), right.get() }));
    // The function is a local object, so it leaves the cable before the checks, one of which may
    // return early.
    manager().getCable ("R")->detachTarget (&script);

    EXPECT_TRUE (script.error.contains ("length")) << script.error;
    // The size is confirmed first because the following line reads 512 samples. A range whose
    // minimum and maximum are both 0.5 means that every sample went from 1 to 0.5.
    ASSERT_EQ (left->getSize(), 512);
    EXPECT_EQ (left->getPeakRange (0, 512), juce::Range<float> (0.5f, 0.5f));
    EXPECT_EQ (right->getPeakRange (0, 512), juce::Range<float> (0.5f, 0.5f));
}
} // namespace patchgraph::test

namespace patchgraph::test
{
// A script processes an array of buffers through a network whose modulation drives a cable
// before a gain, and the cable's synchronous function (a target standing for the script's) drops
// the array's buffers as the block passes, the last reference to the one the caller did not keep:
// the block goes on with every buffer it took, and the gain reaches the one the caller kept.
TEST_F (GlobalRoutingNodesTest, ABufferDroppedFromItsArrayByACableFunctionDuringANetworksBlockLastsTheBlock)
{
    struct Case
    {
        const char* name;
        double sent; // each case's own cable value: a new target hears the cable's value at once
        std::function<void (juce::Array<juce::var>&)> drop;
    };

    // The first case removes both buffers from the array, the second just the one that nobody else
    // holds. In both, the caller's own reference keeps the first buffer readable afterwards.
    const Case cases[] = {
        { "emptied", 0.75, [] (juce::Array<juce::var>& a) { a.clear(); } },
        { "last taken off", 0.25, [] (juce::Array<juce::var>& a) { a.removeLast(); } },
    };

    auto* n = load (makeChain ("net", { modulating ("mod", "cable", "Value"), connected ("routing.global_cable", "cable", "R"), makeNode ("core.test_gain", "gain") }));
    n->getNodeWithId ("gain")->getParameterFromName ("Gain")->setValueSync (0.5);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        struct Drop : public Manager::CableTargetBase
        {
            void sendValue (double v) override
            {
                // The flag is set before dropping and makes this happen once, so hearing the same
                // value again cannot take a second buffer off the array.
                if (v == sent && ! dropped)
                {
                    dropped = true;
                    drop (*buffers.getArray());
                }
            }

            juce::String getDisplayId() const override { return "script"; }

            juce::var buffers;
            double sent = 0.0;
            std::function<void (juce::Array<juce::var>&)> drop;
            bool dropped = false;
        };

        norvo::VariantBuffer::Ptr kept = new norvo::VariantBuffer (512);
        juce::FloatVectorOperations::fill (kept->getWritePointer(), 1.0f, 512);
        // A plain pointer that counts for nothing: once the var below is made, the array holds the
        // only reference the test has given out.
        auto* onlyInTheArray = new norvo::VariantBuffer (512);
        juce::FloatVectorOperations::fill (onlyInTheArray->getWritePointer(), 1.0f, 512);

        Drop script;
        // Copies of a var share one underlying array, so what the function drops from
        // script.buffers is also gone from the array handed to processBlock.
        script.buffers = juce::var (juce::Array<juce::var> { kept.get(), onlyInTheArray });
        script.sent = c.sent;
        script.drop = c.drop;
        // The buffer may be deleted during the block, so the pointer is cleared to keep later code
        // from reading through it.
        onlyInTheArray = nullptr;
        manager().getCable ("R")->attachTarget (&script);

        auto* object = static_cast<TestModulator*> (dynamic_cast<InterpretedModNode*> (n->getNodeWithId ("mod"))->getWrappedObject());
        object->next = c.sent;
        object->pending = true;
        n->processBlock (script.buffers);
        manager().getCable ("R")->detachTarget (&script);

        // Confirms that the function really ran during the block; without that, the gain check
        // below would pass with nothing dropped.
        EXPECT_TRUE (script.dropped);
        EXPECT_EQ (kept->getPeakRange (0, 512), juce::Range<float> (0.5f, 0.5f));
        EXPECT_EQ (kept->getSize(), 512);
    }
}
} // namespace patchgraph::test
