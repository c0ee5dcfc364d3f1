#include "engine/core/controller/EventDataTable.h"

#include <gtest/gtest.h>

#include <atomic>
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
