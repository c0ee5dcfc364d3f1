/*
 * Exercises a tempo syncer that stands between a source of tempo and transport calls and the
 * listeners registered with it. Each test feeds the syncer directly, then reads what arrived in a
 * recording listener. Registration itself delivers the current tempo, so tests that count later
 * calls zero the counters first. Together they pin down change filtering, listener lifetime,
 * capacity and the handling of unusable numbers.
 */
#include "patchgraph/core/DllBoundaryTempoSyncer.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

using plexo::Types::DllBoundaryTempoSyncer;

namespace
{
// Keeps the last values received and a separate count per callback, so a test can tell a repeated
// delivery from none at all. Position starts at -1.0, which sets an untouched listener apart from
// one that was sent 0.0.
struct Counter : norvo::TempoListener
{
    void tempoChanged (double t) override
    {
        tempo = t;
        ++tempoCalls;
    }
    void onTransportChange (bool p, double ppq) override
    {
        playing = p;
        position = ppq;
        ++transportCalls;
    }
    void onResync (double ppq) override
    {
        position = ppq;
        ++resyncCalls;
    }

    double tempo = 0.0, position = -1.0;
    bool playing = false;
    int tempoCalls = 0, transportCalls = 0, resyncCalls = 0;
};
} // namespace

TEST (TempoSyncer, RelaysOnlyChangesExceptResyncsToLiveListeners)
{
    DllBoundaryTempoSyncer syncer;
    syncer.tempoChanged (90.0);

    Counter a;
    auto gone = std::make_unique<Counter>();
    ASSERT_TRUE (syncer.registerItem (&a).wasOk());
    ASSERT_TRUE (syncer.registerItem (gone.get()).wasOk());
    // Registering the same listener twice succeeds but takes no second slot, hence the count of 2
    // below.
    ASSERT_TRUE (syncer.registerItem (&a).wasOk());
    EXPECT_EQ (syncer.getNumListeners(), 2);
    EXPECT_EQ (a.tempo, 90.0);
    // Destroyed without being removed: the relays that follow must skip it, and it must no longer
    // count once a is removed.
    gone.reset();

    a.tempoCalls = a.transportCalls = 0;
    syncer.tempoChanged (90.0);
    // Stopped at 0.0 is the state a new syncer already holds, so this is no change.
    syncer.onTransportChange (false, 0.0);
    EXPECT_EQ (a.tempoCalls + a.transportCalls, 0);

    syncer.tempoChanged (140.0);
    syncer.onTransportChange (true, 0.0);
    syncer.onResync (4.0);
    // The same position again still has to arrive, since a resync is an event rather than a state.
    syncer.onResync (4.0);
    EXPECT_EQ (a.tempoCalls, 1);
    EXPECT_EQ (a.tempo, 140.0);
    EXPECT_EQ (a.transportCalls, 1);
    EXPECT_TRUE (a.playing);
    EXPECT_EQ (a.resyncCalls, 2);

    syncer.removeTempoListener (&a);
    EXPECT_EQ (syncer.getNumListeners(), 0);
    syncer.tempoChanged (100.0);
    EXPECT_EQ (a.tempoCalls, 1);
}

TEST (TempoSyncer, TheListenerBeyondTheLastSlotIsRefusedAndReported)
{
    DllBoundaryTempoSyncer syncer;
    // Sized once up front, because the syncer is handed the elements' addresses and a reallocation
    // would move them.
    std::vector<Counter> nodes (DllBoundaryTempoSyncer::maxListeners + 1);

    for (int i = 0; i < DllBoundaryTempoSyncer::maxListeners; ++i)
        ASSERT_TRUE (syncer.registerItem (&nodes[(size_t) i]).wasOk());

    auto& extra = nodes.back();
    const auto result = syncer.registerItem (&extra);
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("256"));

    syncer.tempoChanged (133.0);
    EXPECT_EQ (extra.tempoCalls, 0);
    EXPECT_EQ (nodes.front().tempo, 133.0);

    // Freeing one slot is enough for the refused listener to get in, and registering brings it the
    // 133.0 it missed.
    syncer.removeTempoListener (&nodes.front());
    EXPECT_TRUE (syncer.registerItem (&extra).wasOk());
    EXPECT_EQ (extra.tempo, 133.0);
}

// A node divides by the tempo it gets: what no host plays reaches it as the tempo the instance
// would use, and a NaN, never equal to itself, is no change each time it comes again.
TEST (TempoSyncer, ATempoNoHostPlaysIsRelayedAsTheUsableOne)
{
    struct Case
    {
        double given, relayed;
        // Relays expected from two identical sends: 1.0e308 becomes 1000.0 once and the repeat is
        // dropped, while NaN becomes the 120.0 already held, giving 0.
        int calls;
    };

    const Case cases[] = { { 90.0, 90.0, 1 },
                           { std::numeric_limits<double>::quiet_NaN(), 120.0, 0 },
                           { 0.0, 120.0, 0 },
                           { -60.0, 120.0, 0 },
                           { -std::numeric_limits<double>::infinity(), 120.0, 0 },
                           { 1.0e308, 1000.0, 1 },
                           { std::numeric_limits<double>::infinity(), 1000.0, 1 } };

    for (const auto& c : cases)
    {
        DllBoundaryTempoSyncer syncer;
        Counter node;
        ASSERT_TRUE (syncer.registerItem (&node).wasOk());
        node.tempoCalls = 0;

        syncer.tempoChanged (c.given);
        syncer.tempoChanged (c.given);
        EXPECT_EQ (node.tempoCalls, c.calls) << c.given;
        EXPECT_EQ (node.tempo, c.relayed) << c.given;
        EXPECT_EQ (syncer.bpm, c.relayed) << c.given;
    }
}

TEST (TempoSyncer, APositionThatIsNoNumberKeepsTheLastOne)
{
    DllBoundaryTempoSyncer syncer;
    Counter node;
    ASSERT_TRUE (syncer.registerItem (&node).wasOk());
    syncer.onTransportChange (true, 8.0);
    node.transportCalls = 0;

    for (const auto p : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        syncer.onTransportChange (true, p);
        EXPECT_EQ (node.transportCalls, 0) << p;
        syncer.onResync (p);
        EXPECT_EQ (node.position, 8.0) << p;
        EXPECT_EQ (syncer.ppqPosition, 8.0) << p;
    }

    // The change to stopped must still get through, carrying the last good position, 8.0, in place
    // of the NaN.
    syncer.onTransportChange (false, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (node.transportCalls, 1);
    EXPECT_FALSE (node.playing);
    EXPECT_EQ (node.position, 8.0);
}
