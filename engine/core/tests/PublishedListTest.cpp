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

// A call may take others off the list, or delete them, on the walking thread (a control told of
// a value that leaves its slot, or lets another go): the walk reaches none of them afterwards.
TEST (PublishedListTest, AWalkMayChangeItsOwnListAndReachesNoneTakenOffMeanwhile)
{
    struct Case
    {
        const char* name;
        bool deleteTheTakenOff;
    };

    for (const Case c : { Case { "taken off", false }, Case { "taken off and deleted", true } })
    {
        SCOPED_TRACE (c.name);
        PublishedList<Item> list;
        auto a = std::make_unique<Item>(), b = std::make_unique<Item>(), d = std::make_unique<Item>();
        list.add (a.get());
        list.add (b.get());
        list.add (d.get());

        std::vector<Item*> reached;
        list.forEach ([&] (Item& i) {
            reached.push_back (&i);

            if (&i == a.get())
            {
                list.remove (a.get());
                list.remove (b.get());

                if (c.deleteTheTakenOff)
                    b.reset();
            }
        });

        EXPECT_EQ (reached, (std::vector<Item*> { a.get(), d.get() }));

        reached.clear();
        list.forEach ([&] (Item& i) { reached.push_back (&i); });
        EXPECT_EQ (reached, (std::vector<Item*> { d.get() }));

        // Listed again: the next walk reaches it.
        list.add (a.get());
        reached.clear();
        list.forEach ([&] (Item& i) { reached.push_back (&i); });
        EXPECT_EQ (reached, (std::vector<Item*> { d.get(), a.get() }));
    }
}
} // namespace
} // namespace norvo
