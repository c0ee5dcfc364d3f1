#include "norvoscript/interpreter/DebugReadGate.h"

#include <gtest/gtest.h>

// A read in pieces counts the realtime entries once and reads a piece only while no realtime run
// is inside and none came since, one that left again too; runs off the audio thread are left to it.
TEST (DebugReadGate, APieceReadsOnlyWhileNoRealtimeRunEnteredSinceTheCount)
{
    enum Run
    {
        none,
        realtimeInside,
        realtimeCameAndWent,
        otherInside
    };

    struct Case
    {
        const char* what;
        Run run;
        bool reads;
    };

    const Case cases[] = {
        { "no run", none, true },
        { "a realtime run inside", realtimeInside, false },
        { "a realtime run that came and went", realtimeCameAndWent, false },
        { "a run off the audio thread inside", otherInside, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        norvo::DebugReadGate gate;

        // an earlier realtime run, gone before the count
        gate.enterRun (true);
        gate.exitRun (true);

        const auto since = gate.realtimeEntries();

        if (c.run != none)
            gate.enterRun (c.run != otherInside);

        if (c.run == realtimeCameAndWent)
            gate.exitRun (true);

        auto read = false;
        EXPECT_EQ (gate.tryReadBeside (since, [&] { read = true; }), c.reads);
        EXPECT_EQ (read, c.reads);

        // what the gate answers a read of its own once the run is gone
        if (c.run == realtimeInside || c.run == otherInside)
            gate.exitRun (c.run == realtimeInside);

        EXPECT_TRUE (gate.tryRead ([] {}));
    }
}
