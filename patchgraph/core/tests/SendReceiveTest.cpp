/*
 * Tests audio carried from a send to receives over a shared cable, mostly inside small chain
 * networks built from value trees and loaded afresh per case. A send writes its block into the
 * cable, and a receive adds the cable's content, scaled by its feedback, to its own block. The
 * cable holds the write and read positions, while the send node's tree holds the ids of its
 * receives as semicolon-separated text. The tests cover the signal path, position wrapping and
 * resizing, edits to the connection text, restoring and deleting nodes, spec errors, and
 * connecting while another thread processes audio.
 */
#include "patchgraph/core/routing/SendReceive.h"
#include "patchgraph/core/tests/NetworkTestSupport.h"
#include "tests/support/MessageLoop.h"

#include <thread>

namespace patchgraph::test
{
namespace
{
using Cable = cable::dynamic;
using Send = routing::send<Cable>;
using Receive = routing::receive<Cable>;

// Stores the connection as a Property child under Properties, the same path connectionText reads
// back. The text may be empty or name receives that do not exist yet.
juce::ValueTree sendNode (const juce::String& id, const juce::String& connection)
{
    auto t = makeNode ("routing.send", id);
    juce::ValueTree property (Keys::Property);
    property.setProperty (Keys::ID, Keys::Connection.toString(), nullptr);
    property.setProperty (Keys::Value, connection, nullptr);
    juce::ValueTree properties (Keys::Properties);
    properties.addChild (property, -1, nullptr);
    t.addChild (properties, -1, nullptr);
    return t;
}

juce::ValueTree receiveNode (const juce::String& id, double feedback = 1.0)
{
    auto t = makeNode ("routing.receive", id);
    juce::ValueTree p (Keys::Parameter);
    p.setProperty (Keys::ID, "Feedback", nullptr);
    p.setProperty (Keys::Value, feedback, nullptr);
    juce::ValueTree parameters (Keys::Parameters);
    parameters.addChild (p, -1, nullptr);
    t.addChild (parameters, -1, nullptr);
    return t;
}

template <typename T>
T& object (DspNetwork& n, const juce::String& id)
{
    // Unchecked on both steps: the id must name a wrapped node that exists, and T must be exactly
    // the type it wraps, because the static_cast cannot detect a mismatch.
    return *static_cast<T*> (dynamic_cast<InterpretedNode*> (n.getNodeWithId (id))->getWrappedObject());
}

juce::String connectionText (DspNetwork& n, const juce::String& sendId)
{
    // Reads the network's live tree rather than the tree passed to load, so edits made by connect
    // show up here.
    return n.getNodeWithId (sendId)->getValueTree().getChildWithName (Keys::Properties).getChildWithProperty (Keys::ID, Keys::Connection.toString())[Keys::Value].toString();
}

using Block = IndexedBlock;

ProcessSpecs specs (int numChannels, int blockSize, double sampleRate = 44100.0)
{
    // The arguments come as channels, block size, rate, but the struct is filled as rate, block
    // size, channels.
    return { sampleRate, blockSize, numChannels, nullptr };
}

class SendReceiveTest : public NetworkTest
{
};
} // namespace

TEST_F (SendReceiveTest, FeedbackScalesWhatTheReceiveAdds)
{
    struct Case
    {
        const char* connection;
        double feedback;
        // Output divided by input: 1 + feedback when connected, otherwise 1. With feedback 1 a
        // sample x becomes x + x, hence 2.
        float expectedFactor;
    };

    // Unconnected, connected with the default 0, connected with 1.
    for (const auto& c : { Case { "", 1.0, 1.0f }, Case { "receive", 0.0, 1.0f }, Case { "receive", 1.0, 2.0f } })
    {
        auto* n = load (makeChain ("net", { sendNode ("send", c.connection), receiveNode ("receive", c.feedback) }));
        // Both blocks start with equal samples and only the first is processed, so the second
        // stays as the dry reference.
        Block block (2, 512), input (2, 512);
        n->process (block.data);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; i += 37)
                ASSERT_FLOAT_EQ (block (ch, i), input (ch, i) * c.expectedFactor) << c.connection << " " << c.feedback;

        EXPECT_EQ (object<Receive> (*n, "receive").isConnected(), juce::String (c.connection).isNotEmpty());
        EXPECT_EQ (n->getNodeWithId ("receive")->getDescriptionText(), "A signal target for a send node with adjustable feedback");

        const NodeTraitRegistry::Reference traits;
        EXPECT_TRUE (traits->hasTrait ("send", Keys::IsRoutingNode));
        EXPECT_TRUE (traits->hasTrait ("receive", Keys::IsRoutingNode));
    }
}

TEST_F (SendReceiveTest, AReceiveBeforeItsSendGetsThePreviousBlock)
{
    // With the receive first in the chain, it runs before the send has written the current block,
    // so the loop is one block late.
    auto* n = load (makeChain ("net", { receiveNode ("receive"), sendNode ("send", "receive") }));

    Block first (2, 512), firstInput (2, 512);
    n->process (first.data);
    EXPECT_EQ (first.buffer.getSample (1, 100), firstInput (1, 100));

    // The third argument gives this block other samples than the first, so second + first cannot
    // be mistaken for twice the second.
    Block second (2, 512, 1000.0f), secondInput (2, 512, 1000.0f);
    n->process (second.data);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; i += 41)
            ASSERT_FLOAT_EQ (second (ch, i), secondInput (ch, i) + firstInput (ch, i));
}

TEST_F (SendReceiveTest, ReadsWrapAtTheCableLengthAndShareOnePosition)
{
    Send s;
    Receive a, b;
    s.prepare (specs (2, 512));
    s.cable.connect (a, true);
    s.cable.connect (b, true);
    a.setFeedback (1.0);
    b.setFeedback (1.0);

    Block written (2, 512);
    s.process (written.data);

    // 1,024 on a cable of 512 reads the whole cable twice.
    juce::AudioBuffer<float> silence (2, 1024);
    // A receive adds to what its buffer already holds, so the buffer must start at zero for the
    // output to equal the cable's content.
    silence.clear();
    BlockData twice { silence.getArrayOfWritePointers(), nullptr, 1024, 0, 2 };
    // Reading 1,024 samples moves the shared position round to 0 again (1,024 % 512), which is
    // where the next two reads must start.
    a.process (twice);

    for (int i = 0; i < 1024; i += 97)
        ASSERT_EQ (silence.getSample (1, i), written (1, i % 512));

    // Two receives of 256 each: the first reads 0 to 255, the second 256 to 511.
    juce::AudioBuffer<float> first (2, 256), second (2, 256);
    first.clear();
    second.clear();
    BlockData d1 { first.getArrayOfWritePointers(), nullptr, 256, 0, 2 }, d2 { second.getArrayOfWritePointers(), nullptr, 256, 0, 2 };
    a.process (d1);
    // Must run after a: b carries on from position 256 although it is another receive. Its last
    // sample is therefore 256 + 255 = 511 of the written block.
    b.process (d2);
    EXPECT_EQ (first.getSample (0, 0), written (0, 0));
    EXPECT_EQ (second.getSample (0, 0), written (0, 256));
    EXPECT_EQ (second.getSample (0, 255), written (0, 511));
}

TEST_F (SendReceiveTest, ReadsStayInsideTheCableAfterItShrinksAndPastItsChannels)
{
    Send s;
    Receive r;
    s.prepare (specs (2, 512));
    s.cable.connect (r, true);
    r.setFeedback (1.0);

    // Leaves the write position at 300 and the read position at 400, both beyond the 256 samples
    // the cable has after shrinking. Kept as they are, they would index past its end.
    Block part (2, 300);
    s.process (part.data);
    Block read (2, 400);
    r.process (read.data);
    ASSERT_EQ (s.cable.getWritePosition(), 300);
    ASSERT_EQ (s.cable.getReadPosition(), 400);

    s.prepare (specs (2, 256));
    EXPECT_EQ (s.cable.getWritePosition(), 0);
    EXPECT_EQ (s.cable.getReadPosition(), 0);

    // A send block with more channels than the cable, and a receive with more: only the
    // cable's two channels move.
    Block wide (4, 256);
    s.process (wide.data);

    juce::AudioBuffer<float> out (4, 256);
    out.clear();
    BlockData d { out.getArrayOfWritePointers(), nullptr, 256, 0, 4 };
    r.process (d);
    EXPECT_EQ (out.getSample (1, 255), wide (1, 255));
    EXPECT_EQ (out.getMagnitude (2, 0, 256), 0.0f);
    EXPECT_EQ (out.getMagnitude (3, 0, 256), 0.0f);

    // Frames of one value on a two-channel cable.
    float mono[1] = { 0.5f };
    FrameData frame (mono, 1);
    s.processFrame (frame);
    EXPECT_EQ (s.cable.getFrameValue (0), 0.5f);
}

TEST_F (SendReceiveTest, ConnectKeepsTheConnectionTextSortedAndUnique)
{
    struct Case
    {
        const char* stored;
        const char* receiveId;
        bool add;
        const char* expected;
    };

    // Stored ids come out in order and without duplicates or blanks, but a newly added id goes
    // behind them: "alpha" ends up after "receive2" instead of first.
    for (const auto& c : { Case { "receive2;receive1", "receive3", true, "receive1;receive2;receive3" },
                           Case { "receive1;receive2", "receive1", false, "receive2" },
                           Case { "receive2;receive1", "receive2", true, "receive1;receive2" },
                           Case { "receive2;receive1", "alpha", true, "receive1;receive2;alpha" },
                           Case { "receive1; ;receive1", "receive1", true, "receive1" } })
    {
        // Only the one receive exists here, so the other ids in the stored text name no node. They
        // must still survive the edit.
        auto* n = load (makeChain ("net", { sendNode ("send", c.stored), receiveNode (c.receiveId) }));
        auto& s = object<Send> (*n, "send");
        auto& r = object<Receive> (*n, c.receiveId);
        s.cable.connect (r, c.add);
        EXPECT_EQ (connectionText (*n, "send"), juce::String (c.expected)) << c.stored << " + " << c.receiveId;
        EXPECT_EQ (r.isConnected(), c.add);
    }

    EXPECT_EQ (Cable::parseConnectionText ("receive1; ;receive1"), juce::StringArray ("receive1"));
}

TEST_F (SendReceiveTest, ARestoreWaitsForReceivesThatAreCreatedLater)
{
    auto* n = load (makeChain ("net", { sendNode ("send", "r2;r1") }));
    auto& s = object<Send> (*n, "send");

    n->runPostInitCallbacks();
    EXPECT_EQ (n->collectNodesByFactoryPath ("routing.receive", false).size(), 0);

    auto later = makeChain ("later", { receiveNode ("r1"), receiveNode ("r2") });
    // Creates both receives while their tree is still outside the network's root, and running the
    // callbacks does not connect them yet.
    ASSERT_NE (n->createFromValueTree (false, later), nullptr);
    n->runPostInitCallbacks();
    EXPECT_FALSE (object<Receive> (*n, "r1").isConnected());

    // Joining the root's tree is what completes the restore; no further callback run is needed.
    // Comparing cable addresses then proves that both receives use the send's own cable.
    n->getRootNode()->getValueTree().getChildWithName (Keys::Nodes).addChild (later, -1, nullptr);

    EXPECT_EQ (&object<Receive> (*n, "r1").getCable(), &s.cable);
    EXPECT_EQ (&object<Receive> (*n, "r2").getCable(), &s.cable);
    EXPECT_EQ (connectionText (*n, "send"), "r1;r2");
}

TEST_F (SendReceiveTest, DifferentSpecsPutAnErrorOnTheSendUntilTheyAgree)
{
    struct Case
    {
        ProcessSpecs sendSpecs, receiveSpecs;
        const char* expected;
    };

    // The send's specs are the reference: the first number in each message is the receive's value,
    // the expected one is the send's.
    for (const auto& c : { Case { specs (2, 512), specs (4, 512), "**Channel amount mismatch**:  \n`4` (expected: `2`)" },
                           Case { specs (2, 512), specs (2, 512, 48000.0), "**Samplerate mismatch**:  \n`48000` (expected: `44100`)" },
                           Case { specs (2, 512), specs (2, 256), "**Blocksize mismatch**:  \n`256` (expected: `512`)" } })
    {
        auto* n = load (makeChain ("net", { sendNode ("send", "receive"), receiveNode ("receive") }));
        auto* sendNodePtr = n->getNodeWithId ("send");
        auto* receiveNodePtr = n->getNodeWithId ("receive");

        // Preparing the nodes one by one is what lets their specs differ; the comparison shows up
        // when the post-init callbacks run.
        sendNodePtr->prepare (c.sendSpecs);
        receiveNodePtr->prepare (c.receiveSpecs);
        n->runPostInitCallbacks();
        EXPECT_EQ (n->getErrorHandler().getErrorMessage (sendNodePtr), "send - " + juce::String (c.expected));

        // Still differing: the next run reports it again.
        n->runPostInitCallbacks();
        EXPECT_EQ (n->getErrorHandler().getNumErrors(), 1);

        receiveNodePtr->prepare (c.sendSpecs);
        n->runPostInitCallbacks();
        EXPECT_EQ (n->getErrorHandler().getNumErrors(), 0);
    }
}

TEST_F (SendReceiveTest, DeletedNodesLeaveNoReceiveReadingTheirCable)
{
    auto* n = load (makeChain ("net", { sendNode ("send", "r1;r2"), receiveNode ("r1"), receiveNode ("r2") }));
    ASSERT_TRUE (object<Receive> (*n, "r1").isConnected());

    // A ValueTree is a handle to shared data, so removing children through this copy edits the
    // network's own tree.
    auto nodes = n->getRootNode()->getValueTree().getChildWithName (Keys::Nodes);

    // A receive goes first: the cable must not point it back once it has gone.
    nodes.removeChild (nodes.getChildWithProperty (Keys::ID, "r2"), nullptr);
    n->clear (false, true);
    // The node may outlive its tree until the message loop has run, so wait until its id no longer
    // resolves before going on.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([n] { return n->getNodeWithId ("r2") == nullptr; }));

    nodes.removeChild (nodes.getChildWithProperty (Keys::ID, "send"), nullptr);
    n->clear (false, true);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([n] { return n->getNodeWithId ("send") == nullptr; }));

    EXPECT_FALSE (object<Receive> (*n, "r1").isConnected());

    Block block (2, 512), input (2, 512);
    n->process (block.data);
    EXPECT_EQ (block (1, 511), input (1, 511));
}

TEST_F (SendReceiveTest, ConnectingWhileAudioRunsNeverTearsABlock)
{
    auto* n = load (makeChain ("net", { sendNode ("send", ""), receiveNode ("receive") }));
    auto& s = object<Send> (*n, "send");
    auto& r = object<Receive> (*n, "receive");
    std::atomic<bool> stop { false };
    std::atomic<int> tornBlocks { 0 };

    // Send then receive: a block is the input (unconnected) or twice the input, never a mix.
    std::thread audio ([&] {
        Block block (2, 512), input (2, 512);

        while (! stop.load())
        {
            // Processing works in place, so each round must start again from the input. The
            // channel pointers are fetched anew afterwards because the copy may resize the buffer.
            block.buffer.makeCopyOf (input.buffer);
            block.data.channels = block.buffer.getArrayOfWritePointers();
            n->process (block.data);
            // The first sample sets the factor that the whole block must share. Exact comparison
            // works because multiplying by 1 or 2 loses no float precision. The first input sample
            // must not be zero: 0 / 0 gives NaN, which would count as torn.
            const auto factor = block (0, 0) / input (0, 0);

            for (int i = 0; i < 512; ++i)
                if (block (0, i) != input (0, i) * factor || (factor != 1.0f && factor != 2.0f))
                {
                    ++tornBlocks;
                    break;
                }
        }
    });

    // Even rounds connect and odd ones disconnect, so the receive switches 400 times while the
    // other thread processes, ending unconnected at round 399.
    for (int i = 0; i < 400; ++i)
        s.cable.connect (r, (i % 2) == 0);

    stop.store (true);
    // The thread uses this function's locals by reference, so it must have finished before the
    // count is read and they go out of scope.
    audio.join();
    EXPECT_EQ (tornBlocks.load(), 0);
}
} // namespace patchgraph::test
