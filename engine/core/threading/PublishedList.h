#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace norvo
{
/** A list of weak references that some threads change while others walk it, an audio thread
    among them. A change builds a new list and publishes it in one step; a walk reads whichever
    list is current and never waits, locks or allocates. A change returns only once no other
    thread walks the list it replaced, so a removed item is not called after its removal and may
    be deleted. A change made from inside a walk on the same thread keeps the replaced list until
    a later change, as the walk still reads it; that walk skips items deleted meanwhile.
*/
template <class T>
class PublishedList
{
public:
    PublishedList() = default;
    ~PublishedList() { delete current.load(); }

    /** Adds the item unless it is there already. Not on an audio thread. */
    void add (T* item)
    {
        change ([item] (List& l) { l.addIfNotAlreadyThere (item); });
    }

    /** Removes every entry of the item. Not on an audio thread. */
    void remove (T* item)
    {
        change ([item] (List& l) { l.removeAllInstancesOf (item); });
    }

    /** Calls f with every live item, in order. Any thread. */
    template <class Function>
    void forEach (Function&& f) const
    {
        const WalkScope scope (*this);

        for (const auto& ref : *current.load())
            if (auto* item = ref.get())
                f (*item);
    }

private:
    using List = juce::Array<juce::WeakReference<T>>;

    // Counts the walkers, and the walks of this list on this thread, which a change must not
    // wait for.
    struct WalkScope
    {
        explicit WalkScope (const PublishedList& l) : list (l), previousList (walkedHere), previousDepth (walksHere)
        {
            list.walkers.fetch_add (1);
            walksHere = walkedHere == &list ? walksHere + 1 : 1;
            walkedHere = &list;
        }

        ~WalkScope()
        {
            walkedHere = previousList;
            walksHere = previousDepth;
            list.walkers.fetch_sub (1);
        }

        const PublishedList& list;
        const void* previousList;
        int previousDepth;
    };

    template <class Edit>
    void change (Edit&& edit)
    {
        const std::lock_guard<std::mutex> sl (changeLock);
        auto next = std::make_unique<List> (*current.load());
        edit (*next);
        std::unique_ptr<List> old (current.exchange (next.release()));
        const int ownWalks = walkedHere == this ? walksHere : 0;

        while (walkers.load() > ownWalks)
            std::this_thread::yield();

        if (ownWalks > 0)
            retired.add (old.release());
        else
            retired.clear();
    }

    inline static thread_local const void* walkedHere = nullptr;
    inline static thread_local int walksHere = 0;

    std::mutex changeLock;
    std::atomic<List*> current { new List() };
    mutable std::atomic<int> walkers { 0 };
    juce::OwnedArray<List> retired;
};
} // namespace norvo
