#pragma once

#include "engine/core/threading/PublishedSnapshot.h"

#include <juce_core/juce_core.h>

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
    /** Adds the item unless it is there already. Not on an audio thread. */
    void add (T* item)
    {
        list.change ([item] (List& l) { l.addIfNotAlreadyThere (item); });
    }

    /** Removes every entry of the item. Not on an audio thread. */
    void remove (T* item)
    {
        list.change ([item] (List& l) { l.removeAllInstancesOf (item); });
    }

    /** Calls f with every live item, in order. Any thread. */
    template <class Function>
    void forEach (Function&& f) const
    {
        list.read ([&f] (const List& l) {
            for (const auto& ref : l)
                if (auto* item = ref.get())
                    f (*item);
        });
    }

private:
    using List = juce::Array<juce::WeakReference<T>>;

    PublishedSnapshot<List> list;
};
} // namespace norvo
