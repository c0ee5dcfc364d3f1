#include "engine/core/controller/EventDataTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

namespace norvo
{
TEST (EventDataTable, EntriesAnswerOnlyTheNoteThatWroteThem)
{
    EventDataTable t;
    t.setValue (5, 2, 0.75);

    EXPECT_EQ (t.getValue (5, 2), 0.75);
    EXPECT_EQ (t.getValue (5, 18), 0.75);            // slot & 15
    EXPECT_FALSE (t.getValue (1029, 2).has_value()); // same row, other note
    EXPECT_FALSE (t.getValue (5, 3).has_value());
    EXPECT_FALSE (t.getValue (0, 2).has_value());

    t.setValue (1029, 2, -1.0);
    EXPECT_FALSE (t.getValue (5, 2).has_value());
    EXPECT_EQ (t.getValue (1029, 2), -1.0);
}

// A value that is no number reaches voices and networks as NaN: the table refuses it and keeps
// what the entry held. The first row is the control.
TEST (EventDataTable, AValueThatIsNotFiniteIsRefusedAndTheEntryKept)
{
    const std::pair<double, bool> cases[] = {
        { 0.5, true },
        { 1.0e300, true },
        { std::numeric_limits<double>::quiet_NaN(), false },
        { std::numeric_limits<double>::infinity(), false },
        { -std::numeric_limits<double>::infinity(), false },
    };

    for (const auto& [value, taken] : cases)
    {
        SCOPED_TRACE (value);
        EventDataTable t;
        t.setValue (5, 2, 0.25);
        t.setValue (9, 3, 0.125);

        t.setValue (5, 2, value);
        t.setValue (1033, 3, value); // the entry of another note

        EXPECT_EQ (t.getValue (5, 2), taken ? value : 0.25);
        EXPECT_EQ (t.getValue (9, 3), taken ? std::optional<double>() : std::optional<double> (0.125));
        EXPECT_EQ (t.getValue (1033, 3), taken ? std::optional<double> (value) : std::optional<double>());
    }
}

// A reader sees either a whole earlier write or a whole later one, never a mix.
TEST (EventDataTable, ReadersNeverSeeAnIdWithAnotherWritesValue)
{
    EventDataTable t;
    std::atomic<bool> done { false };
    std::atomic<int> hits { 0 };

    // The writer keeps going until the reader has seen enough writes, so a busy machine that starts
    // the reader late still tests reads that overlap writes.
    std::thread writer (
        [&] {
            for (int i = 0; i < 20000000 && hits < 1000; ++i)
            {
                const auto id = (juce::uint16) (i % 2 == 0 ? 7 : 1031);
                t.setValue (id, 0, (double) id);
            }

            done = true;
        });

    while (! done)
    {
        for (juce::uint16 id : { (juce::uint16) 7, (juce::uint16) 1031 })
        {
            if (auto v = t.getValue (id, 0))
            {
                EXPECT_EQ (*v, (double) id);
                ++hits;
            }
        }
    }

    writer.join();
    EXPECT_GT (hits.load(), 0);
}
} // namespace norvo
