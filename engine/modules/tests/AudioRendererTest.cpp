#include "engine/modules/render/AudioRendererBase.h"
#include "engine/modules/tests/SynthTestSupport.h"
#include "engine/core/controller/KillStateHandler.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/DeadlockWatchdog.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

using namespace norvo;
using namespace norvo::test;

namespace
{
// A master effect whose output is a ramp that goes on from block to block, so that a render can
// be compared sample for sample with blocks processed directly.
class RampEffect : public MasterEffectProcessor
{
public:
    explicit RampEffect (ProcessorModelHost* host) : MasterEffectProcessor (host, "Ramp") { finaliseEffectConstruction(); }

    juce::Identifier getType() const override { return "TestRampFX"; }
    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
    bool hasTail() const override { return false; }

    void applyEffect (juce::AudioSampleBuffer& b, int startSample, int numSamples) override
    {
        for (int i = 0; i < numSamples; ++i, ++counter)
            for (int c = 0; c < b.getNumChannels(); ++c)
                b.setSample (c, startSample + i, (float) (counter % 1000) * 0.001f + (float) c);

        if (sleepMsPerBlock > 0)
            juce::Thread::sleep (sleepMsPerBlock);

        // One block that ignores the stop until let go, as a module stuck in a system call.
        if (holdOneBlock.exchange (false))
        {
            heldInside = true;
            release.wait (60000);
            returned = true;
        }
    }

    int counter = 0;
    std::atomic<int> sleepMsPerBlock { 0 };
    std::atomic<bool> holdOneBlock { false }, heldInside { false }, returned { false };
    juce::WaitableEvent release;
};

// An instance that is a plug-in processor too, so that its offline flag can be seen.
using RenderController = HostProcessor<SynthTestController>;

class AudioRendererTest : public ::testing::Test
{
protected:
    AudioRendererTest()
    {
        mc.prepareToPlay (44100.0, 512);
        ramp = new RampEffect (&mc);
        EXPECT_TRUE (mc.chain->getEffectChain().getHandler()->add (ramp, nullptr));
        EXPECT_TRUE (mc.chain->getEffectChain().getHandler()->add (new GainEffect (&mc, 0.5f), nullptr));
    }

    // A render of the given length: one note-off event at its end.
    std::unique_ptr<DebugRenderer> createRenderer (int length)
    {
        auto r = std::make_unique<DebugRenderer> (mc, [this] (const juce::AudioSampleBuffer& b) {
            rendered.makeCopyOf (b);
            finished.signal();
        });

        auto* events = new NorvoEventBuffer();
        NorvoEvent e (NorvoEvent::Type::NoteOff, 60, 0);
        e.setTimeStamp (length);
        events->addEvent (e);
        r->eventBuffers.add (events);
        return r;
    }

    // The render as direct processing gives it: the ramp after the 12 blocks of pre-roll, halved.
    static ::testing::AssertionResult isTheRampAfterThePreRoll (const juce::AudioSampleBuffer& b)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                if (const auto expected = (((12 * 512 + i) % 1000) * 0.001f + (float) c) * 0.5f;
                    std::abs (b.getSample (c, i) - expected) > 1.0e-6f)
                    return ::testing::AssertionFailure() << "channel " << c << " sample " << i << ": " << b.getSample (c, i) << ", not " << expected;

        return ::testing::AssertionSuccess();
    }

    RenderController mc;
    RampEffect* ramp = nullptr;
    juce::AudioSampleBuffer rendered;
    juce::WaitableEvent finished;
};

TEST_F (AudioRendererTest, RendersTheRequestedLengthAsDirectProcessingWould)
{
    auto r = createRenderer (1000);
    r->initAfterFillingEventBuffer();
    EXPECT_EQ (r->getTotalSamples(), 1024);
    EXPECT_EQ (r->getNumPreRollBlocks(), 12);

    ASSERT_TRUE (finished.wait (10000));
    ASSERT_EQ (rendered.getNumSamples(), 1000);
    ASSERT_EQ (rendered.getNumChannels(), 2);

    // The ramp ran through the pre-roll and the 50 flush blocks too.
    EXPECT_EQ (ramp->counter, (12 + 2 + 50) * 512);

    EXPECT_TRUE (isTheRampAfterThePreRoll (rendered));

    r->waitForThreadToExit (1000);
    EXPECT_FALSE (mc.isNonRealtime());
    EXPECT_FALSE (mc.getKillStateHandler().isExporting());
    EXPECT_EQ (mc.getKillStateHandler().getNumOpenTickets(), 0);
}

// The render's scratch block has as many channels as the chain has: a one-channel chain renders
// one channel, in a block of one, and it holds what the same blocks processed directly give.
TEST_F (AudioRendererTest, AOneChannelChainRendersItsOneChannelAsDirectProcessingWould)
{
    mc.chain->getMatrix().setNumSourceChannels (1);
    ASSERT_EQ (mc.chain->getNumSourceChannels(), 1);

    auto r = createRenderer (1000);
    r->initAfterFillingEventBuffer();

    ASSERT_TRUE (finished.wait (10000));
    ASSERT_EQ (rendered.getNumChannels(), 1);
    ASSERT_EQ (rendered.getNumSamples(), 1000);
    r->waitForThreadToExit (1000);

    // The same chain in a second instance, its blocks processed directly: the pre-roll, then the
    // render's two blocks.
    RenderController direct;
    direct.prepareToPlay (44100.0, 512);
    ASSERT_TRUE (direct.chain->getEffectChain().getHandler()->add (new RampEffect (&direct), nullptr));
    ASSERT_TRUE (direct.chain->getEffectChain().getHandler()->add (new GainEffect (&direct, 0.5f), nullptr));
    direct.chain->getMatrix().setNumSourceChannels (1);

    juce::AudioSampleBuffer block (1, 512), expected (1, 1000);
    juce::MidiBuffer midi;

    for (int i = 0; i < 12; ++i)
    {
        block.clear();
        direct.processAudioBlock (block, midi);
    }

    for (int start = 0; start < 1000; start += 512)
    {
        const int n = juce::jmin (512, 1000 - start);
        juce::AudioSampleBuffer part (block.getArrayOfWritePointers(), 1, n);
        part.clear();
        direct.processAudioBlock (part, midi);
        expected.copyFrom (0, start, part, 0, 0, n);
    }

    for (int i = 0; i < 1000; ++i)
        ASSERT_FLOAT_EQ (rendered.getSample (0, i), expected.getSample (0, i)) << "sample " << i;
}

TEST_F (AudioRendererTest, HostBlocksWaitWhileTheRenderRuns)
{
    std::atomic<bool> hostRunning { true };
    std::atomic<bool> hostHeardSoundWhileExporting { false };

    std::thread host ([&] {
        juce::AudioSampleBuffer b (2, 512);
        juce::MidiBuffer midi;

        while (hostRunning)
        {
            b.clear();
            mc.processAudioBlock (b, midi);

            if (mc.getKillStateHandler().isExporting() && b.getMagnitude (0, 512) > 0.0f)
                hostHeardSoundWhileExporting = true;

            juce::Thread::sleep (1);
        }
    });

    while (! mc.getKillStateHandler().isAudioRunning())
        juce::Thread::sleep (1);

    auto r = createRenderer (2048);
    r->initAfterFillingEventBuffer();
    const bool done = finished.wait (10000);
    hostRunning = false;
    host.join();

    ASSERT_TRUE (done);
    EXPECT_FALSE (hostHeardSoundWhileExporting.load());

    // The render saw no host block in between: the ramp goes on by one step per sample.
    for (int i = 1; i < rendered.getNumSamples(); ++i)
    {
        const float step = rendered.getSample (0, i) - rendered.getSample (0, i - 1);
        ASSERT_TRUE (std::abs (step - 0.0005f) < 1.0e-5f || step < -0.4f) << i;
    }
}

// A renderer whose first progress report keeps a channel buffer, as a script's update callback
// may, and hands it to a reader on another thread.
class KeepingRenderer : public AudioRendererBase
{
public:
    explicit KeepingRenderer (MainController& mc) : AudioRendererBase (mc) {}
    ~KeepingRenderer() override { stopThreadWithoutKilling (*this, 1000); }

    VariantBuffer::Ptr kept;
    juce::WaitableEvent reported;
    std::atomic<bool> done { false };

private:
    void callUpdateCallback (bool isFinished, double) override
    {
        if (isFinished)
            done = true;
        else if (kept == nullptr)
        {
            kept = getChannelBuffers()[1];
            reported.signal();
        }
    }
};

// While the render goes on, every sample read from a buffer a report handed out is either not
// rendered yet or its finished value, never one a block is still working on.
TEST_F (AudioRendererTest, AChannelBufferAReportHandedOutIsReadWholeWhileTheRenderGoesOn)
{
    ramp->sleepMsPerBlock = 1;
    KeepingRenderer r (mc);
    auto* events = new NorvoEventBuffer();
    NorvoEvent e (NorvoEvent::Type::NoteOff, 60, 0);
    e.setTimeStamp (100 * 512);
    events->addEvent (e);
    r.eventBuffers.add (events);
    r.initAfterFillingEventBuffer();

    ASSERT_TRUE (r.reported.wait (10000));
    const VariantBuffer::Ptr kept = r.kept;
    ASSERT_NE (kept, nullptr);

    const auto finishedValue = [] (int i) { return (((12 * 512 + i) % 1000) * 0.001f + 1.0f) * 0.5f; };
    bool eachWhole = true;
    int firstBroken = -1;
    float brokenValue = 0.0f;

    while (! r.done && r.isThreadRunning() && eachWhole)
        for (int i = 0; i < kept->getSize() && eachWhole; ++i)
            if (const float v = kept->loadSample (i); v != 0.0f && std::abs (v - finishedValue (i)) > 1.0e-6f)
            {
                eachWhole = false;
                firstBroken = i;
                brokenValue = v;
            }

    EXPECT_TRUE (eachWhole) << "sample " << firstBroken << " read as " << brokenValue << ", not " << finishedValue (firstBroken);
    r.waitForThreadToExit (10000);
    EXPECT_TRUE (r.done.load());

    for (int i = 0; i < kept->getSize(); ++i)
        ASSERT_NEAR (kept->loadSample (i), finishedValue (i), 1.0e-6f) << i;
}

TEST_F (AudioRendererTest, PreRollCoversEightyMillisecondsAndAtLeastTwelveBlocks)
{
    EXPECT_EQ (AudioRendererBase::calculatePreRollBlocks (44100.0, 512), 12);
    EXPECT_EQ (AudioRendererBase::calculatePreRollBlocks (44100.0, 64), 55);
    EXPECT_EQ (AudioRendererBase::calculatePreRollBlocks (96000.0, 32), 240);
}

TEST_F (AudioRendererTest, AnEventAtTheEndMovesIntoTheLastBlock)
{
    NorvoEventBuffer b;
    NorvoEvent atEnd (NorvoEvent::Type::NoteOff, 60, 0), inside (NorvoEvent::Type::NoteOn, 60, 100);
    atEnd.setTimeStamp (1024);
    inside.setTimeStamp (100);
    b.addEvent (inside);
    b.addEvent (atEnd);

    AudioRendererBase::prepareTimeStamps (b, 12 * 512, 1024);
    EXPECT_EQ (b[0].getTimeStamp(), 12 * 512 + 100);
    EXPECT_EQ (b[1].getTimeStamp(), 12 * 512 + 1023);
}

TEST_F (AudioRendererTest, NothingStartsWithoutEventsOrBeforePrepare)
{
    DebugRenderer empty (mc, {});
    empty.initAfterFillingEventBuffer();
    EXPECT_FALSE (empty.isThreadRunning());

    SynthTestController unprepared;
    DebugRenderer r (unprepared, {});
    auto* events = new NorvoEventBuffer();
    events->addEvent (NorvoEvent (NorvoEvent::Type::NoteOn, 60, 100));
    r.eventBuffers.add (events);
    r.initAfterFillingEventBuffer();
    EXPECT_FALSE (r.isThreadRunning());
}

TEST_F (AudioRendererTest, DestroyingMidRenderAbortsAndRestoresRealtimeMode)
{
    ramp->sleepMsPerBlock = 5;
    auto r = createRenderer (44100 * 60);
    r->initAfterFillingEventBuffer();

    const auto waitStart = juce::Time::getMillisecondCounter();

    while (! mc.isNonRealtime() && juce::Time::getMillisecondCounter() - waitStart < 5000)
        juce::Thread::sleep (1);

    ASSERT_TRUE (mc.isNonRealtime());
    EXPECT_TRUE (mc.isRenderingOffline());
    juce::Thread::sleep (50);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    r.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 500.0);

    EXPECT_FALSE (finished.wait (0)) << "an aborted render is not finished";
    EXPECT_FALSE (mc.isNonRealtime());
    EXPECT_FALSE (mc.isRenderingOffline());
    EXPECT_FALSE (mc.getKillStateHandler().isExporting());
    EXPECT_EQ (mc.getKillStateHandler().getNumOpenTickets(), 0);

    const juce::ScopedTryLock sl (mc.getLock());
    EXPECT_TRUE (sl.isLocked()) << "the audio lock was released";
}
// A renderer that goes while a block ignores the stop past the stop's second: the block is waited
// for and runs to its end, the renderer says so, and the instance is left in realtime mode with its
// audio lock free. A thread killed there would leave the lock taken or run on in what goes next.
TEST_F (AudioRendererTest, ARendererThatGoesWhileABlockIgnoresTheStopWaitsForTheBlockAndSaysSo)
{
    brindle::test::CapturedLog log;
    ramp->holdOneBlock = true;
    auto r = createRenderer (44100 * 60);
    r->initAfterFillingEventBuffer();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return ramp->heldInside.load(); }, 10000));

    std::thread owner ([&r] { r.reset(); });
    const bool said = brindle::test::runMessageLoopUntil ([&log] { return ! log.get().isEmpty(); }, 30000);
    ramp->release.signal();
    owner.join();

    ASSERT_TRUE (said);
    EXPECT_TRUE (log.get()[0].contains ("AudioExportThread")) << log.get()[0];
    EXPECT_TRUE (ramp->returned.load()) << "the block ran to its end";
    EXPECT_FALSE (finished.wait (0));
    EXPECT_FALSE (mc.isNonRealtime());
    EXPECT_FALSE (mc.getKillStateHandler().isExporting());
    EXPECT_EQ (mc.getKillStateHandler().getNumOpenTickets(), 0);

    const juce::ScopedTryLock sl (mc.getLock());
    EXPECT_TRUE (sl.isLocked()) << "the audio lock was released";
}

// Work that a suspension guards holds the render's blocks out: the hold waits for the block under
// way, no block runs while it is open, the holder gets the audio lock the render lets go of, and
// the render goes on afterwards as if nothing had come between.
TEST_F (AudioRendererTest, AHoldWaitsForTheBlockKeepsTheNextOutAndLetsTheHolderTakeTheAudioLock)
{
    const brindle::test::DeadlockWatchdog watchdog ("a hold beside a render", std::chrono::seconds (60));
    ramp->holdOneBlock = true;
    auto r = createRenderer (44100);
    r->initAfterFillingEventBuffer();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return ramp->heldInside.load(); }, 10000));

    std::atomic<bool> blockHadReturned { false }, lockTaken { false };
    int counterWhenHeld = -1, counterWhenLocked = -1, counterAtRelease = -1;

    std::thread holder ([&] {
        const SuspendHelpers::ScopedExportHold hold (&mc);
        blockHadReturned = ramp->returned.load();
        counterWhenHeld = ramp->counter;

        {
            const LockHelpers::SafeLock sl (mc, LockHelpers::Type::AudioLock);
            lockTaken = sl.isLocked();
            counterWhenLocked = ramp->counter;
        }

        counterAtRelease = ramp->counter;
    });

    // released only once the hold waits for the block, so it is the block under way it waits for
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return mc.getKillStateHandler().areExportBlocksHeld(); }, 10000));
    ramp->release.signal();
    holder.join();

    EXPECT_TRUE (blockHadReturned.load()) << "the hold came inside the block";
    EXPECT_TRUE (lockTaken.load());
    EXPECT_EQ (counterWhenLocked, counterWhenHeld) << "a block ran while held";
    EXPECT_EQ (counterAtRelease, counterWhenHeld) << "a block ran while held";

    ASSERT_TRUE (finished.wait (10000));
    ASSERT_EQ (rendered.getNumSamples(), 44100);

    EXPECT_TRUE (isTheRampAfterThePreRoll (rendered));

    r->waitForThreadToExit (1000);
    EXPECT_FALSE (mc.getKillStateHandler().isExporting());
}

// A render begun while the host's audio was stopped has no ticket to suspend the host's blocks. A
// host block that comes while a hold has the render let go of the audio lock passes silent and
// leaves the render's modules alone, as it would with the ticket.
TEST_F (AudioRendererTest, AHostBlockDuringAHoldOfARenderBegunBeforeTheAudioStartedPassesSilent)
{
    const brindle::test::DeadlockWatchdog watchdog ("a host block during a hold", std::chrono::seconds (60));
    ASSERT_FALSE (mc.getKillStateHandler().isAudioRunning());
    ramp->holdOneBlock = true;
    auto r = createRenderer (44100);
    r->initAfterFillingEventBuffer();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return ramp->heldInside.load(); }, 10000));

    float hostMagnitude = -1.0f;
    int counterBefore = -1, counterAfter = -1;

    std::thread host ([&] {
        const SuspendHelpers::ScopedExportHold hold (&mc);
        counterBefore = ramp->counter;

        for (int i = 0; i < 4; ++i)
        {
            juce::AudioSampleBuffer b (2, 512);
            b.clear();
            juce::MidiBuffer midi;
            mc.processAudioBlock (b, midi);
            hostMagnitude = juce::jmax (hostMagnitude, b.getMagnitude (0, 512));
        }

        counterAfter = ramp->counter;
    });

    // the render goes on only once the host's hold waits for its block: released earlier, it
    // could end before the host's blocks and leave them nothing to pass over
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return mc.getKillStateHandler().areExportBlocksHeld(); }, 10000));
    ramp->release.signal();
    host.join();

    EXPECT_EQ (hostMagnitude, 0.0f) << "the host heard the render's modules";
    EXPECT_EQ (counterAfter, counterBefore) << "a host block ran the render's modules";

    ASSERT_TRUE (finished.wait (10000));
    ASSERT_EQ (rendered.getNumSamples(), 44100);

    EXPECT_TRUE (isTheRampAfterThePreRoll (rendered));

    r->waitForThreadToExit (1000);
}

TEST (AudioRendererEventsTest, ARenderedNoteSoundsInASoundGeneratorFromItsPosition)
{
    RenderController mc;
    mc.prepareToPlay (44100.0, 512);

    ASSERT_NE (addSineSynth (*mc.chain, "Wavetable"), nullptr);

    juce::AudioSampleBuffer rendered;
    juce::WaitableEvent finished;
    DebugRenderer r (mc, [&] (const juce::AudioSampleBuffer& b) {
        rendered.makeCopyOf (b);
        finished.signal();
    });

    auto* events = new NorvoEventBuffer();
    NorvoEvent on (NorvoEvent::Type::NoteOn, 69, 100, 1), off (NorvoEvent::Type::NoteOff, 69, 0, 1);
    on.setTimeStamp (1000);
    off.setTimeStamp (3000);
    events->addEvent (on);
    events->addEvent (off);
    r.eventBuffers.add (events);
    r.initAfterFillingEventBuffer();

    ASSERT_TRUE (finished.wait (10000));
    ASSERT_EQ (rendered.getNumSamples(), 3000);
    EXPECT_EQ (rendered.getMagnitude (0, 0, 1000), 0.0f);
    EXPECT_NEAR (rendered.getMagnitude (0, 1000, 2000), 1.0f, 0.01f);
    EXPECT_NEAR (countCycles (rendered), 2000 * 440.0 / 44100.0, 1.5);
}
} // namespace
