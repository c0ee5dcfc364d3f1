#include "engine/core/threading/PublishedList.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace norvo
{
namespace
{
struct Item
{
    void call() { (removed.load() ? callsAfterRemoval : calls).fetch_add (1); }

    std::atomic<bool> removed { false };
    std::atomic<int> calls { 0 }, callsAfterRemoval { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (Item)
};

// Walkers stand in for the audio thread: they never wait while the list changes under them.
// Run it under the ThreadSanitizer build to see the publication hold.
TEST (PublishedListTest, ARemovedItemIsNeverCalledAgainWhileOthersWalk)
{
    PublishedList<Item> list;
    std::vector<std::unique_ptr<Item>> items;

    for (int i = 0; i < 200; ++i)
        items.push_back (std::make_unique<Item>());

    std::atomic<bool> done { false };
    std::vector<std::thread> walkers;

    for (int w = 0; w < 2; ++w)
        walkers.emplace_back ([&] {
            while (! done.load())
                list.forEach ([] (Item& i) { i.call(); });
        });

    for (auto& item : items)
    {
        list.add (item.get());
        list.add (item.get());
        std::this_thread::yield();
        list.remove (item.get());
        item->removed.store (true);
    }

    done.store (true);

    for (auto& t : walkers)
        t.join();

    for (auto& item : items)
        EXPECT_EQ (item->callsAfterRemoval.load(), 0);
}

TEST (PublishedListTest, AWalkMayChangeItsOwnList)
{
    PublishedList<Item> list;
    Item a, b;
    list.add (&a);
    list.add (&b);

    int seen = 0;
    list.forEach ([&] (Item& i) {
        ++seen;

        if (&i == &a)
        {
            list.remove (&a);
            list.remove (&b);
        }
    });

    // The walk goes on over the list it started with.
    EXPECT_EQ (seen, 2);
    seen = 0;
    list.forEach ([&] (Item&) { ++seen; });
    EXPECT_EQ (seen, 0);
}
} // namespace
} // namespace norvo
