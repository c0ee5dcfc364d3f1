/*
 * Checks how the controller and its master clock derive tempo, position, grid lines and beats from
 * a host play head or from the internal clock. Tests that process audio set their inputs by hand,
 * run blocks on a worker thread through processBlockInChunks, and compare the clock's state or a
 * listener's recorded events with worked-out values. The basic figure is the quarter note at 44.1
 * kHz and 120 BPM: 44100 * 60 / 120 = 22050 samples. Listeners are registered by address, so each
 * test removes its own before it goes out of scope.
 */
#include "engine/core/controller/TempoListener.h"
#include "engine/core/controller/TempoSyncer.h"
#include "engine/core/tests/ControllerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace norvo::test
{
namespace
{
using TC = MainController::TransportClock;

// A host transport the test moves by hand.
class FakePlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setPpqPosition (ppq);
        info.setIsPlaying (playing);
        info.setTimeSignature (TimeSignature { numerator, denominator });

        // An empty value leaves the field unset, which a host position keeps distinct from a bar
        // start of 0.
        if (lastBarStart.hasValue())
            info.setPpqPositionOfLastBarStart (*lastBarStart);

        return info;
    }

    double bpm = 120.0;
    double ppq = 0.0;
    bool playing = false;
    int numerator = 4, denominator = 4;
    juce::Optional<double> lastBarStart;
};

// A controller that is its own host processor, as the plug-in is, so that the clock can ask a
// play head.
class HostedController : public HostProcessor<MainController>
{
public:
    // The play head is a member, so the address handed over here stays valid for as long as blocks
    // can be processed.
    HostedController() : chain (std::make_unique<PassThroughChain> (*this)) { setPlayHead (&playHead); }
    ~HostedController() override
    {
        // The threads have to end before the chain is freed, since the getters below hand out its
        // raw pointer. Doing this here, not in a base destructor, also means the overrides can
        // still be reached while the threads wind down.
        shutdownBackgroundThreads();
        chain.reset();
    }

    Processor* getMainSynthChain() override { return chain.get(); }
    const Processor* getMainSynthChain() const override { return chain.get(); }
    AudioChain* getMainAudioChain() override { return chain.get(); }
    const AudioChain* getMainAudioChain() const override { return chain.get(); }

    FakePlayHead playHead;
    std::unique_ptr<PassThroughChain> chain;
};

// Keeps events in arrival order, so that comparing a whole vector catches an extra or missing call
// as well as a wrong value.
struct RecordingListener : public TempoListener
{
    void tempoChanged (double t) override { tempos.push_back (t); }
    void onGridChange (int index, juce::uint16 timestamp, bool first) override { grid.push_back ({ index, timestamp, first }); }
    void onBeatChange (int beat, bool isNewBar) override { beats.push_back ({ beat, isNewBar }); }

    struct GridEvent
    {
        int index;
        int timestamp;
        bool first;
        bool operator== (const GridEvent& o) const { return index == o.index && timestamp == o.timestamp && first == o.first; }
    };

    std::vector<double> tempos;
    std::vector<GridEvent> grid;
    std::vector<std::pair<int, bool>> beats;
};

class MasterClockTest : public ::testing::Test
{
protected:
    // Feeds one host block of ones with no MIDI. The lambda borrows the local buffers, and tests
    // read the listener and move the play head right after this call without a lock, so run() must
    // not return before the lambda is done. The play head does not advance by itself: each block
    // sees the position last set.
    void block (MainController& c, int numSamples = 512)
    {
        auto b = makeOnes (2, numSamples);
        juce::MidiBuffer midi;
        worker.run ([&] { c.processBlockInChunks (b, midi); });
    }

    // Pulse listener on, prepared at 44.1 kHz / 512, quarter-note grid in the given sync mode.
    static TC& setUpQuarterGrid (MainController& c, RecordingListener& l, int syncMode)
    {
        // The listener stays registered when this returns, so the caller has to remove it. The
        // returned clock belongs to the controller and must not be used after it.
        c.addPulseListener (&l);
        c.prepareToPlay (44100.0, 512);
        auto& clock = c.getMasterClock();
        clock.setSyncMode (syncMode);
        clock.setGridEnabled (true, 5);
        return clock;
    }

    WorkerThread worker;
};
} // namespace

TEST_F (MasterClockTest, GridStepsFromTheTempoTable)
{
    EXPECT_EQ (TempoSyncer::getTempoIndex ("1/8"), 8);
    EXPECT_EQ (TempoSyncer::getTempoIndex ("1/16T"), 12);

    // An eighth is 22050 / 2 = 11025 samples. A sixteenth is 5512.5, and its triplet two thirds of
    // that, 3675.
    const std::pair<int, int> cases[] = { { 8, 11025 }, { 12, 3675 }, { 5, 22050 }, { TC::defaultGridTempoIndex, 22050 } };

    for (const auto& [index, samples] : cases)
    {
        TC clock;
        // The grid is enabled before the sample rate is known, the reverse of setUpQuarterGrid(),
        // so the step must come out right in either order. No tempo is given, and the expected
        // steps are those of 120 BPM.
        clock.setGridEnabled (true, index);
        clock.prepareToPlay (44100.0, 512);
        EXPECT_EQ (clock.getSamplesPerGridStep(), samples) << index;
    }
}

TEST_F (MasterClockTest, TempoComesFromHostOrSettingByTheRules)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    struct Case
    {
        double host, global;
        bool link;
        int mode;
        double expected;
    };

    // A global tempo of 0 means no setting, so the host's 90 is used. With both present the
    // setting of 100 wins, unless link is true and the mode is ExternalOnly or PreferExternal.
    // With neither usable the result is 120, and numbers outside 1 to 1000 are held to the nearer
    // end.
    const Case cases[] = {
        { 90, 0, false, TC::ExternalOnly, 90 },
        { 90, 100, false, TC::ExternalOnly, 100 },
        { 90, 100, true, TC::ExternalOnly, 90 },
        { 90, 100, true, TC::InternalOnly, 100 },
        { 90, 100, true, TC::SyncInternal, 100 },
        { 90, 100, true, TC::PreferExternal, 90 },
        { -1, 0, false, TC::ExternalOnly, 120 },
        { 0, 100, false, TC::ExternalOnly, 100 },
        // A host's or a script's number that is no tempo: NaN counts as none, the rest is held.
        { nan, 0, false, TC::ExternalOnly, 120 },
        { 90, nan, false, TC::ExternalOnly, 90 },
        { 1e300, 0, false, TC::ExternalOnly, 1000 },
        { 90, 1e-300, false, TC::ExternalOnly, 1 },
        { std::numeric_limits<double>::infinity(), 100, true, TC::ExternalOnly, 1000 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (MainController::chooseTempo (c.host, c.global, c.link, c.mode), c.expected)
            << c.host << " " << c.global << " " << c.link << " " << c.mode;
}

TEST_F (MasterClockTest, AHostTempoNoClockHasRunsTheClockAt120BpmAndOthersAreHeld)
{
    // A quarter note takes 44100 * 60 / tempo samples: 2646000 at the lower limit of 1 BPM and
    // 2646 at the upper limit of 1000.
    const struct
    {
        double host, tempo;
        int gridStep;
    } cases[] = {
        { std::numeric_limits<double>::quiet_NaN(), 120.0, 22050 },
        { -90.0, 120.0, 22050 },
        { 0.0, 120.0, 22050 },
        { 1e-300, 1.0, 2646000 },
        { std::numeric_limits<double>::infinity(), 1000.0, 2646 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("host tempo " + juce::String (c.host));
        HostedController mc;
        RecordingListener listener;
        // No global tempo is set here, so the host's number is the one used, even in SyncInternal
        // mode.
        auto& clock = setUpQuarterGrid (mc, listener, TC::SyncInternal);
        // Splits the 512 samples into eight chunks, so the position has to be advanced from the
        // host's 1.0 by an offset that depends on the tempo. An unheld NaN or infinite tempo would
        // spread into ppqPosition that way, hence the finiteness check below.
        mc.setMaximumBlockSize (64);
        mc.playHead.bpm = c.host;
        mc.playHead.ppq = 1.0;
        mc.playHead.playing = true;
        block (mc);

        EXPECT_EQ (clock.getTempo(), c.tempo);
        EXPECT_EQ (clock.getSamplesPerGridStep(), c.gridStep);
        EXPECT_EQ (mc.getLastPosition().bpm, c.tempo);
        EXPECT_TRUE (std::isfinite (mc.getLastPosition().ppqPosition)) << mc.getLastPosition().ppqPosition;
        mc.removePulseListener (&listener);
    }
}

TEST_F (MasterClockTest, TempoListenersHearEachChangeOnce)
{
    TestController mc;
    RecordingListener listener;
    mc.addTempoListener (&listener);
    mc.prepareToPlay (44100.0, 512);

    // Declared after the controller and so destroyed before it, which is why the source is set
    // back to null at the end of the test.
    const std::atomic<double> userTempo { 100.0 };
    mc.setGlobalTempoSource (&userTempo);
    block (mc);
    // The tempo is still 100, so this second block must not add a third entry to the list.
    block (mc);

    // The first value is the current tempo, sent when the listener registers.
    EXPECT_EQ (listener.tempos, (std::vector<double> { 120.0, 100.0 }));
    EXPECT_EQ (mc.getBpm(), 100.0);
    mc.removeTempoListener (&listener);
    mc.setGlobalTempoSource (nullptr);
}

TEST_F (MasterClockTest, HostStartNearAGridLineStartsOnIt)
{
    HostedController mc;
    RecordingListener listener;
    auto& clock = setUpQuarterGrid (mc, listener, TC::ExternalOnly);

    mc.playHead.ppq = 2.1;
    mc.playHead.playing = true;
    block (mc);

    ASSERT_FALSE (listener.grid.empty());
    EXPECT_EQ (listener.grid.front(), (RecordingListener::GridEvent { 2, 0, true }));
    EXPECT_EQ (clock.getState(), TC::ExternalClockPlay);
    mc.removePulseListener (&listener);
}

TEST_F (MasterClockTest, HostStartBetweenGridLinesWaitsForTheNextOne)
{
    HostedController mc;
    RecordingListener listener;
    setUpQuarterGrid (mc, listener, TC::ExternalOnly);

    mc.playHead.playing = true;
    // One block moves the music by about 0.0232 quarters, and the loop has to add that to the play
    // head itself.
    const double quartersPerBlock = 512.0 / 22050.0;

    for (mc.playHead.ppq = 2.5; mc.playHead.ppq < 3.2; mc.playHead.ppq += quartersPerBlock)
        block (mc);

    ASSERT_EQ (listener.grid.size(), 1u);
    EXPECT_EQ (listener.grid[0].index, 3);
    EXPECT_TRUE (listener.grid[0].first);
    mc.removePulseListener (&listener);
}

// Also with the chain oversampled: the offset counts the host's samples.
TEST_F (MasterClockTest, SubBlocksSeeTheHostPositionAdvancedByTheirOffset)
{
    // A rate of 0 stands for the plain run, where no minimum is set; 88200 is twice the host's
    // rate.
    for (double minimumRate : { 0.0, 88200.0 })
    {
        HostedController mc;
        mc.prepareToPlay (44100.0, 512);
        mc.setMaximumBlockSize (64);

        if (minimumRate > 0.0)
            mc.setMinimumProcessingRate (minimumRate);

        mc.getMasterClock().setSyncMode (TC::ExternalOnly);

        mc.playHead.ppq = 1.0;
        mc.playHead.playing = true;
        block (mc);

        // 512 samples in chunks of 64 make eight, and the last begins at 7 * 64 = 448, so the
        // position left behind is that of the last chunk's start. Counting oversampled samples
        // would double this offset in the second pass.
        EXPECT_DOUBLE_EQ (mc.getLastPosition().ppqPosition, 1.0 + 448.0 / 22050.0) << minimumRate;
        EXPECT_TRUE (mc.isHostPlaying());
    }
}

TEST_F (MasterClockTest, InternalClockReportsEveryGridLine)
{
    TestController mc;
    RecordingListener listener;
    auto& clock = setUpQuarterGrid (mc, listener, TC::InternalOnly);
    clock.startInternalClock (0);

    // 44 blocks of 512 samples cover a little more than one quarter note of 22050 samples.
    for (int i = 0; i < 44; ++i)
        block (mc);

    ASSERT_EQ (listener.grid.size(), 2u);
    EXPECT_EQ (listener.grid[0], (RecordingListener::GridEvent { 0, 0, true }));
    // 43 blocks cover 22016 samples, so the line at 22050 falls 34 samples into the 44th block.
    EXPECT_EQ (listener.grid[1], (RecordingListener::GridEvent { 1, 22050 - 43 * 512, false }));
    // The position counts samples and includes the last block in full: 22528.
    EXPECT_EQ (clock.getPosition(), 44 * 512);
    mc.removePulseListener (&listener);
}

// Beats count in the signature's note value; a bar starts where the host says it does, or, when
// the host reports 0, on every numerator-th beat.
TEST_F (MasterClockTest, BeatsCountInTheSignaturesNoteAndBarsStartWhereTheHostSays)
{
    struct Case
    {
        int numerator, denominator;
        double lastBarStart, ppq;
        int beat;
        bool newBar;
    };

    // The beat is ppq * denominator / 4 rounded down: in 6/8, 3.25 quarters are 6.5 eighths, so
    // beat 6. The bar flag belongs to the whole beat and not just its exact start, so 4.5 with a
    // bar starting at 4.0 still counts as a new bar.
    const Case cases[] = {
        { 3, 4, 0.0, 1.0, 1, false },
        { 3, 4, 0.0, 3.0, 3, true },
        { 6, 8, 0.0, 1.0, 2, false },
        { 6, 8, 0.0, 3.0, 6, true },
        { 4, 4, 4.0, 4.5, 4, true },
        { 4, 4, 4.0, 5.0, 5, false },
        { 6, 8, 3.0, 3.25, 6, true },
        { 6, 8, 3.0, 3.5, 7, false },
    };

    for (const auto& c : cases)
    {
        HostedController controller;
        RecordingListener l;
        controller.addPulseListener (&l);

        juce::AudioPlayHead::CurrentPositionInfo position;
        position.timeSigNumerator = c.numerator;
        position.timeSigDenominator = c.denominator;
        position.ppqPositionOfLastBarStart = c.lastBarStart;
        position.ppqPosition = c.ppq;
        // Called directly, without prepareToPlay or an audio block, so the one beat expected below
        // can only come from this position.
        controller.sendTransportNotifications (position, {});

        ASSERT_EQ (l.beats.size(), 1u) << c.numerator << "/" << c.denominator << " at " << c.ppq;
        EXPECT_EQ (l.beats[0].first, c.beat) << c.numerator << "/" << c.denominator << " at " << c.ppq;
        EXPECT_EQ (l.beats[0].second, c.newBar) << c.numerator << "/" << c.denominator << " at " << c.ppq;
        controller.removePulseListener (&l);
    }
}
} // namespace norvo::test

namespace norvo::test
{
// A host position no music has (not a number, infinite, past what a beat count holds) and a
// signature or bar start of that kind are ignored: the beat listeners hear the beats around it.
TEST_F (MasterClockTest, HostPositionsNoMusicHasAreIgnored)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        const char* name;
        double ppq;
        int numerator, denominator;
        double lastBarStart;
        std::vector<std::pair<int, bool>> beats;
    };

    // The bad position adds no entry of its own, yet the good one after it must still be heard.
    const std::vector<std::pair<int, bool>> around { { 8, true }, { 12, true } };
    const std::vector<std::pair<int, bool>> withTen { { 8, true }, { 10, false }, { 12, true } };

    // 3e9 is finite but exceeds the int maximum of 2147483647, so it cannot be a beat number. A
    // bad signature does not discard a good position: 10 is still reported as beat 10, inside the
    // bar that began at 8. With a NaN bar start, 16 opens a bar as a multiple of 4, and the step
    // back to 12 afterwards is reported too.
    const Case cases[] = {
        { "a position (control)", 10.0, 4, 4, 8.0, withTen },
        { "NaN", nan, 4, 4, 8.0, around },
        { "infinity", inf, 4, 4, 8.0, around },
        { "minus infinity", -inf, 4, 4, 8.0, around },
        { "1e300", 1e300, 4, 4, 8.0, around },
        { "past the int range", 3e9, 4, 4, 8.0, around },
        { "a note value of 0", 10.0, 4, 0, 8.0, withTen },
        { "a note value past any signature", 10.0, 4, 1 << 30, 8.0, withTen },
        { "a numerator of 0", 10.0, 0, 4, 8.0, withTen },
        { "a bar start that is NaN", 16.0, 4, 4, nan, { { 8, true }, { 16, true }, { 12, true } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HostedController mc;
        RecordingListener listener;
        mc.addPulseListener (&listener);
        mc.prepareToPlay (44100.0, 512);
        mc.getMasterClock().setSyncMode (TC::ExternalOnly);
        mc.playHead.playing = true;

        // Sets the whole transport before running a single block. A block is about 0.023 quarters
        // long, so starting on a beat it cannot reach the next, and each move yields one beat at
        // most.
        const auto moveTo = [&] (double ppq, int numerator, int denominator, double lastBarStart) {
            mc.playHead.ppq = ppq;
            mc.playHead.numerator = numerator;
            mc.playHead.denominator = denominator;
            mc.playHead.lastBarStart = lastBarStart;
            block (mc);
        };

        moveTo (8.0, 4, 4, 8.0);
        moveTo (c.ppq, c.numerator, c.denominator, c.lastBarStart);
        // Has to be checked before the next move, which replaces the last position with a good
        // one.
        EXPECT_TRUE (std::isfinite (mc.getLastPosition().ppqPosition)) << mc.getLastPosition().ppqPosition;
        moveTo (12.0, 4, 4, 12.0);

        EXPECT_EQ (listener.beats, c.beats);
        mc.removePulseListener (&listener);
    }
}
// With the chain oversampled the clock still keeps the music's time: 44 host blocks of 512
// samples at 44.1 kHz and 120 BPM are a little more than one quarter note, whatever the factor.
TEST_F (MasterClockTest, TheInternalClockKeepsTheMusicsTimeWhileTheChainIsOversampled)
{
    for (double minimumRate : { 0.0, 88200.0, 176400.0 })
    {
        SCOPED_TRACE ("minimum rate " + juce::String (minimumRate));
        TestController mc;
        RecordingListener listener;
        auto& clock = setUpQuarterGrid (mc, listener, TC::InternalOnly);

        // The minimum is raised after the clock was prepared at 44.1 kHz with its grid on, so the
        // clock has to stay right through a change of the chain's rate.
        if (minimumRate > 0.0)
            mc.setMinimumProcessingRate (minimumRate);

        clock.startInternalClock (0);

        for (int i = 0; i < 44; ++i)
            block (mc);

        // 22528 / 22050 is about 1.0217 quarters, counting all 44 blocks. If the clock counted the
        // chain's samples as host samples, the result would be two or four times as large.
        EXPECT_NEAR (mc.getLastPosition().ppqPosition, 44.0 * 512.0 / 22050.0, 1.0e-9);
        EXPECT_EQ (listener.grid.size(), 2u);
        mc.removePulseListener (&listener);
    }
}

} // namespace norvo::test
