/*
 * Builds small node networks from value trees, runs ramps, frames and events through their
 * container nodes, and compares what comes out with values worked out by hand. A gain node shows
 * which path a sample took by its factor and counts its resets; a recorder node writes ones and
 * keeps the block sizes, channel counts and event positions it was given. Trees go in through
 * load, which also prepares the network unless its second argument is false, so specs can be read
 * right afterwards. Parameters are changed with setValueSync, in places from a second thread,
 * because some changes must then wait for the message loop. Structure is changed through the
 * network's live value trees, which the nodes follow.
 */
#include "patchgraph/core/ActiveNetworkUse.h"
#include "patchgraph/core/containers/BranchNode.h"
#include "patchgraph/core/containers/FixedBlockNode.h"
#include "patchgraph/core/containers/OversampleNode.h"
#include "patchgraph/core/containers/SoftBypassNode.h"
#include "patchgraph/core/tests/NetworkTestSupport.h"
#include "engine/core/controller/LockHelpers.h"
#include "engine/modules/modulators/ModulatorKeys.h"
#include "tests/support/IndexesPastTheIntRange.h"
#include "tests/support/MessageLoop.h"

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace patchgraph::test
{
namespace
{
// Builds a stored macro parameter with the range 0 to 1 and one connection per target node. With
// no targets the Connections child is still there, just empty, which the tests on plain parameter
// order use.
juce::ValueTree macro (const juce::String& id, double value, std::initializer_list<juce::String> bypassTargets)
{
    juce::ValueTree p (Keys::Parameter);
    p.setProperty (Keys::ID, id, nullptr);
    p.setProperty (Keys::MinValue, 0.0, nullptr);
    p.setProperty (Keys::MaxValue, 1.0, nullptr);
    // A step of 1 over 0 to 1 makes the macro a switch. A test that sends 0.25 through such a
    // macro first sets the step to 0.
    p.setProperty (Keys::StepSize, 1.0, nullptr);
    p.setProperty (Keys::SkewFactor, 1.0, nullptr);
    p.setProperty (Keys::Value, value, nullptr);

    juce::ValueTree connections (Keys::Connections);

    for (const auto& target : bypassTargets)
    {
        juce::ValueTree c (Keys::Connection);
        c.setProperty (Keys::NodeId, target, nullptr);
        // The connection points at the target's bypass state, and the sense is inverted: a macro
        // at 1 keeps the section running, a macro at 0 bypasses it.
        c.setProperty (Keys::ParameterId, Keys::Bypassed.toString(), nullptr);
        connections.addChild (c, -1, nullptr);
    }

    p.addChild (connections, -1, nullptr);
    return p;
}

// Starts from an ordinary chain and swaps its factory path, so id and children are stored as in a
// chain while the network creates a soft bypass node from it.
juce::ValueTree softBypass (const juce::String& id, std::initializer_list<juce::ValueTree> children)
{
    auto t = makeChain (id, children);
    t.setProperty (Keys::FactoryPath, "container.soft_bypass", nullptr);
    return t;
}

// The product's shape: three faded sections of one gain each, switched by three root macros.
juce::ValueTree productShape()
{
    auto root = makeChain ("net", { softBypass ("soft1", { makeNode ("core.test_gain", "g1") }),
                                    softBypass ("soft2", { makeNode ("core.test_gain", "g2") }),
                                    softBypass ("soft3", { makeNode ("core.test_gain", "g3") }) });
    juce::ValueTree parameters (Keys::Parameters);

    // Counts from 1 so that Bypass1 drives soft1, Bypass2 drives soft2 and so on. The starting
    // value 1 loads the sections switched on, with no fade to wait for.
    for (int i = 1; i <= 3; ++i)
        parameters.addChild (macro ("Bypass" + juce::String (i), 1.0, { "soft" + juce::String (i) }), -1, nullptr);

    root.addChild (parameters, -1, nullptr);
    return root;
}

TestGain& gainObject (DspNetwork& n, const juce::String& id)
{
    return nodeObject<TestGain> (n, id);
}

// Sets the value away from the calling thread and joins before returning. The parameter reference
// therefore outlives the thread, and the caller can check the result on the next line without any
// further synchronisation.
void setFromOtherThread (Parameter& p, double value)
{
    std::thread t ([&p, value] { p.setValueSync (value); });
    t.join();
}

// Adds nothing to its base; it gives these tests a suite of their own, while load, holder and mc
// come from NetworkTest.
class ContainerTest : public NetworkTest
{
};
} // namespace

// Follows one section through a whole cycle: fade out over two blocks, a bypassed block compared
// bit for bit, then the start of the fade back in. The 882 steps are 20 ms at 44.1 kHz.
TEST_F (ContainerTest, AMacroFadesItsSoftBypassOver882SamplesAndBypassedIsBitIdentical)
{
    auto* n = load (productShape());
    auto* root = n->getRootNode();
    auto* soft1 = dynamic_cast<SoftBypassNode*> (n->getNodeWithId ("soft1"));
    ASSERT_NE (soft1, nullptr);
    EXPECT_EQ (soft1->getNumFadeSteps(), 882);

    // With each gain at 0.5, a section that runs halves the signal, so soft2 and soft3 together
    // contribute the constant 0.25 in the expected values below.
    for (auto id : { "g1", "g2", "g3" })
        n->getNodeWithId (id)->getParameterFromName ("Gain")->setValueSync (0.5);

    auto* bypass1 = dynamic_cast<NodeContainer::MacroParameter*> (root->getParameterFromName ("Bypass1"));
    ASSERT_NE (bypass1, nullptr);
    EXPECT_EQ (root->getNumParameters(), 3);
    EXPECT_FALSE (soft1->isBypassed());

    // r runs from 1 to 0 over 882 samples; the gains after soft1 halve twice more.
    const auto expectFade = [] (RampBlock& b, int offset, bool fadingOut) {
        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < b.buffer.getNumSamples(); ++i)
            {
                // The position is held at 882, so samples after the end of the fade are compared
                // with its final state. In the second block, which starts at 512, that is from
                // index 370 on.
                const auto k = (float) juce::jmin (offset + i, 882) / 882.0f;
                const auto r = fadingOut ? 1.0f - k : k;
                const auto in = b.original.getSample (c, i);
                // The dry part is weighted with 1 - r, while the part through the gain carries r
                // twice, hence r * r. Halfway, at r = 0.5, this gives 0.25 * (0.5 + 0.5 * 0.25) =
                // 0.15625 of the input; at r = 1 it is 0.125 and at r = 0 it is 0.25.
                const auto expected = 0.25f * (in * (1.0f - r) + 0.5f * in * r * r);
                ASSERT_NEAR (b.buffer.getSample (c, i), expected, 1.0e-5f) << "sample " << offset + i;
            }
        }
    };

    // The bypass state flips as soon as the macro is set, before any audio has run; the fade
    // itself advances with the blocks processed afterwards.
    setFromOtherThread (*bypass1, 0.0);
    EXPECT_TRUE (soft1->isBypassed());

    int offset = 0;

    // Two blocks of 512 give 1024 samples, enough for the 882 of the fade. The second block has to
    // go on at 512 / 882, about 0.58 of the way, so this also checks that the fade position
    // survives from one block to the next.
    for (int block = 0; block < 2; ++block, offset += 512)
    {
        RampBlock b (offset);
        auto d = b.data();
        n->process (d);
        expectFade (b, offset, true);
    }

    EXPECT_FALSE (soft1->isFading());

    {
        // Fully bypassed: soft1 and its gain leave the samples as they are.
        n->getNodeWithId ("soft2")->setBypassed (true);
        n->getNodeWithId ("soft3")->setBypassed (true);
        // Bypassing soft2 and soft3 starts fades of their own. The reset ends them, because a fade
        // still running would change the samples of the dry block and break the bit comparison. It
        // is made with the network's write lock held.
        const norvo::SpinReadWriteLock::WriteScope ws (holder.getNetworkLock());
        root->reset();
    }

    RampBlock dry (offset);
    auto d = dry.data();
    n->process (d);

    // Compares the bytes, not the values within a tolerance, so even a multiplication that rounds
    // one sample differently in its last bit would show.
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (dry.buffer.getReadPointer (c), dry.original.getReadPointer (c), 512 * sizeof (float)), 0);

    // Switched on again: the gain is reset and fades in.
    n->getNodeWithId ("soft2")->setBypassed (false);
    n->getNodeWithId ("soft3")->setBypassed (false);
    {
        // As before, the reset ends the fades of soft2 and soft3, this time back to fully on. The
        // expected values for the fade-in rely on these two sections giving exactly 0.25.
        const norvo::SpinReadWriteLock::WriteScope ws (holder.getNetworkLock());
        root->reset();
    }

    // Read after the root's reset, so that resets made there don't count. The difference checked
    // below then comes from switching soft1 on.
    const auto resetsBefore = gainObject (*n, "g1").numResets.load();
    setFromOtherThread (*bypass1, 1.0);

    RampBlock in (0);
    auto di = in.data();
    n->process (di);
    // Checked after the block, so it doesn't matter whether the switch itself or the first block
    // after it resets the gain; it has to happen exactly once.
    EXPECT_EQ (gainObject (*n, "g1").numResets.load(), resetsBefore + 1);
    // One block covers the first 512 of the 882 steps, so this compares the rising part of the
    // fade and not its end.
    expectFade (in, 0, false);
}

// Covers both ends of the smoothing time: values above 1000 are held to 1000, and 0 means no fade
// at all.
TEST_F (ContainerTest, ZeroSmoothingSwitchesAtOnceAndTheTimeIsClamped)
{
    auto* n = load (productShape());
    auto* soft1 = dynamic_cast<SoftBypassNode*> (n->getNodeWithId ("soft1"));
    n->getNodeWithId ("g1")->getParameterFromName ("Gain")->setValueSync (0.5);

    soft1->setNodeProperty (norvo::ModulatorKeys::SmoothingTime, 5000);
    EXPECT_EQ (soft1->getSmoothingTime(), 1000);

    soft1->setNodeProperty (norvo::ModulatorKeys::SmoothingTime, 0);
    // The time is set to 0 before the switch, so the very first block after it must already be the
    // plain input.
    setFromOtherThread (*n->getRootNode()->getParameterFromName ("Bypass1"), 0.0);

    RampBlock b (0);
    auto d = b.data();
    n->process (d);
    EXPECT_EQ (soft1->getNumFadeSteps(), 0);
    // The comparison spans the whole network, so it also needs g2 and g3, left at their initial
    // gain, to hand the samples on unchanged.
    EXPECT_EQ (std::memcmp (b.buffer.getReadPointer (0), b.original.getReadPointer (0), 512 * sizeof (float)), 0);

    setFromOtherThread (*n->getRootNode()->getParameterFromName ("Bypass1"), 1.0);
    RampBlock on (0);
    auto d2 = on.data();
    n->process (d2);
    // Sample 100 would still be early in an 882 step fade. Finding the full 0.5 there shows that
    // switching on is immediate as well.
    EXPECT_FLOAT_EQ (on.buffer.getSample (0, 100), 0.5f * on.original.getSample (0, 100));
}

// A block of 1024 is twice the prepared size of 512, so while fading it has to be cut in two. The
// event at 700 then belongs to the second piece, at 700 - 512 = 188.
TEST_F (ContainerTest, AFadeOverALongerBlockGivesEachPieceItsOwnEvents)
{
    auto* n = load (makeChain ("net", { softBypass ("soft", { makeNode ("core.test_recorder", "rec") }) }));
    auto* soft = n->getNodeWithId ("soft");
    // Bypassing starts a fade, and its 882 samples reach into the second half of the block, so
    // both pieces still run through the recorder.
    soft->setBypassed (true);

    norvo::NorvoEvent events[2] = { { norvo::NorvoEvent::Type::NoteOn, 60, 100 }, { norvo::NorvoEvent::Type::NoteOn, 61, 100 } };
    events[0].setTimeStamp (100);
    events[1].setTimeStamp (700);
    juce::AudioSampleBuffer buffer (2, 1024);
    buffer.clear();
    // The members are the channel pointers, the events, the number of samples, the number of
    // events and the number of channels, in this order. Later tests fill the struct the same way.
    BlockData d { buffer.getArrayOfWritePointers(), events, 1024, 2, 2 };
    soft->process (d);

    auto& rec = nodeObject<TestRecorder> (*n, "rec");
    EXPECT_EQ (rec.blockSizes, juce::Array<int> ({ 512, 512 }));
    EXPECT_EQ (rec.blockEventPositions, juce::Array<int> ({ 100, 188 }));
    // The events belong to the caller. Positions shifted for a piece have to be put back before
    // process returns, or the next reader of the array would find 188 here.
    EXPECT_EQ (events[1].getTimeStamp(), 700);
}

TEST_F (ContainerTest, SoftBypassRefusesMoreThanSixteenChannels)
{
    auto* n = load (makeChain ("net", { softBypass ("soft", { makeNode ("core.test_gain", "g") }) }));
    auto* soft = n->getNodeWithId ("soft");

    try
    {
        // The specs are sample rate, block size, channel count and a last pointer that these tests
        // leave null. The block size of 512 is an accepted one, so the 17 channels are what is
        // refused.
        soft->prepare ({ 44100.0, 512, 17, nullptr });
        FAIL() << "17 channels were taken";
    }
    catch (const Error& e)
    {
        // The error holds its kind, then the value that came and the value allowed, here 17
        // against 16.
        EXPECT_EQ (e, (Error { Error::ChannelMismatch, 17, 16 }));
    }

    EXPECT_EQ (soft->getDescriptionText(), "Allows soft bypassing without clicks");
}

// Uses the recorder as the child because its output of 1 differs from the input of 0.5, which
// tells the faded path from the dry one in a single frame.
TEST_F (ContainerTest, BypassedSoftBypassStillPassesEventsAndFadesFrames)
{
    auto* n = load (makeChain ("net", { softBypass ("soft", { makeNode ("core.test_recorder", "rec") }) }));
    auto* soft = n->getNodeWithId ("soft");
    soft->setBypassed (true);

    float frame[2] = { 0.5f, 0.5f };
    soft->processFrameStereo (frame);

    // First faded frame: r = 1, so the recorder's 1 replaces the input.
    EXPECT_FLOAT_EQ (frame[0], 1.0f);

    // One frame of the fade has passed when this event is sent. It has to reach the child with its
    // position 7 unchanged although the container is set to bypassed.
    norvo::NorvoEvent e (norvo::NorvoEvent::Type::NoteOn, 60, 100);
    e.setTimeStamp (7);
    soft->processEvent (e);
    EXPECT_EQ (nodeObject<TestRecorder> (*n, "rec").eventPositions.getLast(), 7);
}

TEST_F (ContainerTest, SerialContainersCutSilenceOrHoldBackEvents)
{
    // One row per container and state. In the first row the event at 0 makes no empty block and
    // the two at 100 make a single cut, so 256 splits into 100 and 156. In the second row the
    // ignored event at 200 neither cuts nor arrives; if it cut, the sizes would be 100, 100 and
    // 56.
    struct Case
    {
        const char* path;
        bool bypassed;
        // The block sizes the recorder saw, joined with commas.
        const char* blocks;
        const char* channels;
        // Positions of the events handed to the child one at a time through processEvent; an empty
        // string says that none came this way.
        const char* events;
        // Whether the recorder's ones got into the second channel of the caller's buffer. The
        // modulation chain gives its child one channel and leaves this one at 0.
        bool audioTouched;
        // What getLastBlockSize reports after a profiled run, 0 if the container took no
        // measurement.
        int profiledBlockSize;
        // Turns the third event into an ignored one and moves it from 100 to 200. The default lets
        // the other rows leave it out.
        bool ignoreLastEvent = false;
    };

    // A 256-sample stereo block with events at 0, 100 and 100 (or 0, 100 and an ignored one at
    // 200). A MIDI chain's cables run at the rate of its events; "no_midi" is never profiled.
    const Case cases[] = {
        { "container.midichain", false, "100,156", "2,2", "0,100,100", true, 1 },
        { "container.midichain", false, "100,156", "2,2", "0,100", true, 1, true },
        { "container.midichain", true, "256", "2", "", true, 256 },
        { "container.modchain", false, "256", "1", "", false, 256 },
        { "container.no_midi", false, "256", "2", "", true, 0 },
        { "container.chain", false, "256", "2", "", true, 256 },
    };

    // Turns the recorded numbers into text, so an empty array compares equal to an empty string
    // and a failing check prints both lists in full.
    const auto join = [] (const juce::Array<int>& a) {
        juce::StringArray s;

        for (auto v : a)
            s.add (juce::String (v));

        return s.joinIntoString (",");
    };

    for (const auto& c : cases)
    {
        auto* n = load (makeChain ("net", { container (c.path, "box", { makeNode ("core.test_recorder", "rec") }) }));
        n->getNodeWithId ("box")->setBypassed (c.bypassed);

        norvo::NorvoEvent events[3] = { { norvo::NorvoEvent::Type::NoteOn, 60, 100 },
                                        { norvo::NorvoEvent::Type::NoteOn, 62, 100 },
                                        { norvo::NorvoEvent::Type::NoteOff, 60, 0 } };
        // The first event keeps the position 0 it was created with. The third shares position 100
        // with the second unless it is the ignored one.
        events[1].setTimeStamp (100);
        events[2].setTimeStamp (c.ignoreLastEvent ? 200 : 100);
        events[2].ignoreEvent (c.ignoreLastEvent);

        juce::AudioSampleBuffer buffer (2, 256);
        buffer.clear();
        BlockData d { buffer.getArrayOfWritePointers(), events, 256, 3, 2 };
        // Profiling has to be on before the block runs, since the block size read afterwards is
        // the one kept by that run.
        n->setCpuProfiling (true);
        n->getNodeWithId ("box")->process (d);
        EXPECT_EQ (n->getNodeWithId ("box")->getLastBlockSize(), c.profiledBlockSize) << c.path;

        auto& rec = nodeObject<TestRecorder> (*n, "rec");
        EXPECT_EQ (join (rec.blockSizes), c.blocks) << c.path;
        EXPECT_EQ (join (rec.channelCounts), c.channels) << c.path;
        EXPECT_EQ (join (rec.eventPositions), c.events) << c.path;
        EXPECT_EQ (buffer.getSample (1, 255) == 1.0f, c.audioTouched) << c.path;

        // Each row gets a network of its own. The pointers n and rec belong to the one dropped
        // here and are not used past this line.
        holder.clearAllNetworks();
    }
}

// The containers have no children, so the errors must come from the containers' own checks and not
// from a child's prepare.
TEST_F (ContainerTest, ModAndMidiChainsRefuseAForeignRateAndMidiChainFrames)
{
    auto* n = load (makeChain ("net", { container ("container.modchain", "mod", {}), container ("container.midichain", "midi", {}) }));
    // Hands back the error that prepare throws, or a default one if it accepts the specs, so a
    // refusal that doesn't happen shows up as a failed comparison.
    const auto thrown = [] (NodeBase* node, ProcessSpecs specs) {
        try
        {
            node->prepare (specs);
        }
        catch (const Error& e)
        {
            return e;
        }

        return Error {};
    };

    EXPECT_EQ (thrown (n->getNodeWithId ("mod"), { 88200.0, 512, 2, nullptr }), (Error { Error::SampleRateMismatch, 88200, 44100 }));
    // A block size of 1 is how specs announce a frame context, which a MIDI chain refuses whatever
    // the rate.
    EXPECT_EQ (thrown (n->getNodeWithId ("midi"), { 44100.0, 1, 2, nullptr }), (Error { Error::IllegalFrameCall, 0, 0 }));
    EXPECT_EQ (thrown (n->getNodeWithId ("midi"), { 44100.0, 512, 17, nullptr }), (Error { Error::ChannelMismatch, 17, 16 }));
}

TEST_F (ContainerTest, SplitSumsItsActiveChildrenFromTheSameInput)
{
    auto* n = load (makeChain ("net", { container ("container.split", "box", { makeNode ("core.test_gain", "a"), makeNode ("core.test_gain", "b") }) }));
    n->getNodeWithId ("a")->getParameterFromName ("Gain")->setValueSync (0.5);
    n->getNodeWithId ("b")->getParameterFromName ("Gain")->setValueSync (2.0);
    auto* box = n->getNodeWithId ("box");

    // Returns the factor between output and input at one sample of the second channel, so the
    // checks below can be written as sums of gains.
    const auto run = [box] {
        RampBlock b (0);
        auto d = b.data();
        box->process (d);
        return b.buffer.getSample (1, 300) / b.original.getSample (1, 300);
    };

    // Both children start from the same input, so their outputs add up: 0.5 + 2 = 2.5. Run one
    // after the other they would give 0.5 * 2 = 1.
    EXPECT_FLOAT_EQ (run(), 2.5f);

    float frame[2] = { 1.0f, -1.0f };
    box->processFrameStereo (frame);
    EXPECT_FLOAT_EQ (frame[1], -2.5f);

    // A bypassed child drops out of the sum altogether, leaving 2. If it passed its input instead,
    // the result would be 3.
    n->getNodeWithId ("a")->setBypassed (true);
    EXPECT_FLOAT_EQ (run(), 2.0f);

    // A bypassed split hands its input through once and doesn't add a copy for each child.
    box->setBypassed (true);
    EXPECT_FLOAT_EQ (run(), 1.0f);
}

// Channels are shared out in whole numbers: with two children, both 4 and 5 channels give 2 each,
// and the fifth channel belongs to nobody.
TEST_F (ContainerTest, MultiGivesEachChildItsChannelsAndRefusesMoreChildrenThanChannels)
{
    auto* n = load (makeChain ("net", { container ("container.multi", "box", { makeNode ("core.test_recorder", "a"), makeNode ("core.test_recorder", "b") }) }));
    auto* box = n->getNodeWithId ("box");

    for (int numChannels : { 4, 5 })
    {
        box->prepare ({ 44100.0, 512, numChannels, nullptr });
        juce::AudioSampleBuffer buffer (numChannels, 64);
        // Cleared first, so that a 1 found afterwards marks a channel that a recorder has written.
        buffer.clear();
        BlockData d { buffer.getArrayOfWritePointers(), nullptr, 64, 0, numChannels };
        box->process (d);

        EXPECT_EQ (n->getNodeWithId ("a")->getCurrentChannelCount(), 2);
        EXPECT_EQ (nodeObject<TestRecorder> (*n, "b").channelCounts.getLast(), 2);

        // Channels 0 to 3 belong to the two children. Channel 4, present in the second round, has
        // to keep its 0.
        for (int c = 0; c < numChannels; ++c)
            EXPECT_EQ (buffer.getSample (c, 63), c < 4 ? 1.0f : 0.0f) << numChannels << " channels, channel " << c;
    }

    // Bypassed, the block passes through.
    box->setBypassed (true);
    juce::AudioSampleBuffer buffer (4, 64);
    buffer.clear();
    BlockData d { buffer.getArrayOfWritePointers(), nullptr, 64, 0, 4 };
    box->process (d);
    EXPECT_EQ (buffer.getSample (0, 0), 0.0f);

    // Two children on two channels are still allowed, so this prepare goes through. The error has
    // to come from the third child added next.
    box->prepare ({ 44100.0, 512, 2, nullptr });
    auto nodes = box->getValueTree().getChildWithName (Keys::Nodes);
    // The node is first created in the network without a parent. Adding its value tree to the
    // container's Nodes tree is what makes it a child.
    auto* third = n->createFromValueTree (false, makeNode ("core.test_recorder", "c"), true);
    nodes.addChild (third->getValueTree(), -1, nullptr);
    EXPECT_EQ (n->getErrorHandler().getErrorMessage (box), "box - **Number of child nodes (3) exceed channels (2).");
}

TEST_F (ContainerTest, MacroParametersFollowTheirTreesInOrder)
{
    auto root = makeChain ("net", { makeNode ("core.test_gain", "g") });
    juce::ValueTree parameters (Keys::Parameters);
    parameters.addChild (macro ("A", 0.0, {}), -1, nullptr);
    parameters.addChild (macro ("B", 0.0, {}), -1, nullptr);
    root.addChild (parameters, -1, nullptr);

    // The macros become parameters in the order of their trees; from here on the test edits those
    // trees and expects the parameter list to follow.
    auto* n = load (root);
    auto* r = n->getRootNode();
    const auto ids = [r] {
        juce::StringArray s;

        for (int i = 0; i < r->getNumParameters(); ++i)
            s.add (r->getParameterFromIndex (i)->getId());

        return s.joinIntoString (",");
    };

    EXPECT_EQ (ids(), "A,B");

    auto parameterTree = r->getValueTree().getChildWithName (Keys::Parameters);
    // An insert in the middle has to land at the same index in the list, not at its end, because
    // parameters are also addressed by index.
    parameterTree.addChild (macro ("M", 0.0, {}), 1, nullptr);
    EXPECT_EQ (ids(), "A,M,B");

    parameterTree.removeChild (0, nullptr);
    EXPECT_EQ (ids(), "M,B");

    // A connection forwards the macro's value into the target's range.
    auto* m = dynamic_cast<NodeContainer::MacroParameter*> (r->getParameterFromName ("M"));
    ASSERT_NE (m, nullptr);
    // With the step of 1 the macro could not hold 0.25, so the step is switched off before the
    // value is sent.
    m->getTreeWithValue().setProperty (Keys::StepSize, 0.0, nullptr);
    m->addTarget (n->getNodeWithId ("g")->getParameterFromName ("Gain"));
    m->setValueSync (0.25);
    // The macro's 0.25 is a quarter of its range, and a quarter of the gain's range from 0 to 2 is
    // 0.5.
    EXPECT_DOUBLE_EQ (gainObject (*n, "g").gain.load(), 0.5);

    // A new source range rebuilds the chain: 0.25 of 0..0.5 is half of it.
    m->getTreeWithValue().setProperty (Keys::MaxValue, 0.5, nullptr);
    m->setValueSync (0.25);
    // With the source range now 0 to 0.5, the same 0.25 is the middle and maps to 1, the middle of
    // 0 to 2. A connection still using the old range would give 0.5 again.
    EXPECT_DOUBLE_EQ (gainObject (*n, "g").gain.load(), 1.0);
}

// Inserting a child has to prepare the whole container once more, siblings included, while
// removing one detaches the node without destroying it.
TEST_F (ContainerTest, AnInsertRepreparesAndResetsAllAndARemovedChildLosesItsParent)
{
    auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "a"), makeNode ("core.test_gain", "c") }));
    auto* r = n->getRootNode();
    auto nodes = r->getValueTree().getChildWithName (Keys::Nodes);
    auto resetsA = gainObject (*n, "a").numResets.load();
    {
        // A plain prepare with the specs already in use measures how many resets one preparation
        // costs. The insert below is compared with that number, so the test doesn't depend on what
        // it is.
        const norvo::SpinReadWriteLock::WriteScope ws (holder.getNetworkLock());
        r->prepare (r->getLastSpecs());
    }
    const auto resetsPerPrepare = gainObject (*n, "a").numResets.load() - resetsA;
    resetsA += resetsPerPrepare;

    auto* created = n->createFromValueTree (false, makeNode ("core.test_gain", "b"), true);
    ASSERT_NE (created, nullptr);
    nodes.addChild (created->getValueTree(), 1, nullptr);
    // A reference to the container's own list, so the checks after the removal see the current
    // children without fetching it again.
    auto& children = dynamic_cast<NodeContainer*> (r)->getChildNodes();
    ASSERT_EQ (children.size(), 3);
    EXPECT_EQ (children[1]->getId(), "b");
    EXPECT_EQ (children[1]->getParentNode(), r);
    // Exactly one preparation's worth of resets: fewer would mean the sibling was left out, more
    // that the insert prepared it repeatedly.
    EXPECT_EQ (gainObject (*n, "a").numResets.load(), resetsA + resetsPerPrepare);
    EXPECT_GE (gainObject (*n, "b").numResets.load(), 1);

    // Held weakly, so the check after the removal tells whether the node still exists; a raw
    // pointer couldn't. The network goes on keeping a node that has lost its parent.
    juce::WeakReference<NodeBase> b (n->getNodeWithId ("b"));
    nodes.removeChild (1, nullptr);
    EXPECT_EQ (children.size(), 2);
    ASSERT_NE (b.get(), nullptr);
    EXPECT_EQ (b->getParentNode(), nullptr);
    EXPECT_EQ (children[1]->getId(), "c");
}
TEST_F (ContainerTest, AnUnpreparedContainerAppendsPastItsEndAndARemovedBranchLosesItsErrors)
{
    // The last argument keeps load from preparing the network, which leaves the root without
    // specs.
    auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "a"), makeChain ("inner", { makeNode ("core.test_gain", "deep") }) }), false);
    auto* r = n->getRootNode();
    auto nodes = r->getValueTree().getChildWithName (Keys::Nodes);
    const auto resetsA = gainObject (*n, "a").numResets.load();

    // Never prepared: the insert past the end appends and prepares nobody.
    nodes.addChild (n->createFromValueTree (false, makeNode ("core.test_gain", "b"), true)->getValueTree(), 7, nullptr);
    auto& children = dynamic_cast<NodeContainer*> (r)->getChildNodes();
    ASSERT_EQ (children.size(), 3);
    EXPECT_EQ (children[2]->getId(), "b");
    EXPECT_EQ (gainObject (*n, "a").numResets.load(), resetsA);
    // A sample rate of 0 is how a node that was never prepared shows itself, so the insert has not
    // brought in specs from elsewhere.
    EXPECT_EQ (r->getLastSpecs().sampleRate, 0.0);

    // The removed container and the node inside it lose their errors, but not a replacement hint.
    auto& errors = n->getErrorHandler();
    auto* inner = n->getNodeWithId ("inner");
    auto* deep = n->getNodeWithId ("deep");
    // Three errors with different fates: an ordinary one on the container to be removed, a
    // replacement hint on the node inside it, and an ordinary one on a sibling that stays.
    errors.addError (inner, { Error::BlockSizeMismatch, 1, 2 });
    errors.addError (deep, { Error::ReplaceWithOtherNode, 0, 0 });
    errors.addError (n->getNodeWithId ("a"), { Error::SampleRateMismatch, 1, 2 });
    nodes.removeChild (1, nullptr);

    EXPECT_EQ (errors.getErrorMessage (inner), "");
    EXPECT_NE (errors.getErrorMessage (deep), "");
    EXPECT_NE (errors.getErrorMessage (n->getNodeWithId ("a")), "");
    ASSERT_EQ (children.size(), 2);
    EXPECT_EQ (children[0]->getId(), "a");
    EXPECT_EQ (children[1]->getId(), "b");
}

// The index parameter is stored with the range 0 to 10 and the value 5, but four children allow no
// more than index 3. Loading has to narrow the range and pull the value down with it.
TEST_F (ContainerTest, BranchRunsTheRoundedIndexAndItsRangeFollowsTheChildren)
{
    auto tree = container ("container.branch", "box", { makeNode ("core.test_gain", "a"), makeNode ("core.test_gain", "b"), makeNode ("core.test_recorder", "rec"), makeNode ("core.test_gain", "d") });
    juce::ValueTree parameters (Keys::Parameters);
    auto stored = macro ("Index", 5.0, {});
    stored.setProperty (Keys::MaxValue, 10.0, nullptr);
    parameters.addChild (stored, -1, nullptr);
    tree.addChild (parameters, -1, nullptr);

    auto* n = load (makeChain ("net", { tree }));
    auto* box = dynamic_cast<BranchNode*> (n->getNodeWithId ("box"));
    ASSERT_NE (box, nullptr);
    ASSERT_EQ (box->getNumParameters(), 1);
    // A value tree is a handle to shared data, so this one keeps showing the parameter's current
    // range when children are removed at the end.
    auto indexTree = box->getParameterFromIndex (0)->getTreeWithValue();
    EXPECT_EQ ((int) indexTree[Keys::MaxValue], 3);
    EXPECT_DOUBLE_EQ ((double) indexTree[Keys::Value], 3.0);
    EXPECT_EQ (box->getActiveIndex(), 3);

    // The gains differ from each other and from 1, so the ratio of output to input identifies the
    // child that ran.
    n->getNodeWithId ("a")->getParameterFromName ("Gain")->setValueSync (0.5);
    n->getNodeWithId ("b")->getParameterFromName ("Gain")->setValueSync (2.0);
    n->getNodeWithId ("d")->getParameterFromName ("Gain")->setValueSync (1.5);

    const auto output = [box] {
        RampBlock b (0);
        auto d = b.data();
        box->process (d);
        return b.buffer.getSample (0, 100) / b.original.getSample (0, 100);
    };

    // Halves round to even; an index past the children processes nothing. The recorder (child
    // 2) writes ones.
    const auto recorded = 1.0f / RampBlock (0).original.getSample (0, 100);
    // 0.5 rounds to 0 and picks the first gain, while 1.5 and 2.5 both round to 2, the recorder.
    // 3.5 rounds to 4, past the last child, so like 7 it leaves the block as it is with a ratio of
    // 1.
    const struct
    {
        double index;
        float ratio;
    } cases[] = { { 0.5, 0.5f }, { 1.5, recorded }, { 2.5, recorded }, { 1.0, 2.0f }, { 3.0, 1.5f }, { 3.5, 1.0f }, { 7.0, 1.0f } };

    for (const auto& c : cases)
    {
        // Goes to the node directly and not through the Index parameter, so 7 arrives as it is.
        // Held to the range it would pick child 3 and give 1.5.
        BranchNode::setIndex (box, c.index);
        EXPECT_FLOAT_EQ (output(), c.ratio) << c.index;
    }

    // Events and frames reach the active child only; bypassed, blocks and frames pass.
    BranchNode::setIndex (box, 2.0);
    norvo::NorvoEvent e (norvo::NorvoEvent::Type::NoteOn, 60, 100);
    box->processEvent (e);
    EXPECT_EQ (nodeObject<TestRecorder> (*n, "rec").eventPositions.size(), 1);
    // The recorder is no longer the active child, so its count of events has to stay at 1 when the
    // same event is sent again.
    BranchNode::setIndex (box, 1.0);
    box->processEvent (e);
    EXPECT_EQ (nodeObject<TestRecorder> (*n, "rec").eventPositions.size(), 1);

    box->setBypassed (true);
    EXPECT_FLOAT_EQ (output(), 1.0f);
    float frame[2] = { 0.5f, 0.5f };
    box->processFrameStereo (frame);
    EXPECT_FLOAT_EQ (frame[0], 0.5f);

    // Fewer than two children leave the range alone; a fixed set takes no parameter by name.
    auto nodes = box->getValueTree().getChildWithName (Keys::Nodes);
    nodes.removeChild (0, nullptr);
    // Three children remain, so the highest index is 2. The next removal leaves two and brings it
    // to 1; the one after that leaves a single child and the range stays at 1.
    EXPECT_EQ ((int) indexTree[Keys::MaxValue], 2);
    nodes.removeChild (0, nullptr);
    EXPECT_EQ ((int) indexTree[Keys::MaxValue], 1);
    nodes.removeChild (0, nullptr);
    EXPECT_EQ ((int) indexTree[Keys::MaxValue], 1);
    // On a chain, asking for an unknown name adds a parameter. Here the answer is void and the
    // count stays at 1.
    EXPECT_TRUE (box->getParameterAsVar ("Gain").isVoid());
    EXPECT_EQ (box->getNumParameters(), 1);
}
TEST_F (ContainerTest, FixedBlocksCutChunksOfNAndShiftTheirEvents)
{
    auto* n = load (makeChain ("net", { container ("container.fix8_block", "box", { makeNode ("core.test_recorder", "rec") }) }));
    auto* box = n->getNodeWithId ("box");
    auto& rec = nodeObject<TestRecorder> (*n, "rec");
    EXPECT_EQ (box->getDescriptionText(), "Split the audio signal into fixed length chunks of 8 samples.");
    // The child is prepared for the chunk length and not for the 512 of the network, so it can
    // size its buffers for 8 samples.
    EXPECT_EQ (n->getNodeWithId ("rec")->getLastSpecs().blockSize, 8);

    const auto join = [] (const juce::Array<int>& a) {
        juce::StringArray s;

        for (auto v : a)
            s.add (juce::String (v));

        return s.joinIntoString (",");
    };

    // For 20 samples the chunks start at 0, 8 and 16. The event at 3 stays at 3, the one at 8
    // becomes 0 in the second chunk, the one at 19 becomes 3 in the third, and the one at 25 lies
    // in none. With 8 samples the event at 8 is already outside, while 7 samples go on uncut with
    // the events as they are.
    const struct
    {
        int numSamples;
        const char* chunks;
        const char* events;
    } cases[] = { { 7, "7", "3,8,19,25" }, { 8, "8", "3" }, { 20, "8,8,4", "3,0,3" } };

    for (const auto& c : cases)
    {
        // Events at 3, 8, 19 and 25: a block shorter than N goes on whole, else what lies
        // beyond a chunk reaches no chunk.
        norvo::NorvoEvent events[4];
        const int positions[] = { 3, 8, 19, 25 };

        for (int i = 0; i < 4; ++i)
        {
            events[i] = norvo::NorvoEvent (norvo::NorvoEvent::Type::NoteOn, 60 + i, 100);
            events[i].setTimeStamp (positions[i]);
        }

        // The recorder lives through the cases and keeps adding to its lists, so they are emptied
        // before each one.
        rec.blockSizes.clear();
        rec.blockEventPositions.clear();
        juce::AudioSampleBuffer buffer (2, c.numSamples);
        buffer.clear();
        BlockData d { buffer.getArrayOfWritePointers(), events, c.numSamples, 4, 2 };
        box->process (d);

        EXPECT_EQ (join (rec.blockSizes), c.chunks) << c.numSamples;
        EXPECT_EQ (join (rec.blockEventPositions), c.events) << c.numSamples;
        EXPECT_EQ (buffer.getSample (1, c.numSamples - 1), 1.0f);

        // Shifted positions must be undone on the caller's events, also for those that reached no
        // chunk.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (events[i].getTimeStamp(), positions[i]);
    }

    // Bypassed, the children are prepared for and get the whole block; a frame context gives 1.
    box->setBypassed (true);
    EXPECT_EQ (n->getNodeWithId ("rec")->getLastSpecs().blockSize, 512);
    box->setBypassed (false);
    EXPECT_EQ (n->getNodeWithId ("rec")->getLastSpecs().blockSize, 8);
    // A block size of 1 is smaller than the chunk length, so the children are prepared for 1 and
    // not for 8.
    box->prepare ({ 44100.0, 1, 2, nullptr });
    EXPECT_EQ (n->getNodeWithId ("rec")->getLastSpecs().blockSize, 1);

    float frame[3] = { 0.5f, 0.5f, 0.5f };
    // The box is prepared for two channels, so a frame of three is left untouched. The same array
    // seen as a frame of two is processed, and its third value keeps the 0.5.
    FrameData three (frame, 3);
    box->processFrame (three);
    EXPECT_EQ (frame[0], 0.5f);
    FrameData two (frame, 2);
    box->processFrame (two);
    EXPECT_EQ (frame[1], 1.0f);
    EXPECT_EQ (frame[2], 0.5f);

    try
    {
        box->prepare ({ 44100.0, 512, 17, nullptr });
        FAIL() << "17 channels were accepted";
    }
    catch (const Error& e)
    {
        EXPECT_EQ (e, (Error { Error::ChannelMismatch, 17, 16 }));
    }
}
namespace
{
// What the oversampler of the dependency gives around a plain gain of 0.5 at 4x, for three
// ramp blocks in a row.
juce::AudioSampleBuffer directlyOversampled()
{
    // The second argument is an exponent: 2 means a factor of 2 * 2 = 4. Filter type and quality
    // have to be the container's own, or the exact comparison can't hold.
    juce::dsp::Oversampling<float> os (2, 2, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, false);
    // The oversampler allocates its buffers here, so this has to come before the first block and
    // name the largest block size.
    os.initProcessing (512);
    juce::AudioSampleBuffer out (2, 3 * 512);

    // The filters carry samples from one block into the next. Comparing three blocks in a row
    // therefore covers that carried state too, which a single block would not.
    for (int b = 0; b < 3; ++b)
    {
        RampBlock block (b * 512);
        juce::dsp::AudioBlock<float> outer (block.buffer);
        // The result is a view into the oversampler's own memory, 4 * 512 = 2048 samples per
        // channel. The gain is applied there in place, because processSamplesDown reads from the
        // same memory.
        auto up = os.processSamplesUp (juce::dsp::AudioBlock<const float> (outer));

        for (size_t c = 0; c < up.getNumChannels(); ++c)
            for (size_t i = 0; i < up.getNumSamples(); ++i)
                up.getChannelPointer (c)[i] *= 0.5f;

        os.processSamplesDown (outer);

        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, b * 512, block.buffer, c, 0, 512);
    }

    return out;
}

// Sends the same three ramps through the box and stops at the first sample that isn't exactly
// equal. The box must be prepared for 4x with a gain of 0.5 inside and must not have processed
// anything since, because its filters have to start from the same empty state.
bool matchesDirectOversampling (NodeBase& box)
{
    const auto expected = directlyOversampled();

    for (int b = 0; b < 3; ++b)
    {
        RampBlock block (b * 512);
        auto d = block.data();
        box.process (d);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                if (block.buffer.getSample (c, i) != expected.getSample (c, b * 512 + i))
                    return false;
    }

    return true;
}
} // namespace

TEST_F (ContainerTest, OversamplingRaisesRateAndBlockAndMatchesTheDependencyBitForBit)
{
    // The container with the fixed factor and the one with a factor parameter must give the same
    // result, so both go through the same checks.
    for (const auto* path : { "container.oversample4x", "container.oversample" })
    {
        auto* n = load (makeChain ("net", { container (path, "box", { makeNode ("core.test_gain", "g") }),
                                            container ("container.oversample2x", "rec_box", { makeNode ("core.test_recorder", "rec") }) }));
        auto* box = n->getNodeWithId ("box");
        EXPECT_EQ (box->getDescriptionText(), "Processes the child nodes with a higher samplerate");
        n->getNodeWithId ("g")->getParameterFromName ("Gain")->setValueSync (0.5);

        if (juce::String (path) == "container.oversample")
        {
            ASSERT_EQ (box->getNumParameters(), 1);
            auto* factor = box->getParameterFromIndex (0);
            EXPECT_EQ (factor->getId(), "Oversampling");
            EXPECT_EQ (factor->getValueNames().joinIntoString (","), "None,2x,4x,8x,16x");
            // The factor parameter starts at 2x, so the child sees 88200 until the next line
            // raises it to 4x.
            EXPECT_EQ (n->getNodeWithId ("g")->getLastSpecs().sampleRate, 88200.0);
            // The value is the position in the list of names and also the exponent: 2 is "4x".
            factor->setValueSync (2.0);
        }
        else
        {
            EXPECT_EQ (box->getNumParameters(), 0);
        }

        // Four times 44100 is 176400, and a block of 512 becomes 2048 samples.
        EXPECT_EQ (n->getNodeWithId ("g")->getLastSpecs().sampleRate, 176400.0) << path;
        EXPECT_EQ (n->getNodeWithId ("g")->getLastSpecs().blockSize, 2048) << path;
        // This has to be the first audio the box gets, since earlier blocks would leave their
        // traces in its filters.
        EXPECT_TRUE (matchesDirectOversampling (*box)) << path;

        // Events reach the children at raised positions and come back as they were.
        norvo::NorvoEvent events[2] = { { norvo::NorvoEvent::Type::NoteOn, 60, 100 }, { norvo::NorvoEvent::Type::NoteOn, 61, 100 } };
        // At 2x the positions double: 100 becomes 200, and 511, the last sample of the block,
        // becomes 1022, still inside the 1024 samples the child gets.
        events[0].setTimeStamp (100);
        events[1].setTimeStamp (511);
        RampBlock block (0);
        BlockData d { block.buffer.getArrayOfWritePointers(), events, 512, 2, 2 };
        n->getNodeWithId ("rec_box")->process (d);
        auto& rec = nodeObject<TestRecorder> (*n, "rec");
        EXPECT_EQ (rec.blockSizes.getLast(), 1024);
        EXPECT_EQ (rec.blockEventPositions, juce::Array<int> ({ 200, 1022 }));
        EXPECT_EQ (events[0].getTimeStamp(), 100);
        EXPECT_EQ (events[1].getTimeStamp(), 511);

        // Bypassed, the children run at the outer rate on the block itself.
        box->setBypassed (true);
        EXPECT_EQ (n->getNodeWithId ("g")->getLastSpecs().sampleRate, 44100.0);
        EXPECT_EQ (n->getNodeWithId ("g")->getLastSpecs().blockSize, 512);
        RampBlock bypassed (0);
        auto bd = bypassed.data();
        box->process (bd);
        // Exactly half the input at the same sample: with the filters out of the path there is
        // neither a delay nor rounding from them.
        EXPECT_EQ (bypassed.buffer.getSample (0, 7), bypassed.original.getSample (0, 7) * 0.5f);

        holder.clearAllNetworks();
    }
}

TEST_F (ContainerTest, TheRuntimeFactorIsClampedAndChangesFromOtherThreadsApplyLater)
{
    auto* n = load (makeChain ("net", { container ("container.oversample", "box", { makeNode ("core.test_gain", "g") }) }));
    auto* box = n->getNodeWithId ("box");
    auto* factor = box->getParameterFromIndex (0);
    // Reads the rate the child was last prepared with, which shows the factor in effect without
    // running audio.
    const auto childRate = [n] { return n->getNodeWithId ("g")->getLastSpecs().sampleRate; };

    // The factor is two to the power of the value, with the value held to 0 to 4. So 7 gives the
    // same 16 * 44100 = 705600 as 4, and -3 gives the outer rate like 0.
    const struct
    {
        double value;
        double rate;
    } cases[] = { { 0.0, 44100.0 }, { 4.0, 705600.0 }, { 7.0, 705600.0 }, { -3.0, 44100.0 }, { 1.0, 88200.0 } };

    for (const auto& c : cases)
    {
        factor->setValueSync (c.value);
        EXPECT_EQ (childRate(), c.rate) << c.value;
    }

    // "None" is a pass-through stage: the children run at the outer rate.
    factor->setValueSync (0.0);
    n->getNodeWithId ("g")->getParameterFromName ("Gain")->setValueSync (0.5);
    RampBlock none (0);
    auto nd = none.data();
    box->process (nd);
    EXPECT_EQ (none.buffer.getSample (1, 300), none.original.getSample (1, 300) * 0.5f);

    // Off the message thread the change waits for the message thread; the audio meanwhile
    // runs as prepared.
    std::thread other ([factor] { factor->setValueSync (3.0); });
    other.join();
    // The thread has ended, so the new value has been set, but the message loop hasn't run yet and
    // the child still has its old specs.
    EXPECT_EQ (childRate(), 44100.0);
    RampBlock meanwhile (0);
    auto md = meanwhile.data();
    box->process (md);
    EXPECT_EQ (meanwhile.buffer.getSample (1, 300), meanwhile.original.getSample (1, 300) * 0.5f);

    // Running the message loop lets the waiting change through: 3 means 8x, so 8 * 44100 = 352800,
    // and the blocks grow to 8 * 512 = 4096.
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return childRate() == 352800.0; }));
    EXPECT_EQ (n->getNodeWithId ("g")->getLastSpecs().blockSize, 4096);
}

TEST_F (ContainerTest, OversamplingRefusesNestingFramesAndPolyphonyAndPassesUnprepared)
{
    // The outer container prepares the inner one with 88200. The inner one expects the original
    // 44100 and refuses, and load records that with the node instead of passing the exception on.
    auto* n = load (makeChain ("net", { container ("container.oversample2x", "outer", { container ("container.oversample2x", "inner", {}) }) }));
    EXPECT_EQ (n->getErrorHandler().getErrorMessage (n->getNodeWithId ("inner")),
               "inner - " + DspNetwork::ErrorHandler::getErrorText ({ Error::SampleRateMismatch, 88200, 44100 }));

    try
    {
        n->getNodeWithId ("outer")->prepare ({ 44100.0, 1, 2, nullptr });
        FAIL() << "a frame context was accepted";
    }
    catch (const Error& e)
    {
        EXPECT_EQ (e, (Error { Error::IllegalFrameCall, 0, 0 }));
    }

    holder.clearAllNetworks();

    // Never prepared: the block passes and the children are not called.
    auto* unprepared = load (makeChain ("net", { container ("container.oversample4x", "box", { makeNode ("core.test_recorder", "rec") }) }), false);
    RampBlock block (0);
    auto d = block.data();
    unprepared->getNodeWithId ("box")->process (d);
    EXPECT_EQ (block.buffer.getSample (0, 10), block.original.getSample (0, 10));
    EXPECT_TRUE (nodeObject<TestRecorder> (*unprepared, "rec").blockSizes.isEmpty());
    holder.clearAllNetworks();

    TestHolder polyHolder (mc, true);
    // This network is built by hand because both the holder and the network have to be told to be
    // polyphonic. Activation and the channel count come before prepareToPlay, whose preparation
    // reports the error.
    DspNetwork::Ptr poly (new DspNetwork (&polyHolder, makeNetworkTree ("poly", makeChain ("poly", { container ("container.oversample2x", "box", {}) })), true));
    polyHolder.setActiveNetwork (poly.get());
    poly->setNumChannels (2);
    poly->prepareToPlay (44100.0, 512.0);
    EXPECT_EQ (poly->getErrorHandler().getErrorMessage (poly->getNodeWithId ("box")),
               "box - " + DspNetwork::ErrorHandler::getErrorText ({ Error::IllegalPolyphony, 0, 0 }));
    RampBlock polyBlock (0);
    auto pd = polyBlock.data();
    poly->getNodeWithId ("box")->process (pd);
    // After the refusal the container works as a pass-through, so the output is exactly the input.
    EXPECT_EQ (polyBlock.buffer.getSample (0, 10), polyBlock.original.getSample (0, 10));
}
TEST_F (ContainerTest, TheRegistryBuildsEachIdOnceForBothFormsAndNetworksFindTheRoutingManagerLater)
{
    // A manager of another kind is not the instance's routing manager.
    struct OtherRouting : public norvo::GlobalRoutingManagerBase
    {
        juce::ReferenceCountedArray<norvo::GlobalCableSlot> getCableSlots() const override { return {}; }
    };

    // Starts without a manager, so the network in the loop is built before there is one to connect
    // to.
    mc.setGlobalRoutingManager (nullptr);

    // The polyphonic and the monophonic form of a network go through the same checks, as the
    // factory paths must lead to the same container classes in both.
    for (const bool poly : { false, true })
    {
        TestHolder h (mc, poly);
        DspNetwork::Ptr n (new DspNetwork (&h, makeNetworkTree ("net", makeChain ("net", { container ("container.fix64_block", "fix", {}), container ("container.oversample", "os", {}) })),
                                           poly));
        EXPECT_NE (dynamic_cast<ChainNode*> (n->getRootNode()), nullptr);
        EXPECT_NE (dynamic_cast<FixedBlockNode<64>*> (n->getNodeWithId ("fix")), nullptr);
        // The template argument -1 marks the oversampler whose factor is a parameter, as opposed
        // to one with the factor fixed in its type.
        EXPECT_NE (dynamic_cast<OversampleNode<-1>*> (n->getNodeWithId ("os")), nullptr);

        // Built before the instance has a routing manager, the network connects at the next run
        // of its post-initialisation callbacks, and keeps the manager it connected to.
        EXPECT_EQ (n->getTempoSyncer().routing, nullptr);
        mc.setGlobalRoutingManager (new OtherRouting());
        n->runPostInitCallbacks();
        // The callbacks ran with a manager present but of the wrong kind. The network must not
        // connect to it, and must still be able to connect on a later run.
        EXPECT_EQ (n->getTempoSyncer().routing, nullptr);

        // This local pointer keeps the manager alive when it is taken away from the controller
        // below.
        norvo::GlobalRoutingManagerBase::Ptr routing (new routing::GlobalRoutingManager());
        mc.setGlobalRoutingManager (routing);
        n->runPostInitCallbacks();
        EXPECT_EQ (n->getTempoSyncer().routing, &routing->getEventDataBroadcaster());
        EXPECT_EQ (n->getTempoSyncer().eventData, &routing->getEventDataTable());
        mc.setGlobalRoutingManager (nullptr);
        // One reference is the local pointer, the other the network's own. A count of 1 would mean
        // the network holds on to addresses inside an object it doesn't keep alive. Taking the
        // manager away also leaves the next round to start without one.
        EXPECT_EQ (routing->getReferenceCount(), 2);
    }
}

TEST_F (ContainerTest, ErrorsReachListenersInOrderThroughAQueue)
{
    auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "a"), makeNode ("core.test_gain", "b") }));
    auto& broadcaster = n->getErrorHandler().errorBroadcaster;
    // Turned on before the errors are added, so that both are kept until the message loop delivers
    // them.
    broadcaster.enableQueue (8);

    struct Listener
    {
        juce::StringArray heard;
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    } listener;

    broadcaster.addListener (
        listener, [] (Listener& l, NodeBase* node, Error e) {
            // A call without a node has no id to note, so it is left out of the list.
            if (node != nullptr)
                l.heard.add (node->getId() + ":" + juce::String (e.error));
        },
        false);

    n->getErrorHandler().addError (n->getNodeWithId ("a"), { Error::ChannelMismatch, 3, 2 });
    n->getErrorHandler().addError (n->getNodeWithId ("b"), { Error::TooManyChildNodes, 3, 2 });
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return listener.heard.size() >= 2; }));
    // The number after each id is the error's kind. With both entries in order, the second error
    // has neither replaced nor overtaken the first.
    EXPECT_EQ (listener.heard.joinIntoString (","), "a:3,b:9");
    // The listener is a local object, so it is taken off the broadcaster before it goes out of
    // scope.
    broadcaster.removeListener (listener);
}
// The checks build on each other: every move starts from the order the one before has left, so a
// new step in the middle changes what the later ones expect.
TEST_F (ContainerTest, NodesMoveBetweenContainersAndNeverIntoThemselves)
{
    auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "a"), makeNode ("core.test_gain", "b"), makeNode ("core.test_recorder", "rec"),
                                        container ("container.fix8_block", "fix", { makeNode ("core.test_gain", "inner") }) }));
    auto* root = n->getRootNode();
    auto* fix = n->getNodeWithId ("fix");
    const auto ids = [] (NodeBase* c) {
        juce::StringArray s;

        for (auto& child : dynamic_cast<NodeContainer*> (c)->getChildNodes())
            s.add (child->getId());

        return s.joinIntoString (",");
    };

    // The node leaves first, so the index counts the children that remain.
    n->getNodeWithId ("a")->setParent (juce::var (root), 2);
    // Without a the children are b, rec and fix. Index 2 of these lies before fix, which puts a
    // third. Counted with a still in place, it would have ended up before rec.
    EXPECT_EQ (ids (root), "b,rec,a,fix");

    // Into a prepared container by id: prepared for its chunks.
    n->getNodeWithId ("rec")->setParent ("fix", 0);
    EXPECT_EQ (ids (fix), "rec,inner");
    EXPECT_EQ (n->getNodeWithId ("rec")->getParentNode(), fix);
    // The move has to prepare the node again for its new surroundings, where blocks come in chunks
    // of 8.
    EXPECT_EQ (n->getNodeWithId ("rec")->getLastSpecs().blockSize, 8);

    // The network stands for its root.
    n->getNodeWithId ("rec")->setParent (juce::var (n), -1);
    // An index of -1 appends at the end.
    EXPECT_EQ (ids (root), "b,a,fix,rec");

    // An unknown parent detaches the node.
    n->getNodeWithId ("b")->setParent ("nosuch", 0);
    EXPECT_EQ (ids (root), "a,fix,rec");
    // The detached node can still be looked up in the network, which is how the next step brings
    // it back.
    EXPECT_EQ (n->getNodeWithId ("b")->getParentNode(), nullptr);

    // Index assignment moves a node, or with anything else removes the child there.
    auto* rootContainer = dynamic_cast<NodeContainer*> (root);
    rootContainer->assign (0, juce::var (n->getNodeWithId ("b")));
    EXPECT_EQ (ids (root), "b,a,fix,rec");
    // A void value isn't a node, so the child at index 1, here a, is removed.
    rootContainer->assign (1, juce::var());
    EXPECT_EQ (ids (root), "b,fix,rec");
    // An index with no child behind it gives void and not an error.
    EXPECT_TRUE (rootContainer->getAssignedValue (-1).isVoid());
    EXPECT_EQ (rootContainer->getAssignedValue (1).getObject(), fix);

    // An index from outside the int range is held to it, NaN being no index, never converted undefined.
    for (const auto& [index, expected] : norvo::test::indexesPastTheIntRange())
        EXPECT_EQ (rootContainer->getCachedIndex (index), expected) << index.toString();

    // A container can't go inside itself or a child, nor the root anywhere: nothing changes.
    fix->setParent ("fix", 0);
    root->setParent ("fix", 0);
    EXPECT_EQ (ids (root), "b,fix,rec");
    EXPECT_EQ (ids (fix), "inner");
    EXPECT_EQ (fix->getParentNode(), root);

    // Nor into another network.
    auto* other = load (makeChain ("other", {}));
    // The target is a node of a second network loaded beside the first. Both child lists have to
    // stay as they are, as a node belongs to the network that created it.
    n->getNodeWithId ("b")->setParent (juce::var (other->getRootNode()), 0);
    EXPECT_EQ (ids (root), "b,fix,rec");
    EXPECT_EQ (ids (other->getRootNode()), "");

    // Refused moves don't throw; they leave their reason in the console, so the test collects the
    // messages at the end.
    const auto errors = consoleErrors (mc);
    EXPECT_TRUE (errors.contains ("Can't move `b` into `other`: it belongs to another network"));
    EXPECT_TRUE (errors.contains ("Can't move `fix` into `fix`: a node can't contain itself"));
    EXPECT_TRUE (errors.contains ("Can't move `net`: it is the root node of the network"));
}
TEST_F (ContainerTest, AStoredTreeWithBadPartsLoadsTheRestAndReportsEach)
{
    // The clone container accepts this chain as a child but objects to the chain having a
    // parameter of its own.
    auto cloned = makeChain ("cloned", { makeNode ("core.test_gain", "cg") });
    juce::ValueTree parameters (Keys::Parameters);
    parameters.addChild (macro ("M", 0.5, {}), -1, nullptr);
    cloned.addChild (parameters, -1, nullptr);

    // Four things are wrong here: the parameter inside the clone container, three children on two
    // channels, a factory path nobody knows, and the id dup used twice. None of them may keep the
    // rest from loading.
    auto* n = load (makeChain ("net", { container ("container.clone", "clones", { cloned }),
                                        container ("container.multi", "multi", { makeNode ("core.test_gain", "m1"), makeNode ("core.test_gain", "m2"), makeNode ("core.test_gain", "m3") }),
                                        makeChain ("box", { makeNode ("core.nosuch", "lost"), makeNode ("core.test_gain", "dup") }),
                                        makeNode ("core.test_gain", "dup") }));
    auto& errors = n->getErrorHandler();
    auto* clonedNode = n->getNodeWithId ("cloned");
    ASSERT_NE (clonedNode, nullptr);
    // The offending parameter stays; the error recorded with the node is what tells the user about
    // it.
    EXPECT_EQ (clonedNode->getNumParameters(), 1);
    EXPECT_EQ (errors.getErrorMessage (clonedNode), "cloned - A cloned container must not have any parameters of its own");
    EXPECT_EQ (errors.getErrorMessage (n->getNodeWithId ("multi")), "multi - **Number of child nodes (3) exceed channels (2).");
    // The unknown node is dropped and the first dup stays, which leaves one child in box. The
    // second dup is left out of the root, so the root keeps three of its four.
    EXPECT_EQ (dynamic_cast<NodeContainer*> (n->getNodeWithId ("box"))->getChildNodes().size(), 1);
    EXPECT_EQ (dynamic_cast<NodeContainer*> (n->getRootNode())->getChildNodes().size(), 3);
    EXPECT_EQ (dynamic_cast<NodeContainer*> (n->getNodeWithId ("clones"))->getChildNodes().getFirst().get(), clonedNode);

    const auto console = consoleErrors (mc);
    // The clone container's path is a known one, so no message may name it as one that can't be
    // created.
    EXPECT_FALSE (console.joinIntoString ("\n").contains ("`container.clone`"));
    EXPECT_TRUE (console.contains ("Error at node `box`:  \n> Can't create node with factory path `core.nosuch`"));
    EXPECT_TRUE (console.contains ("Duplicate node id `dup` in network `net`: the second node is left out"));

    // With errors the network passes audio through.
    RampBlock block (0);
    auto d = block.data();
    n->process (d);
    EXPECT_EQ (block.buffer.getSample (1, 9), block.original.getSample (1, 9));

    // Each change of the parameters clears the clone error and each addition records it again.
    auto parameterTree = clonedNode->getValueTree().getChildWithName (Keys::Parameters);
    parameterTree.removeChild (0, nullptr);
    EXPECT_EQ (errors.getErrorMessage (clonedNode), "");
    parameterTree.addChild (macro ("N", 0.0, {}), -1, nullptr);
    EXPECT_EQ (errors.getErrorMessage (clonedNode), "cloned - A cloned container must not have any parameters of its own");
    // The error doesn't stop the new parameter from being added, so there is one again after the
    // removal and the addition.
    EXPECT_EQ (clonedNode->getNumParameters(), 1);
}

// Chains and splits keep the last peak of every channel at their input and output and at
// each child's output, which the editor reads for its signal arrows.
TEST_F (ContainerTest, ContainersKeepTheSignalPeaksOfTheirChildren)
{
    auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "half"),
                                        container ("container.split", "split", { makeNode ("core.test_gain", "a"), makeNode ("core.test_gain", "b") }) }));
    n->getNodeWithId ("half")->getParameterFromIndex (0)->setValueSync (0.5);
    n->getNodeWithId ("b")->getParameterFromIndex (0)->setValueSync (2.0);

    juce::AudioSampleBuffer buffer (2, 64);
    buffer.clear();
    // Different heights on the two channels, one of them negative, show that peaks are kept per
    // channel and as absolute values.
    buffer.setSample (0, 10, 0.8f);
    buffer.setSample (1, 20, -0.4f);
    BlockData d { buffer.getArrayOfWritePointers(), nullptr, 64, 0, 2 };

    // With no view drawing them, nothing is measured.
    juce::AudioSampleBuffer unseen (buffer);
    // Works on a copy, because process overwrites its buffer and the measured run below needs the
    // original samples.
    BlockData u { unseen.getArrayOfWritePointers(), nullptr, 64, 0, 2 };
    n->getRootNode()->process (u);
    EXPECT_EQ (n->getNodeWithId ("b")->getSignalPeak (true, 0), 0.0f);

    // Measuring lasts as long as this object lives, so it has to stay in scope for the run that
    // follows.
    const DspNetwork::SignalPeakViewer viewer (n);
    n->getRootNode()->process (d);

    // One measuring point with the peaks expected there. Input 0.8 is halved to 0.4; a passes it
    // on as 0.4 and b doubles it to 0.8, so the split's output is 1.2. The right channel runs the
    // same way from 0.4 to 0.6.
    struct Case
    {
        const char* id;
        bool output;
        float left, right;
    };

    for (const auto& c : { Case { "net", false, 0.8f, 0.4f }, Case { "half", true, 0.4f, 0.2f }, Case { "split", false, 0.4f, 0.2f },
                           Case { "a", true, 0.4f, 0.2f }, Case { "b", true, 0.8f, 0.4f }, Case { "split", true, 1.2f, 0.6f },
                           Case { "net", true, 1.2f, 0.6f } })
    {
        auto* node = n->getNodeWithId (c.id);
        EXPECT_FLOAT_EQ (node->getSignalPeak (c.output, 0), c.left) << c.id << c.output;
        EXPECT_FLOAT_EQ (node->getSignalPeak (c.output, 1), c.right) << c.id << c.output;
        // Channel 16 is beyond those kept, and asking for it gives 0.
        EXPECT_EQ (node->getSignalPeak (c.output, 16), 0.0f);
    }
}
// A new container asked for its node from two threads at once gives both the node it is, and
// keeps giving it.
TEST_F (ContainerTest, ANewContainerAskedFromTwoThreadsGivesItsNodeToBoth)
{
    auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "a") }));

    // What matters is the first request made to a container, so each round creates a new one, with
    // an id of its own. Repeating it gives the two threads more chances to meet.
    for (int round = 0; round < 20; ++round)
    {
        auto* created = n->createFromValueTree (false, makeChain ("inner" + juce::String (round), {}), true);
        auto* container = dynamic_cast<NodeContainer*> (created);
        ASSERT_NE (container, nullptr);

        // Holds the second thread back until it is up and running, so that both requests are made
        // as close together as possible.
        std::atomic<bool> go { false };
        // Each thread writes its own slot and the test reads both after the join, so the array
        // needs no lock.
        NodeBase* seen[2] = {};
        std::thread other ([&] {
            while (! go.load())
                std::this_thread::yield();

            seen[1] = container->asNode();
        });

        go.store (true);
        seen[0] = container->asNode();
        other.join();

        EXPECT_EQ (seen[0], created);
        EXPECT_EQ (seen[1], created);
        EXPECT_EQ (container->asNode(), created);
    }
}

// The editor lays a container out from the children its network's relay holds, each found by its
// tree: a renamed, moved, added or removed child shows where the tree puts it, under its new id,
// and the shown parent of a child is its container.
TEST_F (ContainerTest, TheShownChildrenFollowTheTreeThroughRenamesMovesAddsAndRemovals)
{
    // One edit of the root's children and the ids that must be shown after it.
    struct Case
    {
        const char* what;
        // The tree is passed by value, but it is a handle to the network's own data, so an edit
        // through it is seen by the nodes.
        std::function<void (DspNetwork&, juce::ValueTree nodes)> edit;
        juce::StringArray shown;
    };

    const std::vector<Case> cases {
        { "nothing", [] (DspNetwork&, juce::ValueTree) {}, { "g1", "g2", "g3" } },
        { "rename", [] (DspNetwork&, juce::ValueTree nodes) { nodes.getChild (1).setProperty (Keys::ID, "renamed", nullptr); }, { "g1", "renamed", "g3" } },
        { "move", [] (DspNetwork&, juce::ValueTree nodes) { nodes.moveChild (2, 0, nullptr); }, { "g3", "g1", "g2" } },
        { "remove", [] (DspNetwork&, juce::ValueTree nodes) { nodes.removeChild (0, nullptr); }, { "g2", "g3" } },
        { "add",
          [] (DspNetwork& n, juce::ValueTree) {
              // A node made this way has no parent yet; setParent then puts it at index 1, between
              // g1 and g2.
              auto* added = dynamic_cast<NodeBase*> (n.createNode ("core.test_gain", "g4").getObject());
              ASSERT_NE (added, nullptr);
              added->setParent (juce::var (n.getRootNode()), 1);
          },
          { "g1", "g4", "g2", "g3" } },
    };

    for (const auto& c : cases)
    {
        auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "g1"), makeNode ("core.test_gain", "g2"), makeNode ("core.test_gain", "g3") }));
        auto* root = dynamic_cast<NodeContainer*> (n->getRootNode());
        ASSERT_NE (root, nullptr);

        c.edit (*n, n->getRootNode()->getValueTree().getChildWithName (Keys::Nodes));

        juce::StringArray shown;

        // Read directly after the edit, with no run of the message loop in between, so the shown
        // list has to be up to date at once.
        for (auto* child : root->getShownChildNodes())
        {
            shown.add (child->getShownId());
            EXPECT_EQ (child->getShownParentNode().get(), n->getRootNode()) << c.what;
        }

        EXPECT_EQ (shown.joinIntoString (", "), c.shown.joinIntoString (", ")) << c.what;
    }
}

// A script's thread adds a container's parameters one call at a time while another thread looks
// them up by index: the script API's look-up, the owner's attribute calls through the network's
// handler, a preparation. Each finds the parameter of an index already added in its place, and
// once the script is done, every parameter is found in order and takes the value the owner's
// attribute call sends it from the other thread.
TEST_F (ContainerTest, ParametersAScriptsThreadAddsAreFoundByIndexOnAnotherThreadInTheirPlaces)
{
    // The number of parameters the script thread adds; the ids P0 to P47 give away the index each
    // one belongs to.
    constexpr int numAdded = 48;
    const auto idAt = [] (int i) { return "P" + juce::String (i); };

    // One way of reaching a parameter by index from another thread. Each is run against a script
    // thread that is still adding.
    struct Reader
    {
        const char* what;
        // Answers the id found at that index, empty for none.
        std::function<juce::String (DspNetwork&, int index)> look;
    };

    const std::vector<Reader> readers {
        { "the script's look-up",
          [] (DspNetwork& n, int index) {
              auto* p = dynamic_cast<Parameter*> (n.getRootNode()->getParameterAsVar (index).getObject());
              return p != nullptr ? p->getId() : juce::String();
          } },
        { "the owner's attribute calls",
          [this] (DspNetwork&, int index) {
              // Holds the active network for the length of the call; the handler reference below
              // is taken from it and must not outlive it.
              const ActiveNetworkUse use (holder, true);
              auto& h = use.get()->getParameterHandler();
              // Also writes a value while parameters are being added, so this reader covers the
              // setting path as well as the look-up.
              h.setParameterValue (index, 0.5f);
              return h.getParameterId (index);
          } },
        { "the preparation",
          [] (DspNetwork& n, int index) {
              // Prepares the whole network again on each look, to overlap with the additions, and
              // then checks the parameter as the script would.
              n.prepareToPlay (44100.0, 512.0);
              auto* p = dynamic_cast<Parameter*> (n.getRootNode()->getParameterAsVar (index).getObject());
              return p != nullptr ? p->getId() : juce::String();
          } },
    };

    for (const auto& reader : readers)
    {
        auto* n = load (makeChain ("net", { makeNode ("core.test_gain", "g") }));
        auto* root = n->getRootNode();

        // Asked only below the count added so far: an unknown index would make a parameter.
        std::atomic<int> added { 0 };
        std::atomic<bool> started { false };
        // Waits until the reading loop has begun; otherwise the additions could be over before the
        // first look-up.
        std::thread script ([&] {
            while (! started.load())
                std::this_thread::yield();

            for (int i = 0; i < numAdded; ++i)
            {
                // Takes the script lock for each parameter anew, so that the other thread gets its
                // turn between two additions.
                const norvo::LockHelpers::SafeLock sl (mc, norvo::LockHelpers::Type::ScriptLock);
                root->getParameterAsVar (idAt (i));
                // Raised after the parameter has been made. An index below the count the other
                // thread reads is therefore always one that exists.
                added = i + 1;
            }
        });

        juce::StringArray misplaced;

        // Runs as long as the script is still adding. Until the first parameter is there it keeps
        // going round without a look-up.
        for (int round = 0; added.load() < numAdded; ++round)
        {
            started = true;
            const auto count = added.load();

            if (count == 0)
                continue;

            // Walks through the indices in turn while the count grows: round 7 with 3 parameters
            // looks at index 1.
            const auto index = round % count;

            // Wrong answers are collected and checked after the join. Leaving the test here would
            // destroy a thread that is still joinable, which ends the program.
            if (const auto id = reader.look (*n, index); id != idAt (index))
                misplaced.add (juce::String (index) + ": " + id);
        }

        script.join();
        EXPECT_TRUE (misplaced.isEmpty()) << reader.what << ": " << misplaced.joinIntoString (", ");

        std::thread other ([&] {
            for (int i = 0; i < numAdded; ++i)
            {
                EXPECT_EQ (reader.look (*n, i), idAt (i)) << reader.what;
                const ActiveNetworkUse use (holder, true);
                // Sent after the look-up, because the second reader's look writes 0.5 to the same
                // parameter. The values rise from 0 in steps of 1 / 48, so a value that landed at
                // the wrong index shows.
                use.get()->getParameterHandler().setParameterValue (i, (float) i / (float) numAdded);
            }
        });
        other.join();

        // The thread has been joined, so each parameter must by now hold its own value; index 24,
        // for example, holds 0.5.
        for (int i = 0; i < numAdded; ++i)
            EXPECT_FLOAT_EQ ((float) root->getParameterHeld (i)->getValue(), (float) i / (float) numAdded) << reader.what << " " << i;
    }
}
} // namespace patchgraph::test
