/*
 * Exercises the routing manager, which finds or makes named slots of two types. A cable keeps one
 * number between 0 and 1 and passes it to its attached targets; a signal keeps one block of audio
 * from a single sender, whose specs must be connected before receivers are accepted and blocks are
 * written. Further tests cover slot colours, the conversion of values for OSC, cables that feed
 * each other, and the runtime record through which compiled nodes join a cable. Some of them use a
 * second thread, because slots and target lists are reached from several.
 */
#include "patchgraph/core/routing/GlobalRoutingManager.h"
#include "patchgraph/core/tests/NetworkTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/OutsideNumbers.h"

#include <thread>

namespace patchgraph::test
{
namespace
{
using Manager = routing::GlobalRoutingManager;
using SlotType = Manager::SlotType;

/** A cable target that records what it hears. */
struct Recorder : public Manager::CableTargetBase
{
    // Each delivery is appended, so a test can check how often a value came as well as what it
    // was.
    void sendValue (double v) override { values.add (v); }
    juce::String getDisplayId() const override { return "recorder"; }
    juce::Array<double> values;
};

/** Records every slot-list announcement. */
struct ListListener
{
    // One string per announcement, made of the type's number and the ids, such as "0:A,a".
    juce::StringArray heard;
    JUCE_DECLARE_WEAK_REFERENCEABLE (ListListener)
};

/** A planar block over its own buffer. */
struct Block
{
    // The view points into this object's own buffer, so it holds as long as the buffer is neither
    // resized nor destroyed, and a copied Block would still point at the first one's samples.
    Block (int numChannels, int numSamples) : buffer (numChannels, numSamples)
    {
        // JUCE leaves the samples of a newly sized buffer undefined, so they are zeroed before
        // use.
        buffer.clear();
        data.channels = buffer.getArrayOfWritePointers();
        data.numChannels = numChannels;
        data.numSamples = numSamples;
    }

    juce::AudioBuffer<float> buffer;
    BlockData data;
};

ProcessSpecs specsOf (int blockSize, int numChannels, double rate = 44100.0)
{
    ProcessSpecs s;
    s.sampleRate = rate;
    s.blockSize = blockSize;
    s.numChannels = numChannels;
    return s;
}

class GlobalRoutingManagerTest : public NetworkTest
{
protected:
    // Reads the manager the controller already holds and does not make one, so one has to exist by
    // then.
    Manager& manager() { return *dynamic_cast<Manager*> (mc.getGlobalRoutingManager()); }

    // Two nodes that stand for a sender and a reader of signals.
    NodeBase* node (const juce::String& id)
    {
        // Loaded on first use and kept, so asking for the same id again gives the same node. The
        // signal tests rely on this, since a signal knows its sender by the node's address.
        if (network == nullptr)
            network = load (makeChain ("nodes", { makeNode ("core.test_gain", "a"), makeNode ("core.test_gain", "b"), makeNode ("core.test_gain", "c") }));

        return network->getNodeWithId (id);
    }

    DspNetwork* network = nullptr;
};
} // namespace

TEST_F (GlobalRoutingManagerTest, ObtainGivesOneManagerPerInstanceWhateverTheThread)
{
    // A second controller of its own, so that the two threads race to make its manager.
    norvo::test::TestController other;
    Manager::Ptr fromThreads[2];
    // Each thread writes its own array element, and the joins come before the reads, so the test
    // adds no race to the one it looks at.
    std::thread t1 ([&] { fromThreads[0] = Manager::obtain (&other); });
    std::thread t2 ([&] { fromThreads[1] = Manager::obtain (&other); });
    t1.join();
    t2.join();

    ASSERT_NE (fromThreads[0], nullptr);
    EXPECT_EQ (fromThreads[0], fromThreads[1]);
    EXPECT_EQ (other.getGlobalRoutingManager(), fromThreads[0].get());
    EXPECT_EQ (Manager::obtain (&mc).get(), &manager());
    EXPECT_NE (Manager::obtain (&mc).get(), fromThreads[0].get());
}

TEST_F (GlobalRoutingManagerTest, SlotsAreFoundByExactIdAndAnnouncedOnceWhenMade)
{
    ListListener listener;
    manager().slotListBroadcaster.addListener (
        listener, [] (ListListener& l, SlotType t, juce::StringArray ids) { l.heard.add (juce::String ((int) t) + ":" + ids.joinIntoString (",")); }, false);

    // Held to the end of the test. After the slot is removed from the manager this pointer keeps
    // it alive, so a slot made later cannot get the same address and the last comparison is
    // meaningful.
    auto a = manager().findOrCreateSlot ("A", SlotType::Cable);
    EXPECT_EQ (manager().findOrCreateSlot ("A", SlotType::Cable), a);
    auto lower = manager().findOrCreateSlot ("a", SlotType::Cable);
    auto signalA = manager().findOrCreateSlot ("A", SlotType::Signal);

    // Case counts in an id, and each type has its own set of ids, so "A", "a" and the signal "A"
    // are three slots.
    EXPECT_NE (lower, a);
    EXPECT_NE (signalA, a);
    EXPECT_NE (dynamic_cast<Manager::Signal*> (signalA.get()), nullptr);
    // Four calls give three announcements, since finding an existing slot says nothing. Each one
    // lists all ids of its own type, not just the new one.
    EXPECT_EQ (listener.heard, juce::StringArray ({ "0:A", "0:A,a", "1:A" }));

    // Nothing removed, nothing said; a removal sends what is left, in order.
    Recorder keep;
    // A target makes "a" count as connected, so the removal drops "A" alone.
    manager().getCable ("a")->attachTarget (&keep);
    manager().removeUnconnectedSlots (SlotType::Cable);
    EXPECT_EQ (listener.heard.size(), 4);
    EXPECT_EQ (listener.heard[3], "0:a");
    manager().removeUnconnectedSlots (SlotType::Cable);
    EXPECT_EQ (listener.heard.size(), 4);

    // A removed slot stays valid for its holder; asking again makes a new one.
    EXPECT_NE (manager().findOrCreateSlot ("A", SlotType::Cable), a);
    // The listener is a local object, so it is taken off before it goes out of scope.
    manager().slotListBroadcaster.removeListener (listener);
}

TEST_F (GlobalRoutingManagerTest, CablesClampSkipTheSourceAndHandAttachedTargetsTheirValue)
{
    auto cable = manager().getCable ("c");
    Recorder source, other;

    cable->attachTarget (&source);
    cable->attachTarget (&other);
    // Attaching a target again does not list it twice, but it is sent the current value again,
    // hence two zeros below.
    cable->attachTarget (&other);
    EXPECT_EQ (cable->getNumTargets(), 2);
    EXPECT_EQ (other.values, juce::Array<double> ({ 0.0, 0.0 }));

    struct Case
    {
        double sent, stored;
    };

    for (auto c : { Case { 1.7, 1.0 }, Case { -0.2, 0.0 }, Case { 0.25, 0.25 }, Case { std::nan (""), 0.0 } })
    {
        // The source's list is left uncleared on purpose, as it is checked after the loop.
        other.values.clearQuick();
        cable->sendValueFrom (&source, c.sent);
        EXPECT_EQ (cable->getValue(), c.stored) << c.sent;
        // Targets are given the value after clamping, so 1.7 arrives as 1.0 and NaN as 0.0.
        EXPECT_EQ (other.values, juce::Array<double> ({ c.stored })) << c.sent;
    }

    // The one zero dates from attaching; the four sends that named this target as their source
    // passed it by.
    EXPECT_EQ (source.values, juce::Array<double> ({ 0.0 }));

    {
        // The cable holds its targets weakly. When this one is destroyed its entry stays in the
        // list as null until a detach with null clears it out.
        Recorder gone;
        cable->attachTarget (&gone);
    }

    EXPECT_TRUE (cable->containsTarget (nullptr));
    cable->detachTarget (nullptr);
    EXPECT_FALSE (cable->containsTarget (nullptr));
    EXPECT_TRUE (cable->containsTarget (&other));
    EXPECT_EQ (cable->getRuntimeHash(), (int) routing::hashSlotId ("c"));
    // The hash multiplies by 31 and adds each character: 97 * 961 + 98 * 31 + 99 = 96354.
    EXPECT_EQ (routing::hashSlotId ("abc"), 96354u);
}

TEST_F (GlobalRoutingManagerTest, SlotColoursFollowTheIdHash)
{
    // The hash of a short id leaves the top byte at zero, which as a colour would be fully
    // transparent, so the alpha is set explicitly.
    const auto expected = juce::Colour (routing::hashSlotId ("A")).withSaturation (0.6f).withAlpha ((juce::uint8) 0xFF).withBrightness (0.7f).getARGB();
    EXPECT_EQ (routing::getSlotColour ("A"), expected);
    EXPECT_EQ (routing::getSlotColour (""), 0u);
    EXPECT_EQ (routing::getSlotColour ("A") >> 24, 0xFFu);

    juce::ValueTree t ("Node");
    routing::storeSlotColour (t, "A", nullptr);
    EXPECT_EQ ((juce::int64) t[NetworkKeys::NodeColour], (juce::int64) expected);
    // With full alpha the top bit is set, so the colour would turn negative if it were stored as a
    // signed 32-bit number.
    EXPECT_GT ((juce::int64) t[NetworkKeys::NodeColour], 0);
}

TEST_F (GlobalRoutingManagerTest, ASignalHasOneSenderAndChecksItsReaders)
{
    auto signal = manager().getSignal ("s");

    // A receiver is measured against the sender's specs, so without a sender it is turned away.
    EXPECT_EQ (signal->connectReceiver (node ("b"), specsOf (512, 2)).getErrorMessage(), "Unconnected");
    EXPECT_TRUE (signal->connectSender (node ("a"), specsOf (256, 2)).wasOk());
    EXPECT_EQ (signal->connectSender (node ("c"), specsOf (256, 2)).getErrorMessage(), "Slot already has a send node");
    EXPECT_TRUE (signal->isWrittenBy (node ("a")));

    struct Case
    {
        ProcessSpecs reader;
        juce::String message;
    };

    // The sender runs blocks of 256 with 2 channels at 44100. A larger reader block is refused
    // while a smaller one such as 128 is fine, so the channel and rate cases use 128 to get past
    // the block size check.
    for (const auto& c : { Case { specsOf (512, 2), "**Blocksize mismatch**:  \n`512` (expected: `256`)" },
                           Case { specsOf (128, 1), "**Channel amount mismatch**:  \n`1` (expected: `2`)" },
                           Case { specsOf (128, 2, 48000.0), "**Samplerate mismatch**:  \n`48000` (expected: `44100`)" },
                           Case { specsOf (128, 2), "" } })
        EXPECT_EQ (signal->connectReceiver (node ("b"), c.reader).getErrorMessage(), c.message);

    // The same node has tried five times and passed once, which leaves one receiver.
    EXPECT_EQ (signal->getNumReceivers(), 1);
    EXPECT_TRUE (signal->isConnected());

    // Once the first sender leaves, the second one is taken.
    EXPECT_TRUE (signal->connectSender (nullptr, {}).wasOk());
    // A null sender with empty specs releases the slot, and the signal is unprepared until the
    // next sender connects.
    EXPECT_FALSE (signal->isPrepared());
    EXPECT_TRUE (signal->connectSender (node ("c"), specsOf (256, 2)).wasOk());
}

TEST_F (GlobalRoutingManagerTest, SignalsOfEveryChannelCountUpTo16CarryEachChannel)
{
    auto signal = manager().getSignal ("wide");

    for (int numChannels = 1; numChannels <= 16; ++numChannels)
    {
        // The sender already in place may connect again with new specs, which adapts the signal to
        // one more channel on each pass; a different node would be refused.
        ASSERT_TRUE (signal->connectSender (node ("a"), specsOf (64, numChannels)).wasOk());

        Block in (numChannels, 64), out (numChannels, 64);

        // Each channel carries its own number, so swapped or repeated channels would show.
        for (int c = 0; c < numChannels; ++c)
            in.buffer.setSample (c, 10, (float) (c + 1));

        signal->writeBlock (in.data, 0.5f);
        // The return value is the position for the next read. Reading all 64 samples from 0 ends
        // at the block's end, which wraps to 0.
        EXPECT_EQ (signal->readInto (out.data, 0, 1.0f), 0);

        for (int c = 0; c < numChannels; ++c)
        {
            EXPECT_EQ (out.buffer.getSample (c, 10), 0.5f * (float) (c + 1)) << numChannels << " channels, channel " << c;
            // The peak is measured after the write gain, so channel 3 with an input of 4 reports
            // 2.
            EXPECT_EQ (signal->getPeak (c), 0.5f * (float) (c + 1));
        }
    }
}

TEST_F (GlobalRoutingManagerTest, ReadsWrapInsideTheWrittenBlockFromAnyPosition)
{
    auto signal = manager().getSignal ("ramp");
    ASSERT_TRUE (signal->connectSender (node ("a"), specsOf (256, 1)).wasOk());

    Block in (1, 256);

    // Each sample holds its own index, so a value read back tells where it came from. Floats hold
    // these whole numbers exactly.
    for (int i = 0; i < 256; ++i)
        in.buffer.setSample (0, i, (float) i);

    signal->writeBlock (in.data, 1.0f);

    struct Case
    {
        // The length and start of a read, the index its first sample must come from, and the
        // position it must return.
        int blockSize, position, firstSample, nextPosition;
    };

    // 128 alternates halves; 192 does not divide 256 and wraps; a note-on position far past the
    // block (or negative) is taken modulo the block.
    for (auto c : { Case { 128, 0, 0, 128 }, Case { 128, 128, 128, 0 }, Case { 192, 0, 0, 192 }, Case { 192, 192, 192, 128 },
                    Case { 64, 1000, 1000 % 256, (1000 % 256 + 64) % 256 }, Case { 64, -3, 253, 61 }, Case { 300, 10, 10, 54 } })
    {
        // Position 1000 starts at 1000 % 256 = 232 and ends at 296 - 256 = 40. For -3 the start
        // must be 253, which the plain C++ remainder would not give. A read of 300 from 10 passes
        // the end once and stops at 310 - 256 = 54, so one read may be longer than the written
        // block.
        Block out (1, c.blockSize);
        EXPECT_EQ (signal->readInto (out.data, c.position, 1.0f), c.nextPosition) << c.blockSize << " at " << c.position;
        EXPECT_EQ (out.buffer.getSample (0, 0), (float) c.firstSample);

        for (int i = 0; i < c.blockSize; ++i)
            ASSERT_EQ (out.buffer.getSample (0, i), (float) (((c.firstSample + i) % 256))) << c.blockSize << " at " << c.position << ", sample " << i;
    }
}

TEST_F (GlobalRoutingManagerTest, TheSignalPathAllocatesNothingAndClearsToSilence)
{
    auto signal = manager().getSignal ("rt");
    ASSERT_TRUE (signal->connectSender (node ("a"), specsOf (512, 2)).wasOk());
    // Both blocks are made before counting starts, so their own memory does not enter the count.
    Block in (2, 512), out (2, 512);
    in.buffer.setSample (0, 0, 1.0f);

    EXPECT_EQ (norvo::test::countAllocations ([&] {
                   signal->writeBlock (in.data, 1.0f);
                   signal->readInto (out.data, 0, 1.0f);
               }),
               0);
    EXPECT_EQ (out.buffer.getSample (0, 0), 1.0f);

    // Clearing leaves silence to read.
    out.buffer.clear();
    EXPECT_EQ (norvo::test::countAllocations ([&] { signal->clear(); }), 0);
    signal->readInto (out.data, 0, 1.0f);
    EXPECT_EQ (out.buffer.getSample (0, 0), 0.0f);
}

TEST_F (GlobalRoutingManagerTest, OSCValuesMapOntoRangesBothWays)
{
    struct Case
    {
        ParameterRange range;
        bool inverted;
        double normalised, osc;
    };

    // Builds a range from start, end, step and skew; the inversion flag is a member and has to be
    // set separately.
    const auto ranged = [] (double s, double e, double interval, double skew, bool inverted) {
        ParameterRange r (s, e, interval, skew);
        r.inverted = inverted;
        return r;
    };

    // Inversion mirrors the input, so 0.25 on 0 to 100 gives 75, and with a step of 10 that comes
    // out as 70. A skew of 2 takes the square root, turning 0.25 into 0.5. Steps count from the
    // range's start, so 0.5 is itself a step in the last case.
    for (const auto& c : { Case { ranged (0, 100, 0, 1, true), true, 0.25, 75.0 }, Case { ranged (0, 100, 10, 1, true), true, 0.25, 70.0 },
                           Case { ranged (0, 1, 0, 2, false), false, 0.25, 0.5 }, Case { ranged (0, 100, 0, 1, false), false, 0.5, 50.0 },
                           Case { ranged (0.5, 10.5, 1, 1, false), false, 0.0, 0.5 } })
        EXPECT_NEAR (Manager::convertToOSC (c.range, false, c.normalised), c.osc, 1e-9) << c.osc;

    // With the second argument true the normalised value goes out as it is, and the range is not
    // applied.
    EXPECT_EQ (Manager::convertToOSC (ranged (0, 100, 0, 1, false), true, 0.25), 0.25);
    EXPECT_NEAR (Manager::convertFromOSC (ranged (0, 100, 0, 1, false), 25.0), 0.25, 1e-12);
    EXPECT_NEAR (Manager::convertFromOSC (ranged (0, 100, 0, 1, true), 25.0), 0.75, 1e-12);
    // 57 goes to the step at 50, which is 0.5 of the range, not to the nearer 60.
    EXPECT_NEAR (Manager::convertFromOSC (ranged (0, 100, 10, 1, false), 57.0), 0.5, 1e-12);
    // Counted from 0.5, the value 1.5 is exactly one step of ten, hence 0.1. Steps counted from
    // zero would miss it.
    EXPECT_NEAR (Manager::convertFromOSC (ranged (0.5, 10.5, 1, 1, false), 1.5), 0.1, 1e-12);

    // Numbers with a fraction type go out as 32-bit floats, integers as 32-bit integers. A bool
    // has no type of its own here and is sent as the integer 1.
    juce::OSCMessage m ("/x");
    Manager::addOSCValue (m, 0.5);
    Manager::addOSCValue (m, 3);
    Manager::addOSCValue (m, true);
    Manager::addOSCValue (m, "text");
    EXPECT_TRUE (m[0].isFloat32());
    EXPECT_EQ (m[1].getInt32(), 3);
    EXPECT_EQ (m[2].getInt32(), 1);
    EXPECT_EQ (m[3].getString(), "text");

    for (const auto& bad : { juce::var(), juce::var (juce::Array<juce::var>()), juce::var (new juce::DynamicObject()) })
    {
        try
        {
            // The error is thrown as a juce::String, so the catch names that type; anything else
            // thrown would leave the loop and fail the test.
            Manager::addOSCValue (m, bad);
            ADD_FAILURE() << "no error for " << bad.toString();
        }
        catch (const juce::String& e)
        {
            EXPECT_EQ (e, "illegal var type for OSC data");
        }
    }
}

TEST_F (GlobalRoutingManagerTest, ScriptNumbersPastAFloatsRangeGoOutAsTheLargestFloat)
{
    constexpr auto largest = std::numeric_limits<float>::max();

    for (const auto& n : brindle::test::outsideNumbers())
    {
        SCOPED_TRACE (n.script);
        juce::OSCMessage m ("/x");
        Manager::addOSCValue (m, n.value);
        ASSERT_EQ (m.size(), 1);

        // Some of the listed values are text, which goes out unchanged and has no float to
        // compare.
        if (n.value.isString())
        {
            EXPECT_EQ (m[0].getString(), n.value.toString());
            continue;
        }

        ASSERT_TRUE (m[0].isFloat32());
        const auto d = (double) n.value;
        const auto sent = m[0].getFloat32();

        // NaN is dealt with first because it compares unequal to itself and would fail the last
        // check. Infinity counts as past the range and goes out as the largest float with its
        // sign.
        if (std::isnan (d))
            EXPECT_TRUE (std::isnan (sent));
        else if (std::abs (d) > (double) largest)
            EXPECT_EQ (sent, d > 0.0 ? largest : -largest);
        else
            EXPECT_EQ (sent, (float) d);
    }
}
} // namespace patchgraph::test

namespace patchgraph::test
{
namespace
{
// A target that sends what it hears on to another cable, as a script callback may.
struct Forwarder : public Manager::CableTargetBase
{
    void sendValue (double v) override
    {
        // Counted before passing on, so a delivery is included even when the send it starts is
        // cut. That send runs inside this one, which is how a cycle of cables grows the stack.
        ++heard;

        if (next != nullptr)
            next->sendValueFrom (this, v);
    }

    juce::String getDisplayId() const override { return "forwarder"; }
    Manager::Cable* next = nullptr;
    int heard = 0;
};
} // namespace

// Two cables that feed each other (and one that feeds itself) deliver to a depth and stop there
// instead of running the stack out; the cut is counted for the console.
TEST_F (GlobalRoutingManagerTest, CablesInACycleStopAtTheDeliveryDepth)
{
    auto a = manager().getCable ("a");
    auto b = manager().getCable ("b");
    Forwarder toB, toA;
    Recorder listener;
    // The loop runs from a through toB to b, and from b through toA back to a. Both links are set
    // before attaching.
    toB.next = b.get();
    toA.next = a.get();
    a->attachTarget (&toB);
    b->attachTarget (&toA);
    b->attachTarget (&listener);
    // Attaching delivers the current value, and the second attach already closes the loop, so the
    // counts gathered so far are reset here and the cuts so far are noted below.
    toB.heard = toA.heard = 0;
    listener.values.clearQuick();
    const auto cutWhileAttaching = a->getNumCutDeliveries() + b->getNumCutDeliveries();

    a->sendValueFrom (nullptr, 0.5);

    EXPECT_EQ (a->getValue(), 0.5);
    EXPECT_EQ (b->getValue(), 0.5);
    // Each nested delivery reaches one forwarder, so the two counts together give the depth that
    // was reached.
    EXPECT_EQ (toB.heard + toA.heard, Manager::Cable::maxDeliveryDepth);
    EXPECT_FALSE (listener.values.isEmpty());
    EXPECT_EQ (listener.values.getLast(), 0.5);
    // The sum is compared because the depth decides which of the two cables makes the cut.
    EXPECT_EQ (a->getNumCutDeliveries() + b->getNumCutDeliveries(), cutWhileAttaching + 1);

    a->detachTarget (&toB);
    b->detachTarget (&toA);
    const auto before = b->getNumCutDeliveries();
    b->sendValueFrom (nullptr, 0.25);
    EXPECT_EQ (listener.values.getLast(), 0.25);
    EXPECT_EQ (b->getNumCutDeliveries(), before) << "without the cycle nothing is cut";
}

// A compiled node reaches a cable through the record the cable makes: it registers its own target
// with the record's connect function, and a value the node sends goes to every target, its own too.
TEST_F (GlobalRoutingManagerTest, ACablesRuntimeRecordConnectsTargetsThroughOneRuntimeEntry)
{
    // Not a cable target: it can reach the cable solely through the functions in the connection
    // record.
    struct RuntimeRecorder : public norvo::runtime_target::target_base
    {
        void onValue (double v) override { values.add (v); }
        juce::Array<double> values;
    };

    auto cable = manager().getCable ("c");
    Recorder other;
    cable->attachTarget (&other);

    const auto c = cable->createConnection();
    EXPECT_EQ ((int) c.targetType, 2);
    EXPECT_EQ (c.sourceHash, (int) routing::hashSlotId ("c"));
    // The cast picks the base the record points to, whose address within the cable may differ from
    // the cable's own.
    EXPECT_EQ (c.source, static_cast<norvo::runtime_target::source_base*> (cable.get()));
    ASSERT_TRUE (c.connectFunction != nullptr && c.disconnectFunction != nullptr && c.valueFunction != nullptr);

    const auto displayIds = [&cable] {
        juce::StringArray ids;

        // The list can hold null for a target that has been destroyed, so each entry is tested
        // before its name is read.
        for (auto& t : cable->getTargetList())
            ids.add (t != nullptr ? t->getDisplayId() : "gone");

        return ids;
    };

    RuntimeRecorder first, second;
    EXPECT_TRUE (c.connectFunction (c.source, &first));
    EXPECT_FALSE (c.connectFunction (c.source, &first));
    EXPECT_TRUE (c.connectFunction (c.source, &second));
    // The two runtime targets appear as one entry that carries their number, next to the ordinary
    // target.
    EXPECT_EQ (displayIds(), juce::StringArray ({ "recorder", "RuntimeTargets (2)" }));

    cable->sendValueFrom (&other, 0.25);
    // Just the value sent is there, with no zero before it: unlike attachTarget, connecting
    // through the record does not deliver the current value.
    EXPECT_EQ (first.values, juce::Array<double> ({ 0.25 }));

    other.values.clearQuick();
    // This path has no source to skip, and it clamps as the other does, so 1.7 reaches all three
    // listeners as 1.0.
    c.valueFunction (c.source, 1.7);
    EXPECT_EQ (cable->getValue(), 1.0);
    EXPECT_EQ (other.values, juce::Array<double> ({ 1.0 }));
    EXPECT_EQ (first.values, juce::Array<double> ({ 0.25, 1.0 }));
    EXPECT_EQ (second.values, juce::Array<double> ({ 0.25, 1.0 }));

    EXPECT_TRUE (c.disconnectFunction (c.source, &first));
    EXPECT_FALSE (c.disconnectFunction (c.source, &first));
    EXPECT_TRUE (c.disconnectFunction (c.source, &second));
    EXPECT_EQ (displayIds(), juce::StringArray ({ "recorder", "RuntimeTargets (0)" }));

    // The runtime entry stays: a cable that runtime nodes used is never dropped as unused.
    cable->detachTarget (&other);
    // The ordinary target is gone by now, so the empty runtime entry is what keeps the cable from
    // being removed.
    manager().removeUnconnectedSlots (SlotType::Cable);
    EXPECT_TRUE (manager().getSlotIds (SlotType::Cable).contains ("c"));

    // A disconnect that comes first makes the entry too, and removes nothing.
    auto fresh = manager().getCable ("d");
    const auto d = fresh->createConnection();
    // The target was never connected to this cable, so the result is false, yet the call leaves
    // the cable with one target, the runtime entry.
    EXPECT_FALSE (d.disconnectFunction (d.source, &first));
    EXPECT_EQ (fresh->getNumTargets(), 1);
}

// Compiled nodes join and leave a cable on one thread (a network made on a script's thread) while
// a routing view lists the cable's targets on another: the runtime entry names a count it had, and
// the last one once the joining ends.
TEST_F (GlobalRoutingManagerTest, TheRuntimeEntryNamesItsCountWholeWhileNodesJoinAndLeaveOnAnotherThread)
{
    struct Silent : public norvo::runtime_target::target_base
    {
        void onValue (double) override {}
    };

    auto cable = manager().getCable ("c");
    const auto c = cable->createConnection();
    Silent node;
    std::atomic<bool> done { false };

    // The pairs swing the count between 0 and 1. The connect after the loop fixes it at 1 before
    // the flag is raised, which is what the final listing expects.
    std::thread joining ([&] {
        for (int i = 0; i < 2000; ++i)
        {
            c.connectFunction (c.source, &node);
            c.disconnectFunction (c.source, &node);
        }

        c.connectFunction (c.source, &node);
        done = true;
    });

    // Collected and read on the main thread alone, so the list itself needs no lock.
    juce::StringArray seen;

    const auto listTargets = [&] {
        for (auto& t : cable->getTargetList())
            if (t != nullptr)
                seen.addIfNotAlreadyThere (t->getDisplayId());
    };

    while (! done.load())
        listTargets();

    joining.join();
    // Timing decides which of the two names was seen, and removing an absent one does nothing.
    // Whatever is left is a name the entry never had.
    seen.removeString ("RuntimeTargets (0)");
    seen.removeString ("RuntimeTargets (1)");
    EXPECT_TRUE (seen.isEmpty()) << seen.joinIntoString (", ");

    // Listed again after the join, since the loop above may have ended before it saw the last
    // count.
    seen.clear();
    listTargets();
    EXPECT_EQ (seen, juce::StringArray ({ "RuntimeTargets (1)" }));
}
} // namespace patchgraph::test
