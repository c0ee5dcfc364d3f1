#pragma once

#include "engine/core/threading/PublishedSnapshot.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace norvo
{
/** A list of weak references that some threads change while others walk it, an audio thread
    among them. A change builds a new list and publishes it in one step; a walk reads whichever
    list is current and never waits, locks or allocates. A change returns only once no other
    thread walks the list it replaced, so a removed item is not called after its removal and may
    be deleted. A change made from inside a walk on the same thread keeps the replaced list until
    a later change, as the walk still reads it; that walk skips items removed or deleted
    meanwhile, and reaches none added meanwhile.
*/
template <class T>
class PublishedList
{
public:
    /** Adds the item unless it is there already. Not on an audio thread. */
    void add (T* item)
    {
        auto entry = Entry { item, std::make_shared<std::atomic<bool>> (true) };
        list.change ([&entry] (List& l) {
            for (const auto& e : l)
                if (e.ref.get() == entry.ref.get())
                    return;

            l.add (std::move (entry));
        });
    }

    /** Removes every entry of the item. Not on an audio thread. */
    void remove (T* item)
    {
        list.change ([item] (List& l) {
            // The flag is shared with the list a walk on this thread may still read.
            l.removeIf ([item] (const Entry& e) {
                if (e.ref.get() != item)
                    return false;

                e.listed->store (false);
                return true;
            });
        });
    }

    /** Calls f with every live item still listed, in order. Any thread. */
    template <class Function>
    void forEach (Function&& f) const
    {
        list.read ([&f] (const List& l) {
            for (const auto& e : l)
                if (e.listed->load())
                    if (auto* item = e.ref.get())
                        f (*item);
        });
    }

private:
    struct Entry
    {
        juce::WeakReference<T> ref;
        std::shared_ptr<std::atomic<bool>> listed;
    };

    using List = juce::Array<Entry>;

    PublishedSnapshot<List> list;
};
} // namespace norvo
