/*
 * Checks a bounded queue first on one thread, filled past its capacity and drained, then with four
 * producers racing one consumer. A refused push loses its element, so the race compares accepted
 * pushes with elements taken, not with elements offered.
 */
#include "engine/core/threading/BoundedQueue.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
TEST (BoundedQueue, RefusesWhenFullAndKeepsTheOrder)
{
    norvo::BoundedQueue<juce::String> q (3);

    for (auto* s : { "a", "b", "c" })
        EXPECT_TRUE (q.push (juce::String (s)));

    EXPECT_FALSE (q.push ("d"));

    juce::String out;
    ASSERT_TRUE (q.pop (out));
    EXPECT_EQ (out, "a");
    EXPECT_TRUE (q.push ("e"));

    juce::StringArray rest;

    while (q.pop (out))
        rest.add (out);

    EXPECT_EQ (rest, juce::StringArray ({ "b", "c", "e" }));
}

TEST (BoundedQueue, ManyProducersLoseNothingThatFitted)
{
    norvo::BoundedQueue<int> q (64);
    std::atomic<int> accepted { 0 };
    std::atomic<bool> producing { true };
    std::vector<std::thread> producers;

    for (int t = 0; t < 4; ++t)
        producers.emplace_back ([&, t] {
            for (int i = 0; i < 20000; ++i)
                if (q.push (t * 100000 + i))
                    ++accepted;
        });

    int taken = 0;
    std::vector<int> last (4, -1);
    bool ordered = true;

    auto drain = [&] {
        int v;

        while (q.pop (v))
        {
            ++taken;
            // The value carries its producer and counter: 200005 is producer 2, element 5.
            const int t = v / 100000, i = v % 100000;
            // Refused pushes leave gaps, so the counter must only grow, not grow by one.
            ordered = ordered && i > last[(size_t) t];
            last[(size_t) t] = i;
        }
    };

    std::thread consumer ([&] {
        while (producing)
            drain();
    });

    for (auto& p : producers)
        p.join();

    producing = false;
    consumer.join();
    // Elements pushed after the consumer's last pass are still queued; with all threads joined,
    // this thread takes them alone.
    drain();

    EXPECT_EQ (taken, accepted.load());
    EXPECT_TRUE (ordered) << "each producer's elements come out in its order";
}
} // namespace
