/*
 * Drives the modulation bridges, the recorder and the stretch player through hosted networks, with
 * some tests swapping or deleting data on a second thread while blocks are processed. The bridges
 * read a container's records at a position that moves with each block, so the records hold ramps
 * that give the position away. The recorder fills a buffer while processing, and its timer tick
 * builds that buffer and hands a full one to the file, which is why tests tick by hand between the
 * steps. The stretch player reads loops written to a temporary folder, with the host tempo set
 * before the loop is loaded.
 */
#include "engine/core/tests/ProcessorTestHost.h"
#include "engine/modules/synths/GlobalModulatorContainer.h"
#include "engine/modules/tests/SynthTestSupport.h"
#include "patchgraph/nodes/core/ModulationBridges.h"
#include "patchgraph/nodes/core/Recorder.h"
#include "patchgraph/nodes/core/StretchPlayer.h"
#include "patchgraph/nodes/tests/NodeTestSupport.h"
#include "tests/support/MadeOnAWorker.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

namespace patchgraph::test
{
namespace
{
using Event = norvo::NorvoEvent;

/** A voice-start modulator whose pending value the test sets. */
struct PendingModulator : public norvo::test::TestVelocityModulator
{
    // Modulation is named here although it is no direct base: a virtual base is initialised by the
    // most derived class, so the call inside TestVelocityModulator does not count.
    PendingModulator (norvo::ProcessorModelHost* host, const juce::String& id)
        : Modulation (norvo::Modulation::GainMode), TestVelocityModulator (host, id, 256, norvo::Modulation::GainMode)
    {
    }

    using TestVelocityModulator::setPendingValue;
};

/** A real master chain with a global modulator container that holds a voice-start and a
    time-variant modulator, and a network hosted below it. */
class BridgeTest : public ::testing::Test
{
protected:
    // The order in which the modulators are added fixes what the Index parameter selects: 0 is the
    // velocity modulator, 1 the LFO. Both belong to the container's chain, so the test keeps plain
    // pointers to them.
    BridgeTest()
    {
        nodes::installFactories();
        smc.prepareToPlay (44100.0, 256);

        auto* factory = smc.chain->getFactoryType();
        auto* p = factory->createProcessor (factory->getProcessorTypeIndex (norvo::SynthTypeIds::GlobalModulatorContainer), "Global");
        EXPECT_TRUE (smc.chain->getHandler()->add (p, nullptr));
        container = dynamic_cast<norvo::GlobalModulatorContainer*> (p);

        auto* handler = container->getGainChain().getHandler();
        velocity = new PendingModulator (&smc, "Velocity");
        lfo = new norvo::test::TestLevelModulator (&smc, "LFO", norvo::Modulation::GainMode);
        EXPECT_TRUE (handler->add (velocity, nullptr));
        EXPECT_TRUE (handler->add (lfo, nullptr));
        container->prepareToPlay (44100.0, 256);

        // The ramp stores i / 1000 at sample i, so a value read by a bridge gives its position:
        // 0.1 means sample 100.
        auto* buffer = &container->getTimeVariantRecords()[0]->buffer;
        for (int i = 0; i < buffer->getNumSamples(); ++i)
            buffer->setSample (0, i, (float) i / 1000.0f);
    }

    // Builds a network with the one node "m" and prepares it with blocks of 512, twice the host's
    // 256. The position wrap is thereby seen to follow the host's block length and not the
    // network's.
    DspNetwork* bridge (const char* path, double rate = 44100.0)
    {
        auto* n = new DspNetwork (&holder, makeNetworkTree ("b", makeChain ("b", { makeNode (path, "m") })), false);
        holder.addNetwork (n);
        holder.setActiveNetwork (n);
        n->setNumChannels (2);
        n->prepareToPlay (rate, 512.0);
        return n;
    }

    // The cast from the wrapped object is unchecked, so this may only be used on networks whose
    // node "m" is one of the bridges.
    static core::norvo_mod_base& node (DspNetwork& n)
    {
        return *static_cast<core::norvo_mod_base*> (dynamic_cast<WrapperNode*> (n.getNodeWithId ("m"))->getWrappedObject());
    }

    static void setParameterTo (DspNetwork& n, double index) { n.getNodeWithId ("m")->getParameterFromName ("Index")->setValueSync (index); }

    // The value is read after the block, so it belongs to the position the block has moved to: the
    // first 100 samples at a step of 1 return the record at sample 100.
    static float processBlock (DspNetwork& n, int numSamples)
    {
        TestBlock b (2, numSamples);
        auto d = b.data();
        node (n).process (d);
        return node (n).getVoiceValue (0);
    }

    // Declared before holder, which is built from it, and so destroyed after it.
    norvo::test::SynthTestController smc;
    TestHolder holder { smc };
    norvo::GlobalModulatorContainer* container = nullptr;
    PendingModulator* velocity = nullptr;
    norvo::test::TestLevelModulator* lfo = nullptr;
};

TEST_F (BridgeTest, ATimeVariantModulatorIsReadAtAPositionThatKeepsMovingAfterANewHostBlockLength)
{
    auto* n = bridge ("core.global_mod");
    setParameterTo (*n, 1.0);
    auto& m = node (*n);
    // Node and container run at the same rate, so a position moves one recorded sample per
    // processed sample.
    EXPECT_EQ (m.getPositionDelta(), 1.0);
    EXPECT_EQ (m.getPositionWrap(), 256.0);

    EXPECT_FLOAT_EQ (processBlock (*n, 100), 0.1f);
    EXPECT_FLOAT_EQ (processBlock (*n, 100), 0.2f);

    // The host's blocks get shorter: the wrap follows, the step stays.
    smc.getBlocksizeBroadcaster().sendMessage (juce::sendNotificationSync, 128);
    EXPECT_EQ (m.getPositionDelta(), 1.0);
    EXPECT_EQ (m.getPositionWrap(), 128.0);
    EXPECT_FLOAT_EQ (processBlock (*n, 100), 0.044f) << "fmod (200 + 100, 128) = 44";
    // From 44 the next 100 samples lead to 144, which wraps at 128 to 16.
    EXPECT_FLOAT_EQ (processBlock (*n, 100), 0.016f);
}

TEST_F (BridgeTest, AReadHalfASampleBeforeTheWrapStaysInsideTheBuffer)
{
    // At twice the container's rate a position moves half a sample per sample.
    auto* n = bridge ("core.global_mod", 88200.0);
    setParameterTo (*n, 1.0);
    EXPECT_EQ (node (*n).getPositionDelta(), 0.5);
    // 511 samples at half a step end at 255.5. Rounding alone would give index 256, one past the
    // end, so the read is held at 255, whose ramp value is 0.255.
    EXPECT_FLOAT_EQ (processBlock (*n, 511), 0.255f) << "255.5 rounds to 256, read as the last sample";
}

TEST_F (BridgeTest, AVoiceStartModulatorGivesItsPendingValueElseTheValueOfTheVoicesNote)
{
    auto* n = bridge ("core.global_mod");
    setParameterTo (*n, 0.0);

    // A pending value wins over the values stored by note. A negative one, as set further down,
    // stands for none pending.
    velocity->setPendingValue (0.7f);
    EXPECT_FLOAT_EQ (processBlock (*n, 64), 0.7f);

    velocity->setPendingValue (-1.0f);
    container->getVoiceStartRecords()[0]->valuesByNote[62] = 0.25f;
    Event on (Event::Type::NoteOn, 60, 100);
    // The record is looked up by the transposed note: 60 + 2 = 62, the one slot that was given
    // 0.25.
    on.setTransposeAmount (2);
    node (*n).handleEvent (on);
    EXPECT_FLOAT_EQ (processBlock (*n, 64), 0.25f);

    // An index past the chain names no modulator: it reads 0.
    setParameterTo (*n, 3.0);
    EXPECT_FLOAT_EQ (processBlock (*n, 64), 0.0f);
}

TEST_F (BridgeTest, PitchAndExtraModulationReportTheirWrongHostsAndGiveZero)
{
    const struct
    {
        const char* path;
        const char* message;
        bool underTheMasterChain;
    } cases[] = { { "core.pitch_mod", "the pitch_mod node must only be used in a sound generator with a pitch chain", false },
                  { "core.pitch_mod", "the pitch_mod node cannot be used in a container", true },
                  { "core.extra_mod", "the extra_mod node must only be used in a patchgraph synthesiser", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        // The parent is set before the network is built, because the message is expected as soon
        // as the node has been made and prepared. No parent and a master chain parent lead to
        // different messages for pitch_mod.
        holder.setParentProcessor (c.underTheMasterChain ? smc.chain.get() : nullptr);
        auto* n = bridge (c.path);
        EXPECT_TRUE (n->getErrorHandler().getErrorMessage (n->getNodeWithId ("m")).contains (c.message));
        // A pitch_mod below the master chain reads 1, while the other two cases read 0.
        EXPECT_FLOAT_EQ (processBlock (*n, 64), c.underTheMasterChain && juce::String (c.path) == "core.pitch_mod" ? 1.0f : 0.0f);
    }

    auto* n = bridge ("core.extra_mod");
    auto& extra = *static_cast<core::extra_mod*> (&node (*n));
    const struct
    {
        double index;
        // The indices run in this order on one node. 0.6 rounds to 1 and selects chain 3, and 2
        // lies past the last choice and gives chain 2. NaN comes after 0.6, so the 3 expected for
        // it is also the chain already selected.
        int chain;
    } indices[] = { { 1.0, 3 }, { 0.0, 2 }, { 2.0, 2 }, { 0.6, 3 }, { std::nan (""), 3 } };

    for (const auto& c : indices)
    {
        extra.setIndex (c.index);
        EXPECT_EQ (extra.getChainIndex(), c.chain) << c.index;
    }
}

// The index is set on the audio thread, as a modulated parameter is, while a builder deletes the
// container on its thread: the node reads the container whole or not at all, and gives 0 once
// it is gone.
TEST_F (BridgeTest, AContainerDeletedElsewhereWhileTheAudioSetsTheIndexIsReadNoMore)
{
    auto* n = bridge ("core.global_mod");
    auto& m = *static_cast<core::global_mod*> (&node (*n));
    velocity->setPendingValue (0.5f);

    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 };
    // Holds the last value read at index 0 only. The start value of -1 tells "not read yet" apart
    // from both results the test waits for, 0.5 and 0.
    std::atomic<float> readAtTheVelocity { -1.0f };

    std::thread audio ([&] {
        for (int i = 0; ! stop.load(); ++i)
        {
            // Alternating between 0 and 1 makes the node look its modulator up again in every
            // round, so that some lookups meet the deletion.
            m.setIndex ((double) (i % 2));
            const auto v = processBlock (*n, 64);

            if (i % 2 == 0)
                readAtTheVelocity.store (v);

            ++reads;
        }
    });

    // Waits at most about four seconds for 100 rounds and a first good read, so the deletion meets
    // a node that is known to be connected.
    for (int k = 0; k < 4000 && (reads.load() < 100 || readAtTheVelocity.load() != 0.5f); ++k)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    // This is an EXPECT because an ASSERT would return while the audio thread is still joinable,
    // and destroying such a thread ends the program.
    EXPECT_FLOAT_EQ (readAtTheVelocity.load(), 0.5f);

    std::thread builder ([this] { smc.chain->getHandler()->remove (container, true); });
    builder.join();
    // The modulators went with the container, so all three pointers now dangle and are cleared
    // together.
    container = nullptr;
    velocity = nullptr;
    lfo = nullptr;

    // A round may have begun before the deletion, so 100 more are awaited; about half of them read
    // index 0 and overwrite what was stored earlier.
    const int after = reads.load();

    for (int k = 0; k < 4000 && reads.load() < after + 100; ++k)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    stop = true;
    audio.join();

    EXPECT_EQ (readAtTheVelocity.load(), 0.0f);
    EXPECT_FALSE (m.isConnected());
}

// A script's thread deletes a network while the audio thread sends new host block lengths: the
// node leaves the broadcaster before it goes, and a lasting node takes the last length sent.
TEST_F (BridgeTest, ANodeDeletedWhileTheBlockSizeChangesLeavesTheBroadcasterAndTheLastingOneFollows)
{
    auto* lasting = bridge ("core.global_mod");
    // This network is not given to the holder, so the pointer here is what keeps it alive and
    // clearing it deletes the node.
    juce::ReferenceCountedObjectPtr<DspNetwork> doomed (
        new DspNetwork (&holder, makeNetworkTree ("d", makeChain ("d", { makeNode ("core.global_mod", "m") })), false));
    auto& blockSizes = smc.getBlocksizeBroadcaster();
    // Counted while both nodes are listening, so one fewer is expected after the deletion.
    const int listeners = blockSizes.getNumListeners();

    std::atomic<bool> stop { false };
    std::atomic<int> sends { 0 };

    // The last length goes out on the sending thread too: a send on the message thread would
    // prune what a gone node left behind.
    std::thread audio ([&] {
        for (int i = 0; ! stop.load(); ++i)
        {
            // The lengths stay between 64 and 127, so the 200 sent at the end cannot be mistaken
            // for one of them.
            blockSizes.sendMessage (juce::sendNotificationSync, 64 + i % 64);
            ++sends;
        }

        blockSizes.sendMessage (juce::sendNotificationSync, 200);
    });

    for (int k = 0; k < 4000 && sends.load() < 100; ++k)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    std::thread scripts ([&] { doomed = nullptr; });
    scripts.join();

    const int after = sends.load();

    for (int k = 0; k < 4000 && sends.load() < after + 100; ++k)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    stop = true;
    audio.join();

    // A wrap of 200 shows that the remaining node still heard the broadcaster after its neighbour
    // had left it.
    EXPECT_EQ (node (*lasting).getPositionWrap(), 200.0);
    EXPECT_EQ (blockSizes.getNumListeners(), listeners - 1) << "the deleted node is still listed";
}

TEST (GlobalModulationTest, WithoutAContainerItReportsAndGivesZero)
{
    nodes::installFactories();
    norvo::test::TestController mc;
    TestHolder holder { mc };
    auto* n = new DspNetwork (&holder, makeNetworkTree ("b", makeChain ("b", { makeNode ("core.global_mod", "m") })), false);
    holder.addNetwork (n);
    holder.setActiveNetwork (n);
    n->setNumChannels (2);
    n->prepareToPlay (44100.0, 512.0);

    auto* node = n->getNodeWithId ("m");
    EXPECT_TRUE (n->getErrorHandler().getErrorMessage (node).contains ("You need a global modulator container in your signal path"));

    // The entry has code 23, and every preparation reports it again.
    static_assert (Error::UnnamedValueReport == 23);
    n->getErrorHandler().removeError (node, Error::UnnamedValueReport);
    // Checked to be empty first, so that the message found after the next preparation must be a
    // new one.
    EXPECT_TRUE (n->getErrorHandler().getErrorMessage (node).isEmpty());
    n->prepareToPlay (48000.0, 256.0);
    EXPECT_TRUE (n->getErrorHandler().getErrorMessage (node).contains ("You need a global modulator container"));

    auto& m = *static_cast<core::global_mod*> (dynamic_cast<WrapperNode*> (n->getNodeWithId ("m"))->getWrappedObject());
    TestBlock b (2, 64);
    auto d = b.data();
    m.process (d);
    EXPECT_EQ (m.getVoiceValue (0), 0.0f);
    EXPECT_FALSE (m.isConnected());
}

//==============================================================================
class RecorderTest : public LibraryNetworkTest
{
protected:
    DspNetwork* network (int numChannels = 2)
    {
        return load (makeChain ("root", { makeNode ("core.recorder", "r") }), false, 44100.0, numChannels);
    }

    static core::recorder& rec (DspNetwork& n) { return object<core::recorder> (n, "r"); }

    // The file is whatever the recorder's slot holds at the moment, so it is asked for anew each
    // time and not kept across a hand-over.
    static norvo::MultiChannelAudioBuffer& file (DspNetwork& n) { return *dynamic_cast<norvo::MultiChannelAudioBuffer*> (rec (n).getSlot().getCurrentData()); }

    /** A recorder of the given length that has recorded a counting signal until it is full. */
    DspNetwork* recordedInFull (double ms, int& counter)
    {
        auto* n = network();
        setParameter (*n, "r", "RecordingLength", ms);
        rec (*n).timerTick();
        setParameter (*n, "r", "State", 1.0);
        feed (*n, 100, counter);
        return n;
    }

    /** Blocks of a counting signal until the buffer is full (or the count of blocks is done). */
    static void feed (DspNetwork& n, int numBlocks, int& counter)
    {
        // Stops at the first block that ends the recording, so counter advances by whole blocks:
        // 2,205 samples take five blocks and leave it 2,560 further on.
        for (int b = 0; b < numBlocks && rec (n).getState() == core::recorder::Recording; ++b)
        {
            TestBlock block (2, 512);

            for (int i = 0; i < 512; ++i, ++counter)
            {
                // Dividing by a power of two keeps these counts exact in a float, so the tests can
                // compare with equality. The second channel is negated to show up swapped
                // channels.
                block.buffer.setSample (0, i, (float) counter / 65536.0f);
                block.buffer.setSample (1, i, -(float) counter / 65536.0f);
            }

            auto d = block.data();
            rec (n).process (d);
        }
    }
};

TEST_F (RecorderTest, TheBufferHoldsTheLengthAtTheNetworksRate)
{
    auto* n = network();
    ASSERT_TRUE (rec (*n).hasUpdater());

    const struct
    {
        double ms;
        // The length is milliseconds times 44.1, cut to whole samples: 0.1 ms is 4.41 and gives 4.
        // The last case shows the upper limit of two seconds.
        int samples;
    } cases[] = { { 1000.0, 44100 }, { 2000.0, 88200 }, { 0.1, 4 }, { 3000.0, 88200 } };

    for (const auto& c : cases)
    {
        setParameter (*n, "r", "RecordingLength", c.ms);
        rec (*n).timerTick();
        EXPECT_EQ (rec (*n).getBufferLength(), c.samples) << c.ms;
        EXPECT_EQ (rec (*n).getBufferChannels(), 2);
    }

    // A new channel count builds the buffer again.
    n->setNumChannels (1);
    // The changed channel count reaches the node with the preparation, and the buffer follows at
    // the next tick.
    n->prepareToPlay (44100.0, 512.0);
    rec (*n).timerTick();
    EXPECT_EQ (rec (*n).getBufferChannels(), 1);
}

TEST_F (RecorderTest, AFullRecordingBecomesTheFileAndAnEarlyStopLeavesIt)
{
    auto* n = network();
    setParameter (*n, "r", "RecordingLength", 100.0);
    rec (*n).timerTick();
    const auto before = file (*n).exportContentAsString();

    int counter = 0;
    setParameter (*n, "r", "State", 1.0);
    // Three blocks are 1,536 of the 4,410 samples, so the stop comes well before the buffer is
    // full and the tick has nothing to hand over.
    feed (*n, 3, counter);
    setParameter (*n, "r", "State", 0.0);
    rec (*n).timerTick();
    EXPECT_EQ (file (*n).exportContentAsString(), before);

    counter = 0;
    setParameter (*n, "r", "State", 1.0);
    feed (*n, 100, counter);
    // Full lasts until the tick: processing only marks the recording as finished, and the tick
    // moves it to the file and returns the state to Idle.
    EXPECT_EQ (rec (*n).getState(), core::recorder::Full);
    rec (*n).timerTick();

    EXPECT_EQ (rec (*n).getState(), core::recorder::Idle);
    EXPECT_EQ (file (*n).exportContentAsString(), "{INTERNAL}");
    EXPECT_EQ (file (*n).getCurrentRange(), juce::Range<int> (0, 4410));
    EXPECT_EQ (file (*n).getSampleRate(), 44100.0);

    // The first, an inner and the last sample show that nothing is shifted or cut off at either
    // end.
    for (int i : { 0, 1000, 4409 })
    {
        EXPECT_EQ (file (*n).getBuffer().getSample (0, i), (float) i / 65536.0f) << i;
        EXPECT_EQ (file (*n).getBuffer().getSample (1, i), -(float) i / 65536.0f) << i;
    }
}

TEST_F (RecorderTest, ANewLengthKeepsAFinishedRecordingAndARestartDropsTheStaleHandOver)
{
    int counter = 0;
    auto* n = recordedInFull (50.0, counter);
    // The length changes while a full recording of 2,205 samples waits. The same tick must hand
    // that over and only then build the new buffer of 20 * 44.1 = 882 samples.
    setParameter (*n, "r", "RecordingLength", 20.0);
    rec (*n).timerTick();
    EXPECT_EQ (file (*n).getCurrentRange().getLength(), 2205);
    EXPECT_EQ (file (*n).getBuffer().getSample (0, 2000), 2000.0f / 65536.0f) << "the recording, not a silent buffer";
    EXPECT_EQ (rec (*n).getBufferLength(), 882);

    // Full again, then switched off and on before the hand-over: the restart goes on.
    setParameter (*n, "r", "State", 0.0);
    setParameter (*n, "r", "State", 1.0);
    counter = 0;
    feed (*n, 100, counter);
    setParameter (*n, "r", "State", 0.0);
    setParameter (*n, "r", "State", 1.0);
    rec (*n).timerTick();
    EXPECT_EQ (rec (*n).getState(), core::recorder::Recording);
    // A hand-over of the second recording would have left 882 samples here, so 2,205 shows that
    // the file was not touched.
    EXPECT_EQ (file (*n).getCurrentRange().getLength(), 2205);
}

// A restart on another thread while the timer hands a full recording over (its file's listeners
// take their time): the new recording goes on, and the second recording reaches the file whole.
TEST_F (RecorderTest, ARestartWhileTheTimerHandsTheRecordingOverRecordsOn)
{
    // Holds the timer thread in the middle of its first hand-over. Later ContentReplaced events
    // pass at once because heard is already set, and the wait is limited so that a failure cannot
    // hang the run.
    struct HeldListener : public norvo::ComplexDataUIUpdaterBase::EventListener
    {
        void onComplexDataEvent (norvo::ComplexDataUIUpdaterBase::EventType t, juce::var) override
        {
            if (t != norvo::ComplexDataUIUpdaterBase::EventType::ContentReplaced || std::exchange (heard, true))
                return;

            entered.signal();
            release.wait (30000);
        }

        bool heard = false;
        juce::WaitableEvent entered, release;
    } held;

    int counter = 0;
    auto* n = recordedInFull (50.0, counter);
    ASSERT_EQ (rec (*n).getState(), core::recorder::Full);

    file (*n).addEventListener (&held);
    std::thread timer ([&] { rec (*n).timerTick(); });
    // Once this returns, the timer thread is inside the file's notification and stays there until
    // release is signalled.
    ASSERT_TRUE (held.entered.wait (30000));

    std::thread restart ([&] { rec (*n).setState (1.0); });
    restart.join();
    // Each stage starts from its own count, so a sample in the file tells which stage recorded it.
    counter = 100000;
    feed (*n, 2, counter);
    EXPECT_GT (rec (*n).getWritePosition(), 0) << "the restarted recording takes the blocks";

    // The order matters: the timer thread can only be joined once it is released, and the listener
    // lives on this stack, so it is removed before the test returns.
    held.release.signal();
    timer.join();
    file (*n).removeEventListener (&held);
    EXPECT_EQ (rec (*n).getState(), core::recorder::Recording) << "the hand-over leaves the restart alone";

    counter = 200000;
    feed (*n, 100, counter);
    ASSERT_EQ (rec (*n).getState(), core::recorder::Full);
    rec (*n).timerTick();
    // The first two blocks, 1,024 samples, were taken during the hand-over. Had they been dropped,
    // sample 0 would come from the count starting at 200,000.
    EXPECT_EQ (file (*n).getBuffer().getSample (0, 0), 100000.0f / 65536.0f) << "the second recording, from its first block";
}

/** A recorder a builder made on its own thread, bound to a file that ticks with the test's
    updater. Followed on the message thread, it is given a length there, and its index arrives at
    the tick that built the buffer of that length. */
struct RecorderMadeOnAWorker : public brindle::test::FollowedOnceMade
{
    RecorderMadeOnAWorker (norvo::PooledUIUpdater& u, RecorderMadeOnAWorker*& followedOne, int i, brindle::test::Arrivals& a)
        : FollowedOnceMade (i, a), followed (followedOne)
    {
        // The file gets its updater before the recorder is bound to it, so the recorder finds one
        // when it receives the data.
        file.setGlobalUIUpdater (&u);
        rec = std::make_unique<core::recorder>();
        rec->setExternalData (plexo::ExternalData (&file), 0);
    }

    void follow() override
    {
        // At 40,000 Hz a length of 0.1 ms is exactly 4 samples, the length hearTick waits for.
        rec->prepare ({ 40000.0, 512, 1, nullptr });
        rec->setRecordingLength (0.1);
        followed = this;
    }

    void hearTick()
    {
        if (rec->getBufferLength() == 4)
        {
            // Cleared so that later ticks do not ask this object again and its index arrives once.
            followed = nullptr;
            arrivals.arrive (index);
        }
    }

    RecorderMadeOnAWorker*& followed;
    // Declared before rec, so the recorder is destroyed first, while the file it is bound to still
    // exists.
    norvo::MultiChannelAudioBuffer file;
    std::unique_ptr<core::recorder> rec;
};

// A builder makes networks on its own thread while the message thread ticks: a tick carrying out a
// start posted from the timer base's constructor would reach the recorder's updater before it, or
// the recorder's link to it, was written.
TEST_F (RecorderTest, RecordersMadeOnAWorkerAreTickedOnlyOnceWhole)
{
    norvo::PooledUIUpdater updater;
    RecorderMadeOnAWorker* followed = nullptr;
    constexpr int count = 200;

    const auto heard = brindle::test::makeOnAWorkerAndFollowWhileTheMessageThreadTicks<RecorderMadeOnAWorker> (
        count, [&] (int i, brindle::test::Arrivals& a) { return std::make_unique<RecorderMadeOnAWorker> (updater, followed, i, a); },
        [&] {
            // The updater is ticked by hand, and the recorder is asked afterwards, so a buffer
            // built in this very tick is already seen.
            updater.timerCallback();

            if (followed != nullptr)
                followed->hearTick();
        });

    EXPECT_EQ (heard, brindle::test::eachIndexOnce (count));
}

//==============================================================================
class StretchPlayerTest : public LibraryNetworkTest
{
protected:
    ~StretchPlayerTest() override { folder.deleteRecursively(); }

    // Writes a mono loop and returns its file. At 32 bits the samples are stored as floats, which
    // lets tests compare the playback bit for bit. The running number gives each loop its own
    // name, so one test can switch between several.
    juce::File writeLoop (const std::function<float (int)>& sample, double seconds, double fileRate)
    {
        folder.createDirectory();
        auto f = folder.getChildFile ("loop" + juce::String (++count) + ".wav");
        const auto numSamples = (int) (seconds * fileRate);
        juce::AudioBuffer<float> audio (1, numSamples);

        for (int i = 0; i < numSamples; ++i)
            audio.setSample (0, i, sample (i));

        juce::WavAudioFormat wav;
        // The writer takes over the stream, and its destruction on return completes the file
        // before the caller loads it.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (f), fileRate, 1, 32, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, numSamples);
        return f;
    }

    DspNetwork* player (const std::function<float (int)>& sample, double seconds, double fileRate = 44100.0, double hostTempo = 120.0)
    {
        const auto f = writeLoop (sample, seconds, fileRate);
        auto* n = load (makeChain ("root", { makeNode ("core.stretch_player", "s") }), false);
        // The tempo comes before the file because the loop's length in quarters is worked out from
        // the host tempo at the time of loading.
        n->getTempoSyncer().tempoChanged (hostTempo);
        auto slot = n->getNodeWithId ("s")->getValueTree().getChildWithName (Keys::ComplexData).getChildWithName (Keys::AudioFiles).getChild (0);
        slot.setProperty (Keys::EmbeddedData, f.getFullPathName(), nullptr);
        return n;
    }

    static core::stretch_player& sp (DspNetwork& n) { return object<core::stretch_player> (n, "s"); }

    static juce::AudioBuffer<float> render (DspNetwork& n, int numSamples, int blockSize = 512)
    {
        juce::AudioBuffer<float> out (2, numSamples);
        TestBlock b (2, blockSize);

        for (int start = 0; start < numSamples; start += blockSize)
        {
            b.buffer.clear();
            auto d = b.data();
            // The last block may be shorter: 5,000 samples in blocks of 512 end with one of 392.
            d.numSamples = juce::jmin (blockSize, numSamples - start);
            sp (n).process (d);

            for (int c = 0; c < 2; ++c)
                out.copyFrom (c, start, b.buffer, c, 0, d.numSamples);
        }

        return out;
    }

    juce::File folder = juce::File::createTempFile ("stretch");
    int count = 0;
};

TEST_F (StretchPlayerTest, TheLoopIsFittedToPowersOfTwoOfQuartersAndClockSyncFollowsTheHostUpToTwice)
{
    const struct
    {
        double seconds, hostTempoAtLoad;
        // At 120 BPM three seconds are 6 quarters, fitted to 8, and 8 quarters in three seconds
        // make 160 BPM. Two seconds at 100 BPM are 3.33 quarters, fitted to 4, which makes 120
        // BPM.
        double quarters, sourceTempo;
    } cases[] = { { 4.0, 120.0, 8.0, 120.0 }, { 2.0, 100.0, 4.0, 120.0 }, { 3.0, 120.0, 8.0, 160.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.seconds);
        auto* p = player ([] (int) { return 0.0f; }, c.seconds, 44100.0, c.hostTempoAtLoad);
        EXPECT_EQ (sp (*p).getTempoSyncer().quarters.load(), c.quarters);
        EXPECT_NEAR (sp (*p).getTempoSyncer().sourceTempo.load(), c.sourceTempo, 1.0e-9);
    }

    auto* p = player ([] (int) { return 0.0f; }, 2.0);
    setParameter (*p, "s", "ClockSync", 1.0);

    const struct
    {
        // The ratio is the host tempo over the loop's 120 BPM: 150 gives 1.25, while 300 would
        // give 2.5 and is held at 2.
        double hostTempo, ratio;
    } ratios[] = { { 150.0, 1.25 }, { 300.0, 2.0 }, { 60.0, 0.5 }, { 30.0, 0.25 } };

    for (const auto& r : ratios)
    {
        p->getTempoSyncer().tempoChanged (r.hostTempo);
        EXPECT_DOUBLE_EQ (sp (*p).getEffectiveRatio(), r.ratio) << r.hostTempo;
    }

    setParameter (*p, "s", "ClockSync", 0.0);
    setParameter (*p, "s", "TimeRatio", 3.0);
    EXPECT_EQ (sp (*p).getEffectiveRatio(), 2.0);
    sp (*p).setPitch (30.0);
    EXPECT_EQ (sp (*p).getPitch(), 24.0);
    sp (*p).setPitch (-30.0);
    EXPECT_EQ (sp (*p).getPitch(), -24.0);
}

TEST_F (StretchPlayerTest, AHostTempoOfZeroNaNOrBeyondAnyTempoKeepsTheSyncedLoopPlayingWithinTheStretchersRange)
{
    // The stretcher's largest time ratio is an output length per input, so its inverse is the
    // slowest speed it can play.
    const double slowest = 1.0 / norvo::signal_smith_stretcher::maxTimeRatio;
    auto* n = player ([] (int i) { return 0.5f * (float) std::sin (0.05 * i); }, 2.0);
    setParameter (*n, "s", "ClockSync", 1.0);
    n->getTempoSyncer().onTransportChange (true, 0.0);

    for (const auto tempo : { 0.0, -120.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300 })
    {
        n->getTempoSyncer().tempoChanged (tempo);
        const auto ratio = sp (*n).getEffectiveRatio();
        EXPECT_GE (ratio, slowest) << tempo;
        EXPECT_LE (ratio, 2.0) << tempo;

        render (*n, 2048);
        // Finite output alone could also come from a player that stands still, so the position has
        // to change as well.
        const auto before = sp (*n).getPosition();
        const auto out = render (*n, 4096);
        EXPECT_NE (sp (*n).getPosition(), before) << "the read moves on at " << tempo;
        EXPECT_TRUE (std::isfinite (out.getMagnitude (0, 4096))) << tempo;
    }
}

// Blocks that meet another thread's swap of the file play the loop on, bit exact.
TEST_F (StretchPlayerTest, BlocksMeetingASwapOfTheFileOnAnotherThreadPlayTheLoopOn)
{
    auto sample = [] (int i) { return std::sin ((float) i * 0.013f) * 0.5f; };
    auto* n = player (sample, 0.05);
    setParameter (*n, "s", "Enable", 0.0);
    // The loop is 1,024 samples in before the lock is taken, so a player that restarted or skipped
    // a block would no longer match.
    render (*n, 1024);
    auto& s = sp (*n);
    auto* file = dynamic_cast<norvo::MultiChannelAudioBuffer*> (s.getSlot().getCurrentData());
    ASSERT_NE (file, nullptr);

    const HeldDataLock held (file->getDataLock());
    const int length = (int) (0.05 * 44100.0);
    TestBlock b (2, 512);

    for (int start = 1024; start < 2048; start += 512)
    {
        b.buffer.clear();
        auto d = b.data();
        // The block is processed while the file's data lock is held, so it has to go on with the
        // loop without waiting for that lock and without allocating.
        EXPECT_EQ (norvo::test::countAllocations ([&] { s.process (d); }), 0);

        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (b.buffer.getSample (1, i), sample ((start + i) % length)) << start + i;
    }
}

// While another thread loads files of other rates into the slot, resets the player and moves its
// pitch and speed, every block a second thread renders sounds, finite and allocating nothing;
// the last file and pitch are the ones the stretcher plays with. (Primed for a speed below 1 the
// stretcher's output starts a block late, threads or not: the speeds here are 1 and above.)
TEST_F (StretchPlayerTest, BlocksMeetingNewFilesResetsAndPitchesOnAnotherThreadAreNeverSilent)
{
    // Each file holds the same 330 Hz tone at its own rate, so both sound alike and neither has a
    // silent stretch as long as a block.
    auto sine = [] (double rate) { return [rate] (int i) { return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 330.0 * i / rate); }; };
    const juce::String files[] = { writeLoop (sine (44100.0), 0.5, 44100.0).getFullPathName(),
                                   writeLoop (sine (48000.0), 0.5, 48000.0).getFullPathName() };
    const double rates[] = { 44100.0, 48000.0 }, pitches[] = { 0.0, 5.0, -7.0 }, speeds[] = { 1.0, 1.5, 1.25 };

    auto* n = load (makeChain ("root", { makeNode ("core.stretch_player", "s") }), false);
    auto& s = sp (*n);
    auto* file = dynamic_cast<norvo::MultiChannelAudioBuffer*> (s.getSlot().getCurrentData());
    ASSERT_NE (file, nullptr);
    file->restoreContentFromString (files[0]);
    // These blocks get the stretcher past its start, so that silence counted later can only come
    // from the changes.
    render (*n, 8192);
    ASSERT_GT (render (*n, 512).getMagnitude (0, 512), 0.0f);

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 }, silent { 0 }, allocating { 0 }, notFinite { 0 };

    std::thread audio ([&] {
        TestBlock b (2, 512);

        while (! done.load())
        {
            b.buffer.clear();
            auto d = b.data();

            if (norvo::test::countAllocations ([&] { s.process (d); }) != 0)
                ++allocating;

            const auto peak = juce::jmax (b.buffer.getMagnitude (0, 0, 512), b.buffer.getMagnitude (1, 0, 512));

            // Tested before silence, so a block is counted under one heading at most.
            if (! std::isfinite (peak))
                ++notFinite;
            else if (peak == 0.0f)
                ++silent;

            ++blocks;
        }
    });

    constexpr int rounds = 24;

    for (int i = 0; i < rounds; ++i)
    {
        const auto before = blocks.load();
        // Round 0 loads the 48,000 Hz file, so the first swap is a real change from the file
        // loaded above.
        file->restoreContentFromString (files[(i + 1) % 2]);
        s.setPitch (pitches[i % 3]);
        s.setTimeRatio (speeds[i % 3]);

        if (i % 4 == 3)
            s.reset();

        // Blocks run between the changes, so that each change meets some.
        while (blocks.load() < before + 2)
            std::this_thread::yield();
    }

    const auto last = blocks.load();

    // A few more blocks give the player the chance to take over the last file and pitch before the
    // values are compared.
    while (blocks.load() < last + 4)
        std::this_thread::yield();

    done = true;
    audio.join();

    EXPECT_EQ (silent.load(), 0) << "of " << blocks.load() << " blocks";
    EXPECT_EQ (notFinite.load(), 0);
    EXPECT_EQ (allocating.load(), 0);
    // The last round is 23: it loads files[24 % 2], the 44,100 Hz one, with pitch -7 and speed
    // 1.25, both at index 23 % 3 = 2.
    EXPECT_EQ (s.getPlayedSourceRate(), rates[rounds % 2]);
    EXPECT_EQ (s.getPlayedPitch(), pitches[(rounds - 1) % 3]);
    EXPECT_EQ (s.getEffectiveRatio(), speeds[(rounds - 1) % 3]);
}

// The stretcher for a new file is built before the slot waits for the audio lock to hand the file
// over, so a block holding that lock is not what the build waits behind; the file arrives after.
TEST_F (StretchPlayerTest, ANewFilesStretcherIsBuiltBeforeItsHandOverWaitsForTheAudioLock)
{
    auto sine = [] (int i) { return 0.5f * (float) std::sin (0.05 * i); };
    const auto second = writeLoop (sine, 0.5, 48000.0).getFullPathName();
    auto* n = player (sine, 0.5);
    auto& s = sp (*n);
    auto* file = dynamic_cast<norvo::MultiChannelAudioBuffer*> (s.getSlot().getCurrentData());
    ASSERT_NE (file, nullptr);
    render (*n, 2048);
    ASSERT_EQ (s.getPlayedSourceRate(), 44100.0);

    std::atomic<bool> holding { false }, builtWhileHeld { false };

    std::thread block ([&] {
        const norvo::ScopedModelLock audio (mc, norvo::ProcessorModelHost::LockType::AudioLock, true);
        // Set only once the lock is owned, so the main thread starts the swap with the lock
        // already taken.
        holding = true;

        for (int i = 0; i < 10000 && ! s.hasStretcherBuiltFor (48000.0); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        // Read while the lock is still held, since the lock is released at the end of this
        // function.
        builtWhileHeld = s.hasStretcherBuiltFor (48000.0);
    });

    while (! holding.load())
        std::this_thread::yield();

    file->restoreContentFromString (second);
    block.join();

    EXPECT_TRUE (builtWhileHeld.load());
    render (*n, 2048);
    EXPECT_EQ (s.getPlayedSourceRate(), 48000.0) << "the new file's stretcher plays";
}

TEST_F (StretchPlayerTest, WithoutStretchingAtEqualRatesTheFileLoopsBitExact)
{
    auto sample = [] (int i) { return std::sin ((float) i * 0.013f) * 0.5f; };
    auto* n = player (sample, 0.05);
    setParameter (*n, "s", "Enable", 0.0);
    const auto out = render (*n, 5000);
    // The same expression as in writeLoop gives the same count, 2,205, so 5,000 samples cross the
    // loop's end twice.
    const int length = (int) (0.05 * 44100.0);

    for (int i = 0; i < 5000; ++i)
    {
        ASSERT_EQ (out.getSample (0, i), sample (i % length)) << i;
        ASSERT_EQ (out.getSample (1, i), sample (i % length)) << i;
    }

    // A mono block passes unchanged.
    TestBlock mono (1, 64);
    mono.buffer.setSample (0, 3, 0.25f);
    // The node plays only into stereo blocks, so this lone sample has to survive.
    auto d = mono.data();
    sp (*n).process (d);
    EXPECT_EQ (mono.buffer.getSample (0, 3), 0.25f);
}

TEST_F (StretchPlayerTest, TheInputCountCarriesItsRemainderFromBlockToBlock)
{
    auto* n = player ([] (int) { return 0.1f; }, 1.0);
    setParameter (*n, "s", "TimeRatio", 1.03);
    render (*n, 10, 10);
    const auto first = sp (*n).getPosition();
    // Each block of 10 needs 10.3 input samples. Nine more blocks bring the total from 10 to 103,
    // a difference of 93; without the carried remainder it would be 90.
    render (*n, 90, 10);
    EXPECT_NEAR (sp (*n).getPosition() - first, 93.0, 1.0e-9) << "10, 11, 10, 10, 11, 10, 10, 10, 11, 10: 103 in ten blocks";
}

TEST_F (StretchPlayerTest, PitchTwelveMovesA440HzPeakTo880Hz)
{
    auto* n = player ([] (int i) { return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / 44100.0); }, 2.0);
    setParameter (*n, "s", "Pitch", 12.0);
    const auto out = render (*n, 44100);

    constexpr int order = 14, size = 1 << order;
    juce::dsp::FFT fft (order);
    // The transform works in place and needs room for twice its size.
    std::vector<float> data ((size_t) size * 2, 0.0f);

    // The last 16,384 samples of the second are used, clear of the stretcher's start, and a Hann
    // window keeps the peak narrow.
    for (int i = 0; i < size; ++i)
        data[(size_t) i] = out.getSample (0, 44100 - size + i) * 0.5f * (1.0f - std::cos (juce::MathConstants<float>::twoPi * i / (size - 1)));

    fft.performFrequencyOnlyForwardTransform (data.data());
    const auto peak = std::max_element (data.begin(), data.begin() + size / 2) - data.begin();
    // A bin is 44,100 / 16,384 = 2.69 Hz wide, so 880 Hz falls near bin 327 and the tolerance is
    // under four bins.
    EXPECT_NEAR ((double) peak * 44100.0 / size, 880.0, 10.0);
}

TEST_F (StretchPlayerTest, AShortLoopIsReadInsideItsSamplesWhenTheTransportStartsOrTheGateOpens)
{
    auto* n = player ([] (int i) { return (float) (i % 100) / 100.0f; }, 1000.0 / 44100.0);
    setParameter (*n, "s", "ClockSync", 1.0);
    render (*n, 512);
    // The transport starts away from zero, so a position derived from it has to be folded into a
    // loop of about 1,000 samples, shorter than two blocks.
    n->getTempoSyncer().onTransportChange (true, 3.0);
    auto out = render (*n, 4096);
    EXPECT_LT (sp (*n).getPosition(), 1000.0);
    EXPECT_TRUE (std::isfinite (out.getMagnitude (0, 4096)));

    setParameter (*n, "s", "ClockSync", 0.0);
    // Closing the gate first makes the next value an opening, which is the change that sets the
    // read position again.
    setParameter (*n, "s", "Gate", 0.0);
    setParameter (*n, "s", "Gate", 1.0);
    out = render (*n, 2048);
    EXPECT_LT (sp (*n).getPosition(), 1000.0);
    EXPECT_TRUE (std::isfinite (out.getMagnitude (0, 2048)));
}
} // namespace
} // namespace patchgraph::test
