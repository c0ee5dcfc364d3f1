#include "engine/core/controller/EventDataTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace norvo
{
TEST(EventDataTable, EntriesAnswerOnlyTheNoteThatWroteThem)
{
    EventDataTable t;
    t.setValue(5, 2, 0.75);

    EXPECT_EQ(t.getValue(5, 2), 0.75);
    EXPECT_EQ(t.getValue(5, 18), 0.75);           // slot & 15
    EXPECT_FALSE(t.getValue(1029, 2).has_value()); // same row, other note
    EXPECT_FALSE(t.getValue(5, 3).has_value());
    EXPECT_FALSE(t.getValue(0, 2).has_value());

    t.setValue(1029, 2, -1.0);
    EXPECT_FALSE(t.getValue(5, 2).has_value());
    EXPECT_EQ(t.getValue(1029, 2), -1.0);
}

// A reader sees either a whole earlier write or a whole later one, never a mix.
TEST(EventDataTable, ReadersNeverSeeAnIdWithAnotherWritesValue)
{
    EventDataTable t;
    std::atomic<bool> done { false };

    std::thread writer(
        [&]
        {
            for (int i = 0; i < 200000; ++i)
            {
                const auto id = (juce::uint16)(i % 2 == 0 ? 7 : 1031);
                t.setValue(id, 0, (double)id);
            }

            done = true;
        });

    int hits = 0;

    while (!done)
    {
        for (juce::uint16 id : { (juce::uint16)7, (juce::uint16)1031 })
        {
            if (auto v = t.getValue(id, 0))
            {
                ASSERT_EQ(*v, (double)id);
                ++hits;
            }
        }
    }

    writer.join();
    EXPECT_GT(hits, 0);
}
} // namespace norvo
