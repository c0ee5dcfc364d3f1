/*
 * Checks the tempo_sync, transport and ppq control nodes from the host's side: tempo, transport
 * state and position go into the network's syncer, and a recorder attached to the node usually
 * shows what comes out. The nodes send while a block is processed, so a change appears with the
 * next block and the blocks after it stay empty until something changes again. Expected lengths
 * come from the quarter note, 60 / BPM seconds, times the note's share of a quarter and a
 * multiplier. Two tests go further: one uses up the syncer's places for listeners, the other
 * changes settings while a second thread moves the tempo.
 */
#include "patchgraph/nodes/control/ClockNodes.h"
#include "patchgraph/nodes/tests/ControlTestSupport.h"

namespace patchgraph::test
{
namespace
{
using ClockNodesTest = ControlNetworkTest;

// The host tempo and transport reach the network's syncer as the main controller hands them on.
void feedTempo (DspNetwork& n, double bpm)
{
    n.getTempoSyncer().tempoChanged (bpm);
}

TEST_F (ClockNodesTest, TempoSyncSendsTheNoteLengthOnceAfterEachChange)
{
    struct Row
    {
        double bpm;
        int tempo;
        double multiplier;
        double expected;
    };

    // A quarter at 120 BPM lasts 60 / 120 * 1000 = 500 ms. The second row is 60 / 140 * 1000 *
    // 0.75 * 2, about 642.857, as a dotted eighth is 0.75 of a quarter. In the last row index 40
    // ends at the entry of 1/24 quarter and the multiplier 40 at 32, so 500 / 24 * 32 gives about
    // 666.67 ms.
    const std::vector<Row> rows {
        { 120.0, 5, 1.0, 500.0 },                                                         // "1/4"
        { 140.0, 7, 2.0, 642.8571166992188 },                                             // "1/8D" x2, in single precision
        { 0.0, 5, 1.0, 500.0 },                                                           // no tempo counts as 120 BPM
        { 120.0, 40, 40.0, (double) (60.0f / 120.0f * (1.0f / 24.0f) * 1000.0f) * 32.0 }, // both limited
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.expected);
        auto* n = build ({ makeNode ("control.tempo_sync", "t") }, false);
        attach (*n, "t");
        feedTempo (*n, row.bpm);
        setParameter (*n, "t", "Enabled", 1.0);
        setParameter (*n, "t", "Tempo", row.tempo);
        // Calls the node's setter directly, so the 40 of the last row arrives there as it is and
        // the node has to limit it.
        object<control::tempo_sync<1>> (*n, "t").setMultiplier (row.multiplier);

        // Four settings changed before the first call, yet one value comes out: changes are
        // gathered until the node is processed.
        EXPECT_EQ (valuesPerCall (*n, 3), (std::vector<std::vector<double>> { { row.expected }, {}, {} }));
        EXPECT_EQ (n->getErrorHandler().getErrorMessage (n->getNodeWithId ("t")), juce::String());
    }
}

TEST_F (ClockNodesTest, TempoSyncSendsTheUnsyncedTimeWhileDisabledAndFollowsTheHostTempo)
{
    auto* n = build ({ makeNode ("control.tempo_sync", "t") }, false);
    setParameter (*n, "t", "Tempo", 5.0);
    attach (*n, "t");
    setParameter (*n, "t", "UnsyncedTime", 250.0);
    // The node is not enabled yet, so index 5 is stored but the 250 ms set by hand go out.
    EXPECT_EQ (valuesPerCall (*n, 1)[0], std::vector<double> { 250.0 });

    setParameter (*n, "t", "Enabled", 1.0);
    EXPECT_EQ (valuesPerCall (*n, 1)[0], std::vector<double> { 500.0 });

    // A quarter now lasts 60 / 60 * 1000 = 1000 ms. No parameter of the node is touched, so the
    // new value has to come through the syncer.
    feedTempo (*n, 60.0);
    EXPECT_EQ (valuesPerCall (*n, 1)[0], std::vector<double> { 1000.0 });

    // Index 5 is already set and the length stays 1000 ms, so repeating a setting must not send
    // again.
    setParameter (*n, "t", "Tempo", 5.0);
    EXPECT_TRUE (valuesPerCall (*n, 1)[0].empty());

    // A NaN must not replace the stored time. Disabling the node shows this, because it then sends
    // the unsynced time, which is still 250 ms.
    object<control::tempo_sync<1>> (*n, "t").setUnsyncedTime (std::nan (""));
    setParameter (*n, "t", "Enabled", 0.0);
    EXPECT_EQ (valuesPerCall (*n, 1)[0], std::vector<double> { 250.0 });
}

TEST_F (ClockNodesTest, PolyphonicTempoSyncSendsOncePerVoiceAndNothingOutsideVoices)
{
    auto* n = build ({ makeNode ("control.tempo_sync", "t") }, true);
    setParameter (*n, "t", "Tempo", 5.0);
    setParameter (*n, "t", "Enabled", 1.0);
    attach (*n, "t");

    // This block runs outside a voice. It must not use up the pending value either: the voices
    // below still get theirs.
    processBlock (*n);
    EXPECT_TRUE (recorder.take().empty());

    // Voice 0 comes twice on purpose: it sends in its first block and is silent in its second, so
    // three blocks give two values.
    for (const int voice : { 0, 3, 0 })
        processBlock (*n, voice);

    EXPECT_EQ (recorder.take(), (std::vector<double> { 500.0, 500.0 }));

    // Inside a voice a change reaches that voice only.
    {
        const DspNetwork::VoiceScope voice (*n, 3);
        object<control::tempo_sync<256>> (*n, "t").setMultiplier (2.0);
    }

    // Voice 0 keeps the multiplier 1 and has nothing new to send, while voice 3 goes from 500 to
    // 1000 ms. A change that leaked into voice 0 would show up as a second value.
    processBlock (*n, 0);
    processBlock (*n, 3);
    EXPECT_EQ (recorder.take(), std::vector<double> { 1000.0 });
}

TEST_F (ClockNodesTest, ATempoNodeWithoutSyncerOrBeyondTheSyncersListReportsOnTheNode)
{
    // Leaves the network unprepared, because a tempo node looks for its syncer during preparation
    // and both cases below have to arrange the syncer first.
    const auto unprepared = [this] (const juce::String& id) {
        auto* n = new DspNetwork (&monoHolder, makeNetworkTree (id, makeChain ("root", { makeNode ("control.tempo_sync", "t") })), false);
        monoHolder.addNetwork (n);
        n->setNumChannels (2);
        return n;
    };

    plexo::Types::PolyHandler noSyncer;
    auto* lonely = unprepared ("lonely");
    auto* node = lonely->getNodeWithId ("t");
    // Prepares the node by itself, so that it sees this handler, which was given no syncer.
    node->prepare ({ 44100.0, 512, 2, &noSyncer });
    EXPECT_TRUE (lonely->getErrorHandler().getErrorMessage (node).contains ("No tempo syncer"))
        << lonely->getErrorHandler().getErrorMessage (node);

    // A syncer that already relays to as many listeners as it can.
    auto* full = unprepared ("full");
    // Lives outside the loop so that the listeners outlast the pass that registers them and go on
    // occupying their places.
    std::vector<std::unique_ptr<norvo::TempoListener>> others;

    // Fills up from whatever count the syncer already has. The ASSERT inside is needed: a refused
    // registration would leave the count unchanged and the loop would not end.
    while (full->getTempoSyncer().getNumListeners() < plexo::Types::DllBoundaryTempoSyncer::maxListeners)
    {
        others.push_back (std::make_unique<norvo::TempoListener>());
        ASSERT_TRUE (full->getTempoSyncer().registerItem (others.back().get()).wasOk());
    }

    full->prepareToPlay (44100.0, 512.0);
    node = full->getNodeWithId ("t");
    EXPECT_FALSE (object<control::tempo_sync<1>> (*full, "t").isRegistered());
    EXPECT_TRUE (full->getErrorHandler().getErrorMessage (node).contains ("at most 256")) << full->getErrorHandler().getErrorMessage (node);

    // Once a place is free the next preparation joins and clears the report.
    full->getTempoSyncer().removeTempoListener (others.back().get());
    full->prepareToPlay (44100.0, 512.0);
    EXPECT_TRUE (object<control::tempo_sync<1>> (*full, "t").isRegistered());
    EXPECT_TRUE (full->getErrorHandler().getErrorMessage (node).isEmpty());
}

//==============================================================================
TEST_F (ClockNodesTest, TransportSendsOneWhenTheHostStartsAndZeroWhenItStops)
{
    auto* n = build ({ makeNode ("control.transport", "t") }, false);
    attach (*n, "t");
    auto& syncer = n->getTempoSyncer();

    // Before the first transport change nothing is sent: being stopped is the starting state, not
    // an event.
    EXPECT_TRUE (valuesPerCall (*n, 1)[0].empty());
    syncer.onTransportChange (true, 0.0);
    EXPECT_EQ (valuesPerCall (*n, 2), (std::vector<std::vector<double>> { { 1.0 }, {} }));
    syncer.onTransportChange (false, 4.0);
    EXPECT_EQ (valuesPerCall (*n, 2), (std::vector<std::vector<double>> { { 0.0 }, {} }));
}

TEST_F (ClockNodesTest, PpqSendsThePositionWithinItsCycle)
{
    struct Row
    {
        int tempo;
        double multiplier, expected;
    };

    // The cycle is the note length in quarters times the multiplier, and the value is the
    // remainder of 5.5 over that cycle, divided by it. Index 5 is one quarter: 0.5 / 1. Index 0 is
    // four quarters: 1.5 / 4 = 0.375. Index 8 is half a quarter, times 3 makes 1.5: 5.5 - 4.5 = 1,
    // and 1 / 1.5 = 2/3.
    const std::vector<Row> rows { { 5, 1.0, 0.5 }, { 0, 1.0, 0.375 }, { 8, 3.0, 2.0 / 3.0 } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.expected);
        auto* n = build ({ makeNode ("control.ppq", "p") }, false);
        setParameter (*n, "p", "Tempo", row.tempo);
        setParameter (*n, "p", "Multiplier", row.multiplier);
        attach (*n, "p");
        n->getTempoSyncer().onTransportChange (true, 5.5);

        const auto calls = valuesPerCall (*n, 2);
        // Ends the test before calls[0][0] is read from an empty list.
        ASSERT_EQ (calls[0].size(), 1u);
        EXPECT_NEAR (calls[0][0], row.expected, 1.0e-12);
        EXPECT_TRUE (calls[1].empty());
    }
}

TEST_F (ClockNodesTest, PpqWhileStoppedMovesOnlyOnAResyncOrAParameterChange)
{
    auto* n = build ({ makeNode ("control.ppq", "p") }, false);
    attach (*n, "p");
    auto& syncer = n->getTempoSyncer();

    syncer.onTransportChange (true, 1.25);
    EXPECT_EQ (valuesPerCall (*n, 1)[0], std::vector<double> { 0.25 });

    // The stop carries a new position, which would give 0.5, but it must not move the output.
    syncer.onTransportChange (false, 1.5);
    EXPECT_TRUE (valuesPerCall (*n, 1)[0].empty());

    syncer.onResync (2.75);
    EXPECT_EQ (valuesPerCall (*n, 1)[0], std::vector<double> { 0.75 });

    setParameter (*n, "p", "Tempo", 2.0); // "1/2": two quarters
    // The node calculates from the resync position: 2.75 leaves 0.75 in a cycle of two quarters,
    // and 0.75 / 2 = 0.375. The stop position 1.5 would have given 0.75.
    EXPECT_EQ (valuesPerCall (*n, 1)[0], std::vector<double> { 0.375 });
}

TEST_F (ClockNodesTest, ClockSettersFromAnotherThreadAllocateNothingAndTheLastValueStays)
{
    auto* n = build ({ makeNode ("control.tempo_sync", "t"), makeNode ("control.ppq", "p") }, false);
    // Read from the nodes' own records; the host thread keeps moving the tempo meanwhile.
    const auto record = [](DspNetwork & net) -> const auto& { return object<control::tempo_sync<1>> (net, "t").getRecord (0); };
    // The reference in the return type is needed here and in the lambda above: plain deduction
    // would return by value and copy the node's state.
    const auto ppqOf = [](DspNetwork & net) -> const auto& { return object<control::ppq<1>> (net, "p"); };
    // Each entry pairs a setting with the value for step i and a way to read back what the node
    // stored. For example, i % 19 runs through the indices 0 to 18, and 1.0 + i % 16 through the
    // multipliers 1 to 16.
    const std::vector<ParameterChange> changes {
        { "t", "Tempo", [] (int i) { return (double) (i % 19); }, [record] (DspNetwork& net) { return (double) record (net).tempoIndex.load(); } },
        { "t", "Multiplier", [] (int i) { return 1.0 + i % 16; }, [record] (DspNetwork& net) { return record (net).multiplier.load(); } },
        { "t", "Enabled", [] (int i) { return (double) (i % 2); }, [record] (DspNetwork& net) { return record (net).enabled.load() ? 1.0 : 0.0; } },
        { "t", "UnsyncedTime", [] (int i) { return (double) (i % 1000); }, [record] (DspNetwork& net) { return record (net).unsyncedTime.load(); } },
        { "p", "Tempo", [] (int i) { return (double) (i % 19); }, [ppqOf] (DspNetwork& net) { return (double) ppqOf (net).getTempoIndex(); } },
        { "p", "Multiplier", [] (int i) { return 1.0 + i % 16; }, [ppqOf] (DspNetwork& net) { return ppqOf (net).getMultiplier(); } },
    };

    std::atomic<bool> done { false };
    std::thread host ([&] {
        for (int i = 0; ! done.load(); ++i)
        {
            n->getTempoSyncer().tempoChanged (100.0 + i % 50);
            n->getTempoSyncer().onResync ((double) (i % 64) * 0.25);
            std::this_thread::yield();
        }
    });

    EXPECT_EQ (allocationsWhileChanging (*n, changes), 0);
    // The thread has to be joined before the tempo is set below, since one more pass of its loop
    // would overwrite the 120 BPM.
    done = true;
    host.join();

    n->getTempoSyncer().tempoChanged (120.0);
    auto& t = object<control::tempo_sync<1>> (*n, "t");
    t.setEnabled (1.0);
    t.setTempo (5.0);
    t.setMultiplier (1.0);
    // The duration is asked for without processing a block; 120 BPM, index 5 and multiplier 1 give
    // 500 ms again, whatever the threads left behind.
    EXPECT_EQ (t.getDuration(), 500.0);
}
} // namespace
} // namespace patchgraph::test
