#include "engine/core/threading/PublishedNamedList.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace norvo
{
namespace
{
struct Named : public juce::ReferenceCountedObject
{
    explicit Named (const juce::String& n, std::atomic<int>& count) : name (n), alive (count) { alive.fetch_add (1); }
    ~Named() override { alive.fetch_sub (1); }

    const juce::Identifier& getName() const noexcept { return name; }

    juce::Identifier name;
    std::atomic<int>& alive;
};

using List = PublishedNamedList<Named>;

juce::Identifier nameOf (int i)
{
    return juce::Identifier ("N" + juce::String (i));
}
} // namespace

// Each case adds names in order; every name must be found at its first place, and a name never
// added nowhere, across the regrowth of the storage.
TEST (PublishedNamedListTest, FindsTheFirstObjectOfEachNameAtItsPlace)
{
    struct Case
    {
        const char* what;
        std::vector<int> names;
        std::vector<std::pair<int, int>> expectedPlaces; // name, first place
    };

    std::vector<int> many;

    for (int i = 0; i < 1000; ++i)
        many.push_back (i);

    const Case cases[] = {
        { "one", { 7 }, { { 7, 0 }, { 8, -1 } } },
        { "a name twice", { 1, 2, 1, 3 }, { { 1, 0 }, { 2, 1 }, { 3, 3 } } },
        { "past the first storage", many, { { 0, 0 }, { 15, 15 }, { 16, 16 }, { 999, 999 }, { 1000, -1 } } },
    };

    for (const auto& c : cases)
    {
        std::atomic<int> alive { 0 };
        List list;

        for (auto n : c.names)
            list.add (new Named (nameOf (n).toString(), alive));

        list.read ([&] (const List::View& v) {
            EXPECT_EQ (v.size(), (int) c.names.size()) << c.what;

            for (const auto& [name, place] : c.expectedPlaces)
            {
                EXPECT_EQ (v.indexOf (nameOf (name)), place) << c.what << ": " << name;
                EXPECT_EQ (v.find (nameOf (name)), v[place]) << c.what << ": " << name;
            }

            for (int i = 0; i < v.size(); ++i)
            {
                EXPECT_EQ (v[i]->getName(), nameOf (c.names[(size_t) i])) << c.what;
                EXPECT_EQ (v.indexOf (v[i]), i) << c.what;
            }
        });

        list.clear();
        EXPECT_EQ (alive.load(), 0) << c.what << ": a cleared list releases what it held";
    }
}

// A view taken before an add keeps seeing the list it was: the objects added after it are not in
// it, neither by place nor by name, while the storage is shared or regrown.
TEST (PublishedNamedListTest, AReadSeesTheListAsItWasWhenItBegan)
{
    std::atomic<int> alive { 0 };
    List list;

    for (int i = 0; i < 20; ++i)
    {
        list.read ([&] (const List::View& before) {
            list.add (new Named (nameOf (i).toString(), alive));
            EXPECT_EQ (before.size(), i);
            EXPECT_EQ (before.find (nameOf (i)), nullptr);
            EXPECT_EQ (before[i], nullptr);
        });

        list.read ([&] (const List::View& after) { EXPECT_EQ (after.indexOf (nameOf (i)), i); });
    }
}

// Readers stand in for the audio thread while one thread adds and clears: every object a reader
// finds by name is the one at that name's place and has that name, and after the adds each name
// arrives where it belongs.
TEST (PublishedNamedListTest, ReadersFindWhatIsAddedWhileItIsAdded)
{
    std::atomic<int> alive { 0 };
    constexpr int numNames = 3000;
    std::vector<juce::Identifier> names;

    for (int i = 0; i < numNames; ++i)
        names.push_back (nameOf (i));

    {
        List list;
        std::atomic<bool> done { false };
        std::atomic<int> wrongFinds { 0 }, finds { 0 };
        std::vector<std::thread> readers;

        for (int r = 0; r < 2; ++r)
            readers.emplace_back ([&, r] {
                for (int i = r; ! done.load(); i = (i + 7) % numNames)
                    list.read ([&] (const List::View& v) {
                        if (auto* found = v.find (names[(size_t) i]))
                        {
                            finds.fetch_add (1);

                            if (found->getName() != names[(size_t) i] || v[i] != found)
                                wrongFinds.fetch_add (1);
                        }
                    });
            });

        for (int round = 0; round < 3; ++round)
        {
            list.clear();

            for (int i = 0; i < numNames; ++i)
                list.add (new Named (names[(size_t) i].toString(), alive));
        }

        while (finds.load() == 0)
            std::this_thread::yield();

        done.store (true);

        for (auto& t : readers)
            t.join();

        EXPECT_EQ (wrongFinds.load(), 0);
        EXPECT_EQ (alive.load(), numNames) << "the cleared rounds went";

        list.read ([&] (const List::View& v) {
            ASSERT_EQ (v.size(), numNames);

            for (int i = 0; i < numNames; ++i)
                EXPECT_EQ (v.find (names[(size_t) i]), v[i]);
        });
    }

    EXPECT_EQ (alive.load(), 0);
}
} // namespace norvo
