/*
 * Tests how the controller takes host blocks through the chain: cutting them into sub-blocks,
 * oversampling them, moving MIDI in and out, and what a block does when it cannot be rendered. The
 * fixture holds a TestController, whose chain records the number, sizes and offsets of its
 * renders, and a worker thread that makes the audio calls while the test thread prepares, locks
 * and checks. A typical test prepares the controller, processes a buffer of ones and compares the
 * chain's record, the buffer and the MIDI positions. A later call to process carries on from the
 * state the one before it left, above all in the MIDI output queue.
 */
#include "engine/core/controller/TempoSyncer.h"
#include "engine/core/tests/ControllerTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <thread>

namespace norvo::test
{
namespace
{
class BlockProcessingTest : public ::testing::Test
{
protected:
    // Runs on the worker, so that the calling thread can hold locks or change settings as a thread
    // other than the audio's. The job borrows the caller's buffers by reference.
    void process (juce::AudioSampleBuffer& b, juce::MidiBuffer& midi)
    {
        worker.run ([&] { mc.processBlockInChunks (b, midi); });
    }

    std::vector<int> midiPositions (const juce::MidiBuffer& midi)
    {
        std::vector<int> positions;

        for (const auto m : midi)
            positions.push_back (m.samplePosition);

        return positions;
    }

    TestController mc;
    WorkerThread worker;
};
} // namespace

TEST_F (BlockProcessingTest, HostBlocksAreCutIntoSubBlocksOfTheLimit)
{
    struct Case
    {
        int maxBlockSize, hostBlockSize, numSamples, expectedBlocks, lastSize;
    };

    // The second row fits in one block, the third leaves a single sample for a block of its own,
    // and the last cuts 100 samples into 64 and 36.
    const Case cases[] = { { 16, 512, 512, 32, 16 }, { 512, 512, 512, 1, 512 }, { 512, 512, 513, 2, 1 }, { 64, 100, 100, 2, 36 } };

    for (const auto& c : cases)
    {
        mc.prepareToPlay (44100.0, c.hostBlockSize);
        mc.setMaximumBlockSize (c.maxBlockSize);
        // The controller is shared by the cases, so the count starts again for each of them.
        mc.chain->numRendered = 0;

        auto b = makeOnes (2, c.numSamples);
        juce::MidiBuffer midi;
        process (b, midi);

        // This stops the test on a wrong count, because the next line uses the count as an index.
        ASSERT_EQ (mc.chain->numRendered, c.expectedBlocks) << c.maxBlockSize << "/" << c.numSamples;
        EXPECT_EQ (mc.chain->sizes[(size_t) c.expectedBlocks - 1], c.lastSize);
        // The offset has to be back at 0 after a host block, or positions read outside of one
        // would be shifted.
        EXPECT_EQ (mc.getChunkOffset(), 0);
    }

    mc.prepareToPlay (44100.0, 512);
    mc.setMaximumBlockSize (16);
    mc.chain->numRendered = 0;
    auto b = makeOnes (2, 512);
    juce::MidiBuffer midi;
    process (b, midi);

    // 512 samples in steps of 16: the last sub-block starts at 31 * 16 = 496.
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ (mc.chain->offsets[(size_t) i], i * 16);
}

// The host's NaNs and infinities reach the chain as silence, at every position of a block (the
// check runs in packed steps, and a block's end need not fill one); every finite value, the
// smallest and the negative zero among them, arrives as it was, bit for bit.
TEST_F (BlockProcessingTest, NonFiniteHostSamplesReachTheChainAsSilenceAndFiniteOnesUnchanged)
{
    mc.prepareToPlay (44100.0, 512);
    const float finite[] = { 0.5f, -0.0f, 1.0e-40f, -3.0e38f, std::numeric_limits<float>::max(), -1.0f };
    const float nonFinite[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::signaling_NaN() };

    // 37 is odd, so packed steps of two, four or eight samples leave a rest at the end of the
    // block.
    for (int numSamples : { 37, 512 })
    {
        juce::AudioSampleBuffer b (2, numSamples);

        // Every third sample is not finite, shifted by one between the channels. The left channel
        // skips the finite values 0 and 3, the right one 2 and 5, so together they carry the whole
        // list.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < numSamples; ++i)
                b.setSample (c, i, (i + c) % 3 == 0 ? nonFinite[(size_t) (i % 4)] : finite[(size_t) (i % 6)]);

        juce::MidiBuffer midi;
        process (b, midi);

        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const float expected = (i + c) % 3 == 0 ? 0.0f : finite[(size_t) (i % 6)];
                // Compares bits, because == would take 0.0 and -0.0 for equal and hide a lost
                // sign.
                ASSERT_EQ (std::memcmp (b.getReadPointer (c) + i, &expected, sizeof (float)), 0)
                    << "channel " << c << ", sample " << i << " of " << numSamples << ": " << b.getSample (c, i);
            }
        }
    }
}

TEST_F (BlockProcessingTest, BlockBeforeAnyPrepareIsLeftAloneAndReturns)
{
    auto b = makeOnes (2, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 3);

    process (b, midi);

    // Without a prepared size nothing is rendered and the audio stays as it was, but the host's
    // note is still taken out of the buffer.
    EXPECT_EQ (mc.chain->numRendered, 0);
    EXPECT_TRUE (midi.isEmpty());
    EXPECT_EQ (b.getSample (1, 255), 1.0f);
}

TEST_F (BlockProcessingTest, DirectCallersCannotOverrunThePreparedBlock)
{
    auto b = makeOnes (2, 1024);
    juce::MidiBuffer midi;
    worker.run ([&] { mc.processAudioBlock (b, midi); });
    EXPECT_EQ (mc.chain->numRendered, 0);

    mc.prepareToPlay (44100.0, 512);
    worker.run ([&] { mc.processAudioBlock (b, midi); });
    // The count was 0 before, so both renders come from this call: 1024 samples at the prepared
    // 512.
    EXPECT_EQ (mc.chain->numRendered, 2);
}

TEST_F (BlockProcessingTest, MidiOutputLeavesInTheBlockItFallsInto)
{
    mc.prepareToPlay (44100.0, 512);
    // Queued out of order, the later position first; positions count from the start of the next
    // block.
    ASSERT_TRUE (mc.addMidiOutputEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 600));
    ASSERT_TRUE (mc.addMidiOutputEvent (juce::MidiMessage::noteOn (1, 62, 0.5f), 100));

    auto b = makeOnes (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 10, 0.5f), 5);

    process (b, midi);
    // The host's own note at 5 is gone: after the block the buffer holds the output events in
    // place of the input.
    EXPECT_EQ (midiPositions (midi), (std::vector<int> { 100 }));

    process (b, midi);
    // 600 lies 88 samples into the second block of 512. The event at 100, left in the buffer by
    // the block before, went in as input and does not come out again.
    EXPECT_EQ (midiPositions (midi), (std::vector<int> { 88 }));

    process (b, midi);
    EXPECT_TRUE (midi.isEmpty());
}

// The activity light's flag: raised by a host block that brings MIDI, taken once.
TEST_F (BlockProcessingTest, HostMidiRaisesTheInputFlagOnceUntilItIsTaken)
{
    mc.prepareToPlay (44100.0, 512);
    EXPECT_FALSE (mc.takeMidiInputFlag());

    auto b = makeOnes (2, 512);
    juce::MidiBuffer midi;
    // An empty buffer must not raise the flag, or the check after the next block would prove
    // nothing.
    process (b, midi);
    EXPECT_FALSE (mc.takeMidiInputFlag()) << "a block without MIDI";

    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 5);
    process (b, midi);
    EXPECT_TRUE (mc.takeMidiInputFlag());
    EXPECT_FALSE (mc.takeMidiInputFlag()) << "taking it clears it";
}

TEST_F (BlockProcessingTest, SubBlockMidiOutputReachesTheHostAtItsOffset)
{
    mc.prepareToPlay (44100.0, 512);
    mc.setMaximumBlockSize (64);
    mc.addMidiOutputEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 200);
    mc.addMidiOutputEvent (juce::MidiMessage::noteOff (1, 60), 10);

    auto b = makeOnes (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 10, 0.5f), 5);
    process (b, midi);

    // 200 falls into the sub-block that starts at 192, at its sample 8; the host needs it counted
    // from the start of its own block.
    EXPECT_EQ (midiPositions (midi), (std::vector<int> { 10, 200 }));
}

TEST_F (BlockProcessingTest, OversamplingFactorFollowsTheMinimumRate)
{
    // The factor is a power of two up to 8, but not always the smallest that reaches the rate: a
    // ratio of 3 gives 4 and 5 gives 8, while 96000 / 44100, about 2.18, stays at 2. About 8.7
    // ends at 8.
    const std::pair<double, int> cases[] = { { 0.0, 1 }, { 88200.0, 2 }, { 132300.0, 4 }, { 220500.0, 8 }, { 384000.0, 8 }, { 96000.0, 2 } };

    for (const auto& [rate, factor] : cases)
        EXPECT_EQ (MainController::getOversamplingFactorFor (rate, 44100.0), factor) << rate;

    EXPECT_EQ (MainController::getOversamplingFactorFor (96000.0, 48000.0), 2);
}

TEST_F (BlockProcessingTest, OversampledChainRendersAtTheHigherRate)
{
    mc.prepareToPlay (44100.0, 256);
    // Set after the host has prepared, so the new factor must take effect without another
    // prepareToPlay: 256 samples at 44100 become 512 at 88200.
    mc.setMinimumProcessingRate (88200.0);

    EXPECT_EQ (mc.getOversamplingFactor(), 2);
    EXPECT_EQ (mc.getProcessingBlockSize(), 512);
    EXPECT_EQ (mc.getProcessingSampleRate(), 88200.0);

    auto b = makeOnes (2, 256);
    juce::MidiBuffer midi;
    process (b, midi);

    EXPECT_EQ (mc.chain->sizes[0], 512);
}

TEST_F (BlockProcessingTest, PreparingTwiceWritesTheNewSpecificationsOnce)
{
    auto& console = mc.getConsoleHandler();
    // Delivers what is pending and then forgets it, so that the history counted below comes from
    // the two prepares alone.
    console.handleAsyncUpdate();
    console.clearHistory();

    mc.prepareToPlay (44100.0, 512);
    mc.prepareToPlay (44100.0, 512);
    console.handleAsyncUpdate();

    int count = 0;

    for (const auto& m : console.getHistory())
        if (m.text == "New Buffer Specifications: Samplerate: 44100, Buffersize: 512")
            ++count;

    EXPECT_EQ (count, 1);
    // Nothing else may be written either; the count above would miss a message with another text.
    EXPECT_EQ (console.getHistory().size(), 1u);
}

TEST_F (BlockProcessingTest, InternalChannelsBeyondTheHostsReachNoHostChannel)
{
    TestController four (4);
    four.chain->writeChannelNumbers = true;
    // Sources 0 and 3 go to channel 1, sources 1 and 2 to channel 0. Each source writes its number
    // counted from 1, so if the two beyond the host's channels were mixed in, both sums would be 5
    // instead of 2 and 1.
    four.chain->routing = { 1, 0, 0, 1 };
    four.prepareToPlay (44100.0, 64);

    auto b = makeOnes (2, 64);
    juce::MidiBuffer midi;
    worker.run ([&] { four.processBlockInChunks (b, midi); });

    EXPECT_EQ (b.getSample (0, 10), 2.0f);
    EXPECT_EQ (b.getSample (1, 10), 1.0f);
}

TEST_F (BlockProcessingTest, BlockWhileAnotherThreadHoldsTheAudioLockIsSilent)
{
    mc.prepareToPlay (44100.0, 64);
    mc.addMidiOutputEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 1);

    auto b = makeOnes (2, 64);
    juce::MidiBuffer midi;

    {
        // The lock is released only after process returns, so the audio side must give up on a
        // held lock; waiting for it would hang here.
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::AudioLock);
        process (b, midi);
    }

    EXPECT_EQ (mc.chain->numRendered, 0);
    EXPECT_EQ (b.getMagnitude (0, 64), 0.0f);
    EXPECT_TRUE (midi.isEmpty());

    process (b, midi);
    EXPECT_EQ (mc.chain->numRendered, 1);
    // The event queued before the silent block was not used up by it and comes out at its own
    // position.
    EXPECT_EQ (midiPositions (midi), (std::vector<int> { 1 }));
}

TEST_F (BlockProcessingTest, BlocksDuringAStateRestorePassUnprocessed)
{
    mc.prepareToPlay (44100.0, 64);
    mc.getKillStateHandler().setStateRestoreInProgress (true);

    auto b = makeOnes (2, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 1);
    process (b, midi);

    EXPECT_EQ (mc.chain->numRendered, 0);
    // Unlike a block that meets a held lock, this one goes back with the host's audio and MIDI as
    // they came, not as silence.
    EXPECT_EQ (b.getSample (0, 63), 1.0f);
    EXPECT_EQ (midiPositions (midi), (std::vector<int> { 1 }));
    EXPECT_FALSE (mc.getKillStateHandler().isAudioRunning());

    mc.getKillStateHandler().setStateRestoreInProgress (false);
    process (b, midi);
    EXPECT_EQ (mc.chain->numRendered, 1);
}

TEST_F (BlockProcessingTest, SuspendedBlocksAreSilentAndLeaveHostMidiAndTheOutputQueueAlone)
{
    mc.prepareToPlay (44100.0, 64);
    auto& ksh = mc.getKillStateHandler();
    juce::MidiBuffer midi;
    auto b = makeOnes (2, 64);
    // One normal block first, so that the ticket meets running audio: the next block fades out and
    // the one after it is suspended.
    process (b, midi);

    const auto ticket = ksh.addTicket();
    process (b, midi);
    ASSERT_EQ (ksh.getState(), MainController::KillStateHandler::State::FadingOut);

    ASSERT_TRUE (mc.addMidiOutputEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 10));
    // Filled with ones again, so the silence found below is the work of the suspended block and
    // not a rest of the fade.
    b = makeOnes (2, 64);
    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOn (1, 20, 0.5f), 5);
    process (b, midi);

    ASSERT_EQ (ksh.getState(), MainController::KillStateHandler::State::Suspended);
    EXPECT_EQ (b.getMagnitude (0, 64), 0.0f);
    EXPECT_EQ (midiPositions (midi), (std::vector<int> { 5 }));

    // The queued output waits for the audio to come back.
    ksh.removeTicket (ticket);
    midi.clear();
    process (b, midi);
    // Still at 10: the suspended block did not move the queue on by its 64 samples.
    EXPECT_EQ (midiPositions (midi), (std::vector<int> { 10 }));
}

TEST_F (BlockProcessingTest, OfflineRequestsReachTheModulesAndTheBroadcasterAtTheNextBlock)
{
    struct Listener
    {
        std::vector<bool> modes;
        // Lets weak references to the listener turn null when this local goes, which is before the
        // fixture's controller does.
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    } listener;

    mc.getNonRealtimeBroadcaster().addListener (
        listener, [] (Listener& l, bool offline) { l.modes.push_back (offline); }, false);
    mc.prepareToPlay (44100.0, 64);
    auto b = makeOnes (2, 64);
    juce::MidiBuffer midi;

    mc.requestNonRealtimeMode (true);
    // The request alone changes nothing; the mode switches on the audio side when the next block
    // starts.
    EXPECT_FALSE (mc.isRenderingOffline());
    process (b, midi);
    EXPECT_TRUE (mc.isRenderingOffline());

    // A request equal to the current mode, or one undone before the next block, tells nobody.
    mc.requestNonRealtimeMode (true);
    process (b, midi);
    // Both requests come before one block, so only the last of them counts, and it equals the
    // current mode.
    mc.requestNonRealtimeMode (false);
    mc.requestNonRealtimeMode (true);
    process (b, midi);

    mc.requestNonRealtimeMode (false);
    process (b, midi);

    EXPECT_FALSE (mc.isRenderingOffline());
    EXPECT_EQ (mc.chain->modesTold, (std::vector<bool> { true, false }));
    EXPECT_EQ (listener.modes, (std::vector<bool> { true, false }));
}

TEST_F (BlockProcessingTest, ControllerNeverPreparedStillShutsDownItsThreads)
{
    struct StandInScriptingThread : public MainController::ScriptingThread
    {
        explicit StandInScriptingThread (int& n) : numStops (n) {}
        void addCompileJob (Processor*, SafeFunctionCall::Function) override {}
        void stopAndFlush() override { ++numStops; }
        int& numStops;
    };

    int numScriptingStops = 0;
    auto other = std::make_unique<TestController>();
    other->getOrCreateScriptingThread ([&] { return std::make_unique<StandInScriptingThread> (numScriptingStops); });
    EXPECT_EQ (other->getProcessingBlockSize(), -1);
    EXPECT_EQ (other->getOversamplingFactor(), 1);
    EXPECT_EQ (MainController::getMostRecentController(), other.get());
    other.reset();
    // At least once, since the shutdown may stop the thread more than once.
    EXPECT_GE (numScriptingStops, 1);
    // The fixture's own controller is still alive here, so the answer does not fall back to an
    // older instance.
    EXPECT_EQ (MainController::getMostRecentController(), nullptr);
}
// The oversampler is built for the chain's channels when the factor is chosen; a host buffer
// wider than that, or a chain that grew before its new oversampler is swapped in, still renders,
// through the channels the oversampler has.
TEST_F (BlockProcessingTest, OversampledBlocksWiderThanTheOversamplerRenderItsChannels)
{
    struct Case
    {
        int sourcesBefore, sourcesAfter, hostChannels;
    };

    // The third and fourth rows let the chain grow after its oversampler was built, the second and
    // fourth have a host wider than two channels, and the last has a chain wider than the host.
    const Case cases[] = { { 2, 2, 2 }, { 2, 2, 4 }, { 2, 4, 2 }, { 2, 4, 4 }, { 4, 4, 2 } };

    for (const auto& c : cases)
    {
        TestController controller (c.sourcesBefore);
        controller.chain->writeChannelNumbers = true;
        controller.prepareToPlay (44100.0, 64);
        controller.setMinimumProcessingRate (88200.0);
        ASSERT_EQ (controller.getOversamplingFactor(), 2);

        // Changed between the two prepares: the factor stays 2, but the chain now has another
        // number of channels than the first oversampler was built for.
        controller.chain->numSourceChannels = c.sourcesAfter;
        controller.prepareToPlay (44100.0, 64);

        auto b = makeOnes (c.hostChannels, 64);
        juce::MidiBuffer midi;

        // Sixteen blocks give the filters 1024 host samples to settle, so the last sample of the
        // last block can be compared with a constant.
        for (int i = 0; i < 16; ++i)
            worker.run ([&] { controller.processBlockInChunks (b, midi); });

        const auto label = std::to_string (c.sourcesAfter) + " sources, " + std::to_string (c.hostChannels) + " host channels";
        EXPECT_EQ (controller.chain->numRendered, 16) << label;
        EXPECT_EQ (controller.chain->sizes[15], 128) << label;

        // The half-band filters pass a constant as it is once they settle.
        EXPECT_NEAR (b.getSample (0, 63), 1.0f, 1.0e-3f) << label;
        EXPECT_NEAR (b.getSample (1, 63), 2.0f, 1.0e-3f) << label;

        // The buffer started as ones, so exact silence here means that the spare channels were
        // cleared and not just skipped.
        for (int ch = 2; ch < c.hostChannels; ++ch)
            EXPECT_EQ (b.getMagnitude (ch, 0, 64), 0.0f) << label;
    }
}

// A rate no device runs at would size every grid, delay and tempo-synced time from a count past
// the int range: the rate from before stays, as it does for NaN.
TEST_F (BlockProcessingTest, AHostRateNoDeviceRunsAtLeavesTheRateAsItWas)
{
    const double max = MainController::maxHostSampleRate;
    // The limit itself is accepted and a rate just above it is not. The rows with huge numbers and
    // NaN expect the 96000 set before them.
    const std::pair<double, double> cases[] = {
        { max, max },
        { 96000.0, 96000.0 },
        { max * 1.000001, 96000.0 },
        { 1.0e12, 96000.0 },
        { 1.0e300, 96000.0 },
        { std::numeric_limits<double>::max(), 96000.0 },
        { std::numeric_limits<double>::quiet_NaN(), 96000.0 },
    };

    auto& clock = mc.getMasterClock();
    clock.setGridEnabled (true, 0);

    for (const auto& [rate, expected] : cases)
    {
        // Gives each case the same earlier rate, so that a refused one cannot keep the result of
        // the row before.
        mc.prepareToPlay (96000.0, 512);
        mc.prepareToPlay (rate, 512);

        EXPECT_EQ (mc.getHostSampleRate(), expected) << rate;
        EXPECT_EQ (mc.getProcessingSampleRate(), expected) << rate;
        EXPECT_EQ (clock.getSamplesPerGridStep(), TempoSyncer::getTempoInSamples (120.0, expected, 0)) << rate;
        // The comparison above would also hold if both sides came out as 0 or negative, so the
        // sign is checked on its own.
        EXPECT_GT (clock.getSamplesPerGridStep(), 0) << rate;
    }
}

// A script lowers the maximum block size while a host block is being cut: the sub-blocks left
// are cut again at the new limit, and the host gets every event of the MIDI output once, at its
// place in the host block.
TEST_F (BlockProcessingTest, AMaximumBlockSizeLoweredWhileAHostBlockIsCutCutsTheRestAgain)
{
    mc.prepareToPlay (44100.0, 512);
    mc.setMaximumBlockSize (256);

    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE (mc.addMidiOutputEvent (juce::MidiMessage::noteOn (1, 60 + i, 0.5f), 300 + i * 20));

    // Called from inside the chain's render, so the limit changes on the worker while the host
    // block is only partly done.
    mc.chain->onRender = [this] (int n) {
        if (n == 1)
            mc.setMaximumBlockSize (64);
    };

    auto b = makeOnes (2, 512);
    juce::MidiBuffer midi;
    process (b, midi);
    mc.chain->onRender = nullptr;

    EXPECT_EQ (mc.chain->numRendered, 5);
    EXPECT_EQ (mc.chain->sizes[4], 64);
    // The first sub-block keeps its 256 samples; the other 256 are cut into four of 64. The event
    // at 320 sits right on one of the new borders, where it could be lost or sent twice.
    EXPECT_EQ (std::vector<int> (mc.chain->offsets.begin(), mc.chain->offsets.begin() + 5), (std::vector<int> { 0, 256, 320, 384, 448 }));
    EXPECT_EQ (midiPositions (midi), (std::vector<int> { 300, 320, 340, 360, 380, 400, 420, 440 }));
    EXPECT_EQ (mc.getChunkOffset(), 0);
}

// While the instance starts, a script may set the minimum rate on its thread while the host
// prepares on its own: one of them prepares, the chain is never prepared by both side by side
// (the thread sanitizer's build shows it), and both end on the oversampler the last rate asks for.
TEST_F (BlockProcessingTest, AMinimumRateSetWhileTheHostPreparesEndsOnTheLastRatesOversampler)
{
    mc.prepareToPlay (44100.0, 256);

    for (int round = 0; round < 20; ++round)
    {
        // The rates alternate between factors 4 and 2, so a factor left over from the round before
        // fails the check.
        const double rate = round % 2 == 0 ? 176400.0 : 88200.0;
        std::thread script ([&] { mc.setMinimumProcessingRate (rate); });
        std::thread host ([&] { mc.prepareToPlay (44100.0, 256); });
        // Both threads are joined before the checks: they use this round's rate by reference, and
        // a failed ASSERT returns from the test, which must not destroy a running std::thread.
        script.join();
        host.join();

        const int factor = MainController::getOversamplingFactorFor (rate, 44100.0);
        ASSERT_EQ (mc.getOversamplingFactor(), factor) << round;
        ASSERT_EQ (mc.getProcessingSampleRate(), 44100.0 * factor) << round;
        ASSERT_EQ (mc.getProcessingBlockSize(), 256 * factor) << round;
    }
}

} // namespace norvo::test
